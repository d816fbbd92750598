// The system record and the read-message table: marks and play time, the
// table's ranges against a plain model, its full-buffer stop, and the
// checks on a stored image.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Rvstd.h"
#include "game/Gamedata.h"

namespace {

// Accepted indexes run 0 to 199 for album and dictionary marks, 0 to 63 for flags and 0 to 7 for
// variables. Anything outside is dropped by the setters and reads as false or 0.
TEST(TSystemStatTest, MarksIgnoreIndexesOutsideTheirRange) {
  TSystemStat s;
  s.SetAlbumFlag(199);
  EXPECT_TRUE(s.GetAlbumFlag(199));
  // The snapshot is compared byte for byte after the refused calls, so a stray write into a
  // neighbouring field shows up even where no getter would reveal it.
  const TSystemStat before = s;
  s.SetAlbumFlag(200);
  s.SetAlbumFlag(-1);
  s.SetDictFlag(200, true);
  s.SetFlag(64, true);
  s.SetVar(8, 1);
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
  EXPECT_FALSE(s.GetAlbumFlag(200));
  EXPECT_FALSE(s.GetDictFlag(-1));
  EXPECT_EQ(s.GetVar(8), 0);

  s.SetDictFlag(0, true);
  s.SetDictFlag(199, true);
  s.SetDictFlag(0, false);
  EXPECT_FALSE(s.GetDictFlag(0));
  EXPECT_TRUE(s.GetDictFlag(199));
  s.SetFlag(63, true);
  s.SetVar(7, -4);
  // Bits fill each byte from the low end: flag 63 is byte 7, bit 7, and mark 199 is 24 * 8 + 7, so
  // byte 24, bit 7. Both give 0x80.
  EXPECT_EQ(s.FFlags[7], 0x80);
  EXPECT_EQ(s.GetVar(7), -4);
  EXPECT_EQ(s.FAlbumFlags[24], 0x80);
  EXPECT_EQ(s.FDictFlags[24], 0x80);
}

TEST(TSystemStatTest, PlayTime) {
  TSystemStat s;
  s.AddPlayTime(9999);
  s.AddPlayTime(10000);  // a step this long is no frame's
  EXPECT_EQ(s.GetPlayTime(), 9999u);
  s.AddPlayTime(-5);
  EXPECT_EQ(s.GetPlayTime(), 9994u);
  // 9994 - 9999 would be -5; the unsigned total has to stop at 0 rather than wrap to a huge value.
  s.AddPlayTime(-9999);
  EXPECT_EQ(s.GetPlayTime(), 0u);  // never below zero
  // INT32_MIN has no positive counterpart in 32 bits, so the subtraction cannot be done by simply
  // negating the step.
  s.AddPlayTime(INT32_MIN);
  EXPECT_EQ(s.GetPlayTime(), 0u);

  // The stored bytes carry the count at offset 96.
  s.AddPlayTime(0x1234);
  // CopyTo and CopyFrom take no length, so the buffer has to hold the whole record.
  unsigned char bytes[sizeof(TSystemStat)];
  s.CopyTo(bytes);
  EXPECT_EQ(RvGetLE32(bytes + 96), 0x1234u);
  EXPECT_EQ(RvGetLE32(bytes + 100), 0u);
  TSystemStat t;
  t.CopyFrom(bytes);
  EXPECT_EQ(t.GetPlayTime(), 0x1234u);
  EXPECT_EQ(std::memcmp(&s, &t, sizeof s), 0);

  // Frames add from more than one thread.
  TSystemStat shared;
  std::vector<std::thread> threads;
  // 4 threads * 10,000 steps * 3 = 120,000. A single lost update would leave the total short, and
  // the joins come first so that no step is still pending when it is read.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&shared] {
      for (int k = 0; k < 10000; ++k) shared.AddPlayTime(3);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.GetPlayTime(), 120000u);
}

