/*
 * Runs a music room: a list of rows, each tied to a BGM number from a table, with a cursor, a play
 * mark, a track number and a clock. Init prepares the digits, then Open reads the table and marks
 * the first row as stopped. Clicks and buttons go through PlayTrack and StopTrack, which keep
 * current_ and playing_ in step with the display by way of SetTrack. SoundPanelAnime polls the
 * channel while playing_ is set, moves the clock and, when the sound has ended, picks what follows
 * by playMode_.
 */
#include "screens/Usoundmenu.h"

#include <algorithm>

#include "archive/Rvfileman.h"
#include "foundation/Rvcsvread.h"
#include "game/Gamef.h"
#include "game/Gamefunc.h"
#include "game/Maint.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Usoundmenu)

TSoundMenu* SoundMenu = nullptr;

namespace {

constexpr const char* kTableName = "SoundTbl.csv";
constexpr const char* kTimeDigits = "SoundTimeNum.png";
constexpr int kChannel = 0;
constexpr int kSeDecide = 0;
constexpr int kSeCancel = 1;
constexpr int kSeError = 2;
constexpr int kSeFocus = 3;

// The rows lie in two columns of ten, 505 pixels apart.
int RowX(int row, int base) {
  // Row 13 with base 39 lies in the second column: 505 * 1 + 39 = 544. RowY with base 59 gives 47
  // * 3 + 59 = 200.
  return 505 * (row / 10) + base;
}
int RowY(int row, int base) {
  return 47 * (row % 10) + base;
}

int TagOf(TObject* sender) {
  const auto* c = dynamic_cast<TComponent*>(sender);
  // The -1 for a sender that is no component fails the range tests of the row handlers, so they
  // ignore it.
  return c ? c->Tag() : -1;
}

}  // namespace

TSoundMenu::TSoundMenu(TComponent* owner) : TScreenModule(owner) {
  // Reading the form fills the published panel fields, so it must come before SoundPanel is passed
  // on; SetRootPanel ignores a null.
  platform::ReadForm(this, VN_FORM(Usoundmenu));
  SetRootPanel(SoundPanel);
}

TSoundMenu::~TSoundMenu() {
  Release();
  // Cleared only when it points here, so ending one instance does not drop the pointer to another.
  if (SoundMenu == this) SoundMenu = nullptr;
}

const platform::TClassInfo& TSoundMenu::StaticClass() {
  using T = TSoundMenu;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TSoundMenu");
    // These names tie the form's panels and events to the members, so a renamed member must keep
    // the string that the form uses.
    b.Field("SoundPanel", &T::SoundPanel)
        .Field("SoundArea1", &T::SoundArea1)
        .Field("SoundArea2", &T::SoundArea2)
        .Field("SoundArea3", &T::SoundArea3)
        .Field("SoundArea4", &T::SoundArea4)
        .Field("SoundArea5", &T::SoundArea5)
        .Field("SoundArea6", &T::SoundArea6)
        .Field("SoundArea7", &T::SoundArea7)
        .Field("SoundArea8", &T::SoundArea8)
        .Field("SoundArea9", &T::SoundArea9)
        .Field("SoundArea10", &T::SoundArea10)
        .Field("SoundArea11", &T::SoundArea11)
        .Field("SoundArea12", &T::SoundArea12)
        .Field("SoundArea13", &T::SoundArea13)
        .Field("SoundArea14", &T::SoundArea14)
        .Field("SoundArea15", &T::SoundArea15)
        .Field("SoundArea16", &T::SoundArea16)
        .Field("SoundArea17", &T::SoundArea17)
        .Field("SoundArea18", &T::SoundArea18)
        .Field("SoundArea19", &T::SoundArea19)
        .Field("SoundArea20", &T::SoundArea20)
        .Field("FlagPanel", &T::FlagPanel)
        .Field("CursorPanel", &T::CursorPanel)
        .Field("BackBtn", &T::BackBtn)
        .Field("PlayBtn", &T::PlayBtn)
        .Field("StopBtn", &T::StopBtn)
        .Field("NextBtn", &T::NextBtn)
        .Field("ModeBtn", &T::ModeBtn)
        .Field("ModeIcon", &T::ModeIcon)
        .Field("CloseBtn", &T::CloseBtn)
        .Field("TrackNum", &T::TrackNum)
        .Field("MinNum", &T::MinNum)
        .Field("SecNum", &T::SecNum);
    b.Handler("SoundPanelAnime", &T::SoundPanelAnime)
        .Handler("CloseBtnClick", &T::CloseBtnClick)
        .Handler("DefaultMouseDown", &T::DefaultMouseDown)
        .Handler("SoundAreaMouseEnter", &T::SoundAreaMouseEnter)
        .Handler("SoundAreaClick", &T::SoundAreaClick)
        .Handler("BackBtnClick", &T::BackBtnClick)
        .Handler("PlayBtnClick", &T::PlayBtnClick)
        .Handler("StopBtnClick", &T::StopBtnClick)
        .Handler("NextBtnClick", &T::NextBtnClick)
        .Handler("ModeBtnClick", &T::ModeBtnClick);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TSoundMenu)

