// The save and load screen: 72 slots on 9 pages of 8, each showing the
// thumbnail of the scene it was saved in, the scene's title and the time the
// file was last written. In save mode a chosen slot is written at once, or
// after a Yes in the overwrite confirmation when it already holds a file; in
// load mode a chosen slot that reads whole is loaded. Flipping the page
// cross-fades the slot pictures in a staggered wave.
//
// It reports to its owner with seDecided after a save or load that worked
// and with seClosed when the player leaves it. The page shown last is kept
// for the next instance, and saved as the user setting LastSavePos.
//
// Slot records are read lazily: a page reads its eight files the first time
// it is shown after Open, a save re-reads its slot. A slot whose file exists
// but does not read whole shows empty and cannot be loaded; saving over it
// asks first, as over a good save. Game thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Rvstring.h"
#include "game/Gamesave.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"
#include "widgets/Lurgbtext.h"

class TDInputUnit;
class TLuRGBBits;

// What the screen knows of one slot since it was opened.
struct TSaveInfoTbl {
  bool read = false;    // filled from the file since the screen opened
  bool found = false;   // a file is there, whole or damaged (saving over it asks)
  bool exists = false;  // the file reads whole: shown and loadable
  RvString title;       // the scene's title, or 23 '-'
  bool dated = false;   // the date fields hold the file's time
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  unsigned char thumbnail[SlotExtraMax] = {};  // 154 x 86 pixels of 4 bytes; zero without one
};

class TSaveMenu : public TScreenModule {
 public:
  static constexpr int kSlotsPerPage = 8;
  static constexpr int kPageCount = SaveSlotCount / kSlotsPerPage;  // 9
  static constexpr int kFadeSteps = 12;
  static constexpr int kTitleDashes = 23;

  explicit TSaveMenu(TComponent* owner);
  ~TSaveMenu() override;
  TSaveMenu(const TSaveMenu&) = delete;
  TSaveMenu& operator=(const TSaveMenu&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init, Release, SetCallback, Attach and Detach are the module's own.
  // mode 0 save, 1 load; the thumbnail source is the picture a save takes
  // its thumbnail from (none for loading). Always true.
  bool Open(int mode, TLuRGBBits* thumbnailSource);
  // Frees the base picture, the texts' buffers and the save thumbnail.
  void Close();
  int GetMode() const { return mode_; }
  // The screen has nothing to animate between inputs; the cross-fade steps
  // with the input hook.
  void UpdateProc(int ticks);
  void InputProc(int ticks, TDInputUnit* input);

  // ---- Operations (the handlers and the input hook run them) ----
  void ReadSlotInfo(int slot);
  void ClearSlotInfo();
  void Refresh();
  void ShowPage(int page);
  void SetSlotFocus(int index);
  void DoSave();
  void DoLoad();
  void ChooseSlot();
  bool OverwriteDlgEvent(int code);

  // ---- What tests and the owner read ----
  int GetPage() const { return page_; }
  int GetSlotFocus() const { return slotFocus_; }
  int GetChosenSlot() const { return chosen_; }
  int GetFadeStep() const { return fadeStep_; }
  const TSaveInfoTbl& GetSlotInfo(int slot) const { return records_[slot]; }
  bool HasPicture(int index) const { return hasPicture_[index] != 0; }
  bool HadPicture(int index) const { return hadPicture_[index] != 0; }
  TLuRGBBits* GetSaveThumbnail() const { return saveThumbnail_; }
  TLuRGBBits* GetSlotPicture(int index) const { return slotPicture_[index].get(); }
  TLuRGBBits* GetPreviousPicture(int index) const { return prevPicture_[index].get(); }
  // The next instance takes LastSavePos again, as at program start.
  static void ForgetPageForTesting();
  // The cross-fade level 0..128 of slot index i at fade step t.
  static int FadeLevel(int t, int index);
  // The date as the slot shows it: "2026/ 1/ 5  9:07".
  static RvString FormatSaveDate(const TSaveInfoTbl& info);

  // ---- Handlers ----
  bool ThumbNailDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                     int dy);
  void PageBtnLClick(TObject* sender);
  void PageBtnRClick(TObject* sender);
  void ThumbNailClick(TObject* sender);
  void ThumbNailMouseEnter(TObject* sender);
  void CloseBtnClick(TObject* sender);
  void DefaultMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void CloseBtnMouseEnter(TObject* sender);

