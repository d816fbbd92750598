// The transitions' data from the archive: the water tables, the rule images
// and the glow pictures, whole, missing, cut short, too long or damaged; and
// the screen pictures the callers make.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/Rvcallback.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gameeffect.h"
#include "support/EffectFixture.h"
#include "support/TransitionData.h"

namespace {

using effecttest::Bytes;
using effecttest::DataFolder;
using effecttest::kH;
using effecttest::kW;
using effecttest::MakePicture;
using effecttest::Raw;
using effecttest::SameBytes;

// ---------------------------------------------------------------------------
// Water tables

struct WaterFile {
  const char* name;
  std::size_t bytes;
  Bytes (*make)();
};
// The position in this array is the table number used by the helpers below: 0 for distances, 1 for
// waves, 2 for amplitudes. The distance file holds 288 * 512 values of two bytes, which makes
// 294912.
const WaterFile kWaterFiles[] = {
    {"WaterDistTbl.bin", 294912, transitiondata::WaterDistanceTable},
    {"WaterSinTbl.bin", 256, transitiondata::WaterWaveTable},
    {"WaterMultiTbl.bin", 8160, transitiondata::WaterAmplitudeTable},
};

// A table's entries as the bytes of its file (distances little-endian).
Bytes TableBytes(const TLUWaterTable& w, int table) {
  if (table == 1) return Bytes(w.Wave(), w.Wave() + 256);
  if (table == 2) return Bytes(w.Amplitude(), w.Amplitude() + 8160);
  Bytes b;
  for (int i = 0; i < 288 * 512; ++i) transitiondata::PutLE16(b, w.Distance()[i]);
  return b;
}

// What a table holds where no file gave a value, as file bytes.
Bytes RestBytes(int table) {
  return table == 0 ? Bytes(294912, 0) : table == 1 ? Bytes(256, 127) : Bytes(8160, 127);
}

// One table at a time gets a file of its own, in five sizes, while the other two files stay whole.
// That shows both what the changed table holds and that its file does not disturb the others.
TEST(WaterTable, ReadsEachFileAndGivesRestValuesWhereOneIsMissingOrShort) {
  // The file's size from the table's: nullopt for no file.
  struct Case {
    const char* what;
    std::optional<std::size_t> (*size)(std::size_t table);
  } cases[] = {
      {"whole", [](std::size_t n) -> std::optional<std::size_t> { return n; }},
      {"missing", [](std::size_t) -> std::optional<std::size_t> { return std::nullopt; }},
      {"one byte", [](std::size_t) -> std::optional<std::size_t> { return 1; }},
      {"short", [](std::size_t n) -> std::optional<std::size_t> { return n - 101; }},
      {"long", [](std::size_t n) -> std::optional<std::size_t> { return n + 77; }},
  };
  for (int table = 0; table < 3; ++table) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kWaterFiles[table].name) + " " + c.what);
      DataFolder data;
      Bytes full[3];
      for (int t = 0; t < 3; ++t) {
        full[t] = kWaterFiles[t].make();
        if (t != table) data.Write(kWaterFiles[t].name, full[t]);
      }
      // Values of the test's own, waves of 255 among them, cut or lengthened.
      Bytes file(kWaterFiles[table].bytes);
      // 7 is odd, so each run of 256 bytes holds every value once, and i / 256 shifts the next
      // run, which makes a misplaced block show. In the wave table entry 73 is 511 mod 256, the
      // 255 that must come back as 254.
      for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<unsigned char>(i * 7 + i / 256);
      const std::optional<std::size_t> size = c.size(file.size());
      if (size) {
        // In the long case the added bytes are 0x5A. They lie past the table's end and must not
        // reach it.
        file.resize(*size, 0x5A);
        data.Write(kWaterFiles[table].name, file);
      }
      TLUWaterTable water;
      water.Load(data.Files());
      // A table filled with rest values counts as loaded too, so Loaded does not tell whether a
      // file was found.
      ASSERT_TRUE(water.Loaded());
      // What was read, and rest values after it (a half-read distance
      // included); waves of 255 read as 254.
      Bytes expected = RestBytes(table);
      const std::size_t read = size ? std::min(file.size(), expected.size()) : 0;
      // Distances are two bytes each, so an odd length is rounded down. The short distance file
      // has 294811 bytes, of which 294810 count, and the file of one byte gives no value at all.
      std::copy_n(file.begin(), table == 0 ? read & ~std::size_t{1} : read, expected.begin());
      if (table == 1)
        for (auto& v : expected) v = std::min<unsigned char>(v, 254);
      EXPECT_TRUE(SameBytes(TableBytes(water, table), expected));
      for (int t = 0; t < 3; ++t)
        if (t != table) {
          // A whole file has to come back byte for byte, whatever happened to the table under
          // test.
          EXPECT_TRUE(SameBytes(TableBytes(water, t), full[t]));
        }
    }
  }
}

