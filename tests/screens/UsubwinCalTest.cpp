// The calendar: the shown clock running toward the story time with its
// carries and snaps, dates out of range from a record, the digit blocks,
// the colon's blink, and the date and clock panels' slides and holds.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/Gamedata.h"
#include "screens/Usubwin.h"
#include "support/SubwinFixture.h"

namespace {

struct TDate {
  int month, day, hour, minute, ms;
};

class CalWinTest : public subwintest::SubwinTest {
 protected:
  void SetUp() override {
    SubwinTest::SetUp();
    GameStat = TGameStat();
  }
  void TearDown() override {
    GameStat = TGameStat();
    SubwinTest::TearDown();
  }

  static void SetStory(const TDate& d) {
    GameStat.FMonth = static_cast<std::uint8_t>(d.month);
    GameStat.FDay = static_cast<std::uint8_t>(d.day);
    GameStat.FHour = static_cast<std::uint8_t>(d.hour);
    GameStat.FMinute = static_cast<std::uint8_t>(d.minute);
    GameStat.FMilliSec = d.ms;
  }
  // The display synchronised to `shown`, then the story set to `story`.
  TSubWinUnit& From(const TDate& shown, const TDate& story) {
    TSubWinUnit& u = Unit();
    SetStory(shown);
    u.SyncCalendar();
    SetStory(story);
    return u;
  }
  // "MM/DD hh:mm" as the digit blocks show it.
  std::string Digits() {
    TSubWinUnit& u = Unit();
    std::string s;
    TLuRGBPanel* const digits[] = {u.Month1, u.Month2, nullptr, u.Day1, u.Day2, nullptr,
                                   u.Hour1,  u.Hour2,  nullptr, u.Min1, u.Min2};
    for (TLuRGBPanel* p : digits) {
      if (!p)
        s += s.size() == 2 ? '/' : s.size() == 5 ? ' ' : ':';
      else
        s += static_cast<char>('0' + p->GetBlockIndex());
    }
    return s;
  }
  std::string Shown() {
    TSubWinUnit& u = Unit();
    char b[32];
    std::snprintf(b, sizeof b, "%02d/%02d %02d:%02d", u.ShownMonth(), u.ShownDay(), u.ShownHour(),
                  u.ShownMinute());
    return b;
  }
};

TEST_F(CalWinTest, TheClockRunsOneMinuteEvery1800TicksAndStopsAtTheStoryTime) {
  TSubWinUnit& u = From({4, 1, 10, 0, 0}, {4, 1, 10, 5, 0});
  EXPECT_EQ(Digits(), "04/01 10:00");
  for (int i = 0; i < 1800; ++i) u.CalendarUpdate(1, false);
  EXPECT_EQ(Digits(), "04/01 10:01");
  EXPECT_EQ(u.ShownSubTicks(), 0);
  for (int i = 0; i < 7200; ++i) u.CalendarUpdate(1, false);
  EXPECT_EQ(Digits(), "04/01 10:05");
  // It never passes the story time, however many ticks come.
  u.CalendarUpdate(100000, false);
  EXPECT_EQ(Shown(), "04/01 10:05");
  EXPECT_EQ(u.ShownSubTicks(), 0);

  // The story's sub-minute ticks are its milliseconds x 3 / 100.
  GameStat.FMilliSec = 20000;  // 600 ticks
  u.CalendarUpdate(599, false);
  EXPECT_EQ(u.ShownSubTicks(), 599);
  u.CalendarUpdate(5, false);
  EXPECT_EQ(u.ShownSubTicks(), 600);
  EXPECT_EQ(Shown(), "04/01 10:05");
}

TEST_F(CalWinTest, CarriesAndSnapsOfTheShownTime) {
  const struct {
    const char* what;
    TDate shown, story;
    int ticks;
    const char* expected;
  } cases[] = {
      {"hour and day carried", {1, 1, 23, 59, 59970}, {1, 2, 0, 0, 0}, 1, "01/02 00:00"},
      {"month carried", {2, 28, 23, 59, 59970}, {3, 1, 0, 5, 0}, 1, "03/01 00:00"},
      {"year carried", {12, 31, 23, 59, 59970}, {1, 1, 0, 5, 0}, 1, "01/01 00:00"},
      {"across the year it snaps", {12, 31, 23, 50, 0}, {1, 1, 0, 10, 0}, 1, "01/01 00:10"},
      {"set back without a sync", {5, 5, 12, 0, 0}, {5, 5, 9, 30, 0}, 1, "05/05 09:30"},
      {"the same minute, fewer ticks", {5, 5, 12, 0, 30000}, {5, 5, 12, 0, 0}, 1, "05/05 12:00"},
      {"a day past its month", {2, 28, 23, 59, 59970}, {2, 30, 0, 0, 0}, 1, "02/30 00:00"},
  };
  for (const auto& c : cases) {
    TSubWinUnit& u = From(c.shown, c.story);
    u.CalendarUpdate(c.ticks, false);
    EXPECT_EQ(Shown(), c.expected) << c.what;
    EXPECT_EQ(Digits(), c.expected) << c.what;
  }
}

// Dates from a damaged record: nothing indexes outside the month table or
// the digit pictures, no carry loop runs away, and the display settles.
TEST_F(CalWinTest, BadStoredDatesEndWithoutHangingAndShowDigitsOnly) {
  const TDate bad[] = {
      {0, 1, 0, 0, 0},         {13, 1, 0, 0, 0},         {255, 255, 255, 255, INT_MAX},
      {1, 255, 23, 59, 59999}, {2, 0, 0, 0, INT_MIN},    {12, 31, 99, 200, -1},
      {6, 31, 24, 60, 60000},  {1, 1, 0, 0, 2000000000},
  };
  for (const TDate& story : bad) {
    for (const TDate& shown : {TDate{1, 1, 0, 0, 0}, story}) {
      TSubWinUnit& u = From(shown, story);
      for (int i = 0; i < 40; ++i) u.CalendarUpdate(i % 2 ? 1 : 100000, i % 3 == 0);
      for (TLuRGBPanel* p : {u.Month1, u.Month2, u.Day1, u.Day2, u.Hour1, u.Hour2, u.Min1, u.Min2})
        EXPECT_TRUE(p->GetBlockIndex() >= 0 && p->GetBlockIndex() <= 9) << story.month;
      EXPECT_GE(u.ShownSubTicks(), 0);
      EXPECT_LT(u.ShownSubTicks(), TSubWinUnit::kCalTicksPerMinute);
    }
  }
  // A month outside the table snaps the display to the story as it stands.
  TSubWinUnit& u = From({3, 3, 3, 3, 0}, {14, 2, 7, 45, 0});
  u.CalendarUpdate(1, false);
  EXPECT_EQ(Shown(), "14/02 07:45");
  EXPECT_EQ(Digits(), "14/02 07:45");
  SetStory({200, 77, 123, 250, 0});
  u.SyncCalendar();
  EXPECT_EQ(Digits(), "90/77 93:90");
}

TEST_F(CalWinTest, TheColonShowsFifteenTicksOfThirty) {
  TSubWinUnit& u = Unit();
  std::string seen;
  for (int i = 0; i < 60; ++i) {
    u.CalendarUpdate(1, false);
    seen += u.TimeSep->GetVisible() ? '|' : '.';
  }
  // The counter stands at 1 after the first update.
  const std::string period = std::string(14, '|') + std::string(15, '.') + '|';
  EXPECT_EQ(seen, period + period);
  // Many ticks at once count modulo the period.
  u.CalendarUpdate(44, false);
  EXPECT_TRUE(u.TimeSep->GetVisible());
  u.CalendarUpdate(31, false);
  EXPECT_FALSE(u.TimeSep->GetVisible());
}

// Where a panel stands after each update, until it is idle again.
std::vector<std::pair<int, int>> Path(TSubWinUnit& u, TLuRGBPanel* panel, int updates,
                                      bool finish) {
  std::vector<std::pair<int, int>> at;
  for (int i = 0; i < updates; ++i) {
    u.CalendarUpdate(1, finish);
    at.emplace_back(panel->GetOffsetX(), panel->GetOffsetY());
  }
  return at;
}

TEST_F(CalWinTest, TheDateAndClockSlideInHoldAndSlideOut) {
  TSubWinUnit& u = Unit();
  TLuRGBPanel root(nullptr);
  u.AttachCalendar(&root);
  EXPECT_TRUE(u.ShowDate(false));
  EXPECT_TRUE(u.ShowTime(false));
  EXPECT_EQ(u.DateWin->GetOffsetX(), -83);
  EXPECT_EQ(u.DateWin->GetOffsetY(), -40);
  EXPECT_EQ(u.TimeWin->GetOffsetX(), 1024);
  EXPECT_EQ(u.TimeWin->GetOffsetY(), -26);
  EXPECT_TRUE(u.IsDateShown());

  using P = std::vector<std::pair<int, int>>;
  const P dateIn = {{-62, -30}, {-41, -20}, {-20, -10}, {0, 0}, {0, 0}};
  EXPECT_EQ(Path(u, u.DateWin, 5, false), dateIn);
  EXPECT_EQ(u.DateState(), wsActive);
  // The clock moved alongside; the time panel settled at 1024 - 81.
  EXPECT_EQ(u.TimeWin->GetOffsetX(), 943);
  EXPECT_EQ(u.TimeWin->GetOffsetY(), 0);

  // 150 updates of hold, then the slide out starts on the next.
  for (int i = 0; i < 150; ++i) EXPECT_EQ(u.CalendarUpdate(1, false), true);
  EXPECT_EQ(u.DateState(), wsActive);
  u.CalendarUpdate(1, false);
  EXPECT_EQ(u.DateState(), wsClosing);
  const P dateOut = {{-20, -10}, {-41, -20}, {-62, -30}, {-83, -40}};
  EXPECT_EQ(Path(u, u.DateWin, 4, false), dateOut);
  // The clock slid out in the same updates.
  EXPECT_EQ(u.TimeWin->GetOffsetX(), 1024);
  EXPECT_EQ(u.TimeWin->GetOffsetY(), -26);
  EXPECT_FALSE(u.CalendarUpdate(1, false));
  EXPECT_FALSE(u.DateWin->GetVisible());
  EXPECT_FALSE(u.TimeWin->GetVisible());
  u.DetachCalendar();
}

TEST_F(CalWinTest, TheClockSlidesThroughItsCorner) {
  TSubWinUnit& u = Unit();
  u.ShowTime(false);
  using P = std::vector<std::pair<int, int>>;
  const P in = {{1004, -19}, {984, -13}, {964, -6}, {943, 0}, {943, 0}};
  EXPECT_EQ(Path(u, u.TimeWin, 5, false), in);
  EXPECT_EQ(u.TimeState(), wsActive);
  // Finish while holding starts the slide out on the next update.
  u.CalendarUpdate(1, true);
  EXPECT_EQ(u.TimeState(), wsClosing);
  const P out = {{964, -6}, {984, -13}, {1004, -19}, {1024, -26}};
  EXPECT_EQ(Path(u, u.TimeWin, 4, false), out);
}

TEST_F(CalWinTest, ShowsAndHidesTurnBackAtOnceOrDoNothing) {
  TSubWinUnit& u = Unit();
  // At once: placed and holding; hidden at once: idle.
  EXPECT_TRUE(u.ShowDate(true));
  EXPECT_EQ(u.DateState(), wsActive);
  EXPECT_EQ(u.DateWin->GetOffsetX(), 0);
  EXPECT_TRUE(u.HideDate(false));  // a holding panel leaves by itself
  EXPECT_EQ(u.DateState(), wsActive);
  EXPECT_FALSE(u.HideDate(true));
  EXPECT_FALSE(u.DateWin->GetVisible());

  // A hide two steps into the slide in turns it back from there.
  u.ShowDate(false);
  u.CalendarUpdate(1, false);
  u.CalendarUpdate(1, false);  // at (-41, -20), counter 2
  u.HideDate(false);
  EXPECT_EQ(u.DateState(), wsClosing);
  u.CalendarUpdate(1, false);
  EXPECT_EQ(u.DateWin->GetOffsetX(), -62);
  // And a show during the slide out turns it in again.
  u.ShowDate(false);
  EXPECT_EQ(u.DateState(), wsOpening);
  u.CalendarUpdate(1, false);
  EXPECT_EQ(u.DateWin->GetOffsetX(), -41);
  // A show while sliding in does nothing.
  u.ShowDate(false);
  u.CalendarUpdate(1, false);
  EXPECT_EQ(u.DateWin->GetOffsetX(), -20);

  // Finish ends each phase on the next update: in, hold, out, hidden.
  u.HideDate(true);
  u.ShowTime(false);
  std::vector<int> states;
  for (int i = 0; i < 3; ++i) {
    u.CalendarUpdate(1, true);
    states.push_back(u.TimeState());
  }
  EXPECT_EQ(states, (std::vector<int>{wsActive, wsClosing, wsIdle}));
  EXPECT_FALSE(u.TimeWin->GetVisible());

  // An idle visible panel is not shown again.
  u.HideTime(true);
  u.TimeWin->Show();
  EXPECT_FALSE(u.ShowTime(false));
}

}  // namespace
