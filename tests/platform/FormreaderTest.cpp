/*
 * Checks that a text definition turns into live components, and that a faulty one is reported with
 * its place and makes none. The test classes describe themselves through TClassBuilder:
 * properties, events, handlers and fields, in an order that ReadForm follows when it calls
 * setters. Those setters write to a shared log, which the fixture installs for each test, so the
 * tests can compare the exact order of calls. DumpComponents goes the other way, from components
 * back to text.
 */
#include "platform/Formreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Null outside a running test, so setters called then leave no trace. The fixture owns the vector.
std::vector<std::string>* g_log = nullptr;
void Log(const std::string& s) {
  if (g_log) g_log->push_back(s);
}

enum TTestMode { tmPlain, tmFancy, tmWild };
const platform::TEnumNames kModeNames{{{"tmPlain", tmPlain}, {"tmFancy", tmFancy}, {"tmWild", tmWild}}};
// The numbers are bit positions, not masks: fsUnderline is 2 and so stands for the bit 1 << 2 = 4.
const platform::TEnumNames kStyleNames{{{"fsBold", 0}, {"fsItalic", 1}, {"fsUnderline", 2}}};

// A plain object with published properties, not a component. It has no name in a definition and is
// reached through its owner's Font property, as in Font.Size.
class TTestFont : public TObject {
 public:
  std::string Name() const { return name_; }
  // The comma runs the assignment first and the log entry second, all in one statement. The other
  // setters follow the same pattern.
  void SetName(const std::string& n) { name_ = n, Log("Font.Name"); }
  int Size() const { return size_; }
  void SetSize(int s) { size_ = s, Log("Font.Size"); }
  unsigned Style() const { return style_; }
  void SetStyle(unsigned s) { style_ = s, Log("Font.Style"); }
  static const platform::TClassInfo& StaticClass();

 private:
  std::string name_ = "Sans";
  int size_ = 12;
  unsigned style_ = 0;
};

const platform::TClassInfo& TTestFont::StaticClass() {
  // The local static makes registration happen once, on the first call, and later calls return the
  // same descriptor. The chain's order becomes the published order, so moving a line here changes
  // the order in which setters run.
  static const platform::TClassInfo& info = platform::TClassBuilder<TTestFont>("TTestFont")
                                                .String("Name", &TTestFont::Name, &TTestFont::SetName)
                                                .Int("Size", &TTestFont::Size, &TTestFont::SetSize)
                                                .Set("Style", kStyleNames, &TTestFont::Style, &TTestFont::SetStyle)
                                                .Register();
  return info;
}

// A component whose setters log their calls, with an order dependency like
// that of a panel's block count and block index.
class TTestItem : public TComponent {
 public:
  explicit TTestItem(TComponent* owner) : TComponent(owner) {}

  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v, Log(Name() + ".Visible"); }
  int Size() const { return size_; }
  void SetSize(int v) { size_ = v, Log(Name() + ".Size"); }
  int Count() const { return count_; }
  // Lowering the count pulls the index back to the last block: with index 2, a count of 2 makes it
  // 1.
  void SetCount(int v) {
    count_ = v;
    if (index_ >= v) index_ = v - 1;
    Log(Name() + ".Count");
  }
  int Index() const { return index_; }
  void SetIndex(int v) {
    // An index past the count is dropped without an error, though the call is still logged. With
    // the initial count of 1, setting Index = 2 before Count = 3 would leave the index at 0, and
    // this is how a wrong order of setters shows.
    if (v < count_) index_ = v;
    Log(Name() + ".Index");
  }
  AnsiString Caption() const { return caption_; }
  void SetCaption(const AnsiString& s) { caption_ = s, Log(Name() + ".Caption"); }
  TTestMode Mode() const { return mode_; }
  void SetMode(TTestMode m) { mode_ = m, Log(Name() + ".Mode"); }
  TTestItem* ParentItem() const { return parent_; }
  // The parent is a plain reference to another component and is not owned. Null is allowed and
  // logged as nil.
  void SetParentItem(TTestItem* p) { parent_ = p, Log(Name() + ".Parent=" + (p ? p->Name() : "nil")); }
  // The font is a member of the item, so there is no setter to swap it; a definition can only
  // change its sub-properties.
  TTestFont* Font() { return &font_; }
  void Loaded() override {
    // The base class goes first, so the entry is logged once its part of the loading is done.
    TComponent::Loaded();
    Log(Name() + ".Loaded");
  }

  TNotifyEvent OnClick;
  // This event returns a value and takes an extra argument, so a handler made for OnClick does not
  // fit it, nor the other way round.
  TFuncEvent<bool, TObject*, int> OnDraw;

  static const platform::TClassInfo& StaticClass();

 private:
  bool visible_ = true;
  int size_ = 640;  // the constructor's value; a definition that leaves Size out keeps it
  int count_ = 1;
  int index_ = 0;
  AnsiString caption_;
  TTestMode mode_ = tmPlain;
  TTestItem* parent_ = nullptr;
  TTestFont font_;
};

