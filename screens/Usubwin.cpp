/*
 * Sets up and tears down the planes, pictures and start states of the sub-windows, and runs the
 * message window. The constructor reads the form and fills the row tables; InitModule then makes
 * what the windows draw with, and ReleaseModule undoes it. Message text goes from AddMesText into
 * a character cell and then either straight onto the text plane or onto a one-line plane, from
 * which MesWinUpdate copies it across as it is typed. Fades and typing share mesState_ and
 * mesCounter_, so only one of them runs at a time. Mouse input changes nothing here: it is
 * reported to the owner through mesCallback_.
 */
#include "screens/Usubwin.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Usubwin)

namespace {

// Takes the pointer by reference and leaves it null, so releasing twice, or releasing a plane that
// was never made, does nothing. Without a memory manager the pointer is only cleared.
template <class T>
void MemDelete(T*& p) {
  if (p && MemMan) RvMemDelete(MemMan, p);
  p = nullptr;
}

}  // namespace

// ---- Construction and class table --------------------------------------------------

TSubWinUnit::TSubWinUnit(TComponent* owner) : TScreenModule(owner) {
  // Has to come first: the published panel pointers start as null, and everything below uses them
  // or copies them into tables.
  platform::ReadForm(this, VN_FORM(Usubwin));
  // The widths hold 26 full-width characters: 26 x 32 = 832 for the two larger faces and 26 x 24 =
  // 624 for the backlog's face.
  MesTextMaker1->SetSizeX(832);
  MesTextMaker2->SetSizeX(832);
  MesTextMaker3->SetSizeX(624);

  // The numbered form fields are copied into arrays so that the rest of the unit can loop over
  // rows by index. The copies are plain pointers taken once; a field reassigned later would not be
  // seen through them.
  TLuRGBPanel* const logText[] = {LogText1, LogText2, LogText3};
  TLuRGBPanel* const logShadow[] = {LogShadow1, LogShadow2, LogShadow3};
  TLuRGBPanel* const logFrame[] = {LogFrame1, LogFrame2, LogFrame3};
  for (int i = 0; i < kLogEntries; ++i) {
    logText_[i] = logText[i];
    logShadow_[i] = logShadow[i];
    logFrame_[i] = logFrame[i];
  }
  TLuRGBPanel* const selText[] = {SelText1, SelText2, SelText3, SelText4};
  TLuRGBPanel* const selShadow[] = {SelShadow1, SelShadow2, SelShadow3, SelShadow4};
  TLuRGBPanel* const selArea[] = {SelArea1, SelArea2, SelArea3, SelArea4};
  for (int i = 0; i < kSelRows; ++i) {
    selText_[i] = selText[i];
    selShadow_[i] = selShadow[i];
    selArea_[i] = selArea[i];
  }
  TLuRGBPBtn* const menu[] = {MenuBtn1, MenuBtn2, MenuBtn3, MenuBtn4, MenuBtn5,
                              MenuBtn6, MenuBtn7, MenuBtn8, MenuBtn9, MenuBtn10};
  // menuBtn_ has kMenuButtons places and the list must have exactly as many entries, since
  // std::copy does not check the destination's size.
  std::copy(std::begin(menu), std::end(menu), menuBtn_);

  // The order of this list is relied on just below: makers 0 to 2 serve the three line faces and
  // maker 3 the ruby. ownMakers_ owns them, while makers_ holds bare pointers that tests may
  // replace.
  for (TLuRGBText* label : {MesTextMaker1, MesTextMaker2, MesTextMaker3, FontBufR})
    ownMakers_.push_back(std::make_unique<TTextGlyphMaker>(label));
  for (int i = 0; i < 3; ++i) makers_.line[i] = ownMakers_[static_cast<std::size_t>(i)].get();
  makers_.ruby = ownMakers_[3].get();

  // Made in this order by Init; the owner attaches the windows itself.
  for (TLuRGBPanel* tree :
       {static_cast<TLuRGBPanel*>(MesTextMaker1), static_cast<TLuRGBPanel*>(MesTextMaker2),
        static_cast<TLuRGBPanel*>(MesTextMaker3), static_cast<TLuRGBPanel*>(FontBufR), MesWin,
        static_cast<TLuRGBPanel*>(MesWait), static_cast<TLuRGBPanel*>(AutoSign),
        static_cast<TLuRGBPanel*>(SkipSign), static_cast<TLuRGBPanel*>(DictSign), NovelWin, LogWin,
        DateWin, TimeWin, SelWin, PlaceWin, InfoWin, MenuWin})
    AddTree(tree);
}

// Release is called here rather than left to a base destructor, because by then a virtual call
// would no longer reach this class's ReleaseModule.
TSubWinUnit::~TSubWinUnit() {
  Release();
}

