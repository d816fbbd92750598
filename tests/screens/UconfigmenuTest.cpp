// The settings screen on the headless main window, worked through its panel
// tree as the frame step gives it the mouse: the slider mapping, the arrows
// at the ends, drags, the system-voice sets opened by system flags, the
// three effect volumes set together, the scope of each reset, the buttons'
// settings, the message-box sample's opacity and the ways to close it.
#include "screens/Uconfigmenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "platform/Keystate.h"
#include "support/ConfigData.h"
#include "support/SubwinData.h"
#include "support/TitleFixture.h"

namespace {

using titletest::PlayedSe;

class Config : public titletest::TitleScreenTest {
 public:
  void WriteMoreData() override { configdata::Write(DataFolder()); }

  void SetUp() override {
    TitleScreenTest::SetUp();
    SystemStat = TSystemStat();
    UserConfig = TUserConfig();
    ConfigMenu = MemMan->CreateVCL<TConfigMenu>(GameForm);
    ASSERT_NE(ConfigMenu, nullptr);
    ASSERT_TRUE(ConfigMenu->Init(FileMan));
    EXPECT_EQ(ConfigMenu->LoadFailures(), 0);
    ConfigMenu->SetCallback(RvMethodCallback1<Config, bool, int>(this, &Config::OnEvent));
    GameForm->AttachPanel(ConfigMenu->ConfigPanel);
    GameForm->EnterPanelState();
    Menu().Open();
    PlayedSe().clear();
  }
  void TearDown() override {
    if (ConfigMenu) {
      ConfigMenu->Release();
      MemMan->Delete(ConfigMenu);
    }
    SystemStat = TSystemStat();
    UserConfig = TUserConfig();
    TitleScreenTest::TearDown();
  }

  TConfigMenu& Menu() { return *ConfigMenu; }
  bool OnEvent(int code) {
    events_.push_back(code);
    return true;
  }

  // The picture point of (x, y) inside a panel of the screen.
  static void At(TLuRGBPanel* p, int x, int y, int& px, int& py) {
    px = x;
    py = y;
    for (TLuRGBPanel* q = p; q; q = q->GetParent()) {
      px += q->GetOffsetX();
      py += q->GetOffsetY();
    }
  }
  void ClickIn(TLuRGBPanel* p, int x, int y, TMouseButton button = mbLeft) {
    int px = 0, py = 0;
    At(p, x, y, px, py);
    Click(px, py, button);
  }
  // A press at x of the area, a move to each further x with the button
  // held (or not), and the release.
  void Drag(TLuRGBPanel* area, int from, std::vector<int> moves, bool held = true) {
    int px = 0, py = 0;
    At(area, from, 5, px, py);
    QueueMouse(TMesQueue::kMouseMove, px, py);
    TMesQueue down;
    down.kind = TMesQueue::kMouseDown;
    down.x = px;
    down.y = py;
    down.shift << ssLeft;
    GameForm->PushInput(down);
    for (int x : moves) {
      int mx = 0, my = 0;
      At(area, x, 5, mx, my);
      TMesQueue move;
      move.kind = TMesQueue::kMouseMove;
      move.x = mx;
      move.y = my;
      if (held) move.shift << ssLeft;
      GameForm->PushInput(move);
    }
    QueueMouse(TMesQueue::kMouseUp, px, py);
    GameForm->DispatchInput();
  }
  void SetVolumes(int bgm, int voice, int se) {
    GameForm->SetBgmVolume(bgm);
    GameForm->SetVoiceVolume(voice);
    GameForm->SetSeVolume(se);
    GameForm->SetRearVolume(se);
    GameForm->SetSysVolume(se);
  }
  int Rear() { return GameForm->GetSoundUnit().GetRearVolume(); }
  int Sys() { return GameForm->GetSoundUnit().GetSysVolume(); }

