/*
 * Lets the player page through a grid of entries and view the unlocked pictures and movies of one
 * entry in turn. Open builds the table from a CSV file and the system save's flags, ShowPage fills
 * the sixteen cells from it, and OpenEntry, ShowItem and NextItem step through an entry until
 * CloseViewer goes back to the grid. The field viewer_ decides what input does: the grid's
 * handlers act only in vwGrid, the viewer's clicks only in vwShown. InputProc moves the fades on
 * and draws the movie's frames, so it has to be called regularly. InitModule makes the bitmaps
 * that Open draws into.
 */
#include "screens/Ualbummenu.h"

#include <algorithm>
#include <cstdio>

#include "archive/Rvfileman.h"
#include "devices/Dinputu.h"
#include "devices/Luddraw.h"
#include "foundation/Rvcallback.h"
#include "foundation/Rvcsvread.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gameeffect.h"
#include "game/Gamef.h"
#include "game/Gamefunc.h"
#include "game/Maint.h"
#include "graphics/Lurgbbits.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Ualbummenu)

TAlbumMenu* AlbumMenu = nullptr;

namespace {

constexpr const char* kTableName = "AlbumTbl.csv";
constexpr const char* kBGPackName = "EvBG.pak";
constexpr const char* kBGFolderName = "EvBG_Pak";
constexpr const char* kFrameName = "AlbumFrame.png";
constexpr const char* kMovieIconName = "AlbumMov.png";
constexpr const char* kMovieFolder = "Movie\\";
constexpr const char* kPictureExtensions[] = {".bmp", ".jpg", ".png", ".lzh"};
constexpr int kFirstAlbumId = 500;
constexpr int kLastAlbumId = 699;
constexpr int kOpeningId = 680;
constexpr int kEndingId = 681;
constexpr int kChannel = 0;
constexpr int kSeDecide = 0;
constexpr int kSeCancel = 1;
constexpr int kSeError = 2;
constexpr int kSeFocus = 3;
constexpr int kDirRight = 2;
constexpr int kDirLeft = 6;

// A null sender or one that is no component gives -1, which the callers take as outside the grid.
int TagOf(TObject* sender) {
  const auto* c = dynamic_cast<TComponent*>(sender);
  return c ? c->Tag() : -1;
}

// Nulls the pointer, so the release code can run twice or after a half-done set-up.
template <class T>
void Delete(T*& p) {
  if (p && MemMan) RvMemDelete(MemMan, p);
  p = nullptr;
}

}  // namespace

TAlbumMenu::TTable::TTable() {
  std::fill(&ids[0][0], &ids[0][0] + kEntries * kItems, -1);
  std::fill(std::begin(counts), std::end(counts), 0);
  std::fill(std::begin(hasMovie), std::end(hasMovie), 0);
}

TAlbumMenu::TAlbumMenu(TComponent* owner) : TScreenModule(owner) {
  // The form data fills the published panels, so AlbumPanel can be used only after this.
  platform::ReadForm(this, VN_FORM(Ualbummenu));
  SetRootPanel(AlbumPanel);
}

TAlbumMenu::~TAlbumMenu() {
  Release();
  if (AlbumMenu == this) AlbumMenu = nullptr;
}

