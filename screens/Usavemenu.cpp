/*
 * Runs the save and load screen: pages of eight slots, each with a thumbnail, a title and a date.
 * Init makes the picture buffers, Open loads the panel images and shows a page, and Close and
 * Release undo the two in turn. Keys and mouse handlers meet in ShowPage and SetSlotFocus, which
 * keep page_, slotFocus_ and chosen_ in step; ChooseSlot then acts on chosen_ through DoSave or
 * DoLoad, and the owner hears of the outcome by event. Slot records are read from their files when
 * a page first needs them. A page change starts a fade that InputProc steps and ThumbNailDraw
 * paints.
 */
#include "screens/Usavemenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "devices/Dinputu.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Luscale.h"
#include "platform/Formreader.h"
#include "screens/Udialog.h"

VN_DECLARE_FORM(Usavemenu)

TSaveMenu* SaveMenu = nullptr;

namespace {

// The page the last screen showed, for the next one; -1 until a screen ends.
int RememberedPage = -1;

// The screen's own pixel format: 24-bit at the 3-byte fallback depth, else
// 32-bit.
RvPixFormat ScreenFormat() {
  return GameBitDepth == bd24 ? pf24_888 : pf32_888;
}

// Makes a thumbnail-sized buffer filled with zero, so that a draw before the first picture shows
// no stray memory. Null when any step fails; the unique_ptr frees what was made so far. BoxFill
// takes its far corner inclusive, hence the - 1.
std::unique_ptr<TLuRGBBits> NewSlotBuffer(RvPixFormat format) {
  auto bits = std::unique_ptr<TLuRGBBits>(new (std::nothrow) TLuRGBBits(nullptr));
  if (!bits) return nullptr;
  bits->SetPixFormat(format);
  if (!bits->Resize(kThumbnailWidth, kThumbnailHeight) || !bits->Create()) return nullptr;
  bits->BoxFill(0, 0, kThumbnailWidth - 1, kThumbnailHeight - 1, 0);
  return bits;
}

}  // namespace

// ---- Construction and class table --------------------------------------------------

TSaveMenu::TSaveMenu(TComponent* owner)
    : TScreenModule(owner), records_(new TSaveInfoTbl[SaveSlotCount]) {
  // The panel fields are set from the form definition here, so the copies into the slot arrays
  // below have to come after it.
  platform::ReadForm(this, VN_FORM(Usavemenu));
  SetRootPanel(SaveMenuWin);
  TLuRGBPanel* const slots[] = {ThumbNail01, ThumbNail02, ThumbNail03, ThumbNail04,
                                ThumbNail05, ThumbNail06, ThumbNail07, ThumbNail08};
  TLuRGBText* const tags[] = {SaveTag01, SaveTag02, SaveTag03, SaveTag04,
                              SaveTag05, SaveTag06, SaveTag07, SaveTag08};
  TLuRGBText* const infos[] = {SaveInfo01, SaveInfo02, SaveInfo03, SaveInfo04,
                               SaveInfo05, SaveInfo06, SaveInfo07, SaveInfo08};
  std::copy(std::begin(slots), std::end(slots), slotPanel_);
  std::copy(std::begin(tags), std::end(tags), tagText_);
  std::copy(std::begin(infos), std::end(infos), infoText_);

  // The first screen of a run starts from the page of the user's last save, or from page 0 when
  // the stored value is out of range. Later screens take the page the previous one left behind.
  if (RememberedPage < 0)
    RememberedPage = UserConfig.LastSavePos >= 0 && UserConfig.LastSavePos < kPageCount
                         ? UserConfig.LastSavePos
                         : 0;
  page_ = RememberedPage;
}

// Release is called here, not left to the base destructor, because by then the virtual
// ReleaseModule would no longer reach this class.
TSaveMenu::~TSaveMenu() {
  RememberedPage = page_;
  Release();
  if (SaveMenu == this) SaveMenu = nullptr;
}

// Brings back the state before any screen has ended, so the next constructor reads UserConfig
// again.
void TSaveMenu::ForgetPageForTesting() {
  RememberedPage = -1;
}

