// The overlays over the running story: the system menu and what its entries
// do once it has closed, the confirmations through the dialog box, the
// options, glossary and save screens swapped in with the rule image (or at
// once without one), and the quick save and load into slot 0.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/Gamesave.h"
#include "graphics/Luscale.h"
#include "platform/Codepage.h"
#include "platform/Keystate.h"
#include "platform/Replacefile.h"
#include "screens/Commont.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udialog.h"
#include "screens/Udict.h"
#include "screens/Usavemenu.h"
#include "support/AvgFixture.h"
#include "support/SavemenuSlots.h"
#include "support/TitleData.h"
#include "support/TransitionData.h"

namespace {

using avgtest::AvgTest;
using platform::VK_DOWN;
using platform::VK_UP;

// Two key waits, then a choice.
constexpr const char* kStory = R"(.script 1
.block GameStart
 TextSpeed 0
 Text "あ"
 KeyWait
 Text "い"
 KeyWait
 Select "甲", "乙", "丙", "丁"
 EXIT
.scene GameStart GameStart
)";

std::vector<int> g_sounds;
void RecordSound(int index) {
  g_sounds.push_back(index);
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Utf8(const RvString& s) {
  return platform::Cp932ToUtf8(s.c_str());
}

void WriteRule(const std::filesystem::path& folder, int w, int h) {
  transitiondata::WriteFile(folder / "FadeMask07_Swirl.bmp",
                            transitiondata::GreyBmp(w, h, [](int x, int y) {
                              return static_cast<std::uint8_t>((x + y) & 0xFF);
                            }));
}

class Overlay : public AvgTest {
 protected:
  void SetUp() override {
    AvgTest::SetUp();
    titledata::Write(DataFolder());
    testsupport::WriteSaveMenuPictures(DataFolder());
    WriteRule(DataFolder(), 1024, 576);
    TSaveMenu::ForgetPageForTesting();
    g_sounds.clear();
    SetSystemSePlayer(&RecordSound);
  }
  void TearDown() override {
    SetSystemSePlayer(nullptr);
    platform::SetReplaceFaultsForTesting({});
    if (GameForm) {
      GameForm->SetFullDrawHook({});
      GameForm->SetDirtyDrawHook({});
      GameForm->ClearTransition();
    }
    Free(DlgUnit);
    Free(ConfigMenu);
    Free(SaveMenu);
    TSaveMenu::ForgetPageForTesting();
    AvgTest::TearDown();
  }
  template <class T>
  static void Free(T*& screen) {
    if (!screen) return;
    screen->Release();
    MemMan->Delete(screen);
    screen = nullptr;
  }
  template <class T>
  static void Make(T*& screen) {
    screen = MemMan->CreateVCL<T>(GameForm);
    ASSERT_TRUE(screen->Init(FileMan));
  }

  // The scene at its first key wait, with the dialog box and the options
  // and save screens reporting to it as during an adventure.
  TAvgUnit& AtKeyWait() {
    Story(kStory);
    TAvgUnit& s = Scene();
    Make(DlgUnit);
    Make(ConfigMenu);
    Make(SaveMenu);
    ConfigMenu->SetCallback(RvMethodCallback1<TAvgUnit, bool, int>(&s, &TAvgUnit::ConfigMenuEvent));
    SaveMenu->SetCallback(RvMethodCallback1<TAvgUnit, bool, int>(&s, &TAvgUnit::SaveMenuEvent));
    s.StartScene("GameStart");
    for (int i = 0; i < 50 && s.GetMode() != avg::amClickWait; ++i) Tick();
    EXPECT_EQ(s.GetMode(), avg::amClickWait);
    g_sounds.clear();
    return s;
  }
  // Ticks while the frames are drawn, as the frame steps do, until the
  // predicate holds: the number of ticks it took (-1: never).
  template <class Pred>
  int TickDrawingUntil(Pred done, int limit = 100) {
    for (int n = 0; n < limit; ++n) {
      if (done()) return n;
      Tick();
      GameForm->FullRedraw();
    }
    return done() ? limit : -1;
  }
  // One press of these keys through the game thread's input hook (the
  // dialog's while it is shown).
  void Press(std::initializer_list<int> keys) {
    TDInputUnit* input = GameForm->GetInput();
    for (int k : keys) platform::ScriptKey(k, true);
    input->Update(1);
    thread_->RunInputHook(1, input);
    for (int k : keys) platform::ScriptKey(k, false);
    input->Update(1);
  }
  void PressScene(std::initializer_list<int> keys) {
    TDInputUnit* input = GameForm->GetInput();
    for (int k : keys) platform::ScriptKey(k, true);
    input->Update(1);
    scene_->InputProc(1, input);
    for (int k : keys) platform::ScriptKey(k, false);
    input->Update(1);
  }
  // The dialog's fade, an answer, and its closing fade, on its own hooks.
  void Answer(bool yes) {
    for (int i = 0; i < 6; ++i) thread_->RunUpdateHook(1);
    if (yes) Press({platform::VK_LEFT});
    Press({'X'});
    for (int i = 0; i < 6; ++i) thread_->RunUpdateHook(1);
  }
  // Opens the system menu, waits out its fade, chooses the entry (-1
  // cancels) and waits out the closing.
  void ChooseFromMenu(int entry) {
    TAvgUnit& s = *scene_;
    s.OnRightClick();
    ASSERT_EQ(s.GetMenuState(), 1);
    Tick(9);
    ASSERT_EQ(s.GetMenuState(), 2);
    if (entry < 0) {
      PressScene({'Z'});
    } else {
      s.GetSubWin()->SetMenuFocus(entry);
      PressScene({'X'});
    }
    ASSERT_EQ(s.GetMenuState(), 3);
    Tick(9);
    ASSERT_EQ(s.GetMenuState(), 0);
  }
  std::filesystem::path SlotFile(int slot) const {
    return std::filesystem::path(platform::Utf16ToUtf8(GetSlotSaveFileName(slot).c_wstr()));
  }
};

TEST_F(Overlay, SystemMenuHoldsTheStoryAndActsOnceClosed) {
  TAvgUnit& s = AtKeyWait();
  TSubWinUnit& w = *s.GetSubWin();
  s.OnRightClick();
  EXPECT_EQ(s.GetOverlayLevel(), 2);
  EXPECT_EQ(g_sounds, std::vector<int>{4});
  EXPECT_TRUE(w.MenuWin->GetVisible());
  // In a key wait every entry may be chosen.
  for (int i = 0; i < TSubWinUnit::kMenuButtons; ++i) EXPECT_TRUE(w.IsMenuEnabled(i)) << i;
  Tick(8);
  EXPECT_EQ(s.GetMenuState(), 1);
  Tick();
  EXPECT_EQ(s.GetMenuState(), 2);
  EXPECT_EQ(GameForm->GetCursorKind(), 0);
  // The directions walk the focus with the focus sound; a click changes
  // nothing underneath.
  g_sounds.clear();
  PressScene({VK_DOWN});
  PressScene({VK_DOWN});
  PressScene({VK_UP});
  EXPECT_EQ(w.MenuFocus(), 0);
  EXPECT_EQ(g_sounds, (std::vector<int>{3, 3, 3}));
  s.OnLeftClick();
  Tick(20);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_EQ(s.GetMenuState(), 2);

  // Entry 4 switches skipping on once the menu has gone.
  w.SetMenuFocus(4);
  PressScene({'X'});
  EXPECT_EQ(s.GetMenuState(), 3);
  Tick(8);
  EXPECT_FALSE(s.IsSkipOn());
  UserConfig.SkipMode = 1;  // skipping passes the unread text
  Tick();
  EXPECT_EQ(s.GetMenuState(), 0);
  EXPECT_FALSE(w.MenuWin->GetVisible());
  EXPECT_TRUE(s.IsSkipOn());
  EXPECT_TRUE(w.SkipOn());
}

TEST_F(Overlay, MenuEntriesAndTheirActions) {
  TAvgUnit& s = AtKeyWait();
  const struct {
    int entry;
    int hidden, dialog, options, save;
    bool autoOn;
  } cases[] = {
      {-1, 0, 0, 0, 0, false}, {3, 0, 0, 0, 0, true},  {0, 1, 0, 0, 0, false},
      {8, 0, 2, 0, 0, false},  {7, 0, 0, 1, 0, false}, {2, 0, 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ChooseFromMenu(c.entry);
    EXPECT_EQ(s.GetHiddenState(), c.hidden);
    EXPECT_EQ(s.GetDialogState(), c.dialog);
    EXPECT_EQ(s.GetOptionsState(), c.options);
    EXPECT_EQ(s.GetSaveState(), c.save);
    EXPECT_EQ(s.IsAutoOn(), c.autoOn);
    if (c.save) {
      EXPECT_EQ(s.GetSaveMode(), 1);
      EXPECT_EQ(SaveMenu->GetMode(), 1);
    }
    if (c.dialog) {
      EXPECT_EQ(s.GetDialogKind(), 0);
    }
    // Back to the key wait for the next case.
    if (c.dialog) Answer(false);
    if (c.options || c.save) {
      ASSERT_GE(TickDrawingUntil([&] {
                  return s.GetOverlayLevel() == 3 &&
                         (s.GetOptionsState() == 2 || s.GetSaveState() == 2);
                }),
                0);
      if (c.options) s.ConfigMenuEvent(seClosed);
      if (c.save) s.SaveMenuEvent(seClosed);
      ASSERT_GE(TickDrawingUntil([&] { return s.GetOverlayLevel() == 0; }), 0);
    }
    if (c.hidden) {
      Tick(10);
      EXPECT_EQ(s.GetHiddenState(), 2);
      s.OnLeftClick();
      ASSERT_GE(TickDrawingUntil([&] { return s.GetOverlayLevel() == 0; }), 0);
    }
    s.SetAuto(false);
    EXPECT_EQ(s.GetMode(), avg::amClickWait);
  }
}

TEST_F(Overlay, InAChoiceTheMenuOffersOnlySaveLoadOptionsTitleAndQuit) {
  TAvgUnit& s = AtKeyWait();
  for (int i = 0; i < 200 && s.GetMode() != avg::amChoice; ++i) {
    if (s.GetMode() == avg::amClickWait) s.Advance();
    Tick();
  }
  ASSERT_EQ(s.GetMode(), avg::amChoice);
  ASSERT_TRUE(s.OpenSystemMenu());
  const bool enabled[] = {false, true, true, false, false, false, false, true, true, true};
  for (int i = 0; i < TSubWinUnit::kMenuButtons; ++i)
    EXPECT_EQ(s.GetSubWin()->IsMenuEnabled(i), enabled[i]) << i;
}

TEST_F(Overlay, ARightClickWhileTypingOpensTheMenuAtTheNextKeyWait) {
  Story(R"(.script 1
.block GameStart
 TextSpeed 1
 Text "いろはにほへと"
 KeyWait
 EXIT
.scene GameStart GameStart
)");
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  for (int i = 0; i < 50 && !s.GetSubWin()->IsMesWinTyping(); ++i) Tick();
  ASSERT_EQ(s.GetMode(), avg::amTextWait);
  s.OnRightClick();
  EXPECT_EQ(s.GetMenuState(), 0);
  for (int i = 0; i < 10 && s.GetMode() != avg::amClickWait; ++i) Tick();
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_EQ(s.GetMenuState(), 1);
  EXPECT_EQ(s.GetOverlayLevel(), 2);
}

// Yes posts the kind's request and stops the scene; No leaves the story
// where it was.
TEST_F(Overlay, ConfirmationsPostTheirRequestOnYes) {
  TAvgUnit& s = AtKeyWait();
  const struct {
    int entry;  // -1: the message window's jump button
    int kind, request;
  } cases[] = {{8, 0, srTitle}, {9, 1, srQuit}, {-1, 2, srJump}};
  for (const auto& c : cases) {
    for (bool yes : {false, true}) {
      SCOPED_TRACE(std::to_string(c.kind) + (yes ? " yes" : " no"));
      if (c.entry < 0)
        s.MesWinEvent(seMesJump);
      else
        ChooseFromMenu(c.entry);
      ASSERT_EQ(s.GetDialogState(), 2);
      EXPECT_EQ(s.GetDialogKind(), c.kind);
      EXPECT_TRUE(DlgUnit->IsActive());
      EXPECT_EQ(DlgUnit->GetMode(), TDlgUnit::kModeNoFocus);
      // A second confirmation is refused while one is up.
      EXPECT_FALSE(s.AskConfirm(0));
      Answer(yes);
      EXPECT_FALSE(DlgUnit->IsActive());
      EXPECT_EQ(s.GetDialogState(), 0);
      EXPECT_EQ(s.GetOverlayLevel(), 0);
      EXPECT_EQ(s.GetMode(), avg::amClickWait);
      EXPECT_EQ(Posted(), yes);
      EXPECT_EQ(s.IsRunning(), !yes);
      if (yes) {
        EXPECT_EQ(Request(), c.request);
        // The game thread would leave the scene; the next case goes on.
        NewThread();
        s.SetRunning();
      }
    }
  }
}

// The options swap in through the rule image in 16 ticks at 200 %, the
// scene's panel taken off the window meanwhile; their close swaps back.
TEST_F(Overlay, OptionsSwapInAndOutThroughTheRuleImage) {
  TAvgUnit& s = AtKeyWait();
  ASSERT_TRUE(s.OpenOptions());
  EXPECT_EQ(s.GetOptionsState(), 1);
  EXPECT_EQ(s.GetOverlayLevel(), 3);
  EXPECT_FALSE(GameForm->IsTransitionIdle());
  EXPECT_FALSE(GameForm->GetRootPanel()->GetVisible());
  EXPECT_EQ(ConfigMenu->ConfigPanel->GetParent(), GameForm->GetRootPanel());
  EXPECT_EQ(s.AvgPanel->GetParent(), nullptr);
  const int ticks = TickDrawingUntil([&] { return s.GetOptionsState() == 2; });
  EXPECT_GE(ticks, 16);
  EXPECT_LE(ticks, 18);
  EXPECT_TRUE(GameForm->GetRootPanel()->GetVisible());
  EXPECT_TRUE(GameForm->IsTransitionIdle());
  EXPECT_FALSE(GameForm->GetEffectMan().FadeMask().Loaded());
  // The script stands still under them; the settings are saved at each
  // event.
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  // Their input reaches them: button 1 closes them.
  PressScene({'Z'});
  EXPECT_EQ(s.GetOptionsState(), 3);
  EXPECT_EQ(s.AvgPanel->GetParent(), GameForm->GetRootPanel());
  EXPECT_GE(TickDrawingUntil([&] { return s.GetOptionsState() == 0; }), 16);
  EXPECT_EQ(s.GetOverlayLevel(), 0);
  EXPECT_EQ(ConfigMenu->ConfigPanel->GetParent(), nullptr);
}

TEST_F(Overlay, OptionsToTheLoadScreenIsOneTransition) {
  TAvgUnit& s = AtKeyWait();
  ASSERT_TRUE(s.MesWinEvent(seMesConfig));
  ASSERT_GE(TickDrawingUntil([&] { return s.GetOptionsState() == 2; }), 0);
  EXPECT_TRUE(s.ConfigMenuEvent(10));
  EXPECT_EQ(s.GetOptionsState(), 0);
  EXPECT_EQ(s.GetSaveState(), 1);
  EXPECT_EQ(SaveMenu->GetMode(), 1);
  EXPECT_EQ(ConfigMenu->ConfigPanel->GetParent(), nullptr);
  EXPECT_EQ(SaveMenu->SaveMenuWin->GetParent(), GameForm->GetRootPanel());
  // The scene stays under the save screen.
  EXPECT_EQ(s.AvgPanel->GetParent(), GameForm->GetRootPanel());
  ASSERT_GE(TickDrawingUntil([&] { return s.GetSaveState() == 2; }), 0);
  // Load to save switches at once into the other transition; the save
  // screen's close swaps back.
  EXPECT_TRUE(s.SaveMenuEvent(9));
  EXPECT_EQ(s.GetSaveState(), 1);
  EXPECT_EQ(SaveMenu->GetMode(), 0);
  ASSERT_GE(TickDrawingUntil([&] { return s.GetSaveState() == 2; }), 0);
  EXPECT_TRUE(s.SaveMenuEvent(seDecided));  // a save: nothing more
  EXPECT_EQ(s.GetSaveState(), 2);
  EXPECT_TRUE(s.SaveMenuEvent(seClosed));
  EXPECT_EQ(s.GetSaveState(), 3);
  ASSERT_GE(TickDrawingUntil([&] { return s.GetSaveState() == 0; }), 0);
  EXPECT_EQ(SaveMenu->SaveMenuWin->GetParent(), nullptr);
  // Events reach the screens' owner only while they are shown.
  EXPECT_FALSE(s.SaveMenuEvent(seClosed));
  EXPECT_FALSE(s.ConfigMenuEvent(seClosed));
}

// A scene that goes while a swap runs takes its draw hooks and the
// screen's panel with it: the next frames draw the panel tree again.
TEST_F(Overlay, ASceneReleasedDuringASwapLeavesNoHookBehind) {
  TAvgUnit& s = AtKeyWait();
  ASSERT_TRUE(s.OpenSaveLoad(0));
  ASSERT_EQ(s.GetSaveState(), 1);
  scene_->Release();
  RvMemDelete(MemMan, scene_);
  scene_ = nullptr;
  AvgUnit = nullptr;
  EXPECT_TRUE(GameForm->IsTransitionIdle());
  EXPECT_TRUE(GameForm->GetRootPanel()->GetVisible());
  EXPECT_EQ(SaveMenu->SaveMenuWin->GetParent(), nullptr);
  GameForm->FullRedraw();
  GameForm->DirtyRedraw(1);
}

// A rule image that is missing or smaller than the screen: the overlay
// shows at once, without the effect.
TEST_F(Overlay, WithoutAUsableRuleImageTheSwapShowsAtOnce) {
  TAvgUnit& s = AtKeyWait();
  for (int size : {0, 64}) {
    SCOPED_TRACE(size);
    if (size == 0)
      RemoveData("FadeMask07_Swirl.bmp");
    else
      WriteRule(DataFolder(), size, size);
    ASSERT_TRUE(s.OpenOptions());
    EXPECT_EQ(s.GetOptionsState(), 2);
    EXPECT_TRUE(GameForm->IsTransitionIdle());
    EXPECT_TRUE(GameForm->GetRootPanel()->GetVisible());
    EXPECT_EQ(GameForm->GetCursorKind(), 0);
    s.CloseOptions(false);
    EXPECT_EQ(s.GetOptionsState(), 0);
    EXPECT_EQ(s.GetOverlayLevel(), 0);
    EXPECT_EQ(s.AvgPanel->GetParent(), GameForm->GetRootPanel());
  }
}

TEST_F(Overlay, GlossaryOpensOnItsTermsAndMarksThemSeen) {
  TAvgUnit& s = AtKeyWait();
  GameStat.FDictEntry = 5;
  GameStat.FDictPrev = 7;
  PressScene({'S'});
  EXPECT_EQ(s.GetGlossaryState(), 1);
  EXPECT_TRUE(SystemStat.GetDictFlag(5));
  EXPECT_TRUE(SystemStat.GetDictFlag(7));
  EXPECT_FALSE(SystemStat.GetDictFlag(6));
  EXPECT_EQ(s.GetDict()->DictWin->GetParent(), GameForm->GetRootPanel());
  ASSERT_GE(TickDrawingUntil([&] { return s.GetGlossaryState() == 2; }), 0);
  PressScene({'Z'});  // button 1 closes it
  EXPECT_EQ(s.GetGlossaryState(), 3);
  ASSERT_GE(TickDrawingUntil([&] { return s.GetGlossaryState() == 0; }), 0);
  EXPECT_EQ(s.AvgPanel->GetParent(), GameForm->GetRootPanel());
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
}

// The quick save keeps the state and the stage's thumbnail in slot 0; the
// quick load puts the state back and asks the game thread for request 4.
TEST_F(Overlay, QuickSaveThenQuickLoadRoundTrips) {
  TAvgUnit& s = AtKeyWait();
  auto saved = std::make_unique<TGameStat>(GameStat);
  ASSERT_TRUE(s.MesWinEvent(seMesSave));
  EXPECT_EQ(Utf8(s.GetLastNotice()), "クイックセーブしました");
  EXPECT_TRUE(s.GetSubWin()->InfoWin->GetVisible());
  EXPECT_TRUE(g_sounds.empty());
  EXPECT_TRUE(s.IsRunning());

  auto state = std::make_unique<TGameStat>();
  auto snapshot = std::make_unique<TGameStat>();
  unsigned char* extra = nullptr;
  int extraSize = 0;
  ASSERT_TRUE(ReadSlotSaveFile(0, state.get(), snapshot.get(), &extra, &extraSize));
  EXPECT_EQ(std::memcmp(state.get(), saved.get(), sizeof(TGameStat)), 0);
  TLuRGBBits* thumb = MakeThumbnail(s.GetStage()->StagePanel->GetImage());
  ASSERT_NE(thumb, nullptr);
  ASSERT_EQ(extraSize, SlotExtraMax);
  bool same = true;
  for (int y = 0; y < kThumbnailHeight && same; ++y)
    same = std::memcmp(extra + 4 * kThumbnailWidth * y, thumb->Bits() + thumb->Pitch() * y,
                       4 * kThumbnailWidth) == 0;
  EXPECT_TRUE(same);
  RvMemDelete(MemMan, thumb);
  if (extra) RvMemFree(MemMan, extra);

  // The story moves on; the quick load brings the saved state back.
  s.Advance();
  Tick(3);
  ASSERT_NE(std::memcmp(&GameStat, saved.get(), sizeof(TGameStat)), 0);
  PressScene({platform::VK_F3 + 3});  // button 9
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), srLoaded);
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(std::memcmp(&GameStat, saved.get(), sizeof(TGameStat)), 0);
}

