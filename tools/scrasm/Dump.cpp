/*
 * Decodes a compiled script in one pass, from the header through the blocks and call entries to
 * the texts. The header gives the place and size of three sections, and all three are checked
 * against the file before the section walkers read inside them. From then on each walker keeps its
 * own position and checks it only against its section's end. Lines are appended as they are
 * decoded, so what was read before a damaged spot stays in the listing.
 */
#include "tools/scrasm/Dump.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/Codepage.h"
#include "tools/scrasm/Opcodes.h"

namespace scrasm {

namespace {

// Keeps references to the caller's file and listing, so it must not outlive either; DumpScript
// uses it as a temporary within one call.
class Lister {
 public:
  Lister(const std::vector<std::uint8_t>& file, std::string& out) : f_(file), out_(out) {}

  bool Run() {
    if (f_.size() < 64) return Damaged("shorter than its 64-byte header");
    Line("script %d, stamp %d", I32(8), I32(12));
    const Section code{I32(28), I32(32)};
    const Section calls{I32(40), I32(44)};
    const Section strings{I32(52), I32(56)};
    const std::uint32_t blocks = U32(36);
    const std::uint32_t count = U32(60);
    Line("code %d bytes at %d, %u blocks", code.size, code.at, blocks);
    Line("call table %d bytes at %d", calls.size, calls.at);
    Line("strings %d bytes at %d, %u texts", strings.size, strings.at, count);
    for (const auto& [section, name] :
         {std::pair{code, "code"}, {calls, "call table"}, {strings, "strings"}}) {
      // The sum is taken in 64 bits: a start of 0x7FFFFFF0 with a size of 0x20 would overflow a
      // 32-bit sum and could pass the test.
      if (section.at < 0 || section.size < 0 ||
          static_cast<std::int64_t>(section.at) + section.size >
              static_cast<std::int64_t>(f_.size())) {
        return Damaged(std::string("the ") + name + " lies outside the file");
      }
    }
    // The first damaged section ends the listing, since && skips the walkers after it.
    return Blocks(code, blocks) && Calls(calls) && Strings(strings, count);
  }

 private:
  struct Section {
    std::int32_t at;
    std::int32_t size;
  };

  // These readers do not check bounds; callers first make sure that the bytes exist. The top byte
  // is made unsigned before its shift because 0x80 << 24 does not fit a signed int.
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(f_[at] | f_[at + 1] << 8 | f_[at + 2] << 16 |
                                      static_cast<std::uint32_t>(f_[at + 3]) << 24);
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  unsigned U16(std::size_t at) const { return f_[at] | f_[at + 1] << 8; }

  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out_ += buffer;
    out_ += '\n';
  }
  bool Damaged(const std::string& why) {
    out_ += "damaged: " + why + "\n";
    return false;
  }

  // A NUL-ended text inside [at, end), shown in quotes as UTF-8; false
  // without its NUL.
  bool Text(std::size_t at, std::size_t end, std::string& shown, std::size_t* nul = nullptr) const {
    std::size_t n = at;
    while (n < end && f_[n] != 0) ++n;
    if (n >= end) return false;
    if (nul) *nul = n;
    const std::string utf8 = platform::Cp932ToUtf8(
        std::string_view(reinterpret_cast<const char*>(f_.data() + at), n - at));
    shown = "\"";
    // Backslashes are copied as they are, so a \n marker looks as it does in a source. The cast
    // below matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // come out as \x codes.
    for (char c : utf8) {
      if (c == '"') {
        shown += "\\\"";
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        shown += hex;
      } else {
        shown += c;
      }
    }
    shown += "\"";
    return true;
  }