// ---- Life cycle ------------------------------------------------------------------

bool TSoundMenu::InitModule() {
  TLuRGBPanel* const areas[kAreas] = {
      SoundArea1,  SoundArea2,  SoundArea3,  SoundArea4,  SoundArea5,  SoundArea6,  SoundArea7,
      SoundArea8,  SoundArea9,  SoundArea10, SoundArea11, SoundArea12, SoundArea13, SoundArea14,
      SoundArea15, SoundArea16, SoundArea17, SoundArea18, SoundArea19, SoundArea20};
  std::copy(std::begin(areas), std::end(areas), areas_);
  // One picture of the ten digits serves the three numbers.
  if (!LoadPanelImage(TrackNum, Files(), kTimeDigits)) CountLoadFailure();
  SharePanelImage(MinNum, TrackNum);
  SharePanelImage(SecNum, TrackNum);
  for (TLuRGBNum* n : {TrackNum, MinNum, SecNum}) n->SetNumBlock(10);
  return true;
}

void TSoundMenu::ReleaseModule() {
  // The two sharing numbers let go before TrackNum frees the picture, so neither is left holding a
  // freed one. The null tests matter because this also runs after a failed Init.
  if (MinNum) ClearPanelImage(MinNum);
  if (SecNum) ClearPanelImage(SecNum);
  if (TrackNum) ReleasePanelImage(TrackNum);
}

void TSoundMenu::ReadTable(RvStream* stream, std::int32_t (&tracks)[kRows]) {
  // Zeros go in first, so a missing stream, an unreadable table or one with too few rows leaves 0
  // in the rest. Rows beyond kRows are ignored.
  std::fill(std::begin(tracks), std::end(tracks), 0);
  if (!stream) return;
  RvCsvRead csv;
  if (!csv.Read(stream)) return;
  const int rows = std::min(csv.GetSizeY(), static_cast<int>(kRows));
  for (int r = 0; r < rows; ++r) tracks[r] = csv.GetValue(0, r);
}

void TSoundMenu::Open() {
  RvStream* s = Files() ? Files()->Open(kTableName) : nullptr;
  ReadTable(s, tracks_);
  if (s) Files()->Close(s);
  SetCursor(-1);
  // Chooses the first row without starting it; the BGM channel is not touched here.
  SetTrack(0, false);
  SetPlayMode(pmPlayOn);
}

void TSoundMenu::ResetFocus() {
  SetCursor(-1);
  // Changes only the mark and playing_, with no call to the BGM channel. Polling stops with the
  // flag, so the clock keeps its last value.
  SetTrack(current_, false);
}

// ---- What the room shows -----------------------------------------------------------

void TSoundMenu::SetCursor(int row) {
  // Any row outside the list becomes -1, the single value for no cursor.
  if (row < 0 || row >= kRows) {
    cursor_ = -1;
    CursorPanel->Hide();
    return;
  }
  cursor_ = row;
  CursorPanel->SetOffsetX(RowX(row, 39));
  CursorPanel->SetOffsetY(RowY(row, 59));
  CursorPanel->Show();
}

void TSoundMenu::SetTrack(int row, bool playing) {
  // With no valid row, playing_ is 0 too. So playing_ set here implies a valid current_, which
  // SoundPanelAnime relies on when it replays or advances.
  if (row < 0 || row >= kRows) {
    current_ = -1;
    playing_ = 0;
    FlagPanel->Hide();
    TrackNum->SetNumber(0);
    return;
  }
  current_ = row;
  playing_ = playing ? 1 : 0;
  FlagPanel->SetOffsetX(RowX(row, 7));
  FlagPanel->SetOffsetY(RowY(row, 65));
  FlagPanel->SetGroupIndex(playing ? 1 : 0);
  FlagPanel->Show();
  // Rows count from 0 and the display from 1, which leaves 0 to mean no track.
  TrackNum->SetNumber(row + 1);
}

void TSoundMenu::SetPlayMode(int mode) {
  playMode_ = static_cast<std::uint8_t>(mode);
  // The mode doubles as the icon's block index, so the blocks in the icon picture must follow the
  // order of the mode values.
  ModeIcon->SetBlockIndex(mode);
}

void TSoundMenu::SetTime(int minutes, int seconds) {
  MinNum->SetNumber(minutes);
  SecNum->SetNumber(seconds);
}

