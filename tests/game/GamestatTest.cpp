// The game-state record: where its fields lie in the stored bytes, what the
// resets give and keep, the guards of the stack, frames and strings, and the
// check a record from outside passes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "game/Gamedata.h"
#include "support/ErrorText.h"

namespace {

// Views the record as raw bytes without copying it. C++ lets an unsigned char pointer read any
// object, padding included, and the pointer is good only while the record lives.
const unsigned char* Bytes(const TGameStat& s) {
  return reinterpret_cast<const unsigned char*>(&s);
}

// Builds the expected bytes with the low byte first whatever the host's own order is: 0x11223344
// gives 44 33 22 11, and -2 cast to unsigned gives FE FF FF FF.
std::vector<unsigned char> Le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}
// Copies by the string's length, so embedded zeros count. A caller that passes std::string("abc",
// 4) has the terminator compared as well.
std::vector<unsigned char> Text(const std::string& s) {
  return {s.begin(), s.end()};
}

// Fills a record through its operations, then reads it back at fixed byte offsets. A member that
// is moved, resized or inserted shows up here even when every getter still agrees with its setter.
TEST(TGameStatTest, OperationsWriteTheStoredOffsets) {
  auto s = std::make_unique<TGameStat>();
  s->SetWaitType(3);
  s->SetFlag(9, true);  // byte 1 of the flags, bit 1
  s->SetVar(3, 0x11223344);
  s->SetString(2, "abc");
  s->SetResult(-2);
  s->SetArg(0x0A0B0C0D);
  s->SetStage(211);
  // Dates are packed as month * 100 + day and times as hour * 100 + minute. 315 and 1842 are
  // stored as four single bytes, 3, 15, 18 and 42, from offset 2424.
  s->SetDate(315);
  s->SetTime(1842);
  s->SetLimitDate(1224);
  s->SetLimitTime(2359);
  s->SetRainPower(77);
  s->SetSceneName("GameStart");
  s->Push(5);
  s->Push(6);
  // A frame is seven 32-bit values, 28 bytes in all, so the last value, 7, is looked for at 3556 +
  // 24.
  s->PushFrame({1, 2, 3, 4, 5, 6, 7});
  s->SetWeather(4);
  s->SetMessage(9, "msg");
  s->AppendPageText("\x82\xa0\x82\xa2");  // two full-width columns
  s->AddRuby("ru", 1);
  s->SetBacklogVoice(321);
  // Has to follow the text and the ruby, which both belong to the current line. It moves the page
  // line (6720) and the backlog tail (60460) from 0 to 1.
  s->NewPageLine();
  s->SetSelectText(1, "choice");
  // Two different entries are needed to see both fields: the second call stores 8 as the current
  // entry and moves 4 to the previous one.
  s->SetDictEntry(4);
  s->SetDictEntry(8);

  // A run of bytes expected at an offset counted from the start of the record.
  struct Field {
    int offset;
    std::vector<unsigned char> bytes;
  };
  // The offsets are plain numbers, not taken from the struct, so the table cannot follow a layout
  // change by itself. Sums show the element size: 364 + 2 * 128 is string 2 in slots of 128 bytes.
  // At 6486 the two columns written carry the text size 2, and the 0 after them shows that the
  // third column was not touched.
  const Field fields[] = {
      {0, {3}},
      {1 + 1, {0x02}},
      {76 + 3 * 4, Le32(0x11223344)},
      {364 + 2 * 128, Text(std::string("abc", 4))},
      {2412, Le32(static_cast<std::uint32_t>(-2))},
      {2416, Le32(0x0A0B0C0D)},
      {2420, Le32(211)},
      {2424, {3, 15, 18, 42}},
      {2428, Le32(0)},
      {2432, Le32(1)},  // 18:42 is evening
      {2436, {12, 24, 23, 59}},
      {2440, Le32(77)},
      {2444, Text(std::string("GameStart", 10))},
      {2508, Le32(5)},
      {2512, Le32(6)},
      {3532, Le32(0)},
      {3536, Le32(2)},
      {3556, Le32(1)},
      {3556 + 24, Le32(7)},
      {5348, Le32(1)},
      {5352, Le32(4)},
      {5748, Text(std::string("msg", 4))},
      {6004, Le32(9)},
      {6009, Text("\x82\xa0\x82\xa2")},
      {6486, {2, 2, 0}},
      {6720, Le32(1)},
      {6732, Text(std::string("ru", 3))},
      {7260, Le32(1)},
      {7264, Le32(1)},  // two columns on the line, one under the ruby
      {7328, Le32(0)},
      {7392, Le32(1)},
      {7456, Text("\x82\xa0\x82\xa2")},
      {60456, Le32(0)},
      {60460, Le32(1)},
      {60464, Le32(321)},
      {61464 + 53, Text(std::string("choice", 7))},
      {61852, Le32(8)},
      {61856, Le32(4)},
  };
  // EXPECT rather than ASSERT, so one run reports every offset that is wrong.
  for (const Field& f : fields) {
    EXPECT_EQ(
        std::vector<unsigned char>(Bytes(*s) + f.offset, Bytes(*s) + f.offset + f.bytes.size()),
        f.bytes)
        << "offset " << f.offset;
  }
}

