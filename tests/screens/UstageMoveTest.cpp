// The stage over ticks: character moves, quakes, the white flash, stage
// transitions, part animations and blinks, and the reload of every sprite
// when the tone changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Rvstd.h"
#include "game/Gamedata.h"
#include "graphics/Lurgbbits.h"
#include "support/StageFixture.h"

namespace {

using stagetest::StageTest;

constexpr int kW = 40;  // sprite size
constexpr int kH = 60;

class UstageMove : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    GameRandom = RvRandom();
    folders.WriteBG("bg012.png", stagedata::FlatPicture("bg012.png", 1024, 576));
    folders.WriteBG("bg013.png", stagedata::FlatPicture("bg013.png", 1024, 576));
  }
  void WriteSprite(int id, int w = kW, int h = kH) {
    folders.WriteChar(stagedata::SpriteName(id), stagedata::Sprite(id, w, h));
  }
  // Where the slot's sprite stands: its centre x and its bottom y.
  static std::string Stand(TLuRGBPanel* p) {
    return std::to_string(p->GetOffsetX() + p->GetSizeX() / 2) + "," +
           std::to_string(p->GetOffsetY() + p->GetSizeY() - 576);
  }
};

// One character entering or leaving, tick by tick: its place and level
// after MoveChars (count 0) and after each Update, and how many Updates
// the move keeps the stage busy.
TEST_F(UstageMove, MovesSlideAndFadeTickByTick) {
  struct Case {
    const char* name;
    bool leaving;
    int slot, position, flag;
    std::vector<std::string> places;  // "x,y level" per count
    int busyUpdates;
  } const cases[] = {
      {"from position 0 into slot 3: 12 ticks, 32 pixels a tick",
       false,
       3,
       0,
       0,
       {"128,0 128", "160,0 128", "192,0 128", "224,0 128", "256,0 128", "288,0 128", "320,0 128",
        "352,0 128", "384,0 128", "416,0 128", "448,0 128", "480,0 128", "512,0 128"},
       13},
      {"fading in at slot 2 from 22", false, 2, 22, 1, {"384,0 0", "384,0 64", "384,0 128"}, 3},
      {"from 22 without the fade byte: still two ticks",
       false,
       2,
       22,
       0,
       {"384,0 128", "384,0 128", "384,0 128"},
       3},
      {"dropping from above (32) into slot 2: 144 lines a tick",
       false,
       2,
       32,
       0,
       {"384,-576 128", "384,-432 128", "384,-288 128", "384,-144 128", "384,0 128"},
       5},
      {"leaving slot 6 to the right (7)",
       true,
       6,
       7,
       0,
       {"896,0 128", "928,0 128", "960,0 128"},
       5},
      {"leaving slot 1 fading out (21)", true, 1, 21, 1, {"256,0 128", "256,0 64", "256,0 0"}, 3},
  };
  WriteSprite(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStageUnit& s = Stage();
    s.Clear();
    TAvgCharTable table;
    if (c.leaving) {
      table.FShowId[c.slot] = 1;
      s.SetCharTable(&table);
      s.ChangeStage(0);
      table.FShowId[c.slot] = -1;
      table.FLeaveId[c.slot] = 1;
      table.FLeavePos[c.slot] = c.position;
      table.FLeaveFlag[c.slot] = static_cast<std::uint8_t>(c.flag);
    } else {
      table.FShowId[c.slot] = 1;
      table.FShowPos[c.slot] = c.position;
      table.FShowFlag[c.slot] = static_cast<std::uint8_t>(c.flag);
    }
    s.SetCharTable(&table);
    ASSERT_TRUE(s.MoveChars());
    EXPECT_EQ(s.State(), 3);
    TLuRGBPanel* panel = c.leaving ? s.OutPanel(c.slot) : s.CharPanel(c.slot);
    for (std::size_t count = 0; count < c.places.size(); ++count) {
      const int level = c.leaving ? s.OutCharLevel(c.slot) : s.CharLevel(c.slot);
      EXPECT_EQ(Stand(panel) + " " + std::to_string(level), c.places[count]) << "count " << count;
      s.Update(1, false);
    }
    int updates = static_cast<int>(c.places.size());
    while (s.IsBusy() && updates < 40) {
      s.Update(1, false);
      ++updates;
    }
    EXPECT_EQ(updates, c.busyUpdates);
    // At rest the leaving sprite is gone and the entering one at its slot.
    EXPECT_FALSE(s.OutPanel(c.slot)->GetVisible());
    EXPECT_EQ(s.CharPanel(c.slot)->GetVisible(), !c.leaving);
    if (!c.leaving) {
      EXPECT_EQ(s.CharLevel(c.slot), 128);
    }
  }
}