const platform::TClassInfo& TSaveMenu::StaticClass() {
  using T = TSaveMenu;
  // The static's initializer runs once, so the class is registered a single time however often
  // this is called.
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TSaveMenu");
    b.Field("SaveMenuWin", &T::SaveMenuWin)
        .Field("ThumbNail01", &T::ThumbNail01)
        .Field("ThumbNail02", &T::ThumbNail02)
        .Field("ThumbNail03", &T::ThumbNail03)
        .Field("ThumbNail04", &T::ThumbNail04)
        .Field("ThumbNail05", &T::ThumbNail05)
        .Field("ThumbNail06", &T::ThumbNail06)
        .Field("ThumbNail07", &T::ThumbNail07)
        .Field("ThumbNail08", &T::ThumbNail08)
        .Field("SaveTag01", &T::SaveTag01)
        .Field("SaveTag02", &T::SaveTag02)
        .Field("SaveTag03", &T::SaveTag03)
        .Field("SaveTag04", &T::SaveTag04)
        .Field("SaveTag05", &T::SaveTag05)
        .Field("SaveTag06", &T::SaveTag06)
        .Field("SaveTag07", &T::SaveTag07)
        .Field("SaveTag08", &T::SaveTag08)
        .Field("SaveInfo01", &T::SaveInfo01)
        .Field("SaveInfo02", &T::SaveInfo02)
        .Field("SaveInfo03", &T::SaveInfo03)
        .Field("SaveInfo04", &T::SaveInfo04)
        .Field("SaveInfo05", &T::SaveInfo05)
        .Field("SaveInfo06", &T::SaveInfo06)
        .Field("SaveInfo07", &T::SaveInfo07)
        .Field("SaveInfo08", &T::SaveInfo08)
        .Field("LightPanel", &T::LightPanel)
        .Field("NewIcon", &T::NewIcon)
        .Field("PageBtnL", &T::PageBtnL)
        .Field("PageBtnR", &T::PageBtnR)
        .Field("PageNum", &T::PageNum)
        .Field("CloseBtn", &T::CloseBtn);
    b.Handler("ThumbNailDraw", &T::ThumbNailDraw)
        .Handler("PageBtnLClick", &T::PageBtnLClick)
        .Handler("PageBtnRClick", &T::PageBtnRClick)
        .Handler("ThumbNailClick", &T::ThumbNailClick)
        .Handler("ThumbNailMouseEnter", &T::ThumbNailMouseEnter)
        .Handler("CloseBtnClick", &T::CloseBtnClick)
        .Handler("DefaultMouseDown", &T::DefaultMouseDown)
        .Handler("CloseBtnMouseEnter", &T::CloseBtnMouseEnter);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TSaveMenu)

// ---- Init and Release ----------------------------------------------------------------

bool TSaveMenu::InitModule() {
  // The page buttons work without their pictures (the keys turn the pages
  // too): a missing or damaged one only counts.
  for (auto [button, base] :
       {std::pair{PageBtnL, "SaveBtnLeft"}, std::pair{PageBtnR, "SaveBtnRight"}}) {
    bool loaded = false;
    // Caught for each button, so that an exception from one picture neither skips the other nor
    // fails the whole Init.
    try {
      loaded = LoadProgramImage(button, Files(), base);
    } catch (const Exception&) {
      loaded = false;
    }
    if (!loaded) CountLoadFailure();
  }
  const RvPixFormat format = ScreenFormat();
  for (int i = 0; i < kSlotsPerPage; ++i) {
    // Two buffers a slot: the picture now shown, and a copy of the one before it that the fade
    // starts from.
    slotPicture_[i] = NewSlotBuffer(format);
    prevPicture_[i] = NewSlotBuffer(format);
    if (!slotPicture_[i] || !prevPicture_[i]) return false;
    slotPanel_[i]->SetMaskMode(mmCustom);
  }
  // Always 32-bit, whatever the screen's depth: it receives the four-byte pixels of the records,
  // and PutThumbnail converts from there.
  thumbnailBits_ = NewSlotBuffer(pf32_888);
  return thumbnailBits_ != nullptr;
}

// Close comes first, since it gives back what Open made, while the buffers and button pictures
// below belong to Init.
void TSaveMenu::ReleaseModule() {
  if (IsMade()) Close();
  FreeBuffers();
  ReleaseProgramImage(PageBtnL);
  ReleaseProgramImage(PageBtnR);
}