// A zero-filled record is not a new game: month and day start at 1 because Validate refuses 0, and
// unused ids and positions have their own marks, -1 and -100.
TEST(TGameStatTest, NewRecordHoldsTheStartOfAGame) {
  auto s = std::make_unique<TGameStat>();
  EXPECT_EQ(s->FMonth, 1);
  EXPECT_EQ(s->FDay, 1);
  EXPECT_EQ(s->FHour, 10);
  EXPECT_EQ(s->FMinute, 0);
  EXPECT_EQ(s->FDayTime, 0);
  EXPECT_EQ(s->FRainPower, 100);
  EXPECT_EQ(s->FBgNow, 999);
  EXPECT_EQ(s->FBgNext, 999);
  EXPECT_EQ(s->FTextSpeed, 500);
  EXPECT_EQ(s->FTextSize, 2);
  EXPECT_EQ(s->FBgmTrack, -1);
  EXPECT_EQ(s->FEnd, 1);
  EXPECT_EQ(s->FMessageId, -1);
  EXPECT_EQ(s->FMovieArg, -1);
  EXPECT_EQ(s->FDictEntry, -1);
  EXPECT_EQ(s->FDictPrev, -1);
  EXPECT_EQ(s->FRainSound, -1);
  EXPECT_EQ(s->FCursorShown, 1);
  EXPECT_EQ(s->FReserved[0], 1);
  EXPECT_EQ(s->FReserved[1], 1);
  for (int v : s->FBacklogVoice) EXPECT_EQ(v, -1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->FEnvId[i], -1);
    EXPECT_EQ(s->FSeVolume[i], 100);
    EXPECT_EQ(s->FEnvVolume[i], 100);
  }
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    EXPECT_EQ(s->FCharNow.FShowId[i], -1);
    EXPECT_EQ(s->FCharNext.FLeavePos[i], -100);
  }
  // The count includes the line being written, so even a new backlog has one line, an empty one.
  EXPECT_EQ(s->GetBacklogCount(), 1);
  EXPECT_TRUE(s->Validate());
}

