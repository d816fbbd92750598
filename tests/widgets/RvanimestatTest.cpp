/*
 * Tests animation data and the sequencer that plays it. RvAnimeData takes its head and frame
 * records from a stream or from the caller's own arrays, and looks a frame up by group and index.
 * RvAnimeStat plays that data: StartGroup picks the first frame, and CallFrame advances by a
 * number of ticks and tells whether the pattern changed. Play is checked by comparing whole
 * sequences of states written as short scripts. All sequencers draw from one shared random
 * generator, so the random tests reset it and fix the tick count first.
 */
#include "widgets/Rvanimestat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Tickcount.h"
#include "support/AnimeFile.h"

namespace {

using animetest::Damage;
using animetest::Group;
using animetest::LoadAnm;
using animetest::MakeAnm;

// A stream that reports any size and serves the bytes it holds.
class SizedStream : public RvStream {
 public:
  // The reported size is independent of the bytes held, so a test can claim a length that is
  // wrong.
  SizedStream(std::int64_t size, std::string bytes) : size_(size), bytes_(std::move(bytes)) {}
  bool IsOpen() override { return true; }
  bool IsSeekable() override { return true; }
  int Read(void* buffer, int count) override {
    ++reads;
    // Near the end the count shrinks to what is left, and a position past the end gives 0 instead
    // of a negative length for memcpy.
    const int n = std::max(0, std::min(count, static_cast<int>(bytes_.size()) - pos_));
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
  }
  int Write(const void*, int) override { return 0; }
  std::int64_t Seek(std::int64_t offset, RvSeekWhence) override {
    // The whence argument is ignored: each offset counts from the start.
    return pos_ = static_cast<int>(offset);
  }
  std::int64_t GetSize() override { return size_; }
  bool SetSize(std::int64_t) override { return false; }
  std::int64_t GetPosition() override { return pos_; }
  bool Reset() override { return pos_ = 0, true; }

  // Counts calls to Read, so a test can prove that a size was refused before any byte was asked
  // for.
  int reads = 0;

 private:
  std::int64_t size_;
  std::string bytes_;
  int pos_ = 0;
};

// A frame is kind, pattern, duration. Pattern 5 shows for 3 ticks and kind 1 moves on; pattern 6
// shows for 2 ticks and kind 3 goes back to frame 0.
const Group kTwo = {{1, 5, 3}, {3, 6, 2}};

TEST(AnimeData, LoadAcceptsExactFilesOnly) {
  // Each damage spoils one thing in a valid file of two frames. Frame counts of 1 and 3 both
  // disagree with the file's length, once from each side.
  Damage longer, shorter, version, fewer, more;
  longer.extraBytes = 1;
  shorter.extraBytes = -1;
  version.version = 0x0101;
  fewer.frameCount = 1;
  more.frameCount = 3;
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"head only", MakeAnm({}), true},
      {"two frames", MakeAnm({kTwo}), true},
      {"one byte more", MakeAnm({kTwo}, longer), false},
      {"one byte less", MakeAnm({kTwo}, shorter), false},
      {"version 0x0101", MakeAnm({kTwo}, version), false},
      {"frame count too small", MakeAnm({kTwo}, fewer), false},
      {"frame count too large", MakeAnm({kTwo}, more), false},
      {"shorter than a head", MakeAnm({}).substr(0, 37), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RvAnimeData data;
    ASSERT_TRUE(LoadAnm(data, MakeAnm({{{1, 1, 1}}})));  // a failed load empties what was there
    EXPECT_EQ(LoadAnm(data, c.bytes), c.ok);
    EXPECT_EQ(data.IsEnable(), c.ok);
    if (!c.ok) {
      // 1 is the pattern count of an object without data, so this also shows that nothing of the
      // earlier load is left.
      EXPECT_EQ(data.GetPatCount(), 1);
    }
  }
  RvAnimeData data;
  EXPECT_FALSE(data.Load(nullptr));
}

