// The title screen, TitleMenu: a background with eight picture buttons (new
// game, load, album, sound room, bonus, glossary, options, exit) worked by
// mouse or keyboard. A button ends the game thread's wait with its title
// request; the exit asks first when the settings want it. The title also
// answers the options and load screens opened over it, starts the title
// music once the title voice has ended, and asks for the opening movie after
// an idle time (which runs only after a declined exit).
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"
#include "widgets/Lurgbtext.h"

class RvFileMan;
class TDInputUnit;

// What the logo, the title and the screens opened from the title post.
enum TTitleRequest : int {
  trTitle = 0,    // the logo ended; the options or load screen closed
  trNewGame = 1,  // a new game from "GameStart"
  trLoad = 2,     // the load screen; after a successful load, the loaded game
  trOptions = 3,  // the options screen over the title
  trAlbum = 4,
  trSoundRoom = 5,
  trBonus = 6,
  trDictionary = 7,  // the glossary
  trOpening = 8,     // the idle title's opening movie
  trExit = 9,        // the end of the program
};

class TTitleMenu : public TScreenModule {
 public:
  static constexpr int kButtons = 8;
  // Button indices, top to bottom.
  enum : int {
    kStart = 0,
    kLoad = 1,
    kAlbum = 2,
    kSound = 3,
    kBonus = 4,
    kDict = 5,
    kOption = 6,
    kExit = 7,
  };
  // Ticks of the idle count that ask for the opening movie.
  static constexpr int kIdleTicks = 900;
  // The system flag that opens the album, the sound room and the bonus menu.
  static constexpr int kExtrasFlag = 63;
  static constexpr int kTitleTrack = 13;

  explicit TTitleMenu(TComponent* owner);
  ~TTitleMenu() override;
  TTitleMenu(const TTitleMenu&) = delete;
  TTitleMenu& operator=(const TTitleMenu&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init and Release are the module base's; Init fills the button array
  // and gives each button its index as its tag.

  // Per visit: no focus, the extras enabled by the system flag, focus on
  // Start, no music pending.
  bool Open();
  // Focus i (0..7, else none) shown on the buttons.
  void SetFocus(int i);
  void StartIdleTimer() { idleCount_ = 0; }
  void StopIdleTimer() { idleCount_ = -1; }
  void SetBgmPending(bool pending) { bgmPending_ = pending; }

  // The input hook.
  void InputProc(int ticks, TDInputUnit* input);

  // The owner handlers the title sequence gives the options screen, the
  // load screen and the dialog box; always true.
  bool ConfigMenuEvent(int code);
  bool SaveMenuEvent(int code);
  bool DlgEvent(int code);

  // ---- Published handlers (besides the module base's picture handlers) ----
  void BtnMouseEnter(TObject* sender);
  void BtnStartClick(TObject* sender);
  void BtnLoadClick(TObject* sender);
  void BtnAlbumClick(TObject* sender);
  void BtnSoundClick(TObject* sender);
  void BtnBonusClick(TObject* sender);
  void BtnDictClick(TObject* sender);
  void BtnOptionClick(TObject* sender);
  void BtnExitClick(TObject* sender);
  void InfoTextCreate(TObject* sender);
  void InfoTextRelease(TObject* sender);
  void TitleMenuPanelAnime(TObject* sender);

  // ---- Published panels ----
  TLuRGBPanel* TitleMenuPanel = nullptr;
  TLuRGBPanel* TitleBack = nullptr;
  TLuRGBPBtn* BtnStart = nullptr;
  TLuRGBPBtn* BtnLoad = nullptr;
  TLuRGBPBtn* BtnAlbum = nullptr;
  TLuRGBPBtn* BtnSound = nullptr;
  TLuRGBPBtn* BtnBonus = nullptr;
  TLuRGBPBtn* BtnDict = nullptr;
  TLuRGBPBtn* BtnOption = nullptr;
  TLuRGBPBtn* BtnExit = nullptr;
  TLuRGBText* ExeTimeText = nullptr;
  TLuRGBText* ScrTimeText = nullptr;
  TLuRGBText* PublicityText = nullptr;

  // ---- State, for tests ----
  int GetIdleCount() const { return idleCount_; }
  bool GetBgmPending() const { return bgmPending_ != 0; }
  TLuRGBPBtn* Button(int i) const { return i >= 0 && i < kButtons ? buttons_[i] : nullptr; }

 protected:
  bool InitModule() override;

 private:
  // Runs the click action of button i.
  void Click(int i);
  // Sound 0 and the request.
  void Post(int request);

  TLuRGBPBtn* buttons_[kButtons] = {};
  std::int32_t idleCount_ = -1;
  std::uint8_t bgmPending_ = 0;
};

// The title screen while the title runs; null otherwise.
extern TTitleMenu* TitleMenu;
