/*
 * Holds the working rules of the story state: script variables, value stack and call frames,
 * calendar, message page and backlog, plus the table of read messages and the settings file. Text
 * added to the page goes into the backlog ring as well, and clearing a page that has text closes
 * its backlog entry. Setting or marking a message consults the global ReadMesTable under the
 * current FScript, so the script number has to be in place first. Validate tests the indexes of a
 * whole record that other methods then rely on. The settings functions open the file anew on each
 * call.
 */
#include "game/Gamedata.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Rvstd.h"
#include "foundation/Rvsys.h"
#include "foundation/Widefile.h"
#include "game/Gamedef.h"
#include "platform/Classlib.h"
#include "platform/Codepage.h"

// The globals of the story state, in the order they are built.
RvRandom GameRandom;
TSystemStat SystemStat;
TReadMesTable ReadMesTable;
// SetMessage and MarkMessageRead use ReadMesTable, which is built before this record because
// globals of one source file are built from top to bottom.
TGameStat GameStat;
TGameStat GameStatBackup;
TUserConfig UserConfig;

namespace {

// Zeroes a whole record, padding included. The records are trivially
// copyable, so raw bytes are all they hold.
template <class T>
void ZeroRecord(T* record) {
  // A memset over a virtual table or an owning member would wreck it, so a record that gains one
  // fails to compile here.
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(static_cast<void*>(record), 0, sizeof(T));
}

// Bit n of a flag array of `count` flags.
void SetBit(std::uint8_t* bits, int count, int n, bool on) {
  // An index outside 0..count-1 changes nothing. Bit 10 lies in byte 1 under the mask 1 << 2 = 4.
  if (n < 0 || n >= count) return;
  const auto mask = static_cast<std::uint8_t>(1u << (n & 7));
  if (on)
    bits[n / 8] |= mask;
  else
    bits[n / 8] &= static_cast<std::uint8_t>(~mask);
}
bool GetBit(const std::uint8_t* bits, int count, int n) {
  // The range tests come first and && stops there, so a bad index reads no memory and gives false.
  // The & binds tighter than &&, so just the one bit is tested.
  return n >= 0 && n < count && (bits[n / 8] >> (n & 7)) & 1;
}

// The text of a zero-terminated field of `size` bytes; it never reads past
// the field, even when the terminator is missing.
RvString FieldText(const char* field, std::size_t size) {
  return RvString(field, static_cast<unsigned>(strnlen(field, size)));
}
// Zeroes the field and copies up to `max` bytes of the text into it.
void StoreText(char* field, std::size_t size, const RvString& text, int max) {
  // Zeroing first removes the tail of a longer old text and supplies the terminator, as long as
  // `max` is below `size`.
  std::memset(field, 0, size);
  const int n = std::min(text.Length(), max);
  if (n > 0) std::memcpy(field, text.c_str(), static_cast<std::size_t>(n));
}
bool HasTerminator(const char* field, std::size_t size) {
  return std::memchr(field, 0, size) != nullptr;
}

bool InRange(int v, int low, int high) {
  return v >= low && v <= high;
}

// A month outside 1..12 has 0 days, so testing a day against 1..DaysOf(month) fails for it without
// a separate check.
int DaysOf(int month) {
  return InRange(month, 1, 12) ? DaysInMonth[month - 1] : 0;
}

// StepDays reduces its count by this number, so it has to equal the sum of DaysInMonth.
constexpr int DaysPerYear = 365;

}  // namespace

// ---- Parts of the game-state record -----------------------------------------

void TTextCell::Assign(const RvString& text) {
  // Text beyond MaxBytes is dropped silently, where SetString would throw.
  StoreText(FText, sizeof FText, text, MaxBytes);
}

void TTextCell::Clear() {
  std::memset(FText, 0, sizeof FText);
}

RvString TTextCell::GetText() const {
  return FieldText(FText, sizeof FText);
}

TAvgCharTable::TAvgCharTable() {
  // Clear sets the fields one by one and leaves padding alone, so the bytes are zeroed before it.
  ZeroRecord(this);
  Clear();
}

void TAvgCharTable::Clear() {
  for (int i = 0; i < Slots; ++i) {
    FShowId[i] = -1;
    FShowPos[i] = -100;
    FShowFlag[i] = 0;
    FLeaveId[i] = -1;
    FLeavePos[i] = -100;
    FLeaveFlag[i] = 0;
  }
}

// Does what Clear does except that FShowId survives; positions, flags and the leaving side are
// reset.
void TAvgCharTable::ClearMoves() {
  for (int i = 0; i < Slots; ++i) {
    FShowPos[i] = -100;
    FShowFlag[i] = 0;
    FLeaveId[i] = -1;
    FLeavePos[i] = -100;
    FLeaveFlag[i] = 0;
  }
}

// Gives -1, 0 or 1 when the first point lies before, at or after the second. Fields are compared
// from the month down, so 3/1 00:00 is later than 2/28 23:59 on the month alone. There is no year,
// so December counts as later than January.
int CompareDateTime(int month1, int day1, int hour1, int minute1, int month2, int day2, int hour2,
                    int minute2) {
  // Months at or below zero count back from December: 0 becomes 12, -1 becomes 11.
  if (month1 <= 0) month1 += 12;
  if (month2 <= 0) month2 += 12;
  const int a[4] = {month1, day1, hour1, minute1};
  const int b[4] = {month2, day2, hour2, minute2};
  for (int i = 0; i < 4; ++i) {
    if (a[i] < b[i]) return -1;
    if (a[i] > b[i]) return 1;
  }
  return 0;
}

// Hours 10 to 16 give class 0, 17 and 18 give 1, 19 to 23 give 2, 0 to 5 give 3 and 6 to 9 give 4.
// An hour outside the day also gives 0. Code that changes FHour has to refresh FDayTime from here,
// or the two drift apart.
int DayTimeOfHour(int hour) {
  if (hour == 17 || hour == 18) return 1;
  if (InRange(hour, 19, 23)) return 2;
  if (InRange(hour, 0, 5)) return 3;
  if (InRange(hour, 6, 9)) return 4;
  return 0;
}

// ---- Game-state record: construction, resets, validation ----------------------

TGameStat::TGameStat() {
  // This also covers members that Reset leaves alone, such as the column, line and length of the
  // rubies.
  ZeroRecord(this);
  Reset();
}