const platform::TClassInfo& TAlbumMenu::StaticClass() {
  using T = TAlbumMenu;
  // Built once, on the first call. The strings are the names the form data refers to, so they must
  // match it even if a member is renamed.
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TAlbumMenu");
    b.Field("AlbumPanel", &T::AlbumPanel)
        .Field("Frame01", &T::Frame01)
        .Field("Frame02", &T::Frame02)
        .Field("Frame03", &T::Frame03)
        .Field("Frame04", &T::Frame04)
        .Field("Frame05", &T::Frame05)
        .Field("Frame06", &T::Frame06)
        .Field("Frame07", &T::Frame07)
        .Field("Frame08", &T::Frame08)
        .Field("Frame09", &T::Frame09)
        .Field("Frame10", &T::Frame10)
        .Field("Frame11", &T::Frame11)
        .Field("Frame12", &T::Frame12)
        .Field("Frame13", &T::Frame13)
        .Field("Frame14", &T::Frame14)
        .Field("Frame15", &T::Frame15)
        .Field("Frame16", &T::Frame16)
        .Field("ThumbNail01", &T::ThumbNail01)
        .Field("ThumbNail02", &T::ThumbNail02)
        .Field("ThumbNail03", &T::ThumbNail03)
        .Field("ThumbNail04", &T::ThumbNail04)
        .Field("ThumbNail05", &T::ThumbNail05)
        .Field("ThumbNail06", &T::ThumbNail06)
        .Field("ThumbNail07", &T::ThumbNail07)
        .Field("ThumbNail08", &T::ThumbNail08)
        .Field("ThumbNail09", &T::ThumbNail09)
        .Field("ThumbNail10", &T::ThumbNail10)
        .Field("ThumbNail11", &T::ThumbNail11)
        .Field("ThumbNail12", &T::ThumbNail12)
        .Field("ThumbNail13", &T::ThumbNail13)
        .Field("ThumbNail14", &T::ThumbNail14)
        .Field("ThumbNail15", &T::ThumbNail15)
        .Field("ThumbNail16", &T::ThumbNail16)
        .Field("MovIcon01", &T::MovIcon01)
        .Field("MovIcon02", &T::MovIcon02)
        .Field("MovIcon03", &T::MovIcon03)
        .Field("MovIcon04", &T::MovIcon04)
        .Field("MovIcon05", &T::MovIcon05)
        .Field("MovIcon06", &T::MovIcon06)
        .Field("MovIcon07", &T::MovIcon07)
        .Field("MovIcon08", &T::MovIcon08)
        .Field("MovIcon09", &T::MovIcon09)
        .Field("MovIcon10", &T::MovIcon10)
        .Field("MovIcon11", &T::MovIcon11)
        .Field("MovIcon12", &T::MovIcon12)
        .Field("MovIcon13", &T::MovIcon13)
        .Field("MovIcon14", &T::MovIcon14)
        .Field("MovIcon15", &T::MovIcon15)
        .Field("MovIcon16", &T::MovIcon16)
        .Field("PagePanel", &T::PagePanel)
        .Field("LeftBtn", &T::LeftBtn)
        .Field("RightBtn", &T::RightBtn)
        .Field("SelectPanel", &T::SelectPanel)
        .Field("CloseBtn", &T::CloseBtn)
        .Field("PicturePanel", &T::PicturePanel)
        .Field("MoviePanel", &T::MoviePanel);
    b.Handler("ThumbNailDraw", &T::ThumbNailDraw)
        .Handler("LeftBtnClick", &T::LeftBtnClick)
        .Handler("RightBtnClick", &T::RightBtnClick)
        .Handler("ThumbNailMouseEnter", &T::ThumbNailMouseEnter)
        .Handler("ThumbNailClick", &T::ThumbNailClick)
        .Handler("CloseBtnClick", &T::CloseBtnClick)
        .Handler("DefaultMouseDown", &T::DefaultMouseDown)
        .Handler("PicturePanelMouseDown", &T::PicturePanelMouseDown)
        .Handler("MoviePanelMouseDown", &T::MoviePanelMouseDown)
        .Handler("AlbumPanelMouseWheel", &T::AlbumPanelMouseWheel);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TAlbumMenu)

// ---- The table ---------------------------------------------------------------------

