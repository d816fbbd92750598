// The album of the title: five pages of sixteen thumbnails for 65 entries,
// each entry a list of up to 25 pictures and movies that the player has
// seen (the album flags of the system record, which the stage sets), named
// by "AlbumTbl.csv". A page change cross-fades the thumbnails in a wave from
// the top left. A thumbnail opens the viewer, which shows the entry's
// unlocked pictures one by one with a cross-fade of the main window's
// transition engine (from "EvBG.pak", else the folder "EvBG_Pak") and plays
// its movies from "Movie\" in a panel. Mouse, wheel, keys and joystick; the
// close button, logical button 1 or a right click end the game thread's
// wait with request 0.
//
// Game thread only; the two draw hooks run on whichever thread redraws
// while a viewer cross-fade runs.
#pragma once

#include <cstdint>

#include "devices/Dshow.h"
#include "foundation/Rvrect.h"
#include "foundation/Rvstring.h"
#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"

class RvFileMan;
class RvStream;
class TDInputUnit;
class TLuAlpha;
class TLuRGBBits;
struct TSystemStat;
namespace DirectX {
class TDSurface;
}

class TAlbumMenu : public TScreenModule {
 public:
  static constexpr int kEntries = 65;
  static constexpr int kItems = 25;  // counted ids per entry at most
  static constexpr int kGrid = 16;
  static constexpr int kPages = 5;
  static constexpr int kThumbWidth = 184;
  static constexpr int kThumbHeight = 104;
  static constexpr int kFirstMovie = 680;  // ids below are pictures
  static constexpr int kSkipDelay = 30;    // input steps before a movie may be skipped
  static constexpr int kFadeEnd = 13;      // the last step of a page's cross-fade
  static constexpr int kViewerTrack = 3;

  // What the viewer does.
  enum TViewer : int {
    vwGrid = 0,
    vwOpening = 1,  // fading into a picture
    vwShown = 2,
    vwClosing = 3,  // fading back to the grid
  };

  // The unlocked items of every entry, as the table and the flags give them.
  struct TTable {
    std::int32_t ids[kEntries][kItems];  // -1 beyond the count
    std::int32_t counts[kEntries];
    std::uint8_t hasMovie[kEntries];
    TTable();
  };

  explicit TAlbumMenu(TComponent* owner);
  ~TAlbumMenu() override;
  TAlbumMenu(const TAlbumMenu&) = delete;
  TAlbumMenu& operator=(const TAlbumMenu&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Reads a marked table into table (emptied first): each data row is an
  // entry number 0..64 (other rows are skipped) and its item ids, ended by
  // a 0; an id counts when its album flag (id - 500) is set in system, at
  // most 25 an entry, rows of the same entry adding up.
  static void ReadTable(RvStream* stream, const TSystemStat& system, TTable& table);
  // The movie file of a movie id (680 and above), in the folder "Movie\".
  static RvString MovieFile(int id);

  // Once: the table read and page 0 shown.
  void Open();
  // Before each showing: page 0 shown anew.
  void ResetPage();
  // Page p (clamped to 0..4): its frames, thumbnails and movie icons, a
  // cross-fade from the page before when the page changed.
  void ShowPage(int p);
  // Grid index i (0..15, else none) selected.
  void Select(int i);
  // The viewer on entry e's first item; nothing for an entry without one.
  void OpenEntry(int e);
  void NextItem();
  void CloseViewer();

  // The hook.
  void InputProc(int ticks, TDInputUnit* input);
  // The draw hooks while a viewer cross-fade runs.
  void TransitionDraw(DirectX::TDSurface* target, int offsetY);
  void TransitionDrawRect(DirectX::TDSurface* target, int offsetY, RvRectSet* dirty);

  // ---- Published handlers (besides the module base's) ----
  bool ThumbNailDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int w, int h);
  void LeftBtnClick(TObject* sender);
  void RightBtnClick(TObject* sender);
  void ThumbNailMouseEnter(TObject* sender);
  void ThumbNailClick(TObject* sender);
  void CloseBtnClick(TObject* sender);
  void DefaultMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void PicturePanelMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void MoviePanelMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void AlbumPanelMouseWheel(TObject* sender, TShiftState shift, int delta, const TPoint& pos,
                            bool& handled);

