#include "screens/Uconfigmenu.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "devices/Dinputu.h"
#include "game/Gamedata.h"
#include "game/Gamef.h"
#include "game/Gamefunc.h"
#include "platform/Exception.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Uconfigmenu)

TConfigMenu* ConfigMenu = nullptr;

namespace {

constexpr int kSeDecide = 0;
constexpr int kSeCancel = 1;
constexpr int kSeCursor = 3;
constexpr int kCancelButton = 1;
constexpr int kSliderMax = 100;
constexpr int kSlideMargin = 8;  // half the knob: its middle follows the pointer

// The defaults the two resets bring back.
constexpr int kResetBgm = 60;
constexpr int kResetVoice = 100;
constexpr int kResetSe = 100;
constexpr int kResetMesBoxTrans = 30;

// A loader's picture for the panel; a picture that does not load leaves the
// panel without one and the screen goes on (the loaders report it by their
// exception, whose text reaches the error output here).
template <class Load>
bool TryLoad(Load load, const char* name) {
  try {
    return load();
  } catch (const Exception& e) {
    std::fprintf(stderr, "settings screen: %s: %s\n", name, e.Message().c_str());
    return false;
  }
}

}  // namespace

TConfigMenu::TConfigMenu(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Uconfigmenu));
  SetRootPanel(ConfigPanel);
  TLuRGBPBtn* const sysBtn[kSysSeButtons] = {SysSEBtn1, SysSEBtn2, SysSEBtn3, SysSEBtn4,
                                             SysSEBtn5, SysSEBtn6, SysSEBtn7, SysSEBtn8};
  TLuRGBPanel* const sysName[kSysSeNames] = {SysSEName1, SysSEName2, SysSEName3, SysSEName4,
                                             SysSEName5, SysSEName6, SysSEName7};
  TLuRGBPBtn* const voiceBtn[kVoiceButtons] = {VoiceBtn1, VoiceBtn2, VoiceBtn3, VoiceBtn4,
                                               VoiceBtn5, VoiceBtn6, VoiceBtn7, VoiceBtn8};
  TLuRGBPanel* const voiceName[kVoiceNames] = {VoiceName1, VoiceName2, VoiceName3, VoiceName4,
                                               VoiceName5, VoiceName6, VoiceName7};
  std::copy(std::begin(sysBtn), std::end(sysBtn), sysSeBtn_);
  std::copy(std::begin(sysName), std::end(sysName), sysSeName_);
  std::copy(std::begin(voiceBtn), std::end(voiceBtn), voiceBtn_);
  std::copy(std::begin(voiceName), std::end(voiceName), voiceName_);
}

TConfigMenu::~TConfigMenu() {
  Release();
  if (ConfigMenu == this) ConfigMenu = nullptr;
}

