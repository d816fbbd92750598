// The stage's backgrounds: which file a code shows under which weather, the
// weather effect, tone and album flag it sets, and what damaged or odd
// pictures give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "support/Packfixture.h"
#include "support/StageFixture.h"

namespace {

using stagedata::ColourOf;
using stagetest::Near;
using stagetest::StageTest;

// Flat pictures smaller than the stage, so that the tests stay quick; the
// stage shows them at the top left, black elsewhere.
constexpr int kW = 64;
constexpr int kH = 36;

// Sepia and the negative of the monochrome, as the picture effects make them.
std::uint32_t SepiaOf(std::uint32_t c) {
  const int b = c & 255, g = (c >> 8) & 255, r = (c >> 16) & 255, s = b + g + r;
  return static_cast<std::uint32_t>((r + s) / 4) << 16 |
         static_cast<std::uint32_t>((g + s) / 5) << 8 | static_cast<std::uint32_t>((b + s) / 8);
}
std::uint32_t NegativeGreyOf(std::uint32_t c) {
  const std::uint32_t v = 255 - ((c & 255) + ((c >> 8) & 255) + ((c >> 16) & 255)) / 3;
  return v << 16 | v << 8 | v;
}

struct BGCase {
  const char* label;
  std::vector<std::string> files;
  int code;
  int weather;
  int dayTime;
  std::string shows;  // a file, "black" or "white"
  int variant;
  int weatherType;
  int tone;
  int albumFlag;  // -1: none set
};

class UstageBG : public StageTest {
 protected:
  void Write(const std::string& name) {
    if (name.ends_with(".ini")) {
      folders.WriteBG(name, "[ANIME]\n");
    } else if (name.ends_with("a.bmp") && name.size() == 10) {
      folders.WriteBG(name, stagedata::Mask(kW, kH, [](int x, int) { return x < 32 ? 0 : 255; }));
    } else {
      folders.WriteBG(name, stagedata::FlatPicture(name, kW, kH));
    }
  }

  // The colour the stage shows at (0, 0) for a file.
  std::uint32_t ColourShown(const std::string& file) {
    if (file == "black") return 0;
    if (file == "white") return 0xFFFFFF;
    if (!file.ends_with(".jpg")) return ColourOf(file);
    testjpeg::Reference ref;
    EXPECT_TRUE(testjpeg::ReadReference(stagedata::Jpeg(kW, kH), ref));
    return std::uint32_t{ref.rgb[0]} << 16 | std::uint32_t{ref.rgb[1]} << 8 | ref.rgb[2];
  }