// A stored table from records of (script, stamp, ranges).
struct Record {
  // Both ends of a range are inclusive, so {4, 4} is one message.
  int script;
  int stamp;
  std::vector<std::pair<unsigned, unsigned>> ranges;
};
// The layout, all little-endian: an 8-byte header with the bytes used and the record count, then
// per record the payload bytes, script and stamp (12 bytes) and 4 bytes per range. Records {1, 5,
// two ranges} and {2, 6, none} take 8 + 12 + 8 + 12 = 40 bytes.
std::vector<unsigned char> Image(const std::vector<Record>& records) {
  std::vector<unsigned char> b(8);
  const auto put32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  for (const Record& r : records) {
    put32(static_cast<std::uint32_t>(r.ranges.size() * 4));
    put32(static_cast<std::uint32_t>(r.script));
    put32(static_cast<std::uint32_t>(r.stamp));
    for (auto [lo, hi] : r.ranges) {
      b.push_back(static_cast<unsigned char>(lo));
      b.push_back(static_cast<unsigned char>(lo >> 8));
      b.push_back(static_cast<unsigned char>(hi));
      b.push_back(static_cast<unsigned char>(hi >> 8));
    }
  }
  // The header is filled in last because the total, which counts the header itself, is known only
  // once the records are appended.
  RvPutLE32(b.data(), static_cast<std::uint32_t>(b.size()));
  RvPutLE32(b.data() + 4, static_cast<std::uint32_t>(records.size()));
  return b;
}
std::vector<unsigned char> Contents(const TReadMesTable& t) {
  return {t.GetData(), t.GetData() + t.GetSize()};
}

TEST(TReadMesTableTest, RangesJoinAndStayApart) {
  struct Case {
    const char* what;
    std::vector<int> marks;
    std::vector<std::pair<unsigned, unsigned>> ranges;
  };
  // Stored ranges stay sorted, and neighbours merge: 3, 4 and 6, 7, 8 are two ranges until 5 makes
  // them 3 to 8. With 0xFFFF the successor does not fit 16 bits; if it wrapped to 0, that range
  // would wrongly join message 0.
  const Case cases[] = {
      {"5, 7, then 6", {5, 7, 6}, {{5, 7}}},
      {"0, then 1", {0, 1}, {{0, 1}}},
      {"descending", {9, 3, 1}, {{1, 1}, {3, 3}, {9, 9}}},
      {"below a range", {6, 5}, {{5, 6}}},
      {"a gap closed joins both", {3, 4, 6, 7, 8, 5}, {{3, 8}}},
      {"marked twice", {2, 2, 2}, {{2, 2}}},
      {"the highest id", {0xFFFF, 0xFFFE, 0}, {{0, 0}, {0xFFFE, 0xFFFF}}},
  };
  for (const Case& c : cases) {
    TReadMesTable t;
    // The script needs a record before anything is marked, since marks for an unknown script are
    // dropped.
    t.SelectScript(3, 9);
    for (int m : c.marks) t.MarkRead(ReadMesKey(3, m));
    // Comparing the whole image also checks the order of the ranges, their number and the header,
    // which IsRead alone would not.
    EXPECT_EQ(Contents(t), Image({{3, 9, c.ranges}})) << c.what;
    for (int m : c.marks) EXPECT_TRUE(t.IsRead(ReadMesKey(3, m))) << c.what;
  }
}

TEST(TReadMesTableTest, ScriptsStampsAndUnknownScripts) {
  TReadMesTable t;
  EXPECT_EQ(Contents(t), Image({}));
  t.MarkRead(ReadMesKey(1, 4));  // no record: nothing is kept
  EXPECT_FALSE(t.IsRead(ReadMesKey(1, 4)));
  EXPECT_EQ(t.GetSize(), 8);

  t.SelectScript(1, 100);
  t.SelectScript(2, 200);
  t.MarkRead(ReadMesKey(1, 4));
  t.MarkRead(ReadMesKey(2, 4));
  t.MarkRead(ReadMesKey(1, 9));  // the first record grows; the second moves up
  EXPECT_EQ(Contents(t), Image({{1, 100, {{4, 4}, {9, 9}}}, {2, 200, {{4, 4}}}}));

  t.SelectScript(1, 100);  // the same stamp keeps what was read
  EXPECT_TRUE(t.IsRead(ReadMesKey(1, 9)));
  // The new stamp removes two ranges, 8 bytes, from the first record, so the second one moves down
  // and must still be found there.
  t.SelectScript(1, 101);  // a changed script starts again
  EXPECT_FALSE(t.IsRead(ReadMesKey(1, 4)));
  EXPECT_TRUE(t.IsRead(ReadMesKey(2, 4)));
  EXPECT_EQ(Contents(t), Image({{1, 101, {}}, {2, 200, {{4, 4}}}}));
}