const platform::TClassInfo& TTestItem::StaticClass() {
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TTestItem, TComponent>("TTestItem")
          .Bool("Visible", &TTestItem::Visible, &TTestItem::SetVisible)
          .Component("Parent", &TTestItem::ParentItem, &TTestItem::SetParentItem)
          .Int("Size", &TTestItem::Size, &TTestItem::SetSize)
          .Int("Count", &TTestItem::Count, &TTestItem::SetCount)
          .Int("Index", &TTestItem::Index, &TTestItem::SetIndex)
          .String("Caption", &TTestItem::Caption, &TTestItem::SetCaption)
          .Enum("Mode", kModeNames, &TTestItem::Mode, &TTestItem::SetMode)
          .Object("Font", &TTestItem::Font)
          .Event("OnClick", &TTestItem::OnClick)
          .Event("OnDraw", &TTestItem::OnDraw)
          .Register();
  return info;
}
// A definition names its classes only as text, so the class must be known by name before a form is
// read.
VN_REGISTER_CLASS(TTestItem)

// A subclass adds a property and redeclares Caption with a setter of its own.
class TTestLabel : public TTestItem {
 public:
  explicit TTestLabel(TComponent* owner) : TTestItem(owner) {}
  int Extra() const { return extra_; }
  void SetExtra(int v) { extra_ = v, Log(Name() + ".Extra"); }
  std::string Label() const { return label_; }
  void SetLabel(const std::string& s) { label_ = s, Log(Name() + ".Label"); }
  static const platform::TClassInfo& StaticClass();

 private:
  int extra_ = 0;
  std::string label_;
};

const platform::TClassInfo& TTestLabel::StaticClass() {
  static const platform::TClassInfo& info = platform::TClassBuilder<TTestLabel, TTestItem>("TTestLabel")
                                                .String("Caption", &TTestLabel::Label, &TTestLabel::SetLabel)
                                                .Int("Extra", &TTestLabel::Extra, &TTestLabel::SetExtra)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TTestLabel)

class TTestAbstract : public TComponent {
 public:
  explicit TTestAbstract(TComponent* owner) : TComponent(owner) {}
  // The pure method makes the class abstract. It can still be registered and found, but CanCreate
  // is false and a definition that uses it is refused.
  virtual void Pure() = 0;
  static const platform::TClassInfo& StaticClass();
};

const platform::TClassInfo& TTestAbstract::StaticClass() {
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TTestAbstract, TComponent>("TTestAbstract").Register();
  return info;
}
VN_REGISTER_CLASS(TTestAbstract)

class TTestOther : public TComponent {
 public:
  explicit TTestOther(TComponent* owner) : TComponent(owner) {}
  static const platform::TClassInfo& StaticClass();
};

const platform::TClassInfo& TTestOther::StaticClass() {
  static const platform::TClassInfo& info = platform::TClassBuilder<TTestOther, TComponent>("TTestOther").Register();
  return info;
}
VN_REGISTER_CLASS(TTestOther)

// Shared handlers live in a base module, as the screens' picture handlers may.
class TTestModuleBase : public TDataModule {
 public:
  explicit TTestModuleBase(TComponent* owner) : TDataModule(owner) {}
  // The cast is unchecked, so these handlers may be attached only to events whose sender is a
  // component.
  void Shared(TObject* sender) { Log("Shared(" + static_cast<TComponent*>(sender)->Name() + ")"); }
  static const platform::TClassInfo& StaticClass();
};