  // Blocks lie end to end: a ten-byte head with the size at +0 and the length of the name area at
  // +4, then that area, then the instructions. Both `at` and `pc` count from the start of the
  // section, and the listing shows them that way.
  bool Blocks(const Section& code, std::uint32_t blocks) {
    const std::size_t base = static_cast<std::size_t>(code.at);
    const std::int64_t size = code.size;
    std::int64_t at = 0;
    for (std::uint32_t k = 0; k < blocks; ++k) {
      if (at + 10 > size) return Damaged("block " + std::to_string(k) + " starts past the code");
      const std::int64_t blockSize = I32(base + at);
      const unsigned area = U16(base + at + 4);
      std::string name;
      // The size must cover head and name area, which also guarantees that `at` moves on. A name
      // area of 0 bytes fails in Text, having no room for the NUL.
      if (blockSize < 10 + static_cast<std::int64_t>(area) || at + blockSize > size ||
          !Text(base + at + 10, base + at + 10 + area, name)) {
        return Damaged("block " + std::to_string(k) + " at " + std::to_string(at) +
                       " has a bad size or name");
      }
      out_ += '\n';
      Line("block %04X %s, %lld bytes", static_cast<unsigned>(at), name.c_str(),
           static_cast<long long>(blockSize));
      std::int64_t pc = at + 10 + area;
      const std::int64_t end = at + blockSize;
      while (pc < end) {
        // One byte left over cannot hold a code. 0x10000 marks that case: it gets length 2, so the
        // cut-off branch is taken before the cast below could turn it into code 0.
        const unsigned op = pc + 2 <= end ? U16(base + pc) : 0x10000;
        const int length = op > 0xFFFF ? 2 : InstrLength(static_cast<std::uint16_t>(op));
        if (pc + length > end) {
          Line("  %04X  (%lld bytes cut off)", static_cast<unsigned>(pc),
               static_cast<long long>(end - pc));
          break;
        }
        const OpInfo* info = OpByCode(static_cast<std::uint16_t>(op));
        if (!info) {
          Line("  %04X  .word 0x%04X", static_cast<unsigned>(pc), op);
        } else if (info->operand == OperandKind::kValue) {
          Line("  %04X  %s %d", static_cast<unsigned>(pc), info->name, I32(base + pc + 2));
        } else if (info->operand == OperandKind::kJump) {
          // The distance counts from the jump's own first byte: at 0020, a distance of -6 is
          // listed as 001A (-6).
          const std::int32_t d = I32(base + pc + 2);
          Line("  %04X  %s %04llX (%+d)", static_cast<unsigned>(pc), info->name,
               static_cast<long long>(pc + d), d);
        } else {
          Line("  %04X  %s", static_cast<unsigned>(pc), info->name);
        }
        pc += length;
      }
      at += blockSize;
    }
    if (at != size) Line("(%lld bytes after the last block)", static_cast<long long>(size - at));
    return true;
  }

  bool Calls(const Section& calls) {
    if (calls.size == 0) return true;
    out_ += '\n';
    Line("calls");
    const std::size_t base = static_cast<std::size_t>(calls.at);
    const std::size_t end = base + static_cast<std::size_t>(calls.size);
    std::size_t at = base;
    while (at < end) {
      if (at + 4 > end) return Damaged("a call entry cut off");
      const unsigned kind = U16(at + 2);
      // A kind 1 entry is 8 bytes with the block's offset at +4. A shorter one at the end of the
      // table falls through and is reported as damage.
      if (kind == 1 && at + 8 <= end) {
        Line("  %04X  block %04X", static_cast<unsigned>(at - base),
             static_cast<unsigned>(I32(at + 4)));
        at += 8;
        continue;
      }
      std::string name;
      std::size_t nul = 0;
      if (kind != 2 || !Text(at + 4, end, name, &nul))
        return Damaged("a call entry of an unknown kind");
      Line("  %04X  %s", static_cast<unsigned>(at - base), name.c_str());
      // A kind 2 entry ends with its name's NUL: "scr00012::a" takes 4 + 11 + 1 = 16 bytes.
      at = nul + 1;
    }
    return true;
  }

  bool Strings(const Section& strings, std::uint32_t count) {
    if (count == 0) return true;
    out_ += '\n';
    Line("strings");
    const std::size_t base = static_cast<std::size_t>(strings.at);
    const std::size_t end = base + static_cast<std::size_t>(strings.size);
    std::size_t at = base;
    for (std::uint32_t k = 1; k <= count; ++k) {
      if (at + 3 > end) return Damaged("text " + std::to_string(k) + " lies past the section");
      const unsigned length = U16(at);
      std::string text;
      // The length counts its own two bytes and the NUL, so an empty text has 3 and "Hi" has 5.
      // The next text is found by this length, not by the NUL.
      if (length < 3 || at + length > end || !Text(at + 2, at + length, text)) {
        return Damaged("text " + std::to_string(k) + " has a bad length");
      }
      Line("  %u  %s", k, text.c_str());
      at += length;
    }
    return true;
  }

  const std::vector<std::uint8_t>& f_;
  std::string& out_;
};

}  // namespace

bool DumpScript(const std::vector<std::uint8_t>& file, std::string& out) {
  return Lister(file, out).Run();
}

}  // namespace scrasm