  std::vector<int> AlbumFlags() {
    std::vector<int> set;
    for (int i = 0; i < TSystemStat::AlbumCount; ++i)
      if (SystemStat.GetAlbumFlag(i)) set.push_back(i);
    return set;
  }
};

// The background codes: the kind's flags, the search order under rain, the
// black, white and unsearched numbers, the album numbers.
TEST_F(UstageBG, CodesChooseFileVariantWeatherToneAndAlbumFlag) {
  const std::vector<std::string> allFormats = {"bg012.bmp", "bg012.jpg", "bg012.png", "bg012.lzh"};
  const BGCase cases[] = {
      {"masked rain without its mask shows no rain",
       {"bg012.png"},
       1012,
       2,
       0,
       "bg012.png",
       -1,
       0,
       0,
       -1},
      {"masked rain with its mask",
       {"bg012.png", "bg012a.bmp"},
       1012,
       2,
       0,
       "bg012.png",
       -1,
       5,
       0,
       -1},
      {"rain tries the b descriptor first",
       {"an012b.ini", "an012a.ini", "bg012.bmp", "Dammy.jpg"},
       12,
       2,
       0,
       "Dammy.jpg",
       1,
       1,
       1,
       -1},
      {"then the a descriptor",
       {"an012a.ini", "bg012.bmp", "Dammy.jpg"},
       12,
       2,
       0,
       "Dammy.jpg",
       0,
       1,
       1,
       -1},
      {"then .bmp", allFormats, 12, 2, 0, "bg012.bmp", -1, 1, 1, -1},
      {"then .jpg", {"bg012.jpg", "bg012.png", "bg012.lzh"}, 12, 2, 0, "bg012.jpg", -1, 1, 1, -1},
      {"then .png", {"bg012.png", "bg012.lzh"}, 12, 2, 0, "bg012.png", -1, 1, 1, -1},
      {"then .lzh under the key table", {"bg012.lzh"}, 12, 2, 0, "bg012.lzh", -1, 1, 1, -1},
      {"clear weather never tries b",
       {"an012b.ini", "bg012.png"},
       12,
       0,
       1,
       "bg012.png",
       -1,
       0,
       3,
       -1},
      {"converge", {"bg012.png"}, 3012, 2, 0, "bg012.png", -1, 7, 1, -1},
      {"spread", {"bg012.png"}, 2012, 2, 0, "bg012.png", -1, 6, 1, -1},
      {"spread wins over masked",
       {"bg012.png", "bg012a.bmp"},
       4012,
       2,
       0,
       "bg012.png",
       -1,
       6,
       0,
       -1},
      {"converge wins over masked",
       {"bg012.png", "bg012a.bmp"},
       5012,
       2,
       0,
       "bg012.png",
       -1,
       7,
       0,
       -1},
      {"masked spread without its mask", {"bg012.png"}, 4012, 2, 0, "bg012.png", -1, 0, 0, -1},
      {"snow", {"bg012.png"}, 12, 3, 0, "bg012.png", -1, 2, 1, -1},
      {"masked snow", {"bg012.png", "bg012a.bmp"}, 1012, 3, 0, "bg012.png", -1, 8, 0, -1},
      {"1997 is black", {"bg997.png", "bg999.png"}, 1997, 2, 0, "black", -1, 0, 0, -1},
      {"997 is black", {"bg997.png"}, 997, 0, 0, "black", -1, 0, 0, -1},
      {"999 is black", {"bg999.png"}, 999, 0, 0, "black", -1, 0, 0, -1},
      {"998 is white", {"bg998.png"}, 998, 0, 0, "white", -1, 0, 0, -1},
      {"900 and above are not searched", {"bg950.png"}, 950, 0, 0, "black", -1, 0, 0, -1},
      {"an album picture has no weather or tone",
       {"bg512.png"},
       512,
       2,
       1,
       "bg512.png",
       -1,
       0,
       0,
       12},
      {"700 and above set no album flag", {"bg712.png"}, 712, 0, 0, "bg712.png", -1, 0, 0, -1},
      {"a missing number is black", {"bg013.png"}, 12, 0, 0, "black", -1, 0, 0, -1},
      {"a negative number finds nothing",
       {"bg012.png", "an-12a.ini"},
       -12,
       0,
       0,
       "black",
       -1,
       0,
       0,
       -1},
      {"a descriptor without its picture is black", {"an012a.ini"}, 12, 0, 1, "black", 0, 0, 3, -1},
  };
  for (const BGCase& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& f : c.files) Write(f);
    if (std::find(c.files.begin(), c.files.end(), "Dammy.jpg") != c.files.end())
      folders.WriteBG("Dammy.jpg", stagedata::FlatPicture("Dammy.jpg", kW, kH));
    ShowBG(c.code, c.weather, c.dayTime);
    TStageUnit& s = Stage();
    EXPECT_TRUE(Near(BGPixel(0, 0), ColourShown(c.shows)));
    EXPECT_EQ(BGPixel(kW, kH), c.shows == "white" ? 0xFFFFFFu : 0u);
    // Rain may put a drop there; snow starts above the stage.
    const bool rain = c.weatherType == 1 || (c.weatherType >= 5 && c.weatherType <= 7);
    if (!rain) {
      EXPECT_EQ(StagePixel(0, 0), BGPixel(0, 0));
    }
    EXPECT_EQ(s.BGVariant(), c.variant);
    EXPECT_EQ(s.BG(0).weatherType, c.weatherType);
    if (c.variant != -1) {
      EXPECT_EQ(s.BG(0).frameWait, 4);
    }
    EXPECT_EQ(s.Tone(), c.tone);
    EXPECT_EQ(AlbumFlags(), c.albumFlag < 0 ? std::vector<int>{} : std::vector<int>{c.albumFlag});
    EXPECT_FALSE(s.IsBusy());
    DropStage();
    SystemStat = TSystemStat();
    for (const std::string& f : c.files) folders.RemoveBG(f);
    folders.RemoveBG("Dammy.jpg");
  }
}

