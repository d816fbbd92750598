// The adventure scene's sub-windows in one module: the message window with
// its wait mark and buttons, the novel window and the three signs, the
// backlog, the calendar, the choices, the place plate and notice, and the
// system menu, with the four glyph makers their text is rendered with.
//
// The scene makes one unit, calls Init with the main data, attaches each
// window's trees into its own panel tree (calendar, place plate, notice,
// message window, novel window, signs, backlog, choices, menu: later ones
// draw over earlier ones), sets the windows' callbacks, calls their update
// operations once per frame step and releases the unit at the end. The unit
// installs no hooks of its own.
//
// Window states are TWindowState values: 1 idle, 2 opening, 3 closing, 4
// typing or holding; a window is busy while its state is not 1, and shown
// while its top panel is visible and it is not closing.
//
// Each window's showing, hiding, input and drawing live in its own source
// file (UsubwinCal, UsubwinLog, UsubwinMenu, UsubwinNovel, UsubwinSel);
// every window is idle and hidden after attaching.
//
// Everything runs on the game thread; no lock is taken here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Rvcallback.h"
#include "foundation/Rvstring.h"
#include "screens/Umestext.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"
#include "widgets/Lurgbtext.h"

class RvFileMan;
class TLuAlpha;
class TLuRGBBits;

class TSubWinUnit : public TScreenModule {
 public:
  static constexpr int kMesLines = 4;
  static constexpr int kMesLineHeight = 40;  // line n occupies rows 40n .. 40n + 31
  static constexpr int kMesPlaneWidth = 832;
  static constexpr int kMesPlaneHeight = 152;
  static constexpr int kMesFadeSteps = 5;
  static constexpr int kMesWaitX = 892;
  static constexpr int kMesWaitY = 490;
  static constexpr int kMesTextColour = 0xFFFFFF;
  static constexpr int kLogEntries = 3;
  static constexpr int kSelRows = 4;
  static constexpr int kMenuButtons = 10;

  explicit TSubWinUnit(TComponent* owner);
  ~TSubWinUnit() override;

  static const platform::TClassInfo& StaticClass();

  // Init (the base's) makes every window, its planes and pictures: false
  // when a picture cannot be decoded or a plane made, a loader's exception
  // for a picture missing from the data; either way after releasing all.

  // ---- Message window ----
  void AttachMesWin(TLuRGBPanel* parent);
  void DetachMesWin();
  void SetMesWinCallback(const TScreenCallback& callback) { mesCallback_ = callback; }
  // The back's opacity from the box transparency 0..100 (clamped).
  void SetMesTrans(int percent);
  int MesBackOpacity() const { return mesBackOpacity_; }
  bool IsMesWinBusy() const { return mesState_ != wsIdle; }
  bool IsMesWinTyping() const { return mesState_ == wsActive; }
  bool IsMesWinShown() const;
  int MesState() const { return mesState_; }
  // Each returns whether the window is busy afterwards.
  bool ShowMesWin(bool atOnce);
  bool HideMesWin(bool atOnce);
  // Appends a chunk to the current line, typed at `speed` (100 x ticks per
  // character; 0 at once, as is everything added while hidden).
  bool AddMesText(int speed, const RvString& text);
  void MesNewLine();
  void ClearMesText();
  void SetMesWaitMark(bool wanted);
  void SetMesButtonsSelected(bool autoOn, bool skipOn);
  // One step a frame: a fade step, or the characters the ticks reveal;
  // finish (the scene skips) ends either at once.
  bool MesWinUpdate(int ticks, bool finish);

  int MesLine() const { return mesLine_; }
  int MesColumn() const { return mesColumn_; }
  int MesChunkStart() const { return mesChunkStart_; }
  const char* MesCell(int line) const;
  TLuAlpha* MesTextPlane() const { return mesTextPlane_; }
  TLuAlpha* MesLinePlane() const { return mesLinePlane_; }

  // ---- Signs (shared with the novel window) ----
  // The auto and skip signs are placed and shown while their mode is on
  // (they have no picture); each change re-applies both windows' wait-mark
  // rules. The glossary sign follows its flag while the message window shows.
  void AttachSigns(TLuRGBPanel* parent);
  void DetachSigns();
  void SetAutoSign(bool on);
  void SetSkipSign(bool on);
  void SetDictSign(bool on);
  bool AutoOn() const { return autoOn_ != 0; }
  bool SkipOn() const { return skipOn_ != 0; }
  bool DictOn() const { return dictOn_ != 0; }

