/*
 * Turns script sources into binary script images, a scene table and a speaker table. Run first
 * reads all sources line by line: Lex makes tokens, and Statement sends them to a directive or
 * instruction that adds to the open script and block. Jumps are patched when their block closes;
 * calls and scenes wait for Link, which runs only after reading without errors, so they may name
 * blocks defined later. Problems gather in one list and reading goes on after them, but a single
 * error leaves the output empty. Writing the files is a separate step for the caller.
 */
#include "tools/scrasm/Assembler.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/Codepage.h"
#include "platform/Replacefile.h"
#include "tools/scrasm/Bytes.h"
#include "tools/scrasm/Opcodes.h"

namespace scrasm {

namespace {

// What the engine accepts; a script past these is refused when it loads,
// so the assembler says so first.
constexpr std::size_t kMaxSectionBytes = 16u << 20;
constexpr std::size_t kMaxStrings = 1000000;
constexpr int kMaxScenes = 1024;
constexpr int kScriptHeaderBytes = 64;
// The length (4), the size of the name area (2) and a zero field (4) that Layout puts before each
// block's name.
constexpr int kBlockHeaderBytes = 10;
// A scene record without its name: length (2), script number (4), a zero field (4), block offset
// (4) and four dates and times of 2 bytes each.
constexpr int kSceneRecordHead = 22;

// Limits of what the game shows or keeps, for the warnings.
constexpr std::size_t kMessageBytes = 255;
constexpr std::size_t kPageLineBytes = 52;
constexpr std::size_t kChoiceBytes = 52;
constexpr std::size_t kSlotBytes = 128;
constexpr std::size_t kSceneNameBytes = 64;
// The longest text a substitution can insert: a full-width minus and ten
// full-width digits, or a whole string slot.
constexpr std::size_t kNumberText = 22;
// One byte less than kSlotBytes, since a slot refuses texts of 128 bytes or more.
constexpr std::size_t kSlotText = 127;

// Scans of code page 932 text must step over a lead byte together with the byte after it. That
// second byte can have the value of a backslash or a letter and would otherwise be taken for a
// marker.
bool IsLead(char c) {
  return platform::IsCp932LeadByte(c);
}

// Decodes one UTF-8 character at text[i]; nullopt for a malformed sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& i) {
  // Bytes are read as unsigned, because char may be signed and a byte of 0x80 or more would then
  // be negative in the comparisons below. The caller must pass an i inside the text.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  int extra;
  char32_t cp;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte of 0xF8 or more cannot start a character.
    return std::nullopt;
  }
  // i + extra is the last byte of the sequence, so it must still lie inside the text.
  if (i + extra >= text.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 81 82 starts as 3, becomes 0xC1 and ends as 0x3042.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // The table, indexed by the number of extra bytes, rules out overlong forms: C0 80 would decode
  // to 0, below the 0x80 that two bytes start at. Surrogates and values past the end of Unicode
  // are refused too.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // i moves only on success. After a failure it still points at the bad byte.
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

// Code page 932 bytes of a UTF-8 text, or the reason why there are none.
std::optional<std::string> ToCp932(std::string_view utf8, std::string* why) {
  // The whole text is converted in one go. The slower walk below runs only after that fails, to
  // find the first character to blame.
  if (auto whole = platform::Utf8ToCp932(utf8)) return whole;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const auto cp = NextCodePoint(utf8, i);
    if (!cp) {
      *why = "the text is not valid UTF-8";
      return std::nullopt;
    }
    // NextCodePoint has moved i past the character, so this is exactly its bytes, tried alone.
    const std::string_view one = utf8.substr(start, i - start);
    if (!platform::Utf8ToCp932(one)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*cp));
      *why = "\"" + std::string(one) + "\" (" + code + ") has no code page 932 form";
      return std::nullopt;
    }
  }
  *why = "the text has no code page 932 form";
  // Reached when each character converts alone but the text as a whole does not.
  return std::nullopt;
}

// Names and texts are kept in code page 932 once Lex has read them, so messages turn them back
// before showing them.
std::string ToUtf8(const std::string& cp932) {
  return platform::Cp932ToUtf8(cp932);
}

// The length of a text once the engine has expanded it, every substitution
// taken at its longest.
std::size_t ExpandedLength(std::string_view t) {
  // For example "HP %v3!" counts 2 for HP, 0 for the blank, 22 for the number and 1 for the mark,
  // 25 in all. The result is an upper limit, so the warnings built on it say "up to".
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (IsLead(c)) {
      // A lead byte with nothing after it counts as nothing. i then passes the end, which the loop
      // condition allows for.
      n += i + 1 < t.size() ? 2 : 0;
      i += 2;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '%' && i + 1 < t.size()) {
      const char k = t[i + 1];
      if (k == 'r') {
        n += kNumberText;
        i += 2;
      } else if ((k == 'v' || k == 's') && i + 2 < t.size()) {
        // j runs over the slot number's digits. Without digits, as in "%v!", the two characters
        // are skipped and add nothing; with them the whole reference is replaced by the longest
        // insert.
        std::size_t j = i + 2;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        if (j > i + 2) n += k == 'v' ? kNumberText : kSlotText;
        i = j == i + 2 ? i + 2 : j;
      } else {
        ++i;  // only the '%' goes
      }
    } else if (c == '%') {
      ++i;
    } else {
      ++n;
      ++i;
    }
  }
  return n;
}

// The pieces of a message between its line and page markers.
std::vector<std::string_view> MessagePieces(std::string_view t) {
  // The views point into t, so they must not outlive it. There is always at least one piece, and
  // it may be empty: a text that ends in a marker gives an empty last piece.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (IsLead(t[i])) {
      i += 2;
    } else if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == 'n' || t[i + 1] == 'p')) {
      // The two bytes of the marker belong to neither piece: a\nb gives "a" and "b".
      pieces.push_back(t.substr(start, i - start));
      i += 2;
      start = i;
    } else {
      ++i;
    }
  }
  pieces.push_back(t.substr(std::min(start, t.size())));
  return pieces;
}

