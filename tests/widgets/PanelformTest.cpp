/*
 * Reads a form definition into a module with published panel fields, then checks the tree and its
 * properties, the handlers that events reach, and the errors for bad definitions. The class
 * description registered by StaticClass connects the names in the text to members of TSampleUnit.
 * The constructor does the reading, so the panels and their handlers are in place as soon as the
 * unit exists. Handlers write to the unit's log, and the event test compares that log as a whole
 * at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Formreader.h"
#include "widgets/Lurgbpanel.h"

namespace {

// A screen module in the way the screens are written: published panel
// fields and handlers, a definition read by the constructor.
class TSampleUnit : public TDataModule {
 public:
  // A fault in the definition leaves this constructor as an EReadError, so the caller gets no
  // half-read module. The last argument is the name that such an error reports through File().
  explicit TSampleUnit(TComponent* owner, const char* definition) : TDataModule(owner) {
    platform::ReadForm(this, definition, "Usample.form");
  }
  void PanelCreate(TObject* sender) { log.push_back("create " + Text(sender)); }
  void PanelRelease(TObject* sender) { log.push_back("release " + Text(sender)); }
  // The coordinates are relative to the panel that took the press, not to the window the event
  // entered.
  void WinMouseDown(TObject* sender, TMouseButton, TShiftState, int x, int y) {
    log.push_back("down " + static_cast<TComponent*>(sender)->Name() + " " + std::to_string(x) + "," +
                  std::to_string(y));
  }
  // Gives the OnDraw entries of the definition a handler to resolve to; no test in this file
  // draws.
  bool FrameDraw(TObject*, TLuRGBBits*, int, int, int, int, int, int) { return false; }
  // The key comes by reference, so clearing it here is visible to whoever called KeyDown.
  void WinKeyDown(TObject*, std::uint16_t& key, TShiftState) { key = 0; }

  // The cast is unchecked: use it just for handlers that are wired to TLuRGBPanel events.
  static std::string Text(TObject* sender) { return static_cast<TLuRGBPanel*>(sender)->GetText().c_str(); }

  // Each field is filled from the object of the same name and type. Spare has no field here and is
  // still built.
  TLuRGBPanel* DlgWin = nullptr;
  TLuRGBPanel* DlgFrame = nullptr;
  TLuRGBPanel* DlgMes = nullptr;
  std::vector<std::string> log;

  static const platform::TClassInfo& StaticClass();
};

const platform::TClassInfo& TSampleUnit::StaticClass() {
  using T = TSampleUnit;
  // The static local makes the registration run once, on the first call. The quoted names are what
  // the definition text must use.
  static const platform::TClassInfo& info = platform::TClassBuilder<T, TDataModule>("TSampleUnit")
                                                .Field("DlgWin", &T::DlgWin)
                                                .Field("DlgFrame", &T::DlgFrame)
                                                .Field("DlgMes", &T::DlgMes)
                                                .Handler("PanelCreate", &T::PanelCreate)
                                                .Handler("PanelRelease", &T::PanelRelease)
                                                .Handler("WinMouseDown", &T::WinMouseDown)
                                                .Handler("FrameDraw", &T::FrameDraw)
                                                .Handler("WinKeyDown", &T::WinKeyDown)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TSampleUnit)

constexpr const char* kSample = R"(object SampleUnit: TSampleUnit
  object DlgWin: TLuRGBPanel
    Visible = False
    KeyControl = True
    SizeX = 1024
    SizeY = 576
    OnMouseDown = WinMouseDown
    OnKeyDown = WinKeyDown
  end
  object DlgFrame: TLuRGBPanel
    AutoSize = False
    Parent = DlgWin
    OffsetX = 248
    OffsetY = 195
    SizeX = 528
    SizeY = 185
    Text = 'DlgBase.png'
    OnCreate = PanelCreate
    OnRelease = PanelRelease
    OnMouseDown = WinMouseDown
    OnDraw = FrameDraw
  end
  object DlgMes: TLuRGBPanel
    MouseControl = False
    AutoSize = False
    Parent = DlgFrame
    OffsetX = 8
    OffsetY = 8
    SizeX = 512
    SizeY = 96
    MaskMode = mmCustom
    Text = 'はい'
    OnDraw = FrameDraw
  end
  object Spare: TLuRGBPanel
    MouseControl = False
    Parent = DlgFrame
    Tag = -13
    NumBlock = 4
    BlockIndex = 3
  end
end
)";

TEST(PanelForm, BuildsTheTreeInDefinitionOrder) {
  TSampleUnit unit(nullptr, kSample);
  ASSERT_NE(unit.DlgWin, nullptr);
  ASSERT_NE(unit.DlgMes, nullptr);
  EXPECT_EQ(unit.DlgFrame->GetParent(), unit.DlgWin);
  // DlgMes and Spare are both counted: the Parent property makes the tree, since all four panels
  // stand side by side in the text.
  ASSERT_EQ(unit.DlgFrame->GetChildCount(), 2);
  EXPECT_EQ(unit.DlgFrame->GetChild(0), unit.DlgMes);  // file order is drawing order
  // The definition holds UTF-8, but the panel's text is Shift-JIS: two bytes for each of the two
  // kana.
  EXPECT_EQ(unit.DlgMes->GetText(), RvString("\x82\xCD\x82\xA2"));
  // The dump also prints properties that the definition left at their defaults, so a changed
  // default fails here too.
  EXPECT_EQ(platform::DumpComponents(&unit),
            "DlgWin: TLuRGBPanel Tag=0 Visible=False KeyControl=True MouseControl=True MouseTrans=False "
            "AutoSize=True Parent=nil OffsetX=0 OffsetY=0 SizeX=1024 SizeY=576 NumBlock=1 BlockIndex=0 "
            "MaskMode=mmOpaque Text='' OnMouseDown=WinMouseDown OnKeyDown=WinKeyDown\n"
            "DlgFrame: TLuRGBPanel Tag=0 Visible=True KeyControl=False MouseControl=True MouseTrans=False "
            "AutoSize=False Parent=DlgWin OffsetX=248 OffsetY=195 SizeX=528 SizeY=185 NumBlock=1 BlockIndex=0 "
            "MaskMode=mmOpaque Text='DlgBase.png' OnCreate=PanelCreate OnRelease=PanelRelease "
            "OnMouseDown=WinMouseDown OnDraw=FrameDraw\n"
            "DlgMes: TLuRGBPanel Tag=0 Visible=True KeyControl=False MouseControl=False MouseTrans=False "
            "AutoSize=False Parent=DlgFrame OffsetX=8 OffsetY=8 SizeX=512 SizeY=96 NumBlock=1 BlockIndex=0 "
            "MaskMode=mmCustom Text='はい' OnDraw=FrameDraw\n"
            // Left out, the size is the constructor's; the block count came before the index.
            "Spare: TLuRGBPanel Tag=-13 Visible=True KeyControl=False MouseControl=False MouseTrans=False "
            "AutoSize=True Parent=DlgFrame OffsetX=0 OffsetY=0 SizeX=640 SizeY=480 NumBlock=4 BlockIndex=3 "
            "MaskMode=mmOpaque Text=''\n");
}

TEST(PanelForm, HandlersRunOnTheModule) {
  TSampleUnit unit(nullptr, kSample);
  ASSERT_TRUE(unit.DlgWin->AllCreate());
  unit.DlgWin->Show();
  // DlgFrame starts at 248,195, so the press arrives there as 52,5. That is above DlgMes, which
  // starts at y 8, and Spare covers the point but has MouseControl off. The next press, at 10,10,
  // misses DlgFrame and stays with DlgWin.
  EXPECT_TRUE(unit.DlgWin->MouseDown(mbLeft, {}, 300, 200));
  EXPECT_TRUE(unit.DlgWin->MouseDown(mbLeft, {}, 10, 10));
  std::uint16_t key = 13;
  EXPECT_TRUE(unit.DlgWin->KeyDown(key, {}));
  EXPECT_EQ(key, 0);
  unit.DlgWin->AllRelease();
  // One create and one release entry are expected, because DlgFrame alone names handlers for them.
  EXPECT_EQ(unit.log, (std::vector<std::string>{"create DlgBase.png", "down DlgFrame 52,5", "down DlgWin 10,10",
                                                "release DlgBase.png"}));
}

TEST(PanelForm, FaultsInPanelDefinitions) {
  struct Case {
    const char* text;
    const char* word;
  };
  // In turn: an unknown enum value, a handler whose signature does not fit the event, a parent
  // that is no panel, and an object whose class differs from its field's. The word is the token
  // the error must name.
  const Case cases[] = {
      {"object SampleUnit: TSampleUnit\n  object P: TLuRGBPanel\n    MaskMode = mmShiny\n  end\nend\n", "mmShiny"},
      {"object SampleUnit: TSampleUnit\n  object P: TLuRGBPanel\n    OnDraw = PanelCreate\n  end\nend\n",
       "PanelCreate"},
      {"object SampleUnit: TSampleUnit\n  object P: TLuRGBPanel\n    Parent = SampleUnit\n  end\nend\n",
       "SampleUnit"},
      {"object SampleUnit: TSampleUnit\n  object DlgWin: TComponent\n  end\nend\n", "TComponent"},
  };
  for (const Case& c : cases) {
    try {
      TSampleUnit unit(nullptr, c.text);
      // Reached when the faulty definition was accepted, which fails the case without stopping the
      // others.
      ADD_FAILURE() << c.text;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Word(), c.word) << e.Message();
      EXPECT_EQ(e.File(), "Usample.form");
    }
  }
}

}  // namespace