const platform::TClassInfo& TConfigMenu::StaticClass() {
  using T = TConfigMenu;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TConfigMenu");
    b.Field("ConfigPanel", &T::ConfigPanel)
        .Field("ConfigWin", &T::ConfigWin)
        .Field("SysResetBtn", &T::SysResetBtn)
        .Field("BGMSlideArea", &T::BGMSlideArea)
        .Field("BGMKnob", &T::BGMKnob)
        .Field("BGMBtnL", &T::BGMBtnL)
        .Field("BGMBtnR", &T::BGMBtnR)
        .Field("BGMNum", &T::BGMNum)
        .Field("VoiceSlideArea", &T::VoiceSlideArea)
        .Field("VoiceKnob", &T::VoiceKnob)
        .Field("VoiceBtnL", &T::VoiceBtnL)
        .Field("VoiceBtnR", &T::VoiceBtnR)
        .Field("VoiceNum", &T::VoiceNum)
        .Field("SESlideArea", &T::SESlideArea)
        .Field("SEKnob", &T::SEKnob)
        .Field("SEBtnL", &T::SEBtnL)
        .Field("SEBtnR", &T::SEBtnR)
        .Field("SENum", &T::SENum)
        .Field("SysSEBtn1", &T::SysSEBtn1)
        .Field("SysSEBtn2", &T::SysSEBtn2)
        .Field("SysSEBtn3", &T::SysSEBtn3)
        .Field("SysSEBtn4", &T::SysSEBtn4)
        .Field("SysSEBtn5", &T::SysSEBtn5)
        .Field("SysSEBtn6", &T::SysSEBtn6)
        .Field("SysSEBtn7", &T::SysSEBtn7)
        .Field("SysSEBtn8", &T::SysSEBtn8)
        .Field("SysSEName1", &T::SysSEName1)
        .Field("SysSEName2", &T::SysSEName2)
        .Field("SysSEName3", &T::SysSEName3)
        .Field("SysSEName4", &T::SysSEName4)
        .Field("SysSEName5", &T::SysSEName5)
        .Field("SysSEName6", &T::SysSEName6)
        .Field("SysSEName7", &T::SysSEName7)
        .Field("AdvResetBtn", &T::AdvResetBtn)
        .Field("SkipReaded", &T::SkipReaded)
        .Field("SkipAll", &T::SkipAll)
        .Field("MesBox", &T::MesBox)
        .Field("MesSlideArea", &T::MesSlideArea)
        .Field("MesKnob", &T::MesKnob)
        .Field("MesBtnL", &T::MesBtnL)
        .Field("MesBtnR", &T::MesBtnR)
        .Field("MesNum", &T::MesNum)
        .Field("DictOff", &T::DictOff)
        .Field("DictNew", &T::DictNew)
        .Field("DictEvery", &T::DictEvery)
        .Field("VoiceBtn1", &T::VoiceBtn1)
        .Field("VoiceBtn2", &T::VoiceBtn2)
        .Field("VoiceBtn3", &T::VoiceBtn3)
        .Field("VoiceBtn4", &T::VoiceBtn4)
        .Field("VoiceBtn5", &T::VoiceBtn5)
        .Field("VoiceBtn6", &T::VoiceBtn6)
        .Field("VoiceBtn7", &T::VoiceBtn7)
        .Field("VoiceBtn8", &T::VoiceBtn8)
        .Field("VoiceName1", &T::VoiceName1)
        .Field("VoiceName2", &T::VoiceName2)
        .Field("VoiceName3", &T::VoiceName3)
        .Field("VoiceName4", &T::VoiceName4)
        .Field("VoiceName5", &T::VoiceName5)
        .Field("VoiceName6", &T::VoiceName6)
        .Field("VoiceName7", &T::VoiceName7)
        .Field("CloseBtn", &T::CloseBtn);
    b.Handler("SysResetBtnClick", &T::SysResetBtnClick)
        .Handler("BGMSlideAreaMouseMove", &T::BGMSlideAreaMouseMove)
        .Handler("BGMSlideAreaMouseDown", &T::BGMSlideAreaMouseDown)
        .Handler("BGMBtnLClick", &T::BGMBtnLClick)
        .Handler("BGMBtnRClick", &T::BGMBtnRClick)
        .Handler("VoiceSlideAreaMouseMove", &T::VoiceSlideAreaMouseMove)
        .Handler("VoiceSlideAreaMouseDown", &T::VoiceSlideAreaMouseDown)
        .Handler("VoiceBtnLClick", &T::VoiceBtnLClick)
        .Handler("VoiceBtnRClick", &T::VoiceBtnRClick)
        .Handler("SESlideAreaMouseMove", &T::SESlideAreaMouseMove)
        .Handler("SESlideAreaMouseDown", &T::SESlideAreaMouseDown)
        .Handler("SEBtnLClick", &T::SEBtnLClick)
        .Handler("SEBtnRClick", &T::SEBtnRClick)
        .Handler("SysSEBtnClick", &T::SysSEBtnClick)
        .Handler("AdvResetBtnClick", &T::AdvResetBtnClick)
        .Handler("SkipReadedClick", &T::SkipReadedClick)
        .Handler("SkipAllClick", &T::SkipAllClick)
        .Handler("MesBoxDraw", &T::MesBoxDraw)
        .Handler("MesSlideAreaMouseMove", &T::MesSlideAreaMouseMove)
        .Handler("MesSlideAreaMouseDown", &T::MesSlideAreaMouseDown)
        .Handler("MesBtnLClick", &T::MesBtnLClick)
        .Handler("MesBtnRClick", &T::MesBtnRClick)
        .Handler("DictOffClick", &T::DictOffClick)
        .Handler("DictNewClick", &T::DictNewClick)
        .Handler("DictEveryClick", &T::DictEveryClick)
        .Handler("VoiceBtnClick", &T::VoiceBtnClick)
        .Handler("CloseBtnClick", &T::CloseBtnClick)
        .Handler("DefaultMouseDown", &T::DefaultMouseDown);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TConfigMenu)

