// The glossary, in its least form: it makes and releases its panel and takes
// its owners' calls; it shows no terms, and a showing closes at once.
#pragma once

#include <cstdint>

#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;
class TLuRGBBits;

class TDictUnit : public TScreenModule {
 public:
  explicit TDictUnit(TComponent* owner);
  ~TDictUnit() override;
  TDictUnit(const TDictUnit&) = delete;
  TDictUnit& operator=(const TDictUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init, Release, SetCallback, Attach and Detach are the module's own.
  // mode 0 the list of all terms, 1 the two given terms.
  void Open(int mode, int entry, int previous);
  void UpdateProc(int ticks);
  void InputProc(int ticks, TDInputUnit* input);

  TLuRGBPanel* DictWin = nullptr;

 private:
  bool closeReported_ = false;
};

// The screen while it exists; null otherwise.
extern TDictUnit* DictUnit;
