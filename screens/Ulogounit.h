// The logo screen the game shows once after its start, in the least form the game thread needs
// until the screen is built: an empty panel, and the first update after Start ends the game
// thread's wait with request 0, so the thread goes back to the title.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;

class TLogoUnit : public TScreenModule {
 public:
  explicit TLogoUnit(TComponent* owner);
  ~TLogoUnit() override;

  static const platform::TClassInfo& StaticClass();

  // Starts the logo sequence.
  void Start();
  // Ends it.
  void Finish();
  // The hooks.
  void UpdateProc(int ticks);
  void InputProc(int ticks, TDInputUnit* input);

  TLuRGBPanel* LogoPanel = nullptr;

 private:
  std::uint8_t pending_ = 0;  // Start ran and no request was posted since
};

extern TLogoUnit* LogoUnit;
