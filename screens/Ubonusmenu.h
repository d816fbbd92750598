// The bonus menu, BonusMenu: seven character buttons, each playing that
// character's song once (track 21 + its index on music channel 0), usable
// once the story has set the character's system flag (49 + index). When the
// song ends, or its button is clicked again, the title music (track 3)
// comes back with a cross-fade. The exit and a right click end the game
// thread's wait with request 0; a song that plays then goes on, since the
// menu's owner decides the music that follows.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;

// The music the menu plays and watches: the main window's sound facade
// unless another is installed (tests install one whose songs end when told).
class TBonusMusic {
 public:
  virtual ~TBonusMusic() = default;
  virtual bool PlayBgm(int channel, int track, bool loop, bool crossfade) = 0;
  virtual bool IsBgmPlaying(int channel) = 0;
};
// Null puts the main window's facade back.
void SetBonusMusic(TBonusMusic* music);

class TBonusMenu : public TScreenModule {
 public:
  static constexpr int kCharacters = 7;
  static constexpr int kFirstFlag = 49;
  static constexpr int kFirstSong = 21;
  static constexpr int kTitleTrack = 3;

  explicit TBonusMenu(TComponent* owner);
  ~TBonusMenu() override;
  TBonusMenu(const TBonusMenu&) = delete;
  TBonusMenu& operator=(const TBonusMenu&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init and Release are the module base's; Init fills the button array.

  // Once when the bonus menu opens: each button enabled by its flag.
  void Open();
  // At each showing: nothing.
  void ResetFocus();
  // The input hook: the title music returns once the song has ended.
  void InputProc(int ticks, TDInputUnit* input);

  // ---- Operations of the handlers ----
  // The song of the character; nothing when it plays already or its
  // button is disabled.
  void PlaySong(int tag);
  // Back to the title music, while a song plays.
  void StopSong();
  void UpdateSelection();

  int GetSelected() const { return selected_; }
  bool GetPlaying() const { return playing_ != 0; }
  TLuRGBPBtn* Button(int tag) const {
    return tag >= 0 && tag < kCharacters ? buttons_[tag] : nullptr;
  }

  // ---- Published handlers (besides the module base's picture handlers) ----
  void BonusCharClick(TObject* sender);
  void CloseBtnClick(TObject* sender);
  void DefaultMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

  // ---- Published panels ----
  TLuRGBPanel* BonusPanel = nullptr;
  TLuRGBPBtn* BonusChar1 = nullptr;
  TLuRGBPBtn* BonusChar2 = nullptr;
  TLuRGBPBtn* BonusChar3 = nullptr;
  TLuRGBPBtn* BonusChar4 = nullptr;
  TLuRGBPBtn* BonusChar5 = nullptr;
  TLuRGBPBtn* BonusChar6 = nullptr;
  TLuRGBPBtn* BonusChar7 = nullptr;
  TLuRGBPBtn* CloseBtn = nullptr;

 protected:
  bool InitModule() override;

 private:
  TLuRGBPBtn* buttons_[kCharacters] = {};
  std::int32_t selected_ = -1;
  std::uint8_t playing_ = 0;
};

extern TBonusMenu* BonusMenu;
