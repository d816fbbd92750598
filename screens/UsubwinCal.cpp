// The calendar of the sub-window unit: the date panel in the top-left
// corner, the clock in the top-right one, each sliding in diagonally,
// holding and sliding out by itself; the shown clock runs toward the story
// time at the real-time rate.
#include <algorithm>
#include <cstdint>

#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "screens/Usubwin.h"

namespace {

// A digit block: stored dates are not trusted, so a field of three digits
// shows 9 rather than a block the picture lacks.
int Digit(int value) {
  return std::clamp(value, 0, 9);
}

bool ValidMonth(int month) {
  return month >= 1 && month <= 12;
}

// The story's sub-minute ticks: its milliseconds on the frame step's scale,
// kept within one minute so that a stored count out of range cannot carry.
int StoryTicks() {
  const std::int64_t ticks = static_cast<std::int64_t>(GameStat.FMilliSec) * 3 / 100;
  return static_cast<int>(std::clamp<std::int64_t>(ticks, 0, TSubWinUnit::kCalTicksPerMinute - 1));
}

}  // namespace

// ---- Showing and hiding ----------------------------------------------------------------

bool TSubWinUnit::ShowDate(bool atOnce) {
  if (atOnce) {
    DateWin->SetOffsetX(0);
    DateWin->SetOffsetY(0);
    DateWin->Show();
    dateCounter_ = kCalHoldTicks;
    dateState_ = wsActive;
  } else if (dateState_ == wsIdle && !DateWin->GetVisible()) {
    DateWin->SetOffsetX(-DateWin->GetSizeX());
    DateWin->SetOffsetY(-DateWin->GetSizeY());
    DateWin->Show();
    dateCounter_ = kCalSlideSteps;
    dateState_ = wsOpening;
  } else if (dateState_ == wsClosing) {
    // Turns back from where it is.
    dateCounter_ = kCalSlideSteps - dateCounter_;
    dateState_ = wsOpening;
  }
  return IsDateBusy();
}

bool TSubWinUnit::HideDate(bool atOnce) {
  if (atOnce) {
    DateWin->Hide();
    dateState_ = wsIdle;
  } else if (dateState_ == wsIdle && DateWin->GetVisible()) {
    dateCounter_ = kCalSlideSteps;
    dateState_ = wsClosing;
  } else if (dateState_ == wsOpening) {
    dateCounter_ = kCalSlideSteps - dateCounter_;
    dateState_ = wsClosing;
  }
  // A holding panel leaves by itself.
  return IsDateBusy();
}

void TSubWinUnit::FadeOutDate() {
  if (dateState_ == wsActive) {
    // The hold ends now, as it would at its last tick.
    dateCounter_ = kCalSlideSteps;
    dateState_ = wsClosing;
  } else {
    HideDate(false);
  }
}

void TSubWinUnit::FadeOutTime() {
  if (timeState_ == wsActive) {
    timeCounter_ = kCalSlideSteps;
    timeState_ = wsClosing;
  } else {
    HideTime(false);
  }
}

bool TSubWinUnit::ShowTime(bool atOnce) {
  if (atOnce) {
    TimeWin->SetOffsetX(kScreenWidth - TimeWin->GetSizeX());
    TimeWin->SetOffsetY(0);
    TimeWin->Show();
    timeCounter_ = kCalHoldTicks;
    timeState_ = wsActive;
  } else if (timeState_ == wsIdle && !TimeWin->GetVisible()) {
    TimeWin->SetOffsetX(kScreenWidth);
    TimeWin->SetOffsetY(-TimeWin->GetSizeY());
    TimeWin->Show();
    timeCounter_ = kCalSlideSteps;
    timeState_ = wsOpening;
  } else if (timeState_ == wsClosing) {
    timeCounter_ = kCalSlideSteps - timeCounter_;
    timeState_ = wsOpening;
  }
  return IsTimeBusy();
}

bool TSubWinUnit::HideTime(bool atOnce) {
  if (atOnce) {
    TimeWin->Hide();
    timeState_ = wsIdle;
  } else if (timeState_ == wsIdle && TimeWin->GetVisible()) {
    timeCounter_ = kCalSlideSteps;
    timeState_ = wsClosing;
  } else if (timeState_ == wsOpening) {
    timeCounter_ = kCalSlideSteps - timeCounter_;
    timeState_ = wsClosing;
  }
  return IsTimeBusy();
}

// ---- The shown date and time -----------------------------------------------------------

void TSubWinUnit::UpdateDateDigits() {
  Month1->SetBlockIndex(Digit(shownMonth_ / 10));
  Month2->SetBlockIndex(Digit(shownMonth_ % 10));
  Day1->SetBlockIndex(Digit(shownDay_ / 10));
  Day2->SetBlockIndex(Digit(shownDay_ % 10));
}

void TSubWinUnit::UpdateTimeDigits() {
  Hour1->SetBlockIndex(Digit(shownHour_ / 10));
  Hour2->SetBlockIndex(Digit(shownHour_ % 10));
  Min1->SetBlockIndex(Digit(shownMinute_ / 10));
  Min2->SetBlockIndex(Digit(shownMinute_ % 10));
}

void TSubWinUnit::SyncCalendar() {
  const TGameStat& g = GameStat;
  shownMonth_ = g.FMonth;
  shownDay_ = g.FDay;
  UpdateDateDigits();
  shownHour_ = g.FHour;
  shownMinute_ = g.FMinute;
  UpdateTimeDigits();
  shownSub_ = StoryTicks();
}

// ---- The frame step --------------------------------------------------------------------

