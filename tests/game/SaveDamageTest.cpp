// Damaged and foreign saves: every one is refused whole, and the records it
// would have filled (the caller's outputs, GameStat and GameStatBackup,
// SystemStat and ReadMesTable) stay exactly as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/Rvrange.h"
#include "foundation/Rvstd.h"
#include "game/Gamesave.h"
#include "support/Files.h"
#include "support/Savefolder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testsupport::FillBusyState;

// The buffer allows twice the input plus 64 bytes; the vector is then cut to what the coder wrote,
// so no unused bytes follow the code in a file. EXPECT is used because ASSERT cannot stand in a
// function that returns a value.
Bytes Code(const Bytes& raw) {
  Bytes out(raw.size() * 2 + 64);
  RvRangeEncode encoder;
  EXPECT_TRUE(encoder.Create());
  EXPECT_TRUE(encoder.Encode(raw.data(), out.data(), static_cast<int>(raw.size()),
                             static_cast<int>(out.size())));
  out.resize(static_cast<std::size_t>(encoder.OutSize()));
  return out;
}

// Takes a by value, so the caller's header or record stays whole for the next case.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Four bytes of magic, two of version (0, 2) and two that the reader does not check. The system
// file uses the same letters in another order, V L N X.
const Bytes kSlotHeader = {'V', 'X', 'L', 'N', 0, 2, 0, 0};

// A slot block as the writer lays it out, from two records and an extra.
Bytes Block(const TGameStat& state, const TGameStat& snapshot, std::int32_t extraSize) {
  // The vector starts as zeros, so the extra area stays zero whatever extraSize says. The size is
  // stored unchecked, which lets a test put -1 or 52,977 into an otherwise good block.
  Bytes block(SlotBlockSize);
  std::memcpy(block.data(), &state, sizeof state);
  std::memcpy(block.data() + SlotSnapshotOffset, &snapshot, sizeof snapshot);
  RvPutLE32(block.data() + SlotExtraSizeOffset, static_cast<std::uint32_t>(extraSize));
  return block;
}

Bytes SlotFile(const Bytes& block) {
  return Concat(kSlotHeader, Code(block));
}

// r goes into the header as given and is not taken from raw.size(), so a test can make the two
// disagree. It is little-endian at offset 8, and the code starts at offset 12.
Bytes SystemFile(std::int32_t r, const Bytes& raw) {
  Bytes header = {'V', 'L', 'N', 'X', 0, 2, 0, 0, 0, 0, 0, 0};
  RvPutLE32(header.data() + 8, static_cast<std::uint32_t>(r));
  return Concat(header, Code(raw));
}

class SaveDamageTest : public testing::Test {
 protected:
  SaveDamageTest()
      : state_(std::make_unique<TGameStat>()), snapshot_(std::make_unique<TGameStat>()) {
    // Each of the four records gets its own seed, so a load that wrote to the wrong one, or
    // exchanged two, would show in the comparisons.
    FillBusyState(*state_, 1);
    FillBusyState(*snapshot_, 2);
    // What the game holds before a load: something else again.
    FillBusyState(GameStat, 3);
    FillBusyState(GameStatBackup, 4);
    // Values other than the defaults, so a refused load that had cleared the system record or the
    // table first would be noticed too.
    SystemStat.SetVar(2, 77);
    SystemStat.SetAlbumFlag(5);
    ReadMesTable.SelectScript(4, 9);
    ReadMesTable.MarkRead(ReadMesKey(4, 10));
  }

  Bytes GoodBlock() const { return Block(*state_, *snapshot_, 0); }