// The script and label a far name calls, as the engine reads it; nullopt
// when the engine would refuse it. -1 stands for the calling script.
std::optional<std::pair<int, std::string>> ParseFarName(const std::string& name) {
  // "SCR00012::start" gives 12 and "start", and "::start" gives -1 and "start". The first "::"
  // splits the name, so the label may hold another one.
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i + 1 < name.size();) {
    if (IsLead(name[i])) {
      i += 2;
    } else if (name[i] == ':' && name[i + 1] == ':') {
      cut = i;
      break;
    } else {
      ++i;
    }
  }
  if (cut == std::string::npos) return std::nullopt;
  const std::string label = name.substr(cut + 2);
  if (cut == 0) return std::make_pair(-1, label);
  std::string prefix = name.substr(0, cut);
  // Case is ignored for the script part only. The label keeps its case and must match a block name
  // exactly.
  for (char& c : prefix) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  // Four characters are "scr" and at least one digit. The number of digits is otherwise free, so
  // scr12 and scr00012 mean the same script.
  if (prefix.size() < 4 || prefix.compare(0, 3, "scr") != 0) return std::nullopt;
  long number = 0;
  for (std::size_t i = 3; i < prefix.size(); ++i) {
    if (prefix[i] < '0' || prefix[i] > '9') return std::nullopt;
    // Holding the number at a million keeps a long run of digits from overflowing, and a million
    // is still above the limit tested below.
    number = std::min(number * 10 + (prefix[i] - '0'), 1000000L);
  }
  if (number > 65535) return std::nullopt;
  return std::make_pair(static_cast<int>(number), label);
}

// The running hash is passed in and returned, so Layout can chain several parts as if they were
// one. The product wraps at 32 bits, which is well defined for unsigned numbers.
std::uint32_t Fnv1a(std::uint32_t h, const Bytes& b) {
  for (std::uint8_t c : b) h = (h ^ c) * 16777619u;
  return h;
}

enum class Tok { kWord, kNumber, kString, kLabel };

// value has a meaning only for kNumber. A number also keeps its text as written.
struct Token {
  Tok kind;
  std::string text;  // a word or label as written; a string's code page 932 bytes
  std::int64_t value = 0;
};

struct Where {
  std::string file;
  int line = 0;
};

// A jump may name a label further down, so its operand is written as zero first and filled in by
// CloseBlock, when all labels of the block are known.
struct Fixup {
  std::size_t at;     // the operand's place in the block's code
  std::size_t instr;  // the jumping instruction's place
  std::string label;
  Where where;
};

struct Block {
  std::string name;
  Where where;
  Bytes code;
  // Label name to its place in code, counted from the block's first instruction without the header
  // or name. Labels belong to their block: two blocks can use the same one.
  std::map<std::string, std::size_t> labels;
  std::vector<Fixup> fixups;
  const OpInfo* last = nullptr;  // null after a raw word or before the first instruction
  bool empty = true;
  // Counted from the start of the script's code section to the block's header. It is set by
  // Layout, so calls and scenes must not read it earlier.
  std::uint32_t offset = 0;
};

struct CallEntry {
  int kind;          // 1 a block of this script, 2 a name
  std::string text;  // the block's name, or the far or scene name
  // The entry's byte place in the call table. This is the value a call pushes, so it must not
  // change once given out.
  std::uint32_t offset;
  Where where;  // the first use
  bool farCall = false;
  bool sceneChange = false;
};

struct Script {
  int number;
  Where where;
  std::optional<std::int32_t> stamp;
  std::vector<Block> blocks;
  // Block name to its index in blocks. An index stays right when the vector grows, where a pointer
  // would not.
  std::map<std::string, std::size_t> blockIndex;
  // In order of first use. The number a script uses for a text is its index plus one, so 0 is no
  // text.
  std::vector<std::string> strings;
  std::map<std::string, int> stringIndex;
  std::vector<CallEntry> calls;
  // The kind is part of the key, so a block and a scene of the same name get entries of their own.
  std::map<std::pair<int, std::string>, std::size_t> callIndex;
  // The size of the call table so far, and with it the place of the next entry.
  std::uint32_t callBytes = 0;
};

struct Scene {
  std::string name;
  // An index into scripts_, not the script's number. It stays right because scripts are only
  // appended.
  std::size_t script;
  std::string block;
  // The date, time, limit date and limit time of the directive. Those left out stay 0.
  std::uint16_t dates[4] = {0, 0, 0, 0};
  Where where;
};

// Made for a single Run: the state is not reset between runs, and the diagnostics are moved out at
// the end.
class Assembler {
 public:
  Result Run(const std::vector<Source>& sources) {
    for (const Source& s : sources) ParseSource(s);
    Result result;
    if (!HasErrors()) Link(result.output);
    // Asked again because Link can find errors too, such as a call to a block that does not exist.
    // Whatever it had laid out by then is dropped below.
    result.ok = !HasErrors();
    if (!result.ok) result.output = Output();
    result.diagnostics = std::move(diags_);
    return result;
  }

 private:
  // --- messages ---
  void Report(const Where& w, bool warning, std::string message) {
    // Takes the place explicitly, for problems found long after their line was read, such as a
    // missing label. Error and Warn use the line being read.
    diags_.push_back({w.file, w.line, warning, std::move(message)});
  }
  void Error(std::string message) { Report(here_, false, std::move(message)); }
  void Warn(std::string message) { Report(here_, true, std::move(message)); }
  bool HasErrors() const {
    return std::any_of(diags_.begin(), diags_.end(),
                       [](const Diagnostic& d) { return !d.warning; });
  }