TEST_F(Overlay, AFailedQuickSaveKeepsThePreviousOne) {
  TAvgUnit& s = AtKeyWait();
  ASSERT_TRUE(s.QuickSave());
  const std::string before = FileBytes(SlotFile(0));
  ASSERT_FALSE(before.empty());
  s.Advance();
  Tick(3);
  for (int fault = 0; fault < 3; ++fault) {
    SCOPED_TRACE(fault);
    platform::ReplaceFaults f;
    if (fault == 0) f.failWriteAfter = 100;
    if (fault == 1) f.failSync = true;
    if (fault == 2) f.failRename = true;
    platform::SetReplaceFaultsForTesting(f);
    g_sounds.clear();
    ASSERT_TRUE(s.MesWinEvent(seMesSave));
    platform::SetReplaceFaultsForTesting({});
    EXPECT_EQ(Utf8(s.GetLastNotice()), "クイックセーブに失敗しました");
    EXPECT_EQ(g_sounds, std::vector<int>{2});
    EXPECT_EQ(FileBytes(SlotFile(0)), before);
  }
  EXPECT_TRUE(s.IsRunning());
}

TEST_F(Overlay, AQuickLoadOfADamagedSlotLeavesTheStateAlone) {
  TAvgUnit& s = AtKeyWait();
  ASSERT_TRUE(s.QuickSave());
  std::string bytes = FileBytes(SlotFile(0));
  bytes.resize(bytes.size() / 2);
  { std::ofstream(SlotFile(0), std::ios::binary | std::ios::trunc) << bytes; }
  auto kept = std::make_unique<TGameStat>(GameStat);
  g_sounds.clear();
  ASSERT_TRUE(s.MesWinEvent(seMesLoad));
  EXPECT_EQ(Utf8(s.GetLastNotice()), "クイックロードに失敗しました");
  EXPECT_EQ(g_sounds, std::vector<int>{2});
  EXPECT_FALSE(Posted());
  EXPECT_TRUE(s.IsRunning());
  EXPECT_EQ(std::memcmp(&GameStat, kept.get(), sizeof(TGameStat)), 0);
  // With no slot at all the same.
  std::filesystem::remove(SlotFile(0));
  EXPECT_TRUE(s.QuickLoad());
  EXPECT_FALSE(Posted());
}

}  // namespace

