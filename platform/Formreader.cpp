/*
 * Builds a tree of components from a text definition and prints objects back as text. The text
 * passes through three stages: the parser turns lines into plain structures, the checker resolves
 * names against the class tables and converts values, and the build stage creates components and
 * calls their setters. Parse and check errors are thrown before the root is touched, so a
 * definition that does not fit leaves it as it was. A component's position in the definition is
 * its identity across the stages: references, checked objects and created pointers share that
 * index. The dumps walk the same class tables through the getters.
 */
#include "platform/Formreader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/Codepage.h"

// The base class message is built before the members are initialised, so file and word are still
// intact there and are moved from afterwards. A message reads like form:12: unknown property
// 'Foo'.
EReadError::EReadError(std::string file, int line, std::string word, const std::string& what)
    : Exception(file + ":" + std::to_string(line) + ": " + what + " '" + word + "'"),
      file_(std::move(file)),
      line_(line),
      word_(std::move(word)) {}

namespace platform {

namespace {

// ---- Lines and tokens -----------------------------------------------------

struct Token {
  // A kPunct token holds exactly one character. For a kInt token, text keeps the digits as written
  // and number holds the value.
  enum Kind { kIdent, kInt, kString, kPunct } kind;
  std::string text;  // identifier, string contents (UTF-8) or punctuation
  long long number = 0;
};

// Plain ASCII ranges keep the result independent of the locale. Bytes of non-ASCII UTF-8
// characters fail the test, so such characters can stand in strings and comments but not in names.
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A value as written: a number, an identifier, a string or a set.
struct Value {
  // The kind says which of the other members is filled; the rest keep their defaults.
  enum Kind { kInt, kIdent, kString, kSet } kind = kInt;
  long long number = 0;
  std::string text;                  // identifier or string (UTF-8)
  std::vector<std::string> members;  // set
};

// One `Path = value` line.
struct Assignment {
  // Font.Height = -12 gives the two names Font and Height. The parser stores at least one name,
  // which the checker relies on.
  std::vector<std::string> path;
  std::string word;  // the path as written
  Value value;
  int line = 0;
};

// The assignments stay in the order written; the checker sorts its own converted copies later. The
// line is that of the header, for errors about the object as a whole.
struct ObjectDef {
  std::string name;
  std::string className;
  int line = 0;
  std::vector<Assignment> props;
};

// There is just one level of nesting, so the components form a flat list. Their order matters:
// they are created in it, and a component may refer only to ones before it.
struct Definition {
  ObjectDef root;
  std::vector<ObjectDef> components;
};

// Works on one line at a time and keeps a view of the text, so the caller's buffer must outlive
// the parser. Tokens copy their text, so the finished definition does not depend on that buffer.
// The read position is not rewound, so one parser serves one Parse call.
class Parser {
 public:
  Parser(std::string_view text, std::string file) : text_(text), file_(std::move(file)) {
    // A byte-order mark is allowed at the start.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  }

  // A small state machine: kStart becomes kRoot at the first object, alternates between kRoot and
  // kComponent for each nested object, and reaches kDone at the root's end. The words object and
  // end are reserved as the first word of a line, in exactly this spelling.
  Definition Parse() {
    Definition def;
    enum { kStart, kRoot, kComponent, kDone } state = kStart;
    // Points into def. Adding a component can move the vector's elements, so the pointer is set
    // anew straight after each push_back.
    ObjectDef* current = nullptr;
    while (NextLine()) {
      std::vector<Token> toks = Tokenize();
      // Blank lines and lines with just a comment are skipped in every state, even after the final
      // end, but they still count for line numbers.
      if (toks.empty()) continue;
      const Token& first = toks[0];
      if (state == kDone) Fail(first.text, "text after the end of the definition");
      if (first.kind == Token::kIdent && first.text == "object") {
        if (state == kComponent) Fail(toks.size() > 1 ? toks[1].text : first.text, "nested object");
        ObjectDef obj = ParseHeader(toks);
        if (state == kStart) {
          def.root = std::move(obj);
          current = &def.root;
          state = kRoot;
        } else {
          def.components.push_back(std::move(obj));
          current = &def.components.back();
          state = kComponent;
        }
        continue;
      }
      if (first.kind == Token::kIdent && first.text == "end") {
        if (toks.size() != 1) Fail(toks[1].text, "unexpected word after end");
        if (state == kStart) Fail(first.text, "end without object");
        // The end of a component leads back to the root, so root properties may also follow
        // components. After the root's own end current is null, which is never followed because
        // kDone refuses the next line that has tokens.
        state = state == kComponent ? kRoot : kDone;
        current = state == kRoot ? &def.root : nullptr;
        continue;
      }
      if (state == kStart) Fail(first.text, "a definition starts with object");
      current->props.push_back(ParseAssignment(toks));
    }
    if (state == kStart) Fail("", "empty definition");
    if (state != kDone) {
      // With both objects still open, the inner one is named, since its end is the first one
      // missing.
      Fail(state == kComponent ? def.components.back().name : def.root.name,
           "missing end of object");
    }
    return def;
  }

  // Reports the line read last, which is the current one during parsing. At the end of the text it
  // is the last line.
  [[noreturn]] void Fail(const std::string& word, const std::string& what) const {
    throw EReadError(file_, line_, word, what);
  }

 private:
  // Lines count from 1, and a CR before the LF is dropped. A final newline does not produce an
  // extra empty line: for a 2-byte text of one letter and LF, pos_ becomes 2 and the next call
  // returns false. Without that newline pos_ ends one past the size, which the first test also
  // covers.
  bool NextLine() {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line_text_ = text_.substr(pos_, end - pos_);
    if (!line_text_.empty() && line_text_.back() == '\r') line_text_.remove_suffix(1);
    pos_ = end + 1;
    ++line_;
    return true;
  }

  // Splits the current line into tokens; no token spans two lines. A // inside quotes is text,
  // because the string branch consumes everything up to the closing quote before the comment test
  // can see it.
  std::vector<Token> Tokenize() const {
    std::vector<Token> toks;
    const std::string_view s = line_text_;
    std::size_t i = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
        break;
      } else if (IsIdentStart(c)) {
        std::size_t j = i;
        while (j < s.size() && IsIdentChar(s[j])) ++j;
        toks.push_back({Token::kIdent, std::string(s.substr(i, j - i))});
        i = j;
      } else if (IsDigit(c) || (c == '-' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
        std::size_t j = c == '-' ? i + 1 : i;
        long long v = 0;
        bool overflow = false;
        while (j < s.size() && IsDigit(s[j])) {
          v = v * 10 + (s[j] - '0');
          // Holding v at 2^32 keeps the next step, at most 2^32 * 10 + 9, far inside long long
          // however many digits follow. The flag makes sure the number is refused after the loop.
          if (v > (1LL << 32)) overflow = true, v = 1LL << 32;
          ++j;
        }
        const std::string word(s.substr(i, j - i));
        // A letter, underscore or digit may not touch the number: 12abc is reported as 12a instead
        // of being split into a number and a name.
        if (j < s.size() && IsIdentChar(s[j])) Fail(word + s[j], "bad number");
        // The sign is applied before the range test, so -2147483648 is accepted while 2147483648
        // is refused.
        if (c == '-') v = -v;
        if (overflow || v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max()) {
          Fail(word, "number out of range");
        }
        toks.push_back({Token::kInt, word, v});
        i = j;
      } else if (c == '\'') {
        std::string text;
        std::size_t j = i + 1;
        for (;;) {
          if (j >= s.size()) Fail(std::string(s.substr(i)), "unterminated string");
          // A doubled quote stands for one quote and a single one closes the string: 'it''s'
          // yields it's, and '' yields an empty string.
          if (s[j] == '\'') {
            if (j + 1 < s.size() && s[j + 1] == '\'') {
              text += '\'';
              j += 2;
              continue;
            }
            ++j;
            break;
          }
          text += s[j++];
        }
        toks.push_back({Token::kString, std::move(text)});
        i = j;
      } else if (c == '.' || c == ':' || c == '=' || c == '[' || c == ']' || c == ',') {
        toks.push_back({Token::kPunct, std::string(1, c)});
        ++i;
      } else {
        // Show the whole UTF-8 character.
        std::size_t j = i + 1;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
        Fail(std::string(s.substr(i, j - i)), "unexpected character");
      }
    }
    return toks;
  }