const platform::TClassInfo& TTestModuleBase::StaticClass() {
  // The handler is published by the base class, and modules derived from it find it through the
  // base named in their own builder.
  static const platform::TClassInfo& info = platform::TClassBuilder<TTestModuleBase, TDataModule>("TTestModuleBase")
                                                .Handler("Shared", &TTestModuleBase::Shared)
                                                .Register();
  return info;
}

class TTestModule : public TTestModuleBase {
 public:
  explicit TTestModule(TComponent* owner) : TTestModuleBase(owner) {}
  void Clicked(TObject* sender) { Log("Clicked(" + static_cast<TComponent*>(sender)->Name() + ")"); }
  // The result depends on the argument, so a caller can tell that both the argument and the return
  // value pass through the event.
  bool Drawn(TObject* sender, int x) {
    Log("Drawn(" + static_cast<TComponent*>(sender)->Name() + "," + std::to_string(x) + ")");
    return x > 0;
  }
  // Filled by the reader with the component of the same name, and left null if the definition has
  // none. The module does not delete it through this pointer.
  TTestItem* Back = nullptr;
  TTestLabel* Title = nullptr;
  static const platform::TClassInfo& StaticClass();
};

const platform::TClassInfo& TTestModule::StaticClass() {
  // Handlers and fields are bound by these strings, so they must match the names used in
  // definitions. A field also fixes a type: an object called Back must be a TTestItem.
  static const platform::TClassInfo& info = platform::TClassBuilder<TTestModule, TTestModuleBase>("TTestModule")
                                                .Handler("Clicked", &TTestModule::Clicked)
                                                .Handler("Drawn", &TTestModule::Drawn)
                                                .Field("Back", &TTestModule::Back)
                                                .Field("Title", &TTestModule::Title)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TTestModule)

class FormReader : public ::testing::Test {
 protected:
  // The log is set for each test and taken away afterwards, so the global never points into a
  // fixture that is gone.
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }
  std::vector<std::string> log;
};

// The text is UTF-8, a doubled quote stands for one quote, and each Parent names an object defined
// earlier. Properties left out on purpose, such as Size in Back, show that defaults survive.
constexpr const char* kGood = R"(object Menu: TTestModule
  object Back: TTestItem
    // Written out of order: applied in published order.
    Index = 2
    Count = 3
    Caption = 'Title''s BG.png'
    Mode = tmFancy
    Font.Style = [fsBold, fsUnderline]
    Font.Name = 'ＭＳ ゴシック'
    OnClick = Clicked
    OnDraw = Drawn
  end
  object Title: TTestLabel
    Parent = Back
    Extra = -13
    Caption = 'ラベル'
    Visible = False
    Tag = 7
    OnClick = Shared
  end
  object Spare: TTestItem
    Parent = Title
    Size = 0
  end
end
)";

