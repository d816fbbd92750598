// The settings screen, in its least form: it makes and releases its panel and
// takes its owners' calls; it edits nothing, and a showing closes at once.
#pragma once

#include <cstdint>

#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;
class TLuRGBBits;

class TConfigMenu : public TScreenModule {
 public:
  explicit TConfigMenu(TComponent* owner);
  ~TConfigMenu() override;
  TConfigMenu(const TConfigMenu&) = delete;
  TConfigMenu& operator=(const TConfigMenu&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init, Release, SetCallback, Attach and Detach are the module's own.
  void Open();
  void UpdateProc(int ticks);
  void InputProc(int ticks, TDInputUnit* input);

  TLuRGBPanel* ConfigPanel = nullptr;

 private:
  bool closeReported_ = false;
};

// The screen while it exists; null otherwise.
extern TConfigMenu* ConfigMenu;
