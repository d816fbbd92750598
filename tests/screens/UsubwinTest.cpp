// The sub-window unit as a whole: Init over the generated data, what a
// missing or damaged picture does to it, Release, and attaching the windows.
#include "screens/Usubwin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game/Gamefunc.h"
#include "support/SubwinFixture.h"

namespace {

using subwintest::SubwinTest;

// Reads the whole file in binary mode, so the bytes written back later are exactly those taken. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Follows one unit through its life: values readable before Init, the state Init leaves, and what
// Release clears. The checks run in that order on the same unit, so the ones after Release depend
// on Init having filled the panels first.
TEST_F(SubwinTest, InitMakesEveryWindowIdleWithItsPlanesAndPictures) {
  TSubWinUnit& u = Made();
  EXPECT_EQ(u.MesBackOpacity(), 89);
  EXPECT_EQ(u.MesState(), wsNone);
  ASSERT_TRUE(u.Init(&files));
  EXPECT_EQ(u.LoadFailures(), 0);

  EXPECT_FALSE(u.IsMesWinBusy());
  EXPECT_FALSE(u.IsNovelWinBusy());
  EXPECT_FALSE(u.IsLogWinBusy());
  EXPECT_FALSE(u.IsDateBusy());
  EXPECT_FALSE(u.IsTimeBusy());
  EXPECT_FALSE(u.IsSelWinBusy());
  EXPECT_FALSE(u.IsPlaceBusy());
  EXPECT_FALSE(u.IsInfoBusy());
  EXPECT_FALSE(u.IsMenuBusy());
  EXPECT_EQ(u.MenuFocus(), -1);

  // The message planes: the text plane is the alpha of text and shadow.
  ASSERT_NE(u.MesTextPlane(), nullptr);
  EXPECT_EQ(u.MesTextPlane()->Width(), 832);
  EXPECT_EQ(u.MesTextPlane()->Height(), 152);
  EXPECT_EQ(u.MesLinePlane()->Height(), 32);
  EXPECT_EQ(u.MesText->GetAlpha(), u.MesTextPlane());
  EXPECT_EQ(u.MesShadow->GetAlpha(), u.MesTextPlane());
  EXPECT_EQ(u.MesText->GetMaskMode(), mmCustom);
  EXPECT_EQ(u.MesBack->GetMaskMode(), mmCustom);
  // Covers the whole 832 by 152 plane, so a single leftover glyph anywhere in it fails.
  EXPECT_FALSE(subwintest::HasInk(u.MesTextPlane(), 0, 0, 832, 152));
  // Pictures by Text and by name; MesLog and MesWing get none.
  EXPECT_NE(u.MesBack->GetImage(), nullptr);
  EXPECT_NE(u.MesWait->GetAnimeData(), nullptr);
  EXPECT_NE(u.MesConfig->GetAnimeData(), nullptr);
  EXPECT_EQ(u.MesLog->GetImage(), nullptr);
  EXPECT_EQ(u.MesWing->GetImage(), nullptr);
  EXPECT_NE(u.NovelPageWait->GetAnimeData(), nullptr);
  EXPECT_NE(u.DictSign->GetAnimeData(), nullptr);
  EXPECT_EQ(u.AutoSign->GetImage(), nullptr);
  // Shared pictures and the other windows' planes.
  EXPECT_EQ(u.LogFrame2->GetImage(), u.LogFrame1->GetImage());
  EXPECT_EQ(u.LogFrame3->GetAlpha(), u.LogFrame1->GetAlpha());
  EXPECT_EQ(u.Day2->GetImage(), u.Month1->GetImage());
  EXPECT_EQ(u.Min2->GetImage(), u.Hour1->GetImage());
  for (int i = 0; i < TSubWinUnit::kLogEntries; ++i) {
    // Checked for null first, because two missing planes would compare equal on the next line.
    ASSERT_NE(u.LogTextPanel(i)->GetAlpha(), nullptr);
    EXPECT_EQ(u.LogTextPanel(i)->GetAlpha(), u.LogShadowPanel(i)->GetAlpha());
    EXPECT_EQ(u.LogTextPanel(i)->GetSizeX(), 624);
  }
  for (int i = 0; i < TSubWinUnit::kSelRows; ++i) {
    ASSERT_NE(u.SelTextPanel(i)->GetAlpha(), nullptr);
    // Unlike the log entries, where text and shadow share one plane, a selection row keeps a
    // separate plane for each.
    EXPECT_NE(u.SelTextPanel(i)->GetAlpha(), u.SelShadowPanel(i)->GetAlpha());
    EXPECT_EQ(u.SelShadowPanel(i)->GetSizeX(), 836);
  }
  EXPECT_EQ(u.NovelText->GetAlpha()->Width(), 836);
  EXPECT_TRUE(u.SelFrame->GetVisible());
  EXPECT_EQ(u.SelBase->GetOffsetY(), 185);
  EXPECT_EQ(u.SelFrame->GetOffsetY(), 172);
  // Base and frame must move together: both go down by 9 (185 to 194, 172 to 181), so the frame
  // stays 13 above the base.
  u.SetSelWinPosition(2);
  EXPECT_EQ(u.SelBase->GetOffsetY(), 194);
  EXPECT_EQ(u.SelFrame->GetOffsetY(), 181);
  EXPECT_FALSE(u.LogClose->GetVisible());
  for (int i = 0; i < TSubWinUnit::kMenuButtons; ++i) {
    EXPECT_NE(u.MenuButton(i)->GetAnimeData(), nullptr) << i;
    // Buttons 0 to 8 start enabled and any from 9 on disabled, though each of them has its
    // picture.
    EXPECT_EQ(u.MenuButton(i)->GetEnabled(), i < 9) << i;
  }
  // The glyph makers render into planes of their line's size.
  for (int font = 0; font < 3; ++font) {
    TLuAlpha* plane = u.GlyphMakers().line[font]->Render("\x82\xa0", 2);
    ASSERT_NE(plane, nullptr) << font;
    // The third maker matches the 624 wide log panels, the other two the 832 wide message plane.
    EXPECT_EQ(plane->Width(), font == 2 ? 624 : 832);
  }

  // The panels themselves outlive Release and are still read below; only their pictures and planes
  // are gone.
  u.Release();
  EXPECT_FALSE(u.IsMade());
  EXPECT_EQ(u.MesState(), wsNone);
  EXPECT_EQ(u.MesTextPlane(), nullptr);
  EXPECT_EQ(u.MesText->GetAlpha(), nullptr);
  // LogFrame2 shares its picture with LogFrame1, so Release has to clear the borrower as well.
  EXPECT_EQ(u.LogFrame2->GetImage(), nullptr);
  EXPECT_EQ(u.MesBack->GetImage(), nullptr);
  EXPECT_EQ(u.MenuBtn1->GetAnimeData(), nullptr);
  DropUnit();
  EXPECT_TRUE(EndMemory().empty());
}

// A file missing from the data raises the loaders' error through Init, a
// damaged one makes Init fail; either way nothing stays allocated.
TEST_F(SubwinTest, AMissingOrDamagedPictureLeavesNothingAllocated) {
  // Five files are removed and three cut short. Memory is checked once after the loop, so a leak
  // from any case shows up there without naming its case.
  const struct {
    const char* file;
    bool damage;
  } cases[] = {
      {"MesBack.png", false},    {"CalTimeNum.png", false},   {"MesWait.anm", false},
      {"Menu10.png", false},     {"BacklogFrame.png", false}, {"MesFrame.png", true},
      {"MesDictSign.png", true}, {"BacklogFrame.png", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.damage ? " damaged" : " missing"));
    const std::filesystem::path path = Folder() / c.file;
    const std::string whole = ReadFile(path);
    if (c.damage) {
      // The file still opens, so the failure comes from its content. In a PNG the signature (8
      // bytes) and the header chunk (25) end at byte 33, so 40 bytes keep the picture's size but
      // no complete pixel data.
      std::filesystem::resize_file(path, 40);
    } else {
      std::filesystem::remove(path);
    }
    TSubWinUnit& u = Made();
    if (c.damage) {
      EXPECT_FALSE(u.Init(&files));
    } else {
      try {
        u.Init(&files);
        // Reached only when Init returns at all, whatever its result.
        ADD_FAILURE() << "Init did not raise";
      } catch (const EResourceError& e) {
        EXPECT_EQ(e.Message(), "FileOpen Error");
        EXPECT_EQ(e.Entry(), RvString(c.file));
      }
    }
    // These checks are EXPECT and not ASSERT, so a failing one does not leave the test before the
    // file is restored below.
    EXPECT_FALSE(u.IsMade());
    EXPECT_EQ(u.MesState(), wsNone);
    EXPECT_EQ(u.MesTextPlane(), nullptr);
    EXPECT_EQ(u.MesBack->GetImage(), nullptr);
    // Release must also be harmless on a unit whose Init did not succeed.
    EXPECT_NO_THROW(u.Release());
    subwindata::WriteBytes(path, whole.data(), whole.size());  // whole again for the next case
  }
  DropUnit();
  EXPECT_TRUE(EndMemory().empty());
}

