// The per-user folder and the settings file: a first run, the rules for
// values a player may have typed, and what the writers keep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "platform/Codepage.h"
#include "support/Envvar.h"
#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

namespace fs = std::filesystem;

using testsupport::EnvVar;

// Paths come out of the game as wide strings; the tests compare them as UTF-8 so that they match
// std::string and std::filesystem names.
std::string Utf8(const RvWideStr& s) {
  return platform::Utf16ToUtf8(s.c_wstr());
}

// These globals outlive a test, and the loaders leave some of them untouched when a key is absent.
// The numbers are the ones a first run is expected to end with, so the first-run test can tell
// that nothing disturbed them.
void ResetStartupGlobals() {
  ScreenMode = 2;
  ShowFps = false;
  CaptureEnable = false;
  FullScreenHeight = 768;
}

// Gives each test its own data home inside a temporary folder, so the loaders and writers work
// there and not on the settings of whoever runs the tests. The globals are reset on both sides,
// which keeps presets such as the height 700 from reaching the next test.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : data_(folder_.path() + "/data"), xdg_("XDG_DATA_HOME", data_) {
    ResetStartupGlobals();
  }
  ~SettingsTest() override { ResetStartupGlobals(); }

  std::string IniPath() const { return data_ + "/MIREZA/VeldaTrial/VeldaTrial.ini"; }
  // The folder may not exist yet, because the loaders do not have to run before this.
  // create_directories accepts a folder that is already there, so loops can call it for each
  // value.
  void WriteIni(const std::string& text) const {
    fs::create_directories(fs::path(IniPath()).parent_path());
    testsupport::WriteText(IniPath(), text);
  }
  std::string ReadIni() const { return testsupport::ReadText(IniPath()); }

  // The order of these three matters: members are built in the order of declaration, data_ is made
  // from folder_, and xdg_ takes data_. Destruction runs the other way, so the folder goes last.
  testsupport::Tempfolder folder_;
  std::string data_;
  EnvVar xdg_;
};

