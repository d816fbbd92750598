// The bonus menu on the headless main window: the buttons the system flags
// enable, each song played once and the title music after it, switching
// songs, and closing, which leaves the song to the menu's owner. The music
// goes to a recorder whose song ends when the test says.
#include "screens/Ubonusmenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "support/ExtrasData.h"
#include "support/FormDump.h"
#include "support/TitleFixture.h"

namespace {

// One recorded PlayBgm call, with the arguments in their order, so an expected list such as {0,
// 22, false, false} reads as channel, track, loop, cross-fade.
struct Play {
  int channel;
  int track;
  bool loop;
  bool crossfade;
  bool operator==(const Play& o) const {
    return channel == o.channel && track == o.track && loop == o.loop && crossfade == o.crossfade;
  }
};
using Plays = std::vector<Play>;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Play;
// a failed comparison then prints the fields instead of raw bytes.
void PrintTo(const Play& p, std::ostream* os) {
  *os << "{" << p.channel << ", " << p.track << ", " << p.loop << ", " << p.crossfade << "}";
}

// Stands in for the sound side: a play is logged and counts as sounding until the test clears
// playing, whatever channel is asked about.
struct Music : TBonusMusic {
  bool PlayBgm(int channel, int track, bool loop, bool crossfade) override {
    plays.push_back({channel, track, loop, crossfade});
    playing = true;
    return true;
  }
  bool IsBgmPlaying(int) override { return playing; }
  // Hands over the log and empties it, so each expectation sees just the plays since the last
  // Take.
  Plays Take() {
    Plays p;
    p.swap(plays);
    return p;
  }
  Plays plays;
  bool playing = false;
};

// Where each character's button lies, by tag.
constexpr int kButtonAt[7][2] = {{10, 167},  {260, 167}, {510, 167}, {760, 167},
                                 {137, 367}, {387, 367}, {637, 367}};

class Bonus : public titletest::TitleScreenTest {
 public:
  void WriteMoreData() override { extrasdata::WriteBonusPictures(DataFolder()); }
  // The base comes first because the menu is made through MemMan on GameForm, and the flags are
  // reset so that a test starts with none set.
  void SetUp() override {
    TitleScreenTest::SetUp();
    SystemStat = TSystemStat();
    SetBonusMusic(&music_);
    BonusMenu = MemMan->CreateVCL<TBonusMenu>(GameForm);
    ASSERT_TRUE(BonusMenu->Init(FileMan));
    BonusMenu->Show(*GameForm);
  }
  // Runs in reverse of SetUp, with the base last because MemMan is still needed here. The music
  // pointer is cleared because music_ dies with the fixture.
  void TearDown() override {
    if (BonusMenu) {
      BonusMenu->Hide();
      BonusMenu->Release();
      MemMan->Delete(BonusMenu);
    }
    SetBonusMusic(nullptr);
    SystemStat = TSystemStat();
    TitleScreenTest::TearDown();
  }
  // Sets the flags before the menu opens, since they decide which buttons are enabled.
  void Open(std::initializer_list<int> flags) {
    for (int f : flags) SystemStat.SetFlag(f, true);
    BonusMenu->Open();
  }
  // Clicks 20 pixels inside the button's top left corner: tag 1 at (260, 167) is clicked at (280,
  // 187).
  void ClickCharacter(int tag) { Click(kButtonAt[tag][0] + 20, kButtonAt[tag][1] + 20); }
  // A fresh wait, as the game thread's next one.
  void NextWait() {
    // With the request back at -1, a later check for 0 cannot pass on the answer of the wait
    // before.
    thread_->SetRequest(-1);
    GameForm->SetHooksSuspended(false);
  }
  std::vector<bool> Selected() const {
    std::vector<bool> s;
    for (int i = 0; i < 7; ++i) s.push_back(BonusMenu->Button(i)->GetSelected());
    return s;
  }