namespace {

class Backlog : public Overlay {
 protected:
  // The backlog holding n lines, the k-th reading k in full-width digits.
  static void FillBacklog(int n) {
    GameStat.ClearBacklog();
    for (int k = 0; k < n; ++k) {
      if (k > 0) GameStat.NewPageLine();
      GameStat.AppendPageText(Line(k));
    }
  }
  static RvString Line(int k) {
    std::string s;
    for (char c : std::to_string(k)) {
      s += '\x82';
      s += static_cast<char>(0x4F + (c - '0'));  // "０" .. "９"
    }
    return RvString(s.c_str());
  }
  void Open(TAvgUnit& s) {
    bool handled = false;
    s.AvgPanelMouseWheel(s.AvgPanel, {}, -120, {}, handled);
    EXPECT_TRUE(handled);
    ASSERT_EQ(s.GetBacklogState(), 1);
    EXPECT_EQ(s.GetOverlayLevel(), 1);
    for (int i = 0; i < 20 && s.GetBacklogState() != 2; ++i) Tick();
    ASSERT_EQ(s.GetBacklogState(), 2);
  }
};

TEST_F(Backlog, TwelveLinesCannotScrollThirteenCan) {
  TAvgUnit& s = AtKeyWait();
  const struct {
    int lines, lastTop;
  } cases[] = {{1, 0}, {12, 0}, {13, 1}, {16, 1}, {17, 2}, {400, 97}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    FillBacklog(c.lines);
    Open(s);
    EXPECT_EQ(s.GetBacklogLastTop(), c.lastTop);
    EXPECT_EQ(s.GetBacklogTop(), c.lastTop);
    EXPECT_EQ(s.GetSubWin()->GetLogRange(), c.lastTop);
    EXPECT_FALSE(s.GetSubWin()->IsMesWinShown());
    // The newest entries show: line 0 of the window is line top x 4.
    EXPECT_STREQ(s.GetSubWin()->LogCell(0), Line(c.lastTop * 4).c_str());
    g_sounds.clear();
    EXPECT_EQ(s.ScrollBacklog(-1), c.lastTop > 0);
    EXPECT_FALSE(s.ScrollBacklog(1000) && c.lastTop == 0);
    s.ScrollBacklog(-1000);
    EXPECT_EQ(s.GetBacklogTop(), 0);
    EXPECT_STREQ(s.GetSubWin()->LogCell(0), Line(0).c_str());
    // A click does nothing here; button 1 closes it.
    s.OnLeftClick();
    Tick();
    EXPECT_EQ(s.GetBacklogState(), 2);
    PressScene({'Z'});
    EXPECT_EQ(s.GetBacklogState(), 3);
    for (int i = 0; i < 20 && s.GetOverlayLevel() != 0; ++i) Tick();
    EXPECT_EQ(s.GetBacklogState(), 0);
    EXPECT_TRUE(s.GetSubWin()->IsMesWinShown());
    EXPECT_EQ(s.GetMode(), avg::amClickWait);
  }
}

TEST_F(Backlog, KeysScrollByEntriesAndPages) {
  TAvgUnit& s = AtKeyWait();
  FillBacklog(40);  // last top 7
  Open(s);
  ASSERT_EQ(s.GetBacklogTop(), 7);
  g_sounds.clear();
  PressScene({'Q'});  // button 4: three entries up
  EXPECT_EQ(s.GetBacklogTop(), 4);
  PressScene({VK_UP});
  EXPECT_EQ(s.GetBacklogTop(), 3);
  PressScene({'W'});  // button 5
  EXPECT_EQ(s.GetBacklogTop(), 6);
  PressScene({VK_DOWN});
  PressScene({VK_DOWN});  // at the end: no move, no sound
  EXPECT_EQ(s.GetBacklogTop(), 7);
  EXPECT_EQ(g_sounds, (std::vector<int>{3, 3, 3, 3}));
  EXPECT_EQ(s.GetSubWin()->GetLogPos(), 7);
  bool handled = false;
  s.AvgPanelMouseWheel(s.AvgPanel, {}, 120, {}, handled);
  EXPECT_EQ(s.GetBacklogTop(), 6);
  // The window's own scroll bar moves the entries through its event.
  s.GetSubWin()->SetLogPos(2);
  EXPECT_TRUE(s.LogWinEvent(seLogScroll));
  EXPECT_EQ(s.GetBacklogTop(), 2);
  EXPECT_TRUE(s.LogWinEvent(seClosed));
  EXPECT_EQ(s.GetBacklogState(), 3);
}

TEST_F(Backlog, AnEntrysVoicePlaysOnSlotOneWithItsMarkUntilItEndsOrTheBacklogCloses) {
  VoicePack(0, {"0000005000"});
  TAvgUnit& s = AtKeyWait();
  FillBacklog(8);
  // Entry 1 (lines 4 .. 7) has a voice; entry 0 none.
  GameStat.SetBacklogVoice(5000);
  Open(s);
  ASSERT_EQ(s.GetBacklogTop(), 0);
  TSubWinUnit& w = *s.GetSubWin();
  EXPECT_TRUE(s.LogWinEvent(seLogVoice0));
  EXPECT_EQ(s.GetReplayedEntry(), -1);
  EXPECT_FALSE(GameForm->GetSoundUnit().IsVoicePlaying(1));
  EXPECT_TRUE(s.LogWinEvent(seLogVoice1));
  EXPECT_EQ(s.GetReplayedEntry(), 1);
  EXPECT_TRUE(GameForm->GetSoundUnit().IsVoicePlaying(1));
  EXPECT_FALSE(GameForm->GetSoundUnit().IsVoicePlaying(0));
  EXPECT_TRUE(w.LogVoice->GetVisible());
  // The mark goes with the voice.
  GameForm->GetSoundUnit().StopVoice(1);
  Tick();
  EXPECT_FALSE(w.LogVoice->GetVisible());
  // Closing stops a replayed voice.
  s.LogWinEvent(seLogVoice1);
  ASSERT_TRUE(GameForm->GetSoundUnit().IsVoicePlaying(1));
  PressScene({'A'});  // button 3
  EXPECT_EQ(s.GetBacklogState(), 3);
  EXPECT_FALSE(GameForm->GetSoundUnit().IsVoicePlaying(1));
}

TEST_F(Overlay, HiddenWindowsComeBackOnAClick) {
  TAvgUnit& s = AtKeyWait();
  TSubWinUnit& w = *s.GetSubWin();
  s.OnMiddleClick();
  EXPECT_EQ(s.GetHiddenState(), 1);
  EXPECT_EQ(s.GetOverlayLevel(), 1);
  for (int i = 0; i < 20 && s.GetHiddenState() != 2; ++i) Tick();
  ASSERT_EQ(s.GetHiddenState(), 2);
  EXPECT_FALSE(w.MesWin->GetVisible());
  EXPECT_EQ(GameForm->GetCursorKind(), 0);
  // The script waits on under them; a second hide is refused.
  EXPECT_FALSE(s.HideWindows());
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  s.OnLeftClick();
  EXPECT_EQ(s.GetHiddenState(), 3);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);  // the click only brings them back
  for (int i = 0; i < 20 && s.GetHiddenState() != 0; ++i) Tick();
  EXPECT_EQ(s.GetOverlayLevel(), 0);
  EXPECT_TRUE(w.IsMesWinShown());
  // Buttons 1, 2, 7 and 8 bring them back too.
  for (int key : {int{'Z'}, int{'S'}, platform::VK_F3 + 1, platform::VK_F3 + 2}) {
    SCOPED_TRACE(key);
    PressScene({'A'});  // button 3 hides
    for (int i = 0; i < 20 && s.GetHiddenState() != 2; ++i) Tick();
    ASSERT_EQ(s.GetHiddenState(), 2);
    PressScene({key});
    EXPECT_EQ(s.GetHiddenState(), 3);
    for (int i = 0; i < 20 && s.GetHiddenState() != 0; ++i) Tick();
  }
}

