// What the adventure scene computes from script values and settings: the
// lip-sync timer, text speeds, voice switches and files, movie names, where skipping stops,
// what each mode allows and the overlay level.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "screens/Uavg.h"

namespace {

// Positive times scale by 30/1000 and truncate, so 1250 gives 37.5 and then 37. A positive time
// too short for one tick still gets one: 10 would give 0.3 but counts as 1.
TEST(AvgCalc, LipSyncTicksAreZeroForNoTime) {
  EXPECT_EQ(avg::SpeakTicks(0), 0);
  EXPECT_EQ(avg::SpeakTicks(-1), 0);
  EXPECT_EQ(avg::SpeakTicks(10), 1);
  EXPECT_EQ(avg::SpeakTicks(1250), 37);
  // A value that 32-bit arithmetic would wrap to a negative count.
  EXPECT_EQ(avg::SpeakTicks(INT_MAX), 64424509);
}

// The product is divided by 100, so 300 at 50 gives 150. Two positive inputs never round down to 0
// (50 x 1 gives 1), a zero or negative player speed gives 0, and a result too large for int is
// held at INT_MAX.
TEST(AvgCalc, TextSpeedScalesByThePlayersSpeed) {
  struct Case {
    int speed, user, result;
  };
  for (const Case& c :
       {Case{50, 100, 50}, Case{50, 1, 1}, Case{50, 0, 0}, Case{300, 50, 150}, Case{0, 100, 0},
        Case{100, 1000, 1000}, Case{INT_MAX, 1000, INT_MAX}, Case{50, -3, 0}}) {
    EXPECT_EQ(avg::ScaleTextSpeed(c.speed, c.user), c.result) << c.speed << " x " << c.user;
  }
}

// The category is the id's thousands modulo 100: 123456789 gives 123456, then 56. Categories 1 to
// 6 use switches 0 to 5 and 10 uses switch 6; the other categories here, 0 included, fall to
// switch 7.
TEST(AvgCalc, VoiceCategoriesFollowTheirSwitches) {
  struct Case {
    unsigned id;
    int category;
    int switchIndex;  // the one switch that decides
  };
  for (const Case& c :
       {Case{5000, 5, 4}, Case{1000, 1, 0}, Case{6999, 6, 5}, Case{10000, 10, 6}, Case{0, 0, 7},
        Case{7000, 7, 7}, Case{12000, 12, 7}, Case{123456789, 56, 7}}) {
    EXPECT_EQ(avg::VoiceCategory(c.id), c.category) << c.id;
    // Turning off one switch at a time shows that the deciding switch silences the voice and that
    // the other seven have no say.
    for (int off = 0; off < 8; ++off) {
      std::uint8_t switches[8] = {1, 1, 1, 1, 1, 1, 1, 1};
      switches[off] = 0;
      EXPECT_EQ(avg::VoiceEnabled(c.id, switches), off != c.switchIndex)
          << c.id << " with switch " << off << " off";
    }
  }
}

// The archive number is the id divided by 100000, padded to five digits in the path, while the
// entry name pads the whole id to ten. Ids need unsigned arithmetic, since 4294967295 does not fit
// an int.
TEST(AvgCalc, VoiceAndMovieFiles) {
  EXPECT_EQ(avg::VoiceArchive(123456789), 1234);
  EXPECT_EQ(std::string(avg::VoiceArchivePath(1234).c_str()), "Voice\\ev01234.pak");
  EXPECT_EQ(std::string(avg::VoiceEntryName(123456789).c_str()), "0123456789");
  EXPECT_EQ(std::string(avg::VoiceEntryName(4294967295u).c_str()), "4294967295");
  EXPECT_EQ(avg::VoiceArchive(4294967295u), 42949);
  EXPECT_EQ(std::string(avg::OpeningMovieName().c_str()), "VeldaOP.mpg");
  EXPECT_EQ(std::string(avg::EndingMovieName(3).c_str()), "VeldaED3.mpg");
  EXPECT_EQ(std::string(avg::MovieName(7).c_str()), "Velda07.mpg");
  EXPECT_EQ(std::string(avg::MovieName(123).c_str()), "Velda123.mpg");
}

TEST(AvgCalc, WhereSkippingStops) {
  TGameStat game;
  TSystemStat system;
  EXPECT_FALSE(avg::TextCountsRead(game, system));
  game.FMessageRead = 1;
  EXPECT_TRUE(avg::TextCountsRead(game, system));
  // Cleared so that the flags alone decide: system flag 60 is not enough until game flag 210 joins
  // it.
  game.FMessageRead = 0;
  system.SetFlag(60, true);
  EXPECT_FALSE(avg::TextCountsRead(game, system));
  game.SetFlag(210, true);
  EXPECT_TRUE(avg::TextCountsRead(game, system));

  struct Case {
    int skipMode;
    bool allText;
    bool read;
    bool goesOn;
  };
  // Mode 0 stops at unread text, mode 1 runs through it, and mode 2 stops even at read text unless
  // AllTextSkip overrides it.
  for (const Case& c :
       {Case{0, false, true, true}, Case{0, false, false, false}, Case{1, false, false, true},
        Case{2, false, true, false}, Case{2, true, false, true}, Case{0, true, false, true}}) {
    TUserConfig config;
    config.SkipMode = static_cast<std::uint8_t>(c.skipMode);
    config.AllTextSkip = c.allText;
    EXPECT_EQ(avg::SkipGoesOn(c.read, config), c.goesOn)
        << "mode " << c.skipMode << " all " << c.allText << " read " << c.read;
  }
}

TEST(AvgCalc, ModesAllowTheirOverlays) {
  // hide, backlog, options, save, menu, glossary
  struct Case {
    int mode;
    bool hide, options, menu, glossary;
  };
  // Mode 11 is the row that tells the two groups apart: options and save are allowed there, hide
  // and backlog are not.
  for (const Case& c : {Case{1, false, false, false, false}, Case{2, false, false, false, true},
                        Case{3, true, true, true, true}, Case{5, false, false, false, true},
                        Case{8, true, true, true, true}, Case{11, false, true, true, true},
                        Case{13, false, false, false, true}}) {
    const avg::TModeAllows a = avg::AllowsOfMode(c.mode);
    EXPECT_EQ(a.hide, c.hide) << c.mode;
    EXPECT_EQ(a.backlog, c.hide) << c.mode;
    EXPECT_EQ(a.options, c.options) << c.mode;
    EXPECT_EQ(a.save, c.options) << c.mode;
    EXPECT_EQ(a.menu, c.menu) << c.mode;
    EXPECT_EQ(a.glossary, c.glossary) << c.mode;
  }
}

TEST(AvgCalc, TheHighestOpenOverlayGivesTheLevel) {
  int bits = -1;
  EXPECT_EQ(avg::OverlayLevel({}, &bits), 0);
  EXPECT_EQ(bits, 0);
  // The same state gathers overlays step by step, so the bits add up (1, 3, 7) while the level
  // follows the highest one (1, 2, 3).
  avg::TOverlayStates s;
  s.backlog = 3;  // closing still counts
  EXPECT_EQ(avg::OverlayLevel(s, &bits), 1);
  EXPECT_EQ(bits, 1);
  s.dialog = 2;
  EXPECT_EQ(avg::OverlayLevel(s, &bits), 2);
  EXPECT_EQ(bits, 3);
  s.movie = 2;
  EXPECT_EQ(avg::OverlayLevel(s, &bits), 3);
  EXPECT_EQ(bits, 7);
}

}  // namespace
