// The game thread of this game: the logo once after the start, the title
// with its options and load screens, and what the title's requests lead to
// (a new or a loaded game, the album, the sound room, the bonus menu, the
// glossary, the opening movie, the end).
//
// The program installs it before the main window is shown:
//   SetGameThreadHooks(GameThreadHooks());
// FormShow then makes the thread through CreateGameThread, keeps it in
// MainThread and resumes it.
#pragma once

#include <cstdint>

#include "foundation/Rvstring.h"
#include "game/Gamef.h"
#include "screens/Commont.h"
#include "screens/Utitlemenu.h"

class TGameThread : public TCommonThread {
 public:
  static constexpr const char* kStartLabel = "GameStart";

  // Reads the system save (its result is not looked at).
  TGameThread();
  ~TGameThread() override;

  bool GetFirstRun() const { return firstRun_ != 0; }

 protected:
  void GameLoop() override;

  void Title();
  void NewGame(const RvString& label);
  void LoadGame();
  void Album();
  void SoundRoom();
  void Bonus();
  void Dictionary();

 private:
  // The logo sequence of the first title.
  void Logo();
  // The title's own wait, and the options and load screens over it.
  void TitleWait();
  void OptionsOverTitle();
  void LoadOverTitle();
  // The game state made new, with the system flags and ints copied in.
  static void ResetGameState();
  // The scene's start shared by NewGame and LoadGame; start begins the
  // scene and tells whether it runs.
  template <class Start>
  void PlayAdventure(Start start, bool waitVoice);
  // The shape the four menu loops share.
  template <class Screen, class Open, class Show>
  void MenuLoop(Screen*& screen, TLuRGBPanel* Screen::*panel, int track, Open open, Show show);

  std::uint8_t firstRun_ = 1;
};

// Makes the game thread suspended.
TGameThread* CreateGameThread();
// The frame-pump thread, this game's thread and EndMainWait, for
// SetGameThreadHooks.
TGameThreadHooks GameThreadHooks();