TEST_F(SubwinTest, AttachedWindowsAreIdleAndHidden) {
  TSubWinUnit& u = Unit();
  TLuRGBPanel parent(nullptr);
  // Nine calls give thirteen children: the calendar brings two (DateWin, TimeWin), the message
  // window two (MesWin, MesWait) and the signs three, the other six one each.
  u.AttachCalendar(&parent);
  u.AttachPlaceWin(&parent);
  u.AttachInfoWin(&parent);
  u.AttachMesWin(&parent);
  u.AttachNovelWin(&parent);
  u.AttachSigns(&parent);
  u.AttachLogWin(&parent);
  u.AttachSelWin(&parent);
  u.AttachMenuWin(&parent);
  // In the owner's drawing order.
  const char* const order[] = {"DateWin", "TimeWin",  "PlaceWin", "InfoWin",  "MesWin",
                               "MesWait", "NovelWin", "AutoSign", "SkipSign", "DictSign",
                               "LogWin",  "SelWin",   "MenuWin"};
  // Stops here on a wrong count, so the loop below never asks for a child that is not there.
  ASSERT_EQ(parent.GetChildCount(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(parent.GetChild(i)->Name(), order[i]);
  EXPECT_FALSE(u.IsMesWinShown());
  EXPECT_FALSE(u.IsNovelWinShown());
  EXPECT_FALSE(u.IsLogWinShown());
  EXPECT_FALSE(u.IsDateShown());
  EXPECT_FALSE(u.IsTimeShown());
  EXPECT_FALSE(u.IsSelWinShown());
  EXPECT_FALSE(u.IsPlaceShown());
  EXPECT_FALSE(u.IsInfoShown());
  EXPECT_FALSE(u.IsMesWinBusy() || u.IsNovelWinBusy() || u.IsLogWinBusy() || u.IsSelWinBusy() ||
               u.IsMenuBusy());

  // The order differs from that of attaching, so no window may rely on being detached last in,
  // first out.
  u.DetachMesWin();
  u.DetachNovelWin();
  u.DetachSigns();
  u.DetachLogWin();
  u.DetachCalendar();
  u.DetachSelWin();
  u.DetachPlaceWin();
  u.DetachInfoWin();
  u.DetachMenuWin();
  EXPECT_EQ(parent.GetChildCount(), 0);
}

}  // namespace