bool TSubWinUnit::CalendarUpdate(int ticks, bool finish) {
  // 1. The clock runs toward the story time and never passes it.
  const TGameStat& g = GameStat;
  const int target = StoryTicks();
  if (!ValidMonth(g.FMonth) || !ValidMonth(shownMonth_)) {
    // A month the table lacks would index outside it and carry forever:
    // the display takes the story time as it stands.
    SyncCalendar();
  } else if (shownMonth_ != g.FMonth || shownDay_ != g.FDay || shownHour_ != g.FHour ||
             shownMinute_ != g.FMinute || shownSub_ != target) {
    const int oldMonth = shownMonth_, oldDay = shownDay_;
    const int oldHour = shownHour_, oldMinute = shownMinute_;
    std::int64_t sub = static_cast<std::int64_t>(shownSub_) + std::max(0, ticks);
    std::int64_t minute = shownMinute_ + sub / kCalTicksPerMinute;
    sub %= kCalTicksPerMinute;
    std::int64_t hour = shownHour_ + minute / 60;
    minute %= 60;
    std::int64_t day = shownDay_ + hour / 24;
    hour %= 24;
    int month = shownMonth_;
    while (day > DaysInMonth[month - 1]) {
      day -= DaysInMonth[month - 1];
      month = month == 12 ? 1 : month + 1;
    }
    const int order =
        CompareDateTime(month, static_cast<int>(day), static_cast<int>(hour),
                        static_cast<int>(minute), g.FMonth, g.FDay, g.FHour, g.FMinute);
    if (order > 0 || (order == 0 && sub > target)) {
      month = g.FMonth;
      day = g.FDay;
      hour = g.FHour;
      minute = g.FMinute;
      sub = target;
    }
    shownMonth_ = static_cast<std::uint8_t>(month);
    shownDay_ = static_cast<std::uint8_t>(day);
    shownHour_ = static_cast<std::uint8_t>(hour);
    shownMinute_ = static_cast<std::uint8_t>(minute);
    shownSub_ = static_cast<std::int32_t>(sub);
    if (shownMonth_ != oldMonth || shownDay_ != oldDay) UpdateDateDigits();
    if (shownHour_ != oldHour || shownMinute_ != oldMinute) UpdateTimeDigits();
  }

  // 2. The colon blinks once a second.
  blinkCounter_ = static_cast<std::int32_t>(
      (static_cast<std::int64_t>(blinkCounter_) + std::max(0, ticks)) % 30);
  TimeSep->SetVisible(blinkCounter_ < 15);

  // 3. The date slides from the top-left corner.
  const int dw = DateWin->GetSizeX(), dh = DateWin->GetSizeY();
  switch (dateState_) {
    case wsOpening:
      if (finish) dateCounter_ = 0;
      if (dateCounter_ <= 0) {
        DateWin->SetOffsetX(0);
        DateWin->SetOffsetY(0);
        dateCounter_ = kCalHoldTicks;
        dateState_ = wsActive;
      } else {
        --dateCounter_;
        DateWin->SetOffsetX(-(dw * dateCounter_) / kCalSlideSteps);
        DateWin->SetOffsetY(-(dh * dateCounter_) / kCalSlideSteps);
      }
      break;
    case wsClosing:
      if (finish) dateCounter_ = 0;
      if (dateCounter_ <= 0) {
        DateWin->Hide();
        dateState_ = wsIdle;
      } else {
        --dateCounter_;
        DateWin->SetOffsetX(-(dw * (kCalSlideSteps - dateCounter_)) / kCalSlideSteps);
        DateWin->SetOffsetY(-(dh * (kCalSlideSteps - dateCounter_)) / kCalSlideSteps);
      }
      break;
    case wsActive:
      if (finish) dateCounter_ = 0;
      if (dateCounter_ <= 0) {
        dateCounter_ = kCalSlideSteps;
        dateState_ = wsClosing;
      } else {
        --dateCounter_;
      }
      break;
    default:
      break;
  }

  // 4. The clock slides from the top-right corner.
  const int tw = TimeWin->GetSizeX(), th = TimeWin->GetSizeY();
  switch (timeState_) {
    case wsOpening:
      if (finish) timeCounter_ = 0;
      if (timeCounter_ <= 0) {
        TimeWin->SetOffsetX(kScreenWidth - tw);
        TimeWin->SetOffsetY(0);
        timeCounter_ = kCalHoldTicks;
        timeState_ = wsActive;
      } else {
        --timeCounter_;
        TimeWin->SetOffsetX(kScreenWidth - (tw * (kCalSlideSteps - timeCounter_)) / kCalSlideSteps);
        TimeWin->SetOffsetY(-(th * timeCounter_) / kCalSlideSteps);
      }
      break;
    case wsClosing:
      if (finish) timeCounter_ = 0;
      if (timeCounter_ <= 0) {
        TimeWin->Hide();
        timeState_ = wsIdle;
      } else {
        --timeCounter_;
        TimeWin->SetOffsetX(kScreenWidth - (tw * timeCounter_) / kCalSlideSteps);
        TimeWin->SetOffsetY(-(th * (kCalSlideSteps - timeCounter_)) / kCalSlideSteps);
      }
      break;
    case wsActive:
      if (finish) timeCounter_ = 0;
      if (timeCounter_ <= 0) {
        timeCounter_ = kCalSlideSteps;
        timeState_ = wsClosing;
      } else {
        --timeCounter_;
      }
      break;
    default:
      break;
  }
  return IsDateBusy() || IsTimeBusy();
}
