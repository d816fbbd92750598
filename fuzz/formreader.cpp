// The screen-definition reader over arbitrary text: it either builds the
// module or raises EReadError, and never crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Formreader.h"

namespace {

// Registers a small family of made-up classes with the form reader, has ReadForm fill a fresh
// module from the input, then walks the result with DumpComponents. Registration through the
// StaticClass methods must come before the read, which looks classes, properties and handlers up
// by name. The properties cover plain values, a set, a component reference, a nested object and an
// event.
const platform::TEnumNames kKinds{{{"fkOne", 0}, {"fkTwo", 1}}};

class TFuzzFont : public TObject {
 public:
  std::string name;
  unsigned style = 0;
  static const platform::TClassInfo& StaticClass() {
    // A static reference, so the builder chain and Register run on the first call and later calls
    // return the same record.
    static const platform::TClassInfo& info =
        platform::TClassBuilder<TFuzzFont>("TFuzzFont")
            .String("Name", [](TFuzzFont* f) { return f->name; }, [](TFuzzFont* f, const std::string& s) { f->name = s; })
            .Set("Style", kKinds, [](TFuzzFont* f) { return f->style; }, [](TFuzzFont* f, unsigned s) { f->style = s; })
            .Register();
    return info;
  }
};

class TFuzzItem : public TComponent {
 public:
  explicit TFuzzItem(TComponent* owner) : TComponent(owner) {}
  int size = 640;
  bool shown = true;
  int kind = 0;
  std::string text;
  TFuzzItem* parent = nullptr;
  TFuzzFont font;
  TNotifyEvent OnClick;
  static const platform::TClassInfo& StaticClass() {
    static const platform::TClassInfo& info =
        platform::TClassBuilder<TFuzzItem, TComponent>("TFuzzItem")
            .Int("Size", [](TFuzzItem* p) { return p->size; }, [](TFuzzItem* p, int v) { p->size = v; })
            .Bool("Shown", [](TFuzzItem* p) { return p->shown; }, [](TFuzzItem* p, bool v) { p->shown = v; })
            .Enum("Kind", kKinds, [](TFuzzItem* p) { return p->kind; }, [](TFuzzItem* p, int v) { p->kind = v; })
            .String("Text", [](TFuzzItem* p) { return p->text; }, [](TFuzzItem* p, const std::string& s) { p->text = s; })
            .Component("Parent", [](TFuzzItem* p) { return p->parent; }, [](TFuzzItem* p, TFuzzItem* q) { p->parent = q; })
            .Object("Font", [](TFuzzItem* p) { return &p->font; })
            .Event("OnClick", &TFuzzItem::OnClick)
            .Register();
    return info;
  }
};

class TFuzzModule : public TDataModule {
 public:
  explicit TFuzzModule(TComponent* owner) : TDataModule(owner) {}
  // Does nothing itself; it gives an OnClick in the text a registered method name to bind to.
  void Click(TObject*) {}
  TFuzzItem* First = nullptr;
  static const platform::TClassInfo& StaticClass() {
    static const platform::TClassInfo& info = platform::TClassBuilder<TFuzzModule, TDataModule>("TFuzzModule")
                                                  .Handler("Click", &TFuzzModule::Click)
                                                  .Field("First", &TFuzzModule::First)
                                                  .Register();
    return info;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comma expression calls both methods for their effect and yields true; being static, it
  // runs on the first input only.
  static const bool registered = (TFuzzItem::StaticClass(), TFuzzModule::StaticClass(), true);
  (void)registered;
  // Lives on the stack without an owner, so its destructor runs whether the read succeeds or
  // throws.
  TFuzzModule module(nullptr);
  try {
    // The view carries the length, so NUL bytes reach the reader too. A throw skips the dump, and
    // anything but EReadError escapes and ends the run.
    platform::ReadForm(&module, std::string_view(reinterpret_cast<const char*>(data), size), "Fuzz.form");
    (void)platform::DumpComponents(&module);
  } catch (const EReadError&) {
  }
  return 0;
}
