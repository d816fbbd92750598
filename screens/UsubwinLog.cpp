// The backlog window of the sub-window unit.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "screens/Usubwin.h"

namespace {

constexpr int kLogFont = 2;            // Gothic 24
constexpr int kVoiceBesideFrame = 51;  // the icon's row below its entry's frame

}  // namespace

// An out-of-range line gives the nearest cell, so -1 reads the first line and kLogLines the last.
const char* TSubWinUnit::LogCell(int line) const {
  return logCells_[std::clamp(line, 0, kLogLines - 1)];
}

// A set voiceProbe_ answers in place of the game form. With neither present the slot counts as
// silent.
bool TSubWinUnit::VoicePlaying(int slot) const {
  if (voiceProbe_) return voiceProbe_(slot);
  return GameForm && GameForm->IsVoicePlaying(slot);
}

// ---- Showing and hiding ------------------------------------------------------------------

void TSubWinUnit::ShowLogParts() {
  for (int i = 0; i < kLogEntries; ++i) {
    logText_[i]->Show();
    logShadow_[i]->Show();
  }
  LogClose->Show();
  // The bar and its arrows follow the range as it stands at this moment. SetLogRange leaves their
  // visibility alone, so the range must be set before the parts are shown.
  const bool scrolls = logRange_ != 0;
  for (TLuRGBPanel* p :
       {LogBar, static_cast<TLuRGBPanel*>(LogUp), static_cast<TLuRGBPanel*>(LogDown)})
    p->SetVisible(scrolls);
}

// The entry frames are not hidden here: they stay up and fade through the opacity in LogFrameDraw,
// while these parts vanish at the start of a fade.
void TSubWinUnit::HideLogParts() {
  for (int i = 0; i < kLogEntries; ++i) {
    logText_[i]->Hide();
    logShadow_[i]->Hide();
  }
  for (TLuRGBPanel* p : {static_cast<TLuRGBPanel*>(LogClose), LogBar,
                         static_cast<TLuRGBPanel*>(LogUp), static_cast<TLuRGBPanel*>(LogDown)})
    p->Hide();
}

// A fade only starts here. LogWinUpdate counts logCounter_ down and shows the parts on the call
// that finds it at zero, so an opening takes kLogFadeSteps + 1 updates.
bool TSubWinUnit::ShowLogWin(bool atOnce) {
  LogWin->Show();
  HideLogVoiceIcon();
  if (atOnce) {
    ShowLogParts();
    logState_ = wsIdle;
  } else {
    HideLogParts();
    logCounter_ = kLogFadeSteps;
    logState_ = wsOpening;
    LogWin->SetModify();
  }
  return IsLogWinBusy();
}

bool TSubWinUnit::HideLogWin(bool atOnce) {
  if (atOnce) {
    // Only the window itself is hidden. The parts keep their own flags, and the next ShowLogWin
    // sets them on either of its paths.
    LogWin->Hide();
    logState_ = wsIdle;
  } else {
    HideLogParts();
    HideLogVoiceIcon();
    logCounter_ = kLogFadeSteps;
    logState_ = wsClosing;
    LogWin->SetModify();
  }
  return IsLogWinBusy();
}

// Advances a fade by one step per call, whatever the ticks. With finish the counter drops to zero
// first, so the same call also ends the fade.
bool TSubWinUnit::LogWinUpdate(int, bool finish) {
  switch (logState_) {
    case wsOpening:
      if (finish) logCounter_ = 0;
      if (logCounter_ <= 0) {
        ShowLogParts();
        logState_ = wsIdle;
      } else {
        --logCounter_;
      }
      LogWin->SetModify();
      break;
    case wsClosing:
      if (finish) logCounter_ = 0;
      if (logCounter_ <= 0) {
        LogWin->Hide();
        for (int i = 0; i < kLogEntries; ++i) {  // ready for the next opening
          logText_[i]->Show();
          logShadow_[i]->Show();
        }
        logState_ = wsIdle;
      } else {
        --logCounter_;
      }
      LogWin->SetModify();
      break;
    case wsIdle:
      // The icon belongs to voice slot 1 and goes once that slot falls silent. It is polled only
      // at rest, so a fade never takes it down here.
      if (LogVoice->GetVisible() && !VoicePlaying(1)) LogVoice->Hide();
      break;
    default:
      break;
  }
  return IsLogWinBusy();
}

