// The album on the headless main window: the table and the flags that
// unlock its items, the movie names, the pages and their cross-fade, the
// grid's keys, mouse and wheel, and the viewer's pictures (a cross-fade in,
// cancel straight back to the grid) and movies (skippable after 30 steps,
// the next item after the end).
#include "screens/Ualbummenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "foundation/Rvstream.h"
#include "game/Gamedata.h"
#include "game/Gamefunc.h"
#include "platform/Keystate.h"
#include "platform/Movieenc.h"
#include "support/ExtrasData.h"
#include "support/TitleFixture.h"

namespace {

using titletest::PlayedSe;
using Rows = std::vector<std::vector<long long>>;

constexpr int kLimit = 400;  // steps a fade may take at most

std::vector<std::string> ItemColumns() {
  std::vector<std::string> c{"E"};
  for (int i = 1; i <= 25; ++i) c.push_back("I" + std::to_string(i));
  return c;
}

TAlbumMenu::TTable Read(const Rows& rows, const std::vector<int>& flags) {
  TSystemStat system;
  for (int f : flags) system.SetAlbumFlag(f);
  const std::string text = extrasdata::Table(ItemColumns(), rows);
  RvMemoryStream s;
  s.Write(text.data(), static_cast<int>(text.size()));
  s.SetPosition(0);
  TAlbumMenu::TTable t;
  TAlbumMenu::ReadTable(&s, system, t);
  return t;
}

std::vector<int> Ids(const TAlbumMenu::TTable& t, int e) {
  return std::vector<int>(t.ids[e], t.ids[e] + t.counts[e]);
}

TEST(AlbumTable, RowsFlagsAndLimits) {
  // Every flag from 0 to 199 set but 13 (id 513 stays locked in the second case).
  std::vector<int> all;
  for (int f = 0; f < 200; ++f) all.push_back(f);
  std::vector<int> but13 = all;
  but13.erase(but13.begin() + 13);
  {
    SCOPED_TRACE("a 0 ends the row");
    const auto t = Read({{3, 512, 0, 513}}, all);
    EXPECT_EQ(Ids(t, 3), (std::vector<int>{512}));
    EXPECT_EQ(t.ids[3][1], -1);
  }
  {
    SCOPED_TRACE("locked and out-of-range ids, rows of one entry adding up");
    const auto t = Read({{7, 499, 513, 700, 501, 680}, {7, 502}, {65, 503}, {-1, 504}}, but13);
    EXPECT_EQ(Ids(t, 7), (std::vector<int>{501, 680, 502}));
    EXPECT_TRUE(t.hasMovie[7]);
    EXPECT_FALSE(t.hasMovie[3]);
  }
  {
    SCOPED_TRACE("25 ids an entry across rows");
    Rows rows;
    for (int r = 0; r < 3; ++r) {
      std::vector<long long> row{64};
      for (int i = 0; i < 10; ++i) row.push_back(500 + 10 * r + i);
      rows.push_back(row);
    }
    const auto t = Read(rows, all);
    EXPECT_EQ(t.counts[64], 25);
    EXPECT_EQ(t.ids[64][24], 524);
  }
  {
    SCOPED_TRACE("no table");
    TAlbumMenu::TTable t;
    TAlbumMenu::ReadTable(nullptr, TSystemStat(), t);
    EXPECT_EQ(t.counts[0], 0);
  }
}

TEST(AlbumTable, MovieNames) {
  EXPECT_EQ(std::string(TAlbumMenu::MovieFile(680).c_str()), "Movie\\VeldaOP.mpg");
  EXPECT_EQ(std::string(TAlbumMenu::MovieFile(681).c_str()), "Movie\\VeldaED1.mpg");
  EXPECT_EQ(std::string(TAlbumMenu::MovieFile(683).c_str()), "Movie\\Velda02.mpg");
}

class Album : public titletest::TitleScreenTest {
 public:
  void WriteMoreData() override {
    extrasdata::WriteAlbum(DataFolder());
    // Entries 0, 1 and 64 hold pictures; entry 2 only locked ones; entry 5 a
    // picture, a movie and a picture.
    WriteData(
        "AlbumTbl.csv",
        extrasdata::Table(ItemColumns(),
                          {{0, 510, 511, 512}, {1, 513}, {2, 599}, {5, 514, 682, 515}, {64, 516}}));
    for (int e : {0, 1, 5, 64}) extrasdata::WriteThumb(DataFolder(), e);
    for (int id = 510; id <= 516; ++id)
      extrasdata::WriteFlat(
          std::filesystem::path(folder_.path()) / "EvBG_Pak" / ("bg" + std::to_string(id) + ".png"),
          1024, 576, PictureColour(id));
    platform::MovieSpec spec;
    spec.frames = 20;
    spec.toneSeconds = 0;
    std::string why;
    auto bytes = platform::EncodeMovie(spec, &why);
    ASSERT_TRUE(bytes) << why;
    folder_.Write("Movie/Velda01.mpg", std::string(bytes->begin(), bytes->end()));
  }
  static std::uint32_t PictureColour(int id) { return static_cast<std::uint32_t>(0x400000 + id); }

