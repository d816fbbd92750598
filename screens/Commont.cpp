/*
 * Runs the game on its own thread, from taking the main window's state lock to giving it back.
 * SceneLoop carries out the step in sceneType_; NextScene then turns the request a screen left
 * behind into the next step or ends the loop. The adventure's four screens are made and freed
 * together and can be rebuilt between steps, while the dialog lasts as long as the thread's body.
 * Once the application is terminating, the clean-up steps leave the main window and the screens
 * alone.
 */
#include "screens/Commont.h"

#include <cstdio>

#include "foundation/Rvcallback.h"
#include "foundation/Rvsync.h"
#include "game/Gamedata.h"
#include "game/Gamesave.h"
#include "platform/Application.h"
#include "platform/Exception.h"
#include "screens/Uavg.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udialog.h"
#include "screens/Umovie.h"
#include "screens/Usavemenu.h"
#include "screens/Uscreen.h"

namespace {

constexpr int kFullVolume = 100;
// These counts bound the loops in ResetSound: a channel beyond them would carry its sound and
// level into the next scene.
constexpr int kBgmChannels = 2;
constexpr int kVoiceSlots = 2;
constexpr int kSeSlots = 4;
constexpr int kEnvSlots = 4;

// The screens' system sounds go to the main window's sound facade.
void PlayFormSystemSe(int index) {
  if (GameForm) GameForm->PlaySystemSe(index);
}

}  // namespace

TCommonThread::TCommonThread() {
  LoadUserConfig(UserConfig);
}

TCommonThread::~TCommonThread() {
  // The body reads this object's fields: it must have ended before they go.
  Terminate();
  // A suspended body could not notice the request to end, and WaitFor would never return. A thread
  // that was not started has nothing to wait for.
  if (Started()) {
    Resume();
    WaitFor();
  }
}

bool TCommonThread::AppTerminating() {
  return Application->Terminated();
}

// ---- The thread body ------------------------------------------------------------------

void TCommonThread::Execute() {
  // The key table is process-wide: the thread's input needs no attaching.
  GameForm->GetStateLock()->Lock();
  // Holds an exception back until Stop has taken the hooks off and released the state lock.
  std::exception_ptr escaped;
  try {
    try {
      GameForm->SetUpdateHook(
          RvMethodCallback1<TMainThread, void, int>(this, &TMainThread::RunUpdateHook));
      GameForm->SetInputHook(RvMethodCallback2<TMainThread, void, int, TDInputUnit*>(
          this, &TMainThread::RunInputHook));
      GameForm->SetJoystickEnabled(true);
      SetSystemSePlayer(&PlayFormSystemSe);
      // Set up before CreateDialog, so a dialog whose Init fails is freed too. It runs as the
      // inner try is left, which means the dialog is gone before a catch below saves anything.
      TScopeExit freeDialog([this] { FreeDialog(); });
      CreateDialog();
      GameLoop();
    } catch (const EGameEnd&) {
      // If saving throws, the catch beside this one does not apply; the outer one takes the
      // exception, and Stop still runs.
      SaveSystemData();
      SaveUserConfig(UserConfig);
    } catch (const Exception&) {
      // A class-library failure ends the game without saving.
    }
  } catch (...) {
    // EGameErr and the rest: nothing is saved; the exception ends the thread.
    escaped = std::current_exception();
  }
  Stop();
  if (escaped) std::rethrow_exception(escaped);
}

void TCommonThread::Stop() {
  // DialogWait comes back without the state lock when the application is terminating, so the
  // Unlock below would have no Lock to match.
  if (AppTerminating()) return;
  // The hooks call methods of this object, so they go while the lock is still held and before the
  // thread ends.
  GameForm->SetUpdateHook(TUpdateHook());
  GameForm->SetInputHook(TInputHook());
  GameForm->Shutdown();
  GameForm->GetStateLock()->Unlock();
}

void TCommonThread::CreateDialog() {
  if (!CreateScreen(DlgUnit)) AbortGame();
  if (!DlgUnit->Init(FileMan)) AbortGame();
}

void TCommonThread::FreeDialog() {
  if (AppTerminating() || !DlgUnit) return;
  DlgUnit->Release();
  DeleteScreen(DlgUnit);
}

// ---- The scene loop -------------------------------------------------------------------