TEST(AnimeData, LoadRefusesImpossibleSizesBeforeReading) {
  const std::string good = MakeAnm({kTwo});
  // The head takes 38 bytes: three 16-bit values and 16 group counts. So 37 is the largest size
  // that is too small. The last size would become 0 if it were cut to 32 bits. The stream holds a
  // good file each time, which leaves the reported size as the one reason to refuse.
  for (std::int64_t size : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{37},
                            std::int64_t{kAnimeMaxBytes} + 1, std::int64_t{1} << 40}) {
    SCOPED_TRACE(size);
    SizedStream s(size, good);
    RvAnimeData data;
    EXPECT_FALSE(data.Load(&s));
    EXPECT_EQ(s.reads, 0);
  }
  // The largest valid file loads.
  std::vector<Group> groups(1);
  // The head stores the frame count in 16 bits, so 65535 frames is the most a file can name, with
  // 65534 as the last index.
  groups[0].assign(65535, animetest::Frame{1, 0, 1});
  RvAnimeData data;
  ASSERT_TRUE(LoadAnm(data, MakeAnm(groups, Damage{.counts = {65535}})));
  EXPECT_EQ(data.GetAnimeCount(0), 65535);
  ASSERT_NE(data.GetAnimeFrame(0, 65534), nullptr);
  EXPECT_EQ(data.GetAnimeFrame(0, 65535), nullptr);
  // The bytes actually read decide: a stream that claims more than it holds
  // still gives the whole file, one that claims less gives a short one.
  SizedStream more(static_cast<std::int64_t>(good.size()) + 4, good);
  EXPECT_TRUE(data.Load(&more));
  SizedStream less(static_cast<std::int64_t>(good.size()) - 4, good);
  EXPECT_FALSE(data.Load(&less));
}

TEST(AnimeData, LoadReadsFromTheStartInLittleEndian) {
  const std::string bytes =
      MakeAnm({{{2, 7, 0x0102}}, {{0, 9, 0xFFFF}, {5, 200, 3}}}, Damage{.patCount = 0x1234});
  auto s = animetest::StreamOf(bytes);
  // The stream is left in the middle on purpose: Load must go back to the start by itself.
  s->Seek(20, RvSeekBegin);
  RvAnimeData data;
  ASSERT_TRUE(data.Load(s.get()));
  // The two bytes differ, so a wrong byte order would show as 0x3412. The duration 0x0102 below
  // works the same way.
  EXPECT_EQ(data.GetPatCount(), 0x1234);
  EXPECT_EQ(data.GetFrameCount(), 3);
  EXPECT_EQ(data.GetHead()->version, 0x0100);
  const RvAnimeFrame* f = data.GetAnimeFrame(0, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, 2);
  EXPECT_EQ(f->pattern, 7);
  EXPECT_EQ(f->duration, 0x0102);
  f = data.GetAnimeFrame(1, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pattern, 200);
  // The largest duration must stay 65535; read as a signed value it would be -1.
  EXPECT_EQ(data.GetAnimeFrame(1, 0)->duration, 0xFFFF);
}

TEST(AnimeData, GroupsAndFrameLookup) {
  // Counts {3, 2}: group 1 holds records 3 and 4.
  RvAnimeData data;
  ASSERT_TRUE(LoadAnm(data, MakeAnm({{{1, 0, 1}, {1, 1, 1}, {1, 2, 1}}, {{1, 3, 1}, {1, 4, 1}}})));
  EXPECT_EQ(data.GetAnimeCount(0), 3);
  EXPECT_EQ(data.GetAnimeCount(1), 2);
  // Group 2 exists but is empty, while -1 and 16 lie outside the 16 groups. The answer is 0 for
  // all three, so callers cannot tell them apart.
  EXPECT_EQ(data.GetAnimeCount(2), 0);
  EXPECT_EQ(data.GetAnimeCount(-1), 0);
  EXPECT_EQ(data.GetAnimeCount(16), 0);
  // A frame's record is the sum of the counts of the earlier groups plus its index, here 3 + 0.
  // Each pattern equals its record number, so the pattern shows which record was found.
  EXPECT_EQ(data.GetAnimeFrame(1, 0)->pattern, 3);
  EXPECT_EQ(data.GetAnimeFrame(1, 1)->pattern, 4);
  EXPECT_EQ(data.GetAnimeFrame(1, 2), nullptr);
  EXPECT_EQ(data.GetAnimeFrame(1, -1), nullptr);
  EXPECT_EQ(data.GetAnimeFrame(16, 0), nullptr);
  data.Release();
  EXPECT_FALSE(data.IsEnable());
  EXPECT_EQ(data.GetAnimeCount(0), 0);
  EXPECT_EQ(data.GetAnimeFrame(0, 0), nullptr);
  EXPECT_EQ(data.GetPatCount(), 1);
}