  // Exactly four tokens are accepted: the word object, a name, a colon and a class name. The class
  // is not looked up here, so an unknown one is found only by the later checks.
  ObjectDef ParseHeader(const std::vector<Token>& toks) const {
    if (toks.size() != 4 || toks[1].kind != Token::kIdent || toks[2].text != ":" ||
        toks[2].kind != Token::kPunct || toks[3].kind != Token::kIdent) {
      Fail(toks.size() > 1 ? toks[1].text : toks[0].text, "expected object Name: Class");
    }
    ObjectDef obj;
    obj.name = toks[1].text;
    obj.className = toks[3].text;
    obj.line = line_;
    return obj;
  }

  // Reads a dotted path, an equals sign and one value, which must use up the line. Spaces around
  // the dots are allowed, but word is rebuilt without them, so messages show Font.Height even for
  // Font . Height.
  Assignment ParseAssignment(const std::vector<Token>& toks) const {
    Assignment a;
    a.line = line_;
    std::size_t i = 0;
    for (;;) {
      if (i >= toks.size() || toks[i].kind != Token::kIdent) {
        // When the line ends after a dot there is no token to show, so the path so far is
        // reported, with its trailing dot.
        Fail(i < toks.size() ? toks[i].text : a.word, "expected a property name");
      }
      a.path.push_back(toks[i].text);
      a.word += toks[i].text;
      ++i;
      if (i < toks.size() && toks[i].kind == Token::kPunct && toks[i].text == ".") {
        a.word += '.';
        ++i;
        continue;
      }
      break;
    }
    if (i >= toks.size() || toks[i].kind != Token::kPunct || toks[i].text != "=") {
      Fail(a.word, "expected = after the property");
    }
    ++i;
    if (i >= toks.size()) Fail(a.word, "missing value of");
    const Token& v = toks[i];
    if (v.kind == Token::kInt) {
      a.value.kind = Value::kInt;
      a.value.number = v.number;
      ++i;
    } else if (v.kind == Token::kIdent) {
      a.value.kind = Value::kIdent;
      a.value.text = v.text;
      ++i;
    } else if (v.kind == Token::kString) {
      a.value.kind = Value::kString;
      a.value.text = v.text;
      ++i;
    } else if (v.text == "[") {
      a.value.kind = Value::kSet;
      ++i;
      bool expectMember = true;
      for (;;) {
        if (i >= toks.size()) Fail(a.word, "unterminated set in");
        const Token& t = toks[i++];
        // A closing bracket is taken after a member or directly after the opening one. Thus [] is
        // an empty set, while in [a,] a member is still expected and the bracket is refused.
        if (t.kind == Token::kPunct && t.text == "]" && (!expectMember || a.value.members.empty()))
          break;
        if (expectMember && t.kind == Token::kIdent) {
          a.value.members.push_back(t.text);
          expectMember = false;
        } else if (!expectMember && t.kind == Token::kPunct && t.text == ",") {
          expectMember = true;
        } else if (!expectMember && t.kind == Token::kPunct && t.text == "]") {
          break;
        } else {
          Fail(t.text, "bad set member");
        }
      }
    } else {
      Fail(v.text, "bad value");
    }
    if (i != toks.size()) Fail(toks[i].text, "unexpected word after the value");
    return a;
  }