// The date and clock holding over the picture slide out with the windows
// instead of waiting out their hold, and do not come back with them; the
// script's own animated hide still leaves a holding panel its hold.
TEST_F(Overlay, HidingTheWindowsWhileTheDateIsShownSlidesTheCalendarOut) {
  TAvgUnit& s = AtKeyWait();
  TSubWinUnit& w = *s.GetSubWin();
  w.ShowDate(true);
  w.ShowTime(true);
  w.HideDate(false);
  EXPECT_TRUE(w.IsDateShown());
  ASSERT_TRUE(s.HideWindows());
  EXPECT_FALSE(w.IsDateShown());
  EXPECT_FALSE(w.IsTimeShown());
  int n = 0;
  for (; n < 20 && (w.IsDateBusy() || w.IsTimeBusy()); ++n) Tick();
  EXPECT_EQ(n, TSubWinUnit::kCalSlideSteps + 1);
  EXPECT_FALSE(w.DateWin->GetVisible());
  EXPECT_FALSE(w.TimeWin->GetVisible());
  for (int i = 0; i < 20 && s.GetHiddenState() != 2; ++i) Tick();
  ASSERT_EQ(s.GetHiddenState(), 2);
  s.OnLeftClick();
  for (int i = 0; i < 20 && s.GetHiddenState() != 0; ++i) Tick();
  EXPECT_TRUE(w.IsMesWinShown());
  EXPECT_FALSE(w.DateWin->GetVisible());
  EXPECT_FALSE(w.TimeWin->GetVisible());
}

}  // namespace

