// This file also builds into a program of its own (tests.cmake) that links
// the widgets but refers to none of their classes: there only what
// RegisterPanelClasses draws in can make the definition below read.
#include "widgets/Lurgbreg.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Formreader.h"

namespace {

// A module without fields, so that nothing but the registry knows the
// classes its definition names.
class TRegistryUnit : public TDataModule {
 public:
  explicit TRegistryUnit(TComponent* owner) : TDataModule(owner) {}
  static const platform::TClassInfo& StaticClass();
};

const platform::TClassInfo& TRegistryUnit::StaticClass() {
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TRegistryUnit, TDataModule>("TRegistryUnit").Register();
  return info;
}
VN_REGISTER_CLASS(TRegistryUnit)

// Every class a definition can create, one object each, with a property of
// its own where it has one.
constexpr const char* kEveryClass = R"(object RegistryUnit: TRegistryUnit
  object Root: TLuRGBPanel
    SizeX = 1024
  end
  object Push: TLuRGBBtn
    Parent = Root
    PatFocus = 1
  end
  object Digits: TLuRGBNum
    Parent = Root
    Column = 3
  end
  object Label: TLuRGBText
    Parent = Root
    AntiAliase = True
    Font.Charset = SHIFTJIS_CHARSET
    Font.Height = -64
    Font.Name = 'ＭＳ 明朝'
    Font.Pitch = fpFixed
  end
  object Wing: TLuRGBSimple
    Parent = Root
    G1FrameNum = 4
  end
  object Close: TLuRGBSBtn
    Parent = Root
    G2FrameNum = 2
  end
  object Wait: TLuRGBProgram
    Parent = Root
  end
  object Menu: TLuRGBPBtn
    Parent = Root
    AutoFocus = False
  end
  object Sheet: TLuRGBParts
  end
  object Bits: TLuRGBBits
    Width = 8
  end
  object Plane: TLuAlpha
    Height = 8
  end
  object Dib: TLuRGBDib
  end
  object AlphaDib: TLuAlphaDib
  end
  object Plain: TComponent
  end
end
)";

// "Name: Class" of each line of a dump.
std::vector<std::string> NamesAndClasses(const std::string& dump) {
  std::vector<std::string> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(": ");
    const std::size_t end = line.find(' ', colon + 2);
    out.push_back(line.substr(0, end));
  }
  return out;
}

TEST(RegisterPanelClasses, ADefinitionNamingEveryClassReads) {
  RegisterPanelClasses();
  RegisterPanelClasses();  // again: nothing changes
  TRegistryUnit unit(nullptr);
  ASSERT_NO_THROW(platform::ReadForm(&unit, kEveryClass, "Uregistry.form"));
  const std::string dump = platform::DumpComponents(&unit);
  EXPECT_EQ(NamesAndClasses(dump),
            (std::vector<std::string>{
                "Root: TLuRGBPanel", "Push: TLuRGBBtn", "Digits: TLuRGBNum", "Label: TLuRGBText",
                "Wing: TLuRGBSimple", "Close: TLuRGBSBtn", "Wait: TLuRGBProgram",
                "Menu: TLuRGBPBtn", "Sheet: TLuRGBParts", "Bits: TLuRGBBits", "Plane: TLuAlpha",
                "Dib: TLuRGBDib", "AlphaDib: TLuAlphaDib", "Plain: TComponent"}));
  // The sub-object and the setters' side effects took their values.
  EXPECT_NE(dump.find("Font.Name='ＭＳ 明朝'"), std::string::npos);
  EXPECT_NE(dump.find("NumBlock=4"), std::string::npos);
  EXPECT_NE(dump.find("Column=3"), std::string::npos);
}

TEST(RegisterPanelClasses, KnowsTheClassesNoDefinitionCanCreate) {
  RegisterPanelClasses();
  for (const char* name : {"TLuRGBAnime", "TFont", "TDataModule"})
    EXPECT_NE(platform::FindClass(name), nullptr) << name;
  EXPECT_FALSE(platform::FindClass("TLuRGBAnime")->CanCreate());
}

}  // namespace