  std::string_view text_;
  std::string file_;
  // Start of the next line to read; past the last line it can be one more than the text size.
  std::size_t pos_ = 0;
  int line_ = 0;
  std::string_view line_text_;
};

// ---- Checking a definition against the class tables -------------------------

// One property assignment, checked and converted.
struct Setting {
  // Pointers into the class tables, from the outermost property to the one that is set. Two
  // settings with equal chains set the same property.
  std::vector<const TPropInfo*> chain;  // sub-object properties, then the property set
  // Runs parallel to chain and serves as the sort key for applying.
  std::vector<int> order;               // published index at each level
  int number = 0;                       // Int, Bool, Enum, Set
  std::string text;                     // String, in code page 932
  // Counts in the definition's component list, and equally in the list of created components.
  int target = -1;                      // Component: index of the referenced component
  const THandlerInfo* handler = nullptr;
  int line = 0;
  std::string word;

  // Needs a chain with at least one link, which CheckSetting provides before it calls this.
  const TPropInfo& prop() const { return *chain.back(); }
};

// The field is null for the root itself and for a component that has no field of its name in the
// root class.
struct CheckedObject {
  const TClassInfo* cls = nullptr;
  std::vector<Setting> settings;  // in the order to apply
  const TFieldInfo* field = nullptr;
};

// Compares parsed objects with the class tables without creating or changing a component. It
// refers to the definition instead of copying it, so the definition must outlive it.
class Checker {
 public:
  Checker(const Definition& def, const TClassInfo* rootClass, std::string file)
      : def_(def), rootClass_(rootClass), file_(std::move(file)) {}