// A character moving from slot 0 to slot 3 takes its sprite along: the
// record moves, nothing is loaded, and skip puts it home at once.
TEST_F(UstageMove, AMovedCharacterKeepsItsSpriteAndSkipEndsTheMove) {
  WriteSprite(1);
  WriteSprite(2, 20, 30);
  ShowChars({1, -1, 2});
  TStageUnit& s = Stage();
  TLuRGBBits* picture = s.Chars(0, 0).image;
  TAvgCharTable table;
  table.FShowId[3] = 1;
  table.FShowPos[3] = 0;
  table.FShowId[2] = 2;
  s.SetCharTable(&table);
  EXPECT_TRUE(s.MoveChars());
  EXPECT_EQ(s.Chars(0, 3).image, picture);
  EXPECT_EQ(s.ShownId(3), 1);
  EXPECT_EQ(s.ShownId(0), -1);
  EXPECT_FALSE(s.CharPanel(0)->GetVisible());
  EXPECT_EQ(Stand(s.CharPanel(2)), "384,0");
  EXPECT_FALSE(s.Update(1, true));
  EXPECT_EQ(Stand(s.CharPanel(3)), "512,0");
  EXPECT_EQ(s.MoveCount(), 1);
}

// A leaving sprite is drawn only while it leaves, even with its panel shown.
TEST_F(UstageMove, OutCharDrawsOnlyDuringAMove) {
  WriteSprite(1);
  ShowChars({1});
  TStageUnit& s = Stage();
  TAvgCharTable table;
  table.FLeaveId[0] = 1;
  table.FLeavePos[0] = -1;
  s.SetCharTable(&table);
  s.MoveChars();
  TLuRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.Resize(kW, kH);
  ASSERT_TRUE(dest.Create());
  EXPECT_TRUE(s.OutChar1->GetVisible());
  EXPECT_TRUE(s.OutCharDraw<0>(nullptr, &dest, 0, 0, 0, 0, kW, kH));
  s.Update(1, true);
  s.OutChar1->Show();
  dest.Cls();
  EXPECT_FALSE(s.OutCharDraw<0>(nullptr, &dest, 0, 0, 0, 0, kW, kH));
  EXPECT_EQ(dest.PGet(kW / 2, kH / 2), 0u);
}

