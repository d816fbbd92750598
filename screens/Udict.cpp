#include "screens/Udict.h"

#include "game/Maint.h"

#include "platform/Formreader.h"

VN_DECLARE_FORM(Udict)

TDictUnit* DictUnit = nullptr;

TDictUnit::TDictUnit(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Udict));
  SetRootPanel(DictWin);
}

TDictUnit::~TDictUnit() {
  Release();
  if (DictUnit == this) DictUnit = nullptr;
}

const platform::TClassInfo& TDictUnit::StaticClass() {
  using T = TDictUnit;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TDictUnit");
    b.Field("DictWin", &T::DictWin);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TDictUnit)

void TDictUnit::Open(int, int, int) {
  closeReported_ = false;
}
void TDictUnit::UpdateProc(int) {}
// Until the screen is built, a showing closes on its first input call: the
// owner hears "closed" (the title's options, the scene's overlays), and a
// showing without an owner (the title's menu loop) ends its wait with 0, so
// the player is never left on a screen that takes no input.
void TDictUnit::InputProc(int, TDInputUnit*) {
  if (closeReported_) return;
  closeReported_ = true;
  if (Callback().IsValid())
    SendEvent(seClosed);
  else
    EndMainWait(0);
}