TEST_F(FormReader, BuildsComponentsInFileOrderWithSettersInPublishedOrder) {
  TTestModule module(nullptr);
  platform::ReadForm(&module, kGood, "Menu.form");
  EXPECT_EQ(module.Name(), "Menu");
  ASSERT_EQ(module.ComponentCount(), 3);
  EXPECT_EQ(module.Components(0)->Name(), "Back");
  EXPECT_EQ(module.Components(2)->Name(), "Spare");
  // Tag and the events appear nowhere in the list, as setting them runs none of the logging
  // setters.
  EXPECT_EQ(log, (std::vector<std::string>{
                     // Base class first, each class in its declared order;
                     // references wait until every component exists.
                     "Back.Count", "Back.Index", "Back.Caption", "Back.Mode", "Font.Name", "Font.Style",
                     "Title.Visible", "Title.Label", "Title.Extra",  //
                     "Spare.Size",                                    //
                     "Title.Parent=Back", "Spare.Parent=Title",       //
                     "Back.Loaded", "Title.Loaded", "Spare.Loaded"}));

  ASSERT_EQ(module.Back, module.Components(0));
  ASSERT_EQ(module.Title, module.Components(1));
  EXPECT_EQ(module.Back->Index(), 2);  // Count came first, so Index 2 was accepted
  EXPECT_EQ(module.Back->Size(), 640);  // left out: the constructor's value
  EXPECT_EQ(module.Back->Caption().str(), "Title's BG.png");
  EXPECT_EQ(module.Back->Font()->Name(), "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E");  // code page 932
  // fsBold gives bit 0 and fsUnderline bit 2, so the value is 1 + 4 = 5.
  EXPECT_EQ(module.Back->Font()->Style(), 0b101u);
  EXPECT_EQ(module.Title->Label(), "\x83\x89\x83\x78\x83\x8B");
  EXPECT_EQ(module.Title->Caption().str(), "");  // the redeclared Caption is another property
  EXPECT_EQ(module.Title->Tag(), 7);
  EXPECT_EQ(module.Title->Extra(), -13);
  EXPECT_FALSE(module.Title->Loading());

  // The entries from loading are dropped, so the next comparison sees only handler calls.
  log.clear();
  module.Back->OnClick(module.Back);
  EXPECT_TRUE(module.Back->OnDraw(module.Back, 5));
  EXPECT_FALSE(module.Back->OnDraw(module.Back, 0));
  module.Title->OnClick(module.Title);
  EXPECT_EQ(log, (std::vector<std::string>{"Clicked(Back)", "Drawn(Back,5)", "Drawn(Back,0)", "Shared(Title)"}));
  // A bound event keeps the module as its target, so the module must live as long as the event can
  // fire.
  EXPECT_EQ(module.Back->OnClick.Object(), &module);
}

TEST_F(FormReader, DumpListsEveryComponentWithItsPropertiesAndHandlers) {
  TTestModule module(nullptr);
  platform::ReadForm(&module, kGood, "Menu.form");
  module.Components(2)->SetTag(-1);
  // This handler is attached in code rather than by name from a definition, and the dump shows it
  // as a question mark.
  static_cast<TTestItem*>(module.Components(2))->OnClick = TNotifyEvent(&module, &TTestModule::Clicked);
  // Text is turned back into UTF-8 and quotes are doubled again. An event with no handler is left
  // out, as OnDraw is for Title and Spare, while properties are listed even at their defaults.
  EXPECT_EQ(platform::DumpComponents(&module),
            "Back: TTestItem Tag=0 Visible=True Parent=nil Size=640 Count=3 Index=2 Caption='Title''s BG.png' "
            "Mode=tmFancy Font.Name='ＭＳ ゴシック' Font.Size=12 Font.Style=[fsBold,fsUnderline] "
            "OnClick=Clicked OnDraw=Drawn\n"
            "Title: TTestLabel Tag=7 Visible=False Parent=Back Size=640 Count=1 Index=0 Mode=tmPlain "
            "Font.Name='Sans' Font.Size=12 Font.Style=[] OnClick=Shared Caption='ラベル' Extra=-13\n"
            "Spare: TTestItem Tag=-1 Visible=True Parent=Title Size=0 Count=1 Index=0 Caption='' Mode=tmPlain "
            "Font.Name='Sans' Font.Size=12 Font.Style=[] OnClick=?\n");
}