  // ---- Novel window ----
  // Full-screen text over the darkened picture: nine lines of 26 Mincho
  // characters with ruby above them, an outline shadow, and a key or page
  // wait mark after the last character placed.
  static constexpr int kNovelLines = 9;
  static constexpr int kNovelLineHeight = 52;  // line n occupies rows 52n + 18 .. 52n + 49
  static constexpr int kNovelLineTop = 18;
  static constexpr int kNovelRubyTop = 8;  // its ruby rows 52n + 8 .. 52n + 17
  static constexpr int kNovelPlaneWidth = 836;
  static constexpr int kNovelPlaneHeight = 484;
  static constexpr int kNovelFadeSteps = 5;
  static constexpr int kNovelTextColour = 0xFFFFFF;
  static constexpr int kRubySlots = 16;
  // A ruby of the page: at most kRubyMaxBytes of text and a NUL, over
  // `length` base characters from (column, line).
  struct TRubySlot {
    char text[kRubyMaxBytes + 1];
    std::int32_t column;
    std::int32_t line;
    std::int32_t length;
  };

  void AttachNovelWin(TLuRGBPanel* parent);
  void DetachNovelWin();
  void SetNovelWinCallback(const TScreenCallback& callback) { novelCallback_ = callback; }
  bool IsNovelWinBusy() const { return novelState_ != wsIdle; }
  bool IsNovelWinTyping() const { return novelState_ == wsActive; }
  bool IsNovelWinShown() const { return Shown(NovelWin, novelState_); }
  int NovelState() const { return novelState_; }
  // Each returns whether the window is busy afterwards.
  bool ShowNovelWin(bool atOnce);
  bool HideNovelWin(bool atOnce);
  // Appends a chunk to the current line (0..8), typed at `speed` as in the
  // message window; at once while hidden or at speed 0.
  bool AddNovelText(int speed, const RvString& text);
  void NovelNewLine();
  // Clears the page: cells, ruby and both planes.
  void ClearNovelText();
  // Ruby over `length` base characters from (column, line), drawn at once;
  // the seventeenth and later of a page are ignored.
  void AddNovelRuby(int column, int line, const RvString& ruby, int length);
  // Wants the key (kind 0) or page (kind 1) mark after the last character;
  // true when the window is visible.
  bool SetNovelWaitMark(bool shown, int kind);
  bool NovelWinUpdate(int ticks, bool finish);

  int NovelLine() const { return novelLine_; }
  int NovelColumn() const { return novelColumn_; }
  int NovelChunkStart() const { return novelChunkStart_; }
  const char* NovelCell(int line) const;
  int RubyCount() const { return rubyCount_; }
  // Slot i (0..15, clamped).
  const TRubySlot& RubySlot(int i) const;
  TLuAlpha* NovelTextPlane() const { return novelTextPlane_; }
  TLuAlpha* NovelShadowPlane() const { return novelShadowPlane_; }
  TLuAlpha* NovelLinePlane() const { return novelLinePlane_; }

  // ---- Backlog window ----
  // Three entries of four lines in a Gothic 24 face over the darkened
  // screen, with a scroll bar. The owner sets the range, fills the twelve
  // lines for the position and reacts to the events (seLeftClick,
  // seMiddleClick, seLogScroll, seClosed, seLogVoice0 .. 2); the window
  // renders, moves its knob and reports.
  static constexpr int kLogLines = 12;
  static constexpr int kLogEntryLines = 4;
  static constexpr int kLogLineHeight =
      30;  // line l of an entry occupies rows 30 (l mod 4) .. + 23
  static constexpr int kLogPlaneWidth = 624;
  static constexpr int kLogPlaneHeight = 114;
  static constexpr int kLogFadeSteps = 5;
  static constexpr int kLogTextColour = 0xD0D0FF;