TEST(AnimeData, GroupCountsBeyondTheFramesNameNoFrame) {
  // Counts {2, 3} over three records: group 1's second and third frames
  // would lie past the table.
  RvAnimeData loaded;
  ASSERT_TRUE(LoadAnm(
      loaded, MakeAnm({{{1, 1, 1}, {1, 2, 1}}, {{1, 3, 1}}}, Damage{.counts = {2, 3, 60000}})));
  // The same counts are handed over through Set, so both ways of getting data must obey the same
  // limit.
  RvAnimeInfoHead head{0x0100, 4, 3, {2, 3, 60000}};
  const RvAnimeFrame frames[3] = {{1, 1, 1}, {1, 2, 1}, {1, 3, 1}};
  RvAnimeData set;
  ASSERT_TRUE(set.Set(&head, frames));
  for (RvAnimeData* data : {&loaded, &set}) {
    // The count is reported as the head gives it, even though just one of the three frames exists.
    // A caller that loops up to it must be ready for a null frame.
    EXPECT_EQ(data->GetAnimeCount(1), 3);
    ASSERT_NE(data->GetAnimeFrame(1, 0), nullptr);
    // Group 1 starts at record 2, the last of the three; its next frame would be record 3. Group 2
    // would start at 2 + 3 = 5, so even its first frame is null.
    EXPECT_EQ(data->GetAnimeFrame(1, 0)->pattern, 3);
    EXPECT_EQ(data->GetAnimeFrame(1, 1), nullptr);
    EXPECT_EQ(data->GetAnimeFrame(1, 2), nullptr);
    EXPECT_EQ(data->GetAnimeFrame(2, 0), nullptr);
    EXPECT_EQ(data->GetAnimeFrame(2, 59999), nullptr);
  }
}

TEST(AnimeData, SetDataKeepsTheCallersData) {
  RvAnimeInfoHead head{0x0100, 2, 1, {1}};
  RvAnimeFrame frame{0, 1, 4};
  RvAnimeData data;
  ASSERT_TRUE(data.Set(&head, &frame));
  // Equal addresses mean that the arrays are borrowed, not copied: the caller must keep them alive
  // and unchanged while the data is in use.
  EXPECT_EQ(data.GetAnimeFrame(0, 0), &frame);
  EXPECT_EQ(data.GetHead(), &head);
  RvAnimeInfoHead wrong{0x0101, 2, 1, {1}};
  EXPECT_FALSE(data.SetData(&wrong, &frame));
  EXPECT_EQ(data.GetHead(), &head);  // unchanged
  EXPECT_FALSE(data.Set(&wrong, &frame));
  EXPECT_FALSE(data.IsEnable());  // Set released first
}

// ---- The sequencer ---------------------------------------------------------------

// One token per call: "g.f.p" after CallFrame(1), "Nxg.f.p" after
// CallFrame(N), with "!" when the call reported a changed pattern. The first
// token is the state right after StartGroup.
struct SequenceCase {
  const char* name;
  std::vector<Group> groups;
  int group;
  const char* script;
  // Left empty, the file is valid; one case uses it to give a group more frames than the table
  // has.
  Damage damage = {};
};

std::string State(const RvAnimeStat& s) {
  return std::to_string(s.GetGroup()) + "." + std::to_string(s.GetFrame()) + "." +
         std::to_string(s.GetPattern());
}

// Puts the frames into group g with empty groups before it: g = 15 gives 16 groups, the last one
// filled.
std::vector<Group> InGroup(int g, Group frames) {
  std::vector<Group> groups(static_cast<std::size_t>(g) + 1);
  groups.back() = std::move(frames);
  return groups;
}

