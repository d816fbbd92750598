// The sound room on the headless main window with short music tracks on the
// manual-clock mixer: the table, where the cursor and the flag go, the four
// play modes at the end of a track and the wraps of back and next, clicks on
// the rows and buttons, a track that does not start, and the ways out.
#include "screens/Usoundmenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "foundation/Rvstream.h"
#include "platform/Audioout.h"
#include "support/ExtrasData.h"
#include "support/OggMaker.h"
#include "support/TitleFixture.h"

namespace {

using titletest::PlayedSe;

constexpr int kTrack = 2;         // in the data: 1.5 s
constexpr int kMissingTrack = 9;  // not in the data

// The centre of row r's area.
int RowX(int r) {
  // Rows stand in two columns of ten, 505 pixels apart. Row 12 is in the second column, third
  // line: x is 505 + 39 + 225 = 769 and y is 47 * 2 + 59 + 23 = 176.
  return 505 * (r / 10) + 39 + 225;
}
int RowY(int r) {
  return 47 * (r % 10) + 59 + 23;
}

class SoundRoom : public titletest::TitleScreenTest {
 public:
  void WriteMoreData() override {
    extrasdata::WriteSoundRoom(DataFolder());
    const auto track = testsound::MakeOgg(2, 48000, 1.5);
    folder_.Write("BGM/Track02.bgm", std::string(track.begin(), track.end()));
    // All eighteen rows name the same short track, so a test can play whichever row it likes and
    // run it to its end.
    WriteTable(std::vector<long long>(18, kTrack));
  }
  // Writes a one-column table with a heading line. A room that is already open takes up the new
  // table at its next Open.
  void WriteTable(const std::vector<long long>& tracks) {
    std::vector<std::vector<long long>> rows;
    for (long long t : tracks) rows.push_back({t});
    WriteData("SoundTbl.csv", extrasdata::Table({"Track"}, rows));
  }
  void SetUp() override {
    TitleScreenTest::SetUp();
    room_ = MemMan->CreateVCL<TSoundMenu>(GameForm);
    // A failed ASSERT here leaves SetUp early and the test body does not run, but TearDown still
    // does, which is why it checks room_ before using it.
    ASSERT_TRUE(room_->Init(FileMan));
    EXPECT_EQ(room_->LoadFailures(), 0);
    room_->Open();
    room_->ResetFocus();
    room_->Show(*GameForm);
    GameForm->EnterPanelState();
    // The cast gives null if the output is not the manual-clock one. Without that clock the tests
    // could not move the music on by themselves.
    clock_ = dynamic_cast<platform::ManualAudioOutput*>(GameForm->GetDSound()->GetOutput());
    ASSERT_NE(clock_, nullptr);
  }
  void TearDown() override {
    // Music stops and the room is deleted before the base class takes down the window that both
    // depend on.
    GameForm->StopAllBgm(false);
    if (room_) {
      room_->Release();
      MemMan->Delete(room_);
    }
    TitleScreenTest::TearDown();
  }

  // Plays the mixer on until the track on channel 0 has ended.
  void RunTrackOut() {
    // The step limit turns a track that does not end into a failed check instead of an endless
    // loop. The ASSERT leaves this helper only; the calling test carries on after it.
    for (int i = 0; i < 1000 && GameForm->IsBgmPlaying(0); ++i) clock_->Advance(480);
    ASSERT_FALSE(GameForm->IsBgmPlaying(0));
  }
  // Runs one animation step of the room by hand. The room reacts to the end of a track and updates
  // the time in this step, so tests call it after moving the clock.
  void Tick() { room_->SoundPanel->Anime(); }
  // The flag's picture group tells the state: 1 while the row plays, 0 when it is stopped.
  int FlagGroup() const { return room_->FlagPanel->GetGroupIndex(); }
  int Count(int se) const {
    return static_cast<int>(std::count(PlayedSe().begin(), PlayedSe().end(), se));
  }

