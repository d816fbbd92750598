// The novel window and the three signs of the sub-window unit.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "platform/Codepage.h"
#include "screens/Usubwin.h"

namespace {

constexpr int kNovelFont = 1;  // Mincho 32
constexpr int kColumnWidth = 32;
constexpr int kTextLeft = 2;  // the text stands 2 pixels in, leaving room for its outline

// At most kRubyMaxBytes of text, cut at a character boundary, NUL-ended.
void CopyRubyText(char (&slot)[kRubyMaxBytes + 1], const RvString& ruby) {
  // Zeroing the whole slot supplies the ending NUL, which the copy below does not write.
  std::memset(slot, 0, sizeof slot);
  const std::string& t = ruby.GetConstStr();
  std::size_t n = 0;
  while (n < t.size() && t[n] != '\0') {
    // Walking from the start keeps a two-byte character whole: with a limit of 5 bytes, three such
    // characters would be cut to 4. A lead byte at the very end of the text is left out too.
    const std::size_t step = platform::IsCp932LeadByte(t[n]) ? 2 : 1;
    if (n + step > static_cast<std::size_t>(kRubyMaxBytes) || n + step > t.size()) break;
    if (step == 2 && t[n + 1] == '\0') break;
    n += step;
  }
  std::memcpy(slot, t.data(), n);
}

}  // namespace

// ---- Signs -----------------------------------------------------------------------------

void TSubWinUnit::SetAutoSign(bool on) {
  autoOn_ = on;
  AutoSign->SetOffsetX(807);
  AutoSign->SetOffsetY(514);
  // Both wait rules read autoOn_ and skipOn_, so they run after the flag is set: turning a mode on
  // takes the wait marks down, and turning it off can bring them back.
  ApplyMesWaitRule();
  ApplyNovelWaitRule();
  AutoSign->SetVisible(autoOn_ != 0);
  SkipSign->SetVisible(skipOn_ != 0);
}

void TSubWinUnit::SetSkipSign(bool on) {
  skipOn_ = on;
  SkipSign->SetOffsetX(835);
  SkipSign->SetOffsetY(516);
  ApplyMesWaitRule();
  ApplyNovelWaitRule();
  AutoSign->SetVisible(autoOn_ != 0);
  SkipSign->SetVisible(skipOn_ != 0);
}

void TSubWinUnit::SetDictSign(bool on) {
  dictOn_ = on;
  // While the message window is hidden only the flag is kept, and the sign itself is not touched.
  if (MesWin->GetVisible()) DictSign->SetVisible(on);
}

// ---- Novel window ------------------------------------------------------------------------

const char* TSubWinUnit::NovelCell(int line) const {
  return novelCells_[std::clamp(line, 0, kNovelLines - 1)];
}

const TSubWinUnit::TRubySlot& TSubWinUnit::RubySlot(int i) const {
  return rubySlots_[std::clamp(i, 0, kRubySlots - 1)];
}

// A mark shows when wanted, of its kind, and neither auto nor skip runs,
// while the window rests shown.
void TSubWinUnit::ApplyNovelWaitRule() {
  // In a fade or while text is being typed the marks stay as they are. The end of an opening
  // applies the same test through ShowNovelParts; after typing, the next SetNovelWaitMark or sign
  // change does.
  if (novelState_ != wsIdle || !NovelWin->GetVisible()) return;
  const bool free = !autoOn_ && !skipOn_;
  NovelKeyWait->SetVisible(novelWaitShown_ && novelWaitKind_ == 0 && free);
  NovelPageWait->SetVisible(novelWaitShown_ && novelWaitKind_ == 1 && free);
}

void TSubWinUnit::ShowNovelParts() {
  NovelText->Show();
  NovelShadow->Show();
  // The test is repeated here because callers run this before they set wsIdle, when
  // ApplyNovelWaitRule would return without doing anything.
  const bool free = !autoOn_ && !skipOn_;
  NovelKeyWait->SetVisible(novelWaitShown_ && novelWaitKind_ == 0 && free);
  NovelPageWait->SetVisible(novelWaitShown_ && novelWaitKind_ == 1 && free);
}

