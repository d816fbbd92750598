// The game thread on the headless main window, driven by what the screens
// would post: the logo on the first title only, the title's screens and
// menu loops, the end through the confirmation, the stops with saving, and
// the order in which the system save and the settings are written.
#include "screens/Gamet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/Gamedata.h"
#include "support/TitleGame.h"

namespace {

using Names = std::vector<std::string>;

class GameThread : public titlegame::TitleGameTest {};

void Post(int request) {
  EndMainWait(request);
}

TEST_F(GameThread, TheLogoRunsOnTheFirstTitleOnlyAndTheOpeningMovieLeadsBack) {
  At("title", [] { Post(trOpening); });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Screens(), (Names{"logo", "title", "title"}));
  // One system save after the movie; the exit writes it before the stop
  // writes it again with the settings.
  const Names w = Writes();
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(Names(w.begin(), w.begin() + 4), (Names{"sav", "sav", "sav", "ini"}));
  EXPECT_EQ(TitleMenu, nullptr);
  EXPECT_EQ(LogoUnit, nullptr);
  EXPECT_EQ(DlgUnit, nullptr);
}

TEST_F(GameThread, TheOptionsLoadEntryLeadsIntoTheLoadScreenWithAFreshGameState) {
  bool fresh = false;
  At("title", [] { Post(trOptions); });
  At("options", [] {
    SystemStat.SetFlag(5, true);
    SystemStat.SetVar(2, 77);
    GameStat.FBattleResult = 9;
    TitleMenu->ConfigMenuEvent(seGoLoad);
  });
  At("load", [&fresh] {
    fresh =
        GameStat.FBattleResult == 0 && GameStat.GetSystemFlag(5) && GameStat.GetSystemVar(2) == 77;
    TitleMenu->SaveMenuEvent(seClosed);
  });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Screens(), (Names{"logo", "title", "options", "load", "title"}));
  EXPECT_TRUE(fresh);
  // The options write the settings when they close.
  const Names w = Writes();
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0], "ini");
}

// The settings screen and the glossary close by their own close buttons,
// and the title comes back each time.
TEST_F(GameThread, TheScreensStillToComeCloseByThemselves) {
  At("title", [] { Post(trOptions); });
  At("options", [] { ConfigMenu->CloseBtnClick(ConfigMenu->CloseBtn); });
  At("title", [] { Post(trDictionary); });
  At("dict", [] { DictUnit->DictExitClick(DictUnit->DictExit); });  // the glossary's exit
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Screens(), (Names{"logo", "title", "options", "title", "dict", "title"}));
}

TEST_F(GameThread, AMenuShowsItsScreenAgainForAnyRequestButZero) {
  At("title", [] { Post(trAlbum); });
  At("album", [] { Post(5); });
  At("album", [] { AlbumMenu->CloseBtnClick(AlbumMenu->CloseBtn); });
  At("title", [] { Post(trSoundRoom); });
  At("sound", [] { Post(trExit); });
  At("sound", [] { SoundMenu->CloseBtnClick(SoundMenu->CloseBtn); });
  At("title", [] { Post(trBonus); });
  At("bonus", [] { BonusMenu->CloseBtnClick(BonusMenu->CloseBtn); });
  At("title", [] { Post(trDictionary); });
  At("dict", [] { Post(trTitle); });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Screens(), (Names{"logo", "title", "album", "album", "title", "sound", "sound", "title",
                              "bonus", "title", "dict", "title"}));
  EXPECT_EQ(AlbumMenu, nullptr);
  EXPECT_EQ(SoundMenu, nullptr);
  EXPECT_EQ(BonusMenu, nullptr);
  EXPECT_EQ(DictUnit, nullptr);
  // A system save after each of the four menus.
  const Names w = Writes();
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(Names(w.begin(), w.begin() + 4), (Names{"sav", "sav", "sav", "sav"}));
}

TEST_F(GameThread, TheAlbumOpensFromItsButtonAndClosesToTheTitle) {
  At("title", [] { TitleMenu->BtnAlbumClick(TitleMenu->BtnAlbum); });
  At("album",
     [] { AlbumMenu->DefaultMouseDown(AlbumMenu->AlbumPanel, mbRight, TShiftState(), 500, 300); });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Screens(), (Names{"logo", "title", "album", "title"}));
}

TEST_F(GameThread, TheSoundRoomOpensFromItsButtonAndClosesToTheTitle) {
  At("title", [] { TitleMenu->BtnSoundClick(TitleMenu->BtnSound); });
  At("sound",
     [] { SoundMenu->DefaultMouseDown(SoundMenu->SoundPanel, mbRight, TShiftState(), 500, 300); });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Screens(), (Names{"logo", "title", "sound", "title"}));
}

TEST_F(GameThread, TheProgramEndsThroughTheExitConfirmation) {
  At("title", [] {
    TitleMenu->SetFocus(TTitleMenu::kExit);
    TitleMenu->BtnExitClick(TitleMenu->BtnExit);
  });
  EveryFrame([] {
    if (!DlgUnit || DlgUnit->State() != wsActive) return false;
    DlgUnit->DlgYesClick(DlgUnit->DlgYes);
    return true;
  });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Screens(), (Names{"logo", "title", "dialog"}));
  const Names w = Writes();
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(Names(w.begin(), w.begin() + 3), (Names{"sav", "sav", "ini"}));
  EXPECT_EQ(DlgUnit, nullptr);
}