void TSaveMenu::FreeBuffers() {
  for (int i = 0; i < kSlotsPerPage; ++i) {
    slotPicture_[i].reset();
    prevPicture_[i].reset();
  }
  thumbnailBits_.reset();
}

// ---- Open and Close --------------------------------------------------------------------

bool TSaveMenu::Open(int mode, TLuRGBBits* thumbnailSource) {
  // Closing first frees the thumbnail and text buffers of an earlier Open, so the screen can be
  // opened again in another mode without a Close between.
  Close();
  mode_ = mode;
  if (!IsMade()) return true;
  if (!LoadPanelImage(SaveMenuWin, Files(), mode == 0 ? "SaveBaseS.png" : "SaveBaseL.png"))
    CountLoadFailure();
  const RvPixFormat format = ScreenFormat();
  for (int i = 0; i < kSlotsPerPage; ++i) {
    if (!tagText_[i]->MakeBuffer(format)) CountLoadFailure();
    if (!infoText_[i]->MakeBuffer(format)) CountLoadFailure();
  }
  // The screen owns this thumbnail until Close frees it through MemMan. It stays null without a
  // source, and DoSave passes it on as it is.
  if (thumbnailSource) saveThumbnail_ = MakeThumbnail(thumbnailSource);
  std::fill(std::begin(hasPicture_), std::end(hasPicture_), 0);
  std::fill(std::begin(hadPicture_), std::end(hadPicture_), 0);
  // With no focus set, the Refresh below ends with nothing focused and chosen_ at -1; as the page
  // does not change either, the screen opens without a fade.
  slotFocus_ = -1;
  chosen_ = -1;
  fadeStep_ = -1;
  opened_ = true;
  // Drops what an earlier opening read, so files changed since then are read again as their pages
  // come up.
  ClearSlotInfo();
  Refresh();
  return true;
}

void TSaveMenu::Close() {
  if (!opened_) return;
  opened_ = false;
  ReleasePanelImage(SaveMenuWin);
  for (int i = 0; i < kSlotsPerPage; ++i) {
    tagText_[i]->ReleaseBuffer();
    infoText_[i]->ReleaseBuffer();
  }
  if (saveThumbnail_ && MemMan) RvMemDelete(MemMan, saveThumbnail_);
  saveThumbnail_ = nullptr;
}

// Nothing to do here: the fade is stepped in InputProc.
void TSaveMenu::UpdateProc(int) {}

// ---- Slot records ------------------------------------------------------------------------

void TSaveMenu::ClearSlotInfo() {
  for (int i = 0; i < SaveSlotCount; ++i) records_[i].read = false;
}

// Fills one record from its file. found says that there is a file at all, exists that it was read
// whole: overwriting asks on found, while showing and loading need exists. read is set even on
// failure, so a bad slot is not tried again at each page turn, only after ClearSlotInfo or a
// direct call.
void TSaveMenu::ReadSlotInfo(int slot) {
  if (slot < 0 || slot >= SaveSlotCount) return;
  TSaveInfoTbl& r = records_[slot];
  // Cleared first, so that a slot read again never keeps an earlier title or
  // picture.
  r.found = r.exists = r.dated = false;
  r.title = RvString();
  r.year = r.month = r.day = r.hour = r.minute = 0;
  std::memset(r.thumbnail, 0, sizeof r.thumbnail);
  auto info = std::unique_ptr<TSlotSaveInfo>(new (std::nothrow) TSlotSaveInfo);
  if (info) {
    // Slots count from 0 in this screen and from 1 in the save functions, so slot 0 is save 1.
    const bool whole = ReadSlotSaveInfo(slot + 1, info.get());
    r.found = info->found;
    if (whole) {
      r.exists = true;
      r.dated = info->dated;
      if (info->dated) {
        r.year = info->date.year;
        r.month = info->date.month;
        r.day = info->date.day;
        r.hour = info->date.hour;
        r.minute = info->date.minute;
      }
      r.title = GetSceneTitle(info->stage, kTitleDashes);
      // A scene without a title still gets a row of dashes, so the tag of a valid save is never
      // blank.
      if (r.title.IsEmpty()) r.title = RvString(std::string(kTitleDashes, '-').c_str());
      if (info->hasThumbnail) std::memcpy(r.thumbnail, info->thumbnail, sizeof r.thumbnail);
    }
  }
  r.read = true;
}