  TLuRGBPanel* SaveMenuWin = nullptr;
  TLuRGBPanel* ThumbNail01 = nullptr;
  TLuRGBPanel* ThumbNail02 = nullptr;
  TLuRGBPanel* ThumbNail03 = nullptr;
  TLuRGBPanel* ThumbNail04 = nullptr;
  TLuRGBPanel* ThumbNail05 = nullptr;
  TLuRGBPanel* ThumbNail06 = nullptr;
  TLuRGBPanel* ThumbNail07 = nullptr;
  TLuRGBPanel* ThumbNail08 = nullptr;
  TLuRGBText* SaveTag01 = nullptr;
  TLuRGBText* SaveTag02 = nullptr;
  TLuRGBText* SaveTag03 = nullptr;
  TLuRGBText* SaveTag04 = nullptr;
  TLuRGBText* SaveTag05 = nullptr;
  TLuRGBText* SaveTag06 = nullptr;
  TLuRGBText* SaveTag07 = nullptr;
  TLuRGBText* SaveTag08 = nullptr;
  TLuRGBText* SaveInfo01 = nullptr;
  TLuRGBText* SaveInfo02 = nullptr;
  TLuRGBText* SaveInfo03 = nullptr;
  TLuRGBText* SaveInfo04 = nullptr;
  TLuRGBText* SaveInfo05 = nullptr;
  TLuRGBText* SaveInfo06 = nullptr;
  TLuRGBText* SaveInfo07 = nullptr;
  TLuRGBText* SaveInfo08 = nullptr;
  TLuRGBSimple* LightPanel = nullptr;
  TLuRGBPanel* NewIcon = nullptr;
  TLuRGBPBtn* PageBtnL = nullptr;
  TLuRGBPBtn* PageBtnR = nullptr;
  TLuRGBPanel* PageNum = nullptr;
  TLuRGBPBtn* CloseBtn = nullptr;

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  // Slot index i of the panel, by its Tag; -1 for any other sender.
  int SlotOfSender(TObject* sender) const;
  // The record's thumbnail bytes into slot picture i, at the screen depth.
  void PutThumbnail(int index, const TSaveInfoTbl& info);
  void Cancel();
  void FreeBuffers();

  std::int32_t mode_ = 0;
  TLuRGBBits* saveThumbnail_ = nullptr;  // from MemMan
  TLuRGBPanel* slotPanel_[kSlotsPerPage] = {};
  TLuRGBText* tagText_[kSlotsPerPage] = {};
  TLuRGBText* infoText_[kSlotsPerPage] = {};
  std::unique_ptr<TSaveInfoTbl[]> records_;
  std::int32_t page_ = 0;
  std::int32_t slotFocus_ = -1;
  std::int32_t chosen_ = -1;
  std::unique_ptr<TLuRGBBits> slotPicture_[kSlotsPerPage];
  std::unique_ptr<TLuRGBBits> prevPicture_[kSlotsPerPage];
  std::unique_ptr<TLuRGBBits> thumbnailBits_;  // 32-bit staging for the stored bytes
  std::int32_t hasPicture_[kSlotsPerPage] = {};
  std::int32_t hadPicture_[kSlotsPerPage] = {};
  std::int32_t fadeStep_ = -1;
  bool opened_ = false;
};

// The screen while it exists; null otherwise.
extern TSaveMenu* SaveMenu;