  // The index is the object's place among the components, or -1 for the root; it decides which
  // components the object may refer to. Duplicates are sought before sorting, while the settings
  // are still in file order, so the error names the later of the two lines.
  CheckedObject CheckObject(const ObjectDef& obj, const TClassInfo* cls, int index) const {
    CheckedObject out;
    out.cls = cls;
    for (const Assignment& a : obj.props) out.settings.push_back(CheckSetting(a, cls, index));
    for (std::size_t i = 0; i < out.settings.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (out.settings[j].chain == out.settings[i].chain) {
          Fail(out.settings[i].line, out.settings[i].word, "property set twice");
        }
      }
    }
    // The vectors compare element by element, so orders {3}, {1,2}, {1,0} become {1,0}, {1,2},
    // {3}. The order of lines in the text therefore has no influence on the order in which setters
    // run.
    std::stable_sort(out.settings.begin(), out.settings.end(),
                     [](const Setting& a, const Setting& b) { return a.order < b.order; });
    return out;
  }

  // Takes the line from the caller, because the whole text has been parsed by the time checks run.
  [[noreturn]] void Fail(int line, const std::string& word, const std::string& what) const {
    throw EReadError(file_, line, word, what);
  }

 private:
  // First follows the path through the class tables, then converts the value to the form the
  // property's setter takes. What is returned needs no more name lookups.
  Setting CheckSetting(const Assignment& a, const TClassInfo* cls, int index) const {
    Setting s;
    s.line = a.line;
    s.word = a.word;
    const TClassInfo* level = cls;
    for (std::size_t k = 0; k < a.path.size(); ++k) {
      const TPropInfo* p = level ? level->FindProperty(a.path[k]) : nullptr;
      if (!p) Fail(a.line, a.path[k], "unknown property");
      s.chain.push_back(p);
      s.order.push_back(level->IndexOf(p));
      if (k + 1 < a.path.size()) {
        if (p->kind != TPropKind::Object) Fail(a.line, a.path[k], "has no sub-properties:");
        // The next name is looked up in the declared class of the sub-object, as no actual object
        // is consulted here.
        level = &p->objectClass();
      } else if (p->kind == TPropKind::Object) {
        Fail(a.line, a.word, "give the sub-properties of");
      }
    }
    const TPropInfo& p = s.prop();
    const Value& v = a.value;
    // The wrong value as shown in a message. A set is shortened to its first member.
    auto valueWord = [&v] {
      if (v.kind == Value::kInt) return std::to_string(v.number);
      if (v.kind == Value::kSet)
        return std::string("[") + (v.members.empty() ? "" : v.members[0]) + "]";
      return v.text;
    };
    // This does not return, since Fail throws. The code after each call depends on that, for
    // example where a looked-up pointer is dereferenced.
    auto badValue = [&](const char* what) { Fail(a.line, valueWord(), what); };
    switch (p.kind) {
      case TPropKind::Int:
        if (v.kind != Value::kInt) badValue("expected a number, not");
        // The tokenizer has already limited numbers to 32 bits, so the cast loses nothing.
        s.number = static_cast<int>(v.number);
        break;
      case TPropKind::Bool:
        if (v.kind != Value::kIdent || (v.text != "True" && v.text != "False")) {
          badValue("expected True or False, not");
        }
        s.number = v.text == "True" ? 1 : 0;
        break;
      case TPropKind::Enum: {
        // Only a name can match; a number written for an enum property takes the null path and is
        // refused.
        const int* value = v.kind == Value::kIdent ? p.names->ValueOf(v.text) : nullptr;
        if (!value) badValue("unknown value");
        s.number = *value;
        break;
      }
      case TPropKind::Set: {
        if (v.kind != Value::kSet) badValue("expected a set, not");
        unsigned bits = 0;
        for (const std::string& m : v.members) {
          const int* bit = p.names->ValueOf(m);
          // Bits 0 to 30 are allowed, which keeps the result a non-negative int. Members with
          // values 0 and 3 give 1 | 8 = 9, and naming a member twice changes nothing.
          if (!bit || *bit < 0 || *bit > 30) Fail(a.line, m, "unknown set member");
          bits |= 1u << *bit;
        }
        s.number = static_cast<int>(bits);
        break;
      }
      case TPropKind::String: {
        if (v.kind != Value::kString) badValue("expected a 'string', not");
        std::optional<std::string> bytes = Utf8ToCp932(v.text);
        if (!bytes) badValue("text without a code page 932 form");
        s.text = std::move(*bytes);
        break;
      }
      case TPropKind::Component: {
        if (v.kind != Value::kIdent) badValue("expected a component name, not");
        int found = -1;
        // The search covers the components of this definition alone, so neither the root nor a
        // component the root already owned can be a target.
        for (std::size_t i = 0; i < def_.components.size(); ++i) {
          if (def_.components[i].name == v.text) found = static_cast<int>(i);
        }
        if (found < 0) badValue("unknown component");
        if (found == index) badValue("refers to itself:");
        // Component 2 may name 0 or 1 but not 3. The root has index -1, skips this test and may
        // name any of them.
        if (index >= 0 && found > index) badValue("must be defined before it is referred to:");
        // The target's own class may not have been checked yet when the root is the one referring,
        // so an unknown class has to be handled here too.
        const TClassInfo* targetClass = FindClass(def_.components[found].className);
        if (!targetClass || !targetClass->InheritsFrom(&p.refClass())) {
          badValue(("is not a " + p.refClass().Name() + ":").c_str());
        }
        s.target = found;
        break;
      }
      case TPropKind::Event: {
        if (v.kind != Value::kIdent) badValue("expected a handler name, not");
        // Handlers are looked up in the root's class whichever object has the event, matching
        // Apply, which makes the handler from the root. The event types must be equal, not merely
        // related.
        s.handler = rootClass_->FindHandler(v.text);
        if (!s.handler) badValue("unknown handler");
        if (s.handler->eventType != p.eventType) {
          Fail(a.line, v.text, "handler does not fit " + p.name + ":");
        }
        break;
      }
      case TPropKind::Object:
        break;  // refused above
    }
    return s;
  }

