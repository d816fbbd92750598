/*
 * Moves a full-screen cover through idle, opening, active and closing. Open and Close either start
 * a fade or jump to its end; UpdateProc counts a fade down and then runs the same EndOpening or
 * EndClosing as the immediate path. One counter serves both fades, and the draw handler turns it
 * into the cover's opacity. The outcome is stored in result_ before the event that announces it
 * goes out.
 */
#include "screens/Uexsel.h"

#include "game/Gamefunc.h"
#include "platform/Formreader.h"
#include "widgets/Lurgbanime.h"

VN_DECLARE_FORM(Uexsel)

namespace {
constexpr int kSeDecide = 0;
constexpr int kSeFocus = 3;
}  // namespace

TExSelUnit::TExSelUnit(TComponent* owner) : TScreenModule(owner) {
  // ExSelWin stays null until the form is read, so the root panel can be set only afterwards.
  platform::ReadForm(this, VN_FORM(Uexsel));
  SetRootPanel(ExSelWin);
}

TExSelUnit::~TExSelUnit() {
  Release();
}

const platform::TClassInfo& TExSelUnit::StaticClass() {
  using T = TExSelUnit;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TExSelUnit");
    b.Field("ExSelWin", &T::ExSelWin);
    b.Handler("ExSelWinMouseDown", &T::ExSelWinMouseDown)
        .Handler("ExSelPanelDraw", &T::ExSelPanelDraw)
        .Handler("BtnClick", &T::BtnClick)
        .Handler("BtnMouseDown", &T::BtnMouseDown)
        .Handler("BtnMouseEnter", &T::BtnMouseEnter);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TExSelUnit)

void TExSelUnit::ReleaseModule() {
  ReleaseButtons();
}

// ---- Opening and closing ---------------------------------------------------------------

bool TExSelUnit::Open(bool immediate) {
  if (!IsMade()) return false;
  BuildButtons();
  ExSelWin->Show();
  // Must come before EndOpening, which sets the result to 0; after it, an immediate opening would
  // be left at -1, undecided.
  result_ = -1;
  if (immediate) {
    EndOpening();
  } else {
    fadeCounter_ = kFadeSteps;
    SetState(wsOpening);
    ExSelWin->SetModify();
  }
  return IsBusy();
}

bool TExSelUnit::Close(bool immediate) {
  if (!IsMade()) return false;
  if (immediate) {
    EndClosing();
  } else {
    fadeCounter_ = kFadeSteps;
    SetState(wsClosing);
    ExSelWin->SetModify();
  }
  return IsBusy();
}

void TExSelUnit::EndOpening() {
  fadeCounter_ = 0;
  result_ = 0;
  SendEvent(seDecided);
  SetState(wsActive);
}

void TExSelUnit::EndClosing() {
  fadeCounter_ = 0;
  ReleaseButtons();
  ExSelWin->Hide();
  SetState(wsIdle);
}

void TExSelUnit::Decide() {
  SendEvent(seDecided);
  SendEvent(seClosed);
}

bool TExSelUnit::UpdateProc(int /*ticks*/, bool fast) {
  switch (State()) {
    case wsOpening:
    case wsClosing:
      // The decrement below takes 1 to 0, so a fast update ends the fade within this call;
      // otherwise a full fade takes 16 updates.
      if (fast) fadeCounter_ = 1;
      if (fadeCounter_ > 0) {
        --fadeCounter_;
        ExSelWin->SetModify();
      }
      if (fadeCounter_ <= 0) {
        if (State() == wsOpening)
          EndOpening();
        else
          EndClosing();
      }
      break;
    case wsActive:
      // The scene closes the window when it has taken the result.
      SendEvent(seClosed);
      break;
    default:
      break;
  }
  return IsBusy();
}

// ---- Drawing and the mouse ---------------------------------------------------------------

int TExSelUnit::CoverOpacity() const {
  // The two fades mirror each other: with 12 steps left an opening gives (16 - 12) * 8 = 32 and a
  // closing 12 * 8 = 96.
  switch (State()) {
    case wsOpening:
      return (kFadeSteps - fadeCounter_) * kOpacityStep;
    case wsClosing:
      return fadeCounter_ * kOpacityStep;
    default:
      return 0;
  }
}

bool TExSelUnit::ExSelPanelDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                                int dx, int dy) {
  if (State() == wsOpening || State() == wsClosing)
    DrawPanelBlock(static_cast<TLuRGBPanel*>(sender), dest, x, y, sx, sy, dx, dy, CoverOpacity());
  return true;
}

void TExSelUnit::ExSelWinMouseDown(TObject* /*sender*/, TMouseButton button, TShiftState /*shift*/,
                                   int /*x*/, int /*y*/) {
  if (button == mbLeft)
    SendEvent(seLeftClick);
  else if (button == mbRight)
    SendEvent(seRightClick);
}

void TExSelUnit::BtnClick(TObject* sender) {
  if (State() != wsIdle) return;
  PlaySystemSe(kSeDecide);
  result_ = static_cast<TComponent*>(sender)->Tag();
  Decide();
}

void TExSelUnit::BtnMouseDown(TObject* /*sender*/, TMouseButton button, TShiftState /*shift*/,
                              int /*x*/, int /*y*/) {
  if (State() != wsActive) return;
  if (button == mbLeft)
    SendEvent(seLeftClick);
  else if (button == mbRight)
    SendEvent(seRightClick);
}

void TExSelUnit::BtnMouseEnter(TObject* sender) {
  if (State() != wsIdle) return;
  // A sender that is no TLuRGBPBtn gives null here and makes no sound, and neither does a disabled
  // button.
  auto* button = dynamic_cast<TLuRGBPBtn*>(sender);
  if (button && button->GetEnabled()) PlaySystemSe(kSeFocus);
}