namespace {

// Four voiced texts, a fifth without a voice, then a choice.
constexpr const char* kVoicedStory = R"(.script 1
.block GameStart
 TextSpeed 0
 Voice 5000
 Text "いち"
 KeyWait
 Voice 5001
 Text "に"
 KeyWait
 Voice 5002
 Text "さん"
 KeyWait
 Voice 5003
 Text "よん"
 KeyWait
 Text "ご"
 KeyWait
 Select "甲", "乙", "丙", "丁"
 EXIT
.scene GameStart GameStart
)";

class SkipAuto : public Overlay {
 protected:
  void SetUp() override {
    Overlay::SetUp();
    VoicePack(0, {"0000005000", "0000005001", "0000005002", "0000005003"});
  }
  bool VoicePlays() { return GameForm->GetSoundUnit().IsVoicePlaying(0); }
  // The texts shown so far, by the page's first line.
  std::string Page() { return Utf8(GameStat.GetPageLine(0)); }
  // A first playing up to the third key wait marks the first three texts
  // read; the read table goes through the system save, and the story
  // starts again from a new game's state.
  TAvgUnit& WithThreeRead() {
    Story(kVoicedStory);
    TAvgUnit& s = Scene();
    s.StartScene("GameStart");
    for (int waits = 0; waits < 3;) {
      for (int i = 0; i < 50 && s.GetMode() != avg::amClickWait; ++i) Tick();
      EXPECT_EQ(s.GetMode(), avg::amClickWait);
      if (++waits < 3) {
        s.Advance();
        Tick();
      }
    }
    EXPECT_TRUE(SaveSystemData());
    ResetRecords();
    EXPECT_TRUE(LoadSystemData());
    ResetRecordsKeepingReadMarks();
    TAvgUnit& again = NewScene();
    again.StartScene("GameStart");
    for (int i = 0; i < 50 && again.GetMode() != avg::amClickWait; ++i) Tick();
    EXPECT_EQ(again.GetMode(), avg::amClickWait);
    return again;
  }
  // Ticks until the mode, at most n: how many it took (-1: never).
  int TicksUntil(int mode, int n = 60) {
    for (int i = 0; i < n; ++i) {
      if (scene_->GetMode() == mode) return i;
      Tick();
      if (scene_->IsSkipOn()) {
        EXPECT_FALSE(VoicePlays()) << "tick " << i;
      }
    }
    return scene_->GetMode() == mode ? n : -1;
  }
};