// ---- Text ----------------------------------------------------------------------------------

bool TSubWinUnit::AddLogText(const RvString& text) {
  // logLine_ equals kLogLines once the backlog is full. Further text is then dropped and the
  // stored lines stay as they are.
  if (logLine_ < 0 || logLine_ >= kLogLines) return IsLogWinBusy();
  char* cell = logCells_[logLine_];
  const int old = logColumn_;
  const int column = FillLine(cell, old, kTextCellColumns, text);
  logChunkStart_ = old;
  logColumn_ = column;
  if (column != old) {
    const int entry = logLine_ / kLogEntryLines;
    DrawTextLine(makers_, cell, kTextCellColumns, logPlane_[entry], 0,
                 kLogLineHeight * (logLine_ % kLogEntryLines), kLogFont);
    logText_[entry]->SetModify();
    logShadow_[entry]->SetModify();
    // A refill while the window fades leaves the fade running: its end
    // shows or hides the entries.
  }
  return IsLogWinBusy();
}

// The line may stop one past the last, which is the full state that AddLogText refuses until
// ClearLogText.
void TSubWinUnit::LogNewLine() {
  if (logLine_ < kLogLines) ++logLine_;
  logChunkStart_ = 0;
  logColumn_ = 0;
}

// Empties text and planes but leaves the range, the position and a running fade alone. A plane may
// be null; its panels are marked for redrawing all the same.
void TSubWinUnit::ClearLogText() {
  std::memset(logCells_, 0, sizeof logCells_);
  logLine_ = 0;
  logChunkStart_ = 0;
  logColumn_ = 0;
  for (int i = 0; i < kLogEntries; ++i) {
    if (logPlane_[i]) logPlane_[i]->Fill(0);
    logText_[i]->SetModify();
    logShadow_[i]->SetModify();
  }
}

// ---- Scrolling -----------------------------------------------------------------------------

// How far the knob travels down the bar (388 with the form's sizes).
int TSubWinUnit::LogKnobTravel() const {
  return LogBar->GetSizeY() - LogPos->GetSizeY();
}

// A new range starts at its end, with the knob at the bottom of the bar. A negative range counts
// as 0, which leaves the knob where it was.
void TSubWinUnit::SetLogRange(int n) {
  n = std::max(n, 0);
  logRange_ = n;
  logPos_ = n;
  if (n != 0) LogPos->SetOffsetY(LogKnobTravel());
}

// The early return also keeps the division below from dividing by zero. With a travel of 388 and a
// range of 100, position 25 puts the knob at 25 * 388 / 100 = 97; the product is taken in 64 bits
// so that a large range cannot overflow it.
void TSubWinUnit::SetLogPos(int p) {
  if (logRange_ <= 0) return;
  logPos_ = std::clamp(p, 0, logRange_);
  LogPos->SetOffsetY(static_cast<int>(std::int64_t{logPos_} * LogKnobTravel() / logRange_));
}

// Without a frame for the entry the icon is taken down rather than left beside the previous one.
// Slot 1 should already be playing when this is called, or the next update at rest hides the icon
// again.
void TSubWinUnit::ShowLogVoiceIcon(int entry) {
  TLuRGBPanel* frame = LogFramePanel(entry);
  if (!frame) {
    HideLogVoiceIcon();
    return;
  }
  LogVoice->SetOffsetY(frame->GetOffsetY() + kVoiceBesideFrame);
  LogVoice->Show();
}

void TSubWinUnit::HideLogVoiceIcon() {
  LogVoice->Hide();
}

// ---- Drawing ------------------------------------------------------------------------------

bool TSubWinUnit::LogBackDraw(TObject*, TLuRGBBits* dest, int x, int y, int, int, int dx, int dy) {
  // DarkenUnder divides by kNovelFadeSteps, so logCounter_ fits it only while both counts are
  // equal.
  static_assert(kLogFadeSteps == kNovelFadeSteps, "both darken alike");
  DarkenUnder(dest, x, y, dx, dy, logState_, logCounter_);
  return true;
}