  // Owned through MemMan and deleted in TearDown, so it must not be deleted elsewhere.
  TSoundMenu* room_ = nullptr;
  platform::ManualAudioOutput* clock_ = nullptr;
};

TEST_F(SoundRoom, OpensOnRowZeroStoppedInModeTwo) {
  // The current row and the cursor are separate: row 0 is chosen from the start, while -1 means
  // the cursor is on no row. The number shown is the row plus one.
  EXPECT_EQ(room_->GetCurrent(), 0);
  EXPECT_FALSE(room_->GetPlaying());
  EXPECT_EQ(room_->GetCursor(), -1);
  EXPECT_FALSE(room_->CursorPanel->GetVisible());
  EXPECT_EQ(room_->GetPlayMode(), TSoundMenu::pmPlayOn);
  EXPECT_EQ(room_->ModeIcon->GetBlockIndex(), TSoundMenu::pmPlayOn);
  EXPECT_EQ(room_->TrackNum->GetNumber(), 1);
}

TEST_F(SoundRoom, TheTableGivesEighteenRowsAtMost) {
  struct Case {
    const char* name;
    std::vector<long long> tracks;  // empty: no table
    int row17;
  };
  std::vector<long long> many;
  // Values 100 to 124 make each row recognisable: row 17 must hold 117, and the seven rows after
  // it are dropped.
  for (int r = 0; r < 25; ++r) many.push_back(100 + r);
  const Case cases[] = {{"25 rows", many, 117}, {"3 rows", {5, 6, 7}, 0}, {"none", {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tracks.empty())
      RemoveData("SoundTbl.csv");
    else
      WriteTable(c.tracks);
    // Open must clear the old rows as well as read the new ones. The long table comes first, so a
    // 117 left over in row 17 would show up in the two later cases, which expect 0.
    room_->Open();
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(room_->GetTrackNumber(r), c.tracks.empty() ? 0 : c.tracks[r]);
    EXPECT_EQ(room_->GetTrackNumber(17), c.row17);
  }
}

TEST_F(SoundRoom, CursorAndFlagFollowTheRow) {
  // Area names count from 1 and rows from 0, so SoundArea13 is row 12. The cursor lands on the
  // area's corner: 505 + 39 = 544 across and 47 * 2 + 59 = 153 down.
  room_->SoundAreaMouseEnter(room_->SoundArea13);
  EXPECT_EQ(room_->GetCursor(), 12);
  EXPECT_EQ(room_->CursorPanel->GetOffsetX(), 544);
  EXPECT_EQ(room_->CursorPanel->GetOffsetY(), 153);
  EXPECT_TRUE(room_->CursorPanel->GetVisible());
  EXPECT_EQ(PlayedSe(), std::vector<int>{3});
  room_->SetTrack(12, true);
  // The flag uses the same grid with its own margin: 505 + 7 = 512 and 47 * 2 + 65 = 159.
  EXPECT_EQ(room_->FlagPanel->GetOffsetX(), 512);
  EXPECT_EQ(room_->FlagPanel->GetOffsetY(), 159);
  EXPECT_EQ(FlagGroup(), 1);
  EXPECT_EQ(room_->TrackNum->GetNumber(), 13);
  // The two areas past the list take no part.
  room_->SoundAreaMouseEnter(room_->SoundArea20);
  EXPECT_EQ(room_->GetCursor(), 12);
  // Row 18 is one past the last, so it becomes -1, no current row. The flag is hidden and the
  // number shown is -1 + 1 = 0.
  room_->SetTrack(18, false);
  EXPECT_EQ(room_->GetCurrent(), -1);
  EXPECT_FALSE(room_->FlagPanel->GetVisible());
  EXPECT_EQ(room_->TrackNum->GetNumber(), 0);
}

TEST_F(SoundRoom, TheModesAtTheEndOfTheLastRow) {
  struct Case {
    int mode;
    int current;
    bool playing;
  };
  // Starting from the last row separates the modes: playing on has no next row and stops at 17,
  // while repeating the list wraps to 0.
  const Case cases[] = {
      {TSoundMenu::pmStopAfter, 17, false},
      {TSoundMenu::pmRepeatTrack, 17, true},
      {TSoundMenu::pmPlayOn, 17, false},
      {TSoundMenu::pmRepeatList, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    room_->SetPlayMode(c.mode);
    ASSERT_TRUE(room_->PlayTrack(17));
    ASSERT_TRUE(GameForm->IsBgmPlaying(0));
    RunTrackOut();
    // Until this step the room has not acted on the end of the track; the step picks the next row
    // or stops.
    Tick();
    EXPECT_EQ(room_->GetCurrent(), c.current);
    EXPECT_EQ(room_->GetPlaying(), c.playing);
    EXPECT_EQ(FlagGroup(), c.playing ? 1 : 0);
    EXPECT_EQ(GameForm->IsBgmPlaying(0), c.playing);
    EXPECT_EQ(room_->MinNum->GetNumber(), 0);
    EXPECT_EQ(room_->SecNum->GetNumber(), 0);
    // Two modes leave a track running, so the music and the room are both stopped before the next
    // case.
    GameForm->StopAllBgm(false);
    room_->StopTrack();
  }
}

TEST_F(SoundRoom, ModeTwoPlaysOnToTheNextRowAndTheTimeShows) {
  ASSERT_TRUE(room_->PlayTrack(4));
  // Moves on until the position reaches one second, which is still inside the 1.5 second track.
  // The check below makes sure it has not ended already.
  for (int i = 0; i < 12 && GameForm->GetBgmPosition(0) < 1000; ++i) clock_->Advance(4800);
  ASSERT_TRUE(GameForm->IsBgmPlaying(0));
  Tick();
  EXPECT_EQ(room_->MinNum->GetNumber(), 0);
  EXPECT_EQ(room_->SecNum->GetNumber(), 1);
  RunTrackOut();
  Tick();
  EXPECT_EQ(room_->GetCurrent(), 5);
  EXPECT_TRUE(room_->GetPlaying());
  // The seconds go back to 0 in the same step that starts row 5, so the old time does not linger.
  EXPECT_EQ(room_->SecNum->GetNumber(), 0);
}

TEST_F(SoundRoom, BackAndNextWrap) {
  struct Case {
    int from;  // -1: no current row
    bool next;
    int to;
  };
  // From -1 both buttons lead to row 0. Plain arithmetic would give that for next, but back needs
  // its own case.
  const Case cases[] = {{0, false, 17}, {17, true, 0}, {-1, false, 0},
                        {-1, true, 0},  {5, false, 4}, {5, true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.next ? " next" : " back"));
    room_->SetTrack(c.from, false);
    if (c.next)
      room_->NextBtnClick(room_->NextBtn);
    else
      room_->BackBtnClick(room_->BackBtn);
    // Stepping while stopped moves the row and starts no music.
    EXPECT_EQ(room_->GetCurrent(), c.to);
    EXPECT_FALSE(room_->GetPlaying());
    EXPECT_FALSE(GameForm->IsBgmPlaying(0));
  }
  // While playing the new row plays.
  ASSERT_TRUE(room_->PlayTrack(0));
  room_->BackBtnClick(room_->BackBtn);
  EXPECT_EQ(room_->GetCurrent(), 17);
  EXPECT_TRUE(room_->GetPlaying());
}

TEST_F(SoundRoom, ClickingThePlayingRowStopsItAndAgainPlaysItFromTheStart) {
  // A real click through the window at (769, 176): it moves the cursor to the row and plays it.
  Click(RowX(12), RowY(12));
  EXPECT_EQ(room_->GetCursor(), 12);
  EXPECT_EQ(room_->GetCurrent(), 12);
  ASSERT_TRUE(room_->GetPlaying());
  // The track is moved on first, so that the position check further down can tell a fresh start
  // from a resumed one.
  for (int i = 0; i < 5; ++i) clock_->Advance(4800);
  Click(RowX(12), RowY(12));
  EXPECT_FALSE(room_->GetPlaying());
  EXPECT_EQ(FlagGroup(), 0);
  Click(RowX(12), RowY(12));
  EXPECT_TRUE(room_->GetPlaying());
  EXPECT_LT(GameForm->GetBgmPosition(0), 200);
  // The buttons: stop, then play the current row again.
  room_->StopBtnClick(room_->StopBtn);
  EXPECT_FALSE(room_->GetPlaying());
  room_->PlayBtnClick(room_->PlayBtn);
  EXPECT_TRUE(room_->GetPlaying());
  EXPECT_EQ(room_->GetCurrent(), 12);
  // Rows and player buttons make no sound of their own.
  EXPECT_EQ(Count(0) + Count(1) + Count(2), 0);
}

TEST_F(SoundRoom, ATrackThatDoesNotStartShowsStoppedAndIsNotTriedAgain) {
  std::vector<long long> tracks(18, kTrack);
  tracks[3] = kMissingTrack;
  WriteTable(tracks);
  room_->Open();
  // Both repeating modes would choose a track again if the room took a failed start for the end of
  // a track.
  for (int mode : {TSoundMenu::pmRepeatTrack, TSoundMenu::pmRepeatList}) {
    SCOPED_TRACE(mode);
    PlayedSe().clear();
    room_->SetPlayMode(mode);
    EXPECT_FALSE(room_->PlayTrack(3));
    EXPECT_EQ(room_->GetCurrent(), 3);
    EXPECT_FALSE(room_->GetPlaying());
    EXPECT_EQ(FlagGroup(), 0);
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_EQ(room_->GetCurrent(), 3);
    // One sound after ten steps shows that the failed start was reported once and not tried again.
    EXPECT_EQ(PlayedSe(), std::vector<int>{2});
  }
  // Played on from row 2, the list stops at the missing row.
  room_->SetPlayMode(TSoundMenu::pmPlayOn);
  // Here the failed start comes from the room's own move to row 3, not from a direct PlayTrack
  // call. The extra step at the end shows that it does not skip ahead to row 4.
  ASSERT_TRUE(room_->PlayTrack(2));
  RunTrackOut();
  Tick();
  EXPECT_EQ(room_->GetCurrent(), 3);
  EXPECT_FALSE(room_->GetPlaying());
  Tick();
  EXPECT_EQ(room_->GetCurrent(), 3);
}

TEST_F(SoundRoom, TheModeButtonStepsTheModeAndItsIcon) {
  // The room opens in mode 2, so four presses go up to 3, wrap to 0 and come back to 2.
  const int expected[] = {3, 0, 1, 2};
  for (int m : expected) {
    room_->ModeBtnClick(room_->ModeBtn);
    EXPECT_EQ(room_->GetPlayMode(), m);
    EXPECT_EQ(room_->ModeIcon->GetBlockIndex(), m);
  }
}

TEST_F(SoundRoom, ARightClickAnywhereOrTheCloseButtonEndsWithRequestZero) {
  // The point lies below the lists: the lowest row centre is row 9's, at 47 * 9 + 59 + 23 = 505.
  // The click therefore shows that no row has to be under the mouse.
  Click(700, 560, mbRight);
  EXPECT_TRUE(WaitEnded());
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(PlayedSe(), std::vector<int>{1});
  // The request is set back to -1 so that the 0 seen after the close button is a new answer and
  // not the one left by the right click.
  thread_->SetRequest(-1);
  GameForm->SetHooksSuspended(false);
  PlayedSe().clear();
  room_->CloseBtnClick(room_->CloseBtn);
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(PlayedSe(), std::vector<int>{0});
}

TEST_F(SoundRoom, ResetFocusKeepsTheRowButStopsIt) {
  ASSERT_TRUE(room_->PlayTrack(7));
  // The cursor is put on the playing row first, so the -1 below comes from ResetFocus and not from
  // the opening state.
  room_->SetCursor(7);
  room_->ResetFocus();
  EXPECT_EQ(room_->GetCurrent(), 7);
  EXPECT_FALSE(room_->GetPlaying());
  EXPECT_EQ(room_->GetCursor(), -1);
}

}  // namespace
