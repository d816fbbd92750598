#include "screens/Udict.h"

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

void TDictUnit::Open(int, int, int) {}
void TDictUnit::UpdateProc(int) {}
void TDictUnit::InputProc(int, TDInputUnit*) {}
