#include "screens/Ulogounit.h"

#include "game/Maint.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Ulogounit)

TLogoUnit* LogoUnit = nullptr;

TLogoUnit::TLogoUnit(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Ulogounit));
  SetRootPanel(LogoPanel);
}

TLogoUnit::~TLogoUnit() {
  Release();
}

const platform::TClassInfo& TLogoUnit::StaticClass() {
  using T = TLogoUnit;
  static const platform::TClassInfo& info = platform::TClassBuilder<T, TScreenModule>("TLogoUnit")
                                                .Field("LogoPanel", &T::LogoPanel)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TLogoUnit)

void TLogoUnit::Start() {
  pending_ = 1;
}

void TLogoUnit::Finish() {
  pending_ = 0;
}

void TLogoUnit::UpdateProc(int /*ticks*/) {
  if (!pending_) return;
  pending_ = 0;
  EndMainWait(0);
}

void TLogoUnit::InputProc(int /*ticks*/, TDInputUnit* /*input*/) {}