// Records made over memory full of other bytes: padding and all come out
// the same, so saves of equal states are equal files.
TEST(TGameStatTest, RecordsMadeAndResetAlikeAreEqualByteForByte) {
  // These buffers own the storage and records only points into it. Growing the vector moves the
  // owners, not the buffers, so the earlier pointers stay good.
  std::vector<std::unique_ptr<unsigned char[]>> memory;
  std::vector<TGameStat*> records;
  // Any byte the constructor leaves unwritten keeps its fill and so differs between the records.
  for (unsigned char fill : {0x00, 0xAA, 0xFF}) {
    memory.push_back(std::make_unique<unsigned char[]>(sizeof(TGameStat)));
    std::memset(memory.back().get(), fill, sizeof(TGameStat));
    records.push_back(new (memory.back().get()) TGameStat);
  }
  // The same changes are made to each record before the reset, so this also catches a reset that
  // leaves bytes depending on the old memory.
  for (TGameStat* r : records) {
    r->SetVar(1, 5);
    r->AppendPageText("text");
    r->NewPageLine();
    r->Reset();
  }
  EXPECT_EQ(std::memcmp(records[0], records[1], sizeof(TGameStat)), 0);
  EXPECT_EQ(std::memcmp(records[0], records[2], sizeof(TGameStat)), 0);

  TSystemStat a;
  // The object is overwritten and then constructed again in place, so a byte the constructor skips
  // still holds 0x5A when compared with b. The cast to void* tells the compiler that writing raw
  // bytes over a class object is intended.
  std::memset(static_cast<void*>(&a), 0x5A, sizeof a);
  new (&a) TSystemStat;
  const TSystemStat b;
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// Everything a game changes, then the reset: the new-game values, and the
// registers and positions it leaves alone.
TEST(TGameStatTest, ResetGivesANewGameAndKeepsWhatItLeaves) {
  auto s = std::make_unique<TGameStat>();
  s->SetArg(41);
  s->FStamp = 42;
  // 43, 44 and 45 land in FStamp, FResult and FArg, which outlive the reset; the other four values
  // must return to 0. The frame is still pushed when Reset runs, so the kept values end up in a
  // slot no longer in use.
  s->PushFrame({3, 43, 9, 1, 2, 44, 45});
  s->AppendPageText("ab");
  s->AddRuby("r", 1);
  s->SetFlag(500, true);
  // The last variable, and below it the last string, so a reset loop that stops one short is
  // noticed.
  s->SetVar(63, 1);
  s->SetString(15, "x");
  s->SetResult(5);
  s->SetStage(7);
  s->SetDate(1231);
  s->SetTime(2300);
  s->SetLimitDate(1231);
  s->SetRainPower(3);
  s->SetSceneName("s");
  s->Push(1);
  s->FScript = 4;
  s->FPc = 100;
  s->FEnd = 0;
  s->FWaitResult = 1;
  s->SetWeather(5);
  s->FBgNow = 1;
  s->FFadeSpeed = 50;
  s->FCharNow.FShowId[3] = 8;
  s->FSpeakNow[2] = 1;
  s->FPriorityNow = 3;
  s->FTextShown = 1;
  s->SetMessage(5, "m");
  s->FTextSpeed = 3;
  s->SetSelectText(0, "c");
  s->SetDictEntry(3);
  s->FBgmTrack = 4;
  s->FSePos[1] = RvPoint(7, 8);
  s->FEnvId[2] = 6;
  s->FExSelect = 9;
  s->FMovieArg = 2;

  s->Reset();

  EXPECT_EQ(s->GetArg(), 41);
  EXPECT_EQ(s->FStamp, 42);
  EXPECT_EQ(s->FFrames[0].FStamp, 43);
  EXPECT_EQ(s->FFrames[0].FResult, 44);
  EXPECT_EQ(s->FFrames[0].FArg, 45);
  EXPECT_EQ(s->FFrames[0].FScript, 0);
  EXPECT_EQ(s->FFrames[0].FReturnPc, 0);
  EXPECT_EQ(s->FFrames[0].FStackTop, 0);
  EXPECT_EQ(s->FFrameCount, 0);
  EXPECT_EQ(s->FRubyColumn[0], 0);  // kept: the line held 1 column, the ruby spans 1
  EXPECT_EQ(s->FRubyLength[0], 1);
  EXPECT_EQ(s->GetRubyCount(), 0);
  EXPECT_EQ(s->GetRubyText(0).Length(), 0);

  // The expected result is a new record plus only what the reset keeps. Comparing all bytes covers
  // the fields not named above: a new member that Reset forgets fails here once the setup changes
  // it. The kept ruby column needs no line of its own, because its value 0 is also the new
  // record's.
  auto fresh = std::make_unique<TGameStat>();
  fresh->SetArg(41);
  fresh->FStamp = 42;
  fresh->FFrames[0] = {0, 43, 0, 0, 0, 44, 45};
  fresh->FRubyLength[0] = 1;
  EXPECT_EQ(std::memcmp(s.get(), fresh.get(), sizeof(TGameStat)), 0);
}

// Draws the line between the two resets: flags, variables, weather, background and music survive a
// scene change, while the picture moves, message, page and text settings return to their starting
// values.
TEST(TGameStatTest, ResetStageResetsTheStageAndKeepsTheStory) {
  auto s = std::make_unique<TGameStat>();
  s->SetFlag(1, true);
  s->SetVar(2, 3);
  s->SetWeather(2);
  s->FBgNow = 5;
  s->FFadeSpeed = 20;
  s->FCharNow.FShowId[0] = 4;
  s->FCharNext.FLeaveId[1] = 5;
  s->FSpeakNext[8] = 1;
  s->FPriorityNext = 2;
  s->FNovelMode = 1;
  s->FCursorShown = 0;
  s->FSkipDisabled = 1;
  s->FPlace = 6;
  s->FPageWait = 1;
  s->SetMessage(3, "m");
  // The text goes to the page and to the backlog at once, which is why it can still be read after
  // the page is cleared.
  s->AppendPageText("line");
  s->FTextSpeed = 9;
  s->FTextSize = 4;
  s->FExSelect = 1;
  s->FMovieArg = 3;
  s->FBattleResult = 2;
  s->FBgmTrack = 7;

  s->ResetStage();

  EXPECT_TRUE(s->GetFlag(1));
  EXPECT_EQ(s->GetVar(2), 3);
  EXPECT_EQ(s->GetWeather(), 2);
  EXPECT_EQ(s->FBgNow, 5);
  EXPECT_EQ(s->FBgmTrack, 7);
  EXPECT_EQ(s->FFadeSpeed, 100);
  EXPECT_EQ(s->FCharNow.FShowId[0], -1);
  EXPECT_EQ(s->FCharNext.FLeaveId[1], -1);
  EXPECT_EQ(s->FSpeakNext[8], 0);
  EXPECT_EQ(s->FPriorityNext, 0);
  EXPECT_EQ(s->FNovelMode, 0);
  // The starting value is 1 here, so clearing this field to zero with its neighbours would be
  // wrong.
  EXPECT_EQ(s->FCursorShown, 1);
  EXPECT_EQ(s->FSkipDisabled, 0);
  EXPECT_EQ(s->FPlace, 0);
  EXPECT_EQ(s->FPageWait, 0);
  EXPECT_TRUE(s->IsMessageEmpty());
  EXPECT_EQ(s->FMessageId, -1);
  EXPECT_EQ(s->FTextSpeed, 500);
  EXPECT_EQ(s->FTextSize, 2);
  EXPECT_EQ(s->FExSelect, 0);
  EXPECT_EQ(s->FMovieArg, -1);
  EXPECT_EQ(s->FBattleResult, 0);
  // The page went to the backlog, which a scene change keeps.
  EXPECT_EQ(s->GetPageLine(0).Length(), 0);
  EXPECT_EQ(s->GetBacklogCount(), 5);
  EXPECT_STREQ(s->GetBacklogLine(0).c_str(), "line");
}

TEST(TAvgCharTableTest, ClearMovesKeepsOnlyTheShownIds) {
  TAvgCharTable t;
  // Ids and positions get a different range for each array, so values copied into the wrong array
  // or slot are noticed. Slot 0 gets id 0, a real id distinct from the empty mark -1.
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    t.FShowId[i] = i;
    t.FShowPos[i] = 10 + i;
    t.FShowFlag[i] = 1;
    t.FLeaveId[i] = 20 + i;
    t.FLeavePos[i] = 30 + i;
    t.FLeaveFlag[i] = 1;
  }
  TAvgCharTable copy;
  // Assigns over an existing table, so t keeps its full contents for the Clear check at the end.
  copy = t;
  copy.ClearMoves();
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    EXPECT_EQ(copy.FShowId[i], i);
    EXPECT_EQ(copy.FShowPos[i], -100);
    EXPECT_EQ(copy.FShowFlag[i], 0);
    EXPECT_EQ(copy.FLeaveId[i], -1);
    EXPECT_EQ(copy.FLeavePos[i], -100);
    EXPECT_EQ(copy.FLeaveFlag[i], 0);
  }
  t.Clear();
  const TAvgCharTable cleared;
  EXPECT_EQ(std::memcmp(&t, &cleared, sizeof t), 0);
}