void TCommonThread::SceneLoop() {
  while (!Terminated() && !leaveSceneLoop_) {
    switch (sceneType_) {
      case stAdventure:
        RunAdventure();
        break;
      case stBattle:
        Battle();
        break;
      case stReloadBlack:
      case stReloadWhite:
        EnterBusyState();
        // Also clears unitsCreated_; otherwise CreateAvgUnits below would return at once and
        // AvgUnit would stay null.
        FreeAvgUnits();
        if (sceneType_ == stReloadBlack)
          TransitionToBlack(0);
        else
          TransitionToWhite(0);
        StopBgm(true);
        TransitionToBlank(0);
        EnterLoadingState();
        CreateAvgUnits();
        // A failed start only leaves a request for the title, which NextScene then reads and
        // answers by leaving the loop.
        if (!AvgUnit->Resume()) SceneNotStarted("resume");
        NextScene();
        break;
      case stLoaded:
        TransitionToBlack(0);
        if (!AvgUnit->StartLoaded()) SceneNotStarted("loaded game");
        NextScene();
        break;
      case stJump:
        TransitionToBlack(0);
        if (!AvgUnit->JumpToNextStop()) {
          EnterBusyState();
          DlgUnit->Setup(TDlgUnit::kModeYes, kCantJumpMessage);
          DlgUnit->Show();
          // Blocks until the dialog is no longer active. NextScene follows whether or not the jump
          // worked.
          DialogWait();
          DlgUnit->Hide();
        }
        NextScene();
        break;
      default:
        // No step of that number: back to the title.
        leaveSceneLoop_ = 1;
        break;
    }
  }
}

void TCommonThread::NextScene() {
  sceneType_ = stAdventure;
  // A unit that is already running goes on as the adventure step, and the request stays unread.
  if (AvgUnit && AvgUnit->IsRunning()) return;
  const int request = GetRequest();
  // A battle keeps the sound as it is; every other request starts from silence and full volume.
  if (request != srBattle) ResetSound();
  switch (request) {
    case srBattle:
      sceneType_ = stBattle;
      break;
    case srReloadBlack:
      sceneType_ = stReloadBlack;
      break;
    case srReloadWhite:
      sceneType_ = stReloadWhite;
      break;
    case srLoaded:
      sceneType_ = stLoaded;
      break;
    case srJump:
      sceneType_ = stJump;
      break;
    case srQuit:
      EndGame();
    default:
      // 0, and any code no screen of this game sends.
      leaveSceneLoop_ = 1;
      break;
  }
}

void TCommonThread::SceneNotStarted(const char* what) {
  std::fprintf(stderr, "veldatrial: the %s could not start; back to the title\n", what);
  SetRequest(srTitle);
}

void TCommonThread::RunAdventure() {
  if (AppTerminating()) return;
  // The menus' callbacks and the hooks below point at AvgUnit. They are taken off again after the
  // loop, because a reload step may free the unit next.
  ConfigMenu->SetCallback(
      RvMethodCallback1<TAvgUnit, bool, int>(AvgUnit, &TAvgUnit::ConfigMenuEvent));
  SaveMenu->SetCallback(RvMethodCallback1<TAvgUnit, bool, int>(AvgUnit, &TAvgUnit::SaveMenuEvent));
  if (GameForm->GetDrawState() != dsScene) TransitionToPanel(0, AvgUnit->AvgPanel);
  GameForm->PushCursor();
  GameForm->AttachPanel(AvgUnit->AvgPanel);
  SetUpdateHook(UpdateHookOf(AvgUnit));
  SetInputHook(InputHookOf(AvgUnit));
  GameForm->EnterSceneState();
  GameForm->ResetTicks();
  // Comes after the panel and hooks are attached, because the loop below lasts just as long as the
  // unit counts as running.
  AvgUnit->SetRunning();
  while (AvgUnit->IsRunning()) Wait();
  SetUpdateHook(TUpdateHook());
  SetInputHook(TInputHook());
  GameForm->DetachPanel(AvgUnit->AvgPanel);
  ConfigMenu->SetCallback(TScreenCallback());
  SaveMenu->SetCallback(TScreenCallback());
  GameForm->PopCursor();
  NextScene();
  // If NextScene ends the game by throwing EGameEnd, this line is not reached and Execute saves
  // the data instead.
  SaveSystemData();
}

void TCommonThread::Battle() {
  // No fight is played here: the result is set to 0 before Resume, so that the adventure finds it
  // when it goes on.
  GameStat.FBattleResult = 0;
  if (!AvgUnit->Resume()) SceneNotStarted("battle's return");
  NextScene();
}

// ---- The adventure's screens ------------------------------------------------------------

void TCommonThread::CreateAvgUnits() {
  if (unitsCreated_) return;
  CreateScreen(AvgUnit);
  CreateScreen(ConfigMenu);
  CreateScreen(SaveMenu);
  CreateScreen(MovieUnit);
  // All four or none: the ones that were made are deleted again before the game is aborted.
  if (!AvgUnit || !ConfigMenu || !SaveMenu || !MovieUnit) {
    DeleteScreen(AvgUnit);
    DeleteScreen(ConfigMenu);
    DeleteScreen(SaveMenu);
    DeleteScreen(MovieUnit);
    AbortGame();
  }
  bool made = false;
  try {
    // Stops at the first Init that fails. FreeAvgUnits goes by the pointers and not by
    // unitsCreated_, so it also clears a set that is only partly initialised.
    made = AvgUnit->Init(FileMan) && ConfigMenu->Init(FileMan) && SaveMenu->Init(FileMan) &&
           MovieUnit->Init(FileMan, true, -1);
  } catch (...) {
    FreeAvgUnits();
    throw;
  }
  if (!made) {
    FreeAvgUnits();
    AbortGame();
  }
  // Set only after every Init has succeeded, so a later call does not take a failed set for a
  // finished one.
  unitsCreated_ = 1;
}