void TAlbumMenu::ReadTable(RvStream* stream, const TSystemStat& system, TTable& table) {
  // The table starts empty, so a missing or unreadable file gives an album with nothing unlocked.
  // A row holds an entry number and its item ids; the row 3, 500, 501 with only the second item's
  // flag set gives ids[3][0] = 501 and counts[3] = 1.
  table = TTable();
  if (!stream) return;
  RvCsvRead csv;
  if (!csv.Read(stream)) return;
  for (int y = 0; y < csv.GetSizeY(); ++y) {
    const int e = csv.GetValue(0, y);
    if (e < 0 || e >= kEntries) continue;
    // Cells past the table's columns read as 0 and end the row too.
    for (int x = 1; x <= csv.GetSizeX(); ++x) {
      const int id = csv.GetValue(x, y);
      if (id == 0) break;
      if (table.counts[e] >= kItems) break;
      // A locked or unknown id is passed over without ending the row. The flag index is the id
      // less 500, so 0 to 199.
      if (id < kFirstAlbumId || id > kLastAlbumId || !system.GetAlbumFlag(id - kFirstAlbumId))
        continue;
      // Items are packed without gaps, and a second row for the same entry adds to the first.
      table.ids[e][table.counts[e]++] = id;
      if (id >= kFirstMovie) table.hasMovie[e] = 1;
    }
  }
}

// The later movies are numbered from the ending's id: 682 gives number 01 and 699 gives 18.
RvString TAlbumMenu::MovieFile(int id) {
  RvString name;
  if (id == kOpeningId)
    name = "VeldaOP.mpg";
  else if (id == kEndingId)
    name.sprintf("VeldaED%d.mpg", 1);
  else
    name.sprintf("Velda%02d.mpg", id - kEndingId);
  return RvString(kMovieFolder) + name;
}

// ---- Life cycle ----------------------------------------------------------------------

bool TAlbumMenu::InitModule() {
  // Returns false when something the album cannot run without is missing, and only counts the
  // failure for the frame and icon images. The arrays number the cells row by row from the top
  // left; the thumbnails' tags must follow the same numbering, as TagOf's result is used as the
  // index.
  TLuRGBPanel* const frames[kGrid] = {Frame01, Frame02, Frame03, Frame04, Frame05, Frame06,
                                      Frame07, Frame08, Frame09, Frame10, Frame11, Frame12,
                                      Frame13, Frame14, Frame15, Frame16};
  TLuRGBPanel* const thumbs[kGrid] = {ThumbNail01, ThumbNail02, ThumbNail03, ThumbNail04,
                                      ThumbNail05, ThumbNail06, ThumbNail07, ThumbNail08,
                                      ThumbNail09, ThumbNail10, ThumbNail11, ThumbNail12,
                                      ThumbNail13, ThumbNail14, ThumbNail15, ThumbNail16};
  TLuRGBPanel* const icons[kGrid] = {
      MovIcon01, MovIcon02, MovIcon03, MovIcon04, MovIcon05, MovIcon06, MovIcon07, MovIcon08,
      MovIcon09, MovIcon10, MovIcon11, MovIcon12, MovIcon13, MovIcon14, MovIcon15, MovIcon16};
  std::copy(std::begin(frames), std::end(frames), frames_);
  std::copy(std::begin(thumbs), std::end(thumbs), thumbs_);
  std::copy(std::begin(icons), std::end(icons), movIcons_);

  if (!MemMan) return false;
  bgFiles_ = MemMan->Create<RvFileMan>();
  if (!bgFiles_) return false;
  if (!bgFiles_->InitPack(kBGPackName)) bgFiles_->InitDir(kBGFolderName);

  if (!LoadPanelImage(frames_[0], Files(), kFrameName)) CountLoadFailure();
  // The first frame owns the image and the other fifteen share it, so the release clears those
  // before it frees the first.
  for (int i = 1; i < kGrid; ++i) SharePanelImage(frames_[i], frames_[0]);

  for (int i = 0; i < kGrid; ++i) {
    // Each cell has the current page's picture and the one it fades from. They go straight into
    // the members, so ReleaseModule finds what was made before a failure.
    for (TLuRGBBits** b : {&thumbNew_[i], &thumbOld_[i]}) {
      *b = RvMemCreateVCL<TLuRGBBits>(MemMan, nullptr);
      if (!*b) return false;
      (*b)->SetBitDepth(GameBitDepth);
      if (!(*b)->Resize(kThumbWidth, kThumbHeight) || !(*b)->Create()) return false;
    }
    thumbs_[i]->SetMaskMode(mmCustom);
  }

  if (LoadImageFile(&movIcon_, &movIconAlpha_, Files(), kMovieIconName)) {
    // One icon serves all cells; the menu keeps it and deletes it after the panels have let go of
    // it.
    for (TLuRGBPanel* icon : movIcons_) AssignPanelImage(icon, movIcon_, movIconAlpha_);
  } else {
    CountLoadFailure();
  }

  if (!CreatePanelImage(PicturePanel, kScreenWidth, kScreenHeight, mmOpaque)) return false;
  picture_ = nullptr;
  return true;
}