const platform::TClassInfo& TSubWinUnit::StaticClass() {
  using T = TSubWinUnit;
  // The lambda runs once, on the first call, and later calls return the same reference. The
  // builder is local to the lambda, so what Register returns has to outlive it.
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TSubWinUnit");
    // Each string is paired by hand with the member of the same name. A renamed or added panel or
    // handler needs its entry here as well, or it cannot be found by name.
    b.Field("MesWin", &T::MesWin)
        .Field("MesBack", &T::MesBack)
        .Field("MesFrame", &T::MesFrame)
        .Field("MesShadow", &T::MesShadow)
        .Field("MesText", &T::MesText)
        .Field("MesLook", &T::MesLook)
        .Field("MesDict", &T::MesDict)
        .Field("MesAuto", &T::MesAuto)
        .Field("MesSkip", &T::MesSkip)
        .Field("MesJump", &T::MesJump)
        .Field("MesLog", &T::MesLog)
        .Field("MesSave", &T::MesSave)
        .Field("MesLoad", &T::MesLoad)
        .Field("MesConfig", &T::MesConfig)
        .Field("MesWing", &T::MesWing)
        .Field("MesWait", &T::MesWait)
        .Field("NovelWin", &T::NovelWin)
        .Field("NovelShadow", &T::NovelShadow)
        .Field("NovelText", &T::NovelText)
        .Field("NovelKeyWait", &T::NovelKeyWait)
        .Field("NovelPageWait", &T::NovelPageWait)
        .Field("AutoSign", &T::AutoSign)
        .Field("SkipSign", &T::SkipSign)
        .Field("DictSign", &T::DictSign)
        .Field("LogWin", &T::LogWin)
        .Field("LogBack", &T::LogBack)
        .Field("LogShadow1", &T::LogShadow1)
        .Field("LogShadow2", &T::LogShadow2)
        .Field("LogShadow3", &T::LogShadow3)
        .Field("LogText1", &T::LogText1)
        .Field("LogText2", &T::LogText2)
        .Field("LogText3", &T::LogText3)
        .Field("LogFrame1", &T::LogFrame1)
        .Field("LogFrame2", &T::LogFrame2)
        .Field("LogFrame3", &T::LogFrame3)
        .Field("LogClose", &T::LogClose)
        .Field("LogBar", &T::LogBar)
        .Field("LogPos", &T::LogPos)
        .Field("LogUp", &T::LogUp)
        .Field("LogDown", &T::LogDown)
        .Field("LogVoice", &T::LogVoice)
        .Field("DateWin", &T::DateWin)
        .Field("Month1", &T::Month1)
        .Field("Month2", &T::Month2)
        .Field("DateSep", &T::DateSep)
        .Field("Day1", &T::Day1)
        .Field("Day2", &T::Day2)
        .Field("TimeWin", &T::TimeWin)
        .Field("Hour1", &T::Hour1)
        .Field("Hour2", &T::Hour2)
        .Field("TimeSep", &T::TimeSep)
        .Field("Min1", &T::Min1)
        .Field("Min2", &T::Min2)
        .Field("SelWin", &T::SelWin)
        .Field("SelFrame", &T::SelFrame)
        .Field("SelBase", &T::SelBase)
        .Field("SelArea1", &T::SelArea1)
        .Field("SelArea2", &T::SelArea2)
        .Field("SelArea3", &T::SelArea3)
        .Field("SelArea4", &T::SelArea4)
        .Field("SelShadow1", &T::SelShadow1)
        .Field("SelShadow2", &T::SelShadow2)
        .Field("SelShadow3", &T::SelShadow3)
        .Field("SelShadow4", &T::SelShadow4)
        .Field("SelText1", &T::SelText1)
        .Field("SelText2", &T::SelText2)
        .Field("SelText3", &T::SelText3)
        .Field("SelText4", &T::SelText4)
        .Field("PlaceWin", &T::PlaceWin)
        .Field("InfoWin", &T::InfoWin)
        .Field("InfoText", &T::InfoText)
        .Field("MenuWin", &T::MenuWin)
        .Field("MenuBtn1", &T::MenuBtn1)
        .Field("MenuBtn2", &T::MenuBtn2)
        .Field("MenuBtn3", &T::MenuBtn3)
        .Field("MenuBtn4", &T::MenuBtn4)
        .Field("MenuBtn5", &T::MenuBtn5)
        .Field("MenuBtn6", &T::MenuBtn6)
        .Field("MenuBtn7", &T::MenuBtn7)
        .Field("MenuBtn8", &T::MenuBtn8)
        .Field("MenuBtn9", &T::MenuBtn9)
        .Field("MenuBtn10", &T::MenuBtn10)
        .Field("MesTextMaker1", &T::MesTextMaker1)
        .Field("MesTextMaker2", &T::MesTextMaker2)
        .Field("MesTextMaker3", &T::MesTextMaker3)
        .Field("FontBufR", &T::FontBufR);
    // The novel window and the backlog.
    b.Handler("NovelWinDraw", &T::NovelWinDraw)
        .Handler("NovelShadowDraw", &T::NovelShadowDraw)
        .Handler("NovelTextDraw", &T::NovelTextDraw)
        .Handler("NovelWinMouseDown", &T::NovelWinMouseDown)
        .Handler("LogBackDraw", &T::LogBackDraw)
        .Handler("LogFrameDraw", &T::LogFrameDraw)
        .Handler("LogShadowDraw", &T::LogShadowDraw)
        .Handler("LogTextDraw", &T::LogTextDraw)
        .Handler("LogWinMouseDown", &T::LogWinMouseDown)
        .Handler("LogFrameMouseDown", &T::LogFrameMouseDown)
        .Handler("LogBarMouseDown", &T::LogBarMouseDown)
        .Handler("LogBarMouseMove", &T::LogBarMouseMove)
        .Handler("LogUpClick", &T::LogUpClick)
        .Handler("LogDownClick", &T::LogDownClick)
        .Handler("LogCloseClick", &T::LogCloseClick);
    b.Handler("MesTextMakerCreate", &T::MesTextMakerCreate)
        .Handler("MesTextMakerRelease", &T::MesTextMakerRelease)
        .Handler("MesBackDraw", &T::MesBackDraw)
        .Handler("MesFrameDraw", &T::MesFrameDraw)
        .Handler("MesWingDraw", &T::MesWingDraw)
        .Handler("MesShadowDraw", &T::MesShadowDraw)
        .Handler("MesTextDraw", &T::MesTextDraw)
        .Handler("MesWinMouseDown", &T::MesWinMouseDown)
        .Handler("MesBtnMouseDown", &T::MesBtnMouseDown)
        .Handler("MesLookClick", &T::MesLookClick)
        .Handler("MesAutoClick", &T::MesAutoClick)
        .Handler("MesSkipClick", &T::MesSkipClick)
        .Handler("MesJumpClick", &T::MesJumpClick)
        .Handler("MesLogClick", &T::MesLogClick)
        .Handler("MesSaveClick", &T::MesSaveClick)
        .Handler("MesLoadClick", &T::MesLoadClick)
        .Handler("MesConfigClick", &T::MesConfigClick)
        .Handler("MesDictClick", &T::MesDictClick)
        .Handler("SelWinDraw", &T::SelWinDraw)
        .Handler("SelFrameDraw", &T::SelFrameDraw)
        .Handler("SelShadowDraw", &T::SelShadowDraw)
        .Handler("SelTextDraw", &T::SelTextDraw)
        .Handler("SelAreaMouseEnter", &T::SelAreaMouseEnter)
        .Handler("SelAreaClick", &T::SelAreaClick)
        .Handler("SelWinMouseDown", &T::SelWinMouseDown)
        .Handler("InfoWinDraw", &T::InfoWinDraw)
        .Handler("InfoTextDraw", &T::InfoTextDraw)
        .Handler("MenuPanelDraw", &T::MenuPanelDraw)
        .Handler("MenuWinDraw", &T::MenuWinDraw)
        .Handler("MenuBtnEnter", &T::MenuBtnEnter)
        .Handler("MenuBtnClick", &T::MenuBtnClick)
        .Handler("MenuMouseDown", &T::MenuMouseDown);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TSubWinUnit)

