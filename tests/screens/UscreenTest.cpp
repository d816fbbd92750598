// The screen-module base: ticks from milliseconds, events to the owner, the
// keyboard focus over a row of buttons, and a module's life over generated
// pictures (made, failed, released, shown again).
#include "screens/Uscreen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "platform/Formreader.h"
#include "support/AnimeFile.h"
#include "support/OwnMemMan.h"
#include "support/ScreenFixture.h"
#include "support/SubwinData.h"
#include "support/Tempfolder.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbbtn.h"

namespace {

// The table fixes 30 ticks to a second, rounded down and then held between 1 and INT_MAX. So 1250
// ms is 37.5 and gives 37, while 33 ms is 0.99 and is raised to 1, as are zero and negative times.
// The two largest inputs check the upper limit: INT64_MAX times 30 does not fit in 64 bits, so the
// limit must not depend on a plain multiplication first.
TEST(UscreenTicks, MillisecondsBecomeAtLeastOneTick) {
  const struct {
    std::int64_t ms;
    int ticks;
  } cases[] = {
      {0, 1},
      {33, 1},
      {34, 1},
      {1000, 30},
      {1250, 37},
      {INT_MAX, 64424509},
      {-5, 1},
      {INT64_MAX, INT_MAX},
      {static_cast<std::int64_t>(INT_MAX) * 1000, INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(MsToTicks(c.ms), c.ticks) << c.ms;
}

// Records each code in order and answers true for seClosed alone, so a test can tell the owner's
// own answer from a fixed result of SendScreenEvent.
struct Owner {
  bool Handle(int code) {
    codes.push_back(code);
    return code == seClosed;
  }
  std::vector<int> codes;
};

TEST(UscreenEvents, AnEmptyOwnerCallbackDropsTheEvent) {
  // A default-made callback has no target. Sending through it must return false without throwing.
  TScreenCallback callback;
  EXPECT_NO_THROW(EXPECT_FALSE(SendScreenEvent(callback, seLeftClick)));

  Owner owner;
  callback = RvMethodCallback1<Owner, bool, int>(&owner, &Owner::Handle);
  EXPECT_FALSE(SendScreenEvent(callback, seLeftClick));
  EXPECT_TRUE(SendScreenEvent(callback, seClosed));
  EXPECT_EQ(owner.codes, (std::vector<int>{seLeftClick, seClosed}));

  // The same rule holds inside a module: without a callback SendEvent returns false, and setting
  // an empty one cuts the owner off again. That is why seMiddleClick is absent from the final
  // list.
  TScreenModule module(nullptr);
  EXPECT_FALSE(module.SendEvent(seRightClick));
  module.SetCallback(callback);
  module.SendEvent(seRightClick);
  module.SetCallback({});
  EXPECT_NO_THROW(module.SendEvent(seMiddleClick));
  EXPECT_EQ(owner.codes, (std::vector<int>{seLeftClick, seClosed, seRightClick}));
}

// A row of five program buttons; 1 hidden, 3 disabled.
struct Row {
  // Both vectors are filled in step, so index i means the same button in each. Changing the hidden
  // or disabled index here changes the expected targets of the focus test.
  Row() {
    for (int i = 0; i < 5; ++i) {
      buttons.push_back(std::make_unique<TLuRGBPBtn>(nullptr));
      row.push_back(buttons.back().get());
    }
    buttons[1]->Hide();
    buttons[3]->SetEnabled(false);
  }
  // Owns the buttons. Each one sits in its own allocation, so the plain pointers in row stay valid
  // while this vector grows.
  std::vector<std::unique_ptr<TLuRGBPBtn>> buttons;
  std::vector<TLuRGBPanel*> row;
};

TEST(UscreenFocus, TheWalkSkipsHiddenAndDisabledButtonsAndWraps) {
  Row r;
  const struct {
    int from, dir, to;
  } cases[] = {
      {-1, kDirDown, 0}, {-1, kDirUp, 0},  {-1, 2, 0},        // nothing focused: the first
      {0, kDirDown, 2},  {2, kDirDown, 4}, {4, kDirDown, 0},  // past 1 and 3, wrapping
      {0, kDirUp, 4},    {4, kDirUp, 2},   {2, kDirUp, 0},
      {7, kDirUp, 4},    {7, kDirDown, 0},  // from outside the row
      {2, 2, 2},         {2, 6, 2},         // left and right move nothing
  };
  // From 0 going down, the walk passes hidden 1 and stops at 2; from 4 it wraps to 0. With nothing
  // focused (-1), even going up gives 0, not 4. An index past the end, such as 7, enters at the
  // near end for its direction: 4 going up, 0 going down.
  for (const auto& c : cases)
    EXPECT_EQ(WalkFocus(c.from, r.row.data(), 5, c.dir), c.to) << c.from << " dir " << c.dir;

  // The first button unusable too: from nothing the walk goes on to 2.
  r.buttons[0]->SetEnabled(false);
  EXPECT_EQ(WalkFocus(-1, r.row.data(), 5, kDirDown), 2);
  // From -1 the walk tries index 0 first and then follows the direction, so going up wraps from
  // the disabled 0 to 4.
  EXPECT_EQ(WalkFocus(-1, r.row.data(), 5, kDirUp), 4);
  // None usable: the focus stays.
  for (auto& b : r.buttons) b->SetEnabled(false);
  // With no button to land on, the starting index comes back unchanged, -1 included. The search
  // therefore has to end after one round, and an empty row has to return before it looks at an
  // element.
  EXPECT_EQ(WalkFocus(2, r.row.data(), 5, kDirDown), 2);
  EXPECT_EQ(WalkFocus(-1, r.row.data(), 5, kDirUp), -1);
  EXPECT_EQ(WalkFocus(-1, r.row.data(), 0, kDirUp), -1);
}

// ---- A module over generated pictures ------------------------------------------

constexpr const char* kForm = R"(object TestScreen: TTestScreen
  object Root: TLuRGBPanel
    SizeX = 640
    SizeY = 480
  end
  object Back: TLuRGBPanel
    Parent = Root
    Text = 'Back.png'
    OnCreate = PanelCreate
    OnRelease = PanelRelease
  end
  object Button: TLuRGBPBtn
    Parent = Back
    Text = 'Btn'
    OnCreate = ProgramCreate
    OnRelease = ProgramRelease
  end
  object Sign: TLuRGBProgram
    Parent = Root
    Text = 'Sign'
    OnCreate = PgPanelCreate
    OnRelease = PgPanelRelease
  end
  object Hidden: TLuRGBPanel
    Text = 'Off.png'
    OnCreate = PanelCreate
    OnRelease = PanelRelease
  end
end
)";

class TTestScreen : public TScreenModule {
 public:
  // ReadForm comes first because it fills the panel fields that the next two calls pass on. Hidden
  // has no Parent in the form, so it is not reached from Root and is handed over as a tree of its
  // own.
  explicit TTestScreen(TComponent* owner) : TScreenModule(owner) {
    platform::ReadForm(this, kForm, "Test.form");
    SetRootPanel(Root);
    AddTree(Hidden);
  }
  // Released here and not left to the base destructor: by then the virtual call to ReleaseModule
  // would no longer reach this class.
  ~TTestScreen() override { Release(); }
  static const platform::TClassInfo& StaticClass() {
    // The local static registers the class once, on first use. The field names must match the
    // object names in kForm, since the form reader finds the members through them.
    static const platform::TClassInfo& info =
        platform::TClassBuilder<TTestScreen, TScreenModule>("TTestScreen")
            .Field("Root", &TTestScreen::Root)
            .Field("Back", &TTestScreen::Back)
            .Field("Button", &TTestScreen::Button)
            .Field("Sign", &TTestScreen::Sign)
            .Field("Hidden", &TTestScreen::Hidden)
            .Register();
    return info;
  }

  TLuRGBPanel* Root = nullptr;
  TLuRGBPanel* Back = nullptr;
  TLuRGBPBtn* Button = nullptr;
  TLuRGBProgram* Sign = nullptr;
  TLuRGBPanel* Hidden = nullptr;

  // Set by a test to make InitModule refuse, which stands for a module whose own set-up fails
  // after its pictures are loaded.
  bool failModule = false;
  int moduleInits = 0;
  int moduleReleases = 0;

 protected:
  bool InitModule() override {
    // Counted before the answer, so a refused set-up counts as well.
    ++moduleInits;
    return !failModule;
  }
  void ReleaseModule() override { ++moduleReleases; }
};
VN_REGISTER_CLASS(TTestScreen)

class UscreenModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory tracking begins before the screen is made, so what its pictures take is covered by
    // the check in EndMemory.
    memory_.Begin();
    // Makes a PNG of one colour. The sizes differ between the files, so the width of 100 checked
    // later can only belong to Back.png.
    const auto flat = [](int w, int h) {
      const subwindata::Bytes b = subwindata::PngBytes(w, h, [](int, int) { return 0x336699u; });
      return std::string(b.begin(), b.end());
    };
    temp_.Write("Back.png", flat(100, 50));
    temp_.Write("Off.png", flat(8, 8));
    temp_.Write("Btn.png", flat(20, 40));
    temp_.Write("Sign.png", flat(10, 20));
    const std::string anm = animetest::MakeAnm({{animetest::Frame{0, 0, 1}}});
    temp_.Write("Btn.anm", anm);
    temp_.Write("Sign.anm", anm);
    files_.InitDir(temp_.path().c_str());
  }
  void TearDown() override {
    // The screen goes first, because its destructor releases pictures and the memory manager
    // should still be running then. Tests that have already called EndMemory pass through it a
    // second time here.
    screen_.reset();
    EndMemory();
  }
  // Ends the memory manager: what it still holds is reported.
  std::vector<RvMemPointer> EndMemory() { return memory_.End(); }
  // Made on first use and kept until reset, so repeated calls in one test give the same screen.
  TTestScreen& Screen() {
    if (!screen_) screen_ = std::make_unique<TTestScreen>(nullptr);
    return *screen_;
  }

