// The settings screen, ConfigMenu: three volume sliders (music, voices, and
// effects, whose slider also sets the rear and system volumes), the system
// voice set, the skip mode, the message-box opacity with a sample box, the
// glossary pop-up mode and the eight character voice switches, with a reset
// for each half and a close button. Every change takes effect at once: the
// volumes through the main window's sound facade, the rest in UserConfig.
// The screen only tells its owner that it was closed (seClosed); the owner
// writes the settings file and applies what depends on them.
//
// A right click anywhere on the screen closes it with the cancel sound, as
// does the cancel button of the input device.
//
// Game thread only; the screen takes no lock.
#pragma once

#include <cstdint>

#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbnum.h"
#include "widgets/Lurgbpanel.h"

class TDInputUnit;
class TLuRGBBits;

class TConfigMenu : public TScreenModule {
 public:
  static constexpr int kSysSeButtons = 8;
  static constexpr int kSysSeNames = 7;
  static constexpr int kVoiceButtons = 8;
  static constexpr int kVoiceNames = 7;
  // A slide area is 141 pixels wide, its knob 17: the knob travels 124.
  static constexpr int kSlideTravel = 124;
  // The system flag of set 2; sets 2..7 open with flags 43..48.
  static constexpr int kSysSetFlagBase = 41;

  explicit TConfigMenu(TComponent* owner);
  ~TConfigMenu() override;
  TConfigMenu(const TConfigMenu&) = delete;
  TConfigMenu& operator=(const TConfigMenu&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init, Release, SetCallback, Attach and Detach are the module's own; Init
  // loads the art (a picture that does not load leaves its panel without
  // one, and Init still succeeds) and opens the screen once.

  // Before each showing: the system-voice buttons enabled by their sets and
  // every control showing the current values.
  void Open();
  // The screen has nothing to animate.
  void UpdateProc(int ticks);
  // The input device's cancel button closes the screen.
  void InputProc(int ticks, TDInputUnit* input);

  // ---- The mapping of the sliders ----
  // The knob's offset in its area for a value: 0 below 0, 124 above max,
  // else value x 124 / max.
  static int SliderKnobX(int value, int max);
  // The value for a pointer x in the area: max x clamp(x - 8, 0, 124) / 124,
  // so that the knob's middle follows the pointer.
  static int SliderValue(int x, int max);
  // Sets 0 and 1 always; 2..7 when system flag set + 41 is set; none else.
  static bool IsSysSoundTypeOpen(int set);

  // ---- The values the sliders show ----
  enum TSlider : int { slBgm = 0, slVoice = 1, slSe = 2, slMesBox = 3 };
  int SliderValueOf(int slider) const;
  // Applies the value (the volumes or MesBoxTrans) and moves the slider.
  void ApplySlider(int slider, int value);

  // ---- Published handlers ----
  void SysResetBtnClick(TObject* sender);
  void BGMSlideAreaMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void BGMSlideAreaMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void BGMBtnLClick(TObject* sender);
  void BGMBtnRClick(TObject* sender);
  void VoiceSlideAreaMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void VoiceSlideAreaMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x,
                               int y);
  void VoiceBtnLClick(TObject* sender);
  void VoiceBtnRClick(TObject* sender);
  void SESlideAreaMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void SESlideAreaMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void SEBtnLClick(TObject* sender);
  void SEBtnRClick(TObject* sender);
  void SysSEBtnClick(TObject* sender);
  void AdvResetBtnClick(TObject* sender);
  void SkipReadedClick(TObject* sender);
  void SkipAllClick(TObject* sender);
  bool MesBoxDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  void MesSlideAreaMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void MesSlideAreaMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void MesBtnLClick(TObject* sender);
  void MesBtnRClick(TObject* sender);
  void DictOffClick(TObject* sender);
  void DictNewClick(TObject* sender);
  void DictEveryClick(TObject* sender);
  void VoiceBtnClick(TObject* sender);
  void CloseBtnClick(TObject* sender);
  void DefaultMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