  void SetUp() override {
    TitleScreenTest::SetUp();
    platform::QuietMovieLogForTesting();
    SystemStat = TSystemStat();
    for (int id = 510; id <= 516; ++id) SystemStat.SetAlbumFlag(id - 500);
    SystemStat.SetAlbumFlag(682 - 500);
    album_ = MemMan->CreateVCL<TAlbumMenu>(GameForm);
    ASSERT_TRUE(album_->Init(FileMan));
    EXPECT_EQ(album_->LoadFailures(), 0);
    album_->Open();
    album_->Show(*GameForm);
    GameForm->EnterPanelState();
  }
  void TearDown() override {
    if (album_) {
      album_->Release();
      MemMan->Delete(album_);
    }
    GameForm->SetFullDrawHook(TFullDrawHook());
    GameForm->SetDirtyDrawHook(TDirtyDrawHook());
    GameForm->StopAllBgm(false);
    SystemStat = TSystemStat();
    TitleScreenTest::TearDown();
  }

  // One input step with exactly these keys held, then the redraw that
  // follows it in a frame step.
  void Input(std::initializer_list<int> keys = {}) {
    album_->InputProc(1, Keys(keys));
    GameForm->DirtyRedraw(1);
  }
  void Press(std::initializer_list<int> keys) {
    Input(keys);
    Input();
  }
  // Input steps until the page's cross-fade or the viewer's fade has ended.
  void Settle() {
    for (int i = 0; i < kLimit &&
                    (album_->GetFadeTimer() >= 0 || album_->GetViewer() == TAlbumMenu::vwOpening ||
                     album_->GetViewer() == TAlbumMenu::vwClosing);
         ++i)
      Input();
  }
  std::uint32_t Page(int x, int y) {
    GameForm->FullRedraw();
    return PagePixel(Shown(), x, y);
  }

