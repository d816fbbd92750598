// The system save and the slot saves as files: their bytes, round trips of
// both, the extra block, file names, failed writes, damaged files set aside,
// fresh files left by killed saves, and what the save screen reads of a slot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvrange.h"
#include "foundation/Rvstd.h"
#include "game/Gamesave.h"
#include "graphics/Lurgbdib.h"
#include "platform/Codepage.h"
#include "platform/Replacefile.h"
#include "support/Files.h"
#include "support/Savefolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FillBusyState;
using testsupport::ReadText;
using testsupport::WriteText;

// Turns the chars of a file read as text into unsigned bytes, so that values above 127 compare
// with numbers and record bytes as they should.
std::vector<unsigned char> Bytes(const std::string& s) {
  return std::vector<unsigned char>(s.begin(), s.end());
}

// The raw bytes under a file's header, by the coder alone.
std::vector<unsigned char> DecodeBody(const std::vector<unsigned char>& file, int header, int raw) {
  // One byte more room than expected: a body that decodes to more than raw bytes then shows in
  // OutSize and is not hidden by the end of the buffer. The spare byte is cut off before the
  // return.
  std::vector<unsigned char> out(static_cast<std::size_t>(raw) + 1);
  RvRangeDecode decoder;
  EXPECT_TRUE(decoder.Create());
  EXPECT_TRUE(decoder.Decode(file.data() + header, out.data(),
                             static_cast<int>(file.size()) - header, raw + 1));
  EXPECT_EQ(decoder.OutSize(), raw);
  out.resize(static_cast<std::size_t>(raw));
  return out;
}

// Compares the raw memory, padding included, because the file stores the records as they lie in
// memory. Two records with equal fields but different padding count as different.
bool SameRecord(const TGameStat& a, const TGameStat& b) {
  return std::memcmp(&a, &b, sizeof(TGameStat)) == 0;
}

// A copy of the system record as bytes, to be held across a save, a reset or a load of the global.
std::vector<unsigned char> SystemBytes() {
  std::vector<unsigned char> b(sizeof(TSystemStat));
  SystemStat.CopyTo(b.data());
  return b;
}

std::vector<unsigned char> TableBytes() {
  return std::vector<unsigned char>(ReadMesTable.GetData(),
                                    ReadMesTable.GetData() + ReadMesTable.GetSize());
}