  // --- reading ---
  void ParseSource(const Source& source) {
    here_ = {source.name, 0};
    const std::string_view text = source.text;
    // The loop ends after the piece that has no line end, so a last line without one is still
    // read. Lines count from 1, since the number goes up before the line is read.
    for (std::size_t pos = 0;;) {
      const std::size_t end = text.find('\n', pos);
      ++here_.line;
      std::vector<Token> tokens;
      // A line that Lex refuses is dropped as a whole and reading goes on, so one run can report
      // errors on many lines.
      if (Lex(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos),
              tokens)) {
        Statement(tokens);
      }
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
    // A script ends with its source. The next source needs a .script of its own before any block.
    CloseScript();
  }

  // Stops at the first error in a line. The tokens gathered up to then stay in out, so the caller
  // must not use them after a false.
  bool Lex(std::string_view line, std::vector<Token>& out) {
    std::size_t i = 0;
    const auto isWordStart = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
    };
    const auto isWord = [&](char c) { return isWordStart(c) || (c >= '0' && c <= '9'); };
    while (i < line.size()) {
      const char c = line[i];
      // A comma is only a blank, so arguments can be parted by either.
      if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
        ++i;
      } else if (c == ';') {
        // The rest of the line is a comment. A semicolon inside a text does not come here, because
        // the branch for texts reads up to the closing quote.
        break;
      } else if (c == '"') {
        std::string utf8;
        ++i;
        bool closed = false;
        while (i < line.size()) {
          const char d = line[i++];
          if (d == '"') {
            closed = true;
            break;
          }
          if (d != '\\') {
            utf8 += d;
            continue;
          }
          // A backslash at the end of the line gives a zero byte here, which is then reported as
          // an unknown escape.
          const char e = i < line.size() ? line[i++] : '\0';
          if (e == 'n' || e == 'p') {
            utf8 += '\\';  // the engine's markers: the two bytes as written
            utf8 += e;
          } else if (e == '"' || e == '\\') {
            utf8 += e;
          } else {
            Error(std::string("unknown escape \\") + (e ? std::string(1, e) : std::string()) +
                  " in a text (\\n, \\p, \\\" and \\\\ are known)");
            return false;
          }
        }
        if (!closed) {
          Error("a text is not closed with \"");
          return false;
        }
        std::string why;
        // Escapes are resolved before the conversion. From here on the text is code page 932, and
        // all length limits count those bytes.
        auto bytes = ToCp932(utf8, &why);
        if (!bytes) {
          Error(why);
          return false;
        }
        out.push_back({Tok::kString, std::move(*bytes)});
      } else if ((c >= '0' && c <= '9') || ((c == '-' || c == '+') && i + 1 < line.size() &&
                                            line[i + 1] >= '0' && line[i + 1] <= '9')) {
        const std::size_t start = i;
        bool negative = false;
        // The test above let a sign in only with a digit right after it, so line[i] can be read
        // after this step.
        if (c == '-' || c == '+') negative = line[i++] == '-';
        int base = 10;
        // The base is decided after the sign, so -0x10 is read as -16.
        if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
          base = 16;
          i += 2;
        }
        std::int64_t v = 0;
        std::size_t digits = 0;
        for (; i < line.size(); ++i, ++digits) {
          const char d = line[i];
          int k;
          if (d >= '0' && d <= '9')
            k = d - '0';
          else if (base == 16 && d >= 'a' && d <= 'f')
            k = d - 'a' + 10;
          else if (base == 16 && d >= 'A' && d <= 'F')
            k = d - 'A' + 10;
          else
            break;
          // The cap keeps a long run of digits from overflowing. It lies far above 32 bits, so
          // such a number still fails the range test below.
          v = std::min<std::int64_t>(v * base + k, std::int64_t{1} << 40);
        }
        // Catches 0x without digits and numbers that run into letters, such as 12ab, which would
        // otherwise be read as a number and a word.
        if (digits == 0 || (i < line.size() && isWord(line[i]))) {
          Error("malformed number \"" + std::string(line.substr(start, i - start + 1)) + "\"");
          return false;
        }
        v = negative ? -v : v;
        // Both signed and unsigned 32-bit values are taken: -1 and 0xFFFFFFFF end up as the same
        // four bytes.
        if (v < INT32_MIN || v > UINT32_MAX) {
          Error("number " + std::string(line.substr(start, i - start)) + " does not fit 32 bits");
          return false;
        }
        out.push_back({Tok::kNumber, std::string(line.substr(start, i - start)), v});
      } else if (isWordStart(c)) {
        const std::size_t start = i;
        while (i < line.size() && isWord(line[i])) ++i;
        std::string word(line.substr(start, i - start));
        // A single colon makes a label, but a double one does not. The word then ends before "::"
        // and the colon is reported as unexpected, so a far name has to be written as a text in
        // quotes.
        if (i < line.size() && line[i] == ':' && !(i + 1 < line.size() && line[i + 1] == ':')) {
          ++i;
          out.push_back({Tok::kLabel, std::move(word)});
        } else {
          out.push_back({Tok::kWord, std::move(word)});
        }
      } else {
        std::size_t j = i;
        // Decodes the whole character, so that the message does not show half of one.
        const auto cp = NextCodePoint(line, j);
        const std::string shown = cp ? std::string(line.substr(i, j - i)) : std::string("?");
        Error("unexpected \"" + shown + "\" (texts go in double quotes)");
        return false;
      }
    }
    return true;
  }

  // A name written as a word or a text.
  static bool IsName(const Token& t) { return t.kind == Tok::kWord || t.kind == Tok::kString; }

  void Statement(const std::vector<Token>& tokens) {
    std::size_t k = 0;
    // Labels come first and any number may share a line, with or without an instruction after
    // them. They get the place of whatever is emitted next.
    for (; k < tokens.size() && tokens[k].kind == Tok::kLabel; ++k) DefineLabel(tokens[k].text);
    if (k == tokens.size()) return;
    const Token& head = tokens[k];
    const std::vector<Token> args(tokens.begin() + static_cast<long>(k) + 1, tokens.end());
    if (head.kind != Tok::kWord) {
      Error("expected a directive or an instruction");
    } else if (head.text[0] == '.') {
      Directive(head.text, args);
    } else if (const OpInfo* op = FindOp(head.text)) {
      Instruction(*op, args);
    } else {
      Error("unknown instruction or command \"" + head.text + "\"");
    }
  }

  // --- directives ---
  void Directive(const std::string& name, const std::vector<Token>& args) {
    if (name == ".script") {
      ScriptDirective(args);
    } else if (name == ".block") {
      BlockDirective(args);
    } else if (name == ".scene") {
      SceneDirective(args);
    } else if (name == ".speaker") {
      SpeakerDirective(args);
    } else if (name == ".word") {
      if (args.size() != 1 || args[0].kind != Tok::kNumber || args[0].value < 0 ||
          args[0].value > 0xFFFF) {
        Error(".word takes one number 0..0xFFFF");
      } else if (Block* b = CurrentBlock()) {
        Put16(b->code, static_cast<unsigned>(args[0].value));
        // A raw word may be anything, so it is not taken as a proper end of the block: a block
        // whose last item is a .word gets the warning in CloseBlock.
        b->last = nullptr;
        b->empty = false;
      }
    } else {
      Error("unknown directive \"" + name + "\"");
    }
  }

  void ScriptDirective(const std::vector<Token>& args) {
    // The previous script ends even if this directive turns out wrong. Blocks that follow a wrong
    // .script are then reported, not added to the previous script.
    CloseScript();
    // The shape is tested before the value, so the index args[2] below is used only when three
    // arguments are there.
    const bool stamped = args.size() == 3 && args[1].kind == Tok::kWord &&
                         args[1].text == "stamp" && args[2].kind == Tok::kNumber;
    if ((args.size() != 1 && !stamped) || args[0].kind != Tok::kNumber) {
      Error("expected .script NUMBER [stamp STAMP]");
      return;
    }
    const std::int64_t n = args[0].value;
    if (n < 0 || n > 65535) {
      Error("a script number lies in 0..65535");
      return;
    }
    // Numbers must be unique: they name the output files, and far calls find their script by them.
    for (const auto& s : scripts_) {
      if (s->number == n) {
        Error("script " + std::to_string(n) + " is already defined at " + s->where.file + ":" +
              std::to_string(s->where.line));
        return;
      }
    }
    auto script = std::make_unique<Script>();
    script->number = static_cast<int>(n);
    script->where = here_;
    if (stamped) {
      if (args[2].value < 0 || args[2].value > INT32_MAX) {
        Error("a stamp lies in 0..2147483647");
        return;
      }
      script->stamp = static_cast<std::int32_t>(args[2].value);
    }
    scripts_.push_back(std::move(script));
    // The script lives on the heap, so this pointer and those in farCalls_ stay valid when
    // scripts_ grows.
    script_ = scripts_.back().get();
  }

  void BlockDirective(const std::vector<Token>& args) {
    if (!script_) {
      Error(".block outside a script (a .script comes first)");
      return;
    }
    if (args.size() != 1 || !IsName(args[0]) || args[0].text.empty()) {
      Error("expected .block NAME");
      return;
    }
    // A .block of the wrong form above leaves the open block open. From here on that block is
    // closed, even if the new name is refused. It must be closed before blocks grows below, as the
    // growth can move it.
    CloseBlock();
    const std::string& name = args[0].text;
    if (script_->blockIndex.count(name)) {
      Error("block \"" + ToUtf8(name) + "\" is already defined in script " +
            std::to_string(script_->number));
      return;
    }
    // The name area holds the name and a zero end rounded up to an even size, at most the name
    // plus 2 bytes, and its size goes into a 16-bit field.
    if (name.size() + 2 > 0xFFFF) {
      Error("a block name this long does not fit its block");
      return;
    }
    script_->blockIndex[name] = script_->blocks.size();
    Block b;
    b.name = name;
    b.where = here_;
    script_->blocks.push_back(std::move(b));
    block_ = &script_->blocks.back();
  }

  void SceneDirective(const std::vector<Token>& args) {
    if (!script_) {
      Error(".scene outside a script (a .script comes first)");
      return;
    }
    // The test for fewer than two arguments must come first, because args.begin() + 2 would
    // otherwise point past the end. The block's existence is checked only in Link, so a scene may
    // stand before its block.
    if (args.size() < 2 || args.size() > 6 || !IsName(args[0]) || !IsName(args[1]) ||
        std::any_of(args.begin() + 2, args.end(),
                    [](const Token& t) { return t.kind != Tok::kNumber; })) {
      Error("expected .scene NAME BLOCK [DATE TIME LIMITDATE LIMITTIME]");
      return;
    }
    Scene scene;
    scene.name = args[0].text;
    scene.block = args[1].text;
    // The open script is always the last one added, so this is its index.
    scene.script = scripts_.size() - 1;
    scene.where = here_;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i].value < 0 || args[i].value > 0xFFFF) {
        Error("a scene's dates and times lie in 0..65535");
        return;
      }
      // Argument 2 is the first date, so it goes to place 0. Dates can be left out only from the
      // end.
      scene.dates[i - 2] = static_cast<std::uint16_t>(args[i].value);
    }
    if (scene.name.empty()) {
      Error("a scene needs a name");
      return;
    }
    if (sceneIndex_.count(scene.name)) {
      const Where& w = scenes_[sceneIndex_[scene.name]].where;
      Error("scene \"" + ToUtf8(scene.name) + "\" is already defined at " + w.file + ":" +
            std::to_string(w.line));
      return;
    }
    if (static_cast<int>(scenes_.size()) >= kMaxScenes) {
      Error("more than " + std::to_string(kMaxScenes) + " scenes");
      return;
    }
    if (scene.name.size() >= kSceneNameBytes) {
      Warn("scene name \"" + ToUtf8(scene.name) + "\" has " + std::to_string(scene.name.size()) +
           " bytes; the game refuses names of 64 or more");
    }
    // The record's 16-bit length counts the head, the name and the zero byte after it. The shorter
    // limit above only warns; this one is an error, as the record could not be written.
    if (scene.name.size() + 1 + kSceneRecordHead > 0xFFFF) {
      Error("a scene name this long does not fit its record");
      return;
    }
    sceneIndex_[scene.name] = scenes_.size();
    scenes_.push_back(std::move(scene));
  }

  void SpeakerDirective(const std::vector<Token>& args) {
    // A speaker may be negative. Lex has already refused anything below the smallest 32-bit
    // number, so only the upper end is tested.
    if (args.size() != 2 || args[0].kind != Tok::kNumber || args[1].kind != Tok::kNumber ||
        args[1].value > INT32_MAX) {
      Error("expected .speaker GRAPHIC SPEAKER");
      return;
    }
    if (args[0].value < 0 || args[0].value > 999) {
      Error("a graphic number lies in 0..999");
      return;
    }
    const int graphic = static_cast<int>(args[0].value);
    if (speakers_.count(graphic)) {
      Error("graphic " + std::to_string(graphic) + " already has a speaker");
      return;
    }
    // The map keeps the graphics sorted, so the speaker table comes out in their order whatever
    // the order of the sources.
    speakers_[graphic] = static_cast<int>(args[1].value);
  }

  // --- blocks and instructions ---
  Block* CurrentBlock() {
    // Reports the error itself and returns null, so a caller only has to stop.
    if (!block_) Error("an instruction outside a block (a .block comes first)");
    return block_;
  }

  void DefineLabel(const std::string& name) {
    Block* b = CurrentBlock();
    if (!b) return;
    // The label's place is the current size of the code, where the next instruction will start.
    // emplace keeps the first definition when the name is taken.
    if (!b->labels.emplace(name, b->code.size()).second) {
      Error("label \"" + name + "\" is already defined in block \"" + ToUtf8(b->name) + "\"");
    }
  }

  // Writes only the two bytes of the opcode. An operand must be put right after it by the caller,
  // and block_ must not be null. The pointer kept in last is read again in CloseBlock.
  void Emit(const OpInfo& op) {
    Put16(block_->code, op.code);
    block_->last = &op;
    block_->empty = false;
  }
  // A push takes 6 bytes, the opcode (2) and the value (4). The pushes made for an instruction's
  // arguments come from here too.
  void EmitPush(std::uint32_t value) {
    Put16(block_->code, 0x01);
    Put32(block_->code, value);
    block_->empty = false;
    block_->last = FindOp("PUSH");
  }

  int InternString(const std::string& text) {
    // The number is worked out before the text is added: the first text gets 1, the next new one
    // 2. A text seen before keeps its number, so it is stored once per script.
    auto [it, added] =
        script_->stringIndex.emplace(text, static_cast<int>(script_->strings.size()) + 1);
    if (added) {
      // An entry is a 16-bit length, the text and a zero byte, and the length counts all three, so
      // a text has at most 65532 bytes.
      if (text.size() + 3 > 0xFFFF) Error("a text this long does not fit a string entry");
      script_->strings.push_back(text);
    }
    return it->second;
  }

  CallEntry& InternCall(int kind, const std::string& text) {
    const auto key = std::make_pair(kind, text);
    auto it = script_->callIndex.find(key);
    // A repeated target shares its entry, and where keeps the first use, which is the line
    // reported if the block is missing.
    if (it != script_->callIndex.end()) return script_->calls[it->second];
    CallEntry e{kind, text, script_->callBytes, here_};
    // These sizes must match what Layout writes, or the places already pushed would point into the
    // wrong entries. A block entry takes 8 bytes. After one of those, the name "scr2::a" stands at
    // 8 and the next entry at 8 + 4 + 7 + 1 = 20.
    script_->callBytes += kind == 1 ? 8u : static_cast<std::uint32_t>(4 + text.size() + 1);
    script_->callIndex[key] = script_->calls.size();
    script_->calls.push_back(std::move(e));
    // The reference holds only until the next new entry, since the vector may then move.
    return script_->calls.back();
  }

  // The value an argument pushes.
  std::optional<std::uint32_t> ArgumentValue(const Token& t) {
    // A negative number becomes its two's complement, so -1 pushes 0xFFFFFFFF.
    if (t.kind == Tok::kNumber) return static_cast<std::uint32_t>(t.value);
    // A text pushes its number in the string section, so the pushed bytes alone do not tell a text
    // from a plain number.
    if (t.kind == Tok::kString) return static_cast<std::uint32_t>(InternString(t.text));
    Error("\"" + t.text + "\" is neither a number nor a text");
    return std::nullopt;
  }

  void Instruction(const OpInfo& op, const std::vector<Token>& args) {
    if (!CurrentBlock()) return;
    const std::string name = op.name;
    if (op.operand == OperandKind::kValue) {
      if (args.size() != 1) return Error(name + " takes one number or text");
      if (auto v = ArgumentValue(args[0])) EmitPush(*v);
      return;
    }
    if (op.operand == OperandKind::kJump) {
      if (args.size() != 1 || (args[0].kind != Tok::kWord && args[0].kind != Tok::kNumber)) {
        return Error(name + " takes one label");
      }
      // Taken before the opcode is written, because the distance of a jump counts from the start
      // of its own instruction.
      const std::size_t instr = block_->code.size();
      Emit(op);
      if (args[0].kind == Tok::kNumber) {
        // A number is taken as the distance itself and gets no check against the labels or the
        // block's size.
        Put32(block_->code, static_cast<std::uint32_t>(args[0].value));
      } else {
        // The opcode is already written, so the current size is the place of the operand. The zero
        // put next keeps its four bytes free for CloseBlock.
        block_->fixups.push_back({block_->code.size(), instr, args[0].text, here_});
        Put32(block_->code, 0);
      }
      return;
    }
    // With one argument the name becomes a call table entry. Without arguments the instruction
    // goes on to the general case below and uses what the script has pushed before it.
    if (op.target != TargetKind::kNone && args.size() == 1) {
      if (!IsName(args[0])) return Error(name + " takes one name");
      const std::string& target = args[0].text;
      CallEntry* entry;
      if (op.target == TargetKind::kScene) {
        if (target.size() >= kSceneNameBytes) {
          Warn("scene name \"" + ToUtf8(target) + "\" has " + std::to_string(target.size()) +
               " bytes; the game refuses names of 64 or more");
        }
        entry = &InternCall(2, target);
        entry->sceneChange = true;
        // Kept with the line of each use, so Link can warn about every place that names a missing
        // scene, not only the first.
        sceneChanges_.push_back({target, here_});
      } else if (args[0].kind == Tok::kString && target.find("::") != std::string::npos) {
        entry = &InternCall(2, target);
        entry->farCall = true;
        farCalls_.push_back({script_, target, here_});
      } else {
        entry = &InternCall(1, target);
      }
      // The entry's place must be pushed before the opcode, which takes it from the stack.
      EmitPush(entry->offset);
      Emit(op);
      return;
    }
    // An instruction without arguments is always accepted, since the script may have pushed its
    // inputs itself. Arguments that are written must match the inputs in number.
    if (!args.empty() && static_cast<int>(args.size()) != op.inputs) {
      return Error(name + (op.inputs == 0 ? std::string(" takes no arguments")
                                          : " takes " + std::to_string(op.inputs) +
                                                (op.inputs == 1 ? " argument" : " arguments")));
    }
    CheckTexts(op, args);
    // Arguments are pushed from left to right, so the last one ends on top of the stack. If one is
    // wrong, the pushes before it stay in the code, but the error keeps that code from being
    // output.
    for (const Token& t : args) {
      auto v = ArgumentValue(t);
      if (!v) return;
      EmitPush(*v);
    }
    Emit(op);
  }

  // Texts the game would cut or refuse.
  void CheckTexts(const OpInfo& op, const std::vector<Token>& args) {
    // Only texts written as arguments are seen here. A text pushed by its own PUSH is not
    // measured.
    const std::string name = op.name;
    if (name == "Text" && !args.empty() && args[0].kind == Tok::kString) {
      const std::string& t = args[0].text;
      if (const std::size_t n = ExpandedLength(t); n > kMessageBytes) {
        Warn("a message of up to " + std::to_string(n) + " bytes once expanded; the game keeps " +
             std::to_string(kMessageBytes));
      }
      // A message can be short enough as a whole and still have a line that is too wide, so each
      // piece between markers is measured alone.
      for (std::string_view piece : MessagePieces(t)) {
        if (const std::size_t n = ExpandedLength(piece); n > kPageLineBytes) {
          Warn("a page line of up to " + std::to_string(n) + " bytes; a line holds " +
               std::to_string(kPageLineBytes) + " (26 full-width columns)");
        }
      }
    } else if (name == "Select") {
      for (const Token& t : args) {
        if (t.kind != Tok::kString) continue;
        if (const std::size_t n = ExpandedLength(t.text); n > kChoiceBytes) {
          Warn("a choice of up to " + std::to_string(n) + " bytes; the game cuts choices at " +
               std::to_string(kChoiceBytes));
        }
      }
    } else if (name == "SETSTR" && args.size() == 2 && args[1].kind == Tok::kString &&
               args[1].text.size() >= kSlotBytes) {
      Warn("a slot text of " + std::to_string(args[1].text.size()) +
           " bytes; the game refuses 128 or more");
    }
  }

  void CloseBlock() {
    if (!block_) return;
    // Labels are looked up only now, so jumps can go forwards and backwards within the block.
    for (const Fixup& f : block_->fixups) {
      auto it = block_->labels.find(f.label);
      if (it == block_->labels.end()) {
        Report(f.where, false,
               "no label \"" + f.label + "\" in block \"" + ToUtf8(block_->name) + "\"");
        // The remaining jumps are still looked up, so each missing label is reported at its own
        // line.
        continue;
      }
      // Signed, because a jump back is negative: a jump at 20 to a label at 4 gives -16, stored as
      // 0xFFFFFFF0.
      const auto distance =
          static_cast<std::int64_t>(it->second) - static_cast<std::int64_t>(f.instr);
      Set32(block_->code, f.at, static_cast<std::uint32_t>(distance));
    }
    // last is null for a block without instructions and after a raw word, so both get this
    // warning. It is no error, and running on into the next block stays possible.
    if (!block_->last || !block_->last->endsBlock) {
      Report(block_->where, true,
             "block \"" + ToUtf8(block_->name) +
                 "\" can run past its end into the next block (it does not end in EXIT, RET, "
                 "JMP, SCNCHG or GoTitle)");
    }
    block_ = nullptr;
  }

  void CloseScript() {
    CloseBlock();
    script_ = nullptr;
  }

  // --- layout ---
  void Link(Output& out) {
    // Sorts indexes instead of scripts_ itself, because each scene holds the index of its script
    // and would point to another one after a sort.
    std::vector<std::size_t> order(scripts_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return scripts_[a]->number < scripts_[b]->number;
    });
    std::uint32_t maxCode = 0, maxCalls = 0, maxStrings = 0, maxCount = 0;
    for (std::size_t i : order) {
      Script& s = *scripts_[i];
      ScriptImage image;
      // Layout has reported why. The loop goes on, so the errors of the other scripts are found in
      // the same run.
      if (!Layout(s, image)) continue;
      const auto field = [&](int at) {
        const Bytes& b = image.bytes;
        // Reads a little-endian field back from the finished header. The places used below are
        // those Layout sets: 32 code size, 44 call table size, 56 string section size and 60
        // number of texts.
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                          b[at + 3] << 24);
      };
      maxCode = std::max(maxCode, field(32));
      maxCalls = std::max(maxCalls, field(44));
      maxStrings = std::max(maxStrings, field(56));
      maxCount = std::max(maxCount, field(60));
      out.scripts.push_back(std::move(image));
    }
    CheckFarCalls();
    // A missing scene is only a warning, so the output is still made.
    for (const auto& [name, where] : sceneChanges_) {
      if (!sceneIndex_.count(name))
        Report(where, true, "no scene \"" + ToUtf8(name) + "\" is defined");
    }

    Bytes records;
    for (const Scene& scene : scenes_) {
      // scenes_ must be walked after the loop above, since only Layout gives the blocks their
      // offsets.
      const Script& s = *scripts_[scene.script];
      auto it = s.blockIndex.find(scene.block);
      if (it == s.blockIndex.end()) {
        Report(scene.where, false,
               "no block \"" + ToUtf8(scene.block) + "\" in script " + std::to_string(s.number));
        // The error just reported drops the whole output, so the count written below, which still
        // includes this scene, never leaves with a record missing.
        continue;
      }
      // The length counts its own two bytes, the head, the name and a zero byte: a scene named
      // "start" takes 22 + 5 + 1 = 28 bytes.
      Put16(records, static_cast<unsigned>(kSceneRecordHead + scene.name.size() + 1));
      Put32(records, static_cast<std::uint32_t>(s.number));
      Put32(records, 0);
      Put32(records, s.blocks[it->second].offset);
      for (std::uint16_t d : scene.dates) Put16(records, d);
      PutText(records, scene.name);
    }
    Bytes& table = out.sceneTable;
    table = {'V', 'L', 'N', 'X'};
    // The header is 28 bytes: the mark, the size of the records, their number and the largest
    // value over all scripts of each of the four fields above.
    Put32(table, static_cast<std::uint32_t>(records.size()));
    Put32(table, static_cast<std::uint32_t>(scenes_.size()));
    for (std::uint32_t m : {maxCode, maxCalls, maxStrings, maxCount}) Put32(table, m);
    table.insert(table.end(), records.begin(), records.end());

    out.speakTable = "Speaker,#Graphic,#Speaker\r\n";
    for (const auto& [graphic, speaker] : speakers_) {
      out.speakTable += "#," + std::to_string(graphic) + "," + std::to_string(speaker) + "\r\n";
    }
    // A line with only "!" closes the table. It is written even when there are no speakers.
    out.speakTable += "!\r\n";
  }

  bool Layout(Script& s, ScriptImage& image) {
    Bytes code;
    for (Block& b : s.blocks) {
      // All offsets are set in this loop, before the call table is built, so a block can call one
      // that stands after it.
      b.offset = static_cast<std::uint32_t>(code.size());
      // The name and at least one zero byte, rounded up to an even size: a name of 3 bytes takes
      // 4, one of 4 takes 6.
      const std::size_t nameArea = (b.name.size() + 2) & ~std::size_t{1};
      // Counts the header, the name area and the code, so adding it to the block's offset gives
      // the next block.
      Put32(code, static_cast<std::uint32_t>(kBlockHeaderBytes + nameArea + b.code.size()));
      Put16(code, static_cast<unsigned>(nameArea));
      Put32(code, 0);
      code.insert(code.end(), b.name.begin(), b.name.end());
      // Fills the rest of the name area with zeros, which also ends the name. The code must start
      // right after it.
      code.resize(code.size() + nameArea - b.name.size(), 0);
      code.insert(code.end(), b.code.begin(), b.code.end());
    }
    bool ok = true;
    Bytes calls;
    // The order of s.calls must be kept, because the places that InternCall gave out follow it.
    for (const CallEntry& e : s.calls) {
      Put16(calls, 0);
      Put16(calls, static_cast<unsigned>(e.kind));
      if (e.kind == 2) {
        PutText(calls, e.text);
        continue;
      }
      auto it = s.blockIndex.find(e.text);
      if (it == s.blockIndex.end()) {
        Report(e.where, false,
               "no block \"" + ToUtf8(e.text) + "\" in script " + std::to_string(s.number));
        ok = false;
        // Keeps the entry at its full size, so the loop can go on and find further missing blocks.
        // The result is not used, since ok is false.
        Put32(calls, 0);
      } else {
        Put32(calls, s.blocks[it->second].offset);
      }
    }
    Bytes strings;
    for (const std::string& t : s.strings) {
      Put16(strings, static_cast<unsigned>(2 + t.size() + 1));
      PutText(strings, t);
    }
    for (const auto& [what, size] : {std::pair<const char*, std::size_t>{"code", code.size()},
                                     {"call table", calls.size()},
                                     {"string section", strings.size()}}) {
      // The sections are measured before any offset is written. Past this limit the script is
      // refused, and below it the sums of 32-bit offsets cannot overflow.
      if (size > kMaxSectionBytes) {
        Report(s.where, false,
               "script " + std::to_string(s.number) + "'s " + what +
                   " passes 16 MiB, more than the game loads");
        ok = false;
      }
    }
    if (s.strings.size() > kMaxStrings) {
      Report(s.where, false,
             "script " + std::to_string(s.number) + " has more than a million texts");
      ok = false;
    }
    if (!ok) return false;

    const std::uint32_t codeAt = kScriptHeaderBytes;
    const auto callsAt = static_cast<std::uint32_t>(codeAt + code.size());
    const auto stringsAt = static_cast<std::uint32_t>(callsAt + calls.size());
    // The hash covers the script's number and its three sections, so the same script gets the same
    // stamp on each run, wherever its source lies.
    std::uint32_t hash = 2166136261u;
    Bytes number;
    Put32(number, static_cast<std::uint32_t>(s.number));
    for (const Bytes* part : {&number, &code, &calls, &strings}) hash = Fnv1a(hash, *part);
    // A stamp given in the source wins. Otherwise the top bit is cleared, so the stamp is never
    // negative and lies in the range that .script takes too.
    const std::int32_t stamp = s.stamp ? *s.stamp : static_cast<std::int32_t>(hash & 0x7FFFFFFF);

    Bytes& b = image.bytes;
    // The header starts as zeros, so the fields not set below stay 0.
    b.assign(kScriptHeaderBytes, 0);
    const auto set = [&](int at, std::uint32_t v) { Set32(b, static_cast<std::size_t>(at), v); };
    set(8, static_cast<std::uint32_t>(s.number));
    set(12, static_cast<std::uint32_t>(stamp));
    set(28, codeAt);
    set(32, static_cast<std::uint32_t>(code.size()));
    set(36, static_cast<std::uint32_t>(s.blocks.size()));
    set(40, callsAt);
    set(44, static_cast<std::uint32_t>(calls.size()));
    set(52, stringsAt);
    set(56, static_cast<std::uint32_t>(strings.size()));
    set(60, static_cast<std::uint32_t>(s.strings.size()));
    // The sections must follow in this order, since codeAt, callsAt and stringsAt were worked out
    // from it.
    for (const Bytes* part : {&code, &calls, &strings})
      b.insert(b.end(), part->begin(), part->end());
    image.number = s.number;
    image.stamp = stamp;
    return true;
  }

  void CheckFarCalls() {
    // Everything found here is a warning. It runs after all sources are read, so a far call may
    // name a script from a later source.
    for (const FarCall& call : farCalls_) {
      const auto parsed = ParseFarName(call.name);
      if (!parsed) {
        Report(call.where, true,
               "far call \"" + ToUtf8(call.name) +
                   "\" names no script the game can load (scrNNNNN::label or ::label); the "
                   "script ends there");
        continue;
      }
      // -1 stands for a name that starts with "::", which means the script the call stands in.
      const int number = parsed->first < 0 ? call.from->number : parsed->first;
      const Script* target = nullptr;
      // Script numbers are unique, so at most one script matches.
      for (const auto& s : scripts_) {
        if (s->number == number) target = s.get();
      }
      if (!target) {
        Report(call.where, true,
               "far call \"" + ToUtf8(call.name) + "\": script " + std::to_string(number) +
                   " is not among the sources");
      } else if (!target->blockIndex.count(parsed->second)) {
        Report(call.where, true,
               "far call \"" + ToUtf8(call.name) + "\": script " + std::to_string(number) +
                   " has no block \"" + ToUtf8(parsed->second) + "\"");
      }
    }
  }

  struct FarCall {
    // Points to a script owned by scripts_, which removes none while the assembler lives.
    const Script* from;
    std::string name;
    Where where;
  };

  std::vector<Diagnostic> diags_;
  Where here_;
  // Held by pointer so that each script keeps its address when the list grows. script_ and the far
  // calls rely on that.
  std::vector<std::unique_ptr<Script>> scripts_;
  // The script being read, or null between scripts. Directives that need a script test it first.
  Script* script_ = nullptr;
  Block* block_ = nullptr;  // into script_->blocks, which grows only when this is closed
  std::vector<Scene> scenes_;
  // Scene name to its index in scenes_. Names are unique over all scripts, not only within one.
  std::map<std::string, std::size_t> sceneIndex_;
  std::map<int, int> speakers_;
  std::vector<FarCall> farCalls_;
  std::vector<std::pair<std::string, Where>> sceneChanges_;
};

}  // namespace

