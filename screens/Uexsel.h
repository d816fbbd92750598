// The extra-selection window of the adventure scene, in its least form: it
// makes and releases its panel, hangs it under the scene's root panel and
// takes the scene's calls, but it never opens and reports
// nothing. The scene owns it.
#pragma once

#include <cstdint>

#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;
class TLuRGBBits;

class TExSelUnit : public TScreenModule {
 public:
  explicit TExSelUnit(TComponent* owner);
  ~TExSelUnit() override;
  TExSelUnit(const TExSelUnit&) = delete;
  TExSelUnit& operator=(const TExSelUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init, Release, SetCallback, Attach and Detach are the module's own.
  // A negative kind is ignored.
  void SetKind(int kind) {
    if (kind >= 0) kind_ = kind;
  }
  int GetKind() const { return kind_; }
  // Each answers whether the window is still busy.
  bool Open(bool immediate);
  bool Close(bool immediate);
  int GetResult() const { return 0; }
  bool UpdateProc(int ticks, bool fast);

  TLuRGBPanel* ExSelWin = nullptr;

 private:
  std::int32_t kind_ = 0;
};