  // ---- Published panels ----
  TLuRGBPanel* AlbumPanel = nullptr;
  TLuRGBPanel* Frame01 = nullptr;
  TLuRGBPanel* Frame02 = nullptr;
  TLuRGBPanel* Frame03 = nullptr;
  TLuRGBPanel* Frame04 = nullptr;
  TLuRGBPanel* Frame05 = nullptr;
  TLuRGBPanel* Frame06 = nullptr;
  TLuRGBPanel* Frame07 = nullptr;
  TLuRGBPanel* Frame08 = nullptr;
  TLuRGBPanel* Frame09 = nullptr;
  TLuRGBPanel* Frame10 = nullptr;
  TLuRGBPanel* Frame11 = nullptr;
  TLuRGBPanel* Frame12 = nullptr;
  TLuRGBPanel* Frame13 = nullptr;
  TLuRGBPanel* Frame14 = nullptr;
  TLuRGBPanel* Frame15 = nullptr;
  TLuRGBPanel* Frame16 = nullptr;
  TLuRGBPanel* ThumbNail01 = nullptr;
  TLuRGBPanel* ThumbNail02 = nullptr;
  TLuRGBPanel* ThumbNail03 = nullptr;
  TLuRGBPanel* ThumbNail04 = nullptr;
  TLuRGBPanel* ThumbNail05 = nullptr;
  TLuRGBPanel* ThumbNail06 = nullptr;
  TLuRGBPanel* ThumbNail07 = nullptr;
  TLuRGBPanel* ThumbNail08 = nullptr;
  TLuRGBPanel* ThumbNail09 = nullptr;
  TLuRGBPanel* ThumbNail10 = nullptr;
  TLuRGBPanel* ThumbNail11 = nullptr;
  TLuRGBPanel* ThumbNail12 = nullptr;
  TLuRGBPanel* ThumbNail13 = nullptr;
  TLuRGBPanel* ThumbNail14 = nullptr;
  TLuRGBPanel* ThumbNail15 = nullptr;
  TLuRGBPanel* ThumbNail16 = nullptr;
  TLuRGBPanel* MovIcon01 = nullptr;
  TLuRGBPanel* MovIcon02 = nullptr;
  TLuRGBPanel* MovIcon03 = nullptr;
  TLuRGBPanel* MovIcon04 = nullptr;
  TLuRGBPanel* MovIcon05 = nullptr;
  TLuRGBPanel* MovIcon06 = nullptr;
  TLuRGBPanel* MovIcon07 = nullptr;
  TLuRGBPanel* MovIcon08 = nullptr;
  TLuRGBPanel* MovIcon09 = nullptr;
  TLuRGBPanel* MovIcon10 = nullptr;
  TLuRGBPanel* MovIcon11 = nullptr;
  TLuRGBPanel* MovIcon12 = nullptr;
  TLuRGBPanel* MovIcon13 = nullptr;
  TLuRGBPanel* MovIcon14 = nullptr;
  TLuRGBPanel* MovIcon15 = nullptr;
  TLuRGBPanel* MovIcon16 = nullptr;
  TLuRGBPanel* PagePanel = nullptr;
  TLuRGBPBtn* LeftBtn = nullptr;
  TLuRGBPBtn* RightBtn = nullptr;
  TLuRGBSimple* SelectPanel = nullptr;
  TLuRGBPBtn* CloseBtn = nullptr;
  TLuRGBPanel* PicturePanel = nullptr;
  TLuRGBPanel* MoviePanel = nullptr;

  // ---- State, for tests ----
  const TTable& GetTable() const { return table_; }
  int GetPage() const { return page_; }
  int GetSelected() const { return selected_; }
  int GetFadeTimer() const { return fadeTimer_; }
  int GetViewer() const { return viewer_; }
  int GetEntry() const { return entry_; }
  int GetItem() const { return item_; }
  bool GetIsMovie() const { return isMovie_ != 0; }
  int GetSkipDelay() const { return skipDelay_; }
  bool GetLoaded(int i) const { return i >= 0 && i < kGrid && loaded_[i]; }
  bool GetOldValid(int i) const { return i >= 0 && i < kGrid && oldValid_[i]; }
  TLuRGBPanel* Thumb(int i) const { return i >= 0 && i < kGrid ? thumbs_[i] : nullptr; }
  TLuRGBPanel* Frame(int i) const { return i >= 0 && i < kGrid ? frames_[i] : nullptr; }
  TLuRGBPanel* MovIcon(int i) const { return i >= 0 && i < kGrid ? movIcons_[i] : nullptr; }
  TDShowStat& GetMovie() { return movie_; }

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  void ShowItem();
  // The viewer's first frame: the screen captured now; the second drawn by
  // draw. A cross-fade from one to the other with the draw hooks; false
  // (the frames freed) when it cannot start.
  template <class Draw>
  bool CrossFade(Draw draw);
  void InstallDrawHooks();
  void ClearDrawHooks();
  // Track 3 on music channel 0, unless it plays there already.
  void PlayViewerTrack();
  void ViewerInput(int ticks, TDInputUnit* input);
  void GridInput(TDInputUnit* input);
  void FreePicture();
  // The entry grid index i shows on this page; -1 past the last entry.
  int EntryAt(int i) const;

  RvFileMan* bgFiles_ = nullptr;
  TLuRGBPanel* frames_[kGrid] = {};
  TLuRGBPanel* thumbs_[kGrid] = {};
  TLuRGBPanel* movIcons_[kGrid] = {};
  TTable table_;
  std::int32_t page_ = -1;
  std::int32_t selected_ = -1;
  TLuRGBBits* thumbNew_[kGrid] = {};
  TLuRGBBits* thumbOld_[kGrid] = {};
  TLuRGBBits* movIcon_ = nullptr;
  TLuAlpha* movIconAlpha_ = nullptr;
  std::uint8_t loaded_[kGrid] = {};
  std::uint8_t oldValid_[kGrid] = {};
  std::int32_t fadeTimer_ = -1;
  std::uint8_t viewer_ = vwGrid;
  std::int32_t entry_ = 0;
  std::int32_t item_ = 0;
  std::uint32_t isMovie_ = 0;
  std::int32_t skipDelay_ = 0;
  TLuRGBBits* picture_ = nullptr;
  bool hooked_ = false;  // the draw hooks are this module's
  TDShowStat movie_;
};

extern TAlbumMenu* AlbumMenu;