// Quake offsets per Update and the count at which each kind ends.
TEST_F(UstageMove, QuakesShakeByTheirTables) {
  struct Case {
    int kind;
    std::vector<std::string> offsets;  // after StartEffect and each Update
  } const cases[] = {
      {0,
       {"0,-25", "0,-25", "0,25", "0,25", "0,-25", "0,-25", "0,25", "0,25", "0,-25", "0,-25",
        "0,25", "0,25", "0,-25", "0,-25", "0,25", "0,25", "0,-25", "0,-25", "0,0"}},
      {1,
       {"-25,0", "-25,0", "25,0", "25,0", "-25,0", "-25,0", "25,0", "25,0", "-25,0", "-25,0",
        "25,0", "25,0", "-25,0", "-25,0", "25,0", "25,0", "-25,0", "-25,0", "0,0"}},
      {3,
       {"0,-6", "0,-6", "0,-12", "0,-12", "0,-18", "0,-18", "0,-24", "0,-24", "0,-50", "0,-50",
        "0,50", "0,50", "0,0"}},
  };
  TStageUnit& s = Stage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_TRUE(s.StartEffect(c.kind));
    for (std::size_t n = 0; n < c.offsets.size(); ++n) {
      EXPECT_EQ(std::to_string(s.QuakeX()) + "," + std::to_string(s.QuakeY()), c.offsets[n])
          << "count " << n;
      EXPECT_EQ(s.IsBusy(), n + 1 < c.offsets.size()) << "count " << n;
      s.Update(1, false);
    }
  }
  // Kind 2 shakes both ways by -25, 0 or 25 from the game's generator.
  auto run = [&]() {
    GameRandom = RvRandom();
    std::vector<int> out;
    s.StartEffect(2);
    while (s.IsBusy()) {
      for (int v : {s.QuakeX(), s.QuakeY()}) {
        EXPECT_TRUE(v == -25 || v == 0 || v == 25) << v;
        out.push_back(v);
      }
      s.Update(1, false);
    }
    return out;
  };
  const std::vector<int> first = run();
  EXPECT_EQ(first.size(), 2u * 18);
  EXPECT_EQ(run(), first);
  // Skip ends a quake at once; other kinds only store the kind.
  s.StartEffect(0);
  EXPECT_FALSE(s.Update(1, true));
  EXPECT_FALSE(s.StartEffect(7));
  EXPECT_EQ(s.QuakeKind(), 7);
  // Stored over a running quake, such a kind ends it at the next Update
  // instead of leaving the stage busy for good.
  s.StartEffect(1);
  EXPECT_TRUE(s.StartEffect(9));
  EXPECT_FALSE(s.Update(1, false));
}