// Names in the folder that start with a dot: fresh files of replacements.
std::vector<std::string> FreshFiles(const std::string& folder) {
  std::vector<std::string> names;
  // The iterator leaves out the entries for the folder itself and its parent, so a leading dot
  // means a real file here. The order is not specified; a test that compares the whole list has to
  // sort it first.
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

class SaveFilesTest : public testing::Test {
 protected:
  // The faults are global to the process. Clearing them here also covers a test that an ASSERT
  // ended early, which would otherwise make the saves of the next test fail.
  void TearDown() override { platform::SetReplaceFaultsForTesting({}); }
  testsupport::SaveFolder saves_;
};

TEST_F(SaveFilesTest, SlotFileIsTheHeaderAndTheCodedBlock) {
  // Different seeds for the two records, so that a file with them exchanged would not pass.
  FillBusyState(GameStat, 1);
  FillBusyState(GameStatBackup, 2);
  const std::string extra = "thumbnail bytes";
  ASSERT_TRUE(SaveGame(5, extra.data(), static_cast<int>(extra.size())));

  const auto file = Bytes(ReadText(saves_.SlotPath(5)));
  ASSERT_GT(file.size(), 8u);
  // The length 8 has to be given: built from the literal alone, the string would end at the first
  // NUL, after VXLN.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("VXLN\0\2\0\0", 8));
  // 176,716 = 2 * 61,868 for the records + 4 for the extra size + 52,976 for the extra area. The
  // numbers are written out here and not taken from the constants, so a changed constant cannot
  // move the format unnoticed.
  const auto block = DecodeBody(file, 8, 176716);
  EXPECT_EQ(std::memcmp(block.data(), &GameStat, 61868), 0);
  EXPECT_EQ(std::memcmp(block.data() + 61868, &GameStatBackup, 61868), 0);
  EXPECT_EQ(RvGetLE32(block.data() + 123736), extra.size());
  EXPECT_EQ(std::string(block.begin() + 123740, block.begin() + 123740 + 15), extra);
  // The coded block always has its full size; behind the 15 bytes of the extra the rest must be
  // zero, not left-over memory.
  EXPECT_TRUE(std::all_of(block.begin() + 123740 + 15, block.end(),
                          [](unsigned char b) { return b == 0; }));
  // A few fields where the stored table puts them.
  EXPECT_EQ(RvGetLE32(block.data() + 2420), static_cast<std::uint32_t>(GameStat.FStage));
  EXPECT_EQ(RvGetLE32(block.data() + 3548), static_cast<std::uint32_t>(GameStat.FPc));
  EXPECT_EQ(block[2424], GameStat.FMonth);
  // A field of the snapshot lies at its offset in the record plus 61,868, the size of the state in
  // front of it.
  EXPECT_EQ(RvGetLE32(block.data() + 61868 + 60460),
            static_cast<std::uint32_t>(GameStatBackup.FBacklogTail));
}

TEST_F(SaveFilesTest, FreshSystemSaveIsTheRecordAndTheEmptyTable) {
  ASSERT_TRUE(SaveSystemData());
  const auto file = Bytes(ReadText(saves_.SystemPath()));
  ASSERT_GT(file.size(), 12u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("VLNX\0\2\0\0", 8));
  // R counts the raw bytes behind the header: 104 of the record and 8 of a table that has no
  // records yet.
  EXPECT_EQ(RvGetLE32(file.data() + 8), 112u);
  const auto raw = DecodeBody(file, 12, 112);
  EXPECT_EQ(std::vector<unsigned char>(raw.begin(), raw.begin() + 104), SystemBytes());
  EXPECT_EQ(std::vector<unsigned char>(raw.begin() + 104, raw.end()), TableBytes());
}

TEST_F(SaveFilesTest, SlotRoundTripIsByteEqualPaddingIncluded) {
  FillBusyState(GameStat, 3);
  FillBusyState(GameStatBackup, 4);
  GameStatBackup.Reset();  // a reset leaves registers and frames' stamps as they were
  // The expected contents are copied before the save, since the globals are overwritten below.
  const auto state = std::make_unique<TGameStat>(GameStat);
  const auto snapshot = std::make_unique<TGameStat>(GameStatBackup);
  ASSERT_TRUE(SaveGame(12));

  // Both globals go back to defaults, so a LoadGame that returned true without filling them would
  // fail the comparison.
  GameStat = TGameStat();
  GameStatBackup = TGameStat();
  ASSERT_TRUE(LoadGame(12));
  EXPECT_TRUE(SameRecord(GameStat, *state));
  EXPECT_TRUE(SameRecord(GameStatBackup, *snapshot));

  // And again from the loaded records: the same file.
  const std::string first = ReadText(saves_.SlotPath(12));
  // Equal files from equal records mean that nothing else, such as the time or stray memory, gets
  // into the image.
  ASSERT_TRUE(SaveGame(12));
  EXPECT_EQ(ReadText(saves_.SlotPath(12)), first);
}

TEST_F(SaveFilesTest, SystemRoundTripKeepsRecordAndTable) {
  for (int n : {43, 48, 49, 55, 63}) SystemStat.SetFlag(n, true);
  SystemStat.SetVar(7, -12345);
  for (int n : {0, 150, 199}) SystemStat.SetAlbumFlag(n);
  for (int n : {1, 180}) SystemStat.SetDictFlag(n, true);
  // The two calls add up: 9999 + 1234 = 11233, the value expected after the load.
  SystemStat.AddPlayTime(9999);
  SystemStat.AddPlayTime(1234);
  for (int script = 0; script < 40; ++script) {
    ReadMesTable.SelectScript(script, script * 3);
    // The step is 1, 2 or 3 by script, so the table holds unbroken runs of ids as well as runs
    // with gaps. Script 39 has step 1, which is why its id 3 must be read at the end.
    for (int id = 0; id < 200; id += 1 + script % 3) ReadMesTable.MarkRead(ReadMesKey(script, id));
  }
  const auto record = SystemBytes();
  const auto table = TableBytes();
  ASSERT_TRUE(SaveSystemData());

  // Without this reset the globals would still hold the saved values, and a load that did nothing
  // would pass.
  testsupport::ResetStoryGlobals();
  ASSERT_TRUE(LoadSystemData());
  EXPECT_EQ(SystemBytes(), record);
  EXPECT_EQ(TableBytes(), table);
  EXPECT_EQ(SystemStat.GetPlayTime(), 11233u);
  EXPECT_TRUE(ReadMesTable.IsRead(ReadMesKey(39, 3)));
}

TEST_F(SaveFilesTest, InMemoryImagesRoundTripAndHandOutBuffersOfTheirSize) {
  FillBusyState(GameStat, 5);
  unsigned char* image = nullptr;
  int size = 0;
  const unsigned char extra[3] = {1, 2, 3};
  // On success the caller owns the image and frees it through MemMan; the same goes for the extra
  // block that ReadSlotSaveData hands out.
  ASSERT_TRUE(MakeSlotSaveData(&GameStat, &GameStatBackup, extra, 3, &image, &size));
  ASSERT_NE(image, nullptr);
  EXPECT_GT(size, 8);
  EXPECT_LE(size, SlotSaveImageSize);

  auto state = std::make_unique<TGameStat>();
  unsigned char* back = nullptr;
  int backSize = -1;
  // The snapshot output is null while the extra outputs are given: each part can be asked for
  // without the others.
  ASSERT_TRUE(ReadSlotSaveData(state.get(), nullptr, &back, &backSize, image, size));
  EXPECT_TRUE(SameRecord(*state, GameStat));
  ASSERT_EQ(backSize, 3);
  EXPECT_EQ(std::memcmp(back, extra, 3), 0);
  RvMemFree(MemMan, back);
  RvMemFree(MemMan, image);

  ASSERT_TRUE(MakeSystemSaveData(&image, &size));
  EXPECT_TRUE(ReadSystemSaveData(image, size));
  RvMemFree(MemMan, image);

  // The buffers come from MemMan: without it nothing is handed out.
  RvMemMan* saved = MemMan;
  // The checks up to the restore are EXPECT, not ASSERT: an early return would leave MemMan null
  // for the fixture's cleanup and the tests after this one.
  MemMan = nullptr;
  EXPECT_FALSE(MakeSystemSaveData(&image, &size));
  EXPECT_FALSE(MakeSlotSaveData(&GameStat, &GameStatBackup, nullptr, 0, &image, &size));
  MemMan = saved;
}

TEST_F(SaveFilesTest, SlotNumbersNameTheFiles) {
  ASSERT_TRUE(SaveGame(0));
  ASSERT_TRUE(SaveGame(72));
  // The number is padded to two digits, so slot 0 is 00 and slot 7 is 07.
  EXPECT_TRUE(fs::exists(saves_.Folder() + "Velda00.sav"));
  EXPECT_TRUE(fs::exists(saves_.Folder() + "Velda72.sav"));
  EXPECT_EQ(platform::Utf16ToUtf8(GetSlotSaveFileName(7).c_wstr()),
            saves_.Folder() + "Velda07.sav");
  EXPECT_EQ(platform::Utf16ToUtf8(GetSystemSaveFileName().c_wstr()),
            saves_.Folder() + "VeldaTrial.sav");

  // A negative slot has no name, and each function that takes a slot number must refuse it before
  // it touches a file.
  EXPECT_TRUE(GetSlotSaveFileName(-1).IsEmpty());
  EXPECT_FALSE(SaveGame(-1));
  EXPECT_FALSE(WriteSlotSaveFile(-1, &GameStat, &GameStatBackup, nullptr, 0));
  EXPECT_FALSE(ReadSlotSaveFile(-1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(LoadGame(-1));
}

TEST_F(SaveFilesTest, ExtraBlockLimitsAndEmptyExtras) {
  // The buffer really holds 52,977 bytes, so the refusal comes from the limit of 52,976 and the
  // test never offers memory that is not there.
  std::vector<unsigned char> big(52977, 0xAB);
  EXPECT_FALSE(SaveGame(3, big.data(), 52977));
  // The size is checked before anything is written: a refused save leaves no file.
  EXPECT_FALSE(fs::exists(saves_.SlotPath(3)));
  EXPECT_FALSE(SaveGame(3, big.data(), -1));
  EXPECT_FALSE(fs::exists(saves_.SlotPath(3)));

  ASSERT_TRUE(SaveGame(3, big.data(), 52976));
  unsigned char* extra = nullptr;
  int size = 0;
  ASSERT_TRUE(ReadSlotSaveFile(3, nullptr, nullptr, &extra, &size));
  ASSERT_EQ(size, 52976);
  EXPECT_TRUE(std::all_of(extra, extra + size, [](unsigned char b) { return b == 0xAB; }));
  RvMemFree(MemMan, extra);

  // A quick save has no extra block: size 0 and no buffer.
  ASSERT_TRUE(SaveGame(0));
  // Any pointer that is not null will do; it is never read through. It shows that the reader sets
  // extra to null itself, as -1 does for the size.
  extra = reinterpret_cast<unsigned char*>(&size);
  size = -1;
  ASSERT_TRUE(ReadSlotSaveFile(0, nullptr, nullptr, &extra, &size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(extra, nullptr);

  // A null extra with a size is that many zero bytes, never a read of null.
  ASSERT_TRUE(SaveGame(4, nullptr, 52976));
  ASSERT_TRUE(ReadSlotSaveFile(4, nullptr, nullptr, &extra, &size));
  ASSERT_EQ(size, 52976);
  EXPECT_TRUE(std::all_of(extra, extra + size, [](unsigned char b) { return b == 0; }));
  RvMemFree(MemMan, extra);
}

TEST_F(SaveFilesTest, ThumbnailIsStoredRowByRowWhateverThePitch) {
  // A bottom-up bitmap: its pitch is negative.
  auto* dib = RvMemCreateVCL<TLuRGBDib>(MemMan, nullptr);
  // 154 pixels of 4 bytes make a row of 616, and 86 rows make 52,976 bytes, exactly the extra
  // area.
  dib->SetBitDepth(bd32);
  ASSERT_TRUE(dib->Resize(154, 86));
  ASSERT_TRUE(dib->Create());
  ASSERT_TRUE(dib->Lock());
  // Makes sure the test still covers the hard case. With a positive pitch a plain copy of the
  // whole buffer could pass.
  ASSERT_LT(dib->Pitch(), 0);
  // Row y starts at y * Pitch() from Bits(), which goes down in memory here. The value depends on
  // x and y, so rows in reverse order or shifted would not match.
  for (int y = 0; y < 86; ++y)
    for (int x = 0; x < 154 * 4; ++x)
      dib->Bits()[static_cast<std::ptrdiff_t>(y) * dib->Pitch() + x] =
          static_cast<unsigned char>(x + y * 7);
  dib->Unlock();
  ASSERT_TRUE(SaveGame(8, dib));
  RvMemDelete(MemMan, dib);

  TSlotSaveInfo info;
  ASSERT_TRUE(ReadSlotSaveInfo(8, &info));
  ASSERT_TRUE(info.hasThumbnail);
  bool rowsMatch = true;
  // In the file the rows follow each other from y = 0 at a fixed 616 bytes, without the pitch of
  // the bitmap.
  for (int y = 0; y < 86; ++y)
    for (int x = 0; x < 154 * 4; ++x)
      rowsMatch &= info.thumbnail[y * 616 + x] == static_cast<unsigned char>(x + y * 7);
  EXPECT_TRUE(rowsMatch);

  // Without a thumbnail the block is 52,976 zero bytes.
  ASSERT_TRUE(SaveGame(9, static_cast<TLuRGBBits*>(nullptr)));
  ASSERT_TRUE(ReadSlotSaveInfo(9, &info));
  EXPECT_TRUE(info.hasThumbnail);
  EXPECT_TRUE(std::all_of(info.thumbnail, info.thumbnail + SlotExtraMax,
                          [](unsigned char b) { return b == 0; }));
}

TEST_F(SaveFilesTest, LoadingAMissingSlotChangesNothing) {
  FillBusyState(GameStat, 6);
  const auto before = std::make_unique<TGameStat>(GameStat);
  EXPECT_FALSE(LoadGame(5));
  EXPECT_TRUE(SameRecord(GameStat, *before));
  EXPECT_FALSE(LoadSystemData());
  TSlotSaveInfo info;
  EXPECT_FALSE(ReadSlotSaveInfo(5, &info));
  // found is false only because there is no file; a damaged file gives the same return value but
  // sets found.
  EXPECT_FALSE(info.found);
}

TEST_F(SaveFilesTest, FailedWriteKeepsTheOldSaveAndNoFreshFile) {
  FillBusyState(GameStat, 7);
  const auto saved = std::make_unique<TGameStat>(GameStat);
  ASSERT_TRUE(SaveGame(2));
  ASSERT_TRUE(SaveSystemData());
  const std::string slotBefore = ReadText(saves_.SlotPath(2));
  const std::string systemBefore = ReadText(saves_.SystemPath());

  // The records change after the good save, so a write that got through in spite of the fault
  // would alter the bytes of the files.
  FillBusyState(GameStat, 8);
  SystemStat.SetVar(0, 99);
  const platform::ReplaceFaults faults[] = {
      {5, false, false}, {-1, true, false}, {-1, false, true}};
  // Each fault is tried on both files. It is cleared before the files are examined, and the old
  // bytes must be there after each round, not just at the end.
  for (const auto& fault : faults) {
    platform::SetReplaceFaultsForTesting(fault);
    EXPECT_FALSE(SaveGame(2));
    EXPECT_FALSE(SaveSystemData());
    platform::SetReplaceFaultsForTesting({});
    EXPECT_EQ(ReadText(saves_.SlotPath(2)), slotBefore);
    EXPECT_EQ(ReadText(saves_.SystemPath()), systemBefore);
    EXPECT_TRUE(FreshFiles(saves_.Folder()).empty());
  }
  // The globals still hold the contents of the failed saves, so this load proves that the old file
  // is whole and not merely unchanged in length.
  ASSERT_TRUE(LoadGame(2));
  EXPECT_TRUE(SameRecord(GameStat, *saved));
}

TEST_F(SaveFilesTest, DamagedFileIsSetAsideBeforeTheFirstWriteOverIt) {
  struct Case {
    const char* what;
    std::string path;
    std::function<bool()> save;
    std::function<bool()> load;
  };
  const Case cases[] = {
      {"slot", saves_.SlotPath(5), [] { return SaveGame(5); }, [] { return LoadGame(5); }},
      {"quick save", saves_.SlotPath(0), [] { return SaveGame(0); }, [] { return LoadGame(0); }},
      {"system", saves_.SystemPath(), [] { return SaveSystemData(); },
       [] { return LoadSystemData(); }},
  };
  // An array and sizeof, because the text has NULs inside; the - 1 drops the closing one. For the
  // slots the header is right and the body is bad, while for the system file the magic is wrong
  // already.
  static constexpr char kDamaged[] = "VXLN\0\2\0\0 not a coded block";
  const std::string damaged(kDamaged, sizeof kDamaged - 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(c.path, damaged);
    EXPECT_FALSE(c.load());
    // Keeps the expected report out of the test output and lets the test check that it names the
    // file set aside.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(c.save());
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(c.path + ".bad"), std::string::npos) << report;
    EXPECT_EQ(ReadText(c.path + ".bad"), damaged);
    EXPECT_TRUE(c.load());

    // Saving over a whole file sets nothing aside; a second damaged file
    // takes the place of the first one set aside.
    ASSERT_TRUE(c.save());
    // Had the second save set the whole file aside as well, the .bad file would now hold that file
    // and the damaged bytes would be lost.
    EXPECT_EQ(ReadText(c.path + ".bad"), damaged);
    // This time no load comes before the save, so the save has to find the damage by itself.
    WriteText(c.path, "second damage");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(c.save());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadText(c.path + ".bad"), "second damage");
    EXPECT_TRUE(c.load());
  }
}

TEST_F(SaveFilesTest, WholeFileFromElsewhereIsReplacedWithoutASetAside) {
  FillBusyState(GameStat, 9);
  ASSERT_TRUE(SaveGame(1));
  ASSERT_TRUE(SaveSystemData());
  // Copies put in place by hand: new files this run has never read.
  for (const std::string& path : {saves_.SlotPath(1), saves_.SystemPath()}) {
    const std::string bytes = ReadText(path);
    // Removing the file first makes the next write create a new one instead of filling the old one
    // again.
    fs::remove(path);
    WriteText(path, bytes);
  }
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SaveGame(1));
  ASSERT_TRUE(SaveSystemData());
  // A whole file must be replaced silently: no report and no .bad file, even though this run did
  // not write it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(saves_.SlotPath(1) + ".bad"));
  EXPECT_FALSE(fs::exists(saves_.SystemPath() + ".bad"));
}

TEST_F(SaveFilesTest, SaveRemovesFreshFilesThatKilledSavesOfItsNameLeft) {
  const std::string folder = saves_.Folder();
  for (const char* name :
       {".Velda05.sav.Ab3xYz", ".Velda05.sav.000000", ".Velda06.sav.Ab3xYz",
        ".VeldaTrial.sav.Qw12Er", ".Velda05.sav.bad.Ab3xYz", ".Velda05.sav.Ab3x"})
    WriteText(folder + name, "left over");
  // Only names made of a dot, the file's own name, a dot and six more characters go. Ab3x has
  // four, and the one with .bad belongs to the file set aside, so both stay, as do those of slot 6
  // and the system file.
  ASSERT_TRUE(SaveGame(5));
  std::vector<std::string> left = FreshFiles(folder);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".Velda05.sav.Ab3x", ".Velda05.sav.bad.Ab3xYz",
                                            ".Velda06.sav.Ab3xYz", ".VeldaTrial.sav.Qw12Er"}));
  ASSERT_TRUE(SaveSystemData());
  EXPECT_FALSE(fs::exists(folder + ".VeldaTrial.sav.Qw12Er"));
}

