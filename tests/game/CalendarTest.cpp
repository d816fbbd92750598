// The story calendar: dates and times from the script's numbers, steps by
// days and minutes with the limit point, the weekday, and steps of any size
// against a plain step-by-step model.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "game/Gamedata.h"

namespace {

// One row of the table: the state before, the operation and the state expected after it. The text
// in what names the row when a check fails.
struct Case {
  const char* what;
  int date;  // mmdd and hhmm before the operation
  int time;
  int limitDate;  // 0: no limit
  int limitTime;
  std::function<void(TGameStat&)> op;
  // In dayTime the rows use 0 for day, 1 for evening, 2 for late evening, 3 for night and 4 for
  // morning.
  int month, day, hour, minute, dayTime;
};

// Builds a fresh state for each check. With limitDate 0 the limit setters are not called, so steps
// run freely.
std::unique_ptr<TGameStat> At(int date, int time, int limitDate, int limitTime) {
  auto s = std::make_unique<TGameStat>();
  s->SetDate(date);
  s->SetTime(time);
  if (limitDate != 0) {
    s->SetLimitDate(limitDate);
    s->SetLimitTime(limitTime);
  }
  // Set last, because SetTime clears it. A value other than 0 lets a test see whether an operation
  // clears the milliseconds.
  s->FMilliSec = 123;
  return s;
}

TEST(CalendarTest, Cases) {
  using S = TGameStat&;
  // Month and day are taken separately, each only if it is valid, and the day is judged by the
  // month then in force. So 0230 sets February but keeps day 15, while 1331 keeps January and
  // takes 31. In April the same 1331 changes nothing.
  const Case cases[] = {
      {"0230 sets February and keeps the day", 115, 1000, 0, 0, [](S s) { s.SetDate(230); }, 2, 15,
       10, 0, 0},
      {"0228", 115, 1000, 0, 0, [](S s) { s.SetDate(228); }, 2, 28, 10, 0, 0},
      {"1331 in January takes the day", 115, 1000, 0, 0, [](S s) { s.SetDate(1331); }, 1, 31, 10, 0,
       0},
      {"1331 in April takes nothing", 415, 1000, 0, 0, [](S s) { s.SetDate(1331); }, 4, 15, 10, 0,
       0},
      {"0000 takes nothing", 704, 1000, 0, 0, [](S s) { s.SetDate(0); }, 7, 4, 10, 0, 0},
      {"a date is taken mod 10000", 101, 1000, 0, 0, [](S s) { s.SetDate(50612); }, 6, 12, 10, 0,
       0},
      {"2359 is late evening", 101, 1000, 0, 0, [](S s) { s.SetTime(2359); }, 1, 1, 23, 59, 2},
      {"1700 is evening", 101, 1000, 0, 0, [](S s) { s.SetTime(1700); }, 1, 1, 17, 0, 1},
      {"0559 is night", 101, 1000, 0, 0, [](S s) { s.SetTime(559); }, 1, 1, 5, 59, 3},
      {"0600 is morning", 101, 1000, 0, 0, [](S s) { s.SetTime(600); }, 1, 1, 6, 0, 4},
      {"1659 is day", 101, 1000, 0, 0, [](S s) { s.SetTime(1659); }, 1, 1, 16, 59, 0},
      {"2460 takes nothing", 101, 1230, 0, 0, [](S s) { s.SetTime(2460); }, 1, 1, 12, 30, 0},
      {"-1 day on 1 January", 101, 1000, 0, 0, [](S s) { s.AddDays(-1); }, 12, 31, 10, 0, 0},
      {"+1 day on 31 December", 1231, 1000, 0, 0, [](S s) { s.AddDays(1); }, 1, 1, 10, 0, 0},
      {"+1 day on 28 February", 228, 1000, 0, 0, [](S s) { s.AddDays(1); }, 3, 1, 10, 0, 0},
      {"-1 day on 1 March", 301, 1000, 0, 0, [](S s) { s.AddDays(-1); }, 2, 28, 10, 0, 0},
      {"365 days come back", 704, 1000, 0, 0, [](S s) { s.AddDays(365); }, 7, 4, 10, 0, 0},
      {"-1 minute at the year's first midnight", 101, 0, 0, 0, [](S s) { s.AddMinutes(-1); }, 12,
       31, 23, 59, 2},
      {"61 minutes past 23:30", 110, 2330, 0, 0, [](S s) { s.AddMinutes(61); }, 1, 11, 0, 31, 3},
      {"45 minutes reach the limit exactly", 403, 1130, 403, 1200, [](S s) { s.AddMinutes(45); }, 4,
       3, 12, 0, 0},
      {"and more stay at it", 403, 1130, 403, 1200,
       [](S s) {
         // The first step lands on 12:00, the limit itself. From there neither minutes nor days
         // move the clock.
         s.AddMinutes(45);
         s.AddMinutes(10);
         s.AddDays(1);
       },
       4, 3, 12, 0, 0},
      {"days past the limit stop at its point", 330, 1000, 403, 1900, [](S s) { s.AddDays(10); }, 4,
       3, 19, 0, 2},
      {"beyond the limit nothing moves", 405, 1000, 403, 1200,
       [](S s) {
         // The start already lies past the limit. Steps leave it where it is and do not pull it
         // back to the limit.
         s.AddDays(1);
         s.AddMinutes(5);
       },
       4, 5, 10, 0, 0},
      {"a limit without a day stops on the first", 330, 1000, 400, 1200,
       [](S s) { s.AddDays(5); }, 4, 1, 12, 0, 0},
      {"a limit day without a month is not taken", 101, 1000, 0, 0,
       [](S s) {
         // 15 is month 0 and day 15. Without a month the day is dropped, no limit comes into
         // force, and the step reaches 2 January.
         s.SetLimitDate(15);
         s.AddDays(1);
       },
       1, 2, 10, 0, 0},
  };
  for (const Case& c : cases) {
    auto s = At(c.date, c.time, c.limitDate, c.limitTime);
    c.op(*s);
    EXPECT_EQ(s->FMonth, c.month) << c.what;
    EXPECT_EQ(s->FDay, c.day) << c.what;
    EXPECT_EQ(s->FHour, c.hour) << c.what;
    EXPECT_EQ(s->FMinute, c.minute) << c.what;
    EXPECT_EQ(s->FDayTime, c.dayTime) << c.what;
  }
}

TEST(CalendarTest, TimeAndLimitStopsClearTheMilliseconds) {
  auto s = At(403, 1130, 403, 1200);
  s->SetTime(1131);
  EXPECT_EQ(s->FMilliSec, 0);
  s->FMilliSec = 500;
  // 11:31 and 60 minutes would be 12:31, so the step is stopped at 12:00. The limit itself stays
  // set afterwards, as the next checks show.
  s->AddMinutes(60);
  EXPECT_EQ(s->FMilliSec, 0);
  EXPECT_EQ(s->FLimitMonth, 4);
  EXPECT_EQ(s->FLimitDay, 3);
  EXPECT_EQ(s->FLimitHour, 12);
  EXPECT_EQ(s->FLimitMinute, 0);
}

TEST(CalendarTest, WeekdaysAndComparison) {
  // The calendar has no year, and 1 January has weekday 0. 1 February is 31 days later, and 31 mod
  // 7 is 3; 31 December is 364 days later, which is 0 again.
  const int weekdays[][2] = {{101, 0}, {108, 0}, {102, 1}, {201, 3}, {1231, 0}, {301, 3}};
  for (const auto& w : weekdays) {
    auto s = At(w[0], 1000, 0, 0);
    EXPECT_EQ(s->GetWeekday(), w[1]) << w[0];
  }
  EXPECT_EQ(CompareDateTime(1, 1, 0, 0, 1, 1, 0, 0), 0);
  EXPECT_EQ(CompareDateTime(1, 31, 23, 59, 2, 1, 0, 0), -1);
  EXPECT_EQ(CompareDateTime(3, 1, 10, 1, 3, 1, 10, 0), 1);
  EXPECT_EQ(CompareDateTime(3, 1, 9, 59, 3, 1, 10, 0), -1);
  EXPECT_EQ(CompareDateTime(0, 5, 0, 0, 12, 5, 0, 0), 0);  // month 0 counts as 12
  EXPECT_EQ(CompareDateTime(-1, 5, 0, 0, 11, 5, 0, 0), 0);
  // Month 0 wraps to 12 before the comparison, so it lies after month 11 and not before it.
  EXPECT_EQ(CompareDateTime(0, 5, 0, 0, 11, 5, 0, 0), 1);
}

// The calendar as a script would step it, one day or one hour at a time.
struct Clock {
  int month, day, hour, minute;
  // Takes months 1 to 12 only. February has 28 days in every year, so a year is 365 steps.
  static int Days(int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[m - 1];
  }
  // The test is for a day past the month's end, so 31 February goes to 1 March in one step.
  void Next() {
    if (++day > Days(month)) {
      day = 1;
      month = month == 12 ? 1 : month + 1;
    }
  }
  // The month changes first, because the new day is the length of that month. Backwards, 31
  // February goes to 30 February.
  void Previous() {
    if (--day < 1) {
      month = month == 1 ? 12 : month - 1;
      day = Days(month);
    }
  }
  void AddDays(long long n) {
    for (; n > 0; --n) Next();
    for (; n < 0; ++n) Previous();
  }
  void AddHours(int n) {
    // From hour 0, one hour back gives -1, which becomes the day before and hour 23.
    int h = n + hour;
    for (; h < 0; h += 24) Previous();
    for (; h > 23; h -= 24) Next();
    hour = h;
  }
  void AddMinutes(long long n) {
    // The sum is taken in 64 bits. From minute 0, -61 runs through -1 to 59 with two hours taken
    // off, so midnight becomes 22:59 of the day before.
    long long m = n + minute;
    for (; m < 0; m += 60) AddHours(-1);
    for (; m >= 60; m -= 60) AddHours(1);
    minute = static_cast<int>(m);
  }
};

TEST(CalendarTest, LargeStepsLandWhereSingleStepsDo) {
  struct Start {
    int first, date, time;  // `first` is set before `date`: 131 then 200 gives 31 February
  };
  // 31 February is among the starts because 365 steps do not lead back to it: the first gives 1
  // March and the other 364 end on 28 February. Dropping whole years from the count at once would
  // miss that.
  const Start starts[] = {{101, 101, 0}, {1231, 1231, 2359}, {131, 200, 1000}, {228, 228, 2330}};
  // 3000001 days are 8219 years and 66 days, so 1 January comes to 8 March.
  const long long days[] = {3000001, -2999999, 365, -365, 1, -1, 0};
  const long long minutes[] = {50000017, -49999999, 525600, -1440, 59, -61};
  for (const Start& st : starts) {
    const auto make = [&] {
      auto s = At(st.first, st.time, 0, 0);
      s->SetDate(st.date);
      return s;
    };
    const auto expectSame = [](const TGameStat& s, const Clock& c, const char* what, long long n) {
      EXPECT_EQ(s.FMonth, c.month) << what << n;
      EXPECT_EQ(s.FDay, c.day) << what << n;
      EXPECT_EQ(s.FHour, c.hour) << what << n;
      EXPECT_EQ(s.FMinute, c.minute) << what << n;
      EXPECT_EQ(s.FDayTime, DayTimeOfHour(c.hour)) << what << n;
    };
    for (long long n : days) {
      auto s = make();
      // The model starts from the object's own fields, so both begin on the same day even where
      // that day does not exist.
      Clock c{s->FMonth, s->FDay, s->FHour, s->FMinute};
      s->AddDays(static_cast<int>(n));
      c.AddDays(n);
      expectSame(*s, c, "days ", n);
    }
    for (long long n : minutes) {
      auto s = make();
      Clock c{s->FMonth, s->FDay, s->FHour, s->FMinute};
      s->AddMinutes(static_cast<int>(n));
      c.AddMinutes(n);
      expectSame(*s, c, "minutes ", n);
    }
  }
  // The extremes a script can give, from a real date: a year of steps leads
  // back, so the model steps only the rest.
  for (int n : {INT_MAX, INT_MIN}) {
    auto s = At(1130, 1745, 0, 0);
    Clock c{11, 30, 17, 45};
    s->AddDays(n);
    // The remainder keeps the sign of n: INT_MAX leaves 307 days forwards and INT_MIN 308
    // backwards.
    c.AddDays(n % 365);
    EXPECT_EQ(s->FMonth, c.month);
    EXPECT_EQ(s->FDay, c.day);
    auto m = At(1130, 1745, 0, 0);
    Clock d{11, 30, 17, 45};
    m->AddMinutes(n);
    // 525600 is 365 days of 1440 minutes.
    d.AddMinutes(n % 525600);
    EXPECT_EQ(m->FMonth, d.month);
    EXPECT_EQ(m->FDay, d.day);
    EXPECT_EQ(m->FHour, d.hour);
    EXPECT_EQ(m->FMinute, d.minute);
  }
}

TEST(CalendarTest, WeatherAndRain) {
  auto s = std::make_unique<TGameStat>();
  // 5 is taken; 6 and -1 are out of range and leave it in place.
  s->SetWeather(5);
  s->SetWeather(6);
  s->SetWeather(-1);
  EXPECT_EQ(s->GetWeather(), 5);
  // The power is held to 0 to 255. The level rises by one for each 50 and stops at 4: 199 gives 3,
  // while 255 would give 5 and stays at 4.
  const int rain[][3] = {{-5, 0, 0},    {49, 49, 0},   {50, 50, 1},   {199, 199, 3},
                         {200, 200, 4}, {255, 255, 4}, {1000, 255, 4}};
  for (const auto& r : rain) {
    s->SetRainPower(r[0]);
    EXPECT_EQ(s->GetRainPower(), r[1]) << r[0];
    EXPECT_EQ(s->GetRainLevel(), r[2]) << r[0];
  }
}

}  // namespace