// The quake draws the stage shifted, black where it leaves the area; a part
// of the stage gets the same pixels as the whole.
TEST_F(UstageMove, QuakesDrawTheShiftedStageWithBlackStrips) {
  folders.WriteBG("bg040.png", stagedata::Png(1024, 576, [](int x, int y) {
                    return static_cast<std::uint32_t>(x) << 8 | static_cast<std::uint32_t>(y / 3) |
                           0x800000u;
                  }));
  ShowBG(40);
  TStageUnit& s = Stage();
  TLuRGBBits* stage = s.StageImage();
  TLuRGBBits whole(nullptr), part(nullptr);
  for (TLuRGBBits* b : {&whole, &part}) {
    b->SetBitDepth(bd32);
    b->Resize(1024, 576);
    ASSERT_TRUE(b->Create());
  }
  EXPECT_FALSE(s.StagePanelDraw(nullptr, &whole, 0, 0, 0, 0, 1024, 576));
  struct Case {
    int kind, updates, dx, dy;
  } const cases[] = {{1, 0, -25, 0}, {1, 2, 25, 0}, {0, 0, 0, -25}, {3, 10, 0, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    s.StartEffect(c.kind);
    for (int i = 0; i < c.updates; ++i) s.Update(1, false);
    ASSERT_EQ(s.QuakeX(), c.dx);
    ASSERT_EQ(s.QuakeY(), c.dy);
    ASSERT_TRUE(s.StagePanelDraw(nullptr, &whole, 0, 0, 0, 0, 1024, 576));
    int wrong = 0;
    for (int y = 0; y < 576; y += 5)
      for (int x = 0; x < 1024; ++x) {
        const int fx = x - c.dx, fy = y - c.dy;
        const bool inside = fx >= 0 && fx < 1024 && fy >= 0 && fy < 576;
        if (whole.PGet(x, y) != (inside ? stage->PGet(fx, fy) : 0u)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    // Areas at the edges and in the middle, drawn at another place.
    for (const RvRect& a :
         {RvRect(0, 0, 40, 30), RvRect(990, 540, 1024, 576), RvRect(300, 200, 420, 260)}) {
      part.Cls();
      ASSERT_TRUE(s.StagePanelDraw(nullptr, &part, 7, 9, a.left, a.top, a.Width(), a.Height()));
      int differ = 0;
      for (int y = a.top; y < a.bottom; ++y)
        for (int x = a.left; x < a.right; ++x)
          if (part.PGet(x - a.left + 7, y - a.top + 9) != whole.PGet(x, y)) ++differ;
      EXPECT_EQ(differ, 0) << a.left << "," << a.top;
    }
    while (s.IsBusy()) s.Update(1, false);
  }
}

// The flash: a fast cross-fade to white, then back to the stage.
TEST_F(UstageMove, TheFlashRunsTwoFadesToWhiteAndBack) {
  ShowBG(12);
  TStageUnit& s = Stage();
  const std::uint32_t back = stagedata::ColourOf("bg012.png");
  EXPECT_TRUE(s.StartEffect(4));
  EXPECT_EQ(s.Effect().Type(), etCrossFadeFast);
  EXPECT_EQ(s.Effect().Speed(), 100);
  int ticks = 0;
  while (s.QuakeCount() == 0 && ticks < 100) {
    s.Update(1, false);
    ++ticks;
  }
  ASSERT_EQ(s.QuakeCount(), 1);
  EXPECT_EQ(StagePixel(500, 300) & 0xFFFFFF, 0xFFFFFFu);  // all white at the turn
  EXPECT_EQ(s.Effect().Type(), etCrossFadeFast);
  const int firstPhase = ticks;
  while (s.IsBusy() && ticks < 200) {
    s.Update(1, false);
    ++ticks;
  }
  EXPECT_FALSE(s.IsBusy());
  EXPECT_GT(ticks - firstPhase, 2);
  EXPECT_EQ(StagePixel(500, 300), back);
  EXPECT_EQ(s.OldFrame(), nullptr);
  EXPECT_EQ(s.NewFrame(), nullptr);
  // Skip ends it in either phase.
  s.StartEffect(4);
  EXPECT_FALSE(s.Update(1, true));
  EXPECT_EQ(StagePixel(500, 300), back);
}

// A change with a transition keeps the old stage on layer 2 until the
// engine finishes; skip ends it at once and drops what layer 2 kept.
TEST_F(UstageMove, TransitionsKeepTheOldStageUntilTheyEnd) {
  WriteSprite(1);
  ShowBG(12);
  ShowChars({1});
  TStageUnit& s = Stage();
  s.SetBG(13);
  TAvgCharTable none;
  s.SetCharTable(&none);
  EXPECT_TRUE(s.ChangeStage(1, 100));
  EXPECT_EQ(s.State(), 2);
  EXPECT_EQ(s.EffectType(), etCrossFade);
  EXPECT_EQ(s.Layer2BG(), 1);
  EXPECT_EQ(s.BG(1).image->PGet(0, 0), stagedata::ColourOf("bg012.png"));
  EXPECT_TRUE(s.Chars(1, 0).made);
  EXPECT_EQ(s.Layer2Old(0), 1);
  EXPECT_TRUE(s.Char12->GetVisible());
  EXPECT_FALSE(s.Char1->GetVisible());
  int ticks = 0;
  bool blended = false;
  while (s.IsBusy() && ticks < 100) {
    s.Update(1, false);
    const std::uint32_t p = StagePixel(900, 20);
    blended |= p != stagedata::ColourOf("bg012.png") && p != stagedata::ColourOf("bg013.png");
    ++ticks;
  }
  EXPECT_TRUE(blended);
  EXPECT_FALSE(s.IsBusy());
  EXPECT_EQ(StagePixel(900, 20), stagedata::ColourOf("bg013.png"));
  EXPECT_FALSE(s.BG(1).made);
  EXPECT_FALSE(s.Chars(1, 0).made);
  EXPECT_EQ(s.OldFrame(), nullptr);

  s.SetBG(12);
  EXPECT_TRUE(s.ChangeStage(8));
  EXPECT_EQ(s.EffectType(), etSlideUp);
  EXPECT_FALSE(s.Update(1, true));
  EXPECT_FALSE(s.BG(1).made);
  EXPECT_EQ(StagePixel(900, 20), stagedata::ColourOf("bg012.png"));
}

// Transition codes to engine types; rule images come from the main data,
// and one that exists but does not load raises EGameErr naming the file.
TEST_F(UstageMove, TransitionCodesSelectTypesAndRuleImages) {
  struct Case {
    int code, type;
  } const cases[] = {{1, 0},  {2, 1},   {3, 0},   {4, 14},  {7, 14},  {8, 3},  {11, 6}, {12, 7},
                     {13, 9}, {16, 14}, {21, 13}, {29, 13}, {30, 13}, {31, 0}, {-5, 0}};
  for (const Case& c : cases) {
    Stage().SetBG(c.code % 2 ? 12 : 13);
    Stage().ChangeStage(c.code);
    EXPECT_EQ(Stage().EffectType(), c.type) << c.code;
    Stage().Update(1, true);
  }
  folders.WriteData("FadeMask07_Swirl.bmp", stagedata::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b'});
  Stage().SetBG(12);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(Stage().ChangeStage(19), EGameErr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("FadeMask07_Swirl.bmp"), std::string::npos) << err;
  EXPECT_FALSE(Stage().IsBusy());
  EXPECT_EQ(Stage().OldFrame(), nullptr);
  EXPECT_FALSE(Stage().Effect().FadeMask().Loaded());
  // A glow picture likewise.
  folders.WriteData("HaloBack.bmp", stagedata::Bytes{'B', 'M', 0, 0});
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(Stage().ChangeStage(15), EGameErr);
  const std::string halo = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(halo.find("HaloBack.bmp"), std::string::npos) << halo;
  EXPECT_FALSE(Stage().IsBusy());
  EXPECT_FALSE(Stage().Effect().HalationImage().Loaded());
}

// With SimpleDisplay a transition still runs, between two still pictures,
// and no animation advances.
TEST_F(UstageMove, SimpleDisplayRunsTransitionsBetweenStillPictures) {
  WriteSprite(1);
  folders.WriteChar("chr001.ini",
                    "[BASE]\nWIDTH=40\nHEIGHT=60\n[IMG]\nID=0\nWIDTH=40\nHEIGHT=60\n[IMG]\nID=1\n"
                    "WIDTH=8\nHEIGHT=8\n[ANIM]\nID=0\nANIMATION=<0,1><1,1><LOOP>\n[ENTRY]\nID=0\n"
                    "ANIM_ID=0\n");
  ShowChars({1});
  UserConfig.SimpleDisplay = true;
  TStageUnit& s = Stage();
  s.SetBG(12);
  EXPECT_TRUE(s.ChangeStage(19));
  EXPECT_EQ(s.EffectType(), etRuleWipe);
  EXPECT_EQ(s.Layer2BG(), 0);
  EXPECT_FALSE(s.BG(1).made);
  while (s.IsBusy()) s.Update(1, false);
  EXPECT_EQ(s.Chars(0, 0).part[0].step, 0);
  EXPECT_EQ(s.Chars(0, 0).part[0].timer, 0);
  UserConfig.SimpleDisplay = false;
  s.Update(1, false);
  EXPECT_EQ(s.Chars(0, 0).part[0].step, 1);
}

// Part animations step by their waits; LOOP starts over, END keeps the last
// image with the part stopped; a first step of LOOP or END never advances.
TEST_F(UstageMove, PartAnimationsFollowTheirSteps) {
  struct Case {
    const char* animation;
    std::vector<int> steps;  // after each Update
    int timerAtEnd;
  } const cases[] = {
      {"<1,2><2,1><LOOP>", {0, 1, 0, 0, 1, 0, 0}, 1},
      {"<1,3><END>", {0, 0, 0, 0, 0}, -1},
      {"<1,1><2,1><3,1>", {1, 2, 2, 2}, -1},
      {"<LOOP><1,1>", {0, 0, 0}, 0},
      {"<END><1,1>", {0, 0, 0}, 0},
  };
  WriteSprite(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animation);
    folders.WriteChar("chr001.ini",
                      std::string("[BASE]\nWIDTH=40\nHEIGHT=60\n[IMG]\nID=1\nWIDTH=8\nHEIGHT=8\n"
                                  "[IMG]\nID=2\nPOSX=8\nWIDTH=8\nHEIGHT=8\n[IMG]\nID=3\nPOSX=16\n"
                                  "WIDTH=8\nHEIGHT=8\n[ANIM]\nID=0\nANIMATION=") +
                          c.animation + "\n[ENTRY]\nID=3\nPOSX=4\nPOSY=4\nANIM_ID=0\n");
    TStageUnit& s = Stage();
    s.Clear();
    ShowChars({1});
    std::vector<int> steps;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      s.Update(1, false);
      steps.push_back(s.Chars(0, 0).part[3].step);
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(s.Chars(0, 0).part[3].timer, c.timerAtEnd);
  }
}

// The blink plays once every 120 + Random(60) ticks, from the game's
// generator, and marks only its part.
TEST_F(UstageMove, BlinksComeEvery120To179Ticks) {
  WriteSprite(1);
  folders.WriteChar("chr001.ini",
                    "[BASE]\nWIDTH=40\nHEIGHT=60\n[IMG]\nID=0\nWIDTH=40\nHEIGHT=60\n[IMG]\nID=1\n"
                    "WIDTH=8\nHEIGHT=4\n[ANIM]\nID=1\nANIMATION=<1,3><END>\n[ENTRY]\nID=0\n"
                    "IMG_ID=0\n[ENTRY]\nID=1\nPOSX=10\nPOSY=12\nANIM_ID=1\n");
  ShowChars({1});
  TStageUnit& s = Stage();
  GameRandom = RvRandom();
  RvRandom model;
  std::vector<int> starts;
  for (int tick = 1; tick <= 700; ++tick) {
    s.Update(1, false);
    // The part starts and takes its first tick in the same Update.
    if (s.Chars(0, 0).part[1].timer == 1) {
      starts.push_back(tick);
      RvRectSet dirty;
      s.StagePanel->GetModifiedRectSet(&dirty);
      EXPECT_EQ(dirty.AllUnionRect(),
                RvRect(128 - 20 + 10, 576 - 60 + 12, 128 - 20 + 18, 576 - 60 + 16));
    }
    s.StagePanel->ClrModify();
  }
  ASSERT_GE(starts.size(), 3u);
  int previous = 1;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Set at one tick and counted down to 0; the blink then runs three
    // ticks and the next interval is drawn at the tick after.
    EXPECT_EQ(starts[i] - previous, 120 + model.Random(60)) << i;
    previous = starts[i] + 3;
  }
}

// A change of tone loads every shown sprite anew from its file; a change
// that keeps the tone loads none. The files are rewritten in between, so
// the pictures show which reads happened.
TEST_F(UstageMove, ToneChangesReloadEverySprite) {
  for (int id = 1; id <= 9; ++id) WriteSprite(id, 24, 24);
  ShowBG(12, 0, 0);
  ShowChars({1, 2, 3, 4, 5, 6, 7, 8, 9});
  TStageUnit& s = Stage();
  for (int id = 1; id <= 9; ++id)
    folders.WriteChar(stagedata::SpriteName(id), stagedata::Sprite(id + 20, 24, 24));
  auto loaded = [&](int slot, int id) {
    return s.Chars(0, slot).image->PGet(12, 12) == stagedata::SpriteColour(id, 12, 12);
  };
  ShowBG(12, 0, 4);  // tone 0 again
  for (int slot = 0; slot < 9; ++slot) EXPECT_TRUE(loaded(slot, slot + 1)) << slot;
  ShowBG(12, 0, 3);  // night: tone 5, 0x5E5E6D
  ASSERT_EQ(s.Tone(), 5);
  for (int slot = 0; slot < 9; ++slot) {
    const std::uint32_t c = stagedata::SpriteColour(slot + 21, 12, 12);
    const std::uint32_t toned = ((c & 255) * 0x6D / 128) | (((c >> 8) & 255) * 0x5E / 128) << 8 |
                                (((c >> 16) & 255) * 0x5E / 128) << 16;
    EXPECT_EQ(s.Chars(0, slot).image->PGet(12, 12), toned) << slot;
  }
}

}  // namespace