// ---- Init and Release ----------------------------------------------------------------

TLuAlpha* TSubWinUnit::NewPlane(int w, int h) {
  // Returns null when there is no manager, when the object cannot be made or when its buffer
  // cannot be sized or created; in the last case the half-made plane is freed first. The caller
  // owns the result and frees it with MemDelete.
  if (!MemMan) return nullptr;
  TLuAlpha* plane = MemMan->CreateVCL<TLuAlpha>(nullptr);
  if (!plane) return nullptr;
  if (!plane->Resize(w, h) || !plane->Create()) {
    MemDelete(plane);
    return nullptr;
  }
  // Zero coverage everywhere means that a panel using the plane shows nothing until text is drawn
  // into it.
  plane->Fill(0);
  return plane;
}

// Either panel may be null, for a plane that serves only one. The panels merely refer to the
// plane: the unit still owns it, and ReleaseModule must take it off them before freeing it.
void TSubWinUnit::UsePlane(TLuAlpha* plane, TLuRGBPanel* a, TLuRGBPanel* b) {
  for (TLuRGBPanel* p : {a, b}) {
    if (!p) continue;
    p->SetAlpha(plane);
    p->SetMaskMode(mmCustom);
  }
}

bool TSubWinUnit::LoadProgram(TLuRGBPanel* panel, const char* base) {
  // A missing file raises here and passes on through Init.
  return LoadProgramImage(panel, Files(), RvString(base));
}