// ---- Init and Release --------------------------------------------------------------

bool TConfigMenu::InitModule() {
  LoadArt();
  Open();
  return true;
}

void TConfigMenu::LoadArt() {
  RvFileMan* files = Files();
  const auto picture = [this, files](TLuRGBPanel* panel, const char* name) {
    if (!TryLoad([&] { return LoadPanelImage(panel, files, name); }, name)) CountLoadFailure();
  };
  const auto program = [this, files](TLuRGBPanel* panel, const char* base) {
    if (!TryLoad([&] { return LoadProgramImage(panel, files, base); }, base)) CountLoadFailure();
  };
  picture(ConfigWin, "CfgBase.png");
  program(SysResetBtn, "CfgBtnReset");
  picture(BGMKnob, "CfgSlider.png");
  program(BGMBtnL, "CfgBtnL");
  program(BGMBtnR, "CfgBtnR");
  picture(BGMNum, "CfgNum.png");
  for (int s : {slVoice, slSe, slMesBox}) {
    SharePanelImage(Parts(s).knob, BGMKnob);
    SharePanelImage(Parts(s).number, BGMNum);
  }
  for (TLuRGBPBtn* left : {VoiceBtnL, SEBtnL, MesBtnL}) ShareProgramImage(left, BGMBtnL);
  for (TLuRGBPBtn* right : {VoiceBtnR, SEBtnR, MesBtnR}) ShareProgramImage(right, BGMBtnR);
  program(SysSEBtn1, "CfgBtnOnOff");
  for (int i = 1; i < kSysSeButtons; ++i) ShareProgramImage(sysSeBtn_[i], SysSEBtn1);
  picture(SysSEName1, "CfgName.png");
  for (int i = 1; i < kSysSeNames; ++i) SharePanelImage(sysSeName_[i], SysSEName1);
  ShareProgramImage(AdvResetBtn, SysResetBtn);
  program(SkipReaded, "CfgBtnSkipReaded");
  program(SkipAll, "CfgBtnSkipAll");
  picture(MesBox, "CfgMesBox.png");
  program(DictOff, "CfgBtnDictOff");
  program(DictNew, "CfgBtnDictNew");
  program(DictEvery, "CfgBtnDictEvery");
  for (TLuRGBPBtn* b : voiceBtn_) ShareProgramImage(b, SysSEBtn1);
  for (TLuRGBPanel* n : voiceName_) SharePanelImage(n, SysSEName1);
  program(CloseBtn, "CmExit");
}

