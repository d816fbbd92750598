// The album, in the least form the game thread needs until the screen is
// built: an empty panel, and the first input call of each showing ends the game
// thread's wait with request 0, so the thread goes back to the title.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;

class TAlbumMenu : public TScreenModule {
 public:
  explicit TAlbumMenu(TComponent* owner);
  ~TAlbumMenu() override;

  static const platform::TClassInfo& StaticClass();

  // Once when the album opens.
  void Open();
  // At each showing.
  void ResetPage();
  // The hooks.
  void InputProc(int ticks, TDInputUnit* input);

  TLuRGBPanel* AlbumPanel = nullptr;

 private:
  std::uint8_t pending_ = 0;  // shown, and no request posted since
};

extern TAlbumMenu* AlbumMenu;