// Any step may stop the work by returning false, leaving the later planes null and the window
// states at wsNone. ReleaseModule copes with such a half-built unit, so the early returns clean up
// nothing themselves.
bool TSubWinUnit::InitModule() {
  // A picture of a panel's Text or a text buffer that did not load.
  if (LoadFailures() > 0) return false;

  // Message window.
  MesBack->SetMaskMode(mmCustom);
  // Both panels get the size of the plane they share. Its height is three line pitches plus one
  // character: 3 x 40 + 32 = 152.
  for (TLuRGBPanel* p : {MesText, MesShadow}) {
    p->SetSizeX(kMesPlaneWidth);
    p->SetSizeY(kMesPlaneHeight);
  }
  mesTextPlane_ = NewPlane(kMesPlaneWidth, kMesPlaneHeight);
  // Holds a single line, 32 rows high. Typed text is rendered here in full first and then copied
  // to the text plane piece by piece.
  mesLinePlane_ = NewPlane(kMesPlaneWidth, 32);
  if (!mesTextPlane_ || !mesLinePlane_) return false;
  // One plane is enough for text and shadow, since both draw handlers fill through the same
  // coverage and differ only in colour.
  UsePlane(mesTextPlane_, MesText, MesShadow);
  // Panel and picture names do not always agree: MesLook uses "MesHide", MesConfig uses
  // "MesSetup", and NovelKeyWait loads the same picture as MesWait. MesLog, AutoSign and SkipSign
  // are left out because they have no picture.
  const struct {
    TLuRGBPanel* panel;
    const char* base;
  } programs[] = {
      {MesWait, "MesWait"},      {MesLook, "MesHide"},       {MesAuto, "MesAuto"},
      {MesSkip, "MesSkip"},      {MesJump, "MesJump"},       {MesSave, "MesSave"},
      {MesLoad, "MesLoad"},      {MesConfig, "MesSetup"},    {MesDict, "MesDict"},
      {NovelKeyWait, "MesWait"}, {NovelPageWait, "MesPage"}, {DictSign, "MesDictSign"},
      {MenuBtn1, "Menu01"},      {MenuBtn2, "Menu02"},       {MenuBtn3, "Menu03"},
      {MenuBtn4, "Menu04"},      {MenuBtn5, "Menu05"},       {MenuBtn6, "Menu06"},
      {MenuBtn7, "Menu07"},      {MenuBtn8, "Menu08"},       {MenuBtn9, "Menu09"},
      {MenuBtn10, "Menu10"},
  };
  for (const auto& p : programs)
    if (!LoadProgram(p.panel, p.base)) return false;

  // Novel window: hidden until its owner shows it.
  NovelWin->Hide();
  NovelWin->SetMaskMode(mmCustom);
  for (TLuRGBPanel* p : {NovelText, NovelShadow}) {
    p->SetSizeX(kNovelPlaneWidth);
    p->SetSizeY(kNovelPlaneHeight);
  }
  // Unlike the message window, the novel page keeps its shadow in a plane of its own, so each
  // plane goes to one panel only.
  novelTextPlane_ = NewPlane(kNovelPlaneWidth, kNovelPlaneHeight);
  novelShadowPlane_ = NewPlane(kNovelPlaneWidth, kNovelPlaneHeight);
  novelLinePlane_ = NewPlane(kMesPlaneWidth, 32);
  if (!novelTextPlane_ || !novelShadowPlane_ || !novelLinePlane_) return false;
  UsePlane(novelTextPlane_, NovelText, nullptr);
  UsePlane(novelShadowPlane_, NovelShadow, nullptr);
  // Comes after the planes are made, because clearing the page also clears them.
  ClearNovelText();
  novelWaitShown_ = false;
  novelWaitKind_ = 0;
  // Speeds are in hundredths of a tick per character, so 500 means one character every five ticks.
  novelSpeed_ = 500;

  // Backlog, hidden: each entry's text and shadow share a plane; the
  // frames share one picture.
  LogWin->Hide();
  LogBack->SetMaskMode(mmCustom);
  for (int i = 0; i < kLogEntries; ++i) {
    for (TLuRGBPanel* p : {logText_[i], logShadow_[i]}) {
      // An entry holds four lines of 24-pixel characters at a pitch of 30: 26 x 24 = 624 wide and
      // 3 x 30 + 24 = 114 high.
      p->SetSizeX(624);
      p->SetSizeY(114);
    }
    logPlane_[i] = NewPlane(624, 114);
    if (!logPlane_[i]) return false;
    UsePlane(logPlane_[i], logText_[i], logShadow_[i]);
  }
  // The first frame must have its picture before the other two can share it. LogFrame1 stays the
  // owner, which is why ReleaseModule frees only that one.
  if (!LoadPanelImage(LogFrame1, Files(), "BacklogFrame.png")) return false;
  SharePanelImage(LogFrame2, LogFrame1);
  SharePanelImage(LogFrame3, LogFrame1);
  for (TLuRGBPanel* p :
       {static_cast<TLuRGBPanel*>(LogClose), LogBar, static_cast<TLuRGBPanel*>(LogUp),
        static_cast<TLuRGBPanel*>(LogDown), static_cast<TLuRGBPanel*>(LogVoice)})
    p->Hide();
  ClearLogText();
  logRange_ = logPos_ = 0;

  // Calendar: the digits share the first digit's picture; 1/1 00:00.
  for (TLuRGBPanel* p : {Month2, Day1, Day2}) SharePanelImage(p, Month1);
  for (TLuRGBPanel* p : {Hour2, Min1, Min2}) SharePanelImage(p, Hour1);
  shownMonth_ = shownDay_ = 1;
  shownHour_ = shownMinute_ = 0;
  shownSub_ = blinkCounter_ = 0;
  // The digits are set after the pictures are shared and the shown date and time are stored, as
  // they are worked out from both.
  UpdateDateDigits();
  UpdateTimeDigits();

  // Choices.
  for (int i = 0; i < kSelRows; ++i) {
    for (TLuRGBPanel* p : {selText_[i], selShadow_[i]}) {
      // Each choice has separate text and shadow planes, 4 pixels wider and higher than a row of
      // 26 characters of 32 pixels.
      p->SetSizeX(836);
      p->SetSizeY(36);
    }
    selTextPlane_[i] = NewPlane(836, 36);
    selShadowPlane_[i] = NewPlane(836, 36);
    if (!selTextPlane_[i] || !selShadowPlane_[i]) return false;
    UsePlane(selTextPlane_[i], selText_[i], nullptr);
    UsePlane(selShadowPlane_[i], selShadow_[i], nullptr);
  }
  ClearChoices();
  selFocus_ = -1;
  // A negative line asks for the centred position, used when the choices do not follow a novel
  // page.
  SetSelWinPosition(-1);
  SetSelFrameVisible(true);

  // Menu: the last entry waits for the owner to enable it.
  for (int i = 0; i < kMenuButtons; ++i) SetMenuEnabled(i, i < kMenuButtons - 1);
  menuFocus_ = -1;
  menuResult_ = -1;
  menuDefaultFocus_ = -1;
  menuStep_ = 0;
  MenuWin->Hide();

  // Done last, so a window becomes idle only once everything has succeeded. Until then its state
  // is wsNone, which the busy queries report as busy because they test for anything other than
  // wsIdle.
  for (std::uint8_t* s : {&mesState_, &novelState_, &logState_, &dateState_, &timeState_,
                          &selState_, &placeState_, &infoState_, &menuState_})
    *s = wsIdle;
  return true;
}

