// The choices, the place plate and the notice of the sub-window unit.
//
// The choices: up to four numbered answers in a column over the darkened
// screen, each a text plane and its outline plane, the focused one white
// and the others grey. The place plate slides in from the left edge, holds
// and slides out; the notice fades in and out in the top-right corner.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive/Rvfileman.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "platform/Codepage.h"
#include "screens/Usubwin.h"

namespace {

// "１．" to "４．": a full-width digit and a full-width full stop.
constexpr char kChoicePrefix[4][5] = {"\x82\x50\x81\x44", "\x82\x51\x81\x44", "\x82\x52\x81\x44",
                                      "\x82\x53\x81\x44"};

// The length of the longest start of text[0..n) of at most `limit` bytes
// that ends on a character boundary, walking the characters from the start
// (a trail byte may have any value, so the bytes cannot be judged alone).
int CutAtCharacter(const char* text, int n, int limit) {
  int at = 0;
  while (at < n) {
    const int step = platform::IsCp932LeadByte(text[at]) && at + 1 < n ? 2 : 1;
    if (at + step > limit) break;
    at += step;
  }
  return at;
}

// Colours of a choice's text.
constexpr unsigned kSelFocusColour = 0xFFFFFF;
constexpr unsigned kSelOtherColour = 0x808080;

}  // namespace

// ---- Choices: their texts and layout -----------------------------------------------------

bool TSubWinUnit::IsChoicePresent(int index) const {
  if (index == 0) return true;
  return index >= 1 && index < kSelRows && selPresent_[index - 1];
}

const char* TSubWinUnit::ChoiceCell(int index) const {
  return selCells_[std::clamp(index, 0, kSelRows - 1)];
}

void TSubWinUnit::SetChoice(int index, const RvString& text) {
  if (index < 0 || index >= kSelRows) return;
  char* cell = selCells_[index];
  std::memset(cell, 0, kTextCellBytes);
  const int n = static_cast<int>(text.Length());
  if (n > 0) {
    char joined[kTextCellBytes + 4] = {};
    std::memcpy(joined, kChoicePrefix[index], 4);
    // The prefix is whole characters, so cutting the text after it at a
    // character boundary cuts the joined line at one.
    const int kept = CutAtCharacter(text.c_str(), n, kTextCellLastByte - 4);
    std::memcpy(joined + 4, text.c_str(), static_cast<std::size_t>(kept));
    std::memcpy(cell, joined, static_cast<std::size_t>(4 + kept));
  }
  if (index >= 1) selPresent_[index - 1] = n > 0;
  if (selTextPlane_[index] && selShadowPlane_[index]) {
    DrawTextLine(makers_, cell, kTextCellColumns, selTextPlane_[index], 2, 2, 0);
    MakeShadow(selTextPlane_[index], selShadowPlane_[index]);
  }
  selText_[index]->SetModify();
  selShadow_[index]->SetModify();
  LayoutChoices();
}

void TSubWinUnit::ClearChoices() {
  std::memset(selCells_, 0, sizeof selCells_);
  for (bool& p : selPresent_) p = false;
  for (int i = 1; i < kSelRows; ++i) selArea_[i]->Hide();
  for (int i = 0; i < kSelRows; ++i) {
    if (selTextPlane_[i]) selTextPlane_[i]->Fill(0);
    if (selShadowPlane_[i]) selShadowPlane_[i]->Fill(0);
    selText_[i]->SetModify();
    selShadow_[i]->SetModify();
  }
  LayoutChoices();
}

// Every present choice in a column; the base grows to hold a fourth one,
// which would lie below its form's height, so that it is drawn and takes
// clicks.
void TSubWinUnit::LayoutChoices() {
  int y = 0;
  int bottom = 0;
  for (int i = 0; i < kSelRows; ++i) {
    if (IsChoicePresent(i)) {
      selArea_[i]->SetOffsetY(y);
      selArea_[i]->Show();
      bottom = y + selArea_[i]->GetSizeY();
      y += kSelPitch;
    } else {
      selArea_[i]->Hide();
    }
  }
  SelBase->SetSizeY(std::max(kSelBaseHeight, bottom));
}