void TGameStat::Reset() {
  FWaitType = 0;
  std::memset(FFlags, 0, sizeof FFlags);
  std::memset(FSysFlags, 0, sizeof FSysFlags);
  std::memset(FVars, 0, sizeof FVars);
  std::memset(FSysVars, 0, sizeof FSysVars);
  std::memset(FStrings, 0, sizeof FStrings);
  FResult = 0;
  FStage = 0;

  FMonth = 1;
  FDay = 1;
  FHour = 10;
  FMinute = 0;
  FMilliSec = 0;
  // Class 0 is what DayTimeOfHour gives for the starting hour 10.
  FDayTime = 0;
  // A limit month of 0 means no limit. SetLimitDate cannot bring that state back, as it refuses
  // month 0.
  FLimitMonth = FLimitDay = FLimitHour = FLimitMinute = 0;

  FRainPower = 100;
  std::memset(FSceneName, 0, sizeof FSceneName);
  FScript = 0;
  FPc = 0;
  FEnd = 1;
  FWaitResult = 0;

  ClearStack();
  ClearCallFrames();

  for (TTextCell& cell : FPage) cell.Clear();
  std::memset(FPageAttr, 0, sizeof FPageAttr);
  FPageLine = 0;
  std::memset(FRubyText, 0, sizeof FRubyText);
  FRubyCount = 0;

  ClearBacklog();

  ClearSelectTexts();
  FDictEntry = -1;
  FDictPrev = -1;

  FWeather = 0;
  FBgNow = 999;
  FBgNext = 999;

  // The page has to be empty by now: ResetStage calls ClearPage, which would otherwise add lines
  // for leftover text to the backlog just cleared.
  ResetStage();

  FBgmTrack = -1;
  FBgmVolume = 100;
  FVoiceVolume = 100;
  FVoicePos = RvPoint(0, 0);
  for (int i = 0; i < 4; ++i) {
    FSeVolume[i] = 100;
    FSePos[i] = RvPoint(0, 0);
    FEnvId[i] = -1;
    FEnvVolume[i] = 100;
    FEnvPos[i] = RvPoint(0, 0);
    FEnvPosNext[i] = RvPoint(0, 0);
  }
  FRainSound = -1;
  FRainVolume = 100;
}

// Resets characters, message, page and display options but leaves variables, stack, clock, weather
// and sound as they are. Text still on the page is closed off in the backlog, which itself
// survives.
void TGameStat::ResetStage() {
  FFadeSpeed = 100;
  FCharNow.Clear();
  FCharNext.Clear();
  std::memset(FSpeakNow, 0, sizeof FSpeakNow);
  std::memset(FSpeakNext, 0, sizeof FSpeakNext);

  FPriorityNow = 0;
  FPriorityNext = 0;
  FNovelMode = 0;
  FTextShown = 0;
  FReserved[0] = 1;
  FReserved[1] = 1;
  FCursorShown = 1;

  std::memset(FMessage, 0, sizeof FMessage);
  FMessageId = -1;
  FMessageRead = 0;

  ClearPage();

  FTextSpeed = 500;
  FTextSize = 2;
  FSkipDisabled = 0;
  FPlace = 0;
  FPageWait = 0;
  FExSelect = 0;
  FMovieArg = -1;
  FBattleResult = 0;
}

// Stops at the first failure and changes nothing. FPageLine is not tested here, since the page
// methods check it before they index with it.
bool TGameStat::Validate() const {
  if (FWaitType > 4 || FPc < 0) return false;
  // A top equal to StackSize is valid and means a full stack, on which Push throws.
  if (!(0 <= FStackBase && FStackBase <= FStackTop && FStackTop <= StackSize)) return false;
  if (!InRange(FFrameCount, 0, MaxFrames)) return false;
  // Only the frames in use are tested. Entries from FFrameCount on are leftovers, which PushFrame
  // overwrites before PopFrame can return them.
  for (int i = 0; i < FFrameCount; ++i) {
    const TScriptCallFrame& f = FFrames[i];
    if (!(0 <= f.FStackBase && f.FStackBase <= f.FStackTop && f.FStackTop <= StackSize))
      return false;
  }
  // Both ends index the ring directly. A tail before the head is valid too, as GetBacklogCount
  // treats it as a wrapped ring.
  if (!InRange(FBacklogHead, 0, BacklogSize - 1) || !InRange(FBacklogTail, 0, BacklogSize - 1))
    return false;

  if (!InRange(FMonth, 1, 12) || !InRange(FDay, 1, 31) || FHour > 23 || FMinute > 59) return false;
  // Unlike the clock, the limit may have month or day 0, which stands for a part that was not
  // given.
  if (FLimitMonth > 12 || FLimitDay > 31 || FLimitHour > 23 || FLimitMinute > 59) return false;
  if (!InRange(FDayTime, 0, 4) || !InRange(FWeather, 0, 5) || !InRange(FRubyCount, 0, MaxRubies))
    return false;
  if (!InRange(FPriorityNow, 0, 3) || !InRange(FPriorityNext, 0, 3)) return false;

  for (const auto& s : FStrings)
    if (!HasTerminator(s, sizeof s)) return false;
  if (!HasTerminator(FSceneName, sizeof FSceneName) || !HasTerminator(FMessage, sizeof FMessage))
    return false;
  for (const auto& r : FRubyText)
    if (!HasTerminator(r, sizeof r)) return false;
  const auto cellsEnded = [](const TTextCell* cells, int n) {
    for (int i = 0; i < n; ++i)
      if (!HasTerminator(cells[i].FText, sizeof cells[i].FText)) return false;
    return true;
  };
  return cellsEnded(FPage, PageLines) && cellsEnded(FBacklog, BacklogSize) &&
         cellsEnded(FSelectText, SelectCount);
}

// ---- Flags, ints, strings ---------------------------------------------------------

void TGameStat::SetFlag(int n, bool on) {
  SetBit(FFlags, FlagCount, n, on);
}
bool TGameStat::GetFlag(int n) const {
  return GetBit(FFlags, FlagCount, n);
}
bool TGameStat::GetSystemFlag(int n) const {
  return GetBit(FSysFlags, SysFlagCount, n);
}

// Takes a snapshot that GetSystemFlag reads; later changes to the system record show only after
// the next copy.
void TGameStat::CopySystemFlags(const TSystemStat& system) {
  static_assert(sizeof FSysFlags == sizeof system.FFlags);
  std::memcpy(FSysFlags, system.FFlags, sizeof FSysFlags);
}

void TGameStat::SetVar(int n, int v) {
  if (InRange(n, 0, VarCount - 1)) FVars[n] = v;
}
// An out-of-range number reads as 0, and SetVar ignores it, so neither call needs a check by its
// caller.
int TGameStat::GetVar(int n) const {
  return InRange(n, 0, VarCount - 1) ? FVars[n] : 0;
}
int TGameStat::GetSystemVar(int n) const {
  return InRange(n, 0, SysVarCount - 1) ? FSysVars[n] : 0;
}

void TGameStat::CopySystemVars(const TSystemStat& system) {
  static_assert(sizeof FSysVars == sizeof system.FVars);
  std::memcpy(FSysVars, system.FVars, sizeof FSysVars);
}

void TGameStat::SetString(int slot, const RvString& text) {
  if (!InRange(slot, 0, StringCount - 1)) return;
  std::memset(FStrings[slot], 0, StringSize);
  // The slot is already zeroed here, so a text that is too long throws and leaves it empty. The
  // longest text that fits has StringSize - 1 bytes, one being kept for the terminator.
  if (text.Length() >= StringSize) throw EGameErr();
  StoreText(FStrings[slot], StringSize, text, StringSize - 1);
}

RvString TGameStat::GetString(int slot) const {
  if (!InRange(slot, 0, StringCount - 1)) return RvString();
  return FieldText(FStrings[slot], StringSize);
}