// ---- Playing -------------------------------------------------------------------------

bool TSoundMenu::PlayTrack(int row) {
  if (row < 0 || row >= kRows) return false;
  SetTrack(row, true);
  SetTime(0, 0);
  // A track that does not start shows stopped at once: left "playing", it
  // would count as ended on the next tick and be tried again on every one.
  if (!GameForm || !GameForm->PlayBgm(kChannel, tracks_[row], false, false)) {
    // current_ stays on the failed row, so Play tries it again and Next goes on from it.
    SetTrack(row, false);
    PlaySystemSe(kSeError);
    return false;
  }
  return true;
}

void TSoundMenu::StopTrack() {
  // playing_ drops to 0 here, so the silence that follows is not taken for a track's end, which
  // would start the next one.
  SetTrack(current_, false);
  SetTime(0, 0);
  if (GameForm && GameForm->IsBgmPlaying(kChannel)) GameForm->StopBgm(kChannel, true);
}

void TSoundMenu::SoundPanelAnime(TObject*) {
  if (!playing_ || !GameForm) return;
  if (GameForm->IsBgmPlaying(kChannel)) {
    const int p = std::max(0, GameForm->GetBgmPosition(kChannel));
    // The position is in milliseconds: 125500 shows 2 minutes and 125 % 60 = 5 seconds. The
    // minutes do not wrap at 60.
    SetTime(p / 60000, p / 1000 % 60);
    return;
  }
  // The track ended.
  switch (playMode_) {
    case pmStopAfter:
      StopTrack();
      break;
    case pmRepeatTrack:
      PlayTrack(current_);
      break;
    case pmPlayOn:
      if (current_ + 1 < kRows)
        PlayTrack(current_ + 1);
      else
        StopTrack();
      break;
    case pmRepeatList:
      // Unlike pmPlayOn, which stops after the last row, this goes from the last row back to row
      // 0.
      PlayTrack(current_ + 1 < kRows ? current_ + 1 : 0);
      break;
    default:
      break;
  }
}

// InputHookOf binds this method by name, so it has to exist even with nothing to do.
void TSoundMenu::InputProc(int /*ticks*/, TDInputUnit* /*input*/) {}

// ---- Mouse and buttons ----------------------------------------------------------------

void TSoundMenu::SoundAreaMouseEnter(TObject* sender) {
  const int tag = TagOf(sender);
  if (tag < 0 || tag >= kRows) return;
  PlaySystemSe(kSeFocus);
  // Hovering moves only the cursor; current_ and the sound stay as they are.
  SetCursor(tag);
}

void TSoundMenu::SoundAreaClick(TObject* sender) {
  const int tag = TagOf(sender);
  if (tag < 0 || tag >= kRows) return;
  SetCursor(tag);
  // A click on the playing row stops it. Any other row starts directly, without StopTrack in
  // between.
  if (tag == current_ && playing_)
    StopTrack();
  else
    PlayTrack(tag);
}

void TSoundMenu::BackBtnClick(TObject*) {
  // Row 5 goes to 4, row 0 wraps to the last, and no track (-1) goes to row 0. While stopped, only
  // the mark moves and nothing is played.
  const int r = current_ < 0 ? 0 : current_ == 0 ? kRows - 1 : current_ - 1;
  if (playing_)
    PlayTrack(r);
  else
    SetTrack(r, false);
}

void TSoundMenu::NextBtnClick(TObject*) {
  // Wraps from the last row to 0 whatever the play mode, which matters only when a track ends by
  // itself.
  const int r = current_ < 0 || current_ >= kRows - 1 ? 0 : current_ + 1;
  if (playing_)
    PlayTrack(r);
  else
    SetTrack(r, false);
}

void TSoundMenu::PlayBtnClick(TObject*) {
  if (!playing_ && current_ >= 0) PlayTrack(current_);
}

void TSoundMenu::StopBtnClick(TObject*) {
  if (playing_) StopTrack();
}

// Steps through the modes in order; after kPlayModes - 1 the remainder returns to 0.
void TSoundMenu::ModeBtnClick(TObject*) {
  // Through SetPlayMode, so that the icon shows the new mode.
  SetPlayMode((playMode_ + 1) % kPlayModes);
}

void TSoundMenu::CloseBtnClick(TObject*) {
  PlaySystemSe(kSeDecide);
  // Ends the main wait without stopping the track, so music that is playing is left to the code
  // that resumes.
  EndMainWait(0);
}

void TSoundMenu::DefaultMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  if (button != mbRight) return;
  PlaySystemSe(kSeCancel);
  // A right click leaves with the same result, 0, as the close button, so the waiting code cannot
  // tell them apart by it; only the sound differs.
  EndMainWait(0);
}