  void AttachLogWin(TLuRGBPanel* parent);
  void DetachLogWin();
  void SetLogWinCallback(const TScreenCallback& callback) { logCallback_ = callback; }
  bool IsLogWinBusy() const { return logState_ != wsIdle; }
  bool IsLogWinShown() const { return Shown(LogWin, logState_); }
  int LogState() const { return logState_; }
  // Each returns whether the window is busy afterwards; the entries and the
  // buttons show at the end of an opening.
  bool ShowLogWin(bool atOnce);
  bool HideLogWin(bool atOnce);
  // Places text on the current line (0..11), drawn at once.
  bool AddLogText(const RvString& text);
  void LogNewLine();
  void ClearLogText();
  // Scroll positions above 0 (a negative count is 0); the position and the
  // knob go to the newest text at the bottom.
  void SetLogRange(int n);
  // The position clamped to 0..range and the knob to match; nothing while
  // the range is 0.
  void SetLogPos(int p);
  int GetLogPos() const { return logPos_; }
  int GetLogRange() const { return logRange_; }
  // The voice icon beside entry 0..2; any other entry hides it.
  void ShowLogVoiceIcon(int entry);
  void HideLogVoiceIcon();
  bool LogWinUpdate(int ticks, bool finish);

  int LogLine() const { return logLine_; }
  int LogColumn() const { return logColumn_; }
  const char* LogCell(int line) const;
  TLuAlpha* LogPlane(int entry) const {
    return entry >= 0 && entry < kLogEntries ? logPlane_[entry] : nullptr;
  }
  // Whether a voice slot plays, in place of the main window's sound (for
  // tests); null asks the main window again.
  using TVoiceProbe = bool (*)(int slot);
  void SetVoiceProbeForTesting(TVoiceProbe probe) { voiceProbe_ = probe; }

  // ---- Calendar ----
  static constexpr int kCalHoldTicks = 150;
  static constexpr int kCalSlideSteps = 4;
  static constexpr int kCalTicksPerMinute = 1800;
  void AttachCalendar(TLuRGBPanel* parent);
  void DetachCalendar();
  bool IsDateBusy() const { return dateState_ != wsIdle; }
  bool IsTimeBusy() const { return timeState_ != wsIdle; }
  bool IsDateShown() const { return Shown(DateWin, dateState_); }
  bool IsTimeShown() const { return Shown(TimeWin, timeState_); }
  // Each returns whether its panel is busy afterwards. An animated hide
  // leaves a holding panel to slide out by itself when its hold ends.
  bool ShowDate(bool atOnce);
  bool HideDate(bool atOnce);
  bool ShowTime(bool atOnce);
  bool HideTime(bool atOnce);
  // Slide a shown panel out now, holding or not: the hidden windows take
  // the calendar with them.
  void FadeOutDate();
  void FadeOutTime();
  // The digit blocks from the shown date and time.
  void UpdateDateDigits();
  void UpdateTimeDigits();
  // The shown date and time take the story's at once.
  void SyncCalendar();
  // One step a frame: the clock runs toward the story time, the colon
  // blinks and the panels slide; true while either panel is busy.
  bool CalendarUpdate(int ticks, bool finish);
  int DateState() const { return dateState_; }
  int TimeState() const { return timeState_; }
  int ShownMonth() const { return shownMonth_; }
  int ShownDay() const { return shownDay_; }
  int ShownHour() const { return shownHour_; }
  int ShownMinute() const { return shownMinute_; }
  int ShownSubTicks() const { return shownSub_; }