void TGameStat::SetSceneName(const RvString& name) {
  // The length is tested before the field is touched, so a refused name leaves the old one in
  // place.
  if (name.Length() >= SceneNameSize) throw EGameErr();
  StoreText(FSceneName, sizeof FSceneName, name, SceneNameSize - 1);
}

RvString TGameStat::GetSceneName() const {
  return FieldText(FSceneName, sizeof FSceneName);
}

// ---- Value stack and call frames -----------------------------------------------

void TGameStat::ClearStack() {
  std::memset(FStack, 0, sizeof FStack);
  FStackBase = 0;
  FStackTop = 0;
}

// Returns the index the value was stored at: with top 3 it goes into FStack[3], the call gives 3
// and the top becomes 4. A full stack throws and stays unchanged.
int TGameStat::Push(int v) {
  if (!InRange(FStackTop, 0, StackSize - 1)) throw EGameErr();
  FStack[FStackTop] = v;
  return FStackTop++;
}

int TGameStat::Pop() {
  // The floor is FStackBase and not 0, so values below the base cannot be popped. An empty range
  // throws, as do bounds outside the array.
  if (!(0 <= FStackBase && FStackBase < FStackTop && FStackTop <= StackSize)) throw EGameErr();
  return FStack[--FStackTop];
}

int TGameStat::Peek() const {
  if (!(0 <= FStackBase && FStackBase < FStackTop && FStackTop <= StackSize)) throw EGameErr();
  return FStack[FStackTop - 1];
}

void TGameStat::ClearCallFrames() {
  for (TScriptCallFrame& f : FFrames) {
    f.FScript = 0;
    f.FReturnPc = 0;
    f.FStackBase = 0;
    f.FStackTop = 0;
  }
  FFrameCount = 0;
}

// Only stores the frame. The record's own FStackBase and FStackTop are not touched here or in
// PopFrame, so switching them is up to the caller.
void TGameStat::PushFrame(const TScriptCallFrame& frame) {
  if (!InRange(FFrameCount, 0, MaxFrames - 1)) throw EGameErr();
  FFrames[FFrameCount++] = frame;
}

TScriptCallFrame TGameStat::PopFrame() {
  if (!InRange(FFrameCount, 1, MaxFrames)) throw EGameErr();
  return FFrames[--FFrameCount];
}

// ---- Calendar --------------------------------------------------------------------

bool TGameStat::IsWithinLimit() const {
  // The limit itself still counts as within: with a limit of 5/10 12:00 the clock may show 12:00,
  // and 12:01 is past it.
  return FLimitMonth == 0 || CompareDateTime(FMonth, FDay, FHour, FMinute, FLimitMonth, FLimitDay,
                                             FLimitHour, FLimitMinute) <= 0;
}

// The time-of-day class follows the hour here as everywhere else, so the
// stage lighting matches the clock after a stop at the limit. A limit whose
// day was never given (SetLimitDate takes a month without a valid day) stops
// the clock on the month's first day rather than on a day 0.
void TGameStat::ToLimitPoint() {
  FMonth = FLimitMonth;
  FDay = std::max<std::uint8_t>(FLimitDay, 1);
  FHour = FLimitHour;
  FMinute = FLimitMinute;
  FMilliSec = 0;
  FDayTime = DayTimeOfHour(FHour);
}

void TGameStat::SetDate(int mmdd) {
  // 1231 means month 12, day 31, and digits above the fourth are ignored. The halves are taken
  // separately: 15 has month 0, which is refused, so only the day changes. The day is tested
  // against the month now in force, so the month has to be set first.
  const int month = mmdd % 10000 / 100;
  if (InRange(month, 1, 12)) FMonth = static_cast<std::uint8_t>(month);
  const int day = mmdd % 100;
  if (InRange(day, 1, DaysOf(FMonth))) FDay = static_cast<std::uint8_t>(day);
}

void TGameStat::SetLimitDate(int mmdd) {
  // A refused half leaves the earlier limit value standing, as in SetDate.
  const int month = mmdd % 10000 / 100;
  if (InRange(month, 1, 12)) FLimitMonth = static_cast<std::uint8_t>(month);
  // Without a limit month there are no days to test the day against.
  const int day = mmdd % 100;
  if (InRange(day, 1, DaysOf(FLimitMonth))) FLimitDay = static_cast<std::uint8_t>(day);
}

// 1730 sets 17:30 and class 1. A refused half keeps its old value: 2460 has no valid half, so it
// changes no hour or minute but still clears the milliseconds.
void TGameStat::SetTime(int hhmm) {
  const int hour = hhmm % 10000 / 100;
  if (InRange(hour, 0, 23)) FHour = static_cast<std::uint8_t>(hour);
  FDayTime = DayTimeOfHour(FHour);
  const int minute = hhmm % 100;
  if (InRange(minute, 0, 59)) FMinute = static_cast<std::uint8_t>(minute);
  FMilliSec = 0;
}

void TGameStat::SetLimitTime(int hhmm) {
  const int hour = hhmm % 10000 / 100;
  if (InRange(hour, 0, 23)) FLimitHour = static_cast<std::uint8_t>(hour);
  const int minute = hhmm % 100;
  if (InRange(minute, 0, 59)) FLimitMinute = static_cast<std::uint8_t>(minute);
}

// 31 December goes to 1 January, as no year is kept. A day past the month's end, such as 31
// February, also goes to the 1st of the next month.
void TGameStat::NextDay() {
  if (FDay + 1 > DaysOf(FMonth)) {
    FDay = 1;
    FMonth = static_cast<std::uint8_t>(FMonth >= 12 ? 1 : FMonth + 1);
  } else {
    ++FDay;
  }
}

void TGameStat::PreviousDay() {
  if (FDay <= 1) {
    // The month has to change first, because the new day is the last one of that earlier month.
    FMonth = static_cast<std::uint8_t>(FMonth <= 1 ? 12 : FMonth - 1);
    FDay = static_cast<std::uint8_t>(DaysOf(FMonth));
  } else {
    --FDay;
  }
}

// A script may step by any count. From a real date 365 days lead back to it
// (the calendar has no years), so only the remainder is stepped; a day the
// month lacks (31 February, which SetDate allows) is first stepped until it
// is a real date, as those few steps leave the cycle.
void TGameStat::StepDays(long long n) {
  // Each step taken here is also taken off n, so the total distance stays the same.
  while (n != 0 && FDay > DaysOf(FMonth)) {
    if (n > 0) {
      NextDay();
      --n;
    } else {
      PreviousDay();
      ++n;
    }
  }
  // The remainder keeps the sign of n, so -366 becomes -1 and at most one of the two loops runs,
  // for no more than 364 steps.
  n %= DaysPerYear;
  for (; n > 0; --n) NextDay();
  for (; n < 0; ++n) PreviousDay();
}