bool TSubWinUnit::LogFrameDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                               int dx, int dy) {
  auto* panel = dynamic_cast<TLuRGBPanel*>(sender);
  if (!panel) return false;
  int opacity = 128;
  // The clamp keeps the opacity within 0 to 128. Halfway through either fade it is 64, and at rest
  // the counter is ignored.
  const int c = std::clamp(logCounter_, 0, kLogFadeSteps);
  if (logState_ == wsOpening) opacity = ((kLogFadeSteps - c) * 128) / kLogFadeSteps;
  if (logState_ == wsClosing) opacity = (c * 128) / kLogFadeSteps;
  DrawPanelBlock(panel, dest, x, y, sx, sy, dx, dy, opacity);
  return true;
}

// Shadow and text are drawn at the full 128 even in a fade, because HideLogParts has hidden their
// panels by then.
bool TSubWinUnit::LogShadowDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                                int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    FillPanelBlock(panel, dest, x, y, sx, sy, dx, dy, 0, 128);
  return true;
}

bool TSubWinUnit::LogTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                              int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    FillPanelBlock(panel, dest, x, y, sx, sy, dx, dy, kLogTextColour, 128);
  return true;
}

// ---- Input --------------------------------------------------------------------------------

void TSubWinUnit::ReportLog(int code) {
  SendScreenEvent(logCallback_, code);
}

// Nothing closes here: seClosed only tells the owner, who has to call HideLogWin.
void TSubWinUnit::LogWinMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  switch (button) {
    case mbLeft:
      ReportLog(seLeftClick);
      break;
    case mbMiddle:
      ReportLog(seMiddleClick);
      break;
    case mbRight:
      PlaySystemSe(1);
      ReportLog(seClosed);
      break;
  }
}

void TSubWinUnit::LogFrameMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x,
                                    int y) {
  const auto* frame = dynamic_cast<TLuRGBPanel*>(sender);
  if (button == mbLeft && frame) {
    const int entry = frame->Tag();
    // The frame's tag is its entry number, so the codes from seLogVoice0 on must stay consecutive
    // for kLogEntries values.
    if (entry >= 0 && entry < kLogEntries) ReportLog(seLogVoice0 + entry);
    return;
  }
  if (button != mbLeft) LogWinMouseDown(sender, button, shift, x, y);
}

// The pointer's row in the bar as a position: the knob's travel maps onto
// the range, and what lies below it is the last position.
void TSubWinUnit::LogBarMouseDown(TObject*, TMouseButton button, TShiftState, int, int y) {
  if (button == mbMiddle) return;
  if (button == mbRight) {
    PlaySystemSe(1);
    ReportLog(seClosed);
    return;
  }
  const int travel = LogKnobTravel();
  if (logRange_ > 0 && travel > 0) {
    // With a travel of 388 and a range of 100, row 194 gives position 50, and row 450 gives 115,
    // which is clamped to 100. A drag above the bar has a negative row and gives 0. The clamp
    // comes before the narrowing to int.
    const std::int64_t p = std::int64_t{y} * logRange_ / travel;
    SetLogPos(static_cast<int>(std::clamp<std::int64_t>(p, 0, logRange_)));
  }
  // Sent even when the position did not change, so a drag reports on each move.
  ReportLog(seLogScroll);
}

void TSubWinUnit::LogBarMouseMove(TObject* sender, TShiftState shift, int x, int y) {
  if (shift.Contains(ssLeft)) LogBarMouseDown(sender, mbLeft, shift, x, y);
}

// At the first position the click is silent and unreported. Otherwise the position changes before
// the report, so the callback reads the new one.
void TSubWinUnit::LogUpClick(TObject*) {
  if (logPos_ <= 0) return;
  PlaySystemSe(3);
  SetLogPos(logPos_ - 1);
  ReportLog(seLogScroll);
}

void TSubWinUnit::LogDownClick(TObject*) {
  if (logPos_ >= logRange_) return;
  PlaySystemSe(3);
  SetLogPos(logPos_ + 1);
  ReportLog(seLogScroll);
}

void TSubWinUnit::LogCloseClick(TObject*) {
  PlaySystemSe(0);
  ReportLog(seClosed);
}