  // Refused by the reader in memory with its outputs untouched, and as the
  // file of slot 5 with the game's records untouched.
  void ExpectSlotRefused(const Bytes& file, const std::string& what) {
    SCOPED_TRACE(what);
    auto outState = std::make_unique<TGameStat>();
    auto outSnapshot = std::make_unique<TGameStat>();
    // Two different fill patterns, so a partial write to either output shows. The copies are taken
    // after the fill, and memcmp then covers the whole record.
    std::memset(static_cast<void*>(outState.get()), 0x5A, sizeof(TGameStat));
    std::memset(static_cast<void*>(outSnapshot.get()), 0xA5, sizeof(TGameStat));
    const auto stateBefore = std::make_unique<TGameStat>(*outState);
    const auto snapshotBefore = std::make_unique<TGameStat>(*outSnapshot);
    // extra points at a local byte and extraSize holds -7, so even a reader that set them to null
    // and 0 before refusing would fail here.
    unsigned char sentinel = 0;
    unsigned char* extra = &sentinel;
    int extraSize = -7;
    EXPECT_FALSE(ReadSlotSaveData(outState.get(), outSnapshot.get(), &extra, &extraSize,
                                  file.data(), static_cast<int>(file.size())));
    EXPECT_EQ(std::memcmp(outState.get(), stateBefore.get(), sizeof(TGameStat)), 0);
    EXPECT_EQ(std::memcmp(outSnapshot.get(), snapshotBefore.get(), sizeof(TGameStat)), 0);
    EXPECT_EQ(extra, &sentinel);
    EXPECT_EQ(extraSize, -7);

    // The same bytes again, now through the file. LoadGame has no output parameters and fills the
    // two globals, so these are copied just before the call.
    testsupport::WriteText(saves_.SlotPath(5), std::string(file.begin(), file.end()));
    const auto game = std::make_unique<TGameStat>(GameStat);
    const auto backup = std::make_unique<TGameStat>(GameStatBackup);
    EXPECT_FALSE(LoadGame(5));
    EXPECT_EQ(std::memcmp(&GameStat, game.get(), sizeof(TGameStat)), 0);
    EXPECT_EQ(std::memcmp(&GameStatBackup, backup.get(), sizeof(TGameStat)), 0);
    TSlotSaveInfo info;
    // The save screen's reader refuses the contents too, but still reports that a file is there.
    EXPECT_FALSE(ReadSlotSaveInfo(5, &info));
    EXPECT_TRUE(info.found);
  }

  // Compares with state_, so it suits only files whose first record was built from state_. The
  // null outputs show that a caller may leave out the snapshot and the extra block.
  void ExpectSlotAccepted(const Bytes& file, const std::string& what) {
    SCOPED_TRACE(what);
    auto out = std::make_unique<TGameStat>();
    EXPECT_TRUE(ReadSlotSaveData(out.get(), nullptr, nullptr, nullptr, file.data(),
                                 static_cast<int>(file.size())));
    EXPECT_EQ(std::memcmp(out.get(), state_.get(), sizeof(TGameStat)), 0);
  }

  void ExpectSystemRefused(const Bytes& file, const std::string& what) {
    SCOPED_TRACE(what);
    // ReadSystemSaveData fills SystemStat and ReadMesTable directly. Both are copied before the
    // first read and compared once after the two reads, from memory and from the file.
    Bytes record(sizeof(TSystemStat));
    SystemStat.CopyTo(record.data());
    const Bytes table(ReadMesTable.GetData(), ReadMesTable.GetData() + ReadMesTable.GetSize());
    EXPECT_FALSE(ReadSystemSaveData(file.data(), static_cast<int>(file.size())));
    testsupport::WriteText(saves_.SystemPath(), std::string(file.begin(), file.end()));
    EXPECT_FALSE(LoadSystemData());
    Bytes after(sizeof(TSystemStat));
    SystemStat.CopyTo(after.data());
    EXPECT_EQ(after, record);
    EXPECT_EQ(Bytes(ReadMesTable.GetData(), ReadMesTable.GetData() + ReadMesTable.GetSize()),
              table);
  }

  testsupport::SaveFolder saves_;
  std::unique_ptr<TGameStat> state_;
  std::unique_ptr<TGameStat> snapshot_;
};

TEST_F(SaveDamageTest, SlotFilesWithABadHeaderBlockOrExtraSize) {
  // Proved acceptable first, so that a refusal of a changed copy can be laid to the change.
  const Bytes good = SlotFile(GoodBlock());
  ExpectSlotAccepted(good, "the file as written");

  Bytes v3 = good;
  v3[5] = 3;
  ExpectSlotRefused(v3, "version 00 03");
  Bytes magic = good;
  magic[0] = 'W';
  ExpectSlotRefused(magic, "another magic");
  ExpectSlotRefused(Concat({'V', 'L', 'N', 'X', 0, 2, 0, 0}, Code(GoodBlock())),
                    "the system magic");
  Bytes free67 = good;
  free67[6] = 0x12;
  free67[7] = 0xFF;
  ExpectSlotAccepted(free67, "bytes 6 and 7 not zero");

  // A block is 176,716 bytes raw, so these two files hold 176,715 and 176,717 with a good header.
  Bytes shortBlock = GoodBlock();
  shortBlock.pop_back();
  ExpectSlotRefused(SlotFile(shortBlock), "a block one byte short: the code ends early");
  Bytes longBlock = GoodBlock();
  longBlock.push_back(0);
  ExpectSlotRefused(SlotFile(longBlock), "a block one byte long");

  // The extra area starts at 123,740 and the block ends at 176,716, which leaves 52,976 bytes. A
  // size of 52,977 would reach one byte past the block.
  ExpectSlotRefused(SlotFile(Block(*state_, *snapshot_, -1)), "extra size -1");
  ExpectSlotRefused(SlotFile(Block(*state_, *snapshot_, 52977)), "extra size 52,977");
  ExpectSlotAccepted(SlotFile(Block(*state_, *snapshot_, 52976)), "extra size 52,976");

  // resize appends zeros behind the code, so the header and the coded block in front are still
  // good.
  Bytes padded = good;
  padded.resize(SlotSaveImageSize + 1);
  ExpectSlotRefused(padded, "longer than the largest image");
}