// The same point as stepping an hour at a time: the day steps, then the
// hour and its class.
void TGameStat::AddHours(long long n) {
  // At 10:00, adding -30 hours gives a total of -20, which divides into 0 days and hour -20.
  // Division rounds toward zero, so the correction below turns that into day -1 and hour 4: 04:00
  // on the day before.
  const long long total = n + FHour;
  long long days = total / 24;
  long long hour = total % 24;
  if (hour < 0) {
    hour += 24;
    --days;
  }
  StepDays(days);
  FHour = static_cast<std::uint8_t>(hour);
  FDayTime = DayTimeOfHour(FHour);
}

// A clock already past the limit, for instance after SetDate, stays where it is. Otherwise the
// full step is taken first and a result beyond the limit is pulled back to it.
void TGameStat::AddDays(int n) {
  if (!IsWithinLimit()) return;
  StepDays(n);
  if (!IsWithinLimit()) ToLimitPoint();
}

void TGameStat::AddMinutes(int n) {
  if (!IsWithinLimit()) return;
  // The sum is made in long long, since a large n plus the minute could overflow an int. At 10:02,
  // adding -5 gives -3, which becomes minute 57 and one hour less: 09:57.
  const long long total = static_cast<long long>(n) + FMinute;
  long long hours = total / 60;
  long long minute = total % 60;
  if (minute < 0) {
    minute += 60;
    --hours;
  }
  if (hours != 0) AddHours(hours);
  // The minute has to be stored before the limit is tested, since the hour may equal the limit's
  // hour while the minute decides which side the clock is on.
  FMinute = static_cast<std::uint8_t>(minute);
  if (!IsWithinLimit()) ToLimitPoint();
}

// Counts days from 1 January modulo 7, so that day is 0 and 10 January gives 9 % 7 = 2. Without a
// year, a date has the same weekday each time.
int TGameStat::GetWeekday() const {
  if (!InRange(FMonth, 1, 12)) return 0;
  return (DaysBeforeMonth[FMonth - 1] + FDay - 1) % 7;
}

void TGameStat::SetWeather(int weather) {
  if (InRange(weather, 0, 5)) FWeather = weather;
}

void TGameStat::SetRainPower(int power) {
  FRainPower = std::clamp(power, 0, 255);
}

int TGameStat::GetRainLevel() const {
  // Each 50 of power is one level: 100 gives 2, while 250 to 255 would give 5 and are held at 4.
  return std::clamp(FRainPower / 50, 0, 4);
}

// ---- Message ---------------------------------------------------------------------

void TGameStat::SetMessageText(const RvString& text) {
  int n = text.Length();
  // One byte is kept for the terminator. When ByteType reports 1 for the last byte that fits, one
  // byte fewer is taken, so that a two-byte character is not cut in half.
  if (n >= MessageSize) n = text.ByteType(MessageSize - 1) == 1 ? MessageSize - 2 : MessageSize - 1;
  StoreText(FMessage, sizeof FMessage, text, n);
}

RvString TGameStat::GetMessageText() const {
  return FieldText(FMessage, sizeof FMessage);
}

void TGameStat::SetMessage(int id, const RvString& text) {
  FMessageId = id;
  SetMessageText(text);
  // The key holds script and id in 16 bits each, so larger or negative numbers are not looked up
  // and count as unread, as does id 0.
  FMessageRead = InRange(id, 1, 0xFFFF) && InRange(FScript, 0, 0xFFFF) &&
                 ReadMesTable.IsRead(ReadMesKey(FScript, id));
}

void TGameStat::MarkMessageRead() {
  if (FMessageRead || FMessageId <= 0) return;
  if (FMessageId <= 0xFFFF && InRange(FScript, 0, 0xFFFF))
    ReadMesTable.MarkRead(ReadMesKey(FScript, FMessageId));
  // Without an id a second call does nothing. FMessageRead is left alone and still tells whether
  // the message was already read when SetMessage ran.
  FMessageId = -1;
}

// ---- Page ------------------------------------------------------------------------

RvString TGameStat::GetPageLine(int line) const {
  return InRange(line, 0, PageLines - 1) ? FPage[line].GetText() : RvString();
}

void TGameStat::SetPageLine(int line, const RvString& text) {
  if (InRange(line, 0, PageLines - 1)) FPage[line].Assign(text);
}

// A line break alone counts as text, even when the lines before it are blank.
bool TGameStat::PageHasText() const {
  return FPageLine > 0 || !FPage[0].IsEmpty();
}

// The text goes to the current page line and to the newest backlog line. Once FPageLine is past
// the page, only the backlog gets it.
void TGameStat::AppendPageText(const RvString& text) {
  if (InRange(FPageLine, 0, PageLines - 1)) {
    const RvString old = GetPageLine(FPageLine);
    // A column is two bytes wide. With 6 bytes on the line, 4 new bytes give their size to columns
    // 3 and 4; columns from PageColumns on get none.
    int k = old.Length() / 2;
    int a = text.Length() / 2;
    for (; k < PageColumns && a > 0; ++k, --a)
      FPageAttr[FPageLine][k] = static_cast<std::uint8_t>(FTextSize);
    SetPageLine(FPageLine, old + text);
  }
  AddBacklogText(text);
}

void TGameStat::NewPageLine() {
  // The line number may run past the page, where the page methods ignore it. The test stops it
  // from overflowing.
  if (FPageLine < INT_MAX) ++FPageLine;
  AddBacklogLine();
}

void TGameStat::ClearPage() {
  // This has to come before the cells are emptied, since PageHasText looks at them. An empty page
  // adds nothing, so repeated clears do not pile up blank backlog lines.
  if (PageHasText()) {
    AddBacklogLine();
    AlignBacklog();
  }
  for (TTextCell& cell : FPage) cell.Clear();
  FPageLine = 0;
  ClearRubies();
}

void TGameStat::LocatePage(int column, int line) {
  if (!InRange(column, 0, PageColumns - 1) || !InRange(line, 0, 15)) return;
  // A position behind text already shown starts a new page. With 8 bytes on the current line,
  // column 3 needs 8 > 6 and clears the page, while column 4 does not.
  const bool newPage =
      line < FPageLine || (line == FPageLine && GetPageLine(line).Length() > 2 * column);
  if (newPage) {
    ClearPage();
  } else if (PageHasText()) {
    AddBacklogLine();
    AlignBacklog();
  }
  FPageLine = line;
  RvString spaces;
  for (int i = 0; i < column; ++i) spaces += RvString("\x81\x40");  // the full-width space
  // A line from PageLines on is accepted as a position but has no cell or attributes, so its
  // spaces reach only the backlog.
  if (line < PageLines) {
    for (int i = 0; i < column; ++i) FPageAttr[line][i] = static_cast<std::uint8_t>(FTextSize);
  }
  SetPageLine(line, spaces);
  AddBacklogText(spaces);
}

// ---- Rubies ----------------------------------------------------------------------

void TGameStat::SetRuby(int index, int column, int length, int line, const RvString& text) {
  // Fills the slot without moving FRubyCount; AddRuby does that itself.
  if (!InRange(index, 0, MaxRubies - 1)) return;
  StoreText(FRubyText[index], RubySize, text, RubySize - 1);
  FRubyColumn[index] = column;
  FRubyLine[index] = line;
  FRubyLength[index] = length;
}