TEST_F(FormReader, ClassTables) {
  const platform::TClassInfo* label = platform::FindClass("TTestLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label, &TTestLabel::StaticClass());
  EXPECT_TRUE(label->InheritsFrom(&TComponent::StaticClass()));
  EXPECT_FALSE(TTestItem::StaticClass().InheritsFrom(label));
  EXPECT_EQ(platform::FindClass("TNothing"), nullptr);
  TTestLabel object(nullptr);
  // The lookup goes by the object's real class, not by a name stored in it; this object was never
  // loaded from a definition.
  EXPECT_EQ(platform::ClassOf(&object), label);
  EXPECT_FALSE(platform::FindClass("TTestAbstract")->CanCreate());
  // Module handlers are inherited from base modules.
  EXPECT_NE(TTestModule::StaticClass().FindHandler("Shared"), nullptr);
  std::vector<std::string> names;
  for (const platform::TPropInfo* p : label->Properties()) names.push_back(p->name);
  // Caption is missing between Index and Mode and appears after OnDraw: the redeclared property
  // replaces the inherited one and moves to the subclass's place.
  EXPECT_EQ(names, (std::vector<std::string>{"Tag", "Visible", "Parent", "Size", "Count", "Index", "Mode", "Font",
                                             "OnClick", "OnDraw", "Caption", "Extra"}));
}

TEST_F(FormReader, FaultsNameTheFileLineAndWord) {
  struct Case {
    const char* body;  // the lines between the module's header and its end
    int line;
    const char* word;
    // Only a part of the message, so the rest of its wording may change freely.
    const char* what;
  };
  const Case cases[] = {
      {"  object A: TNope\n  end\n", 2, "TNope", "unknown class"},
      {"  object A: TTestAbstract\n  end\n", 2, "TTestAbstract", "cannot be created"},
      {"  object A: TTestItem\n    Sise = 3\n  end\n", 3, "Sise", "unknown property"},
      {"  object A: TTestItem\n    Size = True\n  end\n", 3, "True", "expected a number"},
      {"  object A: TTestItem\n    Visible = 1\n  end\n", 3, "1", "True or False"},
      {"  object A: TTestItem\n    Visible = true\n  end\n", 3, "true", "True or False"},
      {"  object A: TTestItem\n    Mode = tmNope\n  end\n", 3, "tmNope", "unknown value"},
      {"  object A: TTestItem\n    Font.Style = [fsBold, fsNope]\n  end\n", 3, "fsNope", "unknown set member"},
      {"  object A: TTestItem\n    Font.Style = [fsBold,]\n  end\n", 3, "]", "bad set member"},
      {"  object A: TTestItem\n    Font.Weight = 3\n  end\n", 3, "Weight", "unknown property"},
      {"  object A: TTestItem\n    Size.X = 1\n  end\n", 3, "Size", "no sub-properties"},
      {"  object A: TTestItem\n    Font = 3\n  end\n", 3, "Font", "sub-properties"},
      {"  object A: TTestItem\n    Caption = Plain\n  end\n", 3, "Plain", "string"},
      {"  object A: TTestItem\n    Caption = '\xF0\x9F\x98\x80'\n  end\n", 3, "\xF0\x9F\x98\x80", "code page 932"},
      {"  object A: TTestItem\n    Caption = 'open\n  end\n", 3, "'open", "unterminated string"},
      {"  object A: TTestItem\n    Size = 99999999999\n  end\n", 3, "99999999999", "out of range"},
      {"  object A: TTestItem\n    Size = 2147483648\n  end\n", 3, "2147483648", "out of range"},
      {"  object A: TTestItem\n    Size = 12px\n  end\n", 3, "12p", "bad number"},
      {"  object A: TTestItem\n    Size = 3 ;\n  end\n", 3, ";", "unexpected character"},
      {"  object A: TTestItem\n    Size = 3 4\n  end\n", 3, "4", "after the value"},
      {"  object A: TTestItem\n    Size 3\n  end\n", 3, "Size", "expected ="},
      {"  object A: TTestItem\n    Size =\n  end\n", 3, "Size", "missing value"},
      {"  object A: TTestItem\n    Size = 1\n    Size = 2\n  end\n", 4, "Size", "set twice"},
      {"  object A: TTestItem\n    Parent = Nobody\n  end\n", 3, "Nobody", "unknown component"},
      {"  object A: TTestItem\n    Parent = A\n  end\n", 3, "A", "itself"},
      {"  object A: TTestItem\n    Parent = B\n  end\n  object B: TTestItem\n  end\n", 3, "B", "defined before"},
      {"  object O: TTestOther\n  end\n  object A: TTestItem\n    Parent = O\n  end\n", 5, "O", "not a TTestItem"},
      {"  object A: TTestItem\n    OnClick = Nope\n  end\n", 3, "Nope", "unknown handler"},
      {"  object A: TTestItem\n    OnClick = Drawn\n  end\n", 3, "Drawn", "does not fit OnClick"},
      {"  object A: TTestItem\n  end\n  object A: TTestItem\n  end\n", 4, "A", "duplicate name"},
      {"  object Menu: TTestItem\n  end\n", 2, "Menu", "duplicate name"},
      {"  object Back: TTestOther\n  end\n", 2, "TTestOther", "the field Back is a TTestItem"},
      {"  object A: TTestItem\n    object B: TTestItem\n    end\n  end\n", 3, "B", "nested object"},
      {"  object A TTestItem\n  end\n", 2, "A", "expected object Name: Class"},
      {"  object A: TTestItem\n", 3, "Menu", "missing end"},
      {"  object A: TTestItem\n    end now\n", 3, "now", "after end"},
      {"end\nSize = 1\n", 3, "Size", "after the end"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("object Menu: TTestModule\n") + c.body + "end\n";
    TTestModule module(nullptr);
    try {
      platform::ReadForm(&module, text, "Bad.form");
      // Reached only if no error was thrown, as the throw leaves the block before this line.
      ADD_FAILURE() << "no error for:\n" << text;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.File(), "Bad.form");
      EXPECT_EQ(e.Line(), c.line) << e.Message();
      EXPECT_EQ(e.Word(), c.word) << e.Message();
      EXPECT_NE(e.Message().find(c.what), std::string::npos) << e.Message();
      // A result of 0 from this search means that the message starts with the file and line.
      EXPECT_EQ(e.Message().rfind("Bad.form:" + std::to_string(c.line) + ": ", 0), 0u) << e.Message();
    }
    // A faulty definition makes nothing.
    EXPECT_EQ(module.ComponentCount(), 0) << text;
    EXPECT_TRUE(log.empty()) << text;
    // Entries left by a failing case must not make the next ones fail too.
    log.clear();
  }
}

TEST_F(FormReader, FaultsOfTheModuleItself) {
  struct Case {
    const char* text;
    int line;
    const char* word;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"// nothing\n\n", 2, ""},
      {"object Menu: TTestItem\nend\n", 1, "TTestItem"},
      {"object Menu: TNope\nend\n", 1, "TNope"},
      {"Size = 3\n", 1, "Size"},
      {"end\n", 1, "end"},
      {"object Menu: TTestModule\n", 1, "Menu"},
  };
  for (const Case& c : cases) {
    TTestModule module(nullptr);
    try {
      platform::ReadForm(&module, c.text, "M.form");
      ADD_FAILURE() << c.text;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Line(), c.line) << e.Message();
      EXPECT_EQ(e.Word(), c.word) << e.Message();
    }
  }
  // A module of an unregistered class cannot read a definition.
  class TUnlisted : public TDataModule {
   public:
    using TDataModule::TDataModule;
  } unlisted(nullptr);
  // The text names the class correctly, so the refusal comes from the class having no
  // registration.
  EXPECT_THROW(platform::ReadForm(&unlisted, "object M: TUnlisted\nend\n", "M.form"), EReadError);
}