  // ---- Choices ----
  static constexpr int kSelFadeSteps = 15;
  static constexpr int kSelPitch = 70;  // rows between the tops of two choices
  static constexpr int kSelBaseHeight = 206;
  void AttachSelWin(TLuRGBPanel* parent);
  void DetachSelWin();
  void SetSelWinCallback(const TScreenCallback& callback) { selCallback_ = callback; }
  bool IsSelWinBusy() const { return selState_ != wsIdle; }
  bool IsSelWinShown() const { return Shown(SelWin, selState_); }
  int SelState() const { return selState_; }
  // Each returns whether the window is busy afterwards; showing resets the
  // focus.
  bool ShowSelWin(bool atOnce);
  bool HideSelWin(bool atOnce);
  void ClearChoices();
  // Choice `index` (0..3) gets its number in front and is cut to a cell;
  // an empty text leaves choices 2..4 absent.
  void SetChoice(int index, const RvString& text);
  // The present choices in a column from the top of the base area, the
  // base as tall as they need.
  void LayoutChoices();
  // The choices centred (a negative line) or below novel line `line`, the
  // frame following them; never below the screen's bottom.
  void SetSelWinPosition(int line);
  void SetSelFrameVisible(bool visible);
  // -1 for none; an absent or unknown choice gives none.
  void SetChoiceFocus(int index);
  void ChoiceFocusUp();
  void ChoiceFocusDown();
  int GetChoiceFocus() const { return selFocus_; }
  bool SelWinUpdate(int ticks, bool finish);
  // Choice 0 always counts as present.
  bool IsChoicePresent(int index) const;
  const char* ChoiceCell(int index) const;
  TLuAlpha* SelTextPlane(int i) const {
    return i >= 0 && i < kSelRows ? selTextPlane_[i] : nullptr;
  }
  TLuAlpha* SelShadowPlane(int i) const {
    return i >= 0 && i < kSelRows ? selShadowPlane_[i] : nullptr;
  }
  // The darkening factor (of 128) and the choices' opacity now.
  int SelDarkening() const;
  int SelOpacity() const;

  // ---- Place plate and notice ----
  static constexpr int kPlaceY = 65;
  static constexpr int kPlaceSlideSteps = 8;
  static constexpr int kPlaceHoldTicks = 60;
  static constexpr int kInfoFadeSteps = 8;
  static constexpr int kInfoHoldTicks = 60;
  void AttachPlaceWin(TLuRGBPanel* parent);
  void DetachPlaceWin();
  bool IsPlaceBusy() const { return placeState_ != wsIdle; }
  bool IsPlaceShown() const { return Shown(PlaceWin, placeState_); }
  int PlaceState() const { return placeState_; }
  // The plate of place `place` slides in; without its picture it is hidden.
  bool ShowPlace(int place);
  void HidePlace();
  bool PlaceUpdate(int ticks, bool finish);
  void AttachInfoWin(TLuRGBPanel* parent);
  void DetachInfoWin();
  bool IsInfoBusy() const { return infoState_ != wsIdle; }
  bool IsInfoShown() const { return Shown(InfoWin, infoState_); }
  int InfoState() const { return infoState_; }
  // A one-line notice, flush with the screen's right edge, fades in.
  bool ShowInfo(const RvString& text);
  void HideInfo();
  bool InfoUpdate(int ticks, bool finish);
  // The notice's darkening factor (of 128) and its text's opacity now.
  int InfoDarkening() const;
  int InfoOpacity() const;