TEST(AnimeStat, PlaysFramesTickByTick) {
  // In the first script, pattern 5 lasts 3 ticks: two calls leave it alone and the third reports
  // pattern 6. In the second, 5 ticks use up two frames of 2 and leave one tick spent in frame 2,
  // so the next call moves on. Such a call reports one change however many frames it passed.
  const SequenceCase cases[] = {
      {"two frames, the second loops",
       {kTwo},
       0,
       "0.0.5 0.0.5 0.0.5 0.1.6! 0.1.6 0.0.5! 0.0.5 0.0.5 0.1.6!"},
      {"several frames in one call",
       {{{1, 1, 2}, {1, 2, 2}, {1, 3, 2}, {3, 4, 2}}},
       0,
       "0.0.1 5x0.2.3! 0.3.4! 0.3.4 0.0.1!"},
      {"same pattern again is no change",
       {{{1, 1, 1}, {1, 1, 1}, {1, 2, 1}}},
       0,
       "0.0.1 0.1.1 0.2.2! 0.2.2"},
      {"kind 4 enters the next group",
       {{{4, 1, 2}}, {{1, 2, 1}, {0, 3, 0}}},
       0,
       "0.0.1 0.0.1 1.0.2! 1.1.3! 1.1.3 1.1.3"},
      {"kind 4 in group 15 stops", InGroup(15, {{4, 9, 1}}), 15, "15.0.9 15.0.9 15.0.9 15.0.9"},
      {"kind 4 into a group without frames shows pattern 0",
       {{{4, 5, 1}}, {}},
       0,
       "0.0.5 1.0.0! 1.0.0"},
      {"kind 4 from pattern 0 into a group without frames is no change",
       {{{4, 0, 1}}, {}},
       0,
       "0.0.0 1.0.0 1.0.0"},
      {"zero durations pass one frame a call",
       {{{1, 1, 0}, {1, 2, 0}, {0, 3, 0}}},
       0,
       "0.0.1 0.1.2! 0.2.3! 0.2.3"},
      {"zero-duration loop turns once a call",
       {{{1, 1, 0}, {3, 2, 0}}},
       0,
       "0.0.1 0.1.2! 0.0.1! 0.1.2!"},
      {"kind 0 with a duration stays", {{{0, 3, 2}, {1, 4, 1}}}, 0, "0.0.3 0.0.3 0.0.3 0.0.3"},
      {"kinds 5 and up do nothing", {{{7, 4, 2}, {1, 5, 1}}}, 0, "0.0.4 0.0.4 0.0.4 9x0.0.4"},
      {"kind 2 of duration 0 waits no tick", {{{2, 1, 0}, {1, 2, 5}}}, 0, "0.0.1 0.1.2!"},
      {"a group past the frame table shows nothing",
       {{{1, 1, 1}, {1, 2, 1}}, {{1, 3, 1}}},
       1,
       "1.0.3 1.0.0! 1.0.0 1.0.0",
       Damage{.counts = {2, 3}}},
      {"an empty group shows pattern 0", {kTwo}, 2, "2.0.0 2.0.0"},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    RvAnimeData data;
    ASSERT_TRUE(LoadAnm(data, MakeAnm(c.groups, c.damage)));
    RvAnimeStat s;
    s.SetAnimeData(&data);
    ASSERT_TRUE(s.StartGroup(c.group));
    std::istringstream script(c.script);
    std::string token, expected, actual = State(s);
    // The first token is compared with the state before any CallFrame, so it is taken outside the
    // loop.
    script >> expected;
    while (script >> token) {
      int ticks = 1;
      if (const auto x = token.find('x'); x != std::string::npos) {
        ticks = std::stoi(token.substr(0, x));
        // The prefix is copied into the actual text, since State knows nothing of the tick count.
        actual += " " + std::to_string(ticks) + "x";
      } else {
        actual += " ";
      }
      // Both texts grow step by step and are compared once at the end, so a failure prints the
      // whole sequence around the wrong step.
      expected += " " + token;
      // The result is kept in a variable first: the operands of + may be evaluated in any order,
      // and State must see the frame after the call.
      const bool changed = s.CallFrame(ticks);
      actual += State(s) + (changed ? "!" : "");
    }
    EXPECT_EQ(actual, expected);
  }
}