TEST_F(SaveFilesTest, SlotInfoForTheSaveScreen) {
  FillBusyState(GameStat, 10);
  std::vector<unsigned char> picture(SlotExtraMax);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<unsigned char>(i * 31);
  ASSERT_TRUE(SaveGame(1, picture.data(), SlotExtraMax));
  // Slot 1 keeps stage 110 and slot 2 gets 7, so a stage left in info from the slot before can be
  // told apart.
  GameStat.FStage = 7;
  // Ten bytes are a valid extra block but not a full picture, so hasThumbnail must be false and
  // the picture all zero.
  ASSERT_TRUE(SaveGame(2, "texts only", 10));
  WriteText(saves_.SlotPath(3), ReadText(saves_.SlotPath(1)).substr(0, 40));  // cut short

  TSlotSaveInfo info;
  ASSERT_TRUE(ReadSlotSaveInfo(1, &info));
  EXPECT_TRUE(info.found && info.readable && info.dated && info.hasThumbnail);
  EXPECT_EQ(info.stage, 110);
  EXPECT_EQ(std::memcmp(info.thumbnail, picture.data(), SlotExtraMax), 0);

  // The same record read again for another slot keeps nothing of the first.
  ASSERT_TRUE(ReadSlotSaveInfo(2, &info));
  EXPECT_TRUE(info.readable);
  EXPECT_FALSE(info.hasThumbnail);
  EXPECT_EQ(info.stage, 7);
  EXPECT_TRUE(std::all_of(info.thumbnail, info.thumbnail + SlotExtraMax,
                          [](unsigned char b) { return b == 0; }));

  // A damaged file is found, for the overwrite question, but shows empty.
  ASSERT_TRUE(ReadSlotSaveInfo(1, &info));
  EXPECT_FALSE(ReadSlotSaveInfo(3, &info));
  EXPECT_TRUE(info.found);
  EXPECT_FALSE(info.readable || info.hasThumbnail);
  EXPECT_EQ(info.stage, 0);
  EXPECT_TRUE(std::all_of(info.thumbnail, info.thumbnail + SlotExtraMax,
                          [](unsigned char b) { return b == 0; }));
}