TEST_F(SaveDamageTest, SlotFilesWithRecordsTheGameCouldNotUse) {
  struct Case {
    const char* what;
    std::function<void(TGameStat&)> damage;
  };
  // Each entry breaks one field of a valid record. The two text cases overwrite the NUL, so a
  // search for the end of the text would run out of the field.
  const Case cases[] = {
      {"stack top 257", [](TGameStat& s) { s.FStackTop = 257; }},
      {"65 frames", [](TGameStat& s) { s.FFrameCount = 65; }},
      {"a frame in use with a negative top", [](TGameStat& s) { s.FFrames[0].FStackTop = -4; }},
      {"backlog head 1000", [](TGameStat& s) { s.FBacklogHead = 1000; }},
      {"month 13", [](TGameStat& s) { s.FMonth = 13; }},
      {"a cell without NUL", [](TGameStat& s) { std::memset(s.FBacklog[500].FText, 'x', 53); }},
      {"a scene name without NUL", [](TGameStat& s) { std::memset(s.FSceneName, 'x', 64); }},
      {"wait type 5", [](TGameStat& s) { s.FWaitType = 5; }},
      {"pc -1", [](TGameStat& s) { s.FPc = -1; }},
  };
  for (const Case& c : cases) {
    // A new copy for each case keeps the damages apart. Each goes once into the state and once
    // into the snapshot beside a good record, so both must be checked before either is handed out.
    auto bad = std::make_unique<TGameStat>(*state_);
    c.damage(*bad);
    ExpectSlotRefused(SlotFile(Block(*bad, *snapshot_, 0)), std::string(c.what) + " in the state");
    ExpectSlotRefused(SlotFile(Block(*state_, *bad, 0)), std::string(c.what) + " in the snapshot");
  }
}

// Every cut length, in four interleaved shares so that each share stays
// short under the sanitizers.
class SaveTruncationTest : public SaveDamageTest, public testing::WithParamInterface<int> {};

TEST_P(SaveTruncationTest, EveryTruncationOfASlotFileIsRefused) {
  const Bytes good = SlotFile(GoodBlock());
  // Share p takes the lengths p, p + 4, p + 8 and so on; with p from 0 to 3 each length below the
  // full size is tried once.
  for (std::size_t n = static_cast<std::size_t>(GetParam()); n < good.size(); n += 4) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    unsigned char* extra = nullptr;
    int extraSize = -1;
    // Starts as snapshot_, which differs from the state in the file, so a state copied out before
    // the refusal would be seen.
    auto out = std::make_unique<TGameStat>(*snapshot_);
    ASSERT_FALSE(ReadSlotSaveData(out.get(), nullptr, &extra, &extraSize, cut.data(),
                                  static_cast<int>(cut.size())))
        << n << " of " << good.size() << " bytes";
    ASSERT_EQ(std::memcmp(out.get(), snapshot_.get(), sizeof(TGameStat)), 0) << n;
    ASSERT_EQ(extraSize, -1) << n;
  }
}
INSTANTIATE_TEST_SUITE_P(Shares, SaveTruncationTest, testing::Range(0, 4));

TEST_F(SaveDamageTest, TruncatedSlotFilesLeaveTheGameAsItWas) {
  // The test of every cut reads from memory only; these few lengths also go through a file and
  // LoadGame. Length 7 is one byte short of the header.
  const Bytes good = SlotFile(GoodBlock());
  // The cut in the header, in the code, one byte short.
  for (std::size_t n : {std::size_t{0}, std::size_t{7}, good.size() / 2, good.size() - 1})
    ExpectSlotRefused(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)),
                      "cut to " + std::to_string(n));
}

