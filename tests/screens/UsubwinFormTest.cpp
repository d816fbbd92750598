// The sub-window unit's definition: the trees it builds and the pictures the
// generated data folder holds for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "platform/Formreader.h"
#include "screens/Usubwin.h"
#include "support/FormDump.h"
#include "support/SubwinData.h"
#include "support/Tempfolder.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"
#include "widgets/Lurgbreg.h"

namespace {

// The trees of the layout tables, window by window, each panel with what
// differs from a new panel of its class. (Font.Size follows Font.Height, the
// Pat counts of a button are its G counts under other names.)
constexpr const char* kLayout =
    R"(MesWin: TLuRGBPanel OffsetY=332 SizeX=1024 SizeY=244 OnMouseDown=MesWinMouseDown
MesBack: TLuRGBPanel AutoSize=False Parent=MesWin OffsetX=69 OffsetY=37 SizeX=875 SizeY=170 Text='MesBack.png' OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=MesWinMouseDown OnDraw=MesBackDraw
MesFrame: TLuRGBPanel AutoSize=False Parent=MesWin OffsetX=47 SizeX=918 SizeY=244 Text='MesFrame.png' OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=MesWinMouseDown OnDraw=MesFrameDraw
MesShadow: TLuRGBPanel MouseControl=False Parent=MesBack OffsetX=20 OffsetY=10 SizeX=832 SizeY=152 OnDraw=MesShadowDraw
MesText: TLuRGBPanel MouseControl=False Parent=MesBack OffsetX=18 OffsetY=8 SizeX=832 SizeY=152 OnDraw=MesTextDraw
MesLook: TLuRGBPBtn Visible=False Parent=MesFrame OffsetX=874 OffsetY=1 OnClick=MesLookClick OnMouseDown=MesBtnMouseDown
MesDict: TLuRGBPBtn Parent=MesFrame OffsetX=834 OffsetY=1 OnClick=MesDictClick OnMouseDown=MesBtnMouseDown
MesAuto: TLuRGBPBtn Parent=MesFrame OffsetX=874 OffsetY=41 OnClick=MesAutoClick OnMouseDown=MesBtnMouseDown
MesSkip: TLuRGBPBtn Parent=MesFrame OffsetX=874 OffsetY=81 OnClick=MesSkipClick OnMouseDown=MesBtnMouseDown
MesJump: TLuRGBPBtn Parent=MesFrame OffsetX=874 OffsetY=121 OnClick=MesJumpClick OnMouseDown=MesBtnMouseDown
MesLog: TLuRGBPBtn Parent=MesFrame OnClick=MesLogClick OnMouseDown=MesBtnMouseDown
MesSave: TLuRGBPBtn Parent=MesFrame OffsetX=844 OffsetY=202 OnClick=MesSaveClick OnMouseDown=MesBtnMouseDown
MesLoad: TLuRGBPBtn Parent=MesFrame OffsetX=782 OffsetY=202 OnClick=MesLoadClick OnMouseDown=MesBtnMouseDown
MesConfig: TLuRGBPBtn Parent=MesFrame OffsetX=874 OffsetY=161 OnClick=MesConfigClick OnMouseDown=MesBtnMouseDown
MesWing: TLuRGBSimple MouseControl=False Parent=MesFrame OffsetX=889 SizeX=89 SizeY=92 NumBlock=4 Text='MesWing.png' OnDraw=MesWingDraw G1FrameNum=4 AnimeWait=6
MesWait: TLuRGBProgram MouseControl=False OffsetX=892 OffsetY=490
NovelWin: TLuRGBPanel SizeX=1024 SizeY=576 OnMouseDown=NovelWinMouseDown OnDraw=NovelWinDraw
NovelShadow: TLuRGBPanel MouseControl=False Parent=NovelWin OffsetX=98 OffsetY=48 SizeX=836 SizeY=484 OnDraw=NovelShadowDraw
NovelText: TLuRGBPanel MouseControl=False Parent=NovelWin OffsetX=96 OffsetY=46 SizeX=836 SizeY=484 OnDraw=NovelTextDraw
NovelKeyWait: TLuRGBProgram MouseControl=False Parent=NovelWin
NovelPageWait: TLuRGBProgram MouseControl=False Parent=NovelWin
AutoSign: TLuRGBProgram MouseControl=False OffsetX=807 OffsetY=514
SkipSign: TLuRGBProgram MouseControl=False OffsetX=835 OffsetY=516
DictSign: TLuRGBProgram MouseControl=False OffsetX=904 OffsetY=280
LogWin: TLuRGBPanel SizeX=1024 SizeY=576 OnMouseDown=LogWinMouseDown
LogBack: TLuRGBPanel Parent=LogWin SizeX=1024 SizeY=576 OnMouseDown=LogWinMouseDown OnDraw=LogBackDraw
LogShadow1: TLuRGBPanel MouseControl=False Parent=LogBack OffsetX=180 OffsetY=72 SizeX=624 SizeY=114 OnMouseDown=LogWinMouseDown OnDraw=LogShadowDraw
LogShadow2: TLuRGBPanel MouseControl=False Parent=LogBack OffsetX=180 OffsetY=234 SizeX=624 SizeY=114 OnMouseDown=LogWinMouseDown OnDraw=LogShadowDraw
LogShadow3: TLuRGBPanel MouseControl=False Parent=LogBack OffsetX=180 OffsetY=396 SizeX=624 SizeY=114 OnMouseDown=LogWinMouseDown OnDraw=LogShadowDraw
LogText1: TLuRGBPanel MouseControl=False Parent=LogBack OffsetX=178 OffsetY=70 SizeX=624 SizeY=114 OnMouseDown=LogWinMouseDown OnDraw=LogTextDraw
LogText2: TLuRGBPanel MouseControl=False Parent=LogBack OffsetX=178 OffsetY=232 SizeX=624 SizeY=114 OnMouseDown=LogWinMouseDown OnDraw=LogTextDraw
LogText3: TLuRGBPanel MouseControl=False Parent=LogBack OffsetX=178 OffsetY=394 SizeX=624 SizeY=114 OnMouseDown=LogWinMouseDown OnDraw=LogTextDraw
LogFrame1: TLuRGBSBtn Parent=LogWin OffsetX=160 OffsetY=60 NumBlock=2 OnMouseDown=LogFrameMouseDown OnDraw=LogFrameDraw G2FrameNum=1 PatFocus=1
LogFrame2: TLuRGBSBtn Tag=1 Parent=LogWin OffsetX=160 OffsetY=222 NumBlock=2 OnMouseDown=LogFrameMouseDown OnDraw=LogFrameDraw G2FrameNum=1 PatFocus=1
LogFrame3: TLuRGBSBtn Tag=2 Parent=LogWin OffsetX=160 OffsetY=384 NumBlock=2 OnMouseDown=LogFrameMouseDown OnDraw=LogFrameDraw G2FrameNum=1 PatFocus=1
LogClose: TLuRGBSBtn Visible=False Parent=LogWin OffsetX=879 OffsetY=516 NumBlock=4 Text='CmExit.png' OnClick=LogCloseClick OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=LogWinMouseDown G2FrameNum=2 G4FrameNum=1 AnimeWait=4 PatFocus=2 PatDown=1
LogBar: TLuRGBPanel Visible=False AutoSize=False Parent=LogWin OffsetX=824 OffsetY=85 SizeX=24 SizeY=408 Text='BacklogBar.png' OnCreate=PanelCreate OnRelease=PanelRelease OnMouseMove=LogBarMouseMove OnMouseDown=LogBarMouseDown
LogPos: TLuRGBSBtn MouseControl=False AutoSize=False Parent=LogBar OffsetX=2 SizeX=20 SizeY=20 Text='BacklogPos.png' OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=LogWinMouseDown
LogUp: TLuRGBSBtn Visible=False AutoSize=False Parent=LogWin OffsetX=824 OffsetY=61 SizeX=24 SizeY=24 NumBlock=2 Text='BacklogUp.png' OnClick=LogUpClick OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=LogWinMouseDown G4FrameNum=1 PatDown=1
LogDown: TLuRGBSBtn Visible=False AutoSize=False Parent=LogWin OffsetX=824 OffsetY=493 SizeX=24 SizeY=24 NumBlock=2 Text='BacklogDown.png' OnClick=LogDownClick OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=LogWinMouseDown G4FrameNum=1 PatDown=1
LogVoice: TLuRGBSimple Visible=False MouseControl=False Parent=LogWin OffsetX=100 NumBlock=2 Text='BacklogVoice.png' OnCreate=PanelCreate OnRelease=PanelRelease G1FrameNum=2 AnimeWait=8
DateWin: TLuRGBPanel Visible=False MouseControl=False SizeX=83 SizeY=40
Month1: TLuRGBPanel MouseControl=False Parent=DateWin OffsetY=1 SizeX=26 SizeY=24 NumBlock=10 Text='CalDateNum.png' OnCreate=PanelCreate OnRelease=PanelRelease
Month2: TLuRGBPanel MouseControl=False Parent=DateWin OffsetX=16 OffsetY=1 SizeX=26 SizeY=24 NumBlock=10
DateSep: TLuRGBPanel MouseControl=False Parent=DateWin OffsetX=32 SizeX=19 SizeY=26 Text='CalSlash.png' OnCreate=PanelCreate OnRelease=PanelRelease
Day1: TLuRGBPanel MouseControl=False Parent=DateWin OffsetX=41 OffsetY=1 SizeX=26 SizeY=24 NumBlock=10
Day2: TLuRGBPanel MouseControl=False Parent=DateWin OffsetX=57 OffsetY=1 SizeX=26 SizeY=24 NumBlock=10
TimeWin: TLuRGBPanel Visible=False MouseControl=False SizeX=81 SizeY=26
Hour1: TLuRGBPanel MouseControl=False Parent=TimeWin SizeX=22 SizeY=26 NumBlock=10 Text='CalTimeNum.png' OnCreate=PanelCreate OnRelease=PanelRelease
Hour2: TLuRGBPanel MouseControl=False Parent=TimeWin OffsetX=10 SizeX=22 SizeY=26 NumBlock=10
TimeSep: TLuRGBPanel MouseControl=False Parent=TimeWin OffsetX=35 OffsetY=2 SizeX=11 SizeY=21 Text='CalColon.png' OnCreate=PanelCreate OnRelease=PanelRelease
Min1: TLuRGBPanel MouseControl=False Parent=TimeWin OffsetX=43 SizeX=22 SizeY=26 NumBlock=10
Min2: TLuRGBPanel MouseControl=False Parent=TimeWin OffsetX=59 SizeX=22 SizeY=26 NumBlock=10
SelWin: TLuRGBPanel Visible=False AutoSize=False SizeX=1024 SizeY=756 OnMouseDown=SelWinMouseDown OnDraw=SelWinDraw
SelFrame: TLuRGBPanel Tag=-13 Visible=False MouseControl=False Parent=SelWin OffsetX=83 OffsetY=172 SizeX=867 SizeY=239 Text='SelFrame.png' OnCreate=PanelCreate OnRelease=PanelRelease OnDraw=SelFrameDraw
SelBase: TLuRGBPanel Parent=SelWin OffsetX=96 OffsetY=185 SizeX=832 SizeY=206 OnMouseDown=SelWinMouseDown
SelArea2: TLuRGBPanel Tag=1 Visible=False AutoSize=False Parent=SelBase SizeX=832 SizeY=36 OnClick=SelAreaClick OnMouseDown=SelWinMouseDown OnMouseEnter=SelAreaMouseEnter
SelArea1: TLuRGBPanel Visible=False AutoSize=False Parent=SelBase SizeX=832 SizeY=36 OnClick=SelAreaClick OnMouseDown=SelWinMouseDown OnMouseEnter=SelAreaMouseEnter
SelArea3: TLuRGBPanel Tag=2 Visible=False AutoSize=False Parent=SelBase SizeX=832 SizeY=36 OnClick=SelAreaClick OnMouseDown=SelWinMouseDown OnMouseEnter=SelAreaMouseEnter
SelArea4: TLuRGBPanel Tag=3 Visible=False AutoSize=False Parent=SelBase SizeX=832 SizeY=36 OnClick=SelAreaClick OnMouseDown=SelWinMouseDown OnMouseEnter=SelAreaMouseEnter
SelShadow1: TLuRGBPanel MouseControl=False AutoSize=False Parent=SelArea1 SizeX=836 SizeY=36 OnDraw=SelShadowDraw
SelShadow2: TLuRGBPanel Tag=1 MouseControl=False AutoSize=False Parent=SelArea2 SizeX=836 SizeY=36 OnDraw=SelShadowDraw
SelShadow3: TLuRGBPanel Tag=2 MouseControl=False AutoSize=False Parent=SelArea3 SizeX=836 SizeY=36 OnDraw=SelShadowDraw
SelShadow4: TLuRGBPanel Tag=3 MouseControl=False AutoSize=False Parent=SelArea4 SizeX=836 SizeY=36 OnDraw=SelShadowDraw
SelText1: TLuRGBPanel MouseControl=False AutoSize=False Parent=SelArea1 SizeX=836 SizeY=36 OnDraw=SelTextDraw
SelText2: TLuRGBPanel Tag=1 MouseControl=False AutoSize=False Parent=SelArea2 SizeX=836 SizeY=36 OnDraw=SelTextDraw
SelText3: TLuRGBPanel Tag=2 MouseControl=False AutoSize=False Parent=SelArea3 SizeX=836 SizeY=36 OnDraw=SelTextDraw
SelText4: TLuRGBPanel Tag=3 MouseControl=False AutoSize=False Parent=SelArea4 SizeX=836 SizeY=36 OnDraw=SelTextDraw
PlaceWin: TLuRGBPanel Visible=False MouseControl=False
InfoWin: TLuRGBPanel Visible=False MouseControl=False AutoSize=False OffsetX=860 SizeX=164 SizeY=20 OnDraw=InfoWinDraw
InfoText: TLuRGBText MouseControl=False Parent=InfoWin OffsetX=2 OffsetY=2 SizeY=16 OnDraw=InfoTextDraw AntiAliase=True FontSize=16 Font.Charset=SHIFTJIS_CHARSET Font.Height=-32 Font.Size=24
MenuWin: TLuRGBPanel Visible=False AutoSize=False SizeX=1024 SizeY=576 OnMouseDown=MenuMouseDown OnDraw=MenuWinDraw
MenuBtn1: TLuRGBPBtn Parent=MenuWin OffsetX=279 OffsetY=13 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn2: TLuRGBPBtn Tag=1 Parent=MenuWin OffsetX=279 OffsetY=68 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn3: TLuRGBPBtn Tag=2 Parent=MenuWin OffsetX=279 OffsetY=123 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn4: TLuRGBPBtn Tag=3 Parent=MenuWin OffsetX=279 OffsetY=178 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn5: TLuRGBPBtn Tag=4 Parent=MenuWin OffsetX=279 OffsetY=233 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn6: TLuRGBPBtn Tag=5 Parent=MenuWin OffsetX=279 OffsetY=288 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn7: TLuRGBPBtn Tag=6 Parent=MenuWin OffsetX=279 OffsetY=343 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn8: TLuRGBPBtn Tag=7 Parent=MenuWin OffsetX=279 OffsetY=398 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn9: TLuRGBPBtn Tag=8 Parent=MenuWin OffsetX=279 OffsetY=453 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MenuBtn10: TLuRGBPBtn Tag=9 Parent=MenuWin OffsetX=279 OffsetY=508 OnClick=MenuBtnClick OnMouseDown=MenuMouseDown OnMouseEnter=MenuBtnEnter OnDraw=MenuPanelDraw AutoFocus=False
MesTextMaker1: TLuRGBText Visible=False MouseControl=False SizeX=832 SizeY=32 OnCreate=MesTextMakerCreate OnRelease=MesTextMakerRelease AntiAliase=True FontSize=32 Font.Charset=SHIFTJIS_CHARSET Font.Height=-64 Font.Size=48
MesTextMaker2: TLuRGBText Visible=False MouseControl=False SizeX=832 SizeY=32 OnCreate=MesTextMakerCreate OnRelease=MesTextMakerRelease AntiAliase=True FontSize=32 Font.Charset=SHIFTJIS_CHARSET Font.Height=-64 Font.Name='ＭＳ 明朝' Font.Size=48
MesTextMaker3: TLuRGBText Visible=False MouseControl=False SizeX=624 OnCreate=MesTextMakerCreate OnRelease=MesTextMakerRelease AntiAliase=True Font.Charset=SHIFTJIS_CHARSET Font.Height=-48 Font.Size=36
FontBufR: TLuRGBText Visible=False MouseControl=False SizeX=10 SizeY=10 OnCreate=MesTextMakerCreate OnRelease=MesTextMakerRelease AntiAliase=True FontSize=10 Font.Charset=SHIFTJIS_CHARSET Font.Height=-20 Font.Name='ＭＳ 明朝' Font.Size=15 AAShade=2
)";

