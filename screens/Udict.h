// The glossary, DictUnit: up to 160 terms, each a title and up to five lines
// of explanation, from "Dict.txt" in the order of "DictSort.txt". In the
// list mode it shows six titles at a time with a cursor, a scroll bar and the
// mouse wheel, and the selected term's explanation below (the title opens it
// so). In the term mode it shows two given terms one above the other (the
// scene opens it so for the term just met and the one before), and the
// player may switch to the list and back. Closing reports "closed" to the
// owner when one is set (the scene), else ends the game thread's wait with
// request 0 (the title).
//
// Game thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "screens/Udicttable.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"
#include "widgets/Lurgbtext.h"

class TDInputUnit;
class TGlyphMaker;
class TLuAlpha;
class TLuRGBBits;

class TDictUnit : public TScreenModule {
 public:
  static constexpr int kRows = 6;
  static constexpr int kRowPitch = 34;
  // The slider's travel inside the scroll area.
  static constexpr int kSliderTravel = 183;
  static constexpr int kBlinkSteps = 16;

  explicit TDictUnit(TComponent* owner);
  ~TDictUnit() override;
  TDictUnit(const TDictUnit&) = delete;
  TDictUnit& operator=(const TDictUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Init, Release, SetCallback, Attach and Detach are the module's own; Init
  // reads the two files (a missing one leaves its part empty) and answers
  // false when a picture, the text maker or a text layer cannot be made.

  // mode 0 the list of all terms, 1 the two given terms (entries outside
  // 0..159 show nothing).
  void Open(int mode, int entry, int previous);
  // The glossary has no update of its own; the owners call this for form.
  void UpdateProc(int ticks);
  // The cursor's blink, and logical button 1 closes.
  void InputProc(int ticks, TDInputUnit* input);

  // ---- Operations of the handlers ----
  // Shows the list from position s when 0 <= s <= the maximum scroll.
  void ShowList(int s);
  // Selects list row r (0..5) and shows its entry below.
  void SelectRow(int r);
  // Shows the entry's lines in text panel 0 or 1; a negative entry hides it.
  void ShowEntry(int panel, int entry);
  // The cursor on list row r in the list mode, else hidden.
  void SetCursor(int r);
  void UpdateSlider();
  // The row under a point of DictText1 (6 hides the cursor), -1 outside.
  static int RowAt(int y);
  // The list position under a point of ScrollArea.
  int ScrollAt(int y) const;

  // ---- State, for the owners and tests ----
  int GetMode() const { return mode_; }
  bool GetSwitchable() const { return switchable_ != 0; }
  int GetScroll() const { return scroll_; }
  int GetCursor() const { return cursor_; }
  int GetBlink() const { return blink_; }
  int GetEntryCount() const { return table_.count; }
  int GetMaxScroll() const { return maxScroll_; }
  int GetTerm(int i) const { return i == 0 ? termA_ : termB_; }
  const dict::TDictTable& Table() const { return table_; }
  TLuAlpha* TextLayer(int panel) const;
  // Renders through this maker in place of the text maker (tests use one
  // that needs no font); null puts the text maker back.
  void SetGlyphMakerForTesting(TGlyphMaker* maker);

  // ---- Published handlers ----
  void DictWinMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void DictWinMouseWheel(TObject* sender, TShiftState shift, int delta, const TPoint& pos,
                         bool& handled);
  void DictTextMakerCreate(TObject* sender);
  void DictTextMakerRelease(TObject* sender);
  void DictText1MouseMove(TObject* sender, TShiftState shift, int x, int y);
  void DictText1MouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void DictText1MouseLeave(TObject* sender);
  bool DictTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                    int dy);
  bool CursorPanelDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                       int dy);
  void ScrollAreaMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void ScrollAreaMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void ModeChangeClick(TObject* sender);
  void DictExitClick(TObject* sender);

  // ---- Published panels ----
  TLuRGBPanel* DictWin = nullptr;
  TLuRGBText* DictTextMaker = nullptr;
  TLuRGBPanel* DictText1 = nullptr;
  TLuRGBPanel* DictText2 = nullptr;
  TLuRGBPanel* CursorPanel = nullptr;
  TLuRGBPanel* ScrollBar = nullptr;
  TLuRGBPanel* ScrollArea = nullptr;
  TLuRGBPanel* Slider = nullptr;
  TLuRGBPBtn* DictList = nullptr;
  TLuRGBPBtn* DictTerm = nullptr;
  TLuRGBPBtn* DictExit = nullptr;

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  void ReadTables();
  // Line `line` of the entry into row r of the layer.
  void RenderLine(TLuAlpha* layer, int r, const RvString& text);
  // To the owner, else request 0.
  void Close();

  std::int32_t maxScroll_ = -6;
  std::uint8_t mode_ = 0;
  std::uint8_t switchable_ = 0;
  std::int32_t termA_ = -1;
  std::int32_t termB_ = -1;
  std::int32_t scroll_ = 0;
  std::int32_t cursor_ = 0;
  std::int32_t blink_ = 0;
  dict::TDictTable table_;
  TLuRGBPanel* textPanels_[2] = {nullptr, nullptr};
  TLuAlpha* layers_[2] = {nullptr, nullptr};
  std::unique_ptr<TGlyphMaker> ownMaker_;
  TGlyphMaker* maker_ = nullptr;
};

// The screen while it exists; null otherwise.
extern TDictUnit* DictUnit;
