// The stage's character sprites: definition files, source rectangles,
// position codes, loading into slots, priority rows and tones.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "support/StageFixture.h"

namespace {

using stagetest::Near;
using stagetest::StageTest;

TCharStat Parse(const std::string& text) {
  TCharStat r;
  RvMemoryStream s(text.data(), static_cast<int>(text.size()));
  TStageUnit::ReadCharIni(&r, &s);
  return r;
}

std::string Rect(const RvRect& r) {
  if (r.IsRectEmpty()) return "empty";
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

std::string Steps(const TCharStat& r, int anim) {
  std::string out;
  for (const TCharAnimStep& s : r.anim[anim]) {
    if (s.img == kCharStepEnd && s.wait == 1) continue;
    out += "<" + (s.img == kCharStepLoop ? std::string("LOOP") : std::to_string(s.img)) + "," +
           std::to_string(s.wait) + ">";
  }
  return out;
}

std::string Parts(const TCharStat& r) {
  std::string out;
  for (const TCharPart& p : r.part)
    out += "(" + std::to_string(p.posX) + "," + std::to_string(p.posY) + " i" +
           std::to_string(p.imgId) + " a" + std::to_string(p.animId) + ")";
  return out;
}

// Sections, keys and their order; every key case-insensitive.
TEST(UstageCharIni, ReadsEverySectionWhateverTheLetterCase) {
  const TCharStat r = Parse(
      "WIDTH=999\n"
      "[BASE]\n"
      "# a comment\n"
      "\n"
      "width = 120\r\n"
      "Height=200\n"
      "[img]\n"
      "ID=0\n"
      "POSX=0\nPOSY=0\nWIDTH=120\nHEIGHT=200\n"
      "[IMG]\n"
      "id = 1\n"
      "posx=120\nposy=10\nwidth=40\nheight=20\n"
      "[ANIM]\n"
      "ID=1\n"
      "ANIMATION=<1,3><0,3><LOOP>\n"
      "[ENTRY]\n"
      "ID=0\nIMG_ID=0\n"
      "[Entry]\n"
      "ID=2\nPOSX=30\nPOSY=40\nANIM_ID=1\n");
  EXPECT_EQ(r.width, 120);
  EXPECT_EQ(r.height, 200);
  EXPECT_EQ(Rect(TStageUnit::GetImageRect(&r, 0)), "0,0,120,200");
  EXPECT_EQ(Rect(TStageUnit::GetImageRect(&r, 1)), "120,10,160,30");
  EXPECT_EQ(Steps(r, 1), "<1,3><0,3><LOOP,1>");
  EXPECT_EQ(Parts(r), "(0,0 i0 a-1)(0,0 i-1 a-1)(30,40 i-1 a1)(0,0 i-1 a-1)");
  EXPECT_EQ(Rect(TStageUnit::GetPartRect(&r, 2)), "120,10,160,30");
}

// Malformed lines are skipped one by one; IDs first, each entry its own
// section; out-of-range ids and sizes are refused or held within bounds.
TEST(UstageCharIni, MalformedLinesAndOutOfRangeValues) {
  struct {
    const char* label;
    const char* text;
    std::string images;  // rectangles of images 0..3
    std::string parts;
    int width = 0, height = 0;
  } const cases[] = {
      {"POSX before ID is ignored", "[IMG]\nPOSX=5\nID=2\nPOSY=7\nWIDTH=3\nHEIGHT=4\n",
       "empty empty 0,7,3,11 empty", "(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)"},
      {"ID 16 in [IMG] leaves the section waiting",
       "[IMG]\nID=16\nPOSX=5\nWIDTH=9\nID=3\nPOSX=6\nWIDTH=1\nHEIGHT=1\n",
       "empty empty empty 6,0,7,1", "(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)"},
      {"ID 4 in [ENTRY] and a negative ID wait",
       "[ENTRY]\nID=4\nIMG_ID=2\nID=-1\nIMG_ID=2\nID=1\nIMG_ID=3\n", "empty empty empty empty",
       "(0,0 i-1 a-1)(0,0 i3 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)"},
      {"a further ID line is ignored", "[ENTRY]\nID=1\nID=2\nPOSX=5\n[ENTRY]\nID=3\nPOSY=9\n",
       "empty empty empty empty", "(0,0 i-1 a-1)(5,0 i-1 a-1)(0,0 i-1 a-1)(0,9 i-1 a-1)"},
      {"IMG_ID beyond 0..15 and ANIM_ID beyond 0..3 are none",
       "[ENTRY]\nID=0\nIMG_ID=16\nANIM_ID=4\n[ENTRY]\nID=1\nIMG_ID=-5\nANIM_ID=-2\n[ENTRY]\nID="
       "2\nIMG_ID=15\nANIM_ID=3\n",
       "empty empty empty empty", "(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i15 a3)(0,0 i-1 a-1)"},
      {"[BASE] sizes are held within 0..4096", "[BASE]\nWIDTH=99999\nHEIGHT=-5\n",
       "empty empty empty empty", "(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)", 4096, 0},
      {"no key, no '=', a header with blanks, non-numbers",
       "[IMG]\nID=1\n=5\nWIDTH\n [IMG]\nID=2\nPOSX=x1\nWIDTH=2\nHEIGHT=2\n",
       "empty 0,0,2,2 empty empty", "(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)"},
      {"a width or height of 0 or less is no image",
       "[IMG]\nID=0\nWIDTH=-3\nHEIGHT=5\n[IMG]\nID=1\nWIDTH=3\n", "empty empty empty empty",
       "(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)"},
      // 0x82 0x69 is one double-byte character whose trail byte is a
      // lower-case letter: upper-casing leaves it alone, and it is no key.
      {"double-byte keys are no keys", "[IMG]\nID=1\n\x82i=4\n\x82idth=7\nWIDTH=2\nHEIGHT=2\n",
       "empty 0,0,2,2 empty empty", "(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)"},
      {"lines before the first section", "ID=0\nIMG_ID=1\n[ENTRY]\nIMG_ID=2\nID=0\nIMG_ID=3\n",
       "empty empty empty empty", "(0,0 i3 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)(0,0 i-1 a-1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TCharStat r = Parse(c.text);
    std::string images;
    for (int i = 0; i < 4; ++i) images += (i ? " " : "") + Rect(TStageUnit::GetImageRect(&r, i));
    EXPECT_EQ(images, c.images);
    EXPECT_EQ(Parts(r), c.parts);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
  }
}

// ANIMATION values: steps between "<" and ">", LOOP and END; parsing stops
// at the first malformed step and keeps what came before.
TEST(UstageCharIni, AnimationSteps) {
  struct {
    const char* value;
    const char* steps;
  } const cases[] = {
      {"<0,5><1,2><END>", "<0,5><1,2>"},
      {"<0,0>", "<0,1>"},
      {"<3,-4>", "<3,1>"},
      {"<1,2><,15><2,2>", "<1,2>"},
      {"<1,2><12,><3,3>", "<1,2>"},
      {"<1,2><123><3,3>", "<1,2>"},
      {"<1,2><12><3,3>", "<1,2>"},
      {"<1,2><3,3", "<1,2>"},
      {"<LOOP><1,2>", "<LOOP,1><1,2>"},
      {"<0,5> junk <1,2>", "<0,5><1,2>"},
      {"><0,5>", ""},
      {"<x,3><1,2>", "<-1,3><1,2>"},               // img read as -1, an end
      {"<15,2><16,2><1,1>", "<15,2><-1,2><1,1>"},  // an image beyond the 16 is an end
      {"<0,1><1,1><2,1><3,1><4,1><5,1><6,1><7,1><8,1><9,1><10,1><11,1><12,1><13,1><14,1><15,1><0,"
       "9>",
       "<0,1><1,1><2,1><3,1><4,1><5,1><6,1><7,1><8,1><9,1><10,1><11,1><12,1><13,1><14,1><15,1>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TCharStat r = Parse(std::string("[ANIM]\nID=2\nANIMATION=") + c.value + "\n");
    EXPECT_EQ(Steps(r, 2), c.steps);
  }
  // END and the step beyond the images read as ends.
  const TCharStat r = Parse("[ANIM]\nID=0\nANIMATION=<0,5><1,2><END><16,4>\n");
  EXPECT_EQ(r.anim[0][2].img, kCharStepEnd);
  EXPECT_EQ(r.anim[0][3].img, kCharStepEnd);
}

// Source rectangles of images, steps and parts, and their cut to the
// picture and its alpha plane, with the part's place moving along.
TEST(UstageCharRects, PartsAreCutToThePictureAndItsAlphaPlane) {
  TCharStat r = Parse(
      "[IMG]\nID=0\nPOSX=-10\nPOSY=-5\nWIDTH=30\nHEIGHT=30\n"
      "[IMG]\nID=1\nPOSX=30\nPOSY=30\nWIDTH=50\nHEIGHT=50\n"
      "[IMG]\nID=2\nPOSX=2147483000\nWIDTH=2000\nHEIGHT=5\n"
      "[ANIM]\nID=0\nANIMATION=<1,4><END>\n"
      "[ENTRY]\nID=0\nPOSX=100\nPOSY=100\nIMG_ID=0\n"
      "[ENTRY]\nID=1\nPOSX=7\nANIM_ID=0\n"
      "[ENTRY]\nID=2\nIMG_ID=2\n");
  EXPECT_EQ(Rect(TStageUnit::GetAnimeRect(&r, 0, 0)), "30,30,80,80");
  EXPECT_EQ(Rect(TStageUnit::GetAnimeRect(&r, 0, 1)), "empty");
  EXPECT_EQ(Rect(TStageUnit::GetAnimeRect(&r, 4, 0)), "empty");
  EXPECT_EQ(Rect(TStageUnit::GetAnimeRect(&r, 0, 16)), "empty");
  EXPECT_EQ(Rect(TStageUnit::GetPartRect(&r, 1)), "30,30,80,80");
  EXPECT_EQ(Rect(TStageUnit::GetPartRect(&r, 3)), "empty");
  EXPECT_EQ(Rect(TStageUnit::GetPartRect(&r, 4)), "empty");
  EXPECT_EQ(Rect(TStageUnit::GetPartRect(&r, -1)), "empty");
  EXPECT_EQ(TStageUnit::GetImageRect(&r, 2).right, std::numeric_limits<int>::max());

  TCharPartCut cut;
  EXPECT_FALSE(TStageUnit::CutPart(&r, 0, cut)) << "no picture";
  TLuRGBBits image(nullptr);
  image.SetBitDepth(bd32);
  image.Resize(60, 40);
  ASSERT_TRUE(image.Create());
  TLuAlpha alpha(nullptr);
  alpha.Resize(50, 60);
  ASSERT_TRUE(alpha.Create());
  r.image = &image;
  r.alpha = &alpha;
  ASSERT_TRUE(TStageUnit::CutPart(&r, 0, cut));
  EXPECT_EQ((std::vector<int>{cut.sx, cut.sy, cut.px, cut.py, cut.w, cut.h}),
            (std::vector<int>{0, 0, 110, 105, 20, 25}));
  ASSERT_TRUE(TStageUnit::CutPart(&r, 1, cut));
  EXPECT_EQ((std::vector<int>{cut.sx, cut.sy, cut.px, cut.py, cut.w, cut.h}),
            (std::vector<int>{30, 30, 7, 0, 20, 10}));
  EXPECT_FALSE(TStageUnit::CutPart(&r, 2, cut));

  // Drawing reads only inside both: a destination of a known colour shows
  // the picture's black where the cut parts lie and nothing elsewhere.
  TLuRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.Resize(200, 200);
  ASSERT_TRUE(dest.Create());
  dest.BoxFill(0, 0, 199, 199, 0x123456);
  TStageUnit::DrawPart(&r, &dest, 0, 0, 0, 0, 200, 200, TStageUnit::kLevelOpaque);
  EXPECT_EQ(dest.PGet(110, 105), 0u);
  EXPECT_EQ(dest.PGet(129, 129), 0u);
  EXPECT_EQ(dest.PGet(130, 129), 0x123456u);
  EXPECT_EQ(dest.PGet(109, 105), 0x123456u);
  EXPECT_EQ(dest.PGet(26, 9), 0u);
  EXPECT_EQ(dest.PGet(27, 10), 0x123456u);
  r.image = nullptr;
  r.alpha = nullptr;
}

// Position codes to points, and the slots' stand positions.
TEST(UstageCharPositions, CodesToPoints) {
  struct {
    int code, x, y;
  } const cases[] = {
      {-7, -768, 0},  {-1, 0, 0},      {0, 128, 0},     {6, 896, 0},   {13, 1792, 0},
      {14, 0, 0},     {19, 0, 0},      {20, 128, 0},    {26, 896, 0},  {27, 1024, 0},
      {29, 1280, 0},  {30, 128, -576}, {36, 896, -576}, {37, 1024, 0}, {39, 1280, 0},
      {40, 128, 576}, {46, 896, 576},  {47, 0, 0},      {49, 0, 0},    {50, -64, 0},
      {51, 320, 0},   {52, 704, 0},    {53, 1088, 0},   {54, 320, 0},  {55, 704, 0},
      {56, 0, 0},     {-8, 0, 0},      {-100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    int x = -1, y = -1;
    GetStagePos(c.code, x, y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  for (int p : {20, 26, 54, 55}) EXPECT_EQ(GetStagePosUnits(p).fade, 1) << p;
  for (int p : {0, 27, 30, 40, 51}) EXPECT_EQ(GetStagePosUnits(p).fade, 0) << p;
  EXPECT_EQ((std::vector<int>{SlotPosition(0), SlotPosition(6), SlotPosition(7), SlotPosition(8)}),
            (std::vector<int>{0, 6, 51, 52}));
}

class UstageChars : public StageTest {
 protected:
  void WriteSprite(int id, int w, int h) {
    folders.WriteChar(stagedata::SpriteName(id), stagedata::Sprite(id, w, h));
  }
  std::vector<std::string> ChildNames(TLuRGBPanel* parent) {
    std::vector<std::string> names;
    for (int i = 0; i < parent->GetChildCount(); ++i) names.push_back(parent->GetChild(i)->Name());
    return names;
  }
};

// Sprites in slots: the stand positions, id 999 and -1, a missing picture,
// the defaults without a definition file and the size a definition gives.
TEST_F(UstageChars, SpritesStandAtTheirSlots) {
  WriteSprite(1, 400, 500);
  WriteSprite(2, 40, 60);
  folders.WriteChar(
      "chr002.ini",
      "[BASE]\nWIDTH=30\nHEIGHT=50\n[IMG]\nID=0\nWIDTH=30\nHEIGHT=50\n[ENTRY]\nID=0\nIMG_ID=0\n");
  ShowChars({1, 1, 1, 1, 1, 1, 1, 2, 2});
  TStageUnit& s = Stage();
  for (int slot = 0; slot < 7; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(s.ShownId(slot), 1);
    EXPECT_EQ(s.CharPanel(slot)->GetOffsetX() + 200, 128 + 128 * slot);
  }
  EXPECT_EQ(s.CharPanel(3)->GetOffsetX(), 312);
  EXPECT_EQ(s.CharPanel(3)->GetOffsetY(), 76);
  EXPECT_EQ(s.CharPanel(3)->GetSizeX(), 400);
  EXPECT_EQ(s.CharPanel(3)->GetSizeY(), 500);
  EXPECT_EQ(s.CharPanel(7)->GetOffsetX() + 15, 320);
  EXPECT_EQ(s.CharPanel(8)->GetOffsetX() + 15, 704);
  EXPECT_EQ(s.CharPanel(8)->GetOffsetY(), 526);
  // Without a definition: the whole picture as part 0.
  const TCharStat& plain = s.Chars(0, 0);
  EXPECT_EQ(plain.width, 400);
  EXPECT_EQ(plain.height, 500);
  EXPECT_EQ(Rect(TStageUnit::GetPartRect(&plain, 0)), "0,0,400,500");
  EXPECT_EQ(plain.part[0].timer, 0);
  EXPECT_EQ(plain.part[1].timer, -1);
  EXPECT_EQ(plain.part[2].timer, -1);
  EXPECT_EQ(plain.part[3].timer, 0);
  EXPECT_EQ(plain.blinkCount, 0);
  EXPECT_EQ(s.Chars(0, 8).width, 30);

  // 999 is a shown, fully transparent square; -1 and a missing picture hide
  // the slot.
  ShowChars({999, -1, 5});
  EXPECT_EQ(s.ShownId(0), 999);
  EXPECT_TRUE(s.CharPanel(0)->GetVisible());
  EXPECT_EQ(s.CharPanel(0)->GetSizeX(), 16);
  EXPECT_EQ(s.CharPanel(0)->GetOffsetX(), 120);
  EXPECT_EQ(s.CharPanel(0)->GetOffsetY(), 560);
  EXPECT_EQ(s.Chars(0, 0).alpha->PGet(0, 0), 0);
  EXPECT_EQ(s.Chars(0, 0).alpha->PGet(15, 15), 0);
  EXPECT_EQ(StagePixel(127, 570), 0u);
  for (int slot : {1, 2, 3}) {
    EXPECT_EQ(s.ShownId(slot), -1);
    EXPECT_FALSE(s.CharPanel(slot)->GetVisible());
  }
}

// A sprite picture that exists but does not decode raises the loaders' error.
TEST_F(UstageChars, UndecodableSpriteRaisesTheLoadersError) {
  folders.WriteChar("chr003.png", "\x89PNG damaged");
  TAvgCharTable table;
  table.FShowId[4] = 3;
  TStageUnit& s = Stage();
  s.SetCharTable(&table);
  try {
    s.ChangeStage(0);
    ADD_FAILURE() << "no error";
  } catch (const EResourceError& e) {
    EXPECT_EQ(e.Message(), "FileLoad Error");
  }
}

// The priority rows restack the slot panels of either layer; a row outside
// 0..3 changes nothing, and the stage applies a new row only.
TEST_F(UstageChars, PriorityRowsOnBothLayers) {
  const int rows[4][9] = {
      {0, 6, 1, 5, 7, 8, 2, 4, 3},
      {3, 4, 2, 8, 7, 5, 1, 6, 0},
      {6, 5, 8, 4, 3, 2, 7, 1, 0},
      {0, 1, 7, 2, 3, 4, 8, 5, 6},
  };
  TStageUnit& s = Stage();
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    std::vector<std::string> chars, outs, chars2;
    for (int slot : rows[row]) {
      chars.push_back("Char" + std::to_string(slot + 1));
      outs.push_back("OutChar" + std::to_string(slot + 1));
      chars2.push_back("Char" + std::to_string(slot + 1) + "2");
    }
    s.ApplyPriority(1, row);
    EXPECT_EQ(ChildNames(s.CharBase), chars);
    EXPECT_EQ(ChildNames(s.OutCharBase), outs);
    s.ApplyPriority(2, row);
    EXPECT_EQ(ChildNames(s.CharBase2), chars2);
    s.ApplyPriority(1, 4);
    s.ApplyPriority(2, -1);
    EXPECT_EQ(ChildNames(s.CharBase), chars);
    EXPECT_EQ(ChildNames(s.CharBase2), chars2);
  }
  s.ApplyPriority(1, 0);
  s.SetPriority(1);
  s.SetPriority(7);
  s.ChangeStage(0);
  EXPECT_EQ(s.Priority(), 1);
  EXPECT_EQ(ChildNames(s.CharBase).front(), "Char4");
  EXPECT_EQ(ChildNames(s.CharBase).back(), "Char1");
}

// Each tone colour, then sepia or the negative monochrome, baked into a
// known pixel: each channel times its tone byte / 128.
TEST_F(UstageChars, TonesAreBakedIntoThePicture) {
  const std::uint32_t colours[6] = {0, 0x6D6D6D, 0x777777, 0x80705C, 0x808070, 0x5E5E6D};
  const std::uint32_t pixel = 0xC08040;
  for (int tone = 0; tone <= 6; ++tone) {
    for (int kind = 0; kind <= 2; ++kind) {
      SCOPED_TRACE(testing::Message() << "tone " << tone << " kind " << kind);
      TCharStat r;
      TLuRGBBits image(nullptr);
      image.SetBitDepth(bd32);
      image.Resize(2, 1);
      ASSERT_TRUE(image.Create());
      image.PSet(0, 0, pixel);
      r.image = &image;
      r.made = 1;
      TStageUnit::BakeCharTone(&r, tone, kind);
      const std::uint32_t t = tone < 6 ? colours[tone] : 0;
      int c[3];
      for (int i = 0; i < 3; ++i) {
        const int v = static_cast<int>((pixel >> (8 * i)) & 255);
        c[i] = t ? std::min(255, v * static_cast<int>((t >> (8 * i)) & 255) / 128) : v;
      }
      const int sum = c[0] + c[1] + c[2];
      if (kind == 1) {
        c[0] = (c[0] + sum) / 8, c[1] = (c[1] + sum) / 5, c[2] = (c[2] + sum) / 4;
      } else if (kind == 2) {
        c[0] = c[1] = c[2] = 255 - sum / 3;
      }
      EXPECT_EQ(image.PGet(0, 0), static_cast<std::uint32_t>(c[2] << 16 | c[1] << 8 | c[0]));
      r.image = nullptr;
    }
  }
}

// The stage bakes the tone of its time of day into the sprites, and loads
// every shown sprite anew when the tone changes, but not otherwise.
TEST_F(UstageChars, ATimeOfDayWithAnotherToneReloadsTheSprites) {
  folders.WriteBG("bg012.png", stagedata::FlatPicture("bg012.png", 16, 16));
  WriteSprite(1, 40, 60);
  TStageUnit& s = Stage();
  TAvgCharTable table;
  table.FShowId[3] = 1;
  s.SetCharTable(&table);
  ShowBG(12, 0, 0);
  const TCharStat& r = s.Chars(0, 3);
  const std::uint32_t plain = stagedata::SpriteColour(1, 20, 30);
  EXPECT_EQ(r.image->PGet(20, 30), plain);

  ShowBG(12, 0, 1);  // evening: tone 3
  ASSERT_EQ(s.Tone(), 3);
  auto toned = [](std::uint32_t c, std::uint32_t t) {
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
      out |= static_cast<std::uint32_t>(
                 std::min<unsigned>(255, ((c >> (8 * i)) & 255) * ((t >> (8 * i)) & 255) / 128))
             << (8 * i);
    return out;
  };
  EXPECT_EQ(s.Chars(0, 3).image->PGet(20, 30), toned(plain, 0x80705C));

  // The same tone again loads nothing: the sprite stays though its file went.
  folders.RemoveChar("chr001.png");
  ShowBG(12, 0, 1);
  EXPECT_EQ(s.ShownId(3), 1);
  EXPECT_EQ(s.Chars(0, 3).image->PGet(20, 30), toned(plain, 0x80705C));
  // Another tone reloads: now the file is missing, so the slot empties.
  ShowBG(12, 0, 2);
  EXPECT_EQ(s.ShownId(3), -1);
  EXPECT_FALSE(s.CharPanel(3)->GetVisible());
}

// Keeping the old sprite for layer 2 moves it into group 1; keeping the old
// background moves it, or shares it when it stays the same.
TEST_F(UstageChars, KeptSpritesAndBackgroundsMoveOrShare) {
  folders.WriteBG("bg012.png", stagedata::FlatPicture("bg012.png", 16, 16));
  folders.WriteBG("bg013.png", stagedata::FlatPicture("bg013.png", 16, 16));
  WriteSprite(1, 40, 60);
  WriteSprite(2, 20, 30);
  ShowChars({1});
  ShowBG(12);
  TStageUnit& s = Stage();
  TLuRGBBits* first = s.Chars(0, 0).image;
  TAvgCharTable table;
  table.FShowId[0] = 2;
  s.SetCharTable(&table);
  s.UpdateChar(0, true);
  EXPECT_EQ(s.Chars(1, 0).image, first);
  EXPECT_EQ(s.Chars(1, 0).width, 40);
  EXPECT_EQ(s.Chars(0, 0).width, 20);
  EXPECT_EQ(s.ShownId(0), 2);

  // Only the weather changes: the picture is shared, not made twice.
  TLuRGBBits* shown = s.BG(0).image;
  s.SetWeather(2);
  s.SetBG(12);
  s.UpdateBG(true);
  EXPECT_TRUE(s.BGShared());
  EXPECT_EQ(s.BG(1).image, shown);
  EXPECT_EQ(s.Layer2BG(), 1);
  s.SetBG(13);
  s.UpdateBG(true);  // record 1 forgets the shared picture and takes record 0's
  EXPECT_FALSE(s.BGShared());
  EXPECT_EQ(s.BG(1).image, shown);
  EXPECT_NE(s.BG(0).image, shown);
  EXPECT_EQ(s.BG(1).image->PGet(0, 0), stagedata::ColourOf("bg012.png"));
  EXPECT_EQ(s.BG(0).image->PGet(0, 0), stagedata::ColourOf("bg013.png"));
  // The next change drops what was kept.
  s.ChangeStage(0);
  EXPECT_FALSE(s.BG(1).made);
  EXPECT_FALSE(s.Chars(1, 0).made);
}

// Lip sync runs and stops the mouth part, marking its rectangle.
TEST_F(UstageChars, LipSyncTogglesTheMouth) {
  WriteSprite(1, 40, 60);
  folders.WriteChar(
      "chr001.ini",
      "[BASE]\nWIDTH=40\nHEIGHT=60\n[IMG]\nID=0\nWIDTH=40\nHEIGHT=60\n[IMG]\nID=1\nPOSX=0\nPOSY=0\n"
      "WIDTH=10\nHEIGHT=10\n[ENTRY]\nID=0\nIMG_ID=0\n[ENTRY]\nID=2\nPOSX=5\nPOSY=6\nIMG_ID=1\n");
  ShowChars({-1, -1, -1, -1, -1, 1});
  TStageUnit& s = Stage();
  ASSERT_EQ(s.ShownId(5), 1);
  s.RedrawStage();
  s.SetLipSync(5, true);
  EXPECT_EQ(s.Chars(0, 5).part[2].timer, 0);
  RvRectSet dirty;
  s.BGPanel->GetModifiedRectSet(&dirty);
  EXPECT_EQ(Rect(dirty.AllUnionRect()), "753,522,763,532");
  s.SetLipSync(5, false);
  EXPECT_EQ(s.Chars(0, 5).part[2].timer, -1);
  s.SetLipSync(9, true);
  s.SetLipSync(-1, true);
}

}  // namespace