int TGameStat::AddRuby(const RvString& ruby, int length) {
  if (!InRange(FRubyCount, 0, MaxRubies - 1)) return -1;
  // The ruby covers the last `length` characters of the current line, so its base text has to be
  // appended first. A line of 20 bytes has 10 columns, and a length of 3 puts the ruby at column
  // 7. A length greater than the line is held at column 0.
  const long long column = GetPageLine(FPageLine).Length() / 2 - static_cast<long long>(length);
  const int index = FRubyCount;
  SetRuby(index, static_cast<int>(std::clamp<long long>(column, 0, INT_MAX)), length, FPageLine,
          ruby);
  ++FRubyCount;
  return index;
}

RvString TGameStat::GetRubyText(int i) const {
  return InRange(i, 0, MaxRubies - 1) ? FieldText(FRubyText[i], RubySize) : RvString();
}
int TGameStat::GetRubyPos(int i) const {
  return InRange(i, 0, MaxRubies - 1) ? FRubyColumn[i] : 0;
}
int TGameStat::GetRubyLine(int i) const {
  return InRange(i, 0, MaxRubies - 1) ? FRubyLine[i] : 0;
}
int TGameStat::GetRubyLength(int i) const {
  return InRange(i, 0, MaxRubies - 1) ? FRubyLength[i] : 0;
}

// Only the texts and the count are cleared; column, line and length keep old values until SetRuby
// writes the slot again.
void TGameStat::ClearRubies() {
  std::memset(FRubyText, 0, sizeof FRubyText);
  FRubyCount = 0;
}

// ---- Backlog ---------------------------------------------------------------------

int TGameStat::GetBacklogCount() const {
  const int h = FBacklogHead;
  const int t = FBacklogTail;
  // Both ends count, so head equal to tail is one line and the result is at least 1. Head 8 with
  // tail 3 is a wrapped ring and gives BacklogSize - 4 lines.
  return t < h ? t - h + BacklogSize + 1 : t - h + 1;
}

RvString TGameStat::GetBacklogLine(int i) const {
  if (!InRange(i, 0, GetBacklogCount() - 1)) return RvString();
  return FBacklog[(FBacklogHead + i) % BacklogSize].GetText();
}

void TGameStat::SetBacklogLine(int i, const RvString& text) {
  if (!InRange(i, 0, GetBacklogCount() - 1)) return;
  FBacklog[(FBacklogHead + i) % BacklogSize].Assign(text);
}

// Extends the newest line, which is there even after ClearBacklog; what does not fit its cell is
// cut by Assign.
void TGameStat::AddBacklogText(const RvString& text) {
  const int last = GetBacklogCount() - 1;
  SetBacklogLine(last, GetBacklogLine(last) + text);
}

void TGameStat::AddBacklogLine() {
  const int h = FBacklogHead;
  const int t = FBacklogTail;
  // The ring is full when the tail stands just before the head. Four lines are dropped together
  // because a voice belongs to four cells, and the first of them is the cell the tail moves into
  // next. Groups stay whole across the wrap only while BacklogSize is a multiple of four.
  if ((h > 0 && h - 1 == t) || (h == 0 && t == BacklogSize - 1)) {
    for (int i = 0; i < 4; ++i) {
      FBacklog[FBacklogHead].Clear();
      FBacklogHead = (FBacklogHead + 1) % BacklogSize;
    }
  }
  FBacklogTail = (FBacklogTail + 1) % BacklogSize;
  // Entering a group of four drops the voice left from the previous use of these cells.
  if (FBacklogTail % 4 == 0) FBacklogVoice[FBacklogTail / 4] = -1;
}

// Moves the tail on to a multiple of four, so the next entry begins its own group and can carry
// its own voice. From ClearPage with the tail at 5, one line leads to 6 and two more to 8.
void TGameStat::AlignBacklog() {
  while (FBacklogTail % 4 != 0) AddBacklogLine();
}

void TGameStat::ClearBacklog() {
  for (TTextCell& cell : FBacklog) cell.Clear();
  // Equal ends leave one blank line, ready for AddBacklogText.
  FBacklogHead = 0;
  FBacklogTail = 0;
  std::fill(std::begin(FBacklogVoice), std::end(FBacklogVoice), -1);
}

void TGameStat::SetBacklogVoice(int id) {
  // The voice belongs to the newest line's whole group of four, so a second call within the group
  // replaces the first id.
  FBacklogVoice[FBacklogTail / 4] = id;
}

int TGameStat::GetBacklogVoice(int i) const {
  if (!InRange(i, 0, GetBacklogCount() - 1)) return -1;
  // % and / run from left to right: first the place in the ring, then its group, so cell 9 belongs
  // to voice 2.
  return FBacklogVoice[(FBacklogHead + i) % BacklogSize / 4];
}

// ---- Choices and glossary --------------------------------------------------------

void TGameStat::SetSelectText(int i, const RvString& text) {
  if (InRange(i, 0, SelectCount - 1)) FSelectText[i].Assign(text);
}

RvString TGameStat::GetSelectText(int i) const {
  return InRange(i, 0, SelectCount - 1) ? FSelectText[i].GetText() : RvString();
}

void TGameStat::ClearSelectTexts() {
  for (TTextCell& cell : FSelectText) cell.Clear();
}

void TGameStat::SetDictEntry(int n) {
  // Choosing the same entry again is ignored, as FDictPrev would otherwise become equal to
  // FDictEntry.
  if (n < 0 || n == FDictEntry) return;
  FDictPrev = FDictEntry;
  FDictEntry = n;
}

// ---- System record ---------------------------------------------------------------

TSystemStat::TSystemStat() {
  ZeroRecord(this);
}

void TSystemStat::SetFlag(int n, bool on) {
  SetBit(FFlags, FlagCount, n, on);
}
bool TSystemStat::GetFlag(int n) const {
  return GetBit(FFlags, FlagCount, n);
}
void TSystemStat::SetVar(int n, int v) {
  if (InRange(n, 0, VarCount - 1)) FVars[n] = v;
}
int TSystemStat::GetVar(int n) const {
  return InRange(n, 0, VarCount - 1) ? FVars[n] : 0;
}
void TSystemStat::SetAlbumFlag(int n) {
  SetBit(FAlbumFlags, AlbumCount, n, true);
}
bool TSystemStat::GetAlbumFlag(int n) const {
  return GetBit(FAlbumFlags, AlbumCount, n);
}
void TSystemStat::SetDictFlag(int n, bool on) {
  SetBit(FDictFlags, DictCount, n, on);
}
bool TSystemStat::GetDictFlag(int n) const {
  return GetBit(FDictFlags, DictCount, n);
}