// Without a checksum a flipped bit may still decode to records that pass
// every check; what must never happen is an output filled from a file that
// was then refused, or records taken that the game cannot use.
TEST_F(SaveDamageTest, BitFlipsAreRefusedOrGiveUsableRecords) {
  const Bytes good = SlotFile(Block(*state_, *snapshot_, 3));
  // A fixed seed gives the same 300 flips in each run, so a failure can be repeated.
  std::mt19937 random(20260105);
  for (int i = 0; i < 300; ++i) {
    Bytes flipped = good;
    const std::size_t at = random() % flipped.size();
    flipped[at] ^= static_cast<unsigned char>(1u << (random() % 8));
    auto out = std::make_unique<TGameStat>();
    std::memset(static_cast<void*>(out.get()), 0x5A, sizeof(TGameStat));
    const auto before = std::make_unique<TGameStat>(*out);
    auto outSnapshot = std::make_unique<TGameStat>();
    unsigned char* extra = nullptr;
    int extraSize = -1;
    if (ReadSlotSaveData(out.get(), outSnapshot.get(), &extra, &extraSize, flipped.data(),
                         static_cast<int>(flipped.size()))) {
      // Bytes 0 to 3 are the magic and 4 and 5 the version, so a flip there must be refused. From
      // byte 6 on either outcome is allowed.
      EXPECT_GE(at, 6u) << "a flip in the magic or version is accepted";
      EXPECT_TRUE(out->Validate() && outSnapshot->Validate()) << at;
      EXPECT_TRUE(extraSize >= 0 && extraSize <= SlotExtraMax) << at;
      RvMemFree(MemMan, extra);
    } else {
      EXPECT_EQ(std::memcmp(out.get(), before.get(), sizeof(TGameStat)), 0) << at;
      EXPECT_EQ(extraSize, -1) << at;
    }
  }
}

TEST_F(SaveDamageTest, SystemFilesWithABadHeaderLengthOrTable) {
  TSystemStat other;
  other.SetVar(0, 1234);
  other.SetFlag(63, true);
  Bytes raw(sizeof(TSystemStat));
  other.CopyTo(raw.data());
  // Two little-endian numbers: the bytes used, these 8 included, and the count of records, here 0.
  // Behind the 104 bytes of the record this makes R = 112.
  const Bytes emptyTable = {8, 0, 0, 0, 0, 0, 0, 0};
  const Bytes goodRaw = Concat(raw, emptyTable);
  const Bytes good = SystemFile(112, goodRaw);

  {
    SCOPED_TRACE("the file as written, and bytes 6 and 7 not zero");
    Bytes free67 = good;
    free67[6] = 1;
    free67[7] = 2;
    ASSERT_TRUE(ReadSystemSaveData(free67.data(), static_cast<int>(free67.size())));
    EXPECT_EQ(SystemStat.GetVar(0), 1234);
    EXPECT_TRUE(SystemStat.GetFlag(63));
    EXPECT_EQ(ReadMesTable.GetSize(), 8);
    // The accepted read made the globals equal to the file. These two calls make them differ
    // again; otherwise a later file wrongly taken could go unnoticed.
    ReadMesTable.SelectScript(4, 9);
    SystemStat.SetVar(0, 0);
  }

  Bytes v3 = good;
  v3[5] = 3;
  ExpectSystemRefused(v3, "version 00 03");
  ExpectSystemRefused(Concat({'V', 'X', 'L', 'N', 0, 2, 0, 0, 112, 0, 0, 0}, Code(goodRaw)),
                      "the slot magic");
  ExpectSystemRefused(SystemFile(103, Bytes(goodRaw.begin(), goodRaw.begin() + 103)), "R = 103");
  // 104 + 65,536 = 65,640 bytes. The used count is set to 65,536 to agree with R, so a mismatch of
  // the two is not what refuses the file.
  Bytes huge = Concat(raw, Bytes(65536, 0));
  RvPutLE32(huge.data() + 104, 65536);
  ExpectSystemRefused(SystemFile(65640, huge), "R = 65,640");
  ExpectSystemRefused(SystemFile(113, goodRaw), "R one more than the code holds");
  ExpectSystemRefused(SystemFile(111, goodRaw), "R one less than the code holds");

  // A table that its loader refuses takes the record down with it.
  ExpectSystemRefused(SystemFile(116, Concat(raw, {8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4})),
                      "used bytes not R - 104");
  // The count promises one record, but the 8 used bytes end with the count itself.
  ExpectSystemRefused(SystemFile(112, Concat(raw, {8, 0, 0, 0, 1, 0, 0, 0})),
                      "a record past the used bytes");
  // The lengths agree, 104 + 24 = 128; the last four bytes are the range, first 9 and last 5.
  ExpectSystemRefused(SystemFile(128, Concat(raw, {24, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0,
                                                   3,  0, 0, 0, 0, 0, 0, 0, 9, 0, 5, 0})),
                      "a range whose first is above its last");
  ExpectSystemRefused(SystemFile(108, Concat(raw, {8, 0, 0, 0})),
                      "a table shorter than its header");

  // With at most 12 + 2 * 112 + 64 = 300 bytes, this file is short enough to try every cut both in
  // memory and on disk.
  for (std::size_t n = 0; n < good.size(); ++n)
    ExpectSystemRefused(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)),
                        "cut to " + std::to_string(n));
  Bytes padded = good;
  padded.resize(SystemSaveImageSize + 1);
  ExpectSystemRefused(padded, "longer than the largest image");
}

}  // namespace