// The constructor alone has to build the trees, since neither Init nor a data folder is involved
// here. The whole dump is compared as one text, so the order of the lines counts as well as their
// values: SelArea2 stands before SelArea1 in kLayout, and swapping the two in the unit would fail
// the test. A panel added, moved or renamed in the unit needs the same edit in kLayout, down to
// the newline after the last line.
TEST(UsubwinForm, BuildsTheLayoutTablesTrees) {
  TSubWinUnit unit(nullptr);
  EXPECT_EQ(formtest::ChangedProperties(&unit), kLayout);
}

// The top panel of each window: the owner attaches them, so none has a parent.
TEST(UsubwinForm, TopPanelsAndGlyphMakersStandAlone) {
  TSubWinUnit unit(nullptr);
  std::vector<std::string> tops;
  // Components come in index order, so tops keeps the order in which the unit lists them. The cast
  // gives null for a component that is no panel, and the p in front of the && keeps GetParent()
  // from being called on it. The text makers pass the cast too, which is why they appear in the
  // list below.
  for (int i = 0; i < unit.ComponentCount(); ++i)
    if (auto* p = dynamic_cast<TLuRGBPanel*>(unit.Components(i)); p && !p->GetParent())
      tops.push_back(p->Name());
  // These are the lines of kLayout without a Parent, in the same order. Comparing whole vectors
  // catches both directions: a window that gains a parent goes missing here, and a child that
  // loses its parent turns up as an extra name. The outer parentheses are needed because the
  // preprocessor would otherwise split the macro's arguments at the commas inside the braces.
  EXPECT_EQ(tops, (std::vector<std::string>{"MesWin", "MesWait", "NovelWin", "AutoSign", "SkipSign",
                                            "DictSign", "LogWin", "DateWin", "TimeWin", "SelWin",
                                            "PlaceWin", "InfoWin", "MenuWin", "MesTextMaker1",
                                            "MesTextMaker2", "MesTextMaker3", "FontBufR"}));
}