void TSubWinUnit::SetSelWinPosition(int line) {
  const int h = SelBase->GetSizeY();
  if (line < 0) {
    SelBase->SetOffsetY((kScreenHeight - h) / 2);
  } else {
    // Below a late novel line the choices would leave the screen.
    const std::int64_t below = static_cast<std::int64_t>(line) * kSelPitch + 54;
    SelBase->SetOffsetY(static_cast<int>(std::min<std::int64_t>(below, kScreenHeight - h)));
  }
  SelFrame->SetOffsetY(SelBase->GetOffsetY() + SelFrame->Tag());
}

void TSubWinUnit::SetSelFrameVisible(bool visible) {
  SelFrame->SetVisible(visible);
}

// ---- Choices: focus ----------------------------------------------------------------------

void TSubWinUnit::SetChoiceFocus(int index) {
  if (index < 0 || index >= kSelRows || !IsChoicePresent(index)) index = -1;
  selFocus_ = index;
  for (int i = 0; i < kSelRows; ++i) {
    selText_[i]->SetModify();
    selShadow_[i]->SetModify();
  }
}

void TSubWinUnit::ChoiceFocusUp() {
  if (selState_ != wsIdle) return;
  int at = selFocus_ <= 0 ? kSelRows - 1 : selFocus_ - 1;
  while (at > 0 && !IsChoicePresent(at)) --at;
  if (at != selFocus_) SetChoiceFocus(at);
}

void TSubWinUnit::ChoiceFocusDown() {
  if (selState_ != wsIdle) return;
  int at = selFocus_ < 0 || selFocus_ >= kSelRows - 1 ? 0 : selFocus_ + 1;
  for (int n = 0; n < kSelRows; ++n) {
    if (IsChoicePresent(at)) {
      if (at != selFocus_) SetChoiceFocus(at);
      return;
    }
    at = (at + 1) % kSelRows;
  }
}

// ---- Choices: opening and closing ----------------------------------------------------------

bool TSubWinUnit::ShowSelWin(bool atOnce) {
  selFocus_ = -1;
  SelWin->Show();
  if (atOnce) {
    selState_ = wsIdle;
  } else {
    selCounter_ = kSelFadeSteps;
    selState_ = wsOpening;
    SelWin->SetModify();
  }
  return IsSelWinBusy();
}

bool TSubWinUnit::HideSelWin(bool atOnce) {
  if (atOnce) {
    SelWin->Hide();
    selState_ = wsIdle;
  } else {
    selCounter_ = kSelFadeSteps;
    selState_ = wsClosing;
    SelWin->SetModify();
  }
  return IsSelWinBusy();
}

bool TSubWinUnit::SelWinUpdate(int /*ticks*/, bool finish) {
  switch (selState_) {
    case wsOpening:
      // The opening runs its steps even while skipping, so that a choice
      // never appears in a single frame.
      if (selCounter_ <= 0)
        selState_ = wsIdle;
      else
        --selCounter_;
      SelWin->SetModify();
      break;
    case wsClosing:
      if (finish) selCounter_ = 0;
      if (selCounter_ <= 0) {
        SelWin->Hide();
        selState_ = wsIdle;
      } else {
        --selCounter_;
      }
      SelWin->SetModify();
      break;
    default:
      break;
  }
  return IsSelWinBusy();
}

// ---- Choices: drawing ------------------------------------------------------------------------

int TSubWinUnit::SelDarkening() const {
  const int k = selCounter_;
  if (selState_ == wsOpening) return 128 - ((kSelFadeSteps - k) * 64) / kSelFadeSteps;
  if (selState_ == wsClosing) return 128 - (k * 64) / kSelFadeSteps;
  return 64;
}

int TSubWinUnit::SelOpacity() const {
  const int k = selCounter_;
  if (selState_ == wsOpening) return ((kSelFadeSteps - k) * 128) / kSelFadeSteps;
  if (selState_ == wsClosing) return (k * 128) / kSelFadeSteps;
  return 128;
}

