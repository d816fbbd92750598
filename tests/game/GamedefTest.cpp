// The shared definitions: the scene-title table's form, the calendar tables
// against each other, the letterbox rows and the save headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/Gamedef.h"
#include "platform/Codepage.h"

namespace {

// The lookup the save screen makes: walk to the id or the terminator.
std::string TitleOf(int id) {
  const TSceneTitle* t = SceneTitleTable;
  while (t->id != -1 && t->id != id) ++t;
  return t->title;
}

TEST(GamedefTest, SceneTitles) {
  int previous = 0;
  for (int i = 0; i < SceneTitleCount; ++i) {
    const TSceneTitle& t = SceneTitleTable[i];
    EXPECT_GT(t.id, previous) << i;  // ascending, so the walk meets each id once
    previous = t.id;
    const std::size_t n = std::strlen(t.title);
    EXPECT_GE(n, 5u) << t.id;
    EXPECT_LE(n, 23u) << t.id;
    EXPECT_TRUE(platform::Cp932ToUtf16Strict(t.title).has_value()) << t.id;
  }
  EXPECT_EQ(SceneTitleTable[SceneTitleCount].id, -1);
  EXPECT_STREQ(SceneTitleTable[SceneTitleCount].title, "");

  for (int id : {1, 101, 119, 598, 699, 1042, 1241}) EXPECT_FALSE(TitleOf(id).empty()) << id;
  for (int id : {0, 107, 412, 120, 1242, -1, 100000}) EXPECT_EQ(TitleOf(id), "") << id;
}

TEST(GamedefTest, CalendarTablesAgree) {
  int before = 0;
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(DaysBeforeMonth[m], before) << m + 1;
    before += DaysInMonth[m];
  }
  EXPECT_EQ(before, 365);
}

TEST(GamedefTest, LetterboxRowsAndSaveHeaders) {
  EXPECT_EQ(LetterboxOffsetFor(768), 96);
  EXPECT_EQ(LetterboxOffsetFor(577), 0);
  EXPECT_EQ(LetterboxOffsetFor(600), 12);
  EXPECT_EQ(LetterboxOffsetFor(576), 0);
  EXPECT_EQ(std::memcmp(SystemSaveHeader, "VLNX\x00\x02", 6), 0);
  EXPECT_EQ(std::memcmp(SlotSaveHeader, "VXLN\x00\x02", 6), 0);
  EXPECT_EQ(HalationAlphaRamp[4], 128);
}

}  // namespace
