// The part of the game thread that does not depend on this game's menus:
// the thread body with its set-up, its stop and the saving on exit, the
// adventure scene's loop with the translation of the scene's requests, the
// adventure's screens, the confirmation wait and movie playing. The game's
// own thread (screens/Gamet) derives from it and supplies the body of the
// game: logo, title and menus.
//
// Everything here runs on the game thread, holding the main window's state
// lock except inside the waits. The thread stops only through EGameEnd (the
// player's end, a screen that cannot be made, the thread terminated from
// outside), which the body catches to write the system save and the
// settings before the window closes.
#pragma once

#include <cstdint>

#include "foundation/Rvmemman.h"
#include "foundation/Rvstring.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "game/Maint.h"

// What the adventure scene and the screens over it post; NextScene turns
// them into the scene loop's next step once the scene has stopped running.
enum TSceneRequest : int {
  srTitle = 0,        // the script ended, or the confirmed return to the title
  srBattle = 1,       // the script's battle command
  srReloadBlack = 2,  // reload the adventure behind black (no screen sends it)
  srReloadWhite = 3,  // behind white (no screen sends it)
  srLoaded = 4,       // a load from the scene's save screen, the quick load
  srJump = 5,         // the confirmed jump to the next stop
  srQuit = 6,         // the confirmed quit
};

class TCommonThread : public TMainThread {
 public:
  // What the scene loop does next.
  enum : std::int8_t {
    stAdventure = 0,
    stBattle = 1,
    stReloadBlack = 2,
    stReloadWhite = 3,
    stLoaded = 4,
    stJump = 6,
  };
  // The dialog's message when the jump to the next stop is not possible.
  static constexpr int kCantJumpMessage = 5;

  // The settings are read here (LoadUserConfig).
  TCommonThread();
  ~TCommonThread() override;

  // ---- State, for tests ----
  bool GetUnitsCreated() const { return unitsCreated_ != 0; }
  int GetSceneType() const { return sceneType_; }
  bool GetLeaveSceneLoop() const { return leaveSceneLoop_ != 0; }

 protected:
  // The thread body: the window's hooks, the dialog box, GameLoop, and on
  // EGameEnd the system save and the settings; then the window's shutdown.
  void Execute() override;
  // The body of the game.
  virtual void GameLoop() = 0;
  // There is no battle screen: the result is always 0 and the scene goes on.
  virtual void Battle();

  void SceneLoop();
  void NextScene();
  void RunAdventure();
  void CreateAvgUnits();
  void FreeAvgUnits();
  // Pumps frames while the dialog box is up.
  void DialogWait();
  // Every sound channel stopped and back at full channel volume.
  void ResetSound();
  void PlayMovie(bool toPanel, const RvString& name);

  // A start of the scene (a new game, a loaded one, a resume) that did not
  // leave it running: the scene loop has nothing to run, so the game goes
  // back to the title instead of reading a stale request.
  void SceneNotStarted(const char* what);

  void SetLeaveSceneLoop(bool leave) { leaveSceneLoop_ = leave ? 1 : 0; }
  // Once the message loop has ended: nothing may touch the window or free
  // screens any more.
  static bool AppTerminating();

 private:
  // Both main-window hooks empty, the shutdown, the state lock given back.
  void Stop();
  void CreateDialog();
  void FreeDialog();

  std::uint8_t unitsCreated_ = 0;
  std::int8_t sceneType_ = stAdventure;
  std::uint8_t leaveSceneLoop_ = 0;
};

// ---- Making and freeing screens ------------------------------------------------
// Every screen is made with the main window as owner through the memory
// manager and deleted through it, which nulls the global pointer.

template <class T>
T* CreateScreen(T*& global) {
  global = MemMan ? RvMemCreateVCL<T>(MemMan, GameForm) : nullptr;
  return global;
}

template <class T>
void DeleteScreen(T*& global) {
  if (global && MemMan) RvMemDelete(MemMan, global);
  global = nullptr;
}

// Runs a clean-up when the scope ends, however it ends.
template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F f) : f_(f) {}
  ~TScopeExit() { f_(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F f_;
};