TEST_F(GameThread, TerminatedWhileTheDialogIsUpTheThreadStopsWithSaving) {
  At("title", [] {
    TitleMenu->SetFocus(TTitleMenu::kExit);
    TitleMenu->BtnExitClick(TitleMenu->BtnExit);
  });
  EveryFrame([] {
    if (!DlgUnit || DlgUnit->State() != wsActive) return false;
    MainThread->Terminate();
    return true;
  });
  ASSERT_TRUE(Run());
  const Names w = Writes();
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(Names(w.begin(), w.begin() + 2), (Names{"sav", "ini"}));
  EXPECT_EQ(DlgUnit, nullptr);
  EXPECT_EQ(TitleMenu, nullptr);
  EXPECT_EQ(GameForm->GetCursorDepth(), 0);
}

// ---- The scene loop ------------------------------------------------------------------

// A scene that waits for a click, then ends.
constexpr const char* kWaitingStory = R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 KeyWait
 EXIT
.scene GameStart GameStart
)";

// The scene stops and posts the request, as its own handlers do.
void ScenePosts(int request) {
  AvgUnit->GoBattle();  // stops the scene
  Post(request);
}

struct SceneCase {
  const char* name;
  std::vector<int> requests;  // posted in the scene's successive waits
  Names screens;              // from the new game on
};

class SceneRequests : public GameThread, public testing::WithParamInterface<SceneCase> {};

TEST_P(SceneRequests, LeadBackToTheTitleOrOnInTheScene) {
  const SceneCase& c = GetParam();
  Story(kWaitingStory);
  At("title", [] { Post(trNewGame); });
  for (int r : c.requests) At("scene", [r] { ScenePosts(r); });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  Names expected{"logo", "title"};
  expected.insert(expected.end(), c.screens.begin(), c.screens.end());
  EXPECT_EQ(Screens(), expected);
  EXPECT_EQ(AvgUnit, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Requests, SceneRequests,
                         testing::Values(SceneCase{"end", {0}, {"scene", "title"}},
                                         SceneCase{"unknown7", {7}, {"scene", "title"}},
                                         SceneCase{"unknown99", {99}, {"scene", "title"}},
                                         SceneCase{"battle", {1, 0}, {"scene", "scene", "title"}},
                                         SceneCase{"loaded", {4, 0}, {"scene", "scene", "title"}}),
                         [](const testing::TestParamInfo<SceneCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(GameThread, ABattleGivesTheResultZeroAndTheSystemSaveFollowsEachAdventure) {
  Story(kWaitingStory);
  int result = -1;
  At("title", [] { Post(trNewGame); });
  At("scene", [] {
    GameStat.FBattleResult = 7;
    ScenePosts(srBattle);
  });
  At("scene", [&result] {
    result = GameStat.FBattleResult;
    ScenePosts(srTitle);
  });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(result, 0);
  // Two adventures, each followed by the system save, then the new game's
  // request, then the exit's two and the settings.
  const Names w = Writes();
  ASSERT_GE(w.size(), 6u);
  EXPECT_EQ(Names(w.begin(), w.begin() + 6), (Names{"sav", "sav", "sav", "sav", "sav", "ini"}));
}

TEST_F(GameThread, AFailedJumpShowsTheOneButtonDialogAndTheSceneGoesOn) {
  Story(kWaitingStory);
  int mode = -1;
  At("title", [] { Post(trNewGame); });
  At("scene", [] { ScenePosts(srJump); });
  EveryFrame([&mode] {
    if (!DlgUnit || DlgUnit->State() != wsActive) return false;
    mode = DlgUnit->GetMode();
    DlgUnit->DlgYesClick(DlgUnit->DlgYes);
    return true;
  });
  At("scene", [] { ScenePosts(srTitle); });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  EXPECT_EQ(mode, TDlgUnit::kModeYes);
  EXPECT_EQ(Screens(), (Names{"logo", "title", "scene", "dialog", "scene", "title"}));
}

TEST_F(GameThread, AQuitFromTheSceneEndsTheGameWithSaving) {
  Story(kWaitingStory);
  At("title", [] { Post(trNewGame); });
  At("scene", [] { ScenePosts(srQuit); });
  ASSERT_TRUE(Run());
  const Names w = Writes();
  ASSERT_GE(w.size(), 2u);
  // The quit leaves the scene loop before its system save: the stop writes
  // it with the settings.
  EXPECT_EQ(Names(w.begin(), w.begin() + 2), (Names{"sav", "ini"}));
  EXPECT_EQ(AvgUnit, nullptr);
}

TEST_F(GameThread, ANewGameWithoutItsSceneReturnsToTheTitle) {
  Story(R"(.script 1
.block Other
 EXIT
.scene Other Other
)");
  At("title", [] { Post(trNewGame); });
  At("title", [] { Post(trExit); });
  ASSERT_TRUE(Run());
  const Names screens = Screens();
  ASSERT_GE(screens.size(), 3u);
  EXPECT_EQ(screens.back(), "title");
  EXPECT_EQ(std::count(screens.begin(), screens.end(), "title"), 2);
}

// A game whose body cannot make a screen.
class AbortingThread : public TGameThread {
 protected:
  void GameLoop() override { AbortGame(); }
};

TEST_F(GameThread, AScreenThatCannotBeMadeEndsTheProgramByTheNormalStop) {
  TGameThreadHooks hooks = GameThreadHooks();
  hooks.createGameThread = []() -> TThread* { return new AbortingThread; };
  SetGameThreadHooks(hooks);
  ASSERT_TRUE(Run());
  const Names w = Writes();
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(Names(w.begin(), w.begin() + 2), (Names{"sav", "ini"}));
  EXPECT_EQ(DlgUnit, nullptr);
}

}  // namespace
