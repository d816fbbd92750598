// The save and load screen, in its least form: it makes and releases its
// panel and takes its owners' calls, but lists no slots and
// reports nothing.
#pragma once

#include <cstdint>

#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;
class TLuRGBBits;

class TSaveMenu : public TScreenModule {
 public:
  explicit TSaveMenu(TComponent* owner);
  ~TSaveMenu() override;
  TSaveMenu(const TSaveMenu&) = delete;
  TSaveMenu& operator=(const TSaveMenu&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init, Release, SetCallback, Attach and Detach are the module's own.
  // mode 0 save, 1 load; the thumbnail source is the picture a save takes
  // its thumbnail from (none for loading).
  void Open(int mode, TLuRGBBits* thumbnailSource);
  void Close();
  int GetMode() const { return mode_; }
  void UpdateProc(int ticks);
  void InputProc(int ticks, TDInputUnit* input);

  TLuRGBPanel* SaveMenuWin = nullptr;

 private:
  std::int32_t mode_ = 0;
};

// The screen while it exists; null otherwise.
extern TSaveMenu* SaveMenu;