void TAlbumMenu::ReleaseModule() {
  // The hooks call into this object, so they go first, together with the transition they draw.
  if (hooked_) {
    ClearDrawHooks();
    if (GameForm) GameForm->ClearTransition();
  }
  movie_.Close();
  FreePicture();
  for (int i = 1; i < kGrid; ++i)
    if (frames_[i]) ClearPanelImage(frames_[i]);
  if (frames_[0]) ReleasePanelImage(frames_[0]);
  for (int i = 0; i < kGrid; ++i) {
    Delete(thumbNew_[i]);
    Delete(thumbOld_[i]);
    loaded_[i] = 0;
    oldValid_[i] = 0;
  }
  for (TLuRGBPanel* icon : movIcons_)
    if (icon) ClearPanelImage(icon);
  Delete(movIcon_);
  Delete(movIconAlpha_);
  if (PicturePanel) ReleasePanelImage(PicturePanel);
  if (bgFiles_) {
    bgFiles_->Finish();
    Delete(bgFiles_);
  }
  viewer_ = vwGrid;
  page_ = -1;
  fadeTimer_ = -1;
}

void TAlbumMenu::FreePicture() {
  Delete(picture_);
}

void TAlbumMenu::Open() {
  PicturePanel->Hide();
  MoviePanel->Hide();
  FreePicture();
  movie_.Close();
  viewer_ = vwGrid;
  RvStream* s = Files() ? Files()->Open(kTableName) : nullptr;
  // The table is read at each opening, since the flags in SystemStat may have changed in the
  // meantime.
  ReadTable(s, SystemStat, table_);
  if (s) Files()->Close(s);
  std::fill(std::begin(loaded_), std::end(loaded_), 0);
  std::fill(std::begin(oldValid_), std::end(oldValid_), 0);
  page_ = -1;
  ShowPage(0);
}

void TAlbumMenu::ResetPage() {
  // Page -1 makes ShowPage(0) count as a change, so the fade starts even when the first page was
  // already showing.
  page_ = -1;
  ShowPage(0);
}

// ---- The grid ------------------------------------------------------------------------

int TAlbumMenu::EntryAt(int i) const {
  // Cell 3 of page 2 is entry 35 with sixteen cells to a page. Cells past the last entry give -1
  // and stay without a frame.
  const int e = page_ * kGrid + i;
  return page_ >= 0 && i >= 0 && i < kGrid && e < kEntries ? e : -1;
}

void TAlbumMenu::ShowPage(int p) {
  p = std::clamp(p, 0, kPages - 1);
  const bool changed = p != page_;
  page_ = p;
  PagePanel->SetBlockIndex(p);
  for (int i = 0; i < kGrid; ++i) frames_[i]->SetVisible(EntryAt(i) >= 0);
  // The old selection means other entries on the new page. It is dropped here, and InputProc
  // selects the first cell when the fade is over.
  SelectPanel->Hide();
  selected_ = -1;
  for (int i = 0; i < kGrid; ++i) {
    // A page changed again inside a cross-fade keeps no old pictures: the
    // new ones fade in over the background.
    oldValid_[i] = 0;
    if (loaded_[i] && fadeTimer_ < 0) {
      thumbOld_[i]->Draw(0, 0, thumbNew_[i], 0, 0, kThumbWidth, kThumbHeight);
      oldValid_[i] = 1;
    }
    loaded_[i] = 0;
    const int e = EntryAt(i);
    if (e >= 0 && table_.counts[e] >= 1) {
      const RvString name = RvString().sprintf("album_ev%02d.png", e);
      try {
        DrawImageFile(thumbNew_[i], nullptr, 0, 0, Files(), name);
      } catch (const EResourceError&) {
        // An entry with unlocked items must have its thumbnail.
        std::fprintf(stderr, "album: the thumbnail %s could not be loaded\n", name.c_str());
        throw;
      }
      loaded_[i] = 1;
    }
    movIcons_[i]->SetVisible(e >= 0 && table_.hasMovie[e]);
    thumbs_[i]->SetModify();
  }
  Select(-1);
  AlbumPanel->SetModify();
  // Showing the same page again draws it at once; a new page starts the fade at step 0.
  fadeTimer_ = changed ? 0 : -1;
}