TEST(AnimeStat, LastFrameWaitsOnceMoreBeforeTheStop) {
  RvAnimeData data;
  ASSERT_TRUE(LoadAnm(data, MakeAnm({{{1, 1, 3}, {1, 2, 3}, {1, 3, 3}}})));
  RvAnimeStat s;
  s.SetAnimeData(&data);
  s.StartGroup(0);
  s.SetOnceFlag();
  // The 10 ticks cover three frames of 3 and one tick more. With no frame after the last, that
  // frame begins its wait again, now as kind 0, and the spare tick is the 1 that GetTime returns.
  EXPECT_TRUE(s.CallFrame(10));
  EXPECT_EQ(s.GetFrame(), 2);
  EXPECT_EQ(s.GetKind(), 0);
  EXPECT_EQ(s.GetWait(), 3);
  EXPECT_EQ(s.GetTime(), 1);
  EXPECT_TRUE(s.CheckOnceFlag());
  EXPECT_FALSE(s.CallFrame(1));
  EXPECT_EQ(s.GetWait(), 3);
  EXPECT_FALSE(s.CallFrame(1));
  // The third tick of the extra wait ends it, so the group stops after 12 ticks, not 9. Wait and
  // time both go to 0.
  EXPECT_EQ(s.GetWait(), 0);  // the stop is final
  EXPECT_EQ(s.GetTime(), 0);
  // The flag was still set while the last frame waited again, so its clearing marks the real end
  // of play.
  EXPECT_FALSE(s.CheckOnceFlag());
  EXPECT_EQ(s.GetPattern(), 3);
}

TEST(AnimeStat, LoopsClearTheOnceFlag) {
  RvAnimeData data;
  ASSERT_TRUE(LoadAnm(data, MakeAnm({{{1, 1, 1}, {3, 2, 1}}, {{0, 3, 0}}})));
  RvAnimeStat s;
  s.SetAnimeData(&data);
  s.StartGroup(0);
  s.SetOnceFlag();
  // A plain step to the next frame keeps the flag.
  s.CallFrame(1);
  EXPECT_TRUE(s.CheckOnceFlag());
  s.CallFrame(1);  // the loop back to frame 0
  EXPECT_FALSE(s.CheckOnceFlag());
  // Starting a group clears it as well.
  s.SetOnceFlag();
  s.StartGroup(1);
  EXPECT_FALSE(s.CheckOnceFlag());
}

TEST(AnimeStat, StartGroupInitStatAndPause) {
  RvAnimeData data;
  ASSERT_TRUE(LoadAnm(data, MakeAnm({kTwo, {{0, 8, 0}}})));
  RvAnimeStat s;
  EXPECT_TRUE(s.CheckModified());
  // Without data nothing plays.
  EXPECT_FALSE(s.IsEnable());
  EXPECT_FALSE(s.StartFrame(0));
  EXPECT_FALSE(s.CallFrame(5));
  EXPECT_EQ(s.GetAnimeCount(0), 0);
  s.SetAnimeData(&data);
  // This is the fixed number of groups a head has room for, not the two that the data fills.
  EXPECT_EQ(s.GetGroupMax(), 16);
  ASSERT_TRUE(s.StartGroup(1));
  EXPECT_EQ(State(s), "1.0.8");
  // A group out of range is refused and the running one stays as it was.
  for (int g : {16, -1}) {
    EXPECT_FALSE(s.StartGroup(g));
    EXPECT_EQ(State(s), "1.0.8");
  }
  s.SetPause(true);
  s.SetOnceFlag();
  // Goes back to the first frame of group 0 and clears both the pause and the once flag, which
  // were set just above.
  EXPECT_TRUE(s.InitStat());
  EXPECT_FALSE(s.GetPause());
  EXPECT_FALSE(s.CheckOnceFlag());
  EXPECT_EQ(State(s), "0.0.5");
  s.SetPause(true);
  EXPECT_FALSE(s.CallFrame(3));
  // Ticks passed to a paused sequencer are lost, not saved up. That is why the frame still needs
  // its full 3 ticks after the pause ends.
  EXPECT_EQ(s.GetTime(), 0);
  s.SetPause(false);
  EXPECT_TRUE(s.CallFrame(3));
  EXPECT_EQ(State(s), "0.1.6");
  // A frame past the group shows nothing; the frame index stays.
  EXPECT_TRUE(s.StartFrame(7));
  EXPECT_EQ(State(s), "0.1.0");
  // Kind 0 is the one that stays put, so a missing frame does not lead on to another.
  EXPECT_EQ(s.GetKind(), 0);
}