void TConfigMenu::ReleaseModule() {
  // The sharers let go first; then the owners free what they loaded.
  for (int s : {slVoice, slSe, slMesBox}) {
    ClearPanelImage(Parts(s).knob);
    ClearPanelImage(Parts(s).number);
  }
  for (TLuRGBPBtn* b : {VoiceBtnL, SEBtnL, MesBtnL, VoiceBtnR, SEBtnR, MesBtnR, AdvResetBtn})
    ClearProgramImage(b);
  for (int i = 1; i < kSysSeButtons; ++i) ClearProgramImage(sysSeBtn_[i]);
  for (int i = 1; i < kSysSeNames; ++i) ClearPanelImage(sysSeName_[i]);
  for (TLuRGBPBtn* b : voiceBtn_) ClearProgramImage(b);
  for (TLuRGBPanel* n : voiceName_) ClearPanelImage(n);
  for (TLuRGBPanel* p : {ConfigWin, static_cast<TLuRGBPanel*>(BGMKnob),
                         static_cast<TLuRGBPanel*>(BGMNum), SysSEName1, MesBox})
    ReleasePanelImage(p);
  for (TLuRGBPBtn* b : {SysResetBtn, BGMBtnL, BGMBtnR, SysSEBtn1, SkipReaded, SkipAll, DictOff,
                        DictNew, DictEvery, CloseBtn})
    ReleaseProgramImage(b);
}

// ---- Showing -----------------------------------------------------------------------------

void TConfigMenu::Open() {
  for (TLuRGBPBtn* b : sysSeBtn_)
    if (b) b->SetEnabled(IsSysSoundTypeOpen(b->Tag()));
  Refresh();
}

void TConfigMenu::UpdateProc(int) {}

void TConfigMenu::InputProc(int, TDInputUnit* input) {
  if (input && input->IsButtonPush(kCancelButton)) Cancel();
}

void TConfigMenu::Refresh() {
  for (int s : {slBgm, slVoice, slSe, slMesBox}) ShowSlider(s);
  RefreshSelection();
  if (MesBox) MesBox->SetModify();
}

void TConfigMenu::RefreshSelection() {
  for (TLuRGBPBtn* b : sysSeBtn_)
    if (b) b->SetSelected(b->Tag() == UserConfig.SysSoundType);
  if (SkipReaded) SkipReaded->SetSelected(UserConfig.SkipMode == 0);
  if (SkipAll) SkipAll->SetSelected(UserConfig.SkipMode == 1);
  if (DictEvery) DictEvery->SetSelected(UserConfig.DPopMode == 0);
  if (DictNew) DictNew->SetSelected(UserConfig.DPopMode == 1);
  if (DictOff) DictOff->SetSelected(UserConfig.DPopMode == 2);
  for (TLuRGBPBtn* b : voiceBtn_) {
    if (!b) continue;
    const int t = b->Tag();
    b->SetSelected(t >= 0 && t < kVoiceButtons && UserConfig.VoiceEnable[t] != 0);
  }
}

void TConfigMenu::Cancel() {
  PlaySystemSe(kSeCancel);
  ReportClosed();
}

void TConfigMenu::ReportClosed() {
  SendEvent(seClosed);
}

// ---- Sliders ------------------------------------------------------------------------------

int TConfigMenu::SliderKnobX(int value, int max) {
  if (value < 0 || max <= 0) return 0;
  if (value > max) return kSlideTravel;
  return value * kSlideTravel / max;
}

int TConfigMenu::SliderValue(int x, int max) {
  return max * std::clamp(x - kSlideMargin, 0, kSlideTravel) / kSlideTravel;
}

bool TConfigMenu::IsSysSoundTypeOpen(int set) {
  if (set == 0 || set == 1) return true;
  if (set >= 2 && set <= 7) return SystemStat.GetFlag(set + kSysSetFlagBase);
  return false;
}

TConfigMenu::TSliderParts TConfigMenu::Parts(int slider) const {
  switch (slider) {
    case slBgm:
      return {BGMSlideArea, BGMKnob, BGMNum};
    case slVoice:
      return {VoiceSlideArea, VoiceKnob, VoiceNum};
    case slSe:
      return {SESlideArea, SEKnob, SENum};
    default:
      return {MesSlideArea, MesKnob, MesNum};
  }
}