  std::vector<int> events_;
};

TEST_F(Config, TheSliderMappingAndItsKnob) {
  struct Case {
    int x;
    int value;
  };
  // x below 8 is 0; 132 and beyond 100; 70 gives 100 x 62 / 124.
  for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{7, 0}, Case{8, 0}, Case{9, 0}, Case{10, 1},
                       Case{70, 50}, Case{131, 99}, Case{132, 100}, Case{500, 100}})
    EXPECT_EQ(TConfigMenu::SliderValue(c.x, 100), c.value) << c.x;
  for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{50, 62}, Case{99, 122},
                       Case{100, 124}, Case{101, 124}})
    EXPECT_EQ(TConfigMenu::SliderKnobX(c.x, 100), c.value) << c.x;

  // Through the panels: a click into each slide area sets its value at once
  // with the cursor sound, and the knob and number follow.
  SetVolumes(100, 100, 100);
  UserConfig.MesBoxTrans = 50;
  Menu().Open();
  ClickIn(Menu().BGMSlideArea, 70, 9);
  ClickIn(Menu().VoiceSlideArea, 3, 9);
  ClickIn(Menu().MesSlideArea, 140, 9);
  EXPECT_EQ(GameForm->GetBgmVolume(), 50);
  EXPECT_EQ(Menu().BGMKnob->GetOffsetX(), 62);
  EXPECT_EQ(Menu().BGMNum->GetNumber(), 50);
  EXPECT_EQ(GameForm->GetVoiceVolume(), 0);
  EXPECT_EQ(Menu().VoiceKnob->GetOffsetX(), 0);
  // The message-box slider shows the opacity: MesBoxTrans is its rest.
  EXPECT_EQ(UserConfig.MesBoxTrans, 0);
  EXPECT_EQ(Menu().MesKnob->GetOffsetX(), 124);
  EXPECT_EQ(Menu().MesNum->GetNumber(), 100);
  EXPECT_EQ(PlayedSe(), (std::vector<int>{3, 3, 3}));
  EXPECT_TRUE(events_.empty());
}

TEST_F(Config, OpenShowsTheCurrentValues) {
  SetVolumes(20, 40, 80);
  UserConfig.MesBoxTrans = 75;
  Menu().Open();
  EXPECT_EQ(Menu().BGMNum->GetNumber(), 20);
  EXPECT_EQ(Menu().VoiceNum->GetNumber(), 40);
  EXPECT_EQ(Menu().SENum->GetNumber(), 80);
  EXPECT_EQ(Menu().SEKnob->GetOffsetX(), 99);
  EXPECT_EQ(Menu().MesNum->GetNumber(), 25);
  EXPECT_EQ(Menu().MesKnob->GetOffsetX(), 31);
}

TEST_F(Config, DragsFollowTheHeldLeftButtonOnly) {
  SetVolumes(100, 100, 100);
  Menu().Open();
  Drag(Menu().BGMSlideArea, 70, {30, 132});
  EXPECT_EQ(GameForm->GetBgmVolume(), 100);
  EXPECT_EQ(Menu().BGMKnob->GetOffsetX(), 124);
  // The press sounds; the moves do not.
  EXPECT_EQ(PlayedSe(), std::vector<int>{3});
  // Moves without the button held change nothing.
  Drag(Menu().VoiceSlideArea, 70, {8}, false);
  EXPECT_EQ(GameForm->GetVoiceVolume(), 50);
}

TEST_F(Config, TheArrowsStepByOneAndStopAtTheEnds) {
  struct Case {
    int start;
    bool right;
    int after;
    bool sound;
  };
  const Case cases[] = {
      {0, false, 0, false},    {0, true, 1, true},     {50, false, 49, true},
      {100, true, 100, false}, {100, false, 99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << (c.right ? " right" : " left"));
    SetVolumes(c.start, c.start, c.start);
    UserConfig.MesBoxTrans = 100 - c.start;
    Menu().Open();
    PlayedSe().clear();
    if (c.right) {
      Menu().BGMBtnRClick(Menu().BGMBtnR);
      Menu().VoiceBtnRClick(Menu().VoiceBtnR);
      Menu().SEBtnRClick(Menu().SEBtnR);
      Menu().MesBtnRClick(Menu().MesBtnR);
    } else {
      Menu().BGMBtnLClick(Menu().BGMBtnL);
      Menu().VoiceBtnLClick(Menu().VoiceBtnL);
      Menu().SEBtnLClick(Menu().SEBtnL);
      Menu().MesBtnLClick(Menu().MesBtnL);
    }
    EXPECT_EQ(GameForm->GetBgmVolume(), c.after);
    EXPECT_EQ(GameForm->GetVoiceVolume(), c.after);
    EXPECT_EQ(GameForm->GetSeVolume(), c.after);
    EXPECT_EQ(UserConfig.MesBoxTrans, 100 - c.after);
    EXPECT_EQ(Menu().BGMNum->GetNumber(), c.after);
    EXPECT_EQ(PlayedSe().size(), c.sound ? 4u : 0u);
  }
  // The arrow buttons are reached by a click too.
  SetVolumes(10, 10, 10);
  Menu().Open();
  ClickIn(Menu().BGMBtnR, 8, 8);
  EXPECT_EQ(GameForm->GetBgmVolume(), 11);
}