void TSubWinUnit::ReleaseModule() {
  // The planes leave their panels before they go.
  for (TLuRGBPanel* p : {MesText, MesShadow, NovelText, NovelShadow, LogText1, LogText2, LogText3,
                         LogShadow1, LogShadow2, LogShadow3, SelText1, SelText2, SelText3, SelText4,
                         SelShadow1, SelShadow2, SelShadow3, SelShadow4})
    p->SetAlpha(nullptr);
  // MemDelete accepts null and resets each pointer, so this works after an Init that stopped
  // halfway and when Release runs again from the destructor.
  MemDelete(mesTextPlane_);
  MemDelete(mesLinePlane_);
  MemDelete(novelTextPlane_);
  MemDelete(novelShadowPlane_);
  MemDelete(novelLinePlane_);
  for (TLuAlpha*& p : logPlane_) MemDelete(p);
  for (TLuAlpha*& p : selTextPlane_) MemDelete(p);
  for (TLuAlpha*& p : selShadowPlane_) MemDelete(p);

  // The lists also name AutoSign, SkipSign and MesLog, although InitModule loads no picture for
  // them.
  for (TLuRGBProgram* p : {MesWait, NovelKeyWait, NovelPageWait, DictSign, AutoSign, SkipSign})
    ReleaseProgramImage(p);
  for (TLuRGBPBtn* b :
       {MesLook, MesDict, MesAuto, MesSkip, MesJump, MesLog, MesSave, MesLoad, MesConfig})
    ReleaseProgramImage(b);
  for (TLuRGBPBtn* b : menuBtn_) ReleaseProgramImage(b);

  // Shared pictures are only unset; their owners free them.
  ClearPanelImage(LogFrame2);
  ClearPanelImage(LogFrame3);
  // Freed only after the two frames that borrow the picture have let go of it.
  ReleasePanelImage(LogFrame1);
  // Month1 and Hour1, whose pictures these six digits borrow, are left alone: InitModule did not
  // load those pictures.
  for (TLuRGBPanel* p : {Month2, Day1, Day2, Hour2, Min1, Min2}) ClearPanelImage(p);
  // The plate's picture is loaded by ShowPlace, the notice's buffer by ShowInfo.
  ReleasePanelImage(PlaceWin);
  InfoText->ReleaseBuffer();

  // With wsNone, MesWinUpdate falls through to its default case, so a late frame step does not
  // touch the freed planes.
  for (std::uint8_t* s : {&mesState_, &novelState_, &logState_, &dateState_, &timeState_,
                          &selState_, &placeState_, &infoState_, &menuState_})
    *s = wsNone;
}

void TSubWinUnit::MesTextMakerCreate(TObject* sender) {
  auto* maker = dynamic_cast<TLuRGBText*>(sender);
  if (!maker) return;
  // The buffer has 32 bits per pixel when the game runs in 32-bit colour and 24 bits otherwise. A
  // handler has no result to return, so a failure is counted, and InitModule refuses to start when
  // the count is above zero.
  if (!maker->MakeBuffer(GameBitDepth == bd32 ? pf32_888 : pf24_888)) CountLoadFailure();
}

void TSubWinUnit::MesTextMakerRelease(TObject* sender) {
  if (auto* maker = dynamic_cast<TLuRGBText*>(sender)) maker->ReleaseBuffer();
}

// ---- Attaching -----------------------------------------------------------------------

namespace {

// Hiding comes before the change of parent, so a panel never enters the new tree still visible.
// Panels are added in list order, which decides what lies on top.
void AttachAll(TLuRGBPanel* parent, std::initializer_list<TLuRGBPanel*> panels, bool hide) {
  for (TLuRGBPanel* p : panels) {
    if (hide) p->Hide();
    p->SetParent(parent);
  }
}

// Panels without a parent are skipped, so detaching twice is harmless. Visibility and window state
// stay as they were.
void DetachAll(std::initializer_list<TLuRGBPanel*> panels) {
  for (TLuRGBPanel* p : panels)
    if (p->GetParent()) p->SetParent(nullptr);
}

}  // namespace