// Random marks and stamp changes on a few scripts, against sets of read ids.
TEST(TReadMesTableTest, AgreesWithAModel) {
  // The seed is fixed and the raw generator output is used, so a failing step number can be
  // reproduced.
  std::mt19937 random(1234);
  TReadMesTable t;
  std::map<int, std::pair<int, std::set<int>>> model;  // script -> stamp, ids
  for (int step = 0; step < 4000; ++step) {
    // Five scripts and 48 ids are few enough that marks often repeat, touch or close gaps.
    const int script = static_cast<int>(random() % 5);
    const int id = static_cast<int>(random() % 48);
    switch (random() % 10) {
      case 0: {
        const int stamp = static_cast<int>(random() % 3);
        t.SelectScript(script, stamp);
        auto found = model.find(script);
        if (found == model.end())
          model[script] = {stamp, {}};
        else if (found->second.first != stamp)
          found->second = {stamp, {}};
        break;
      }
      default:
        t.MarkRead(ReadMesKey(script, id));
        // Like the table, the model ignores marks for a script that was never selected. The count
        // check must come before operator[], which would otherwise create the script.
        if (model.count(script)) model[script].second.insert(id);
    }
    // All 240 keys are checked after each step, so a change that damages another script's record
    // is caught at the step that caused it.
    for (int s = 0; s < 5; ++s) {
      for (int m = 0; m < 48; ++m) {
        const bool expected = model.count(s) && model[s].second.count(m);
        ASSERT_EQ(t.IsRead(ReadMesKey(s, m)), expected) << "step " << step << " " << s << ":" << m;
      }
    }
    // The table is always one its own loader accepts.
    TReadMesTable copy;
    ASSERT_TRUE(copy.Load(t.GetData(), t.GetSize())) << step;
  }
}

TEST(TReadMesTableTest, AFullBufferStopsNewRangesButStillJoins) {
  // Ranges (0,0), (2,2), ... : 65,528 bytes, room for one more range.
  Record full{0, 0, {}};
  // Even ids leave a gap of one between ranges, so none merge. 8 + 12 + 16,377 * 4 = 65,528 bytes,
  // and the last id is 2 * 16,376 = 32,752.
  for (unsigned id = 0; full.ranges.size() < 16377; id += 2) full.ranges.push_back({id, id});
  const auto image = Image({full});
  ASSERT_EQ(image.size(), 65528u);
  TReadMesTable t;
  ASSERT_TRUE(t.Load(image.data(), static_cast<int>(image.size())));
  const int last = static_cast<int>(full.ranges.back().second);

  t.MarkRead(ReadMesKey(0, last + 10));  // the last range that fits
  EXPECT_EQ(t.GetSize(), 65532);
  EXPECT_TRUE(t.IsRead(ReadMesKey(0, last + 10)));
  t.MarkRead(ReadMesKey(0, last + 20));  // used + 4 would reach 65,536
  EXPECT_FALSE(t.IsRead(ReadMesKey(0, last + 20)));
  t.SelectScript(7, 0);  // nor does a new script fit
  t.MarkRead(ReadMesKey(7, 1));
  EXPECT_FALSE(t.IsRead(ReadMesKey(7, 1)));
  EXPECT_EQ(t.GetSize(), 65532);

  t.MarkRead(ReadMesKey(0, last + 11));  // extends a range
  t.MarkRead(ReadMesKey(0, 1));          // joins (0,0) and (2,2)
  EXPECT_TRUE(t.IsRead(ReadMesKey(0, last + 11)));
  EXPECT_TRUE(t.IsRead(ReadMesKey(0, 1)));
  EXPECT_TRUE(t.IsRead(ReadMesKey(0, 2)));
  EXPECT_FALSE(t.IsRead(ReadMesKey(0, 3)));
  // The extension took no space and the join turned two ranges into one: 65,532 - 4 = 65,528.
  EXPECT_EQ(t.GetSize(), 65528);
  t.MarkRead(ReadMesKey(0, last + 20));  // room again
  EXPECT_TRUE(t.IsRead(ReadMesKey(0, last + 20)));
  TReadMesTable copy;
  EXPECT_TRUE(copy.Load(t.GetData(), t.GetSize()));
}