// Bad indexes are ignored quietly, unlike the overflows in the next test, which raise.
TEST(TGameStatTest, FlagsIntsAndStringsIgnoreBadIndexes) {
  auto s = std::make_unique<TGameStat>();
  TSystemStat sys;
  // 63 and 7 are the last system flag and variable; they reach the game record by being copied
  // from the system record.
  sys.SetFlag(63, true);
  sys.SetVar(7, -9);
  s->CopySystemFlags(sys);
  s->CopySystemVars(sys);
  EXPECT_TRUE(s->GetSystemFlag(63));
  EXPECT_EQ(s->GetSystemVar(7), -9);

  s->SetFlag(511, true);
  EXPECT_TRUE(s->GetFlag(511));
  s->SetFlag(511, false);
  EXPECT_FALSE(s->GetFlag(511));

  // A snapshot of the whole record, so a stray write is found wherever it lands and not just
  // beside the array.
  const auto before = std::make_unique<TGameStat>(*s);
  // Negative indexes need their own check before any division: in C++ -1 / 8 is 0, which would
  // pass for the first flag byte.
  for (int bad : {-1, 512, INT32_MIN}) s->SetFlag(bad, true);
  for (int bad : {-1, 64}) s->SetVar(bad, 1);
  for (int bad : {-1, 16}) s->SetString(bad, "x");
  for (int bad : {-1, 4}) s->SetSelectText(bad, "x");
  EXPECT_EQ(std::memcmp(s.get(), before.get(), sizeof(TGameStat)), 0);
  // Reads out of range give false, 0 or an empty string.
  EXPECT_FALSE(s->GetFlag(512));
  EXPECT_FALSE(s->GetSystemFlag(64));
  EXPECT_EQ(s->GetVar(64), 0);
  EXPECT_EQ(s->GetSystemVar(-1), 0);
  EXPECT_TRUE(s->GetString(16).IsEmpty());
  EXPECT_TRUE(s->GetSelectText(4).IsEmpty());
}