  testsupport::Tempfolder temp_;
  RvFileMan files_;
  std::unique_ptr<TTestScreen> screen_;

 private:
  // Declared last and so destroyed first, which is why TearDown must drop the screen itself and
  // not leave it to member destruction.
  testsupport::OwnMemMan memory_;
};

TEST_F(UscreenModule, InitLoadsEveryTreeAndReleaseFreesIt) {
  TTestScreen& s = Screen();
  // The form asks for 640 by 480, yet the root panel measures 1024 by 576 once the constructor is
  // done, before Init.
  EXPECT_EQ(s.Root->GetSizeX(), 1024);
  EXPECT_EQ(s.Root->GetSizeY(), 576);
  EXPECT_EQ(s.State(), wsNone);
  EXPECT_EQ(s.Focus(), -1);

  ASSERT_TRUE(s.Init(&files_));
  EXPECT_TRUE(s.IsMade());
  EXPECT_EQ(s.State(), wsIdle);
  EXPECT_FALSE(s.IsBusy());
  EXPECT_EQ(s.Files(), &files_);
  EXPECT_EQ(s.LoadFailures(), 0);
  ASSERT_NE(s.Back->GetImage(), nullptr);
  EXPECT_EQ(s.Back->GetImage()->Width(), 100);
  EXPECT_NE(s.Button->GetAnimeData(), nullptr);
  EXPECT_NE(s.Sign->GetAnimeData(), nullptr);
  EXPECT_NE(s.Hidden->GetImage(), nullptr);  // a tree that is never attached
  // The address is kept to show that a second Init returns true without loading the picture again
  // or calling InitModule.
  TLuRGBBits* const back = s.Back->GetImage();
  EXPECT_TRUE(s.Init(&files_));  // made once: nothing is made again
  EXPECT_EQ(s.Back->GetImage(), back);
  EXPECT_EQ(s.moduleInits, 1);

  s.Release();
  EXPECT_FALSE(s.IsMade());
  EXPECT_EQ(s.State(), wsNone);
  EXPECT_EQ(s.Back->GetImage(), nullptr);
  EXPECT_EQ(s.Button->GetAnimeData(), nullptr);
  EXPECT_EQ(s.Hidden->GetImage(), nullptr);
  s.Release();  // twice is harmless
  // ReleaseModule runs on each Release, even when nothing is made, so an override must cope with
  // being called twice in a row.
  EXPECT_EQ(s.moduleReleases, 2);

  // Made again after a release.
  ASSERT_TRUE(s.Init(&files_));
  EXPECT_NE(s.Back->GetImage(), nullptr);
  screen_.reset();  // the destructor releases
  EXPECT_TRUE(EndMemory().empty());
}