bool TAlbumMenu::ThumbNailDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                               int w, int h) {
  const int i = TagOf(sender);
  if (!dest || i < 0 || i >= kGrid || (!loaded_[i] && !oldValid_[i])) return true;
  if (fadeTimer_ < 0) {
    if (loaded_[i]) dest->Draw(x, y, thumbNew_[i], sx, sy, w, h);
    return true;
  }
  // A wave along the diagonals from the top left.
  const int level = std::clamp(fadeTimer_ - (i / 4 + i % 4), 0, 8) * 16;
  // The level goes from 0 to 128 in eight steps, later for cells further from the corner: cell 0
  // is complete at timer 8, while cell 15 (delay 3 + 3) starts after 6 and is complete at 14. A
  // cell with only an old picture fades out by what is left to 128.
  if (loaded_[i] && oldValid_[i])
    dest->AlphaBlend(x, y, thumbOld_[i], sx, sy, thumbNew_[i], sx, sy, w, h, level);
  else if (loaded_[i])
    dest->AlphaBlend(x, y, thumbNew_[i], sx, sy, w, h, level);
  else
    dest->AlphaBlend(x, y, thumbOld_[i], sx, sy, w, h, 128 - level);
  return true;
}

void TAlbumMenu::Select(int i) {
  // Does nothing while the viewer is up. Both the cell left and the cell entered are marked for
  // redrawing.
  if (viewer_ != vwGrid) return;
  if (i < 0 || i >= kGrid) i = -1;
  if (i == selected_) return;
  if (selected_ >= 0) thumbs_[selected_]->SetModify();
  selected_ = i;
  if (i < 0) {
    SelectPanel->Hide();
    return;
  }
  // Cell 6 is row 1, column 2, so the marker goes to 505, 151.
  SelectPanel->SetOffsetX(113 + (i % 4) * 196);
  SelectPanel->SetOffsetY(35 + (i / 4) * 116);
  SelectPanel->Show();
  thumbs_[i]->SetModify();
}

// ---- Input ----------------------------------------------------------------------------

void TAlbumMenu::InputProc(int ticks, TDInputUnit* input) {
  if (viewer_ == vwGrid)
    GridInput(input);
  else
    ViewerInput(ticks, input);
  // The fade moves one step per call with a tick, however many ticks have passed.
  if (ticks >= 1 && fadeTimer_ >= 0) {
    if (++fadeTimer_ > kFadeEnd) {
      fadeTimer_ = -1;
      if (selected_ < 0) Select(0);
    }
    for (TLuRGBPanel* t : thumbs_) t->SetModify();
  }
}