// Stands outside the fixture because each row sets both variables itself.
TEST(UserFolderTest, FromTheDataHomeOrTheHome) {
  testsupport::Tempfolder t;
  const std::string x = t.path() + "/x";
  const std::string h = t.path() + "/h";
  const std::string inHome = h + "/.local/share/MIREZA/VeldaTrial/";
  // nullopt stands for a variable that is not set, as opposed to one set to an empty string.
  struct Case {
    const char* what;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string folder;
  };
  // An absolute data home wins; an empty or relative one counts as missing and the home's
  // .local/share is used instead. If the home is missing or relative too, the result is an empty
  // name. Trailing slashes do not double up in the result.
  const Case cases[] = {
      {"data home", x, h, x + "/MIREZA/VeldaTrial/"},
      {"data home with a slash", x + "//", h, x + "/MIREZA/VeldaTrial/"},
      {"relative data home", "rel/data", h, inHome},
      {"empty data home", "", h, inHome},
      {"no data home", std::nullopt, h, inHome},
      {"home with a slash", std::nullopt, h + "/", inHome},
      {"no home at all", std::nullopt, std::nullopt, ""},
      {"relative home", std::nullopt, "rel/home", ""},
  };
  for (const Case& c : cases) {
    // Both variables have to stay set during the call below, and the rows rely on GetUserFolder
    // looking at the environment each time rather than keeping its first answer.
    EnvVar xdg("XDG_DATA_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    const std::string folder = Utf8(GetUserFolder());
    EXPECT_EQ(folder, c.folder) << c.what;
    // The test never creates these folders, so their existence shows that asking for the name also
    // makes the folder.
    if (!c.folder.empty()) {
      EXPECT_TRUE(fs::is_directory(c.folder)) << c.what;
    }
  }
  // A relative value would have been resolved against the working directory; one check after the
  // loop covers both "rel/data" and "rel/home".
  EXPECT_FALSE(fs::exists("rel"));
}

TEST_F(SettingsTest, FirstRunReadsDefaultsAndWritesEveryKeyInOrder) {
  TUserConfig config;
  TFormSettings form;
  int buttons[JoypadKeyCount] = {};
  // A key that is absent leaves its button as it was, so the mapping of each button to itself has
  // to come back unchanged.
  for (int i = 0; i < JoypadKeyCount; ++i) buttons[i] = i;
  LoadStartupSettings();
  LoadFormSettings(form);
  LoadJoypadButtons(GetSettingsFileName(), buttons);
  LoadUserConfig(config);
  EXPECT_FALSE(fs::exists(IniPath()));  // reading never writes
  EXPECT_EQ(ScreenMode, 2);
  EXPECT_FALSE(ShowFps);
  EXPECT_FALSE(CaptureEnable);
  EXPECT_EQ(FullScreenHeight, 768);
  EXPECT_EQ(form, TFormSettings());
  // Comparing with a default-constructed object would still pass if a default itself changed, so a
  // few are also pinned by number.
  EXPECT_EQ(form.FPSMode, 2);
  EXPECT_EQ(form.VolumeBGM, 60);
  EXPECT_EQ(config, TUserConfig());
  EXPECT_EQ(config.AutoPlayWait, 1250);
  EXPECT_EQ(config.EffectCanSkip, 1);
  for (int i = 0; i < JoypadKeyCount; ++i) EXPECT_EQ(buttons[i], i);

  // The stop's order: the game thread, then WinMain, then the main window.
  SaveUserConfig(config);
  SaveStartupSettings();
  SaveFormSettings(form);
  // The whole text is compared because new keys are appended in the order the writers run: the
  // user's keys up to VoiceEnable8, then WindowMode, then FPSMode and the volumes. Swapping two of
  // the saves above changes the file.
  EXPECT_EQ(ReadIni(),
            "[Game]\r\n"
            "MesBoxTrans=30\r\n"
            "UserTextSpeed=100\r\n"
            "AutoPlayWait=1250\r\n"
            "SimpleDisplay=OFF\r\n"
            "ShowPlaceName=OFF\r\n"
            "AllTextSkip=OFF\r\n"
            "EffectCanSkip=ON\r\n"
            "SkipMode=READ\r\n"
            "RightClickType=0\r\n"
            "ExitConfirm=ON\r\n"
            "SaveConfirm=ON\r\n"
            "LoadConfirm=OFF\r\n"
            "AvgClickSound=ON\r\n"
            "LastSavePos=0\r\n"
            "SysSoundType=0\r\n"
            "DPopMode=EVERY\r\n"
            "VoiceEnable1=ON\r\n"
            "VoiceEnable2=ON\r\n"
            "VoiceEnable3=ON\r\n"
            "VoiceEnable4=ON\r\n"
            "VoiceEnable5=ON\r\n"
            "VoiceEnable6=ON\r\n"
            "VoiceEnable7=ON\r\n"
            "VoiceEnable8=ON\r\n"
            "WindowMode=ON\r\n"
            "FPSMode=Full\r\n"
            "VolumeSys=100\r\n"
            "VolumeBGM=60\r\n"
            "VolumeSE=100\r\n"
            "VolumeVoice=100\r\n"
            "VolumeRear=100\r\n");

  // And they read back as they were written.
  TUserConfig again;
  // Moves one field off its default of 30, so the comparison fails if the load does nothing.
  again.MesBoxTrans = 1;
  LoadUserConfig(again);
  EXPECT_EQ(again, config);
}

// Everything the four readers give, from presets that differ from every
// default, so that "left as it was" and "the default" can be told apart.
struct Readout {
  int screenMode;
  bool showFps;
  bool capture;
  int height;
  TFormSettings form;
  TUserConfig user;
  int buttons[JoypadKeyCount];
};

// Sets the presets afresh on each call, since an absent key keeps whatever was there before and
// one reading would otherwise leak into the next. The globals are copied into the result after the
// loaders ran, so a later call cannot change a result already taken.
Readout ReadAll() {
  ScreenMode = 0;
  ShowFps = false;
  CaptureEnable = false;
  FullScreenHeight = 700;
  Readout r{};
  // Filled by position: FPSMode, then the volumes Sys, BGM, SE, Voice and Rear. The five volumes
  // differ from one another, so a loader that mixed two of them up would show.
  r.form = {1, 11, 12, 13, 14, 15};
  r.user.MesBoxTrans = 50;
  r.user.UserTextSpeed = 500;
  r.user.AutoPlayWait = 3000;
  r.user.EffectCanSkip = 0;
  r.user.SkipMode = 2;
  r.user.RightClickType = 3;
  r.user.ExitConfirm = 0;
  r.user.SaveConfirm = 0;
  r.user.AvgClickSound = 0;
  r.user.LastSavePos = 9;
  r.user.SysSoundType = 5;
  r.user.DPopMode = 2;
  for (auto& v : r.user.VoiceEnable) v = 0;
  for (auto& b : r.buttons) b = 7;
  LoadStartupSettings();
  LoadFormSettings(r.form);
  LoadJoypadButtons(GetSettingsFileName(), r.buttons);
  LoadUserConfig(r.user);
  r.screenMode = ScreenMode;
  r.showFps = ShowFps;
  r.capture = CaptureEnable;
  r.height = FullScreenHeight;
  return r;
}

TEST_F(SettingsTest, EveryKeyTakesWhatAPlayerMayType) {
  // One row per key. Height, for example, is preset to 700: an empty value leaves 700, while
  // "abc", "100" and "on" all give the fallback 576.
  struct Key {
    std::string section;
    std::string name;
    std::function<int(const Readout&)> get;
    int empty;  // the results for "", "abc", out of range, lower case and 2^31
    int text;
    std::string outOfRange;
    // Not every key has a range. MesBoxTrans=101 falls back to 30, but VolumeSys=150 and
    // LastSavePos=-5 are taken as typed.
    int outOfRangeResult;
    std::string lower;
    int lowerResult;
    // 2147483648 is one more than a 32-bit int can hold. Each row expects the same result as for
    // "abc", so the number must not wrap round to a negative one, which the keys without a range
    // would let through.
    int big;
  };
  using R = const Readout&;
  // For a word it does not know, FPSMode keeps the preset 1 instead of going to its default 2.
  // Known words count in lower case too: "nosync" gives 3. WindowMode=on gives 2, where the plain
  // switches give 1.
  std::vector<Key> keys = {
      {"Game", "WindowMode", [](R r) { return r.screenMode; }, 0, 0, "2", 0, "on", 2, 0},
      {"Game Debug", "ShowFPS", [](R r) { return r.showFps; }, 0, 0, "2", 0, "on", 1, 0},
      {"Game Debug", "CapEnable", [](R r) { return r.capture; }, 0, 0, "2", 0, "on", 1, 0},
      {"Fullscreen", "Height", [](R r) { return r.height; }, 700, 576, "100", 576, "on", 576, 576},
      {"Game", "FPSMode", [](R r) { return r.form.FPSMode; }, 1, 1, "4", 1, "nosync", 3, 1},
      {"Game", "VolumeSys", [](R r) { return r.form.VolumeSys; }, 11, 100, "150", 150, "on", 100,
       100},
      {"Game", "VolumeBGM", [](R r) { return r.form.VolumeBGM; }, 12, 60, "-1", -1, "on", 60, 60},
      {"Game", "VolumeSE", [](R r) { return r.form.VolumeSE; }, 13, 100, "101", 101, "on", 100,
       100},
      {"Game", "VolumeVoice", [](R r) { return r.form.VolumeVoice; }, 14, 100, "999", 999, "on",
       100, 100},
      {"Game", "VolumeRear", [](R r) { return r.form.VolumeRear; }, 15, 100, "-50", -50, "on", 100,
       100},
      {"Game", "MesBoxTrans", [](R r) { return r.user.MesBoxTrans; }, 50, 30, "101", 30, "on", 30,
       30},
      {"Game", "UserTextSpeed", [](R r) { return r.user.UserTextSpeed; }, 500, 100, "1001", 100,
       "on", 100, 100},
      {"Game", "AutoPlayWait", [](R r) { return r.user.AutoPlayWait; }, 3000, 1250, "-1", 1250,
       "on", 1250, 1250},
      {"Game", "SkipMode", [](R r) { return r.user.SkipMode; }, 2, 2, "3", 2, "all", 1, 2},
      {"Game", "RightClickType", [](R r) { return r.user.RightClickType; }, 3, 0, "5", 0, "on", 0,
       0},
      {"Game", "LastSavePos", [](R r) { return r.user.LastSavePos; }, 9, 0, "-5", -5, "on", 0, 0},
      {"Game", "SysSoundType", [](R r) { return r.user.SysSoundType; }, 5, 0, "8", 0, "on", 0, 0},
      {"Game", "DPopMode", [](R r) { return r.user.DPopMode; }, 2, 2, "3", 2, "new", 1, 2},
  };
  // The switches share one set of results: "on" in lower case gives 1, and the other four values
  // give 0, the number "2" among them.
  const auto switchKey = [](std::string name, std::function<int(R)> get) {
    return Key{"Game", std::move(name), std::move(get), 0, 0, "2", 0, "on", 1, 0};
  };
  keys.push_back(switchKey("SimpleDisplay", [](R r) { return r.user.SimpleDisplay; }));
  keys.push_back(switchKey("ShowPlaceName", [](R r) { return r.user.ShowPlaceName; }));
  keys.push_back(switchKey("AllTextSkip", [](R r) { return r.user.AllTextSkip; }));
  keys.push_back(switchKey("EffectCanSkip", [](R r) { return r.user.EffectCanSkip; }));
  keys.push_back(switchKey("ExitConfirm", [](R r) { return r.user.ExitConfirm; }));
  keys.push_back(switchKey("SaveConfirm", [](R r) { return r.user.SaveConfirm; }));
  keys.push_back(switchKey("LoadConfirm", [](R r) { return r.user.LoadConfirm; }));
  keys.push_back(switchKey("AvgClickSound", [](R r) { return r.user.AvgClickSound; }));
  // Names in the file count from 1 and the array from 0, so VoiceEnable1 is element 0. The index
  // is captured by value because the lambda is called after this loop has ended.
  for (int i = 0; i < 8; ++i) {
    keys.push_back(switchKey("VoiceEnable" + std::to_string(i + 1),
                             [i](R r) { return r.user.VoiceEnable[i]; }));
  }
  // An empty value keeps the preset 7, text falls back to the button's own index (Button3=abc
  // gives 2), and -3 is taken without a range check.
  for (int i = 0; i < JoypadKeyCount; ++i) {
    keys.push_back({"Joypad", "Button" + std::to_string(i + 1), [i](R r) { return r.buttons[i]; },
                    7, i, "-3", -3, "on", i, i});
  }
  // Catches a row lost from the table: four startup keys, six of the form, 24 of the user and ten
  // buttons.
  ASSERT_EQ(keys.size(), 4u + 6u + 24u + 10u);

  for (const Key& k : keys) {
    const std::pair<std::string, int> values[] = {{"", k.empty},
                                                  {"abc", k.text},
                                                  {k.outOfRange, k.outOfRangeResult},
                                                  {k.lower, k.lowerResult},
                                                  {"2147483648", k.big}};
    for (const auto& [value, expected] : values) {
      // The file holds just this one key, so the result cannot come from another line.
      WriteIni("[" + k.section + "]\r\n" + k.name + "=" + value + "\r\n");
      EXPECT_EQ(k.get(ReadAll()), expected) << k.name << "=" << value;
    }
  }
}

TEST_F(SettingsTest, ValuesFromThePlayersFile) {
  struct Case {
    const char* ini;
    std::function<bool(const Readout&)> holds;
  };
  // These files end their lines with a bare \n, unlike the written ones. Key names, unlike section
  // names, match in any case and the first match wins: mesboxtrans=70 before MesBoxTrans=80 gives
  // 70. Where 7, 50 or 700 is expected, the preset from ReadAll has to survive.
  const Case cases[] = {
      {"[Game]\nWindowMode=on\n", [](const Readout& r) { return r.screenMode == 2; }},
      {"[Game]\nWindowMode=OFF\n", [](const Readout& r) { return r.screenMode == 0; }},
      {"[Game]\nMesBoxTrans=150\n", [](const Readout& r) { return r.user.MesBoxTrans == 30; }},
      {"[Game]\nMesBoxTrans=-1\n", [](const Readout& r) { return r.user.MesBoxTrans == 30; }},
      {"[Game]\nMesBoxTrans=thirty\n", [](const Readout& r) { return r.user.MesBoxTrans == 30; }},
      {"[Game]\nMesBoxTrans=+40\n", [](const Readout& r) { return r.user.MesBoxTrans == 40; }},
      {"[Game]\nLastSavePos=-5\n", [](const Readout& r) { return r.user.LastSavePos == -5; }},
      {"[Fullscreen]\nHeight=600\n", [](const Readout& r) { return r.height == 600; }},
      {"[Fullscreen]\nHeight=100\n", [](const Readout& r) { return r.height == 576; }},
      {"[Fullscreen]\nHeight=tall\n", [](const Readout& r) { return r.height == 576; }},
      {"[Game]\nDPopMode=NEW\n", [](const Readout& r) { return r.user.DPopMode == 1; }},
      {"[Game]\nDPopMode=New\n", [](const Readout& r) { return r.user.DPopMode == 1; }},
      {"[Joypad]\nButton3=5\n",
       [](const Readout& r) {
         // Button3 is index 2; its neighbours are checked to catch an index that is off by one.
         return r.buttons[2] == 5 && r.buttons[1] == 7 && r.buttons[3] == 7;
       }},
      {"[Game Debug]\nShowFPS=ON\nCapEnable=ON\n",
       [](const Readout& r) { return r.showFps && r.capture; }},
      // Keys belong to their own section, and sections are named exactly.
      {"[Game]\nHeight=600\n[game]\nMesBoxTrans=70\n",
       [](const Readout& r) { return r.height == 700 && r.user.MesBoxTrans == 50; }},
      {"[Game]\nmesboxtrans=70\nMesBoxTrans=80\n",
       [](const Readout& r) { return r.user.MesBoxTrans == 70; }},
  };
  for (const Case& c : cases) {
    WriteIni(c.ini);
    EXPECT_TRUE(c.holds(ReadAll())) << c.ini;
  }
}

TEST_F(SettingsTest, WrittenWordsAndTheOtherKeysKept) {
  // Starts with a section and a key that SaveUserConfig does not own, placed around one that it
  // does.
  WriteIni("[Joypad]\r\nButton1=3\r\n[Game]\r\nFuture=kept\r\nLoadConfirm=OFF\r\n");
  TUserConfig c;
  c.LoadConfirm = 1;
  c.DPopMode = 1;
  c.SkipMode = 1;
  SaveUserConfig(c);
  c.LoadConfirm = 0;
  c.DPopMode = 2;
  // 9 has no word of its own. It is written as OFF and therefore reads back as 2, not 9.
  c.SkipMode = 9;
  SaveUserConfig(c);
  const std::string ini = ReadIni();
  // The first LoadConfirm=OFF is also the last LoadConfirm, so two saves changed the existing line
  // in place and added no second one.
  EXPECT_EQ(ini.find("LoadConfirm=OFF\r\n"), ini.rfind("LoadConfirm"));
  EXPECT_NE(ini.find("[Joypad]\r\nButton1=3\r\n"), std::string::npos);
  EXPECT_NE(ini.find("Future=kept\r\n"), std::string::npos);
  EXPECT_NE(ini.find("DPopMode=Off\r\n"), std::string::npos);
  EXPECT_NE(ini.find("SkipMode=OFF\r\n"), std::string::npos);
  TUserConfig back;
  LoadUserConfig(back);
  EXPECT_EQ(back.LoadConfirm, 0);
  EXPECT_EQ(back.DPopMode, 2);
  EXPECT_EQ(back.SkipMode, 2);

  // The first save's New was overwritten before the file was read, so that word needs a save of
  // its own. back still holds 2 here, which means the 1 below must come from the file.
  c.DPopMode = 1;
  SaveUserConfig(c);
  EXPECT_NE(ReadIni().find("DPopMode=New\r\n"), std::string::npos);
  LoadUserConfig(back);
  EXPECT_EQ(back.DPopMode, 1);

  // A frame-rate mode without a name is not written; the window's mode is.
  TFormSettings form;
  // Mode 0 is written as 15fps. The save with 7 then leaves that line alone, unlike SkipMode,
  // where an unknown number turns into OFF.
  form.FPSMode = 0;
  SaveFormSettings(form);
  form.FPSMode = 7;
  SaveFormSettings(form);
  EXPECT_NE(ReadIni().find("FPSMode=15fps\r\n"), std::string::npos);
  // 1 is neither of the values that loading WindowMode gives, 0 and 2; it is written as OFF.
  ScreenMode = 1;
  SaveStartupSettings();
  EXPECT_NE(ReadIni().find("WindowMode=OFF\r\n"), std::string::npos);
}

}  // namespace