void TSubWinUnit::AttachMesWin(TLuRGBPanel* parent) {
  // MesWait is attached beside MesWin, not inside it. Hiding MesWin therefore does not hide the
  // mark, and the hiding code has to do so separately; the same goes for DictSign.
  AttachAll(parent, {MesWin, MesWait}, true);
}
void TSubWinUnit::DetachMesWin() {
  DetachAll({MesWin, MesWait});
}
void TSubWinUnit::AttachSigns(TLuRGBPanel* parent) {
  AttachAll(parent, {AutoSign, SkipSign, DictSign}, true);
}
void TSubWinUnit::DetachSigns() {
  DetachAll({AutoSign, SkipSign, DictSign});
}
void TSubWinUnit::AttachNovelWin(TLuRGBPanel* parent) {
  AttachAll(parent, {NovelWin}, true);
}
void TSubWinUnit::DetachNovelWin() {
  DetachAll({NovelWin});
}
void TSubWinUnit::AttachLogWin(TLuRGBPanel* parent) {
  AttachAll(parent, {LogWin}, true);
}
void TSubWinUnit::DetachLogWin() {
  DetachAll({LogWin});
}
void TSubWinUnit::AttachCalendar(TLuRGBPanel* parent) {
  AttachAll(parent, {DateWin, TimeWin}, true);
}
void TSubWinUnit::DetachCalendar() {
  DetachAll({DateWin, TimeWin});
}
void TSubWinUnit::AttachSelWin(TLuRGBPanel* parent) {
  AttachAll(parent, {SelWin}, false);
}
void TSubWinUnit::DetachSelWin() {
  DetachAll({SelWin});
}
void TSubWinUnit::AttachPlaceWin(TLuRGBPanel* parent) {
  AttachAll(parent, {PlaceWin}, false);
}
void TSubWinUnit::DetachPlaceWin() {
  DetachAll({PlaceWin});
}
void TSubWinUnit::AttachInfoWin(TLuRGBPanel* parent) {
  AttachAll(parent, {InfoWin}, false);
}
void TSubWinUnit::DetachInfoWin() {
  DetachAll({InfoWin});
}
// Not hidden here, as InitModule has already hidden MenuWin.
void TSubWinUnit::AttachMenuWin(TLuRGBPanel* parent) {
  AttachAll(parent, {MenuWin}, false);
}
void TSubWinUnit::DetachMenuWin() {
  DetachAll({MenuWin});
}

// ---- Message window ---------------------------------------------------------------------

TLuRGBPBtn* TSubWinUnit::MesButton(int i) const {
  // The index is not checked: callers must stay within 0 to 8. The order follows the event codes,
  // so entries must not be rearranged.
  TLuRGBPBtn* const buttons[] = {MesLook, MesAuto, MesSkip,   MesJump, MesLog,
                                 MesSave, MesLoad, MesConfig, MesDict};
  return buttons[i];
}

const char* TSubWinUnit::MesCell(int line) const {
  // Out-of-range lines give the nearest cell instead of null. After a fourth MesNewLine the
  // current line is 4, and MesCell(4) returns the last cell.
  return mesCells_[std::clamp(line, 0, kMesLines - 1)];
}

void TSubWinUnit::SetMesTrans(int percent) {
  const int p = std::clamp(percent, 0, 100);
  // Turns transparency into opacity on a scale of 128, rounding down: 0 gives 128, 100 gives 0,
  // and 30 gives 70 x 128 / 100 = 89, the value the member starts with.
  mesBackOpacity_ = (100 - p) * 128 / 100;
}

bool TSubWinUnit::IsMesWinShown() const {
  return Shown(MesWin, mesState_);
}

// The wait mark shows when wanted and neither auto nor skip runs, while the
// window rests shown; the buttons follow the flags.
void TSubWinUnit::ApplyMesWaitRule() {
  // Nothing is applied to a hidden window; ShowMesParts works out the same things again when it
  // opens.
  if (!MesWin->GetVisible()) return;
  // During a fade or while typing, the mark keeps its present visibility. The button highlights
  // below are updated in any state.
  if (mesState_ == wsIdle) MesWait->SetVisible(mesWaitWanted_ && !autoOn_ && !skipOn_);
  MesAuto->SetSelected(autoOn_ != 0);
  MesSkip->SetSelected(skipOn_ != 0);
}

// Brings in what does not fade. The back and frame fade through DrawMesPanel, while text, buttons
// and marks appear in one go: at once, or when the opening fade has ended.
void TSubWinUnit::ShowMesParts() {
  MesText->Show();
  MesShadow->Show();
  MesWait->SetVisible(mesWaitWanted_ && !autoOn_ && !skipOn_);
  if (dictOn_) DictSign->Show();
  for (TLuRGBPBtn* b : {MesLook, MesAuto, MesSkip, MesJump, MesSave, MesLoad, MesConfig, MesDict})
    b->Show();
  MesAuto->SetSelected(autoOn_ != 0);
  MesSkip->SetSelected(skipOn_ != 0);
  MesLog->Hide();  // it has no picture
}

// Runs before either fade starts, so that only the box itself is seen fading. The loop covers all
// nine buttons, including MesLog.
void TSubWinUnit::HideMesParts() {
  MesText->Hide();
  MesShadow->Hide();
  MesWait->Hide();
  DictSign->Hide();
  for (int i = 0; i < 9; ++i) MesButton(i)->Hide();
}

bool TSubWinUnit::ShowMesWin(bool atOnce) {
  MesWin->Show();
  if (atOnce) {
    ShowMesParts();
    mesState_ = wsIdle;
  } else {
    HideMesParts();
    // MesWinUpdate counts this down by one per call. Five calls bring it to 0 and the sixth shows
    // the parts and makes the window idle, unless finish ends it sooner.
    mesCounter_ = kMesFadeSteps;
    mesState_ = wsOpening;
    MesWin->SetModify();
  }
  return IsMesWinBusy();
}

bool TSubWinUnit::HideMesWin(bool atOnce) {
  if (atOnce) {
    MesWin->Hide();
    // These two are not children of MesWin and would otherwise stay on the screen without their
    // window.
    MesWait->Hide();
    DictSign->Hide();
    mesState_ = wsIdle;
  } else {
    HideMesParts();
    mesCounter_ = kMesFadeSteps;
    mesState_ = wsClosing;
    MesWin->SetModify();
  }
  return IsMesWinBusy();
}