// Month, day and hour are padded with spaces and minutes with a zero, which keeps the length
// constant: 2004, 3, 7, 9, 5 gives "2004/ 3/ 7  9:05". An undated save gives an empty string.
RvString TSaveMenu::FormatSaveDate(const TSaveInfoTbl& info) {
  if (!info.dated) return RvString();
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%2d/%2d %2d:%02d", info.year, info.month, info.day,
                info.hour, info.minute);
  return RvString(text);
}

void TSaveMenu::PutThumbnail(int index, const TSaveInfoTbl& info) {
  TLuRGBBits* staging = thumbnailBits_.get();
  TLuRGBBits* picture = slotPicture_[index].get();
  if (!staging || !picture || !staging->Lock()) return;
  const int rowBytes = kThumbnailWidth * 4;
  // Copied row by row, because the record's rows are packed while the buffer's are Pitch() bytes
  // apart; the signed offset also serves a negative pitch.
  for (int y = 0; y < kThumbnailHeight; ++y)
    std::memcpy(staging->Bits() + static_cast<std::ptrdiff_t>(y) * staging->Pitch(),
                info.thumbnail + y * rowBytes, rowBytes);
  staging->Unlock();
  picture->ConvertCopy(0, 0, staging, 0, 0, kThumbnailWidth, kThumbnailHeight);
}

// ---- Pages and focus --------------------------------------------------------------------

void TSaveMenu::ShowPage(int page) {
  page = std::clamp(page, 0, kPageCount - 1);
  const int oldPage = page_;
  const bool fading = fadeStep_ >= 0;
  page_ = page;
  PageNum->SetBlockIndex(page);
  LightPanel->Hide();
  // Reset before SetSlotFocus(0) below, which would otherwise return early when slot 0 had the
  // focus already and leave chosen_ on the old page.
  slotFocus_ = -1;
  chosen_ = -1;
  for (int i = 0; i < kSlotsPerPage; ++i) {
    // The old picture is kept before PutThumbnail overwrites it. When a page is turned during a
    // fade none is kept, and the new pictures fade in alone.
    if (hasPicture_[i] && !fading && slotPicture_[i] && prevPicture_[i]) {
      hadPicture_[i] = 1;
      prevPicture_[i]->Draw(0, 0, slotPicture_[i].get(), 0, 0, kThumbnailWidth, kThumbnailHeight);
    } else {
      hadPicture_[i] = 0;
    }
    // The clamp keeps this below kPageCount * kSlotsPerPage, a range that SaveSlotCount must
    // cover.
    const int slot = page * kSlotsPerPage + i;
    if (!records_[slot].read) ReadSlotInfo(slot);
    const TSaveInfoTbl& r = records_[slot];
    if (r.exists) {
      tagText_[i]->SetText(r.title);
      tagText_[i]->Show();
      infoText_[i]->SetText(FormatSaveDate(r));
      infoText_[i]->Show();
      PutThumbnail(i, r);
      hasPicture_[i] = 1;
    } else {
      tagText_[i]->Hide();
      infoText_[i]->Hide();
      hasPicture_[i] = 0;
    }
  }
  SetSlotFocus(0);
  SaveMenuWin->SetModify();
  fadeStep_ = page == oldPage ? -1 : 0;
}

// ShowPage moves the focus to the first slot, so the focus is noted before and put back after; -1
// clears it again.
void TSaveMenu::Refresh() {
  const int focus = slotFocus_;
  ShowPage(page_);
  SetSlotFocus(focus);
}

// Moves the light and sets chosen_ to the slot's number over all pages: index 5 on page 2 is slot
// 21. An index out of range means no focus and no choice. Slots run down two columns of four, so
// index 5 puts the light at x = 117 + 408 = 525, y = 84 + 97 = 181.
void TSaveMenu::SetSlotFocus(int index) {
  if (index < 0 || index >= kSlotsPerPage) index = -1;
  if (index == slotFocus_) return;
  if (slotFocus_ >= 0) slotPanel_[slotFocus_]->SetModify();
  slotFocus_ = index;
  if (index >= 0) {
    LightPanel->SetOffsetX(117 + 408 * (index / 4));
    LightPanel->SetOffsetY(84 + 97 * (index % 4));
    LightPanel->Show();
    slotPanel_[index]->SetModify();
    chosen_ = page_ * kSlotsPerPage + index;
  } else {
    LightPanel->Hide();
    chosen_ = -1;
  }
}