bool TSubWinUnit::SelWinDraw(TObject*, TLuRGBBits* dest, int x, int y, int, int, int dx, int dy) {
  if (dest && dx > 0 && dy > 0) {
    const unsigned long f = static_cast<unsigned long>(SelDarkening());
    dest->ToneChange(x, y, x + dx - 1, y + dy - 1, f << 16 | f << 8 | f);
  }
  return true;
}

bool TSubWinUnit::SelFrameDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                               int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    DrawPanelBlock(panel, dest, x, y, sx, sy, dx, dy, SelOpacity());
  return true;
}

bool TSubWinUnit::SelShadowDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                                int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    FillPanelBlock(panel, dest, x, y, sx, sy, dx, dy, 0, SelOpacity());
  return true;
}

bool TSubWinUnit::SelTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                              int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender)) {
    const unsigned colour = panel->Tag() == selFocus_ ? kSelFocusColour : kSelOtherColour;
    FillPanelBlock(panel, dest, x, y, sx, sy, dx, dy, colour, SelOpacity());
  }
  return true;
}

// ---- Choices: input
// ------------------------------------------------------------------------------

void TSubWinUnit::SelAreaMouseEnter(TObject* sender) {
  auto* area = dynamic_cast<TLuRGBPanel*>(sender);
  if (!area || selState_ != wsIdle || !area->GetVisible()) return;
  PlaySystemSe(3);
  SetChoiceFocus(area->Tag());
}

void TSubWinUnit::SelAreaClick(TObject* sender) {
  auto* area = dynamic_cast<TLuRGBPanel*>(sender);
  if (!area || selState_ != wsIdle || !area->GetVisible()) return;
  SetChoiceFocus(area->Tag());
  if (selFocus_ < 0) return;
  PlaySystemSe(0);
  SendScreenEvent(selCallback_, seDecided);
}

void TSubWinUnit::SelWinMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  // A left press reports nothing: the click does.
  if (button == mbRight) SendScreenEvent(selCallback_, seRightClick);
  if (button == mbMiddle) SendScreenEvent(mesCallback_, seMiddleClick);
}

// ---- Place plate
// -----------------------------------------------------------------------------------

bool TSubWinUnit::ShowPlace(int place) {
  ReleasePanelImage(PlaceWin);
  char name[32];
  std::snprintf(name, sizeof name, "AvgPlace%02d.png", place);
  RvFileMan* files = Files();
  if (files && files->FileIsExist(RvString(name)) &&
      LoadPanelImage(PlaceWin, files, RvString(name))) {
    PlaceWin->SetOffsetX(-PlaceWin->GetSizeX());
    PlaceWin->SetOffsetY(kPlaceY);
    PlaceWin->Show();
    placeCounter_ = kPlaceSlideSteps;
    placeState_ = wsOpening;
  } else {
    HidePlace();
  }
  return IsPlaceBusy();
}

void TSubWinUnit::HidePlace() {
  ReleasePanelImage(PlaceWin);
  PlaceWin->Hide();
  placeState_ = wsIdle;
}

bool TSubWinUnit::PlaceUpdate(int /*ticks*/, bool finish) {
  const int w = PlaceWin->GetSizeX();
  switch (placeState_) {
    case wsOpening:
      if (finish) placeCounter_ = 0;
      if (placeCounter_ < 1) {
        placeCounter_ = kPlaceHoldTicks;
        placeState_ = wsActive;
      } else {
        --placeCounter_;
        PlaceWin->SetOffsetX(kPlaceY - ((w + kPlaceY) * placeCounter_) / kPlaceSlideSteps);
      }
      PlaceWin->SetModify();
      break;
    case wsActive:
      if (finish) placeCounter_ = 0;
      if (placeCounter_ < 1) {
        placeCounter_ = kPlaceSlideSteps;
        placeState_ = wsClosing;
      } else {
        --placeCounter_;
      }
      break;
    case wsClosing:
      if (finish) placeCounter_ = 0;
      if (placeCounter_ < 1) {
        HidePlace();
      } else {
        --placeCounter_;
        PlaceWin->SetOffsetX(kPlaceY - ((w + kPlaceY) * (kPlaceSlideSteps - placeCounter_)) /
                                           kPlaceSlideSteps);
        PlaceWin->SetModify();
      }
      break;
    default:
      break;
  }
  return IsPlaceBusy();
}