  TAlbumMenu* album_ = nullptr;
};

TEST_F(Album, APageShowsItsFramesThumbnailsAndMovieIcons) {
  EXPECT_EQ(album_->GetPage(), 0);
  EXPECT_EQ(album_->GetFadeTimer(), 0);
  Settle();
  // The wave of the cross-fade ends with the first thumbnail selected.
  EXPECT_EQ(album_->GetSelected(), 0);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(album_->Frame(i)->GetVisible()) << i;
  EXPECT_TRUE(album_->GetLoaded(0));
  EXPECT_TRUE(album_->GetLoaded(1));
  EXPECT_FALSE(album_->GetLoaded(2));  // its only item is locked
  EXPECT_TRUE(album_->MovIcon(5)->GetVisible());
  EXPECT_FALSE(album_->MovIcon(0)->GetVisible());
  EXPECT_EQ(Page(137 + 196 + 92, 59 + 52), extrasdata::ThumbColour(1));
  // Entry 2 does not open.
  album_->ThumbNailClick(album_->Thumb(2));
  EXPECT_EQ(album_->GetViewer(), TAlbumMenu::vwGrid);
}

TEST_F(Album, TheLastPageHoldsEntry64Only) {
  album_->ShowPage(4);
  EXPECT_TRUE(album_->Frame(0)->GetVisible());
  for (int i = 1; i < 16; ++i) EXPECT_FALSE(album_->Frame(i)->GetVisible()) << i;
  EXPECT_TRUE(album_->GetLoaded(0));
  Settle();
  PlayedSe().clear();
  album_->ThumbNailMouseEnter(album_->Thumb(3));
  EXPECT_EQ(album_->GetSelected(), -1);
  EXPECT_TRUE(PlayedSe().empty());
  album_->ThumbNailClick(album_->Thumb(3));
  EXPECT_EQ(album_->GetViewer(), TAlbumMenu::vwGrid);
  // The right button on the last page is an error; the left one pages back.
  album_->RightBtnClick(album_->RightBtn);
  EXPECT_EQ(album_->GetPage(), 4);
  EXPECT_EQ(PlayedSe(), std::vector<int>{2});
  album_->LeftBtnClick(album_->LeftBtn);
  EXPECT_EQ(album_->GetPage(), 3);
}

TEST_F(Album, PagingTwiceInsideACrossFadeKeepsNoOldPictures) {
  Settle();
  album_->ShowPage(4);  // its thumbnail 0 fades in over entry 0's
  EXPECT_TRUE(album_->GetOldValid(0));
  EXPECT_TRUE(album_->GetOldValid(1));
  EXPECT_FALSE(album_->GetOldValid(2));
  Input();
  album_->ShowPage(0);  // inside the fade
  EXPECT_EQ(album_->GetFadeTimer(), 0);
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(album_->GetOldValid(i)) << i;
  EXPECT_TRUE(album_->GetLoaded(0));
  Settle();
  EXPECT_EQ(Page(137 + 92, 59 + 52), extrasdata::ThumbColour(0));
}

TEST_F(Album, TheWheelPagesWithinTheFivePages) {
  struct Case {
    int page;
    int delta;
    int to;
  };
  const Case cases[] = {{0, -120, 1}, {3, -120, 4}, {4, -120, 4}, {4, 120, 3}, {0, 120, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << c.delta);
    album_->ShowPage(c.page);
    bool handled = false;
    album_->AlbumPanelMouseWheel(album_->AlbumPanel, TShiftState(), c.delta, TPoint{500, 300},
                                 handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(album_->GetPage(), c.to);
  }
}

TEST_F(Album, TheGridKeysWrapInTheirRowOrColumn) {
  using namespace platform;
  struct Case {
    int from;  // -1: nothing selected
    int key;
    int to;
  };
  const Case cases[] = {
      {-1, VK_LEFT, 0}, {-1, VK_DOWN, 0}, {3, VK_RIGHT, 0}, {4, VK_LEFT, 7},
      {1, VK_UP, 13},   {14, VK_DOWN, 2}, {5, VK_RIGHT, 6}, {9, VK_UP, 5},
  };
  Settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
    album_->Select(c.from);
    PlayedSe().clear();
    Press({c.key});
    EXPECT_EQ(album_->GetSelected(), c.to);
    EXPECT_EQ(PlayedSe(), std::vector<int>{3});
  }
  // Page keys: button 5 and 4.
  Press({'W'});
  EXPECT_EQ(album_->GetPage(), 1);
  Press({'Q'});
  EXPECT_EQ(album_->GetPage(), 0);
}

TEST_F(Album, ThePictureViewerFadesInAndCancelGoesStraightBack) {
  Settle();
  album_->ThumbNailClick(album_->Thumb(0));
  EXPECT_EQ(album_->GetViewer(), TAlbumMenu::vwOpening);
  EXPECT_EQ(GameForm->GetCursorKind(), -1);
  Settle();
  ASSERT_EQ(album_->GetViewer(), TAlbumMenu::vwShown);
  EXPECT_EQ(Page(500, 300), PictureColour(510));
  // Button 0 shows the next picture, through another fade.
  Press({'X'});
  EXPECT_EQ(album_->GetItem(), 1);
  Settle();
  EXPECT_EQ(Page(500, 300), PictureColour(511));
  // Button 1 skips the third one and fades back to the grid.
  PlayedSe().clear();
  Press({'Z'});
  EXPECT_EQ(PlayedSe(), std::vector<int>{1});
  EXPECT_EQ(album_->GetViewer(), TAlbumMenu::vwClosing);
  Settle();
  EXPECT_EQ(album_->GetViewer(), TAlbumMenu::vwGrid);
  EXPECT_FALSE(album_->PicturePanel->GetVisible());
  EXPECT_EQ(GameForm->GetCursorKind(), 0);
  EXPECT_EQ(Page(137 + 92, 59 + 52), extrasdata::ThumbColour(0));
  // A click on the last picture of an entry also closes the viewer.
  album_->OpenEntry(1);
  Settle();
  album_->PicturePanelMouseDown(album_->PicturePanel, mbLeft, TShiftState(), 10, 10);
  EXPECT_EQ(album_->GetViewer(), TAlbumMenu::vwClosing);
}

TEST_F(Album, AMovieIsSkippableAfterThirtyStepsAndEndsIntoTheNextItem) {
  album_->OpenEntry(5);
  Settle();
  Press({'X'});  // past the first picture
  ASSERT_EQ(album_->GetItem(), 1);
  ASSERT_TRUE(album_->GetIsMovie());
  EXPECT_EQ(album_->GetViewer(), TAlbumMenu::vwShown);
  EXPECT_TRUE(album_->MoviePanel->GetVisible());
  // The release of the key was the movie's first step; pushes on the next
  // 28 do not skip it, one on the 30th does.
  EXPECT_EQ(album_->GetSkipDelay(), TAlbumMenu::kSkipDelay - 1);
  for (int i = 0; i < 28; ++i) {
    if (i % 2 == 0)
      Input({'X'});
    else
      Input();
  }
  EXPECT_EQ(album_->GetItem(), 1);
  EXPECT_EQ(album_->GetSkipDelay(), 1);
  Input({'X'});
  EXPECT_EQ(album_->GetItem(), 2);
  EXPECT_FALSE(album_->GetIsMovie());
  Settle();
  EXPECT_EQ(Page(500, 300), PictureColour(515));

  // Played to its end, the movie gives way to the next item by itself.
  album_->CloseViewer();
  Settle();
  album_->OpenEntry(5);
  Settle();
  Press({'X'});
  ASSERT_TRUE(album_->GetIsMovie());
  for (int i = 0; i < kLimit && album_->GetItem() == 1; ++i) {
    gameform::g_clockMs.fetch_add(100);
    ASSERT_TRUE(album_->GetMovie().WaitCaughtUpForTesting(std::chrono::seconds(20)));
    Input();
  }
  EXPECT_EQ(album_->GetItem(), 2);
}

TEST_F(Album, AMissingThumbnailOfAnUnlockedEntryRaises) {
  RemoveData("album_ev01.png");
  try {
    album_->ResetPage();
    FAIL() << "no error";
  } catch (const EResourceError& e) {
    EXPECT_EQ(std::string(e.Message().c_str()), "FileOpen Error");
  }
}

TEST_F(Album, ARightClickOrTheCloseButtonEndsWithRequestZero) {
  Click(60, 560, mbRight);
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(PlayedSe().back(), 1);
  thread_->SetRequest(-1);
  GameForm->SetHooksSuspended(false);
  Press({'Z'});
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(PlayedSe().back(), 0);
}

}  // namespace