  // ---- Published panels ----
  TLuRGBPanel* ConfigPanel = nullptr;
  TLuRGBPanel* ConfigWin = nullptr;
  TLuRGBPBtn* SysResetBtn = nullptr;
  TLuRGBPanel* BGMSlideArea = nullptr;
  TLuRGBSBtn* BGMKnob = nullptr;
  TLuRGBPBtn* BGMBtnL = nullptr;
  TLuRGBPBtn* BGMBtnR = nullptr;
  TLuRGBNum* BGMNum = nullptr;
  TLuRGBPanel* VoiceSlideArea = nullptr;
  TLuRGBSBtn* VoiceKnob = nullptr;
  TLuRGBPBtn* VoiceBtnL = nullptr;
  TLuRGBPBtn* VoiceBtnR = nullptr;
  TLuRGBNum* VoiceNum = nullptr;
  TLuRGBPanel* SESlideArea = nullptr;
  TLuRGBSBtn* SEKnob = nullptr;
  TLuRGBPBtn* SEBtnL = nullptr;
  TLuRGBPBtn* SEBtnR = nullptr;
  TLuRGBNum* SENum = nullptr;
  TLuRGBPBtn* SysSEBtn1 = nullptr;
  TLuRGBPBtn* SysSEBtn2 = nullptr;
  TLuRGBPBtn* SysSEBtn3 = nullptr;
  TLuRGBPBtn* SysSEBtn4 = nullptr;
  TLuRGBPBtn* SysSEBtn5 = nullptr;
  TLuRGBPBtn* SysSEBtn6 = nullptr;
  TLuRGBPBtn* SysSEBtn7 = nullptr;
  TLuRGBPBtn* SysSEBtn8 = nullptr;
  TLuRGBPanel* SysSEName1 = nullptr;
  TLuRGBPanel* SysSEName2 = nullptr;
  TLuRGBPanel* SysSEName3 = nullptr;
  TLuRGBPanel* SysSEName4 = nullptr;
  TLuRGBPanel* SysSEName5 = nullptr;
  TLuRGBPanel* SysSEName6 = nullptr;
  TLuRGBPanel* SysSEName7 = nullptr;
  TLuRGBPBtn* AdvResetBtn = nullptr;
  TLuRGBPBtn* SkipReaded = nullptr;
  TLuRGBPBtn* SkipAll = nullptr;
  TLuRGBPanel* MesBox = nullptr;
  TLuRGBPanel* MesSlideArea = nullptr;
  TLuRGBSBtn* MesKnob = nullptr;
  TLuRGBPBtn* MesBtnL = nullptr;
  TLuRGBPBtn* MesBtnR = nullptr;
  TLuRGBNum* MesNum = nullptr;
  TLuRGBPBtn* DictOff = nullptr;
  TLuRGBPBtn* DictNew = nullptr;
  TLuRGBPBtn* DictEvery = nullptr;
  TLuRGBPBtn* VoiceBtn1 = nullptr;
  TLuRGBPBtn* VoiceBtn2 = nullptr;
  TLuRGBPBtn* VoiceBtn3 = nullptr;
  TLuRGBPBtn* VoiceBtn4 = nullptr;
  TLuRGBPBtn* VoiceBtn5 = nullptr;
  TLuRGBPBtn* VoiceBtn6 = nullptr;
  TLuRGBPBtn* VoiceBtn7 = nullptr;
  TLuRGBPBtn* VoiceBtn8 = nullptr;
  TLuRGBPanel* VoiceName1 = nullptr;
  TLuRGBPanel* VoiceName2 = nullptr;
  TLuRGBPanel* VoiceName3 = nullptr;
  TLuRGBPanel* VoiceName4 = nullptr;
  TLuRGBPanel* VoiceName5 = nullptr;
  TLuRGBPanel* VoiceName6 = nullptr;
  TLuRGBPanel* VoiceName7 = nullptr;
  TLuRGBPBtn* CloseBtn = nullptr;

  // ---- For tests ----
  TLuRGBPBtn* SysSeButton(int i) const {
    return i >= 0 && i < kSysSeButtons ? sysSeBtn_[i] : nullptr;
  }
  TLuRGBPBtn* VoiceButton(int i) const {
    return i >= 0 && i < kVoiceButtons ? voiceBtn_[i] : nullptr;
  }

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  struct TSliderParts {
    TLuRGBPanel* area;
    TLuRGBSBtn* knob;
    TLuRGBNum* number;
  };
  TSliderParts Parts(int slider) const;
  void ShowSlider(int slider);
  // The shared behaviour of the four sliders' handlers.
  void SliderMouseDown(int slider, TMouseButton button, int x);
  void SliderMouseMove(int slider, TShiftState shift, int x);
  void SliderStep(int slider, int delta);
  // Every control from the current values.
  void Refresh();
  void RefreshSelection();
  // Cancel sound and seClosed.
  void Cancel();
  // seClosed to the owner, when there is one.
  void ReportClosed();
  void LoadArt();

  TLuRGBPBtn* sysSeBtn_[kSysSeButtons] = {};
  TLuRGBPanel* sysSeName_[kSysSeNames] = {};
  TLuRGBPBtn* voiceBtn_[kVoiceButtons] = {};
  TLuRGBPanel* voiceName_[kVoiceNames] = {};
};

// The screen while it exists; null otherwise.
extern TConfigMenu* ConfigMenu;