  const Definition& def_;
  const TClassInfo* rootClass_;
  std::string file_;
};

// ---- Building -----------------------------------------------------------------

void Apply(TObject* target, const Setting& s, const std::vector<TComponent*>& made,
           TComponent* root, const std::string& file) {
  // Follows the live objects along all links but the last, then calls the setter of the last. A
  // sub-object can turn out to be null only now, when other settings may already have been
  // applied.
  TObject* obj = target;
  for (std::size_t k = 0; k + 1 < s.chain.size(); ++k) {
    obj = s.chain[k]->getObject(obj);
    if (!obj) throw EReadError(file, s.line, s.word, "no sub-object for");
  }
  const TPropInfo& p = s.prop();
  switch (p.kind) {
    case TPropKind::Int:
    case TPropKind::Bool:
    case TPropKind::Enum:
    case TPropKind::Set:
      p.setInt(obj, s.number);
      break;
    case TPropKind::String:
      p.setString(obj, s.text);
      break;
    case TPropKind::Component:
      // Relies on the target being created already, which holds because references are applied
      // after the creation loop.
      p.setComponent(obj, made[static_cast<std::size_t>(s.target)]);
      break;
    case TPropKind::Event:
      // The handler is made from the root, while the event is set on the object that the path
      // leads to.
      p.setEvent(obj, s.handler->make(root));
      break;
    case TPropKind::Object:
      break;
  }
}

// Applies an object's settings in published order: first everything but the
// references to other components, later (references true) those.
void ApplyAll(TObject* target, const CheckedObject& obj, const std::vector<TComponent*>& made,
              TComponent* root, bool references, const std::string& file) {
  for (const Setting& s : obj.settings) {
    // The comparison picks one group per call: with references false the non-component settings
    // pass, with true the component ones. Together the two calls apply each setting once.
    if ((s.prop().kind == TPropKind::Component) == references) Apply(target, s, made, root, file);
  }
}

// ---- Dumps ----------------------------------------------------------------------

std::string Quote(const std::string& cp932) {
  // The reverse of the string rule in Tokenize: a quote inside the text is doubled, so it's is
  // written as 'it''s'.
  std::string out = "'";
  for (char c : Cp932ToUtf8(cp932)) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Appends name=value pairs separated by single spaces and calls itself for sub-objects with a
// longer prefix, so a nested property appears as Font.Height=-12.
void DumpInto(std::string& out, TObject* obj, const TClassInfo* cls, const std::string& prefix) {
  for (const TPropInfo* p : cls->Properties()) {
    const std::string name = prefix + p->name;
    auto add = [&](const std::string& value) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      out += name + "=" + value;
    };
    switch (p->kind) {
      case TPropKind::Int:
        add(std::to_string(p->getInt(obj)));
        break;
      case TPropKind::Bool:
        add(p->getInt(obj) ? "True" : "False");
        break;
      case TPropKind::Enum: {
        const int v = p->getInt(obj);
        const std::string_view* n = p->names->NameOf(v);
        // A value without a name is printed as a number so that it stays visible, although
        // CheckSetting does not accept a number there.
        add(n ? std::string(*n) : std::to_string(v));
        break;
      }
      case TPropKind::Set: {
        const unsigned bits = static_cast<unsigned>(p->getInt(obj));
        std::string v = "[";
        // Covers the same 31 bits that reading accepts. A value of 9 lists the names of bits 0 and
        // 3, and a bit without a name appears as its number.
        for (int b = 0; b < 31; ++b) {
          if (!(bits & (1u << b))) continue;
          const std::string_view* n = p->names->NameOf(b);
          if (v.size() > 1) v += ',';
          v += n ? std::string(*n) : std::to_string(b);
        }
        add(v + "]");
        break;
      }
      case TPropKind::String:
        add(Quote(p->getString(obj)));
        break;
      case TPropKind::Component: {
        TComponent* c = p->getComponent(obj);
        // A null reference prints nil, while a component without a name prints a question mark, so
        // the two can be told apart.
        add(c ? (c->Name().empty() ? "?" : c->Name()) : "nil");
        break;
      }
      case TPropKind::Object:
        // A null sub-object leaves no trace in the output, and neither does an event without a
        // handler name below.
        if (TObject* sub = p->getObject(obj)) DumpInto(out, sub, &p->objectClass(), name + ".");
        break;
      case TPropKind::Event:
        if (const char* h = p->getHandlerName(obj)) add(h);
        break;
    }
  }
}

}  // namespace