void TSubWinUnit::HideNovelParts() {
  for (TLuRGBPanel* p : {NovelText, NovelShadow, static_cast<TLuRGBPanel*>(NovelKeyWait),
                         static_cast<TLuRGBPanel*>(NovelPageWait)})
    p->Hide();
}

bool TSubWinUnit::ShowNovelWin(bool atOnce) {
  NovelWin->Show();
  if (atOnce) {
    ShowNovelParts();
    novelState_ = wsIdle;
  } else {
    HideNovelParts();
    // novelCounter_ and novelState_ serve the fades and the typing alike, so only one of them can
    // run at a time.
    novelCounter_ = kNovelFadeSteps;
    novelState_ = wsOpening;
    NovelWin->SetModify();
  }
  return IsNovelWinBusy();
}

bool TSubWinUnit::HideNovelWin(bool atOnce) {
  if (atOnce) {
    NovelWin->Hide();
    novelState_ = wsIdle;
  } else {
    HideNovelParts();
    novelCounter_ = kNovelFadeSteps;
    novelState_ = wsClosing;
    NovelWin->SetModify();
  }
  return IsNovelWinBusy();
}

// The outline of the whole text plane, both panels to redraw.
void TSubWinUnit::ShadeNovel() {
  MakeShadow(novelTextPlane_, novelShadowPlane_);
  NovelText->SetModify();
  NovelShadow->SetModify();
}

bool TSubWinUnit::AddNovelText(int speed, const RvString& text) {
  // novelLine_ equals kNovelLines once the page is full; text is then dropped until
  // ClearNovelText.
  if (novelLine_ < 0 || novelLine_ >= kNovelLines) return IsNovelWinBusy();
  char* cell = novelCells_[novelLine_];
  const int old = novelColumn_;
  const int column = FillLine(cell, old, kTextCellColumns, text);
  novelChunkStart_ = old;
  novelColumn_ = column;
  // A negative speed from a script types nothing: it shows at once.
  if (!NovelWin->GetVisible() || speed < 0) speed = 0;
  novelSpeed_ = speed;
  if (column == old) return IsNovelWinBusy();
  if (speed != 0) {
    // Typed text is drawn into the line plane first, at its left edge and without the margin. The
    // page shows nothing of it until NovelWinUpdate copies the columns across.
    DrawTextLine(makers_, cell, kTextCellColumns, novelLinePlane_, 0, 0, kNovelFont);
    novelCounter_ = 0;
    novelRevealed_ = 0;
    novelState_ = wsActive;
  } else {
    // Text shown at once goes straight into the page and leaves novelState_ alone, so a running
    // fade continues.
    DrawTextLine(makers_, cell, kTextCellColumns, novelTextPlane_, kTextLeft,
                 kNovelLineHeight * novelLine_ + kNovelLineTop, kNovelFont);
    ShadeNovel();
  }
  return IsNovelWinBusy();
}

void TSubWinUnit::NovelNewLine() {
  if (novelLine_ < kNovelLines) ++novelLine_;
  novelChunkStart_ = 0;
  novelColumn_ = 0;
}

// The stored lines, the ruby slots and both page planes are emptied together, so that what can be
// read back matches what is drawn. The window's state and the wait mark are left as they are.
void TSubWinUnit::ClearNovelText() {
  std::memset(novelCells_, 0, sizeof novelCells_);
  novelLine_ = 0;
  novelChunkStart_ = 0;
  novelColumn_ = 0;
  novelRevealed_ = 0;
  std::memset(rubySlots_, 0, sizeof rubySlots_);
  rubyCount_ = 0;
  if (novelTextPlane_) novelTextPlane_->Fill(0);
  if (novelShadowPlane_) novelShadowPlane_->Fill(0);
  NovelText->SetModify();
  NovelShadow->SetModify();
}

