// The stage's dirty-rectangle path against whole redraws: seeded random
// sequences of changes, moves, blinks, lip sync, quakes, flashes and
// weather, and after every Update the stage picture must equal layer 1
// drawn whole (during a transition the engine's two frames must equal the
// two layers drawn whole).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Rvstd.h"
#include "graphics/Lurgbbits.h"
#include "support/StageFixture.h"

namespace {

using stagetest::StageTest;

constexpr int kSpriteW = 160;
constexpr int kSpriteH = 240;
constexpr int kBlendSteps = 3;

std::uint32_t Pattern(int picture, int x, int y) {
  return transitiondata::Hash(static_cast<std::uint32_t>(picture),
                              static_cast<std::uint32_t>(x / 6),
                              static_cast<std::uint32_t>(y / 6)) &
         0xFFFFFF;
}

// Pixels of a equal to those of b, each colour channel within a few steps.
// The blend kernels' vector form does the last pixels of a span by the
// plain formula, which rounds differently, and a rectangle starts its spans
// elsewhere than the whole redraw does: each blend may land one step off.
// Here up to three blends stack on a pixel (a part over its sprite's body,
// under a neighbour's sprite), so a pixel may differ by up to three steps;
// copies and saturating adds (the weather) are exact, and every fault of
// the dirty path (a missed redraw, a stale drop or sprite) differs by far
// more.
::testing::AssertionResult SameImage(TLuRGBBits* a, TLuRGBBits* b) {
  if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height())
    return ::testing::AssertionFailure() << "no picture or another size";
  int differ = 0, fx = 0, fy = 0;
  std::uint32_t fa = 0, fb = 0;
  for (int y = 0; y < a->Height(); ++y) {
    const unsigned char* ra = a->Bits() + static_cast<std::ptrdiff_t>(y) * a->Pitch();
    const unsigned char* rb = b->Bits() + static_cast<std::ptrdiff_t>(y) * b->Pitch();
    if (std::memcmp(ra, rb, static_cast<std::size_t>(a->Width()) * 4) == 0) continue;
    for (int x = 0; x < a->Width(); ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(ra[4 * x + c] - rb[4 * x + c]) > kBlendSteps) {
          if (differ++ == 0) {
            fx = x, fy = y;
            std::memcpy(&fa, ra + 4 * x, 4);
            std::memcpy(&fb, rb + 4 * x, 4);
          }
          break;
        }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  char text[128];
  std::snprintf(text, sizeof text, "%d pixels differ, the first at %d,%d: 0x%06X for 0x%06X",
                differ, fx, fy, fa & 0xFFFFFFu, fb & 0xFFFFFFu);
  return ::testing::AssertionFailure() << text;
}

class UstageCompose : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    for (int n : {12, 13, 14}) {
      char name[32];
      std::snprintf(name, sizeof name, "bg%03d.png", n);
      folders.WriteBG(name,
                      stagedata::Png(1024, 576, [n](int x, int y) { return Pattern(n, x, y); }));
    }
    folders.WriteBG("bg014a.bmp", stagedata::Mask(1024, 576, [](int x, int y) {
                      return static_cast<std::uint8_t>((x / 4 + y / 9) % 256);
                    }));
    for (int id = 1; id <= 3; ++id) {
      folders.WriteChar(stagedata::SpriteName(id), stagedata::Sprite(id, kSpriteW, kSpriteH));
      folders.WriteChar("chr00" + std::to_string(id) + ".ini",
                        "[BASE]\nWIDTH=160\nHEIGHT=240\n"
                        "[IMG]\nID=0\nWIDTH=160\nHEIGHT=240\n"
                        "[IMG]\nID=1\nPOSX=0\nPOSY=100\nWIDTH=20\nHEIGHT=8\n"
                        "[IMG]\nID=2\nPOSX=20\nPOSY=100\nWIDTH=20\nHEIGHT=8\n"
                        "[IMG]\nID=3\nPOSX=40\nPOSY=100\nWIDTH=16\nHEIGHT=8\n"
                        "[IMG]\nID=4\nPOSX=56\nPOSY=100\nWIDTH=16\nHEIGHT=12\n"
                        "[ANIM]\nID=0\nANIMATION=<1,2><2,2><END>\n"
                        "[ANIM]\nID=1\nANIMATION=<3,1><4,1><LOOP>\n"
                        "[ANIM]\nID=2\nANIMATION=<4,3><3,2><LOOP>\n"
                        "[ENTRY]\nID=0\nIMG_ID=0\n"
                        "[ENTRY]\nID=1\nPOSX=70\nPOSY=40\nANIM_ID=0\n"
                        "[ENTRY]\nID=2\nPOSX=72\nPOSY=70\nANIM_ID=1\n"
                        "[ENTRY]\nID=3\nPOSX=13\nPOSY=17\nANIM_ID=2\n");
    }
    reference_.SetBitDepth(bd32);
    reference_.Resize(1024, 576);
    ASSERT_TRUE(reference_.Create());
  }

  TLuRGBBits* Whole(TLuRGBPanel* layer) {
    reference_.Cls();
    layer->Draw(&reference_, 0, 0);
    return &reference_;
  }

  // The invariant after an Update, by the stage's state.
  void Check(const std::string& log) {
    TStageUnit& s = Stage();
    const int type = s.EffectType();
    if (s.State() == 2) {
      ASSERT_TRUE(SameImage(s.NewFrame(), Whole(s.BGPanel))) << "layer 1\n" << log;
      // The cross-fades and slides only read their old frame.
      if (type <= etSlideLeft) {
        ASSERT_TRUE(SameImage(s.OldFrame(), Whole(s.BGPanel2))) << "layer 2\n" << log;
      }
    } else if (s.State() == 4 && s.QuakeKind() == 4) {
      TLuRGBBits* frame = s.QuakeCount() == 0 ? s.OldFrame() : s.NewFrame();
      if (frame) {
        ASSERT_TRUE(SameImage(frame, Whole(s.BGPanel))) << "flash\n" << log;
      }
    } else {
      ASSERT_TRUE(SameImage(s.StageImage(), Whole(s.BGPanel))) << log;
    }
  }

  void Run(unsigned seed, int operations) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    GameRandom = RvRandom();
    for (unsigned i = 0; i < seed; ++i) GameRandom.Rnd();
    TStageUnit& s = Stage();
    std::ostringstream log;
    int shown[9];
    for (int& v : shown) v = -1;
    constexpr int kBGs[] = {12, 13, 1014, 2013, 3012, 14};
    constexpr int kEffects[] = {1, 2, 3, 8, 9, 10, 11};
    for (int op = 0; op < operations; ++op) {
      const int what = pick(10);
      TAvgCharTable table;
      for (int i = 0; i < 9; ++i) table.FShowId[i] = shown[i];
      if (what < 4) {
        for (int& v : shown) v = pick(3) == 0 ? 1 + pick(3) : -1;
        for (int i = 0; i < 9; ++i) table.FShowId[i] = shown[i];
        const int bg = kBGs[pick(6)], weather = pick(6), day = pick(5), prio = pick(4);
        const int level = pick(5), effect = what < 2 ? 0 : kEffects[pick(7)];
        log << "change bg " << bg << " weather " << weather << " day " << day << " prio " << prio
            << " rain " << level << " effect " << effect << "\n";
        s.SetDayTime(day);
        s.SetWeather(weather);
        s.SetRainLevel(level);
        s.SetBG(bg);
        s.SetCharTable(&table);
        s.SetPriority(prio);
        s.ChangeStage(effect, 50 + pick(150));
      } else if (what < 7) {
        // One leaves, one enters or one moves to a free slot.
        const int slot = pick(9), other = pick(9);
        if (shown[slot] >= 0 && pick(2) == 0) {
          constexpr int kTo[] = {-1, 7, 21, 35, 50, 53};
          table.FLeaveId[slot] = shown[slot];
          table.FLeavePos[slot] = kTo[pick(6)];
          table.FLeaveFlag[slot] = static_cast<std::uint8_t>(pick(2));
          table.FShowId[slot] = -1;
          shown[slot] = -1;
          log << "leave " << slot << " to " << table.FLeavePos[slot] << "\n";
        } else if (shown[slot] >= 0 && shown[other] < 0 && slot <= 6) {
          table.FShowId[other] = shown[slot];
          table.FShowPos[other] = slot;
          table.FShowId[slot] = -1;
          shown[other] = shown[slot];
          shown[slot] = -1;
          log << "move " << slot << " to " << other << "\n";
        } else if (shown[slot] < 0) {
          constexpr int kFrom[] = {-1, 7, 0, 3, 6, 22, 32, 44, 54};
          shown[slot] = 1 + pick(3);
          table.FShowId[slot] = shown[slot];
          table.FShowPos[slot] = kFrom[pick(9)];
          table.FShowFlag[slot] = static_cast<std::uint8_t>(pick(2));
          log << "enter " << slot << " from " << table.FShowPos[slot] << "\n";
        }
        s.SetCharTable(&table);
        s.MoveChars();
      } else if (what < 9) {
        const int kind = pick(5);
        log << "effect " << kind << "\n";
        s.StartEffect(kind);
      } else {
        const int slot = pick(9);
        const bool on = pick(2) == 0;
        log << "lip " << slot << " " << on << "\n";
        s.SetLipSync(slot, on);
      }
      // A few idle ticks, and then the ticks the scene waits through.
      for (int n = 1 + pick(6); n > 0 || s.IsBusy(); --n) {
        const int ticks = 1 + pick(2);
        const bool skip = pick(25) == 0;
        s.Update(ticks, skip);
        Check(log.str());
        if (HasFatalFailure()) return;
        if (n < -60) FAIL() << "still busy\n" << log.str();
      }
    }
  }

  TLuRGBBits reference_{nullptr};
};

TEST_F(UstageCompose, EveryUpdateEqualsAWholeRedraw) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Run(seed, 9);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