// ---- Saving and loading -------------------------------------------------------------------

void TSaveMenu::ChooseSlot() {
  if (chosen_ < 0) return;
  if (mode_ != 0) {
    DoLoad();
    return;
  }
  // A damaged file asks too: saving over it replaces what is there.
  if (records_[chosen_].found && UserConfig.SaveConfirm) {
    // While the box is busy (or not there) the choice is dropped.
    if (DlgUnit && !DlgUnit->IsActive()) {
      DlgUnit->Setup(TDlgUnit::kModeNoFocus, 1);
      // The answer arrives later in OverwriteDlgEvent, which saves to whatever chosen_ holds at
      // that time.
      DlgUnit->SetCallback(
          RvMethodCallback1<TSaveMenu, bool, int>(this, &TSaveMenu::OverwriteDlgEvent));
      DlgUnit->Show();
    }
    return;
  }
  DoSave();
}

bool TSaveMenu::OverwriteDlgEvent(int code) {
  if (code == seClosed && DlgUnit) {
    DlgUnit->Hide();
    // Unhooked before DoSave, whose event may lead the owner to close this screen while the box
    // would still point at it.
    DlgUnit->SetCallback({});
    if (DlgUnit->GetResult()) DoSave();
  }
  return true;
}

void TSaveMenu::DoSave() {
  if (chosen_ < 0) return;
  // Kept in a local, because Refresh below sets chosen_ anew.
  const int slot = chosen_;
  const bool saved = SaveGame(slot + 1, saveThumbnail_);
  // The slot is shown anew before the owner hears of it, since the owner
  // may close the screen on the event.
  ReadSlotInfo(slot);
  Refresh();
  if (saved) {
    // Holds a page, not a slot: slot 21 stores 2, which the constructor reads back as the starting
    // page.
    UserConfig.LastSavePos = slot / kSlotsPerPage;
    SendEvent(seDecided);
  } else {
    PlaySystemSe(2);
  }
}

void TSaveMenu::DoLoad() {
  // A slot that was not read whole is refused before LoadGame is called; a refusal or a failed
  // load only sounds, and the screen stays.
  if (chosen_ >= 0 && records_[chosen_].exists && LoadGame(chosen_ + 1)) {
    SendEvent(seDecided);
  } else {
    PlaySystemSe(2);
  }
}

// ---- Input ------------------------------------------------------------------------------------

void TSaveMenu::Cancel() {
  PlaySystemSe(1);
  chosen_ = -1;
  SendEvent(seClosed);
}

// One action a call, the first button that matches winning over the rest and over the direction
// keys.
void TSaveMenu::InputProc(int ticks, TDInputUnit* input) {
  if (!input || !opened_) return;
  if (input->IsButtonRepeat(0)) {
    if (chosen_ >= 0) ChooseSlot();
  } else if (input->IsButtonRepeat(1)) {
    Cancel();
  } else if (input->IsButtonRepeat(4)) {
    PageBtnLClick(PageBtnL);
  } else if (input->IsButtonRepeat(5)) {
    PageBtnRClick(PageBtnR);
  } else {
    const int dir = input->GetDirRepeat();
    const int f = slotFocus_;
    // -2 means no move, as -1 already stands for no focus.
    int to = -2;
    if (dir == idUp || dir == idDown || dir == idRight || dir == idLeft) {
      if (f < 0) {
        to = 0;
      } else if (dir == idUp) {
        // Up and down wrap within a column of four: up from 4 goes to 7, down from 3 to 0. Left or
        // right from 2 goes to 6.
        to = f % 4 == 0 ? f + 3 : f - 1;
      } else if (dir == idDown) {
        to = f % 4 == 3 ? f - 3 : f + 1;
      } else {
        to = f > 3 ? f - 4 : f + 4;  // left and right both swap the column
      }
    }
    if (to != -2) {
      PlaySystemSe(3);
      SetSlotFocus(to);
    }
  }
  // One step a call, however many ticks have passed. This follows the input, so a page turned in
  // this call is already at step 1. Passing kFadeSteps ends the fade, and the slots are marked
  // once more to be drawn in their settled state.
  if (ticks >= 1 && fadeStep_ >= 0) {
    if (++fadeStep_ > kFadeSteps) fadeStep_ = -1;
    for (TLuRGBPanel* p : slotPanel_) p->SetModify();
  }
}