int TConfigMenu::SliderValueOf(int slider) const {
  switch (slider) {
    case slBgm:
      return GameForm ? GameForm->GetBgmVolume() : 0;
    case slVoice:
      return GameForm ? GameForm->GetVoiceVolume() : 0;
    case slSe:
      return GameForm ? GameForm->GetSeVolume() : 0;
    default:
      return kSliderMax - UserConfig.MesBoxTrans;
  }
}

void TConfigMenu::ApplySlider(int slider, int value) {
  value = std::clamp(value, 0, kSliderMax);
  switch (slider) {
    case slBgm:
      if (GameForm) GameForm->SetBgmVolume(value);
      break;
    case slVoice:
      if (GameForm) GameForm->SetVoiceVolume(value);
      break;
    case slSe:
      if (GameForm) {
        GameForm->SetSeVolume(value);
        GameForm->SetRearVolume(value);
        GameForm->SetSysVolume(value);
      }
      break;
    case slMesBox:
      UserConfig.MesBoxTrans = kSliderMax - value;
      if (MesBox) MesBox->SetModify();
      break;
    default:
      return;
  }
  ShowSlider(slider);
}

void TConfigMenu::ShowSlider(int slider) {
  const TSliderParts p = Parts(slider);
  const int value = SliderValueOf(slider);
  if (p.knob) p.knob->SetOffsetX(SliderKnobX(value, kSliderMax));
  if (p.number) p.number->SetNumber(value);
}

void TConfigMenu::SliderMouseDown(int slider, TMouseButton button, int x) {
  if (button == mbRight) {
    Cancel();
    return;
  }
  if (button != mbLeft) return;
  PlaySystemSe(kSeCursor);
  ApplySlider(slider, SliderValue(x, kSliderMax));
}

void TConfigMenu::SliderMouseMove(int slider, TShiftState shift, int x) {
  if (shift.Contains(ssLeft)) ApplySlider(slider, SliderValue(x, kSliderMax));
}

void TConfigMenu::SliderStep(int slider, int delta) {
  const int value = SliderValueOf(slider);
  const int next = value + delta;
  if (next < 0 || next > kSliderMax) return;
  PlaySystemSe(kSeCursor);
  ApplySlider(slider, next);
}

void TConfigMenu::BGMSlideAreaMouseMove(TObject*, TShiftState shift, int x, int) {
  SliderMouseMove(slBgm, shift, x);
}
void TConfigMenu::BGMSlideAreaMouseDown(TObject*, TMouseButton button, TShiftState, int x, int) {
  SliderMouseDown(slBgm, button, x);
}
void TConfigMenu::BGMBtnLClick(TObject*) {
  SliderStep(slBgm, -1);
}
void TConfigMenu::BGMBtnRClick(TObject*) {
  SliderStep(slBgm, 1);
}
void TConfigMenu::VoiceSlideAreaMouseMove(TObject*, TShiftState shift, int x, int) {
  SliderMouseMove(slVoice, shift, x);
}
void TConfigMenu::VoiceSlideAreaMouseDown(TObject*, TMouseButton button, TShiftState, int x, int) {
  SliderMouseDown(slVoice, button, x);
}
void TConfigMenu::VoiceBtnLClick(TObject*) {
  SliderStep(slVoice, -1);
}
void TConfigMenu::VoiceBtnRClick(TObject*) {
  SliderStep(slVoice, 1);
}
void TConfigMenu::SESlideAreaMouseMove(TObject*, TShiftState shift, int x, int) {
  SliderMouseMove(slSe, shift, x);
}
void TConfigMenu::SESlideAreaMouseDown(TObject*, TMouseButton button, TShiftState, int x, int) {
  SliderMouseDown(slSe, button, x);
}
void TConfigMenu::SEBtnLClick(TObject*) {
  SliderStep(slSe, -1);
}
void TConfigMenu::SEBtnRClick(TObject*) {
  SliderStep(slSe, 1);
}
void TConfigMenu::MesSlideAreaMouseMove(TObject*, TShiftState shift, int x, int) {
  SliderMouseMove(slMesBox, shift, x);
}
void TConfigMenu::MesSlideAreaMouseDown(TObject*, TMouseButton button, TShiftState, int x, int) {
  SliderMouseDown(slMesBox, button, x);
}
void TConfigMenu::MesBtnLClick(TObject*) {
  SliderStep(slMesBox, -1);
}
void TConfigMenu::MesBtnRClick(TObject*) {
  SliderStep(slMesBox, 1);
}