TEST_F(Config, TheEffectSliderSetsEffectRearAndSystemVolumes) {
  SetVolumes(100, 100, 100);
  Menu().Open();
  // x 58 is 100 x 50 / 124 = 40.
  ClickIn(Menu().SESlideArea, 58, 9);
  EXPECT_EQ(GameForm->GetSeVolume(), 40);
  EXPECT_EQ(Rear(), 40);
  EXPECT_EQ(Sys(), 40);
  EXPECT_EQ(Menu().SENum->GetNumber(), 40);
  EXPECT_EQ(GameForm->GetBgmVolume(), 100);
  EXPECT_EQ(GameForm->GetVoiceVolume(), 100);
  Menu().SEBtnLClick(Menu().SEBtnL);
  EXPECT_EQ(Rear(), 39);
  EXPECT_EQ(Sys(), 39);
}

TEST_F(Config, SystemFlagsOpenTheSystemVoiceSets) {
  // None of flags 43..48: sets 0 (button 8) and 1 (button 1) only.
  for (int i = 0; i < TConfigMenu::kSysSeButtons; ++i) {
    const int set = Menu().SysSeButton(i)->Tag();
    EXPECT_EQ(set, i == 7 ? 0 : i + 1);
    EXPECT_EQ(Menu().SysSeButton(i)->GetEnabled(), set <= 1) << set;
  }
  for (int set = -1; set <= 8; ++set) {
    SystemStat = TSystemStat();
    if (set >= 2 && set <= 7) SystemStat.SetFlag(set + 41, true);
    for (int s = -1; s <= 8; ++s)
      EXPECT_EQ(TConfigMenu::IsSysSoundTypeOpen(s),
                s == 0 || s == 1 || (s == set && s >= 2 && s <= 7))
          << set << " " << s;
  }
  // Flag 45 opens set 4 at the next showing.
  SystemStat = TSystemStat();
  SystemStat.SetFlag(45, true);
  Menu().Open();
  EXPECT_TRUE(Menu().SysSEBtn4->GetEnabled());
  EXPECT_FALSE(Menu().SysSEBtn5->GetEnabled());
  // A closed set's handler does nothing; an open one chooses the set, shows
  // it selected and then sounds.
  Menu().SysSEBtnClick(Menu().SysSEBtn5);
  EXPECT_EQ(UserConfig.SysSoundType, 0);
  EXPECT_TRUE(PlayedSe().empty());
  Menu().SysSEBtnClick(Menu().SysSEBtn4);
  EXPECT_EQ(UserConfig.SysSoundType, 4);
  EXPECT_EQ(PlayedSe(), std::vector<int>{0});
  for (int i = 0; i < TConfigMenu::kSysSeButtons; ++i)
    EXPECT_EQ(Menu().SysSeButton(i)->GetSelected(), i == 3) << i;
  ClickIn(Menu().SysSEBtn8, 5, 5);
  EXPECT_EQ(UserConfig.SysSoundType, 0);
  EXPECT_TRUE(Menu().SysSEBtn8->GetSelected());
}