// ---- Handlers
// ------------------------------------------------------------------------------------

int TSaveMenu::SlotOfSender(TObject* sender) const {
  for (int i = 0; i < kSlotsPerPage; ++i)
    if (sender == slotPanel_[i]) return i;
  return -1;
}

void TSaveMenu::PageBtnLClick(TObject*) {
  if (page_ <= 0) {
    PlaySystemSe(2);
    return;
  }
  PlaySystemSe(3);
  ShowPage(page_ - 1);
}

void TSaveMenu::PageBtnRClick(TObject*) {
  if (page_ >= kPageCount - 1) {
    PlaySystemSe(2);
    return;
  }
  PlaySystemSe(3);
  ShowPage(page_ + 1);
}

void TSaveMenu::ThumbNailClick(TObject* sender) {
  const int i = SlotOfSender(sender);
  if (i < 0) return;
  PlaySystemSe(0);
  SetSlotFocus(i);
  ChooseSlot();
}

void TSaveMenu::ThumbNailMouseEnter(TObject* sender) {
  // Hovering moves chosen_ along with the focus, so button 0 then acts on the slot under the
  // mouse.
  const int i = SlotOfSender(sender);
  if (i < 0) return;
  PlaySystemSe(3);
  SetSlotFocus(i);
}

void TSaveMenu::CloseBtnClick(TObject*) {
  PlaySystemSe(0);
  chosen_ = -1;
  SendEvent(seClosed);
}

void TSaveMenu::DefaultMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  if (button == mbRight) Cancel();
}

void TSaveMenu::CloseBtnMouseEnter(TObject*) {
  PlaySystemSe(3);
}

// ---- Drawing
// --------------------------------------------------------------------------------------

int TSaveMenu::FadeLevel(int t, int index) {
  // i / 3, not i / 4: the delays of slots 0..7 are 0, 1, 2, 4, 1, 2, 4, 5.
  return 16 * std::clamp(t - (index / 3 + index % 4), 0, 8);
}

// Paints one slot over the window's picture. Levels run to 128: the focused slot is drawn in full,
// the others at half strength. A slot with neither an old nor a new picture leaves dest untouched.
bool TSaveMenu::ThumbNailDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                              int dx, int dy) {
  const int i = SlotOfSender(sender);
  if (i < 0 || !dest) return true;
  TLuRGBBits* now = hasPicture_[i] ? slotPicture_[i].get() : nullptr;
  TLuRGBBits* old = fadeStep_ >= 0 && hadPicture_[i] ? prevPicture_[i].get() : nullptr;
  const bool focused = i == slotFocus_;
  if (fadeStep_ < 0) {
    if (!now) return true;
    if (focused) {
      dest->Draw(x, y, now, sx, sy, dx, dy);
    } else {
      dest->AlphaBlend(x, y, now, sx, sy, dx, dy, 64);
    }
    return true;
  }
  // From 0 (old page) to 128 (new page), later for slots with a longer delay: at step 6 slot 0 is
  // at 96 and slot 7 at 16.
  const int h = FadeLevel(fadeStep_, i);
  if (old && now) {
    if (focused) {
      dest->AlphaBlend(x, y, old, sx, sy, now, sx, sy, dx, dy, h);
    } else {
      // Two blends in a row that together keep the half strength. The second one weakens the first
      // by (256 - h) / 256, so the first is raised to make up for it: at h = 64 the old picture
      // goes in at 42 and the new at 32, which leaves each about a quarter of the result.
      dest->AlphaBlend(x, y, old, sx, sy, dx, dy, ((128 - h) * 128) / (256 - h));
      if (h / 2 > 0) dest->AlphaBlend(x, y, now, sx, sy, dx, dy, h / 2);
    }
  } else if (now) {
    dest->AlphaBlend(x, y, now, sx, sy, dx, dy, focused ? h : h / 2);
  } else if (old) {
    dest->AlphaBlend(x, y, old, sx, sy, dx, dy, focused ? 128 - h : (128 - h) / 2);
  }
  return true;
}