void TAlbumMenu::GridInput(TDInputUnit* input) {
  if (!input) return;
  if (input->IsButtonPush(0)) {
    PlaySystemSe(kSeDecide);
    // The marker can stand on a cell with nothing unlocked; then only the sound is heard.
    if (selected_ >= 0 && EntryAt(selected_) >= 0) OpenEntry(EntryAt(selected_));
    return;
  }
  if (input->IsButtonPush(1)) {
    CloseBtnClick(CloseBtn);
    return;
  }
  if (input->IsButtonPush(4)) {
    LeftBtnClick(LeftBtn);
    return;
  }
  if (input->IsButtonPush(5)) {
    RightBtnClick(RightBtn);
    return;
  }
  const int d = input->GetDirRepeat();
  if (d < 0) return;
  if (selected_ < 0) {
    PlaySystemSe(kSeFocus);
    Select(0);
    return;
  }
  const int row = selected_ / 4;
  const int col = selected_ % 4;
  int to;
  switch (d) {
    case kDirUp:
      // The moves wrap around within the page: up from cell 2 gives (2 + 16 - 4) % 16 = 14, and
      // right from cell 7 gives 4 + (3 + 1) % 4 = 4, the start of the same row.
      to = (selected_ + kGrid - 4) % kGrid;
      break;
    case kDirDown:
      to = (selected_ + 4) % kGrid;
      break;
    case kDirRight:
      to = row * 4 + (col + 1) % 4;
      break;
    case kDirLeft:
      to = row * 4 + (col + 3) % 4;
      break;
    default:
      return;  // diagonals
  }
  PlaySystemSe(kSeFocus);
  Select(to);
}

void TAlbumMenu::ViewerInput(int ticks, TDInputUnit* input) {
  if (!GameForm) return;
  // Input is dropped while a cross-fade runs. The call that finds it finished takes the hooks off
  // before clearing the transition they draw, then moves vwOpening to vwShown or vwClosing to the
  // grid.
  if (viewer_ == vwOpening || viewer_ == vwClosing) {
    if (!GameForm->IsTransitionIdle()) {
      GameForm->AdvanceTransition(ticks);
      return;
    }
    ClearDrawHooks();
    GameForm->ClearTransition();
    AlbumPanel->SetModify();
    if (viewer_ == vwOpening) {
      viewer_ = vwShown;
      return;
    }
    viewer_ = vwGrid;
    FreePicture();
    PicturePanel->Hide();
    MoviePanel->Hide();
    movie_.Close();
    GameForm->RefreshPanelStatus();
    return;
  }
  if (viewer_ != vwShown) return;
  if (isMovie_) {
    // Counted in calls, not ticks; until it reaches 0 neither button nor click can skip the movie.
    if (skipDelay_ > 0) --skipDelay_;
    if (movie_.IsFrameReady()) {
      movie_.DrawPanel();
      movie_.Update();
    }
    const bool skip = movie_.IsPlay() && skipDelay_ == 0 && input && input->IsButtonPush(0);
    if (skip) PlaySystemSe(kSeDecide);
    // The end of the movie and a skip both go on to the entry's next item; button 1 does nothing
    // here.
    if (skip || movie_.IsEnd()) {
      movie_.Stop();
      NextItem();
    }
    return;
  }
  if (!input) return;
  if (input->IsButtonPush(0)) {
    PlaySystemSe(kSeDecide);
    NextItem();
  } else if (input->IsButtonPush(1)) {
    PlaySystemSe(kSeCancel);
    CloseViewer();
  }
}

// ---- Mouse, wheel and buttons ------------------------------------------------------------

void TAlbumMenu::ThumbNailMouseEnter(TObject* sender) {
  if (viewer_ != vwGrid) return;
  const int tag = TagOf(sender);
  if (EntryAt(tag) < 0) {
    Select(-1);
    return;
  }
  PlaySystemSe(kSeFocus);
  Select(tag);
}

void TAlbumMenu::ThumbNailClick(TObject* sender) {
  if (viewer_ != vwGrid) return;
  const int tag = TagOf(sender);
  const int e = EntryAt(tag);
  if (e < 0) return;
  // Selected before OpenEntry, which takes viewer_ out of vwGrid, after which Select does nothing.
  Select(tag);
  PlaySystemSe(kSeDecide);
  OpenEntry(e);
}

void TAlbumMenu::LeftBtnClick(TObject*) {
  if (viewer_ != vwGrid) return;
  // Pages do not wrap around: the ends give the error sound, while the wheel stays silent there.
  if (page_ <= 0) {
    PlaySystemSe(kSeError);
    return;
  }
  PlaySystemSe(kSeFocus);
  ShowPage(page_ - 1);
}