bool TSubWinUnit::AddMesText(int speed, const RvString& text) {
  if (mesLine_ < 0 || mesLine_ >= kMesLines) return IsMesWinBusy();
  char* cell = mesCells_[mesLine_];
  const int old = mesColumn_;
  // FillLine writes behind the text already in the cell and returns the new end column. With 3
  // columns filled and 5 added, the chunk runs from column 3 up to column 8.
  const int column = FillLine(cell, old, kTextCellColumns, text);
  mesChunkStart_ = old;
  mesColumn_ = column;
  // Nobody would see the typing in a hidden window, so the text goes straight onto the text plane.
  if (!MesWin->GetVisible()) speed = 0;
  mesSpeed_ = speed;
  // An unchanged column means nothing was added, so there is nothing to draw and no typing to
  // start.
  if (column == old) return IsMesWinBusy();
  if (speed != 0) {
    // Renders the whole cell, not only the new chunk. Each column thus has the same x in both
    // planes, and a reveal can copy without shifting.
    DrawTextLine(makers_, cell, kTextCellColumns, mesLinePlane_, 0, 0, 0);
    mesCounter_ = 0;
    mesRevealed_ = 0;
    mesState_ = wsActive;
  } else {
    DrawTextLine(makers_, cell, kTextCellColumns, mesTextPlane_, 0, kMesLineHeight * mesLine_, 0);
    MesText->SetModify();
    MesShadow->SetModify();
  }
  return IsMesWinBusy();
}

void TSubWinUnit::MesNewLine() {
  // May run past the last line. AddMesText and RevealMesText check the index before using it as a
  // row.
  ++mesLine_;
  mesChunkStart_ = 0;
  mesColumn_ = 0;
}

void TSubWinUnit::ClearMesText() {
  std::memset(mesCells_, 0, sizeof mesCells_);
  mesLine_ = 0;
  mesChunkStart_ = 0;
  mesColumn_ = 0;
  mesRevealed_ = 0;  // a chunk still typing shows again from its start
  // The plane may not exist yet, so text can be cleared before Init has made it.
  if (mesTextPlane_) mesTextPlane_->Fill(0);
  MesText->SetModify();
  MesShadow->SetModify();
}

void TSubWinUnit::SetMesWaitMark(bool wanted) {
  // Only records the wish; whether the mark shows is up to ApplyMesWaitRule, since auto and skip
  // suppress it.
  mesWaitWanted_ = wanted;
  MesWait->SetOffsetX(kMesWaitX);
  MesWait->SetOffsetY(kMesWaitY);
  ApplyMesWaitRule();
}

// Changes only the highlights, not autoOn_ and skipOn_. The next ApplyMesWaitRule or ShowMesParts
// sets them from those flags again.
void TSubWinUnit::SetMesButtonsSelected(bool autoOn, bool skipOn) {
  MesAuto->SetSelected(autoOn);
  MesSkip->SetSelected(skipOn);
}

// Copies the columns revealed so far from the line plane into the text
// plane. Columns copied by an earlier step are the same in both planes, so
// only the new ones are copied and marked: a step costs one character's box
// however long the chunk.
void TSubWinUnit::RevealMesText() {
  // The speed is a divisor below, so 0 must be kept out; the line check guards against a position
  // past the last row.
  if (mesSpeed_ <= 0 || mesLine_ >= kMesLines || !mesTextPlane_ || !mesLinePlane_) return;
  // The counter gains 100 per tick. At speed 500, 12 ticks make 1200, and 1200 / 500 reveals two
  // characters.
  int revealed = mesCounter_ / mesSpeed_;
  // Stops at the end of the chunk, however far the counter has run on.
  if (mesChunkStart_ + revealed > mesColumn_) revealed = mesColumn_ - mesChunkStart_;
  const int y = kMesLineHeight * mesLine_;
  if (revealed > mesRevealed_) {
    // With the chunk starting at column 3, one column already copied and three now due, x = 32 x 4
    // = 128 and w = 32 x 2 = 64.
    const int x = 32 * (mesChunkStart_ + mesRevealed_);
    const int w = 32 * (revealed - mesRevealed_);
    mesTextPlane_->Draw(x, y, mesLinePlane_, x, 0, w, 32);
    const RvRect r(x, y, x + w, y + 32);
    MesText->SetModifyRect(r);
    MesShadow->SetModifyRect(r);
    mesRevealed_ = revealed;
  }
  // Tested even when no new column was copied, so a chunk with nothing left to show still ends the
  // typing.
  if (mesChunkStart_ + revealed >= mesColumn_) mesState_ = wsIdle;
}

