// Any bytes as the player's settings file: every reader takes it without
// raising and leaves each value in its range (the input device's joypad map
// too), and what the user options writer puts back reads as it was written.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "devices/Dinputu.h"
#include "fuzz/support/FuzzInput.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"

using fuzzsupport::Check;

namespace {

// A data folder of this process's own, removed when it ends.
struct DataHome {
  std::string path;
  DataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnfuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    ::setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~DataHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

bool InRange(int v, int low, int high) {
  return v >= low && v <= high;
}

bool UserConfigInRange(const TUserConfig& c) {
  bool ok = InRange(c.MesBoxTrans, 0, 100) && InRange(c.UserTextSpeed, 0, 1000) &&
            InRange(c.AutoPlayWait, 0, 5000) && InRange(c.RightClickType, 0, 4) &&
            InRange(c.SysSoundType, 0, 7) && c.SkipMode <= 2 && c.DPopMode <= 2;
  for (std::uint8_t s : {c.SimpleDisplay, c.ShowPlaceName, c.AllTextSkip, c.EffectCanSkip,
                         c.ExitConfirm, c.SaveConfirm, c.LoadConfirm, c.AvgClickSound})
    ok = ok && s <= 1;
  for (std::uint8_t v : c.VoiceEnable) ok = ok && v <= 1;
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static DataHome home;
  const RvWideStr iniName = GetSettingsFileName();
  const std::filesystem::path ini = home.path + "/MIREZA/VeldaTrial/VeldaTrial.ini";
  std::ofstream(ini, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  ScreenMode = 2;
  ShowFps = false;
  CaptureEnable = false;
  FullScreenHeight = 768;
  LoadStartupSettings();
  Check(ScreenMode == 0 || ScreenMode == 2);
  Check(FullScreenHeight >= 576);

  TFormSettings form;
  LoadFormSettings(form);
  Check(InRange(form.FPSMode, 0, 3));

  int buttons[JoypadKeyCount];
  for (int i = 0; i < JoypadKeyCount; ++i) buttons[i] = i;
  LoadJoypadButtons(iniName, buttons);
  // The input device takes the same map and names no button beyond the 32.
  TDInputUnit input;
  input.LoadJoypadConfig(iniName, &LoadJoypadButtons);
  for (int i = 0; i < kInputButtons; ++i) {
    const int joy = input.GetJoyButton(i);
    Check(joy >= -1 && joy < platform::kJoystickButtons);
    if (i < JoypadKeyCount) Check(joy == (InRange(buttons[i], 0, 31) ? buttons[i] : -1));
  }

  TUserConfig config;
  LoadUserConfig(config);
  Check(UserConfigInRange(config));

  SaveUserConfig(config);
  TUserConfig back;
  back.MesBoxTrans = 1;
  back.SkipMode = 1;
  LoadUserConfig(back);
  Check(back == config);
  return 0;
}