TEST(WaterTable, LoadsOnceUntilReleased) {
  DataFolder data;
  transitiondata::WriteWaterTables(data.Path());
  TLUWaterTable water;
  water.Load(data.Files());
  // With the file gone, a second read would fill the waves with 127. The old values show that Load
  // does nothing while the tables are loaded.
  data.Remove("WaterSinTbl.bin");
  water.Load(data.Files());
  EXPECT_TRUE(SameBytes(TableBytes(water, 1), transitiondata::WaterWaveTable()));
  water.Release();
  EXPECT_FALSE(water.Loaded());
  // After Release the folder is read again, and now the missing file shows as rest values.
  water.Load(data.Files());
  EXPECT_TRUE(SameBytes(TableBytes(water, 1), Bytes(256, 127)));
  // Without a file manager there is nothing to read: rest values.
  TLUWaterTable none;
  none.Load(nullptr);
  EXPECT_TRUE(none.Loaded());
  EXPECT_TRUE(SameBytes(TableBytes(none, 2), Bytes(8160, 127)));
}

// ---------------------------------------------------------------------------
// Rule images

TEST(RuleImage, EveryNamedImageLoadsAsItsGreyValues) {
  DataFolder data;
  transitiondata::WriteRuleImages(data.Path());
  TLUFadeAlphaMask mask;
  // One mask object takes every image in turn, so each Load must replace the image before it.
  for (int i = 0; i < kRuleImageCount; ++i) {
    SCOPED_TRACE(kRuleImages[i].name);
    // The names must have the same order in both tables, because RuleValue below is chosen by the
    // same index.
    EXPECT_STREQ(kRuleImages[i].name, transitiondata::kRuleNames[i]);
    mask.Load(data.Files(), kRuleImages[i].name);
    ASSERT_TRUE(mask.Loaded());
    // The sizes are asserted before the copy, since the buffer below is measured for exactly this
    // area.
    ASSERT_EQ(mask.Rule()->Width(), kW);
    ASSERT_EQ(mask.Rule()->Height(), kH);
    EXPECT_EQ(mask.Work()->Width(), kW);
    EXPECT_EQ(mask.Work()->Height(), kH);
    Bytes plane(static_cast<std::size_t>(kW) * kH), expected(plane.size());
    mask.Rule()->GetAlpha(0, 0, kW, kH, plane.data());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) expected[y * kW + x] = transitiondata::RuleValue(i, x, y);
    EXPECT_TRUE(SameBytes(plane, expected));
  }
  // The three soft fades.
  EXPECT_EQ(kRuleImages[22 - kFirstRuleCode].type, etRuleFade);
  // The table is indexed by the transition's code less kFirstRuleCode. Of the codes checked here
  // 22, 30 and 31 fade, while 13 is a wipe.
  EXPECT_EQ(kRuleImages[30 - kFirstRuleCode].type, etRuleFade);
  EXPECT_EQ(kRuleImages[31 - kFirstRuleCode].type, etRuleFade);
  EXPECT_EQ(kRuleImages[13 - kFirstRuleCode].type, etRuleWipe);
}