void TAlbumMenu::RightBtnClick(TObject*) {
  if (viewer_ != vwGrid) return;
  if (page_ >= kPages - 1) {
    PlaySystemSe(kSeError);
    return;
  }
  PlaySystemSe(kSeFocus);
  ShowPage(page_ + 1);
}

void TAlbumMenu::AlbumPanelMouseWheel(TObject*, TShiftState, int delta, const TPoint&,
                                      bool& handled) {
  // Taken as handled even while the viewer is up, though the page then stays as it is.
  handled = true;
  if (viewer_ != vwGrid) return;
  if (delta < 0 && page_ < kPages - 1) {
    PlaySystemSe(kSeFocus);
    ShowPage(page_ + 1);
  } else if (delta > 0 && page_ > 0) {
    PlaySystemSe(kSeFocus);
    ShowPage(page_ - 1);
  }
}

void TAlbumMenu::CloseBtnClick(TObject*) {
  if (viewer_ != vwGrid) return;
  PlaySystemSe(kSeDecide);
  // Ends the Wait in MenuLoop, which then takes the album down.
  EndMainWait(0);
}

void TAlbumMenu::DefaultMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  if (viewer_ != vwGrid || button != mbRight) return;
  PlaySystemSe(kSeCancel);
  EndMainWait(0);
}

void TAlbumMenu::PicturePanelMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  if (viewer_ != vwShown || isMovie_) return;
  PlaySystemSe(kSeDecide);
  NextItem();
}

void TAlbumMenu::MoviePanelMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  if (viewer_ != vwShown || !isMovie_ || !movie_.IsPlay() || skipDelay_ != 0) return;
  PlaySystemSe(kSeDecide);
  movie_.Stop();
  NextItem();
}

// ---- The viewer ------------------------------------------------------------------------------

void TAlbumMenu::OpenEntry(int e) {
  if (e < 0 || e >= kEntries) return;
  entry_ = e;
  if (table_.counts[e] == 0) return;
  viewer_ = vwOpening;
  item_ = 0;
  ShowItem();
}

void TAlbumMenu::NextItem() {
  // With three unlocked items the indices 0, 1 and 2 are shown and the step to 3 closes the
  // viewer.
  ++item_;
  if (item_ < table_.counts[entry_])
    ShowItem();
  else
    CloseViewer();
}

void TAlbumMenu::PlayViewerTrack() {
  if (!GameForm) return;
  // Left alone if it is already playing, so the music does not restart with every picture.
  if (GameForm->GetBgmTrack(kChannel) != kViewerTrack || !GameForm->IsBgmPlaying(kChannel))
    GameForm->PlayBgm(kChannel, kViewerTrack, true, true);
}

void TAlbumMenu::ShowItem() {
  const int id = table_.ids[entry_][std::clamp(item_, 0, kItems - 1)];
  // The panel's own image holds a copy of the last picture, so picture_ can go before the next one
  // is loaded.
  FreePicture();
  movie_.Close();
  TLuRGBBits* image = PicturePanel->GetImage();
  isMovie_ = 0;
  if (id < kFirstMovie) {
    for (const char* ext : kPictureExtensions) {
      const RvString name = RvString().sprintf("bg%03d%s", id, ext);
      if (!bgFiles_ || !bgFiles_->FileIsExist(name)) continue;
      SelectZbmTable(1);
      bool ok = false;
      try {
        ok = LoadImageFile(&picture_, nullptr, bgFiles_, name) && picture_;
      } catch (const EResourceError&) {
        // A broken picture is shown as an empty screen; a thumbnail that fails in ShowPage is
        // passed on as an error instead.
        ok = false;
      }
      if (image) {
        image->Cls();
        if (ok)
          image->Draw(0, 0, picture_, 0, 0, std::min(picture_->Width(), kScreenWidth),
                      std::min(picture_->Height(), kScreenHeight));
      }
      break;
    }
  } else if (movie_.Open(MovieFile(id), MoviePanel, true)) {
    movie_.Play();
    isMovie_ = 1;
  } else if (image) {
    image->Cls();
  }
  PicturePanel->SetModify();

  // A movie starts without a cross-fade and without music, straight in vwShown. PlayViewerTrack
  // brings the music back with the next picture or at the close.
  if (isMovie_) {
    if (GameForm && GameForm->IsBgmPlaying(kChannel)) GameForm->StopBgm(kChannel, true);
    PicturePanel->Hide();
    MoviePanel->Show();
    if (GameForm) GameForm->SetCursorKind(-1);
    skipDelay_ = kSkipDelay;
    viewer_ = vwShown;
    return;
  }
  PlayViewerTrack();
  // The panels are switched inside the callback, since CrossFade has to capture the old screen
  // first.
  const bool fading = CrossFade([this](TLuRGBBits* to) {
    PicturePanel->Show();
    PicturePanel->Draw(to);
    MoviePanel->Hide();
    if (GameForm) GameForm->SetCursorKind(-1);
  });
  viewer_ = fading ? vwOpening : vwShown;
}