bool TConfigMenu::MesBoxDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                             int dx, int dy) {
  auto* panel = dynamic_cast<TLuRGBPanel*>(sender);
  if (!panel || !dest) return true;
  const int trans = std::clamp(UserConfig.MesBoxTrans, 0, kSliderMax);
  DrawPanelBlock(panel, dest, x, y, sx, sy, dx, dy, (kSliderMax - trans) * 128 / kSliderMax);
  return true;
}

// ---- Buttons ------------------------------------------------------------------------------

void TConfigMenu::SysSEBtnClick(TObject* sender) {
  const auto* b = dynamic_cast<const TComponent*>(sender);
  if (!b || !IsSysSoundTypeOpen(b->Tag())) return;
  UserConfig.SysSoundType = b->Tag();
  RefreshSelection();
  // After the change, so that it sounds in the newly chosen set.
  PlaySystemSe(kSeDecide);
}

void TConfigMenu::VoiceBtnClick(TObject* sender) {
  const auto* b = dynamic_cast<const TComponent*>(sender);
  if (!b) return;
  PlaySystemSe(kSeDecide);
  const int t = b->Tag();
  if (t < 0 || t >= kVoiceButtons) return;
  UserConfig.VoiceEnable[t] = UserConfig.VoiceEnable[t] ? 0 : 1;
  RefreshSelection();
}

void TConfigMenu::SkipReadedClick(TObject*) {
  PlaySystemSe(kSeDecide);
  UserConfig.SkipMode = 0;
  RefreshSelection();
}

void TConfigMenu::SkipAllClick(TObject*) {
  PlaySystemSe(kSeDecide);
  UserConfig.SkipMode = 1;
  RefreshSelection();
}

void TConfigMenu::DictOffClick(TObject*) {
  PlaySystemSe(kSeDecide);
  UserConfig.DPopMode = 2;
  RefreshSelection();
}

void TConfigMenu::DictNewClick(TObject*) {
  PlaySystemSe(kSeDecide);
  UserConfig.DPopMode = 1;
  RefreshSelection();
}

void TConfigMenu::DictEveryClick(TObject*) {
  PlaySystemSe(kSeDecide);
  UserConfig.DPopMode = 0;
  RefreshSelection();
}

void TConfigMenu::SysResetBtnClick(TObject*) {
  PlaySystemSe(kSeDecide);
  ApplySlider(slBgm, kResetBgm);
  ApplySlider(slVoice, kResetVoice);
  ApplySlider(slSe, kResetSe);
  UserConfig.SysSoundType = 0;
  RefreshSelection();
}

void TConfigMenu::AdvResetBtnClick(TObject*) {
  PlaySystemSe(kSeDecide);
  UserConfig.SkipMode = 0;
  ApplySlider(slMesBox, kSliderMax - kResetMesBoxTrans);
  UserConfig.DPopMode = 0;
  std::fill(std::begin(UserConfig.VoiceEnable), std::end(UserConfig.VoiceEnable), 1);
  RefreshSelection();
}

void TConfigMenu::CloseBtnClick(TObject*) {
  PlaySystemSe(kSeDecide);
  ReportClosed();
}

void TConfigMenu::DefaultMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  if (button == mbRight) Cancel();
}