std::string Diagnostic::Format() const {
  return file + ":" + std::to_string(line) + ": " + (warning ? "warning: " : "") + message;
}

// Each call gets a fresh assembler, so nothing carries over from one set of sources to the next.
Result Assemble(const std::vector<Source>& sources) {
  return Assembler().Run(sources);
}

std::string ScriptFileName(int number) {
  char name[32];
  // Pads to five digits: 12 gives scr00012.jvx. The largest number a source can give, 65535, has
  // five digits as well.
  std::snprintf(name, sizeof name, "scr%05d.jvx", number);
  return name;
}

// Does not ask whether assembling succeeded, so the caller tests Result's ok first. It stops at
// the first failure, and files written before it stay in the folder. error may be null.
bool WriteOutput(const Output& output, const std::string& folder, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path scripts = fs::path(folder) / "TrScr_Pak";
  const fs::path data = fs::path(folder) / "Trial_Pak";
  std::error_code ec;
  for (const fs::path& dir : {scripts, data}) {
    // A folder that already exists is no error here.
    fs::create_directories(dir, ec);
    if (ec) {
      if (error) *error = dir.string() + ": " + ec.message();
      return false;
    }
  }
  const auto write = [&](const fs::path& path, std::string_view bytes) {
    if (platform::ReplaceFileContents(path.string(), bytes)) return true;
    if (error) *error = path.string() + ": cannot be written";
    return false;
  };
  // The view does not copy, so it is valid only while output holds the bytes.
  const auto view = [](const std::vector<std::uint8_t>& b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  for (const ScriptImage& s : output.scripts) {
    if (!write(scripts / ScriptFileName(s.number), view(s.bytes))) return false;
  }
  // The speaker table is written only after the scene table has been.
  return write(scripts / "Scene.tbl", view(output.sceneTable)) &&
         write(data / "SpeakTbl.csv", output.speakTable);
}

}  // namespace scrasm