TEST(TReadMesTableTest, LoadTakesOnlyConsistentImages) {
  // The image is 40 bytes. The edits below rely on these offsets: 0 used bytes, 4 record count, 8
  // first payload size, 20 the first end of range 0 to 3.
  const auto good = Image({{1, 5, {{0, 3}, {5, 5}}}, {2, 6, {}}});
  TReadMesTable t;
  // The table starts with contents of its own, so a refused load can be seen to leave them alone.
  t.SelectScript(9, 9);
  t.MarkRead(ReadMesKey(9, 9));
  const auto before = Contents(t);

  // Each change is applied to a fresh copy of the good image, so a case carries only its own
  // damage.
  const auto with = [&](auto change) {
    auto b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> image;
  };
  const Case bad[] = {
      {"shorter than the header", std::vector<unsigned char>(good.begin(), good.begin() + 7)},
      {"used bytes not the size", with([](auto& b) { RvPutLE32(b.data(), 44); })},
      {"a header of 4 bytes", {4, 0, 0, 0}},
      {"negative record count", with([](auto& b) { RvPutLE32(b.data() + 4, 0xFFFFFFFF); })},
      {"more records than bytes", with([](auto& b) { RvPutLE32(b.data() + 4, 3); })},
      {"fewer records than bytes", with([](auto& b) { RvPutLE32(b.data() + 4, 1); })},
      {"negative payload", with([](auto& b) { RvPutLE32(b.data() + 8, 0xFFFFFFFC); })},
      {"payload not a multiple of 4", with([](auto& b) { RvPutLE32(b.data() + 8, 6); })},
      {"payload past the end", with([](auto& b) { RvPutLE32(b.data() + 8, 400); })},
      {"range first above last", with([](auto& b) { RvPutLE16(b.data() + 20, 4); })},
      {"ranges out of order", Image({{1, 5, {{5, 5}, {0, 3}}}})},
      {"ranges touching", Image({{1, 5, {{0, 3}, {4, 5}}}})},
      {"ranges overlapping", Image({{1, 5, {{0, 3}, {3, 5}}}})},
      {"bytes after the last record", with([](auto& b) {
         b.resize(b.size() + 4);
         // The used-bytes field is raised along with the size; otherwise the size mismatch would
         // reject the image before the surplus bytes mattered.
         RvPutLE32(b.data(), static_cast<std::uint32_t>(b.size()));
       })},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(t.Load(c.image.data(), static_cast<int>(c.image.size()))) << c.what;
    EXPECT_EQ(Contents(t), before) << c.what;
  }
  // Sizes of 65,536 or more are never a table.
  std::vector<unsigned char> huge(TReadMesTable::BufferSize);
  // The header agrees with the length, so the mismatch check is not what refuses this image.
  RvPutLE32(huge.data(), TReadMesTable::BufferSize);
  EXPECT_FALSE(t.Load(huge.data(), TReadMesTable::BufferSize));
  EXPECT_FALSE(t.Load(nullptr, 8));
  EXPECT_EQ(Contents(t), before);

  ASSERT_TRUE(t.Load(good.data(), static_cast<int>(good.size())));
  EXPECT_EQ(Contents(t), good);
  EXPECT_FALSE(t.IsRead(ReadMesKey(9, 9)));  // the old table, cache and all, is gone
  EXPECT_TRUE(t.IsRead(ReadMesKey(1, 3)));
  EXPECT_FALSE(t.IsRead(ReadMesKey(1, 4)));
  EXPECT_TRUE(t.IsRead(ReadMesKey(1, 5)));
  // Message 4 fills the gap between 0 to 3 and 5 to 5, which shows that a loaded table can still
  // be changed.
  t.MarkRead(ReadMesKey(1, 4));
  EXPECT_EQ(Contents(t), Image({{1, 5, {{0, 5}}}, {2, 6, {}}}));
}

}  // namespace