TEST_F(SkipAuto, SkippingReadTextsStopsAtTheFirstUnreadOneWithItsVoice) {
  UserConfig.SkipMode = 0;  // READ
  TAvgUnit& s = WithThreeRead();
  EXPECT_TRUE(VoicePlays());      // the first text's voice
  PressScene({platform::VK_F3});  // button 6
  ASSERT_TRUE(s.IsSkipOn());
  EXPECT_TRUE(s.GetSubWin()->SkipOn());
  EXPECT_TRUE(s.GetSubWin()->SkipSign->GetVisible());
  // Three read key waits, each passed in a tick or two, no voice playing.
  Tick();
  EXPECT_FALSE(VoicePlays());
  const int ticks = TicksUntil(avg::amClickWait);
  EXPECT_GE(ticks, 1);
  EXPECT_LE(ticks, 6);
  // At the unread fourth text skipping has stopped and its kept voice plays.
  EXPECT_EQ(Page(), "いちにさんよん");
  EXPECT_FALSE(s.IsSkipOn());
  EXPECT_FALSE(s.GetSubWin()->SkipSign->GetVisible());
  EXPECT_TRUE(VoicePlays());
  EXPECT_FALSE(s.HasDeferredVoice());
}

TEST_F(SkipAuto, SkippingAllWaitsAtTheChoiceStillOnAndOffStopsAtTheNextText) {
  const struct {
    int skipMode;
    bool allText;
    const char* stopsAt;  // the page where the scene waits next
    int mode;
    bool stillOn;
  } cases[] = {
      {1, false, "いちにさんよんご", avg::amChoice, true},
      {2, true, "いちにさんよんご", avg::amChoice, true},
      {2, false, "いちに", avg::amClickWait, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skipMode);
    UserConfig.SkipMode = static_cast<std::uint8_t>(c.skipMode);
    UserConfig.AllTextSkip = c.allText;
    ResetRecords();
    Story(kVoicedStory);
    TAvgUnit& s = scene_ ? NewScene() : Scene();
    s.StartScene("GameStart");
    ASSERT_GE(TicksUntil(avg::amClickWait), 0);
    PressScene({platform::VK_F3});
    Tick();
    ASSERT_GE(TicksUntil(c.mode), 0);
    EXPECT_EQ(Page(), c.stopsAt);
    EXPECT_EQ(s.IsSkipOn(), c.stillOn);
  }
}