// A negative step never takes the time below zero, where the unsigned count
// would wrap to an enormous play time.
void TSystemStat::AddPlayTime(int t) {
  // A step above 9999 is dropped whole, not shortened.
  if (t > 9999) return;
  // The field is a plain integer in a flat record, so atomic access comes from this wrapper. Other
  // accesses that can run at the same time have to go through one too.
  std::atomic_ref<std::uint64_t> time(FPlayTime);
  if (t >= 0) {
    time.fetch_add(static_cast<std::uint64_t>(t), std::memory_order_relaxed);
    return;
  }
  // Widening before the minus matters for INT_MIN, which has no positive int.
  const auto down = static_cast<std::uint64_t>(-static_cast<std::int64_t>(t));
  std::uint64_t old = time.load(std::memory_order_relaxed);
  // A failed exchange loads the current value into `old`, so the floor is worked out afresh on
  // each try: 50 less 80 stores 0.
  while (!time.compare_exchange_weak(old, old > down ? old - down : 0, std::memory_order_relaxed)) {
  }
}

std::uint64_t TSystemStat::GetPlayTime() const {
  // The const_cast only satisfies atomic_ref, which is made here over a non-const integer; the
  // load writes nothing.
  return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(FPlayTime))
      .load(std::memory_order_relaxed);
}

void TSystemStat::CopyTo(void* bytes) const {
  auto* out = static_cast<unsigned char*>(bytes);
  // The play time is left out of the plain copy, which is not atomic, and added by an atomic load.
  // The two pieces make up the record as long as FPlayTime stays its last member.
  std::memcpy(out, this, offsetof(TSystemStat, FPlayTime));
  const std::uint64_t time = GetPlayTime();
  std::memcpy(out + offsetof(TSystemStat, FPlayTime), &time, sizeof time);
}

void TSystemStat::CopyFrom(const void* bytes) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::memcpy(static_cast<void*>(this), in, offsetof(TSystemStat, FPlayTime));
  std::uint64_t time;
  // The time passes through a local because the buffer need not be aligned for a 64-bit value.
  std::memcpy(&time, in + offsetof(TSystemStat, FPlayTime), sizeof time);
  std::atomic_ref<std::uint64_t>(FPlayTime).store(time, std::memory_order_relaxed);
}

// ---- Read-message table ------------------------------------------------------------

TReadMesTable::TReadMesTable() : buffer_(std::make_unique<unsigned char[]>(BufferSize)) {
  // The buffer holds the bytes in use at 0, the record count at 4, then the records. A record has
  // its payload length at +0, script at +4 and stamp at +8; after the header come pairs of 16-bit
  // numbers, the first and last id of a read range. Ranges ascend with at least one unread id
  // between them.
  Put32(0, HeaderSize);
  Put32(4, 0);
}

int TReadMesTable::Get32(int offset) const {
  return static_cast<int>(RvGetLE32(buffer_.get() + offset));
}
void TReadMesTable::Put32(int offset, int value) {
  RvPutLE32(buffer_.get() + offset, static_cast<std::uint32_t>(value));
}
unsigned TReadMesTable::Get16(int offset) const {
  return RvGetLE16(buffer_.get() + offset);
}
void TReadMesTable::Put16(int offset, unsigned value) {
  RvPutLE16(buffer_.get() + offset, static_cast<unsigned short>(value));
}

int TReadMesTable::GetSize() const {
  return Get32(0);
}

// A positive n opens a gap of n bytes at `offset`; a negative one removes -n bytes there. With 100
// bytes used, offset 40 and n = -8, the 52 bytes from 48 move to 40 and 92 stay in use. The caller
// has to check for room and correct the payload length.
void TReadMesTable::Shift(int offset, int n) {
  const int used = GetSize();
  unsigned char* p = buffer_.get();
  if (n > 0)
    std::memmove(p + offset + n, p + offset, static_cast<std::size_t>(used - offset));
  else
    std::memmove(p + offset, p + offset - n, static_cast<std::size_t>(used - offset + n));
  Put32(0, used + n);
}

int TReadMesTable::FindRecord(int script) const {
  // The remembered offset stays good while its own record grows or shrinks, since bytes move only
  // behind the header. Changing another record first looks that one up here, which replaces the
  // memory.
  if (cached_ && cachedScript_ == script) return cachedOffset_;
  cached_ = false;
  const int count = Get32(4);
  int offset = HeaderSize;
  for (int i = 0; i < count; ++i) {
    if (Get32(offset + 4) == script) {
      cached_ = true;
      cachedScript_ = script;
      cachedOffset_ = offset;
      return offset;
    }
    // The stored length leaves out the header, so it is added to reach the next record.
    offset += Get32(offset) + RecordHeaderSize;
  }
  return -1;
}

// Has to run for a script before MarkRead can store anything, as that call adds no record. A known
// script with another stamp loses its ranges but keeps its record.
void TReadMesTable::SelectScript(int script, int stamp) {
  const int record = FindRecord(script);
  if (record < 0) {
    const int used = GetSize();
    // The size in use stays below BufferSize, which is also what Load demands. Without room the
    // script gets no record and its messages count as unread.
    if (used + RecordHeaderSize >= BufferSize) return;
    Put32(used, 0);
    Put32(used + 4, script);
    Put32(used + 8, stamp);
    Put32(0, used + RecordHeaderSize);
    Put32(4, Get32(4) + 1);
    return;
  }
  if (Get32(record + 8) == stamp) return;
  // The length is read before the record is changed, because it tells how many bytes to cut out.
  const int payload = Get32(record);
  Shift(record + RecordHeaderSize, -payload);
  Put32(record, 0);
  Put32(record + 8, stamp);
}

void TReadMesTable::MarkRead(int key) {
  // The low 16 bits are the message id, the high 16 bits the script.
  const unsigned m = static_cast<unsigned>(key) & 0xFFFFu;
  const int record = FindRecord(static_cast<int>(static_cast<unsigned>(key) >> 16));
  if (record < 0) return;
  // The payload length and the table size have to change together, or the walk in FindRecord would
  // miss the next record. The record itself lies before the shifted bytes, so its offset holds.
  const auto grow = [&](int at, int n) {
    Shift(at, n);
    Put32(record, Get32(record) + n);
  };
  const int first = record + RecordHeaderSize;
  bool joined = false;
  for (int r = first; r < first + Get32(record); r += 4) {
    const unsigned lo = Get16(r);
    const unsigned hi = Get16(r + 2);
    if (lo <= m && m <= hi) return;  // already read
    // The range grows by one at its end, but the next one may now touch it, so the loop goes on.
    // With 3-5 and 7-9, marking 6 first gives 3-6.
    if (m == hi + 1) {
      Put16(r + 2, m);
      joined = true;
      continue;
    }
    if (lo != 0 && m == lo - 1) {
      if (joined) {
        // r - 2 is the end of the range before. In the same example 3-6 takes over the 9, the pair
        // 7-9 is cut out and 3-9 remains.
        Put16(r - 2, hi);  // the previous range reaches this one's end
        grow(r, -4);
      } else {
        Put16(r, m);
      }
      return;
    }
    if (lo > m) {
      // After a join the id is already stored, and this range lies further up. Otherwise a new
      // pair goes in before it to keep the order; without room the id stays unread.
      if (joined || GetSize() + 4 >= BufferSize) return;
      grow(r, 4);
      Put16(r, m);
      Put16(r + 2, m);
      return;
    }
  }
  if (joined || GetSize() + 4 >= BufferSize) return;
  // The end is taken before the payload grows, so the new pair lands behind the last range and
  // ahead of the next record.
  const int end = first + Get32(record);
  grow(end, 4);
  Put16(end, m);
  Put16(end + 2, m);
}