void TCommonThread::FreeAvgUnits() {
  if (AppTerminating()) return;
  unitsCreated_ = 0;
  if (AvgUnit) AvgUnit->Release();
  if (ConfigMenu) ConfigMenu->Release();
  if (SaveMenu) SaveMenu->Release();
  if (MovieUnit) MovieUnit->Release();
  DeleteScreen(AvgUnit);
  DeleteScreen(ConfigMenu);
  DeleteScreen(SaveMenu);
  DeleteScreen(MovieUnit);
}

// ---- The dialog's wait, the sound, the movie ----------------------------------------------

void TCommonThread::DialogWait() {
  // Kept so that a caller who had the hooks suspended finds them so again; the dialog itself needs
  // them running.
  const bool suspended = GameForm->GetHooksSuspended();
  GameForm->ResetTicks();
  GameForm->SetHooksSuspended(false);
  // The lock is given up for the whole wait, or a thread that needs it would stand still until the
  // player answers.
  GameForm->GetStateLock()->Unlock();
  while (!Terminated() && DlgUnit->IsActive()) {
    GameForm->FrameStep(this);
    CheckMemory();
    if (AppTerminating()) {
      Terminate();
      return;
    }
  }
  if (!AppTerminating()) GameForm->GetStateLock()->Lock();
  GameForm->SetHooksSuspended(suspended);
  // Comes last, because it may throw: by then the suspension is restored and, unless the
  // application is terminating, the lock is held again as Stop expects.
  CheckTerminated();
}

void TCommonThread::ResetSound() {
  if (AppTerminating()) return;
  // Volumes return to 100 on silent channels too, so a level faded down in one scene does not
  // carry over to the next.
  for (int c = 0; c < kBgmChannels; ++c) {
    if (GameForm->IsBgmPlaying(c)) GameForm->StopBgm(c, true);
    GameForm->SetBgmChannelVolume(c, kFullVolume);
  }
  for (int v = 0; v < kVoiceSlots; ++v) {
    GameForm->StopVoice(v);
    GameForm->SetVoiceChannelVolume(v, kFullVolume);
  }
  for (int s = 0; s < kSeSlots; ++s) {
    GameForm->StopSe(s);
    GameForm->SetSeChannelVolume(s, kFullVolume);
  }
  for (int e = 0; e < kEnvSlots; ++e) {
    if (GameForm->IsEnvSePlaying(e)) GameForm->StopEnvSe(e, true);
    GameForm->SetEnvSeChannelVolume(e, kFullVolume);
  }
  if (GameForm->IsRainSoundPlaying()) GameForm->StopRainSound(true);
  GameForm->SetRainVolume(kFullVolume);
}

void TCommonThread::PlayMovie(bool toPanel, const RvString& name) {
  if (!CreateScreen(MovieUnit)) AbortGame();
  bool attached = false;
  // Runs on every way out, by return or by exception. The attached flag tells it whether the
  // hooks, panel and cursor were set up; after a failed Init only the screen itself is closed and
  // deleted.
  TScopeExit end([this, &attached] {
    if (AppTerminating() || !MovieUnit) return;
    if (attached) {
      SetUpdateHook(TUpdateHook());
      SetInputHook(TInputHook());
      GameForm->DetachPanel(MovieUnit->MoviePanel);
      GameForm->PopCursor();
    }
    MovieUnit->Close();
    MovieUnit->Release();
    DeleteScreen(MovieUnit);
  });
  if (!MovieUnit->Init(FileMan, toPanel, 0)) {
    SetRequest(1);
    return;
  }
  StopBgm(false);
  MovieUnit->Open(name);
  GameForm->PushCursor();
  GameForm->SetCursorKind(-1);
  GameForm->AttachPanel(MovieUnit->MoviePanel);
  // Set once the cursor is pushed and the panel attached, so the clean-up pops and detaches only
  // what is really there.
  attached = true;
  SetUpdateHook(UpdateHookOf(MovieUnit));
  SetInputHook(InputHookOf(MovieUnit));
  MovieUnit->Play();
  // A movie that did not start skips the state change and the wait and goes straight to the
  // clean-up.
  if (MovieUnit->IsPlaying()) {
    if (toPanel)
      GameForm->EnterPanelState();
    else
      GameForm->EnterMovieState();
    GameForm->ResetTicks();
    Wait();
  }
}