TEST(TGameStatTest, OverflowsRaiseGameErr) {
  auto s = std::make_unique<TGameStat>();
  // Compares the text as well, so an error of another kind does not count as the expected guard.
  const auto raises = [](const std::function<void()>& f) {
    return testsupport::ErrorText(f) == "GameErr";
  };

  // Push returns the slot it filled, and each value equals its slot, which makes the pops below
  // easy to check.
  for (int i = 0; i < TGameStat::StackSize; ++i) EXPECT_EQ(s->Push(i), i);
  EXPECT_TRUE(raises([&] { s->Push(1); }));
  // The refused push changed nothing: the newest value is still 255, from the last push that
  // fitted.
  EXPECT_EQ(s->Pop(), 255);
  EXPECT_EQ(s->Peek(), 254);
  // The guard is the base and not slot 0. Here base and top are both 255, so the stack counts as
  // empty although 255 values lie below.
  s->FStackBase = s->FStackTop;  // a called frame's empty stack
  EXPECT_TRUE(raises([&] { s->Pop(); }));
  EXPECT_TRUE(raises([&] { (void)s->Peek(); }));
  s->ClearStack();
  EXPECT_TRUE(raises([&] { s->Pop(); }));

  for (int i = 0; i < TGameStat::MaxFrames; ++i) s->PushFrame({i, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(raises([&] { s->PushFrame({}); }));
  // The frame refused as the 65th did not replace the last one, whose script is 63.
  EXPECT_EQ(s->PopFrame().FScript, 63);
  s->ClearCallFrames();
  EXPECT_TRUE(raises([&] { s->PopFrame(); }));

  // A slot has 128 bytes with its terminator, so 127 characters are the longest text that fits.
  s->SetString(0, std::string(127, 'a').c_str());
  EXPECT_EQ(s->GetString(0).Length(), 127);
  EXPECT_TRUE(raises([&] { s->SetString(0, std::string(128, 'a').c_str()); }));
  // A refused string leaves its slot empty; the earlier 127 characters are gone.
  EXPECT_TRUE(s->GetString(0).IsEmpty());

  s->SetSceneName(std::string(63, 'n').c_str());
  // The limit is 63 characters plus the terminator. Unlike a string slot, the scene name keeps its
  // old text when the new one is refused.
  EXPECT_TRUE(raises([&] { s->SetSceneName(std::string(64, 'x').c_str()); }));
  EXPECT_EQ(s->GetSceneName(), RvString(std::string(63, 'n').c_str()));
}

// Each row breaks one rule of a record from outside.
TEST(TGameStatTest, ValidateRefusesRecordsTheOperationsCouldNotUse) {
  // The function changes a new record, which is valid by itself, and the name is printed when the
  // expectation fails.
  struct Case {
    const char* what;
    std::function<void(TGameStat&)> damage;
  };
  // Most numbers are the first value outside their range. The text rows fill a whole buffer so
  // that no terminator is left, mostly in the last slot, where a loop that ends early would miss
  // it.
  const Case bad[] = {
      {"wait type 5", [](TGameStat& s) { s.FWaitType = 5; }},
      {"negative pc", [](TGameStat& s) { s.FPc = -1; }},
      {"base above top", [](TGameStat& s) { s.FStackBase = 1; }},
      {"negative base", [](TGameStat& s) { s.FStackBase = -1; }},
      {"top past the stack", [](TGameStat& s) { s.FStackTop = 257; }},
      {"65 frames", [](TGameStat& s) { s.FFrameCount = 65; }},
      {"negative frame count", [](TGameStat& s) { s.FFrameCount = -1; }},
      {"frame in use with base above top",
       [](TGameStat& s) {
         // Frames are checked only below FFrameCount, so the count must be 2 for frame 1 to
         // matter. Its base 3 is then above its top 0.
         s.FFrameCount = 2;
         s.FFrames[1].FStackBase = 3;
       }},
      {"frame in use with top past the stack",
       [](TGameStat& s) {
         s.FFrameCount = 1;
         s.FFrames[0].FStackTop = 300;
       }},
      {"backlog head 1000", [](TGameStat& s) { s.FBacklogHead = 1000; }},
      {"backlog tail -1", [](TGameStat& s) { s.FBacklogTail = -1; }},
      {"month 0", [](TGameStat& s) { s.FMonth = 0; }},
      {"month 13", [](TGameStat& s) { s.FMonth = 13; }},
      {"day 0", [](TGameStat& s) { s.FDay = 0; }},
      {"day 32", [](TGameStat& s) { s.FDay = 32; }},
      {"hour 24", [](TGameStat& s) { s.FHour = 24; }},
      {"minute 60", [](TGameStat& s) { s.FMinute = 60; }},
      {"limit month 13", [](TGameStat& s) { s.FLimitMonth = 13; }},
      {"limit day 32", [](TGameStat& s) { s.FLimitDay = 32; }},
      {"limit hour 24", [](TGameStat& s) { s.FLimitHour = 24; }},
      {"limit minute 60", [](TGameStat& s) { s.FLimitMinute = 60; }},
      {"day-time class 5", [](TGameStat& s) { s.FDayTime = 5; }},
      {"weather 6", [](TGameStat& s) { s.FWeather = 6; }},
      {"17 rubies", [](TGameStat& s) { s.FRubyCount = 17; }},
      {"priority 4", [](TGameStat& s) { s.FPriorityNow = 4; }},
      {"next priority -1", [](TGameStat& s) { s.FPriorityNext = -1; }},
      {"string", [](TGameStat& s) { std::memset(s.FStrings[15], 'a', 128); }},
      {"scene name", [](TGameStat& s) { std::memset(s.FSceneName, 'a', 64); }},
      {"message", [](TGameStat& s) { std::memset(s.FMessage, 'a', 256); }},
      {"page line", [](TGameStat& s) { std::memset(s.FPage[8].FText, 'a', 53); }},
      {"ruby", [](TGameStat& s) { std::memset(s.FRubyText[0], 'a', 33); }},
      {"backlog line", [](TGameStat& s) { std::memset(s.FBacklog[999].FText, 'a', 53); }},
      {"choice", [](TGameStat& s) { std::memset(s.FSelectText[3].FText, 'a', 53); }},
  };
  for (const Case& c : bad) {
    // A new record for each row, so that one row's damage cannot make the next one fail.
    auto s = std::make_unique<TGameStat>();
    c.damage(*s);
    EXPECT_FALSE(s->Validate()) << c.what;
  }

  // States the game's own operations reach stay loadable.
  const Case good[] = {
      {"31 February",
       [](TGameStat& s) {
         // The first call sets 31 January. 200 has a day part of 0, so the second changes the
         // month and leaves day 31. Validate therefore checks the day against 1..31 only, not
         // against the month.
         s.SetDate(131);
         s.SetDate(200);
       }},
      {"limit month without a day", [](TGameStat& s) { s.SetLimitDate(400); }},
      {"page line far below the page",
       [](TGameStat& s) {
         // FPageLine keeps counting below the nine lines of the page, so Validate must not bound
         // it by the page.
         for (int i = 0; i < 40; ++i) s.NewPageLine();
       }},
      {"full stack and frames",
       [](TGameStat& s) {
         // A top of 256 means exactly full and is allowed, in the record and in its frames; 257 is
         // refused above.
         for (int i = 0; i < 256; ++i) s.Push(i);
         for (int i = 0; i < 64; ++i) s.PushFrame({0, 0, 0, 0, 256, 0, 0});
       }},
      {"frames not in use hold anything", [](TGameStat& s) { s.FFrames[5].FStackBase = 999; }},
      {"16 rubies",
       [](TGameStat& s) {
         // Each text is cut to 32 characters in its 33-byte slot, so the terminator Validate looks
         // for is there even after an overlong ruby.
         for (int i = 0; i < 16; ++i) s.AddRuby(std::string(40, 'r').c_str(), 1);
       }},
  };
  for (const Case& c : good) {
    auto s = std::make_unique<TGameStat>();
    c.damage(*s);
    EXPECT_TRUE(s->Validate()) << c.what;
  }
}

}  // namespace
