/*
 * Drives the game from the title: each round of the loop shows the title, takes the request the
 * player left there and runs the screen, game or movie it stands for, then saves the system data
 * and starts over. The current request is the state these steps share: a screen's input ends Wait,
 * and the code after it reads the request to choose the next step. Around a wait the panel is
 * attached and the input hook set, and both are undone afterwards. Scope guards free the screens
 * on a normal return as well as when an exception ends the game.
 */
#include "screens/Gamet.h"

#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamesave.h"
#include "screens/Ualbummenu.h"
#include "screens/Uavg.h"
#include "screens/Ubonusmenu.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udict.h"
#include "screens/Ulogounit.h"
#include "screens/Usavemenu.h"
#include "screens/Uscreen.h"
#include "screens/Usoundmenu.h"
#include "screens/Utitlemenu.h"

namespace {

constexpr int kMenuTrack = 3;
constexpr int kDictTrack = 2;
// Tells MenuLoop to start no music of its own.
constexpr int kNoTrack = -1;
constexpr int kTitleVoice = 3;
constexpr unsigned char kTitleEffect = 1;
constexpr unsigned char kMenuEffect = 20;
constexpr int kLoadMode = 1;

// A panel that still hangs in the main window's tree leaves it.
void DetachIfAttached(TLuRGBPanel* panel) {
  if (panel && panel->GetParent() && GameForm) GameForm->DetachPanel(panel);
}

}  // namespace

TGameThread::TGameThread() {
  LoadSystemData();
}

// The wait belongs here and not in a base destructor, because GameLoop and firstRun_ are gone once
// this destructor has ended.
TGameThread::~TGameThread() {
  // The body reads this object's fields: it must have ended before they go.
  Terminate();
  // A suspended thread would not reach its end, so it is resumed before the wait; one that was not
  // started has no body to wait for.
  if (Started()) {
    Resume();
    WaitFor();
  }
}

TGameThread* CreateGameThread() {
  return new TGameThread;
}

TGameThreadHooks GameThreadHooks() {
  TGameThreadHooks hooks = PlainGameThreadHooks();
  hooks.createGameThread = []() -> TThread* { return CreateGameThread(); };
  hooks.endMainWait = &EndMainWait;
  return hooks;
}

// ---- The game loop -------------------------------------------------------------------

void TGameThread::GameLoop() {
  SetRequest(trTitle);
  GameForm->SetCursorKind(0);
  while (!Terminated()) {
    Title();
    switch (GetRequest()) {
      case trNewGame:
        NewGame(kStartLabel);
        break;
      case trLoad:
        LoadGame();
        break;
      case trAlbum:
        Album();
        break;
      case trSoundRoom:
        SoundRoom();
        break;
      case trBonus:
        Bonus();
        break;
      case trDictionary:
        Dictionary();
        break;
      case trOpening:
        StopBgm(true);
        TransitionToBlack(0);
        PlayMovie(true, OpeningMovieName);
        break;
      case trExit:
        // EndGame leaves by an exception, so the save after the switch is not reached on this
        // path.
        SaveSystemData();
        StopBgm(false);
        TransitionToBlack(0);
        EndGame();
      default:
        break;
    }
    SaveSystemData();
  }
  StopBgm(false);
}

void TGameThread::ResetGameState() {
  // The reset comes first, or it would wipe the flags and variables copied from the system state.
  GameStat.Reset();
  GameStat.CopySystemFlags(SystemStat);
  GameStat.CopySystemVars(SystemStat);
}

// ---- The title -------------------------------------------------------------------------