TEST_F(UscreenModule, AMissingPictureRaisesThroughInitAndLeavesNothing) {
  std::filesystem::remove(std::filesystem::path(temp_.path()) / "Btn.anm");
  TTestScreen& s = Screen();
  // Caught by hand because the message and the entry name are both checked, and ADD_FAILURE covers
  // the case where nothing is thrown.
  try {
    s.Init(&files_);
    ADD_FAILURE() << "Init did not raise";
  } catch (const EResourceError& e) {
    EXPECT_EQ(e.Message(), "FileOpen Error");
    EXPECT_EQ(e.Entry(), RvString("Btn.anm"));
  }
  EXPECT_FALSE(s.IsMade());
  EXPECT_EQ(s.moduleInits, 0);
  // Init has already run the release by the time the exception arrives here, and InitModule was
  // not reached, hence no set-up and one release.
  EXPECT_EQ(s.moduleReleases, 1);
  EXPECT_EQ(s.Back->GetImage(), nullptr);
  EXPECT_EQ(s.Hidden->GetImage(), nullptr);
  // Release after the failed Init skips what was never made.
  EXPECT_NO_THROW(s.Release());
  // The screen object still exists at this point, so an empty list shows that the failed Init gave
  // its memory back without help from the destructor.
  EXPECT_TRUE(EndMemory().empty());
}