  // ---- System menu ----
  // Ten entries over a darkened screen; the owner enables the entries that
  // apply, opens it, forwards keys to the focus operations and is called
  // once when an entry is chosen or the menu cancelled. Focus moves,
  // choices and cancels are ignored while a fade runs.
  static constexpr int kMenuFadeSteps = 8;
  void AttachMenuWin(TLuRGBPanel* parent);
  void DetachMenuWin();
  void SetMenuWinCallback(const RvBaseCallback0<void>& callback) { menuCallback_ = callback; }
  bool IsMenuBusy() const { return menuState_ != wsIdle; }
  int MenuFocus() const { return menuFocus_; }
  // Each returns whether the menu is busy afterwards.
  bool ShowMenu(bool atOnce);
  bool HideMenu(bool atOnce);
  void SetMenuEnabled(int entry, bool on);
  bool IsMenuEnabled(int entry) const {
    return entry >= 0 && entry < kMenuButtons && menuEnabled_[entry];
  }
  // Entries outside 0 .. 9 mean none (-1).
  void SetMenuDefaultFocus(int entry);
  int MenuDefaultFocus() const { return menuDefaultFocus_; }
  void SetMenuFocus(int entry);
  void MenuFocusUp();
  void MenuFocusDown();
  void MenuChoose();
  void MenuCancel();
  // The chosen entry, or -1 for a cancel.
  int GetMenuResult() const { return menuResult_; }
  // One fade step per call.
  bool MenuUpdate();
  int MenuState() const { return menuState_; }
  int MenuStep() const { return menuStep_; }
  // The darkening factor over 128 and the buttons' opacity at this step.
  int MenuTone() const;
  int MenuButtonOpacity() const;
  bool MenuPanelDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                     int dy);
  bool MenuWinDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  void MenuBtnEnter(TObject* sender);
  void MenuBtnClick(TObject* sender);
  void MenuMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

  // ---- Text engine ----
  // The makers over the unit's own text labels; tests put stub makers in
  // their place so that nothing depends on the rasteriser.
  const TGlyphMakers& GlyphMakers() const { return makers_; }
  void SetGlyphMakersForTesting(const TGlyphMakers& makers) { makers_ = makers; }

  // ---- Handlers ----
  void MesTextMakerCreate(TObject* sender);
  void MesTextMakerRelease(TObject* sender);
  bool MesBackDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  bool MesFrameDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                    int dy);
  bool MesWingDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  bool MesShadowDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                     int dy);
  bool MesTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  void MesWinMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void MesBtnMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void MesLookClick(TObject* sender);
  void MesAutoClick(TObject* sender);
  void MesSkipClick(TObject* sender);
  void MesJumpClick(TObject* sender);
  void MesLogClick(TObject* sender);
  void MesSaveClick(TObject* sender);
  void MesLoadClick(TObject* sender);
  void MesConfigClick(TObject* sender);
  void MesDictClick(TObject* sender);
  bool SelWinDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  bool SelFrameDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                    int dy);
  bool SelShadowDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                     int dy);
  bool SelTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  void SelAreaMouseEnter(TObject* sender);
  void SelAreaClick(TObject* sender);
  void SelWinMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  bool InfoWinDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  bool InfoTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                    int dy);

  bool NovelWinDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                    int dy);
  bool NovelShadowDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                       int dy);
  bool NovelTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                     int dy);
  void NovelWinMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

  bool LogBackDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  bool LogFrameDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                    int dy);
  bool LogShadowDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                     int dy);
  bool LogTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  void LogWinMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void LogFrameMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void LogBarMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void LogBarMouseMove(TObject* sender, TShiftState shift, int x, int y);
  void LogUpClick(TObject* sender);
  void LogDownClick(TObject* sender);
  void LogCloseClick(TObject* sender);

  // ---- Published panels ----
  TLuRGBPanel *MesWin = nullptr, *MesBack = nullptr, *MesFrame = nullptr, *MesShadow = nullptr,
              *MesText = nullptr;
  TLuRGBPBtn *MesLook = nullptr, *MesDict = nullptr, *MesAuto = nullptr, *MesSkip = nullptr,
             *MesJump = nullptr, *MesLog = nullptr, *MesSave = nullptr, *MesLoad = nullptr,
             *MesConfig = nullptr;
  TLuRGBSimple* MesWing = nullptr;
  TLuRGBProgram* MesWait = nullptr;

  TLuRGBPanel *NovelWin = nullptr, *NovelShadow = nullptr, *NovelText = nullptr;
  TLuRGBProgram *NovelKeyWait = nullptr, *NovelPageWait = nullptr;
  TLuRGBProgram *AutoSign = nullptr, *SkipSign = nullptr, *DictSign = nullptr;

  TLuRGBPanel *LogWin = nullptr, *LogBack = nullptr;
  TLuRGBPanel *LogShadow1 = nullptr, *LogShadow2 = nullptr, *LogShadow3 = nullptr;
  TLuRGBPanel *LogText1 = nullptr, *LogText2 = nullptr, *LogText3 = nullptr;
  TLuRGBSBtn *LogFrame1 = nullptr, *LogFrame2 = nullptr, *LogFrame3 = nullptr;
  TLuRGBSBtn* LogClose = nullptr;
  TLuRGBPanel* LogBar = nullptr;
  TLuRGBSBtn *LogPos = nullptr, *LogUp = nullptr, *LogDown = nullptr;
  TLuRGBSimple* LogVoice = nullptr;

  TLuRGBPanel *DateWin = nullptr, *Month1 = nullptr, *Month2 = nullptr, *DateSep = nullptr,
              *Day1 = nullptr, *Day2 = nullptr;
  TLuRGBPanel *TimeWin = nullptr, *Hour1 = nullptr, *Hour2 = nullptr, *TimeSep = nullptr,
              *Min1 = nullptr, *Min2 = nullptr;

  TLuRGBPanel *SelWin = nullptr, *SelFrame = nullptr, *SelBase = nullptr;
  TLuRGBPanel *SelArea1 = nullptr, *SelArea2 = nullptr, *SelArea3 = nullptr, *SelArea4 = nullptr;
  TLuRGBPanel *SelShadow1 = nullptr, *SelShadow2 = nullptr, *SelShadow3 = nullptr,
              *SelShadow4 = nullptr;
  TLuRGBPanel *SelText1 = nullptr, *SelText2 = nullptr, *SelText3 = nullptr, *SelText4 = nullptr;

  TLuRGBPanel *PlaceWin = nullptr, *InfoWin = nullptr;
  TLuRGBText* InfoText = nullptr;

  TLuRGBPanel* MenuWin = nullptr;
  TLuRGBPBtn *MenuBtn1 = nullptr, *MenuBtn2 = nullptr, *MenuBtn3 = nullptr, *MenuBtn4 = nullptr,
             *MenuBtn5 = nullptr, *MenuBtn6 = nullptr, *MenuBtn7 = nullptr, *MenuBtn8 = nullptr,
             *MenuBtn9 = nullptr, *MenuBtn10 = nullptr;

  TLuRGBText *MesTextMaker1 = nullptr, *MesTextMaker2 = nullptr, *MesTextMaker3 = nullptr,
             *FontBufR = nullptr;

  // The row tables: backlog text, shadow and frame panels; choice text,
  // shadow and area panels; the menu's buttons.
  TLuRGBPanel* LogTextPanel(int i) const { return Row(logText_, kLogEntries, i); }
  TLuRGBPanel* LogShadowPanel(int i) const { return Row(logShadow_, kLogEntries, i); }
  TLuRGBPanel* LogFramePanel(int i) const { return Row(logFrame_, kLogEntries, i); }
  TLuRGBPanel* SelTextPanel(int i) const { return Row(selText_, kSelRows, i); }
  TLuRGBPanel* SelShadowPanel(int i) const { return Row(selShadow_, kSelRows, i); }
  TLuRGBPanel* SelAreaPanel(int i) const { return Row(selArea_, kSelRows, i); }
  TLuRGBPBtn* MenuButton(int i) const { return i >= 0 && i < kMenuButtons ? menuBtn_[i] : nullptr; }

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  static TLuRGBPanel* Row(TLuRGBPanel* const* rows, int n, int i) {
    return i >= 0 && i < n ? rows[i] : nullptr;
  }
  static bool Shown(const TLuRGBPanel* top, int state) {
    return top && top->GetVisible() && state != wsClosing;
  }
  // A zeroed plane of w x h through the memory manager, or null.
  static TLuAlpha* NewPlane(int w, int h);
  // The plane becomes the panels' alpha, drawn by their handlers.
  static void UsePlane(TLuAlpha* plane, TLuRGBPanel* a, TLuRGBPanel* b);
  bool LoadProgram(TLuRGBPanel* panel, const char* base);

  // The nine buttons in the order of their event codes 16 .. 24.
  TLuRGBPBtn* MesButton(int i) const;
  void ShowMesParts();
  void HideMesParts();
  void ApplyMesWaitRule();
  void RevealMesText();
  bool DrawMesPanel(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy,
                    int opacity);
  void ReportMes(int code);
  void MesClick(int code);

  // ---- Message window ----
  std::uint8_t mesState_ = wsNone;
  std::int32_t mesBackOpacity_ = 89;
  char mesCells_[kMesLines][kTextCellBytes] = {};
  std::int32_t mesLine_ = 0;
  std::int32_t mesChunkStart_ = 0;
  std::int32_t mesColumn_ = 0;
  std::int32_t mesSpeed_ = 500;
  std::int32_t mesCounter_ = 0;
  std::int32_t mesRevealed_ = 0;  // columns of the chunk copied to the text plane
  bool mesWaitWanted_ = false;
  TLuAlpha* mesTextPlane_ = nullptr;
  TLuAlpha* mesLinePlane_ = nullptr;
  TScreenCallback mesCallback_;

  // ---- Signs ----
  std::uint8_t autoOn_ = 0;
  std::uint8_t skipOn_ = 0;
  std::uint8_t dictOn_ = 0;

  // ---- Novel window ----
  void ApplyNovelWaitRule();
  void ShowNovelParts();
  void HideNovelParts();
  void RevealNovelText();
  void ShadeNovel();
  // The screen under a full-screen window darkened: to half at rest, from
  // none to half while opening (counter 5 .. 0) and back while closing.
  static void DarkenUnder(TLuRGBBits* dest, int x, int y, int dx, int dy, int state, int counter);

  std::uint8_t novelState_ = wsNone;
  char novelCells_[kNovelLines][kTextCellBytes] = {};
  std::int32_t novelLine_ = 0;
  std::int32_t novelChunkStart_ = 0;
  std::int32_t novelColumn_ = 0;
  std::int32_t novelSpeed_ = 500;
  std::int32_t novelCounter_ = 0;
  std::int32_t novelRevealed_ = 0;  // columns of the chunk copied to the text plane
  bool novelWaitShown_ = false;
  std::int32_t novelWaitKind_ = 0;
  TRubySlot rubySlots_[kRubySlots] = {};
  std::int32_t rubyCount_ = 0;
  TLuAlpha* novelTextPlane_ = nullptr;
  TLuAlpha* novelShadowPlane_ = nullptr;
  TLuAlpha* novelLinePlane_ = nullptr;
  TScreenCallback novelCallback_;

  // ---- Backlog window ----
  void ShowLogParts();
  void HideLogParts();
  int LogKnobTravel() const;
  void ReportLog(int code);
  bool VoicePlaying(int slot) const;

  std::uint8_t logState_ = wsNone;
  char logCells_[kLogLines][kTextCellBytes] = {};
  std::int32_t logLine_ = 0;
  std::int32_t logChunkStart_ = 0;
  std::int32_t logColumn_ = 0;
  std::int32_t logCounter_ = 0;
  std::int32_t logRange_ = 0;
  std::int32_t logPos_ = 0;
  TLuAlpha* logPlane_[kLogEntries] = {};
  TScreenCallback logCallback_;
  TVoiceProbe voiceProbe_ = nullptr;

  // ---- The other windows ----
  // ---- Calendar ----
  std::uint8_t dateState_ = wsNone;
  std::uint8_t timeState_ = wsNone;
  std::uint8_t shownMonth_ = 1;
  std::uint8_t shownDay_ = 1;
  std::uint8_t shownHour_ = 0;
  std::uint8_t shownMinute_ = 0;
  std::int32_t shownSub_ = 0;
  std::int32_t dateCounter_ = 0;
  std::int32_t timeCounter_ = 0;
  std::int32_t blinkCounter_ = 0;
  // ---- Choices ----
  std::uint8_t selState_ = wsNone;
  char selCells_[kSelRows][kTextCellBytes] = {};
  bool selPresent_[kSelRows - 1] = {};
  std::int32_t selCounter_ = 0;
  std::int32_t selFocus_ = -1;
  TLuAlpha* selTextPlane_[kSelRows] = {};
  TLuAlpha* selShadowPlane_[kSelRows] = {};
  TScreenCallback selCallback_;
  // ---- Place plate and notice ----
  std::uint8_t placeState_ = wsNone;
  std::int32_t placeCounter_ = 0;
  std::uint8_t infoState_ = wsNone;
  std::int32_t infoCounter_ = 0;
  std::uint8_t menuState_ = wsNone;
  std::int32_t menuStep_ = 0;
  std::int32_t menuFocus_ = -1;
  std::int32_t menuResult_ = -1;
  std::int32_t menuDefaultFocus_ = -1;
  bool menuEnabled_[kMenuButtons] = {};
  RvBaseCallback0<void> menuCallback_;
  bool MenuEntryUsable(int entry) const;
  int MenuEntryOf(TObject* sender) const;

  TLuRGBPanel* logText_[kLogEntries] = {};
  TLuRGBPanel* logShadow_[kLogEntries] = {};
  TLuRGBPanel* logFrame_[kLogEntries] = {};
  TLuRGBPanel* selText_[kSelRows] = {};
  TLuRGBPanel* selShadow_[kSelRows] = {};
  TLuRGBPanel* selArea_[kSelRows] = {};
  TLuRGBPBtn* menuBtn_[kMenuButtons] = {};

  // Over MesTextMaker1 .. 3 and FontBufR.
  std::vector<std::unique_ptr<TTextGlyphMaker>> ownMakers_;
  TGlyphMakers makers_;
};