TEST_F(Config, TheButtonsSetTheStorySettings) {
  // Skip and glossary modes, each with the decide sound and its selection.
  Menu().SkipAllClick(Menu().SkipAll);
  EXPECT_EQ(UserConfig.SkipMode, 1);
  EXPECT_TRUE(Menu().SkipAll->GetSelected());
  EXPECT_FALSE(Menu().SkipReaded->GetSelected());
  Menu().SkipReadedClick(Menu().SkipReaded);
  EXPECT_EQ(UserConfig.SkipMode, 0);
  // Mode 2 cannot be chosen here and selects neither.
  UserConfig.SkipMode = 2;
  Menu().Open();
  EXPECT_FALSE(Menu().SkipAll->GetSelected());
  EXPECT_FALSE(Menu().SkipReaded->GetSelected());
  struct Mode {
    TLuRGBPBtn* button;
    int mode;
  };
  for (const Mode m :
       {Mode{Menu().DictOff, 2}, Mode{Menu().DictNew, 1}, Mode{Menu().DictEvery, 0}}) {
    ClickIn(m.button, 10, 10);
    EXPECT_EQ(UserConfig.DPopMode, m.mode);
    EXPECT_TRUE(m.button->GetSelected());
    for (TLuRGBPBtn* other : {Menu().DictOff, Menu().DictNew, Menu().DictEvery})
      EXPECT_EQ(other->GetSelected(), other == m.button);
  }
  // A voice switch toggles the voice of its tag.
  ClickIn(Menu().VoiceBtn3, 5, 5);
  EXPECT_EQ(UserConfig.VoiceEnable[2], 0);
  EXPECT_FALSE(Menu().VoiceBtn3->GetSelected());
  Menu().VoiceBtnClick(Menu().VoiceBtn3);
  EXPECT_EQ(UserConfig.VoiceEnable[2], 1);
  Menu().VoiceBtnClick(Menu().VoiceBtn8);
  EXPECT_EQ(UserConfig.VoiceEnable[7], 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(UserConfig.VoiceEnable[i], 1) << i;
  EXPECT_EQ(PlayedSe(), std::vector<int>(8, 0));
  EXPECT_TRUE(events_.empty());
}

TEST_F(Config, EachResetKeepsToItsHalf) {
  const auto changeAll = [this] {
    SetVolumes(5, 6, 7);
    UserConfig.SysSoundType = 1;
    UserConfig.SkipMode = 1;
    UserConfig.MesBoxTrans = 90;
    UserConfig.DPopMode = 2;
    std::fill(std::begin(UserConfig.VoiceEnable), std::end(UserConfig.VoiceEnable), 0);
    Menu().Open();
  };
  changeAll();
  ClickIn(Menu().SysResetBtn, 10, 10);
  EXPECT_EQ(GameForm->GetBgmVolume(), 60);
  EXPECT_EQ(GameForm->GetVoiceVolume(), 100);
  EXPECT_EQ(GameForm->GetSeVolume(), 100);
  EXPECT_EQ(Rear(), 100);
  EXPECT_EQ(Sys(), 100);
  EXPECT_EQ(UserConfig.SysSoundType, 0);
  EXPECT_EQ(Menu().BGMNum->GetNumber(), 60);
  EXPECT_TRUE(Menu().SysSEBtn8->GetSelected());
  EXPECT_EQ(UserConfig.SkipMode, 1);
  EXPECT_EQ(UserConfig.MesBoxTrans, 90);
  EXPECT_EQ(UserConfig.DPopMode, 2);
  EXPECT_EQ(UserConfig.VoiceEnable[0], 0);

  changeAll();
  ClickIn(Menu().AdvResetBtn, 10, 10);
  EXPECT_EQ(UserConfig.SkipMode, 0);
  EXPECT_EQ(UserConfig.MesBoxTrans, 30);
  EXPECT_EQ(Menu().MesNum->GetNumber(), 70);
  EXPECT_EQ(UserConfig.DPopMode, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(UserConfig.VoiceEnable[i], 1) << i;
  EXPECT_TRUE(Menu().VoiceBtn1->GetSelected());
  EXPECT_EQ(GameForm->GetBgmVolume(), 5);
  EXPECT_EQ(GameForm->GetVoiceVolume(), 6);
  EXPECT_EQ(GameForm->GetSeVolume(), 7);
  EXPECT_EQ(UserConfig.SysSoundType, 1);
  EXPECT_EQ(PlayedSe(), (std::vector<int>{0, 0}));
}

TEST_F(Config, ARightClickAnywhereClosesWithTheCancelSound) {
  int x = 0, y = 0;
  std::vector<std::pair<int, int>> points;
  for (TLuRGBPanel* p :
       {static_cast<TLuRGBPanel*>(Menu().BGMSlideArea), Menu().MesSlideArea,
        static_cast<TLuRGBPanel*>(Menu().SysSEBtn2), static_cast<TLuRGBPanel*>(Menu().CloseBtn),
        static_cast<TLuRGBPanel*>(Menu().SENum), Menu().VoiceName1, Menu().MesBox}) {
    At(p, 3, 3, x, y);
    points.emplace_back(x, y);
  }
  points.emplace_back(5, 5);       // the frame of the base picture
  points.emplace_back(1000, 560);  // outside the base picture
  SetVolumes(30, 30, 30);
  Menu().Open();
  for (auto [px, py] : points) {
    SCOPED_TRACE(testing::Message() << px << "," << py);
    events_.clear();
    PlayedSe().clear();
    Click(px, py, mbRight);
    EXPECT_EQ(events_, std::vector<int>{seClosed});
    EXPECT_EQ(PlayedSe(), std::vector<int>{1});
  }
  // Nothing changed on the way.
  EXPECT_EQ(GameForm->GetBgmVolume(), 30);
  EXPECT_EQ(UserConfig.MesBoxTrans, TUserConfig().MesBoxTrans);

  // The close button, with the decide sound; the input device's cancel.
  events_.clear();
  PlayedSe().clear();
  ClickIn(Menu().CloseBtn, 10, 10);
  Menu().InputProc(1, Keys({platform::VK_ESCAPE}));
  Menu().InputProc(1, Keys({platform::VK_ESCAPE}));  // held, not pushed again
  EXPECT_EQ(events_, (std::vector<int>{seClosed, seClosed}));
  EXPECT_EQ(PlayedSe(), (std::vector<int>{0, 1}));
  // Without an owner nothing is sent, and nothing raises.
  Menu().SetCallback(TScreenCallback());
  Menu().CloseBtnClick(Menu().CloseBtn);
}

TEST_F(Config, TheMessageBoxSampleShowsTheOpacity) {
  const std::uint32_t box = subwindata::BlockColour("CfgMesBox.png", 0);
  const std::uint32_t base = subwindata::BlockColour("CfgBase.png", 0);
  int x = 0, y = 0;
  At(Menu().MesBox, 150, 30, x, y);
  struct Case {
    int trans;
    int opacity;  // of 128
  };
  for (const Case c : {Case{0, 128}, Case{100, 0}, Case{30, 89}}) {
    SCOPED_TRACE(c.trans);
    UserConfig.MesBoxTrans = c.trans;
    Menu().Open();
    GameForm->FullRedraw();
    platform::StepHeadlessVBlank();
    const std::uint32_t shown = PagePixel(Shown(), x, y);
    for (int ch = 0; ch < 24; ch += 8) {
      const int want = (static_cast<int>((box >> ch) & 0xFF) * c.opacity +
                        static_cast<int>((base >> ch) & 0xFF) * (128 - c.opacity)) /
                       128;
      EXPECT_NEAR(static_cast<int>((shown >> ch) & 0xFF), want, 2) << ch;
    }
  }
}

TEST_F(Config, MissingPicturesLeaveTheScreenWorking) {
  ConfigMenu->Release();
  for (const char* name : {"CfgBase.png", "CfgSlider.png", "CfgBtnOnOff.png", "CmExit.anm"})
    RemoveData(name);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ConfigMenu->Init(FileMan));
  GameForm->AttachPanel(ConfigMenu->ConfigPanel);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ConfigMenu->LoadFailures(), 4);
  for (const char* name : {"CfgBase.png", "CfgSlider.png", "CfgBtnOnOff", "CmExit"})
    EXPECT_NE(log.find(name), std::string::npos) << name << "\n" << log;
  EXPECT_EQ(Menu().ConfigWin->GetImage(), nullptr);
  EXPECT_EQ(Menu().VoiceBtn1->GetImage(), nullptr);
  // The close button kept its picture without its animation.
  EXPECT_NE(Menu().CloseBtn->GetImage(), nullptr);
  // A shared picture is the owner's, not a copy.
  EXPECT_EQ(Menu().MesBtnL->GetImage(), Menu().BGMBtnL->GetImage());
  EXPECT_EQ(Menu().VoiceName7->GetImage(), Menu().SysSEName1->GetImage());
  ClickIn(Menu().BGMSlideArea, 70, 9);
  EXPECT_EQ(GameForm->GetBgmVolume(), 50);
  // Released and made again: the art comes back whole.
  ConfigMenu->Release();
  EXPECT_EQ(Menu().BGMBtnL->GetImage(), nullptr);
  EXPECT_EQ(Menu().MesBtnL->GetImage(), nullptr);
  configdata::Write(DataFolder());
  ASSERT_TRUE(ConfigMenu->Init(FileMan));
  EXPECT_EQ(ConfigMenu->LoadFailures(), 0);
}

}  // namespace