TEST_F(UscreenModule, AFailingSetUpReleasesAndADamagedPictureIsCounted) {
  // The file exists but cannot be decoded. Unlike an absent file this does not raise: Init
  // succeeds, the panel has no image and the failure count goes up by one.
  temp_.Write("Back.png", "not a picture at all");
  TTestScreen& s = Screen();
  ASSERT_TRUE(s.Init(&files_));  // the screen goes on without that picture
  EXPECT_EQ(s.LoadFailures(), 1);
  EXPECT_EQ(s.Back->GetImage(), nullptr);
  EXPECT_NE(s.Hidden->GetImage(), nullptr);
  s.Release();

  // The same screen is used again. This time the refusal comes from InitModule, so Init has to
  // undo the loaded pictures itself before it returns false.
  s.failModule = true;
  EXPECT_FALSE(s.Init(&files_));
  EXPECT_FALSE(s.IsMade());
  EXPECT_EQ(s.State(), wsNone);
  EXPECT_EQ(s.Hidden->GetImage(), nullptr);
  screen_.reset();
  EXPECT_TRUE(EndMemory().empty());
}

// ---- Shown under the main window ----------------------------------------------------

class UscreenShow : public screentest::ScreenTest {};

TEST_F(UscreenShow, AModuleShownTwiceJoinsTheRootPanelOnce) {
  TGameForm& f = ShowScreen();
  // The window may have children of its own, so the checks compare with this count instead of a
  // fixed number.
  const int before = f.GetRootPanel()->GetChildCount();
  {
    // The inner block ends the module's life while the window lives on, so its removal from the
    // root panel can be checked afterwards.
    TTestScreen s(&f);
    const subwindata::Bytes back =
        subwindata::PngBytes(100, 50, [](int, int) { return 0x10C020u; });
    WriteData("Back.png", std::string(back.begin(), back.end()));
    WriteData("Off.png", std::string(back.begin(), back.end()));
    const std::string anm = animetest::MakeAnm({{animetest::Frame{0, 0, 1}}});
    // The button and sign use the same colour as the back picture, so the pixel tested below does
    // not depend on which of them covers it.
    WriteData("Btn.png", std::string(back.begin(), back.end()));
    WriteData("Sign.png", std::string(back.begin(), back.end()));
    WriteData("Btn.anm", anm);
    WriteData("Sign.anm", anm);
    ASSERT_TRUE(s.Init(FileMan));
    TLuRGBPanel* root = f.GetRootPanel();
    // The second round shows the module again after Hide, without another Init: hiding takes it
    // off the window but keeps its pictures.
    for (int showing = 0; showing < 2; ++showing) {
      s.Show(f);
      s.Show(f);  // again while shown: still one child, on top
      EXPECT_TRUE(s.IsShown());
      EXPECT_EQ(root->GetChildCount(), before + 1);
      EXPECT_EQ(root->GetChild(root->GetChildCount() - 1), s.Root);
      EXPECT_EQ(s.Hidden->GetParent(), nullptr);
      // The window needs to run before the page holds the new picture, so the pixel is read after
      // the steps.
      Steps(2);
      EXPECT_EQ(PagePixel(Shown(), 10, 10), 0x10C020u);
      s.Hide();
      EXPECT_FALSE(s.IsShown());
      EXPECT_EQ(root->GetChildCount(), before);
      Steps(1);
    }
    s.Show(f);  // the destructor takes it off the window
  }
  EXPECT_EQ(f.GetRootPanel()->GetChildCount(), before);
}

}  // namespace