void TGameThread::Title() {
  TransitionToBlank(kTitleEffect);
  EnterLoadingState();
  CreateScreen(TitleMenu);
  CreateScreen(LogoUnit);
  CreateScreen(ConfigMenu);
  CreateScreen(SaveMenu);
  // Set up before the checks below, so that AbortGame also frees whatever screens were made.
  // Panels leave the window's tree before their screens are released and deleted; once the message
  // loop has ended nothing is touched.
  TScopeExit release([] {
    if (AppTerminating()) return;
    if (TitleMenu) DetachIfAttached(TitleMenu->TitleMenuPanel);
    if (LogoUnit) DetachIfAttached(LogoUnit->LogoPanel);
    if (ConfigMenu) DetachIfAttached(ConfigMenu->ConfigPanel);
    if (SaveMenu) DetachIfAttached(SaveMenu->SaveMenuWin);
    if (TitleMenu) TitleMenu->Release();
    if (LogoUnit) LogoUnit->Release();
    if (ConfigMenu) ConfigMenu->Release();
    if (SaveMenu) SaveMenu->Release();
    DeleteScreen(TitleMenu);
    DeleteScreen(LogoUnit);
    DeleteScreen(ConfigMenu);
    DeleteScreen(SaveMenu);
  });
  if (!TitleMenu || !LogoUnit || !ConfigMenu || !SaveMenu) AbortGame();
  if (!TitleMenu->Init(FileMan) || !LogoUnit->Init(FileMan) || !ConfigMenu->Init(FileMan) ||
      !SaveMenu->Init(FileMan)) {
    AbortGame();
  }
  ConfigMenu->SetCallback(
      RvMethodCallback1<TTitleMenu, bool, int>(TitleMenu, &TTitleMenu::ConfigMenuEvent));
  SaveMenu->SetCallback(
      RvMethodCallback1<TTitleMenu, bool, int>(TitleMenu, &TTitleMenu::SaveMenuEvent));

  if (firstRun_) Logo();

  TitleMenu->Open();
  TitleMenu->SetBgmPending(true);
  GameForm->PlayTitleVoice(kTitleVoice);
  // The transition goes to the panel on its own, and the panel joins the window's tree only
  // afterwards; the screens over the title attach first and use the root panel instead.
  TransitionToPanel(kTitleEffect, TitleMenu->TitleMenuPanel);
  GameForm->AttachPanel(TitleMenu->TitleMenuPanel);
  // The request that led back here may still be set; trOpening left over from the movie, say,
  // would end the loop below at once and play the movie again.
  SetRequest(trTitle);
  for (bool done = false; !done;) {
    switch (GetRequest()) {
      case trTitle:
        TitleWait();
        break;
      case trOptions:
        OptionsOverTitle();
        break;
      case trLoad:
        LoadOverTitle();
        // The load screen may end without a load: only a request that is still trLoad leaves the
        // title, while trTitle goes back to TitleWait.
        done = GetRequest() == trLoad;
        break;
      case trNewGame:
        ResetGameState();
        done = true;
        break;
      default:
        done = true;
        break;
    }
  }
  if (GameForm->IsVoicePlaying(0)) GameForm->StopVoice(0);
  GameForm->DetachPanel(TitleMenu->TitleMenuPanel);
  // The guard deletes TitleMenu before these two screens, so their callbacks into it are taken
  // back first.
  ConfigMenu->SetCallback(TScreenCallback());
  SaveMenu->SetCallback(TScreenCallback());
}

void TGameThread::Logo() {
  GameForm->SetCursorKind(-1);
  LogoUnit->Start();
  GameForm->AttachPanel(LogoUnit->LogoPanel);
  SetUpdateHook(UpdateHookOf(LogoUnit));
  SetInputHook(InputHookOf(LogoUnit));
  EnterPanelState();
  Wait();
  LogoUnit->Finish();
  SetUpdateHook(TUpdateHook());
  SetInputHook(TInputHook());
  GameForm->DetachPanel(LogoUnit->LogoPanel);
  StopBgm(true);
  GameForm->SetCursorKind(0);
  firstRun_ = 0;
}

void TGameThread::TitleWait() {
  SetLeaveSceneLoop(false);
  SetInputHook(InputHookOf(TitleMenu));
  EnterPanelState();
  Wait();
  SetInputHook(TInputHook());
  TitleMenu->StopIdleTimer();
  TitleMenu->SetBgmPending(false);
}

void TGameThread::OptionsOverTitle() {
  PlayBgm(TTitleMenu::kTitleTrack, true, true);
  GameForm->DetachPanel(TitleMenu->TitleMenuPanel);
  ConfigMenu->Open();
  GameForm->AttachPanel(ConfigMenu->ConfigPanel);
  TransitionToPanel(kTitleEffect, GameForm->GetRootPanel());
  SetInputHook(InputHookOf(ConfigMenu));
  EnterPanelState();
  Wait();
  SetInputHook(TInputHook());
  SaveUserConfig(UserConfig);
  GameForm->DetachPanel(ConfigMenu->ConfigPanel);
  GameForm->AttachPanel(TitleMenu->TitleMenuPanel);
  // A request of 2 opens the load screen next, 9 ends.
  if (GetRequest() == trTitle) TransitionToPanel(kTitleEffect, GameForm->GetRootPanel());
}