bool TSubWinUnit::MesWinUpdate(int ticks, bool finish) {
  switch (mesState_) {
    case wsOpening:
      // Setting the counter to 0 lets the code below end the fade in this same call.
      if (finish) mesCounter_ = 0;
      if (mesCounter_ <= 0) {
        ShowMesParts();
        mesState_ = wsIdle;
      } else {
        --mesCounter_;
      }
      MesWin->SetModify();
      break;
    case wsClosing:
      if (finish) mesCounter_ = 0;
      if (mesCounter_ <= 0) {
        MesWin->Hide();
        // Takes back what HideMesParts did to the text panels, now that their parent is hidden.
        // The buttons remain hidden until ShowMesParts.
        MesText->Show();
        MesShadow->Show();
        MesWait->Hide();
        DictSign->Hide();
        mesState_ = wsIdle;
      } else {
        --mesCounter_;
      }
      MesWin->SetModify();
      break;
    case wsActive:
      // Copies the full width of the line. Columns already revealed are equal in both planes, so
      // writing them again changes nothing, and the rest appears at once.
      if (finish) {
        if (mesLine_ < kMesLines && mesTextPlane_ && mesLinePlane_)
          mesTextPlane_->Draw(0, kMesLineHeight * mesLine_, mesLinePlane_, 0, 0, kMesPlaneWidth,
                              32);
        MesText->SetModify();
        MesShadow->SetModify();
        mesState_ = wsIdle;
      } else {
        // A counter that would pass the int range has revealed everything.
        const long long grown = static_cast<long long>(mesCounter_) + 100LL * std::max(0, ticks);
        // Negative ticks count as zero, so the typing never runs backwards.
        mesCounter_ = static_cast<std::int32_t>(std::min<long long>(grown, INT32_MAX));
        RevealMesText();
      }
      break;
    default:
      break;
  }
  return IsMesWinBusy();
}

// ---- Drawing ----------------------------------------------------------------------------

bool TSubWinUnit::DrawMesPanel(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                               int dx, int dy, int opacity) {
  auto* panel = dynamic_cast<TLuRGBPanel*>(sender);
  if (!panel) return false;
  // The fade scales the opacity passed in by fifths. For a back at 89 with the counter at 2,
  // opening gives 89 x 3 / 5 = 53 and closing gives 89 x 2 / 5 = 35. Any other state draws at the
  // full value.
  if (mesState_ == wsOpening)
    opacity = opacity * (kMesFadeSteps - mesCounter_) / kMesFadeSteps;
  else if (mesState_ == wsClosing)
    opacity = opacity * mesCounter_ / kMesFadeSteps;
  DrawPanelBlock(panel, dest, x, y, sx, sy, dx, dy, opacity);
  return true;
}

bool TSubWinUnit::MesBackDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                              int dx, int dy) {
  // Only the back uses the player's box transparency; the frame is passed the full 128 and stays
  // solid at rest.
  return DrawMesPanel(sender, dest, x, y, sx, sy, dx, dy, mesBackOpacity_);
}

bool TSubWinUnit::MesFrameDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                               int dx, int dy) {
  return DrawMesPanel(sender, dest, x, y, sx, sy, dx, dy, 128);
}

bool TSubWinUnit::MesWingDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                              int dx, int dy) {
  // The wing never gets a picture, so this draws nothing.
  return DrawMesPanel(sender, dest, x, y, sx, sy, dx, dy, 128);
}

bool TSubWinUnit::MesShadowDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                                int dx, int dy) {
  // Fills with colour 0 through the plane shared with MesText. No fade is applied, because the
  // text panels are hidden while the window fades.
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    FillPanelBlock(panel, dest, x, y, sx, sy, dx, dy, 0, 128);
  return true;
}

bool TSubWinUnit::MesTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                              int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    FillPanelBlock(panel, dest, x, y, sx, sy, dx, dy, kMesTextColour, 128);
  return true;
}

// ---- Input --------------------------------------------------------------------------------

void TSubWinUnit::ReportMes(int code) {
  SendScreenEvent(mesCallback_, code);
}

// Handles presses on the window itself; those on its buttons go to MesBtnMouseDown, which leaves
// out the left button so that one click is not reported twice.
void TSubWinUnit::MesWinMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  switch (button) {
    case mbLeft:
      ReportMes(seLeftClick);
      break;
    case mbRight:
      ReportMes(seRightClick);
      break;
    case mbMiddle:
      ReportMes(seMiddleClick);
      break;
  }
}

void TSubWinUnit::MesBtnMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  // A left press on a button reports nothing: its click does.
  if (button == mbRight) ReportMes(seRightClick);
  if (button == mbMiddle) ReportMes(seMiddleClick);
}

// The sound is started before the report. The owner's callback comes last, so nothing here depends
// on the state it leaves the window in.
void TSubWinUnit::MesClick(int code) {
  PlaySystemSe(0);
  ReportMes(code);
}

// The nine click handlers differ only in the code they send. Modes, saving and hiding are up to
// the owner, and no flag of the unit changes here.
void TSubWinUnit::MesLookClick(TObject*) {
  MesClick(seMesLook);
}
void TSubWinUnit::MesAutoClick(TObject*) {
  MesClick(seMesAuto);
}
void TSubWinUnit::MesSkipClick(TObject*) {
  MesClick(seMesSkip);
}
void TSubWinUnit::MesJumpClick(TObject*) {
  MesClick(seMesJump);
}
void TSubWinUnit::MesLogClick(TObject*) {
  MesClick(seMesLog);
}
void TSubWinUnit::MesSaveClick(TObject*) {
  MesClick(seMesSave);
}
void TSubWinUnit::MesLoadClick(TObject*) {
  MesClick(seMesLoad);
}
void TSubWinUnit::MesConfigClick(TObject*) {
  MesClick(seMesConfig);
}
void TSubWinUnit::MesDictClick(TObject*) {
  MesClick(seMesDict);
}