// Ctrl skips while it is held, and an overlay that opens clears it.
TEST_F(SkipAuto, AHeldCtrlSkipsOnlyWhileHeld) {
  Story(kVoicedStory);
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  ASSERT_GE(TicksUntil(avg::amClickWait), 0);
  TDInputUnit* input = GameForm->GetInput();
  const auto ctrl = [&](bool down) {
    platform::ScriptKey(platform::VK_CONTROL, down);
    input->Update(1);
    s.InputProc(1, input);
  };
  ctrl(true);
  EXPECT_TRUE(s.IsFastSkip());
  EXPECT_FALSE(s.IsSkipOn());
  for (int i = 0; i < 20 && Page() != "いちにさん"; ++i) Tick();
  EXPECT_EQ(Page(), "いちにさん");
  EXPECT_FALSE(VoicePlays());
  ctrl(false);
  EXPECT_FALSE(s.IsFastSkip());
  ASSERT_GE(TicksUntil(avg::amClickWait), 0);
  const std::string page = Page();
  Tick(10);
  EXPECT_EQ(Page(), page);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);

  // The system menu opening clears it, and the held key is not read under
  // the menu.
  ctrl(true);
  ASSERT_TRUE(s.IsFastSkip());
  s.OnRightClick();
  EXPECT_FALSE(s.IsFastSkip());
  Tick(9);
  s.InputProc(1, input);
  EXPECT_FALSE(s.IsFastSkip());
  platform::ScriptKey(platform::VK_CONTROL, false);
}