// ---- Notice
// ----------------------------------------------------------------------------------------

bool TSubWinUnit::ShowInfo(const RvString& text) {
  InfoText->ReleaseBuffer();
  // A byte is 8 pixels of the 16-pixel face; a longer text than the screen
  // holds is cut at a character, so that its strip stays on the screen.
  constexpr int kMostBytes = (kScreenWidth - 4) / 8;
  const int n = CutAtCharacter(text.c_str(), static_cast<int>(text.Length()), kMostBytes);
  const int width = 8 * n + 4;
  InfoWin->SetSizeX(width);
  InfoWin->SetOffsetX(kScreenWidth - width);
  InfoWin->SetOffsetY(0);
  InfoText->SetSizeX(8 * n);
  if (InfoText->MakeBuffer(GameBitDepth == bd32 ? pf32_888 : pf24_888))
    InfoText->SetText(RvString(text.c_str(), static_cast<unsigned>(n)));
  InfoWin->Show();
  infoCounter_ = kInfoFadeSteps;
  infoState_ = wsOpening;
  return IsInfoBusy();
}

void TSubWinUnit::HideInfo() {
  InfoText->ReleaseBuffer();
  InfoWin->Hide();
  infoState_ = wsIdle;
}

bool TSubWinUnit::InfoUpdate(int /*ticks*/, bool finish) {
  switch (infoState_) {
    case wsOpening:
      if (finish) infoCounter_ = 0;
      if (infoCounter_ <= 0) {
        infoCounter_ = kInfoHoldTicks;
        infoState_ = wsActive;
      } else {
        --infoCounter_;
      }
      InfoWin->SetModify();
      break;
    case wsActive:
      if (finish) infoCounter_ = 0;
      if (infoCounter_ <= 0) {
        infoCounter_ = kInfoFadeSteps;
        infoState_ = wsClosing;
      } else {
        --infoCounter_;
      }
      break;
    case wsClosing:
      if (finish) infoCounter_ = 0;
      if (infoCounter_ <= 0) {
        HideInfo();
      } else {
        --infoCounter_;
        InfoWin->SetModify();
      }
      break;
    default:
      break;
  }
  return IsInfoBusy();
}

int TSubWinUnit::InfoDarkening() const {
  const int k = infoCounter_;
  if (infoState_ == wsOpening) return 128 - ((kInfoFadeSteps - k) * 64) / kInfoFadeSteps;
  if (infoState_ == wsClosing) return 128 - (k * 64) / kInfoFadeSteps;
  return 64;
}

int TSubWinUnit::InfoOpacity() const {
  const int k = infoCounter_;
  if (infoState_ == wsOpening) return ((kInfoFadeSteps - k) * 128) / kInfoFadeSteps;
  if (infoState_ == wsClosing) return (k * 128) / kInfoFadeSteps;
  return 128;
}

bool TSubWinUnit::InfoWinDraw(TObject*, TLuRGBBits* dest, int x, int y, int, int, int dx, int dy) {
  if (dest && dx > 0 && dy > 0) {
    const unsigned long f = static_cast<unsigned long>(InfoDarkening());
    dest->ToneChange(x, y, x + dx - 1, y + dy - 1, f << 16 | f << 8 | f);
  }
  return true;
}

bool TSubWinUnit::InfoTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                               int dx, int dy) {
  if (auto* text = dynamic_cast<TLuRGBText*>(sender))
    FillPanelBlock(text, dest, x, y, sx, sy, dx, dy, static_cast<unsigned>(text->GetTextColor()),
                   InfoOpacity());
  return true;
}