TEST_F(SaveFilesTest, SaveDateIsTheLocalWriteTimeInTheDosYears) {
  ASSERT_TRUE(SaveGame(1));
  const std::string path = saves_.SlotPath(1);
  const RvWideStr name = GetSlotSaveFileName(1);
  const auto stamp = [&](int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0: January 2026 becomes 126 and 0. With tm_isdst
    // at -1, mktime works out daylight saving time for the date itself.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // The first entry is the access time, left alone by UTIME_OMIT; the second is the write time,
    // from which the save date is taken.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
    // An ASSERT in a lambda leaves only the lambda: after a failed stamp the test goes on with the
    // old file time.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  TSaveDate date{};
  // The 59 seconds show that the minute is cut and not rounded: 9:07:59 must give 7.
  stamp(2026, 1, 5, 9, 7, 59);
  ASSERT_TRUE(GetSaveFileDate(name, &date));
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 5);
  EXPECT_EQ(date.hour, 9);
  EXPECT_EQ(date.minute, 7);
  stamp(1980, 1, 1, 0, 0, 0);
  EXPECT_TRUE(GetSaveFileDate(name, &date));
  stamp(2107, 12, 31, 23, 59, 0);
  EXPECT_TRUE(GetSaveFileDate(name, &date));
  // The DOS date holds the year as 7 bits from 1980, so 1980 + 127 = 2107 is the last. One year
  // outside at either end has no date, yet the slot can still be read and only dated is false.
  for (int year : {1979, 2108}) {
    stamp(year, 6, 1, 12, 0, 0);
    EXPECT_FALSE(GetSaveFileDate(name, &date)) << year;
    TSlotSaveInfo info;
    EXPECT_TRUE(ReadSlotSaveInfo(1, &info));
    EXPECT_FALSE(info.dated);
  }
  // Slot 2 was never saved, so there is no file to take a time from.
  EXPECT_FALSE(GetSaveFileDate(GetSlotSaveFileName(2), &date));
}

}  // namespace