TEST_F(SkipAuto, AutoEndsAKeyWaitFifteenTicksAfterTheVoiceFallsSilent) {
  UserConfig.AutoPlayWait = 500;  // 15 ticks
  Story(kVoicedStory);
  TAvgUnit& s = Scene();
  s.StartScene("GameStart");
  ASSERT_GE(TicksUntil(avg::amClickWait), 0);
  ASSERT_TRUE(VoicePlays());
  PressScene({platform::VK_F3 + 1});  // button 7
  ASSERT_TRUE(s.IsAutoOn());
  EXPECT_TRUE(s.GetSubWin()->AutoSign->GetVisible());
  EXPECT_EQ(s.GetWaitCounter(), 15);
  Tick(30);
  EXPECT_EQ(s.GetWaitCounter(), 15);  // the voice still plays
  EXPECT_EQ(Page(), "いち");
  GameForm->GetSoundUnit().StopVoice(0);
  Tick(15);
  EXPECT_EQ(s.GetMode(), avg::amClickWait);
  EXPECT_EQ(s.GetWaitCounter(), 0);
  Tick();  // below 0: the wait ends
  EXPECT_NE(s.GetMode(), avg::amClickWait);
  Tick();
  EXPECT_EQ(Page(), "いちに");
  EXPECT_TRUE(s.IsAutoOn());

  // Skip turns auto off and auto skip; a click turns auto off.
  PressScene({platform::VK_F3});
  EXPECT_TRUE(s.IsSkipOn());
  EXPECT_FALSE(s.IsAutoOn());
  PressScene({platform::VK_F3 + 1});
  EXPECT_FALSE(s.IsSkipOn());
  EXPECT_TRUE(s.IsAutoOn());
  s.OnLeftClick();
  EXPECT_FALSE(s.IsAutoOn());
  EXPECT_FALSE(s.GetSubWin()->AutoSign->GetVisible());
}

}  // namespace

namespace {

// The extra selection's save, load and options buttons work as the
// message window's do; its picture would be the quick save's thumbnail.
TEST_F(Overlay, TheExtraSelectionSavesLoadsAndOpensTheOptions) {
  TAvgUnit& s = AtKeyWait();
  // The scene entered again as a saved extra selection restores it.
  GameStat.FWaitType = 3;
  GameStat.FWaitResult = 1;
  ASSERT_TRUE(s.Resume());
  ASSERT_EQ(s.GetMode(), avg::amExSel);
  EXPECT_FALSE(s.ExSelEvent(seDecided + 100));
  EXPECT_TRUE(s.ExSelEvent(seGoSave));
  EXPECT_EQ(Utf8(s.GetLastNotice()), "クイックセーブしました");
  ASSERT_TRUE(std::filesystem::exists(SlotFile(0)));
  EXPECT_TRUE(s.ExSelEvent(seGoOptions));
  EXPECT_EQ(s.GetOverlayLevel(), 3);
  ASSERT_GE(TickDrawingUntil([&] { return s.GetOptionsState() == 2; }), 0);
  s.ConfigMenuEvent(seClosed);
  ASSERT_GE(TickDrawingUntil([&] { return s.GetOverlayLevel() == 0; }), 0);
  EXPECT_TRUE(s.ExSelEvent(seGoLoad));
  EXPECT_TRUE(Posted());
  EXPECT_EQ(Request(), srLoaded);
}

}  // namespace