void TSubWinUnit::AddNovelRuby(int column, int line, const RvString& ruby, int length) {
  // Once every slot is taken, further ruby is neither stored nor drawn.
  if (rubyCount_ >= kRubySlots || rubyCount_ < 0) return;
  // Positions come from scripts and saves: kept on the page before any
  // arithmetic, so that no product can overflow.
  TRubySlot& slot = rubySlots_[rubyCount_];
  CopyRubyText(slot.text, ruby);
  slot.column = std::clamp(column, 0, kTextCellColumns - 1);
  slot.line = std::clamp(line, 0, kNovelLines - 1);
  slot.length = std::clamp(length, 0, kTextCellColumns);
  // Column 3 starts at 32 * 3 + 2 = 98, and a length of 2 gives a width of 64 pixels. Ruby is
  // drawn straight into the page, so it appears whole even when its line is being typed.
  DrawRubyText(makers_, slot.text, novelTextPlane_, kColumnWidth * slot.column + kTextLeft,
               kNovelLineHeight * slot.line + kNovelRubyTop, kColumnWidth * slot.length);
  ShadeNovel();
  ++rubyCount_;
}

bool TSubWinUnit::SetNovelWaitMark(bool shown, int kind) {
  novelWaitShown_ = shown;
  novelWaitKind_ = kind;
  // Right after the last character placed, in the window's coordinates.
  const int line = std::clamp(novelLine_, 0, kNovelLines);
  // With the text panel at 100 and 5 columns filled, x is 160 + 100 + 2 = 262. Both marks are
  // moved, whichever of them is shown.
  const int x = kColumnWidth * novelColumn_ + NovelText->GetOffsetX() + kTextLeft;
  const int y = NovelText->GetOffsetY() + kNovelLineHeight * line + kNovelLineTop;
  for (TLuRGBPanel* mark :
       {static_cast<TLuRGBPanel*>(NovelKeyWait), static_cast<TLuRGBPanel*>(NovelPageWait)}) {
    mark->SetOffsetX(x);
    mark->SetOffsetY(y);
  }
  ApplyNovelWaitRule();
  return NovelWin->GetVisible();
}

// Copies the columns revealed so far from the line plane into the text
// plane and outlines only the box they changed: a step costs one
// character's box however long the page, and leaves the outline plane
// exactly as a shadow of the whole plane would.
void TSubWinUnit::RevealNovelText() {
  // Going to rest here ends the typing; otherwise the window would stay in wsActive with nothing
  // it could reveal.
  if (novelLine_ < 0 || novelLine_ >= kNovelLines || !novelTextPlane_ || !novelLinePlane_) {
    novelState_ = wsIdle;
    return;
  }
  // The counter grows by 100 per tick, so the speed is hundredths of a tick per column: at speed
  // 300, 7 ticks give 700 / 300 = 2 columns. The result counts from the start of the chunk, not of
  // the line.
  int revealed = novelSpeed_ > 0 ? novelCounter_ / novelSpeed_ : novelColumn_ - novelChunkStart_;
  if (novelChunkStart_ + revealed > novelColumn_) revealed = novelColumn_ - novelChunkStart_;
  const int y = kNovelLineHeight * novelLine_ + kNovelLineTop;
  if (revealed > novelRevealed_) {
    // With the chunk at column 4, one column shown and three now due, x is 32 * 5 = 160 and w is
    // 64. The text fills 162 to 226 on the page, and the outline box 160 to 228, two pixels more
    // on each side.
    const int x = kColumnWidth * (novelChunkStart_ + novelRevealed_);
    const int w = kColumnWidth * (revealed - novelRevealed_);
    // Source and target differ by kTextLeft because only the page has the margin.
    novelTextPlane_->Draw(x + kTextLeft, y, novelLinePlane_, x, 0, w, 32);
    MakeShadowBox(novelTextPlane_, novelShadowPlane_, x, y - 2, x + w + 4, y + 34);
    NovelText->SetModifyRect(RvRect(x + kTextLeft, y, x + w + kTextLeft, y + 32));
    NovelShadow->SetModifyRect(RvRect(x, y - 2, x + w + 4, y + 34));
    novelRevealed_ = revealed;
  }
  // The typing ends in the same call that reveals the last column.
  if (novelChunkStart_ + revealed >= novelColumn_) novelState_ = wsIdle;
}