  Music music_;
};

// Flag 49 + tag enables a button and track 21 + tag is its song, so flags 49 and 55 give tags 0
// and 6 with tracks 21 and 27. StopSong follows every click, yet track 3 comes back just twice:
// without a song playing it does nothing.
TEST_F(Bonus, FlagsFortyNineAndFiftyFiveEnableOnlyTheFirstAndLastCharacter) {
  Open({49, 55});
  for (int tag = 0; tag < 7; ++tag) {
    ClickCharacter(tag);
    // A second click on a playing song stops it; leave it playing instead.
    BonusMenu->StopSong();
  }
  EXPECT_EQ(
      music_.Take(),
      (Plays{
          {0, 21, false, false}, {0, 3, true, true}, {0, 27, false, false}, {0, 3, true, true}}));
  for (int tag = 0; tag < 7; ++tag)
    EXPECT_EQ(BonusMenu->Button(tag)->GetEnabled(), tag == 0 || tag == 6) << tag;
}

TEST_F(Bonus, ASongPlaysOnceAndTheTitleMusicComesBackWithACrossFade) {
  Open({49, 50, 51});
  ClickCharacter(1);
  EXPECT_EQ(music_.Take(), (Plays{{0, 22, false, false}}));
  EXPECT_EQ(Selected(), (std::vector<bool>{false, true, false, false, false, false, false}));
  EXPECT_EQ(BonusMenu->GetSelected(), 1);

  // Another character switches at once, without a cross-fade.
  ClickCharacter(2);
  // A single play is logged, so the title music does not come in between two songs.
  EXPECT_EQ(music_.Take(), (Plays{{0, 23, false, false}}));
  EXPECT_EQ(Selected(), (std::vector<bool>{false, false, true, false, false, false, false}));
  BonusMenu->PlaySong(2);  // the song that plays already: nothing
  EXPECT_TRUE(music_.Take().empty());

  // The same button again stops the song.
  ClickCharacter(2);
  EXPECT_EQ(music_.Take(), (Plays{{0, 3, true, true}}));
  EXPECT_FALSE(BonusMenu->GetPlaying());
  EXPECT_EQ(BonusMenu->GetSelected(), -1);
  EXPECT_EQ(Selected(), std::vector<bool>(7, false));

  // The song's end, seen by the input hook.
  ClickCharacter(0);
  music_.Take();
  // The recorder still reports the song as playing, so this call must not bring the title music
  // back.
  BonusMenu->InputProc(1, nullptr);
  EXPECT_TRUE(music_.Take().empty());
  music_.playing = false;
  BonusMenu->InputProc(1, nullptr);
  EXPECT_EQ(music_.Take(), (Plays{{0, 3, true, true}}));
  // The title music's own PlayBgm set playing to true again. Ending it as well must start nothing,
  // because the menu watches for the end of a character's song, not of the title music.
  BonusMenu->InputProc(1, nullptr);
  music_.playing = false;
  BonusMenu->InputProc(1, nullptr);
  EXPECT_TRUE(music_.Take().empty());
}

TEST_F(Bonus, ClosingEndsTheWaitWithZeroAndLeavesTheSongPlaying) {
  Open({49});
  ClickCharacter(0);
  music_.Take();
  titletest::PlayedSe().clear();
  Click(879 + 10, 516 + 10);
  EXPECT_TRUE(WaitEnded());
  EXPECT_EQ(Request(), 0);
  // Sound 0 belongs to the close button; the right clicks below each add a 1 to the same list,
  // which is not cleared in between.
  EXPECT_EQ(titletest::PlayedSe(), std::vector<int>{0});
  EXPECT_TRUE(music_.Take().empty());
  EXPECT_TRUE(BonusMenu->GetPlaying());

  NextWait();
  // This point lies above the top row of buttons, which starts at y 167, so the click lands on the
  // bare panel.
  Click(500, 50, mbRight);
  EXPECT_EQ(Request(), 0);
  NextWait();
  // Only flag 49 is set, so tag 3 is disabled, but a right click there still gives the cancel
  // sound and starts no song.
  Click(kButtonAt[3][0] + 20, kButtonAt[3][1] + 20, mbRight);  // on a disabled button
  EXPECT_EQ(titletest::PlayedSe(), (std::vector<int>{0, 1, 1}));
  EXPECT_TRUE(music_.Take().empty());
}

// Needs no window or pictures, as the form is made without an owner and only its properties are
// dumped. The comparison is one exact string, so the order of the components counts as much as
// their values.
TEST(BonusForm, TheDefinitionListsTheExitBeforeTheSeventhCharacter) {
  TBonusMenu menu(nullptr);
  // The handlers shared by the character buttons; CloseBtn spells out its own line because its
  // OnClick differs.
  const std::string button =
      " OnClick=BonusCharClick OnCreate=PgPanelCreate OnRelease=PgPanelRelease "
      "OnMouseDown=DefaultMouseDown\n";
  EXPECT_EQ(formtest::ChangedProperties(&menu),
            "BonusPanel: TLuRGBPanel AutoSize=False SizeX=1024 SizeY=576 Text='BonusBG.png' "
            "OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=DefaultMouseDown\n"
            "BonusChar1: TLuRGBPBtn Parent=BonusPanel OffsetX=10 OffsetY=167 Text='BonusRilsen'" +
                button +
                "BonusChar2: TLuRGBPBtn Tag=1 Parent=BonusPanel OffsetX=260 OffsetY=167 "
                "Text='BonusTovanne'" +
                button +
                "BonusChar3: TLuRGBPBtn Tag=2 Parent=BonusPanel OffsetX=510 OffsetY=167 "
                "Text='BonusEbrika'" +
                button +
                "BonusChar4: TLuRGBPBtn Tag=3 Parent=BonusPanel OffsetX=760 OffsetY=167 "
                "Text='BonusMyrrel'" +
                button +
                "BonusChar5: TLuRGBPBtn Tag=4 Parent=BonusPanel OffsetX=137 OffsetY=367 "
                "Text='BonusQuilla'" +
                button +
                "BonusChar6: TLuRGBPBtn Tag=5 Parent=BonusPanel OffsetX=387 OffsetY=367 "
                "Text='BonusZeth'" +
                button +
                "CloseBtn: TLuRGBPBtn Parent=BonusPanel OffsetX=879 OffsetY=516 Text='CmExit' "
                "OnClick=CloseBtnClick OnCreate=PgPanelCreate OnRelease=PgPanelRelease "
                "OnMouseDown=DefaultMouseDown\n"
                "BonusChar7: TLuRGBPBtn Tag=6 Parent=BonusPanel OffsetX=637 OffsetY=367 "
                "Text='BonusParvine'" +
                button);
}

}  // namespace