void TAlbumMenu::CloseViewer() {
  PlayViewerTrack();
  // The callback has put everything back by the time CrossFade returns, so without a fade little
  // more than the state is left to change.
  const bool fading = CrossFade([this](TLuRGBBits* to) {
    PicturePanel->Hide();
    FreePicture();
    MoviePanel->Hide();
    if (GameForm) GameForm->SetCursorKind(0);
    movie_.Close();
    AlbumPanel->Draw(to);
  });
  if (fading) {
    viewer_ = vwClosing;
    return;
  }
  viewer_ = vwGrid;
  if (GameForm) GameForm->RefreshPanelStatus();
}

// Captures the screen, lets draw switch the panels and paint the new view, then hands both frames
// to the window's transition. Returns false when no fade runs; the switch has been made all the
// same, and the caller goes straight to the end state.
template <class Draw>
bool TAlbumMenu::CrossFade(Draw draw) {
  TLuRGBBits* from = CreateScreenBits();
  TLuRGBBits* to = nullptr;
  try {
    to = CreateScreenBits();
  } catch (...) {
    // The first frame has no other owner yet if making the second one throws.
    Delete(from);
    throw;
  }
  from->Cls();
  to->Cls();
  if (GameForm) GameForm->CaptureScreen(from);
  draw(to);
  AlbumPanel->SetModify();
  if (!GameForm) {
    Delete(from);
    Delete(to);
    return false;
  }
  // The form owns both frames from here on, also when it refuses them.
  if (!GameForm->PrepareTransition(etCrossFade, from, to, 100)) return false;
  InstallDrawHooks();
  GameForm->ResetTicks();
  return true;
}

void TAlbumMenu::InstallDrawHooks() {
  GameForm->SetFullDrawHook(RvMethodCallback2<TAlbumMenu, void, DirectX::TDSurface*, int>(
      this, &TAlbumMenu::TransitionDraw));
  GameForm->SetDirtyDrawHook(
      RvMethodCallback3<TAlbumMenu, void, DirectX::TDSurface*, int, RvRectSet*>(
          this, &TAlbumMenu::TransitionDrawRect));
  // Tells ReleaseModule that the window still holds calls into this object.
  hooked_ = true;
}

void TAlbumMenu::ClearDrawHooks() {
  hooked_ = false;
  if (!GameForm) return;
  GameForm->SetFullDrawHook(TFullDrawHook());
  GameForm->SetDirtyDrawHook(TDirtyDrawHook());
}

void TAlbumMenu::TransitionDraw(DirectX::TDSurface* target, int offsetY) {
  if (GameForm) GameForm->DrawTransition(target, offsetY, nullptr);
}

void TAlbumMenu::TransitionDrawRect(DirectX::TDSurface* target, int offsetY, RvRectSet* dirty) {
  if (GameForm) GameForm->DrawTransition(target, offsetY, dirty);
}