TEST(AnimeStat, HeadOnlyFileShowsPatternZero) {
  RvAnimeData data;
  ASSERT_TRUE(LoadAnm(data, MakeAnm({})));
  // This 0 comes from the head of the file; an object without data would answer 1.
  EXPECT_EQ(data.GetPatCount(), 0);
  RvAnimeStat s;
  s.SetAnimeData(&data);
  // An empty group 0 is no failure: the start succeeds and shows pattern 0.
  EXPECT_TRUE(s.InitStat());
  EXPECT_EQ(State(s), "0.0.0");
  EXPECT_TRUE(s.CheckModified());
  EXPECT_FALSE(s.CallFrame(1));
}

// The sequencers share one generator, which each constructor advances by
// (tick count & 0xFFF) + 1 values.
class AnimeRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts the shared generator back to its initial state, so that a fresh RvRandom in a test runs
    // in step with it.
    RvAnimeStatRandom() = RvRandom();
    platform::SetTickCountSource([] { return std::uint32_t{0x12345}; });
  }
  // The tick source is shared by the whole program, so the fixed one must not stay behind for
  // other tests.
  void TearDown() override { platform::SetTickCountSource(nullptr); }
  // The low 12 bits of the fixed tick count 0x12345 are 0x345, so each constructor uses up 837 + 1
  // = 838 values.
  static constexpr int kDropped = 0x345 + 1;
};

TEST_F(AnimeRandom, ConstructorDrawsByTheTickCount) {
  RvRandom reference;
  // Two constructors advance the generator by 2 * 838 = 1676 values. The next values agree if
  // exactly that many were drawn.
  for (int i = 0; i < 2 * kDropped; ++i) reference.Rnd();
  RvAnimeStat first, second;
  EXPECT_EQ(RvAnimeStatRandom().Rnd(), reference.Rnd());
}

TEST_F(AnimeRandom, KindTwoWaitsARandomLengthBelowTheDuration) {
  RvAnimeData data;
  ASSERT_TRUE(LoadAnm(data, MakeAnm({{{2, 1, 7}, {3, 2, 0}}})));
  RvRandom reference;
  for (int i = 0; i < kDropped; ++i) reference.Rnd();
  RvAnimeStat s;
  s.SetAnimeData(&data);
  // Each start of the frame draws its own length.
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    s.StartGroup(0);
    // The reference draws once for each StartGroup. One draw too many or too few would put the two
    // generators out of step and show in the following rounds.
    const int expected = reference.Random(7);
    ASSERT_EQ(s.GetWait(), expected);
    seen.insert(s.GetWait());
  }
  EXPECT_EQ(seen.size(), 7u);  // 0 .. 6, all of them
  // Duration 1 always gives 0 without drawing.
  RvAnimeData one;
  ASSERT_TRUE(LoadAnm(one, MakeAnm({{{2, 1, 1}}})));
  s.SetAnimeData(&one);
  // The state is copied before and after the start, and the next values of the copies are
  // compared. Equal values mean that the start drew nothing, and the shared generator itself is
  // not advanced by the check.
  const RvRandom before = RvAnimeStatRandom();
  s.StartGroup(0);
  EXPECT_EQ(s.GetWait(), 0);
  RvRandom after = RvAnimeStatRandom(), copy = before;
  EXPECT_EQ(after.Rnd(), copy.Rnd());
}

}  // namespace