// The weather effect decides which weather panels are shown; weather 4
// and 5 also tone the picture itself.
TEST_F(UstageBG, OldFilmAndNegativeWeathersToneThePictureAndChooseThePanels) {
  Write("bg020.png");
  const std::uint32_t c = ColourOf("bg020.png");
  struct {
    int weather, toneKind, weatherType;
    bool back, front;
    std::uint32_t pixel;
  } const cases[] = {
      {0, 0, 0, false, false, c},
      {4, 1, 3, false, true, SepiaOf(c)},
      {5, 2, 4, false, false, NegativeGreyOf(c)},
      {2, 0, 1, true, true, c},
      {3, 0, 2, true, true, c},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.weather);
    ShowBG(20, k.weather, 1);
    TStageUnit& s = Stage();
    EXPECT_EQ(s.ToneKind(), k.toneKind);
    EXPECT_EQ(s.BG(0).weatherType, k.weatherType);
    EXPECT_EQ(s.WeatherBack->GetVisible(), k.back);
    EXPECT_EQ(s.WeatherFront->GetVisible(), k.front);
    EXPECT_EQ(BGPixel(0, 0), k.pixel);
  }
  // Masked rain draws behind the characters only.
  Write("bg021.png");
  Write("bg021a.bmp");
  ShowBG(1021, 2);
  EXPECT_TRUE(Stage().WeatherBack->GetVisible());
  EXPECT_FALSE(Stage().WeatherFront->GetVisible());
}

// The tone index is (5 under rain, snow and cloud) + the time of day; a time
// of day outside the table (it comes unchecked from scripts and saves) gives
// no tone.
TEST_F(UstageBG, ToneFollowsWeatherAndTimeOfDayAndIgnoresOddTimes) {
  Write("bg012.png");
  const int table[10] = {0, 3, 5, 5, 0, 1, 1, 5, 5, 1};
  for (int weather : {0, 1, 2, 3, 4}) {
    for (int dayTime : {-6, -1, 0, 1, 2, 3, 4, 5, 9, 2147483647}) {
      SCOPED_TRACE(testing::Message() << "weather " << weather << " time " << dayTime);
      ShowBG(12, weather, dayTime);
      const long long index =
          (weather >= 1 && weather <= 3 ? 5 : 0) + static_cast<long long>(dayTime);
      EXPECT_EQ(Stage().Tone(), index >= 0 && index <= 9 ? table[index] : 0);
    }
  }
}

// Applying the same code again loads nothing: the file holds another
// picture by then, and the old one stays. A new time of day still changes
// the sprites' tone.
TEST_F(UstageBG, TheSameCodeTwiceLoadsNothing) {
  Write("bg012.png");
  ShowBG(12, 0, 0);
  folders.WriteBG("bg012.png", stagedata::FlatPicture("other.png", kW, kH));
  ShowBG(12, 0, 0);
  EXPECT_EQ(BGPixel(0, 0), ColourOf("bg012.png"));
  ShowBG(12, 1, 1);
  EXPECT_EQ(BGPixel(0, 0), ColourOf("bg012.png"));
  EXPECT_EQ(Stage().Tone(), 1);
  // A new picture number does load.
  Write("bg013.png");
  ShowBG(13, 1, 1);
  EXPECT_EQ(BGPixel(0, 0), ColourOf("bg013.png"));
}

// The mask is read as grey values into a plane of the picture's size; rain
// that starts over a masked background already shown reads it too, so that
// the rain appears.
TEST_F(UstageBG, MasksAreReadAtThePicturesSizeAlsoWhenRainStartsLater) {
  Write("bg012.png");
  Write("bg012a.bmp");
  ShowBG(1012, 0);
  TStageUnit& s = Stage();
  EXPECT_FALSE(s.BG(0).alpha->Created());
  EXPECT_EQ(s.BG(0).weatherType, 0);
  ShowBG(1012, 2);
  ASSERT_TRUE(s.BG(0).alpha->Created());
  EXPECT_EQ(s.BG(0).weatherType, 5);
  EXPECT_EQ(s.BG(0).alpha->Width(), 1024);
  EXPECT_EQ(s.BG(0).alpha->Height(), 576);
  EXPECT_EQ(s.BG(0).alpha->PGet(0, 0), 0);
  EXPECT_EQ(s.BG(0).alpha->PGet(40, 0), 255);
  EXPECT_EQ(s.BG(0).alpha->PGet(1000, 500), 255);
  // A new background drops the old mask; without rain none is read.
  Write("bg013.png");
  Write("bg013a.bmp");
  ShowBG(1013, 0);
  EXPECT_FALSE(s.BG(0).alpha->Created());
}