// There are three outcomes. A missing or too small image leaves no mask without an error, a larger
// one is accepted, and one that cannot be read as an 8-bit grey picture raises EGameErr.
TEST(RuleImage, DamagedOrUnfitImagesLeaveNoMaskAndThoseThatCannotBeReadRaise) {
  const Bytes grey = transitiondata::GreyBmp(
      kW, kH, [](int x, int y) { return static_cast<std::uint8_t>(x ^ y); });
  Bytes palette16;
  // Sixteen entries of four bytes. The factor 17 spreads the first byte over the whole range, as
  // 15 * 17 is 255.
  for (int i = 0; i < 16; ++i)
    palette16.insert(palette16.end(), {static_cast<unsigned char>(i * 17), 0, 0, 0});
  struct Case {
    const char* what;
    Bytes file;  // empty: no file
    bool loaded, raises;
  } cases[] = {
      {"missing", {}, false, false},
      {"too narrow", transitiondata::GreyBmp(kW - 1, kH, [](int, int) { return 9; }), false, false},
      {"too low", transitiondata::GreyBmp(kW, kH - 1, [](int, int) { return 9; }), false, false},
      {"tiny", transitiondata::GreyBmp(3, 2, [](int, int) { return 9; }), false, false},
      {"larger", transitiondata::GreyBmp(kW + 40, kH + 8, [](int, int) { return 9; }), true, false},
      {"4-bit",
       transitiondata::Bitmap(kW, kH, 4, palette16, [](int, unsigned char* row) { row[0] = 0x12; }),
       false, true},
      {"24-bit", transitiondata::ColourBmp(kW, kH, [](int, int) { return 0x808080u; }), false,
       true},
      {"cut short", Bytes(grey.begin(), grey.begin() + static_cast<long>(grey.size() / 2)), false,
       true},
      {"header only", Bytes(grey.begin(), grey.begin() + 60), false, true},
      {"not a picture", Bytes(5000, 'x'), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataFolder data;
    data.Write("Good.bmp", grey);
    if (!c.file.empty()) data.Write("Rule.bmp", c.file);
    TLUFadeAlphaMask mask;
    // A good image is loaded first, so the second Load has something to drop. Without it a mask
    // wrongly kept from before would go unseen.
    mask.Load(data.Files(), "Good.bmp");
    ASSERT_TRUE(mask.Loaded());
    if (c.raises) {
      EXPECT_THROW(mask.Load(data.Files(), "Rule.bmp"), EGameErr);
    } else {
      EXPECT_NO_THROW(mask.Load(data.Files(), "Rule.bmp"));
    }
    // Checked after a raise as well: the mask must then be empty and not hold the earlier image.
    EXPECT_EQ(mask.Loaded(), c.loaded);
    if (!c.loaded) {
      // Nothing is kept, and the work-plane steps do nothing.
      EXPECT_EQ(mask.Rule(), nullptr);
      EXPECT_EQ(mask.Work(), nullptr);
      mask.Extract(100);
      mask.Add(3);
      mask.Sub(3);
    }
  }
}

TEST(RuleImage, ARuleTransitionWithoutItsImageCutsToTheNewPicture) {
  DataFolder data;
  // Too small an image is a quiet way to have no mask, as in the cases above.
  data.Write("Small.bmp", transitiondata::GreyBmp(640, 480, [](int, int) { return 200; }));
  TEffectMan fx;
  fx.FadeMask().Load(data.Files(), "Small.bmp");
  // dst begins with a third picture, so a Draw that left it alone could not pass for the old or
  // the new one.
  auto from = MakePicture(1), to = MakePicture(2), dst = MakePicture(3);
  ASSERT_TRUE(fx.Start(etRuleFade, from.get(), to.get()));
  fx.Draw(dst.get(), 0, nullptr);
  // A single step ends the transition. Start still gave true, so a caller learns of the missing
  // image only by the early end.
  fx.Advance(1);
  fx.Draw(dst.get(), 0, nullptr);
  EXPECT_TRUE(fx.IsIdle());
  EXPECT_TRUE(SameBytes(Raw(*dst), Raw(*to)));
}

// ---------------------------------------------------------------------------
// Glow pictures

TEST(HalationImage, ReadsAllSixAtTheRequestedDepth) {
  DataFolder data;
  transitiondata::WriteHalationImages(data.Path());
  // The depth is the caller's choice, and all six pictures must come out in it.
  for (RvBitDepth depth : {bd24, bd32}) {
    TLUHalationImage images;
    images.Load(data.Files(), depth);
    ASSERT_TRUE(images.Loaded());
    EXPECT_EQ(images.Back()->Width(), kW);
    EXPECT_EQ(images.Back()->Height(), kH);
    EXPECT_EQ(images.Back()->BitDepth(), depth);
    for (int g = 0; g < kHaloGlowCount; ++g) {
      EXPECT_STREQ(kHaloGlowFiles[g], transitiondata::kGlows[g].name);
      ASSERT_TRUE(images.Glow(g)->Created());
      EXPECT_EQ(images.Glow(g)->Width(), transitiondata::kGlows[g].size);
      EXPECT_EQ(images.Glow(g)->BitDepth(), depth);
    }
    // The six are the background and five glows, so index 5 is one past the last and gives null.
    EXPECT_EQ(images.Glow(5), nullptr);
  }
}

// A missing picture and a damaged one are treated differently: the first leaves that one picture
// empty, the second raises and drops the whole set.
TEST(HalationImage, MissingPicturesStayEmptyAndDamagedOnesRaise) {
  const Bytes glow = transitiondata::Glow(64, 0xFFFFFF);
  struct Case {
    const char* what;
    const char* name;
    Bytes file;  // empty: the file is removed
    bool raises;
  } cases[] = {
      {"no background", "HaloBack.bmp", {}, false},
      {"no green glow", "HaloGreen.bmp", {}, false},
      {"cut short", "HaloBlueS.bmp", Bytes(glow.begin(), glow.end() - 100), true},
      {"not a picture", "HaloBack.bmp", Bytes(300, 'x'), true},
      {"4-bit", "HaloYellowB.bmp",
       transitiondata::Bitmap(8, 8, 4, Bytes(64, 0), [](int, unsigned char*) {}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataFolder data;
    transitiondata::WriteHalationImages(data.Path());
    TLUHalationImage images;
    // The whole set is loaded first and one file changed afterwards. Unlike the water tables, the
    // pictures are read again by the next Load without a Release between.
    images.Load(data.Files(), bd32);
    if (c.file.empty())
      data.Remove(c.name);
    else
      data.Write(c.name, c.file);
    if (c.raises) {
      EXPECT_THROW(images.Load(data.Files(), bd32), EGameErr);
      EXPECT_FALSE(images.Loaded());
      // The pictures read before the damaged one are dropped with it, so a half-filled set is not
      // left behind.
      EXPECT_EQ(images.Back(), nullptr);
      EXPECT_EQ(images.Glow(0), nullptr);
      continue;
    }
    images.Load(data.Files(), bd32);
    ASSERT_TRUE(images.Loaded());
    // An empty picture is still an object; only Created tells that it holds nothing. Callers can
    // therefore ask without a null check once the set is loaded.
    EXPECT_EQ(images.Back()->Created(), std::string(c.name) != "HaloBack.bmp");
    EXPECT_EQ(images.Glow(4)->Created(), std::string(c.name) != "HaloGreen.bmp");
  }
}

TEST(HalationImage, AGlowWithoutItsPicturesStillEndsOnTheNewPicture) {
  DataFolder data;  // nothing in it: every picture empty
  TEffectMan fx;
  fx.HalationImage().Load(data.Files(), bd32);
  ASSERT_TRUE(fx.HalationImage().Loaded());
  auto from = MakePicture(1), to = MakePicture(2), dst = MakePicture(3);
  ASSERT_TRUE(fx.Start(etHalation, from.get(), to.get()));
  fx.Draw(dst.get(), 0, nullptr);
  int steps = 0;
  // The bound of 100 ends the loop with a failed check if the effect should never become idle.
  for (; !fx.IsIdle() && steps < 100; ++steps) {
    fx.Advance(1);
    fx.Draw(dst.get(), 0, nullptr);
  }
  // The glow runs its full 37 steps even with nothing to draw from, unlike the rule transition,
  // which cuts at once.
  EXPECT_EQ(steps, 37);
  EXPECT_TRUE(SameBytes(Raw(*dst), Raw(*to)));
}

// ---------------------------------------------------------------------------
// Screen pictures

struct LeftBlocks {
  // Counts the blocks that a memory manager reports as not released.
  int count = 0;
  void NotRelease(RvMemMan*, RvMemPointer) { ++count; }
};

// MemMan and GameBitDepth are globals, which these tests change. They are saved and put back so
// that other tests in the same program find them as they were.
class ScreenBits : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMan_ = MemMan;
    savedDepth_ = GameBitDepth;
  }
  void TearDown() override {
    MemMan = savedMan_;
    GameBitDepth = savedDepth_;
  }

 private:
  RvMemMan* savedMan_ = nullptr;
  RvBitDepth savedDepth_ = bdNone;
};

TEST_F(ScreenBits, AreScreenSizedPicturesOfTheGameDepthFromTheMemoryManager) {
  // Declared outside the block so that it outlives the manager, whose report it takes.
  LeftBlocks left;
  {
    RvMemMan manager;
    manager.OnNotRelease = RvMethodCallback2<LeftBlocks, void, RvMemMan*, RvMemPointer>(
        &left, &LeftBlocks::NotRelease);
    // CreateScreenBits takes its memory from this global, so it has to point to the manager before
    // the first call.
    MemMan = &manager;
    for (RvBitDepth depth : {bd24, bd32}) {
      GameBitDepth = depth;
      TLuRGBBits* bits = CreateScreenBits();
      ASSERT_NE(bits, nullptr);
      EXPECT_TRUE(bits->Created());
      EXPECT_EQ(bits->Width(), kW);
      EXPECT_EQ(bits->Height(), kH);
      EXPECT_EQ(bits->BitDepth(), depth);
      // The picture has no owner that would free it, so the caller must. RvMemDelete below does
      // this and also sets the pointer to null.
      EXPECT_EQ(bits->Owner(), nullptr);
      RvMemDelete(MemMan, bits);
      EXPECT_EQ(bits, nullptr);
    }
    // No depth yet: nothing can be made, and nothing is left behind.
    GameBitDepth = bdNone;
    EXPECT_THROW(CreateScreenBits(), EGameErr);
    // The manager dies at the end of this block, and the global must not go on pointing to it.
    MemMan = nullptr;
  }
  // Read only now, when the manager is gone. It covers the deleted pictures and also whatever the
  // failed call had taken before it raised.
  EXPECT_EQ(left.count, 0);
  // The depth is valid again, so the missing manager alone is the reason for the error.
  GameBitDepth = bd32;
  EXPECT_THROW(CreateScreenBits(), EGameErr);
}

}  // namespace