TEST_F(FormReader, AcceptsCommentsBlankLinesCarriageReturnsAndAByteOrderMark) {
  TTestModule module(nullptr);
  // The byte order mark is three bytes before the first word. The two slashes inside the quotes
  // belong to the string, while those after it start a comment.
  platform::ReadForm(&module,
                     "\xEF\xBB\xBFobject Menu: TTestModule  // the module\r\n\r\n"
                     "  object Back: TTestItem\r\n    Caption = 'a // b'  // not a comment inside\r\n"
                     "    Font.Style = []\r\n  end\r\nend\r\n// trailing\r\n",
                     "Crlf.form");
  // A fatal check, because the pointer is used in the next statement.
  ASSERT_NE(module.Back, nullptr);
  EXPECT_EQ(module.Back->Caption().str(), "a // b");
  EXPECT_EQ(module.Title, nullptr);  // no component of that name: the field stays empty
}

TEST_F(FormReader, EmbeddedTextOverload) {
  static const char text[] = "object Menu: TTestModule\n  object Back: TTestItem\n  end\nend\n";
  // sizeof counts the terminating zero of the array, so one is taken off to give the length of the
  // text alone.
  const platform::TFormText form{"Menu.form", text, sizeof text - 1};
  TTestModule module(nullptr);
  platform::ReadForm(&module, form);
  EXPECT_NE(module.Back, nullptr);
}

}  // namespace