bool TReadMesTable::IsRead(int key) const {
  const unsigned m = static_cast<unsigned>(key) & 0xFFFFu;
  const int record = FindRecord(static_cast<int>(static_cast<unsigned>(key) >> 16));
  if (record < 0) return false;
  const int first = record + RecordHeaderSize;
  for (int r = first; r < first + Get32(record); r += 4) {
    // The ranges ascend, so the search can stop at the first one that starts above the id.
    if (m < Get16(r)) return false;
    if (m <= Get16(r + 2)) return true;
  }
  return false;
}

bool TReadMesTable::Load(const void* data, int size) {
  // The whole input is checked before the copy below, so a refused table leaves the present one
  // untouched.
  if (data == nullptr || size < HeaderSize || size >= BufferSize) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  const auto get32 = [p](int at) { return static_cast<int>(RvGetLE32(p + at)); };
  if (get32(0) != size) return false;
  const int count = get32(4);
  if (count < 0) return false;
  int offset = HeaderSize;
  for (int i = 0; i < count; ++i) {
    if (size - offset < RecordHeaderSize) return false;
    const int payload = get32(offset);
    // Comparing with the bytes left, and not adding to `offset`, keeps a huge length from
    // overflowing. Ranges take four bytes each, so other lengths are refused.
    if (payload < 0 || payload % 4 != 0 || payload > size - offset - RecordHeaderSize) return false;
    const int first = offset + RecordHeaderSize;
    long previousLast = -2;  // so that a first range at 0 does not touch it
    for (int r = first; r < first + payload; r += 4) {
      const unsigned lo = RvGetLE16(p + r);
      const unsigned hi = RvGetLE16(p + r + 2);
      // A range has to start at least two above the last end: after 3-5, a start of 6 is refused
      // because it should have been one range, and 7 is accepted. MarkRead relies on this.
      if (lo > hi || static_cast<long>(lo) <= previousLast + 1) return false;
      previousLast = hi;
    }
    offset = first + payload;
  }
  if (offset != size) return false;
  std::memcpy(buffer_.get(), p, static_cast<std::size_t>(size));
  // The remembered offset belonged to the old contents.
  cached_ = false;
  return true;
}

// ---- Settings file ---------------------------------------------------------------

namespace {

// The absolute folder an environment variable names, without trailing
// separators (the root stays "/"); empty when unset or not absolute.
std::string AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::string();
  std::string path(value);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The text of a key, empty when the file, the section or the key is missing.
AnsiString ReadKey(const TIniFileW& ini, const char* section, const char* key) {
  return ini.ReadString(AnsiString(section), AnsiString(key), AnsiString());
}

// A switch's words by value.
constexpr const char* kSwitchWords[] = {"OFF", "ON"};

// A number key: non-empty text gives its value, or the key's default when
// it is no number; then a value outside low..high becomes the default.
void ReadNumber(const TIniFileW& ini, const char* section, const char* key, int& value, int def,
                int low = INT_MIN, int high = INT_MAX) {
  // An empty or missing key keeps the value the caller had, though the range test below still
  // applies to it. For a range of 0 to 100 with default 30, both "120" and "abc" give 30.
  const AnsiString text = ReadKey(ini, section, key);
  if (!text.IsEmpty()) value = StrToIntDef(text, def);
  if (!InRange(value, low, high)) value = def;
}

// A word key: the index of the allowed word the text matches, compared in
// upper case; -1 for an empty text or any other word.
int ReadWord(const TIniFileW& ini, const char* section, const char* key, const char* const* words,
             int count) {
  const AnsiString text = ReadKey(ini, section, key);
  if (text.IsEmpty()) return -1;
  const RvString upper = RvString(text).UpperCase();
  for (int i = 0; i < count; ++i)
    if (upper == RvString(words[i])) return i;
  return -1;
}
// 1 for "ON", 0 for "OFF", -1 for anything else.
int ReadSwitch(const TIniFileW& ini, const char* section, const char* key) {
  return ReadWord(ini, section, key, kSwitchWords, 2);
}

void WriteGame(TIniFileW& ini, const char* key, const AnsiString& value) {
  ini.WriteString(AnsiString(IniSectionGame), AnsiString(key), value);
}
void WriteGame(TIniFileW& ini, const char* key, int value) {
  WriteGame(ini, key, IntToStr(value));
}

// The user options' keys in file order; the reader and the writer walk the
// same list. A word key's value is the index of its word; a value past the
// last word is written as the last.
constexpr const char* kSkipWords[] = {"READ", "ALL", "OFF"};
constexpr const char* kDPopWords[] = {"EVERY", "NEW", "OFF"};
// Reading compares in upper case, so "New" is found again as "NEW"; both lists need the same
// order.
constexpr const char* kDPopWritten[] = {"EVERY", "New", "Off"};

// Exactly one of `number` and `word` is set, and the loops tell the kinds apart by testing
// `number` for null.
struct UserKey {
  const char* name;
  std::int32_t TUserConfig::*number;  // a number key, or
  std::uint8_t TUserConfig::*word;    // a word key
  int def, low, high;                 // a number's default and range
  const char* const* words;           // a word key's words, upper case,
  const char* const* written;         // as written,
  int wordCount;                      // and how many
};
constexpr UserKey Number(const char* name, std::int32_t TUserConfig::*field, int def, int low,
                         int high) {
  return {name, field, nullptr, def, low, high, nullptr, nullptr, 0};
}
constexpr UserKey Switch(const char* name, std::uint8_t TUserConfig::*field) {
  return {name, nullptr, field, 0, 0, 0, kSwitchWords, kSwitchWords, 2};
}
constexpr UserKey kUserKeys[] = {
    Number("MesBoxTrans", &TUserConfig::MesBoxTrans, 30, 0, 100),
    Number("UserTextSpeed", &TUserConfig::UserTextSpeed, 100, 0, 1000),
    Number("AutoPlayWait", &TUserConfig::AutoPlayWait, 1250, 0, 5000),
    Switch("SimpleDisplay", &TUserConfig::SimpleDisplay),
    Switch("ShowPlaceName", &TUserConfig::ShowPlaceName),
    Switch("AllTextSkip", &TUserConfig::AllTextSkip),
    Switch("EffectCanSkip", &TUserConfig::EffectCanSkip),
    {"SkipMode", nullptr, &TUserConfig::SkipMode, 0, 0, 0, kSkipWords, kSkipWords, 3},
    Number("RightClickType", &TUserConfig::RightClickType, 0, 0, 4),
    Switch("ExitConfirm", &TUserConfig::ExitConfirm),
    Switch("SaveConfirm", &TUserConfig::SaveConfirm),
    Switch("LoadConfirm", &TUserConfig::LoadConfirm),
    Switch("AvgClickSound", &TUserConfig::AvgClickSound),
    Number("LastSavePos", &TUserConfig::LastSavePos, 0, INT_MIN, INT_MAX),
    Number("SysSoundType", &TUserConfig::SysSoundType, 0, 0, 7),
    {"DPopMode", nullptr, &TUserConfig::DPopMode, 0, 0, 0, kDPopWords, kDPopWritten, 3},
};
struct VolumeKey {
  const char* name;
  int TFormSettings::*field;
  int def;
};
constexpr VolumeKey kVolumeKeys[] = {{"VolumeSys", &TFormSettings::VolumeSys, 100},
                                     {"VolumeBGM", &TFormSettings::VolumeBGM, 60},
                                     {"VolumeSE", &TFormSettings::VolumeSE, 100},
                                     {"VolumeVoice", &TFormSettings::VolumeVoice, 100},
                                     {"VolumeRear", &TFormSettings::VolumeRear, 100}};

// Then "VoiceEnable1".."VoiceEnable8", switches.
std::string VoiceKey(int i) {
  return "VoiceEnable" + std::to_string(i + 1);
}

// Every reader and writer opens the file afresh: each runs at its own moment
// of the program's life.
std::u16string SettingsPath() {
  return std::u16string(GetSettingsFileName().c_wstr());
}

}  // namespace