// The game's memory manager and colour depth for the time of a test.
struct GameMemory {
  // The old values are saved in the initialiser list, before the body overwrites the globals. By
  // then mem is fully constructed as well, because members are built before the constructor's body
  // runs, so MemMan is never pointed at a half-built manager.
  GameMemory() : savedMemMan(MemMan), savedDepth(GameBitDepth) {
    MemMan = &mem;
    GameBitDepth = bd32;
  }
  // Putting the globals back in a destructor makes it happen on every way out of a test, including
  // the early return of a failed ASSERT_TRUE. The body runs before the members are destroyed, so
  // MemMan has already left mem when mem goes away.
  ~GameMemory() {
    MemMan = savedMemMan;
    GameBitDepth = savedDepth;
  }
  // The manager lives inside this object, so whatever is allocated through MemMan during the test
  // must be released before the object ends.
  RvMemMan mem;
  // Borrowed, not owned: it is only kept to be written back, and is never dereferenced or deleted
  // here.
  RvMemMan* savedMemMan;
  RvBitDepth savedDepth;
};

// The pictures the unit loads by name rather than through a panel's Text.
const char* const kProgramNames[] = {
    "MesWait",  "MesHide", "MesAuto", "MesSkip",     "MesJump", "MesSave", "MesLoad",
    "MesSetup", "MesDict", "MesPage", "MesDictSign", "Menu01",  "Menu02",  "Menu03",
    "Menu04",   "Menu05",  "Menu06",  "Menu07",      "Menu08",  "Menu09",  "Menu10"};