// A picture of another size is cut to the stage and leaves black what it
// does not cover, also where the picture before it was.
TEST_F(UstageBG, PicturesOfOtherSizesAreClippedOverBlack) {
  folders.WriteBG("bg010.png", stagedata::FlatPicture("bg010.png"));
  folders.WriteBG("bg011.png", stagedata::FlatPicture("bg011.png", 100, 50));
  folders.WriteBG("bg012.bmp", stagedata::FlatPicture("bg012.bmp", 1100, 700));
  ShowBG(10);
  EXPECT_EQ(StagePixel(1023, 575), ColourOf("bg010.png"));
  ShowBG(11);
  EXPECT_EQ(StagePixel(99, 49), ColourOf("bg011.png"));
  EXPECT_EQ(StagePixel(100, 0), 0u);
  EXPECT_EQ(StagePixel(1023, 575), 0u);
  ShowBG(12);
  EXPECT_EQ(Stage().BG(0).image->Width(), 1024);
  EXPECT_EQ(Stage().BG(0).image->Height(), 576);
  EXPECT_EQ(StagePixel(1023, 575), ColourOf("bg012.bmp"));
}

// A background or mask that exists but does not decode raises the loaders'
// error; the stage survives it and frees everything at the end.
TEST_F(UstageBG, UndecodableFilesRaiseTheLoadersError) {
  struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    int code, weather;
  } const cases[] = {
      {"picture", {{"bg012.png", "not a picture"}}, 12, 0},
      {"cut picture", {{"bg012.bmp", "BM\x10"}}, 12, 0},
      {"mask", {{"bg012.png", ""}, {"bg012a.bmp", "BM damaged"}}, 1012, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& [name, bytes] : c.files) {
      if (bytes.empty()) {
        Write(name);
      } else {
        folders.WriteBG(name, bytes);
      }
    }
    TStageUnit& s = Stage();
    s.SetWeather(c.weather);
    s.SetBG(c.code);
    try {
      s.ChangeStage(0);
      ADD_FAILURE() << "no error";
    } catch (const EResourceError& e) {
      EXPECT_EQ(e.Message(), "FileLoad Error");
    }
    EXPECT_FALSE(s.BG(0).alpha->Created());
    DropStage();
    for (const auto& f : c.files) folders.RemoveBG(f.first);
  }
}

// The packs come first; the folders stand in for them when they are missing.
TEST_F(UstageBG, ThePackIsReadBeforeTheFolder) {
  Write("bg012.png");
  const stagedata::Bytes inPack = stagedata::FlatPicture("bg012.bmp", kW, kH);
  packfixture::Archive pack;
  pack.entries.push_back(packfixture::Make("bg012", "bmp", inPack));
  transitiondata::WriteFile(std::filesystem::path(temp.path()) / "EvBG.pak",
                            packfixture::Build(pack));
  ShowBG(12);
  EXPECT_TRUE(Stage().BGFiles()->ChkIsPack());
  EXPECT_FALSE(Stage().CharFiles()->ChkIsPack());
  EXPECT_EQ(BGPixel(0, 0), ColourOf("bg012.bmp"));
}

// Clear leaves a black stage: no picture, no sprite, no weather, no tone.
TEST_F(UstageBG, ClearLeavesABlackStageWithoutSprites) {
  folders.WriteBG("bg012.png", stagedata::FlatPicture("bg012.png"));
  folders.WriteChar("chr001.png", stagedata::Sprite(1, 40, 60));
  ShowBG(12, 2, 1);
  ShowChars({1, 1, 1});
  TStageUnit& s = Stage();
  ASSERT_EQ(s.ShownId(1), 1);
  s.Clear();
  EXPECT_EQ(s.BGNo(), 999);
  EXPECT_EQ(s.Tone(), 0);
  EXPECT_EQ(s.BG(0).weatherType, 0);
  EXPECT_EQ(s.BG(0).rainLevel, 4);
  EXPECT_FALSE(s.WeatherBack->GetVisible());
  for (int slot = 0; slot < kStageSlots; ++slot) {
    EXPECT_EQ(s.ShownId(slot), -1);
    EXPECT_FALSE(s.CharPanel(slot)->GetVisible());
    for (int g = 0; g < TStageUnit::kGroups; ++g) EXPECT_FALSE(s.Chars(g, slot).made);
  }
  TLuRGBBits* image = s.StageImage();
  for (int y = 0; y < image->Height(); y += 7)
    for (int x = 0; x < image->Width(); x += 5) ASSERT_EQ(image->PGet(x, y), 0u) << x << "," << y;
  // The cleared stage takes the same background anew.
  ShowBG(12);
  EXPECT_EQ(StagePixel(0, 0), ColourOf("bg012.png"));
}

}  // namespace
