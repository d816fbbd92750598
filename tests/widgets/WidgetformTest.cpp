// The buttons, animated panels and parts sheets built from a screen
// definition through their class tables.
#include <gtest/gtest.h>

#include <string>

#include "platform/Formreader.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbbtn.h"
#include "widgets/Lurgbparts.h"

namespace {

// Widgets are built here from form text and checked twice, first through their getters and then
// through the text dumped back from the same module. Each test reads its definition into a fresh
// TDataModule, and Find then picks components out of that module by name. The objects sit side by
// side directly under Sample, and their widget nesting comes from the Parent property alone, which
// here names an object defined earlier (Base before Btn, Dlg before Ok).
constexpr const char* kDefinition = R"(object Sample: TDataModule
  object Base: TLuRGBPanel
    AutoSize = False
    SizeX = 200
    SizeY = 100
  end
  object Btn: TLuRGBBtn
    Parent = Base
    PatFocus = 2
    PatDown = 1
    AutoFocus = False
    AnimeWait = 3
    AnimeType = batRoundtrip
  end
  object Sel: TLuRGBSimple
    Parent = Base
    G2FrameNum = 3
    AnimeType = patTurn
  end
  object Knob: TLuRGBSBtn
    Parent = Base
    G1FrameNum = 2
    PatFocus = 1
    Selected = True
  end
  object Dlg: TLuRGBProgram
    Parent = Base
    OffsetX = 4
  end
  object Ok: TLuRGBPBtn
    Parent = Dlg
    Enabled = False
    AutoFocus = False
  end
  object Sheet: TLuRGBParts
    PixFormat = pf16_555
  end
end
)";

// Searches only the root's own component list, without descending. The first name match ends the
// search, so null means either no such name or a component of another class than T.
template <class T>
T* Find(TComponent* root, const char* name) {
  for (int i = 0; i < root->ComponentCount(); ++i)
    if (root->Components(i)->Name() == name) return dynamic_cast<T*>(root->Components(i));
  return nullptr;
}

TEST(WidgetForm, BuildsEveryClassByName) {
  TDataModule module(nullptr);
  platform::ReadForm(&module, kDefinition, "Usample.form");
  auto* base = Find<TLuRGBPanel>(&module, "Base");
  auto* btn = Find<TLuRGBBtn>(&module, "Btn");
  auto* sel = Find<TLuRGBSimple>(&module, "Sel");
  auto* knob = Find<TLuRGBSBtn>(&module, "Knob");
  auto* dlg = Find<TLuRGBProgram>(&module, "Dlg");
  auto* ok = Find<TLuRGBPBtn>(&module, "Ok");
  auto* sheet = Find<TLuRGBParts>(&module, "Sheet");
  // Stops the test here if a lookup gave null, because the checks below dereference all seven
  // pointers.
  ASSERT_TRUE(base && btn && sel && knob && dlg && ok && sheet);

  // Sizes left out keep the constructors' values.
  EXPECT_EQ(btn->GetSizeX(), 98);
  EXPECT_EQ(btn->GetSizeY(), 31);
  EXPECT_EQ(btn->GetParent(), base);
  // The block count is the sum of the pattern counts: normal 1 (left out) + focus 2 + down 1 = 4.
  EXPECT_EQ(btn->GetNumBlock(), 4);
  EXPECT_FALSE(btn->GetAutoFocus());
  EXPECT_EQ(btn->GetAnimeWait(), 3);
  EXPECT_EQ(btn->GetAnimeType(), batRoundtrip);

  EXPECT_EQ(sel->GetSizeX(), 16);
  EXPECT_EQ(sel->GetFrameNum(0), 1);  // G1FrameNum left out keeps 1
  // The index counts from 0, so 1 reads G2FrameNum.
  EXPECT_EQ(sel->GetFrameNum(1), 3);
  EXPECT_EQ(sel->GetNumBlock(), 4);
  EXPECT_EQ(sel->GetAnimeType(), patTurn);

  // The Pat names write the same counts as the G names.
  EXPECT_EQ(knob->GetPatNormal(), 2);
  EXPECT_EQ(knob->GetFrameNum(1), 1);
  // 2 from G1FrameNum plus 1 from PatFocus, the other groups being 0.
  EXPECT_EQ(knob->GetNumBlock(), 3);
  EXPECT_TRUE(knob->GetSelected());

  EXPECT_EQ(dlg->GetOffsetX(), 4);
  EXPECT_EQ(dlg->GetSizeY(), 16);
  EXPECT_EQ(ok->GetParent(), dlg);
  EXPECT_FALSE(ok->GetEnabled());
  EXPECT_FALSE(ok->GetAutoFocus());

  EXPECT_EQ(sheet->GetPixFormat(), pf16_555);
  EXPECT_EQ(sheet->GetBitDepth(), bd16);  // followed the format

  // Published order, base class first.
  const std::string dump = platform::DumpComponents(&module);
  // The closing newline in the expected text also proves that AnimeType is the last property
  // written.
  EXPECT_NE(
      dump.find(
          "Btn: TLuRGBBtn Tag=0 Visible=True KeyControl=False MouseControl=True MouseTrans=False "
          "AutoSize=True Parent=Base OffsetX=0 OffsetY=0 SizeX=98 SizeY=31 NumBlock=4 BlockIndex=0 "
          "MaskMode=mmOpaque Text='' Enabled=True Selected=False PatNormal=1 PatFocus=2 "
          "PatSelected=0 PatDown=1 PatDisable=0 AutoFocus=False AnimeWait=3 "
          "AnimeType=batRoundtrip\n"),
      std::string::npos)
      << dump;
  EXPECT_NE(
      dump.find("G1FrameNum=1 G2FrameNum=3 G3FrameNum=0 G4FrameNum=0 G5FrameNum=0 G6FrameNum=0 "
                "G7FrameNum=0 G8FrameNum=0 AnimeWait=1 AnimeType=patTurn\n"),
      std::string::npos)
      << dump;
  // For this class AnimeType comes before Enabled and the Pat counts, whereas Btn's line ends with
  // it.
  EXPECT_NE(
      dump.find(
          "AnimeType=patLoop Enabled=True Selected=True AutoFocus=True PatNormal=2 PatFocus=1 "
          "PatSelected=0 PatDown=0 PatDisable=0 PatSelFocus=0 PatSelDown=0\n"),
      std::string::npos)
      << dump;
  // Only Ok is disabled in the definition, so this tail cannot match another button's line.
  EXPECT_NE(dump.find("Text='' Enabled=False Selected=False AutoFocus=False\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("Sheet: TLuRGBParts Tag=0 BitDepth=bd16 PixFormat=pf16_555\n"),
            std::string::npos)
      << dump;
}

// patLoop is a real enumerator, as Knob's dump shows, but not one TLuRGBBtn accepts for AnimeType.
// The second text sets no property at all, so its error cannot come from an enumerator.
TEST(WidgetForm, UnknownEnumeratorsAreDefinitionFaults) {
  TDataModule module(nullptr);
  EXPECT_THROW(platform::ReadForm(
                   &module,
                   "object Sample: TDataModule\n  object B: TLuRGBBtn\n    AnimeType = patLoop\n"
                   "  end\nend\n",
                   "Usample.form"),
               EReadError);
  EXPECT_THROW(platform::ReadForm(
                   &module, "object Sample: TDataModule\n  object A: TLuRGBAnime\n  end\nend\n",
                   "Usample.form"),
               EReadError);
}

}  // namespace