// Parses, checks everything, then builds. Creating a component only after all checks means a
// mistake in the last line cannot leave half a form behind.
void ReadForm(TComponent* root, std::string_view text, std::string_view file) {
  const std::string fileName(file);
  Parser parser(text, fileName);
  const Definition def = parser.Parse();

  const TClassInfo* rootClass = ClassOf(root);
  // The name must be that of the root's actual class; a definition written for a base class is
  // refused.
  if (!rootClass || rootClass->Name() != def.root.className) {
    throw EReadError(fileName, def.root.line, def.root.className,
                     "the module is not of the class" +
                         (rootClass ? " (it is " + rootClass->Name() + ")" : std::string()));
  }
  Checker checker(def, rootClass, fileName);
  const CheckedObject rootChecked = checker.CheckObject(def.root, rootClass, -1);
  std::vector<CheckedObject> checked;
  for (std::size_t i = 0; i < def.components.size(); ++i) {
    const ObjectDef& obj = def.components[i];
    // Compares with the root and the earlier components only. Of two equal names the second is
    // therefore the one reported.
    const bool clash =
        obj.name == def.root.name ||
        std::any_of(def.components.begin(), def.components.begin() + static_cast<long>(i),
                    [&obj](const ObjectDef& o) { return o.name == obj.name; });
    bool taken = false;
    // Components the root owned before this call count as well, so a definition cannot reuse one
    // of their names.
    for (int k = 0; k < root->ComponentCount(); ++k)
      taken |= root->Components(k)->Name() == obj.name;
    if (clash || taken) checker.Fail(obj.line, obj.name, "duplicate name");
    const TClassInfo* cls = FindClass(obj.className);
    if (!cls) checker.Fail(obj.line, obj.className, "unknown class");
    if (!cls->CanCreate()) checker.Fail(obj.line, obj.className, "class cannot be created:");
    CheckedObject c = checker.CheckObject(obj, cls, static_cast<int>(i));
    // A field is optional: a component without one is still created. If there is one, the
    // component's class must be the field's class or derive from it, because the pointer is stored
    // there at the end.
    c.field = rootClass->FindField(obj.name);
    if (c.field && !cls->InheritsFrom(&c.field->fieldClass())) {
      checker.Fail(obj.line, obj.className,
                   "the field " + obj.name + " is a " + c.field->fieldClass().Name() + ", not");
    }
    checked.push_back(std::move(c));
  }

  // Everything is known to fit: build.
  if (def.root.name != root->Name()) root->SetName(def.root.name);
  // The matching Loaded call comes at the very end, so all property setters of the root run
  // between the two. Each component gets the same pair around its own settings.
  root->BeginLoading();
  std::vector<TComponent*> made;
  made.reserve(def.components.size());
  // No component exists yet, so the list is still empty; this pass leaves out the settings that
  // would index it.
  ApplyAll(root, rootChecked, made, root, false, fileName);
  for (std::size_t i = 0; i < def.components.size(); ++i) {
    TComponent* c = checked[i].cls->Create(root);
    // Added in definition order, which keeps the position equal to the target index worked out by
    // the checker. The list holds plain pointers and deletes nothing.
    made.push_back(c);
    c->SetName(def.components[i].name);
    c->BeginLoading();
    ApplyAll(c, checked[i], made, root, false, fileName);
  }
  // References wait until every component exists and has its plain properties, since the root may
  // name any of them. The root's are applied first, then the components' in order.
  ApplyAll(root, rootChecked, made, root, true, fileName);
  for (std::size_t i = 0; i < made.size(); ++i)
    ApplyAll(made[i], checked[i], made, root, true, fileName);
  // The root's fields are filled before any Loaded call, so code run from there can already use
  // them.
  for (std::size_t i = 0; i < made.size(); ++i)
    if (checked[i].field) checked[i].field->set(root, made[i]);
  // Components finish in definition order and the root last, when all of them are done.
  for (TComponent* c : made) c->Loaded();
  root->Loaded();
}

void ReadForm(TComponent* root, const TFormText& form) {
  // The length is passed explicitly, so the text needs no terminating NUL.
  ReadForm(root, std::string_view(form.text, form.size), form.file);
}

std::string DumpProperties(const TObject* object) {
  std::string out;
  const TClassInfo* cls = ClassOf(object);
  // An object whose class has no table yields an empty string, not an error.
  if (!cls) return out;
  // The getters take a non-const object, hence the cast; DumpInto calls getters only.
  DumpInto(out, const_cast<TObject*>(object), cls, "");
  return out;
}

// Writes one line per component directly in the root's list and none for the root itself. A
// component without a class table still gets a line, with a question mark for its class and no
// properties.
std::string DumpComponents(const TComponent* root) {
  std::string out;
  for (int i = 0; i < root->ComponentCount(); ++i) {
    const TComponent* c = root->Components(i);
    const TClassInfo* cls = ClassOf(c);
    std::string line = c->Name() + ": " + (cls ? cls->Name() : std::string("?"));
    const std::string props = DumpProperties(c);
    if (!props.empty()) line += " " + props;
    out += line + "\n";
  }
  return out;
}

}  // namespace platform
