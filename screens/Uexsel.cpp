#include "screens/Uexsel.h"

#include "platform/Formreader.h"

VN_DECLARE_FORM(Uexsel)

TExSelUnit::TExSelUnit(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Uexsel));
  SetRootPanel(ExSelWin);
}

TExSelUnit::~TExSelUnit() {
  Release();
}

const platform::TClassInfo& TExSelUnit::StaticClass() {
  using T = TExSelUnit;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TExSelUnit");
    b.Field("ExSelWin", &T::ExSelWin);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TExSelUnit)

bool TExSelUnit::Open(bool) {
  return IsBusy();
}
bool TExSelUnit::Close(bool) {
  return IsBusy();
}
bool TExSelUnit::UpdateProc(int, bool) {
  return IsBusy();
}
