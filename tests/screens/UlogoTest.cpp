// The logo screen on the headless main window: how long each logo stays
// (at least 60 ticks, and while the title voice plays on the manual-clock
// mixer), what a click does during a fade and while a logo is shown, what
// the page shows after each step, and a fade that cannot start.
#include "screens/Ulogounit.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "graphics/Lurgbbits.h"
#include "platform/Audioout.h"
#include "support/ExtrasData.h"
#include "support/OggMaker.h"
#include "support/TitleFixture.h"

namespace {

// The title voice of the first logo (row 0 of the title voices).
constexpr const char* kFirstVoiceFile = "Trial_Pak/TitleVoice00002.ogg";
constexpr int kFadeLimit = 400;  // updates a fade may take at most

class Logo : public titletest::TitleScreenTest {
 public:
  void WriteMoreData() override {
    extrasdata::WriteLogos(DataFolder());
    const auto voice = testsound::MakeOgg(2, 48000, 0.5);
    folder_.Write(kFirstVoiceFile, std::string(voice.begin(), voice.end()));
  }
  void SetUp() override {
    TitleScreenTest::SetUp();
    SystemStat = TSystemStat();
    Make<TLogoUnit>();
  }
  void TearDown() override {
    if (logo_) {
      logo_->Release();
      MemMan->Delete(logo_);
    }
    GameForm->SetFullDrawHook(TFullDrawHook());
    GameForm->SetDirtyDrawHook(TDirtyDrawHook());
    TitleScreenTest::TearDown();
  }

  template <class T>
  void Make() {
    T* made = MemMan->CreateVCL<T>(GameForm);
    logo_ = made;
    ASSERT_TRUE(logo_->Init(FileMan));
    logo_->Show(*GameForm);
  }

  // An update of one tick and the redraw after it, as a frame step runs
  // them (the transition engine goes idle once it has drawn its end).
  void Update() {
    logo_->UpdateProc(1);
    GameForm->DirtyRedraw(1);
  }
  // Updates until the phase is no longer `phase`; their count.
  int UpdatesIn(int phase) {
    int n = 0;
    while (logo_->GetPhase() == phase && n < kFadeLimit) {
      Update();
      ++n;
    }
    return n;
  }
  void RunVoiceOut() {
    auto* clock = dynamic_cast<platform::ManualAudioOutput*>(GameForm->GetDSound()->GetOutput());
    ASSERT_NE(clock, nullptr);
    for (int i = 0; i < 200 && GameForm->IsVoicePlaying(0); ++i) clock->Advance(480);
    ASSERT_FALSE(GameForm->IsVoicePlaying(0));
  }
  // The colour in the middle of the page after a full redraw.
  std::uint32_t Page() {
    GameForm->FullRedraw();
    return PagePixel(Shown(), 512, 288);
  }

  TLogoUnit* logo_ = nullptr;
};

TEST_F(Logo, EachLogoStaysSixtyTicksAndWhileItsVoicePlays) {
  ASSERT_TRUE(logo_->Start());
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phFadeIn);
  const int fade = UpdatesIn(TLogoUnit::phFadeIn);
  ASSERT_LT(fade, kFadeLimit);
  EXPECT_GT(fade, 1);
  ASSERT_EQ(logo_->GetPhase(), TLogoUnit::phFirst);
  EXPECT_EQ(Page(), extrasdata::kLogo1);
  // The first title voice plays on, for as long as the mixer's clock stands.
  ASSERT_TRUE(GameForm->IsVoicePlaying(0));
  for (int i = 0; i < 120; ++i) Update();
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phFirst);
  RunVoiceOut();
  Update();
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phToSecond);

  ASSERT_LT(UpdatesIn(TLogoUnit::phToSecond), kFadeLimit);
  ASSERT_EQ(logo_->GetPhase(), TLogoUnit::phSecond);
  EXPECT_EQ(Page(), extrasdata::kLogo2);
  // The second voice is not in the data: the logo stays its 60 ticks.
  EXPECT_FALSE(GameForm->IsVoicePlaying(0));
  EXPECT_EQ(UpdatesIn(TLogoUnit::phSecond), TLogoUnit::kMinShowTicks);
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phFadeOut);
  EXPECT_FALSE(WaitEnded());

  ASSERT_LT(UpdatesIn(TLogoUnit::phFadeOut), kFadeLimit);
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phDone);
  EXPECT_TRUE(WaitEnded());
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(Page(), 0u);
}

TEST_F(Logo, NoUpdateWithoutTicks) {
  ASSERT_TRUE(logo_->Start());
  for (int i = 0; i < 500; ++i) logo_->UpdateProc(0);
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phFadeIn);
}

TEST_F(Logo, AClickDuringAFadeEndsItAndIsThenForgotten) {
  ASSERT_TRUE(logo_->Start());
  Update();
  Update();
  Click(512, 288);
  EXPECT_TRUE(logo_->GetSkip());
  Update();
  EXPECT_TRUE(GameForm->IsTransitionIdle());
  Update();
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phFirst);
  EXPECT_FALSE(logo_->GetSkip());
  EXPECT_EQ(Page(), extrasdata::kLogo1);
  // Forgotten: the logo stays while its voice plays.
  for (int i = 0; i < 100; ++i) Update();
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phFirst);
}

TEST_F(Logo, AButtonWhileALogoShowsStartsTheNextFadeAndCutsItShort) {
  ASSERT_TRUE(logo_->Start());
  UpdatesIn(TLogoUnit::phFadeIn);
  ASSERT_EQ(logo_->GetPhase(), TLogoUnit::phFirst);
  ASSERT_TRUE(GameForm->IsVoicePlaying(0));
  logo_->InputProc(1, Keys({'Z'}));
  logo_->InputProc(1, Keys({}));
  EXPECT_TRUE(logo_->GetSkip());
  Update();
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phToSecond);
  Update();
  Update();
  EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phSecond);
  EXPECT_FALSE(logo_->GetSkip());
  EXPECT_EQ(Page(), extrasdata::kLogo2);
}

// A logo screen whose fades the transition engine refuses from the n-th on.
class RefusingLogo : public TLogoUnit {
 public:
  using TLogoUnit::TLogoUnit;
  static inline int accepted = 0;

 protected:
  bool PrepareFade(TLuRGBBits* from, TLuRGBBits* to) override {
    if (accepted-- > 0) return TLogoUnit::PrepareFade(from, to);
    RvMemDelete(MemMan, from);
    RvMemDelete(MemMan, to);
    return false;
  }
};

TEST_F(Logo, AFadeThatCannotStartEndsTheSequenceWithRequestZero) {
  for (int accepted : {0, 1}) {
    SCOPED_TRACE(accepted);
    logo_->Release();
    MemMan->Delete(logo_);
    RefusingLogo::accepted = accepted;
    Make<RefusingLogo>();
    thread_->SetRequest(-1);
    GameForm->SetHooksSuspended(false);
    EXPECT_EQ(logo_->Start(), accepted > 0);
    if (accepted > 0) {
      UpdatesIn(TLogoUnit::phFadeIn);
      logo_->LogoPanelClick(logo_->LogoPanel);
    }
    Update();
    EXPECT_EQ(logo_->GetPhase(), TLogoUnit::phDone);
    EXPECT_EQ(Request(), 0);
  }
}

}  // namespace