// The generated data folder holds every picture the unit names, each
// loading through the resource loaders at the size its panel has.
TEST(UsubwinForm, TheDataFolderHoldsEveryPictureAtItsPanelsSize) {
  // Declared first so that it is destroyed last. The file manager, the unit and the buttons below
  // are all gone before the previous memory manager and depth return.
  GameMemory memory;
  testsupport::Tempfolder temp;
  const std::filesystem::path folder = std::filesystem::path(temp.path()) / "Trial_Pak";
  // The pictures are written before the file manager is pointed at the folder, so they are found
  // whether InitDir reads the folder at once or later. The folder lies inside temp, which
  // therefore has to outlive files.
  subwindata::Write(folder);
  RvFileMan files;
  // The string made by string() lasts until the end of this statement, so the pointer passed here
  // is valid only during the call.
  files.InitDir(folder.string().c_str());

  // The unit is built but not initialised. Its panels therefore still carry the sizes of the
  // layout, and the test does the loading itself, one panel at a time.
  TSubWinUnit unit(nullptr);
  // Counts the panels that got through the loop. Without it, a filter that matched nothing would
  // let the test pass without loading a picture.
  int loaded = 0;
  for (int i = 0; i < unit.ComponentCount(); ++i) {
    auto* panel = dynamic_cast<TLuRGBPanel*>(unit.Components(i));
    // Picks the panels whose OnCreate handler is PanelCreate. The order of the tests matters:
    // first the cast, then whether a handler is set, and only then its name, compared as text
    // through std::string. The text makers have a handler of another name and are passed over, and
    // so is MesWing, which names a picture in its Text but has no OnCreate.
    if (!panel || !panel->OnCreate || std::string(panel->OnCreate.HandlerName()) != "PanelCreate")
      continue;
    // A failure inside the loop would otherwise report the same line for each panel; the trace
    // adds the name of the one at fault.
    SCOPED_TRACE(panel->Name());
    // Taken before the load, so that the expected size is the layout's even if loading resizes the
    // panel.
    const int w = panel->GetSizeX(), h = panel->GetSizeY();
    // An assertion rather than an expectation, because the picture is dereferenced below. A
    // failure ends the whole test, and the remaining panels are not tried.
    ASSERT_TRUE(LoadPanelImage(panel, &files, panel->GetText()));
    // Only a panel with AutoSize off is held to its layout size, for example MesBack with 875 by
    // 170.
    if (!panel->GetAutoSize()) {
      EXPECT_EQ(panel->GetImage()->Width(), w);
      // The blocks of a picture are stacked from top to bottom, so its height is divided by their
      // number while its width is compared as it is. LogUp has two blocks and a SizeY of 24, so a
      // picture 48 rows high gives 48 / 2 = 24.
      EXPECT_EQ(panel->GetImage()->Height() / panel->GetNumBlock(), h);
    }
    // Each picture is given back before the next one is loaded, while the test's memory manager is
    // still in place.
    ReleasePanelImage(panel);
    ++loaded;
  }
  // The panels with PanelCreate in kLayout: MesBack and MesFrame, six in the backlog window
  // (LogClose, LogBar, LogPos, LogUp, LogDown, LogVoice), four in the calendar (Month1, DateSep,
  // Hour1, TimeSep) and SelFrame, so 2 + 6 + 4 + 1 = 13. Giving another panel that handler changes
  // this number too.
  EXPECT_EQ(loaded, 13);
  for (const char* name : kProgramNames) {
    SCOPED_TRACE(name);
    // A fresh button for each name, so that the block count checked below cannot be left over from
    // the picture before.
    TLuRGBPBtn button(nullptr);
    ASSERT_TRUE(LoadProgramImage(&button, &files, RvString(name)));
    // The layout lists no SizeX or SizeY for its TLuRGBPBtn and TLuRGBProgram panels, so there is
    // no size to compare. The check asks instead that the button has more than one block after the
    // load.
    EXPECT_GT(button.GetNumBlock(), 1);
    // A picture from LoadProgramImage goes back through ReleaseProgramImage, not through the panel
    // version used in the loop above.
    ReleaseProgramImage(&button);
  }
  // LogFrame1 to LogFrame3 have neither a Text nor an OnCreate in the layout, so the loop above
  // does not reach their picture. A button of the same class stands in for them here.
  TLuRGBSBtn frame(nullptr);
  // Set before the load, as in the layout, where the three frames already have NumBlock=2 when
  // they are built.
  frame.SetNumBlock(2);
  ASSERT_TRUE(LoadPanelImage(&frame, &files, "BacklogFrame.png"));
  // The test sets no mask mode itself, so mmAlpha has to be in place from the class or from the
  // load.
  EXPECT_EQ(frame.GetMaskMode(), mmAlpha);
  ReleasePanelImage(&frame);
}

}  // namespace