// Gives the folder with a closing slash, or an empty string when neither variable holds an
// absolute path. It is more than a getter: a missing program folder is created on the way.
RvWideStr GetUserFolder() {
  std::string base = AbsoluteFromEnvironment("XDG_DATA_HOME");
  if (base.empty()) {
    const std::string home = AbsoluteFromEnvironment("HOME");
    if (home.empty()) return RvWideStr();
    // A home of "/" is dropped first, since the path would otherwise begin with two slashes.
    base = (home == "/" ? std::string() : home) + "/.local/share";
  }
  std::u16string folder = platform::Utf8ToUtf16(base);
  std::u16string sub(UserFolderName);
  if (!sub.empty()) {
    std::replace(sub.begin(), sub.end(), u'\\', u'/');
    if (folder != u"/") folder += u'/';
    folder += sub;
    if (!RvFolderIsExistW(folder.c_str())) ForceDirectoriesW(folder.c_str());
  }
  folder += u'/';
  return RvWideStr(folder.c_str());
}

RvWideStr GetSettingsFileName() {
  return GetUserFolder() + RvWideStr(IniFileName);
}

void LoadStartupSettings() {
  const std::u16string path = SettingsPath();
  if (!RvFileIsExistW(path.c_str())) return;
  const TIniFileW ini(path.c_str());
  const int window = ReadSwitch(ini, IniSectionGame, "WindowMode");
  // Any word but "ON" and "OFF" leaves the mode from before; on saving, every mode other than 2
  // becomes "OFF".
  if (window >= 0) ScreenMode = window == 1 ? 2 : 0;
  // The file only turns the meter on; "OFF" leaves it to the command line.
  if (ReadSwitch(ini, IniSectionDebug, "ShowFPS") == 1) ShowFps = true;
  const int capture = ReadSwitch(ini, IniSectionDebug, "CapEnable");
  if (capture >= 0) CaptureEnable = capture == 1;
  const AnsiString height = ReadKey(ini, IniSectionFullscreen, "Height");
  if (!height.IsEmpty()) FullScreenHeight = StrToIntDef(height, 576);
  // The lower bound also applies when the key is missing and the height came from elsewhere.
  if (FullScreenHeight < 576) FullScreenHeight = 576;
}

void SaveStartupSettings() {
  TIniFileW ini(SettingsPath().c_str());
  WriteGame(ini, "WindowMode", AnsiString(ScreenMode == 2 ? "ON" : "OFF"));
  ini.UpdateFile();
}

// Missing keys and unknown words leave fields as they were, so the caller has to fill in defaults
// beforehand.
void LoadUserConfig(TUserConfig& c) {
  const std::u16string path = SettingsPath();
  if (!RvFileIsExistW(path.c_str())) return;
  const TIniFileW ini(path.c_str());
  for (const UserKey& k : kUserKeys) {
    if (k.number != nullptr) {
      ReadNumber(ini, IniSectionGame, k.name, c.*k.number, k.def, k.low, k.high);
    } else {
      const int word = ReadWord(ini, IniSectionGame, k.name, k.words, k.wordCount);
      if (word >= 0) c.*k.word = static_cast<std::uint8_t>(word);
    }
  }
  for (int i = 0; i < 8; ++i) {
    const int word = ReadSwitch(ini, IniSectionGame, VoiceKey(i).c_str());
    if (word >= 0) c.VoiceEnable[i] = static_cast<std::uint8_t>(word);
  }
}

void SaveUserConfig(const TUserConfig& c) {
  TIniFileW ini(SettingsPath().c_str());
  const auto word = [](const char* const* written, int count, int value) {
    // Holds a value past the end at the last word: a SkipMode of 7 is written as "OFF".
    return AnsiString(written[std::min(value, count - 1)]);
  };
  for (const UserKey& k : kUserKeys) {
    if (k.number != nullptr)
      WriteGame(ini, k.name, c.*k.number);
    else
      WriteGame(ini, k.name, word(k.written, k.wordCount, c.*k.word));
  }
  for (int i = 0; i < 8; ++i)
    WriteGame(ini, VoiceKey(i).c_str(), word(kSwitchWords, 2, c.VoiceEnable[i]));
  ini.UpdateFile();
}

void LoadFormSettings(TFormSettings& s) {
  const std::u16string path = SettingsPath();
  if (!RvFileIsExistW(path.c_str())) return;
  const TIniFileW ini(path.c_str());
  static constexpr const char* kModes[] = {"15FPS", "30FPS", "FULL", "NOSYNC"};
  const int mode = ReadWord(ini, IniSectionGame, "FPSMode", kModes, 4);
  if (mode >= 0) s.FPSMode = mode;
  // Any number passes: the sound manager's setters keep a volume they refuse.
  for (const auto& [key, field, def] : kVolumeKeys)
    ReadNumber(ini, IniSectionGame, key, s.*field, def);
}

void SaveFormSettings(const TFormSettings& s) {
  TIniFileW ini(SettingsPath().c_str());
  // The mode is written by name and read by its place in kModes, so FpsModeNames needs the same
  // order. A mode outside 0..3 is not written.
  if (InRange(s.FPSMode, 0, 3)) WriteGame(ini, "FPSMode", AnsiString(FpsModeNames[s.FPSMode]));
  for (const auto& [key, field, def] : kVolumeKeys) WriteGame(ini, key, s.*field);
  ini.UpdateFile();
}

void LoadJoypadButtons(const RvWideStr& iniPath, int (&buttons)[JoypadKeyCount]) {
  if (!RvFileIsExistW(iniPath.c_wstr())) return;
  const TIniFileW ini(iniPath.c_wstr());
  for (int i = 1; i <= JoypadKeyCount; ++i) {
    const std::string key = "Button" + std::to_string(i);
    const AnsiString text = ReadKey(ini, "Joypad", key.c_str());
    // "Button1" fills buttons[0]. Text that is no number gives the button its own index, while a
    // missing key keeps the caller's value.
    if (!text.IsEmpty()) buttons[i - 1] = StrToIntDef(text, i - 1);
  }
}