// The fades move one step per call and ignore the ticks; only typing is measured in them.
bool TSubWinUnit::NovelWinUpdate(int ticks, bool finish) {
  switch (novelState_) {
    case wsOpening:
      if (finish) novelCounter_ = 0;
      if (novelCounter_ <= 0) {
        ShowNovelParts();
        novelState_ = wsIdle;
      } else {
        --novelCounter_;
      }
      NovelWin->SetModify();
      break;
    case wsClosing:
      if (finish) novelCounter_ = 0;
      if (novelCounter_ <= 0) {
        NovelText->Show();  // ready for the next opening
        NovelShadow->Show();
        NovelWin->Hide();
        novelState_ = wsIdle;
      } else {
        --novelCounter_;
      }
      NovelWin->SetModify();
      break;
    case wsActive:
      if (finish) {
        // Finishing copies the line's full width, including columns already revealed, so no count
        // is needed. The outline is then made anew for the whole page.
        if (novelLine_ >= 0 && novelLine_ < kNovelLines && novelTextPlane_ && novelLinePlane_)
          novelTextPlane_->Draw(kTextLeft, kNovelLineHeight * novelLine_ + kNovelLineTop,
                                novelLinePlane_, 0, 0, kMesPlaneWidth, 32);
        ShadeNovel();
        novelState_ = wsIdle;
      } else {
        // A counter that would pass the int range has revealed everything.
        const long long grown = static_cast<long long>(novelCounter_) + 100LL * std::max(0, ticks);
        novelCounter_ = static_cast<std::int32_t>(std::min<long long>(grown, INT32_MAX));
        RevealNovelText();
      }
      break;
    default:
      break;
  }
  return IsNovelWinBusy();
}

// ---- Drawing ----------------------------------------------------------------------------

void TSubWinUnit::DarkenUnder(TLuRGBBits* dest, int x, int y, int dx, int dy, int state,
                              int counter) {
  // An empty rectangle has to be turned away, as its inclusive far corner would lie before its
  // near one.
  if (!dest || dx <= 0 || dy <= 0) return;
  constexpr int steps = kNovelFadeSteps;
  counter = std::clamp(counter, 0, steps);
  int f = 64;  // of 128
  // Both fades run between 128 and 64: an opening starts at 128, passes 96 halfway and ends at 64,
  // and a closing goes back. In other states the counter is ignored, which matters because typing
  // lets it grow far beyond the fade steps.
  if (state == wsOpening) f = 128 - ((steps - counter) * 64) / steps;
  if (state == wsClosing) f = 128 - (counter * 64) / steps;
  const auto t = static_cast<unsigned long>(f);
  dest->ToneChange(x, y, x + dx - 1, y + dy - 1, t << 16 | t << 8 | t);
}

bool TSubWinUnit::NovelWinDraw(TObject*, TLuRGBBits* dest, int x, int y, int, int, int dx, int dy) {
  DarkenUnder(dest, x, y, dx, dy, novelState_, novelCounter_);
  return true;
}

// The outline and the text need no fade opacity: HideNovelParts hides both panels before a fade
// begins.
bool TSubWinUnit::NovelShadowDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                                  int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    FillPanelBlock(panel, dest, x, y, sx, sy, dx, dy, 0, 128);
  return true;
}

bool TSubWinUnit::NovelTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                                int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    FillPanelBlock(panel, dest, x, y, sx, sy, dx, dy, kNovelTextColour, 128);
  return true;
}

// ---- Input --------------------------------------------------------------------------------

void TSubWinUnit::NovelWinMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  // Presses are only reported, with no sound and no change of state, so finishing the typing or
  // closing the window is up to the owner.
  switch (button) {
    case mbLeft:
      SendScreenEvent(novelCallback_, seLeftClick);
      break;
    case mbRight:
      SendScreenEvent(novelCallback_, seRightClick);
      break;
    case mbMiddle:
      SendScreenEvent(novelCallback_, seMiddleClick);
      break;
  }
}
