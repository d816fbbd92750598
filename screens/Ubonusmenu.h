// The bonus menu, in the least form the game thread needs until the screen is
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

class TBonusMenu : public TScreenModule {
 public:
  explicit TBonusMenu(TComponent* owner);
  ~TBonusMenu() override;

  static const platform::TClassInfo& StaticClass();

  // Once when the bonus menu opens.
  void Open();
  // At each showing.
  void ResetFocus();
  // The hooks.
  void InputProc(int ticks, TDInputUnit* input);

  TLuRGBPanel* BonusPanel = nullptr;

 private:
  std::uint8_t pending_ = 0;  // shown, and no request posted since
};

extern TBonusMenu* BonusMenu;