void TGameThread::LoadOverTitle() {
  PlayBgm(TTitleMenu::kTitleTrack, true, true);
  // Made new before the load screen opens, not after: LoadGame starts from the state as it then
  // stands, without a reset in between.
  ResetGameState();
  SaveMenu->Open(kLoadMode, nullptr);
  GameForm->AttachPanel(SaveMenu->SaveMenuWin);
  TransitionToPanel(kTitleEffect, GameForm->GetRootPanel());
  GameForm->PushCursor();
  GameForm->SetCursorKind(0);
  SetInputHook(InputHookOf(SaveMenu));
  EnterPanelState();
  Wait();
  SetInputHook(TInputHook());
  GameForm->PopCursor();
  GameForm->DetachPanel(SaveMenu->SaveMenuWin);
  if (GetRequest() == trTitle) TransitionToPanel(kTitleEffect, GameForm->GetRootPanel());
  SaveMenu->Close();
}

// ---- The adventure -------------------------------------------------------------------------

template <class Start>
void TGameThread::PlayAdventure(Start start, bool waitVoice) {
  // The guard frees the adventure's units and gives the cursor back however the scene ends.
  // NextScene has to run before SceneLoop, since it turns the started scene's request into the
  // loop's first step.
  GameForm->PushCursor();
  TScopeExit end([this] {
    FreeAvgUnits();
    if (!AppTerminating()) GameForm->PopCursor();
  });
  GameForm->SetCursorKind(0);
  StopBgm(true);
  TransitionToBlank(0);
  EnterLoadingState();
  CreateAvgUnits();
  start();
  if (waitVoice) WaitVoice();
  NextScene();
  SceneLoop();
}

void TGameThread::NewGame(const RvString& label) {
  PlayAdventure(
      [this, &label] {
        if (!AvgUnit->StartScene(label)) SceneNotStarted("new game");
      },
      true);
}

void TGameThread::LoadGame() {
  PlayAdventure(
      [this] {
        if (!AvgUnit->StartLoaded()) SceneNotStarted("loaded game");
      },
      false);
}

// ---- The menus ----------------------------------------------------------------------------

template <class Screen, class Open, class Show>
void TGameThread::MenuLoop(Screen*& screen, TLuRGBPanel* Screen::*panel, int track, Open open,
                           Show show) {
  // The screen is made and opened once, then shown again until a wait ends with trTitle. Each
  // further round starts the track anew and calls show, which for the album means going back to
  // the first page.
  StopBgm(true);
  if (!CreateScreen(screen)) AbortGame();
  // The pointer is taken by reference, so the guard sees its value at the end and DeleteScreen can
  // null the global.
  TScopeExit release([&screen, panel] {
    if (AppTerminating() || !screen) return;
    DetachIfAttached(screen->*panel);
    screen->Release();
    DeleteScreen(screen);
  });
  if (!screen->Init(FileMan)) AbortGame();
  open();
  do {
    if (track != kNoTrack) PlayBgm(track, true, true);
    show();
    TransitionToPanel(kMenuEffect, screen->*panel);
    GameForm->AttachPanel(screen->*panel);
    SetInputHook(InputHookOf(screen));
    EnterPanelState();
    Wait();
    SetInputHook(TInputHook());
    GameForm->DetachPanel(screen->*panel);
    StopBgm(true);
  } while (GetRequest() != trTitle);
}

void TGameThread::Album() {
  MenuLoop(
      AlbumMenu, &TAlbumMenu::AlbumPanel, kMenuTrack, [] { AlbumMenu->Open(); },
      [] { AlbumMenu->ResetPage(); });
}

void TGameThread::SoundRoom() {
  MenuLoop(
      SoundMenu, &TSoundMenu::SoundPanel, kNoTrack, [] { SoundMenu->Open(); },
      [] { SoundMenu->ResetFocus(); });
}

void TGameThread::Bonus() {
  MenuLoop(
      BonusMenu, &TBonusMenu::BonusPanel, kMenuTrack, [] { BonusMenu->Open(); },
      [] { BonusMenu->ResetFocus(); });
}

void TGameThread::Dictionary() {
  MenuLoop(
      DictUnit, &TDictUnit::DictWin, kDictTrack, [] { DictUnit->Open(0, -1, -1); }, [] {});
}
