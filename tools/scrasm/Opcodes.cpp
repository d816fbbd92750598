/*
 * Holds one compile-time table of the script instructions and commands, and answers lookups in it
 * by name or by code. Every row is built by one of two helpers, which differ in whether the entry
 * is marked as a command. Name lookups scan the table, while code lookups go through an index
 * built from it on first use. The pointers and the span handed out refer to the table itself, so
 * they stay valid for the whole run and must not be freed.
 */
#include "tools/scrasm/Opcodes.h"

#include <array>

namespace scrasm {

namespace {

using K = OperandKind;
using T = TargetKind;

// Builds a row for a plain instruction, with the command flag false. The values fill OpInfo by
// position, so a change in the order of its fields must be repeated here and in C.
constexpr OpInfo I(const char* name, std::uint16_t code, int inputs, bool result,
                   K operand = K::kNone, T target = T::kNone, bool ends = false) {
  return {name, code, inputs, result, operand, target, ends, false};
}
// Builds a row for a command. Commands here have neither an inline operand nor a target, so those
// two are fixed and `ends` moves up to follow `result`.
constexpr OpInfo C(const char* name, std::uint16_t code, int inputs, bool result = false,
                   bool ends = false) {
  return {name, code, inputs, result, K::kNone, T::kNone, ends, true};
}

// Each row gives name, code, number of inputs and whether there is a result; `result` is a flag
// and not a count, so DUP2 and SWAP2 carry the same true as ADD. JMP, RET, EXIT, SCNCHG and
// GoTitle set `ends`; JZ and JNZ leave it false, since they can go on to the next instruction.
// Codes must stay below 0x100 and be unique, and names must differ by more than letter case, or
// the lookups below break.
constexpr std::array kOps = {
    I("NOP", 0x00, 0, false),
    I("PUSH", 0x01, 0, true, K::kValue),
    I("POP", 0x02, 1, false),
    I("JMP", 0x03, 0, false, K::kJump, T::kNone, true),
    I("JZ", 0x04, 1, false, K::kJump),
    I("JNZ", 0x05, 1, false, K::kJump),
    I("CALL", 0x06, 1, false, K::kNone, T::kCall),
    I("DUP", 0x08, 1, true),
    I("SWAP", 0x09, 2, true),
    I("DUP2", 0x0A, 2, true),
    I("SWAP2", 0x0B, 3, true),
    I("RET", 0x0E, 0, false, K::kNone, T::kNone, true),
    I("EXIT", 0x0F, 0, false, K::kNone, T::kNone, true),
    I("LNOT", 0x10, 1, true),
    I("MUL", 0x13, 2, true),
    I("DIV", 0x14, 2, true),
    I("REM", 0x15, 2, true),
    I("ADD", 0x16, 2, true),
    I("SUB", 0x17, 2, true),
    I("LT", 0x18, 2, true),
    I("LE", 0x19, 2, true),
    I("GT", 0x1A, 2, true),
    I("GE", 0x1B, 2, true),
    I("EQ", 0x1C, 2, true),
    I("NE", 0x1D, 2, true),
    I("LAND", 0x1E, 2, true),
    I("LOR", 0x1F, 2, true),
    I("SETF", 0x20, 2, false),
    I("GETF", 0x21, 1, true),
    I("SETSF", 0x22, 2, false),
    I("GETSF", 0x23, 1, true),
    I("SETV", 0x24, 2, false),
    I("GETV", 0x25, 1, true),
    I("SETSV", 0x26, 2, false),
    I("INCSV", 0x27, 1, true),
    I("SETSTR", 0x28, 2, false),
    I("GETSTR", 0x29, 1, true),
    I("SETRES", 0x2A, 1, false),
    I("GETRES", 0x2B, 0, true),
    I("GETCF", 0x2C, 1, true),
    I("GETCV", 0x2D, 1, true),
    I("GETARG", 0x2E, 0, true),
    I("SCNCHG", 0x30, 1, false, K::kNone, T::kScene, true),

    C("Text", 0x40, 1),
    C("NewLine", 0x41, 0),
    C("NewPage", 0x42, 0),
    C("TextShow", 0x43, 0),
    C("TextHide", 0x44, 0),
    C("TextSpeed", 0x45, 1),
    C("NovelMode", 0x46, 1),
    C("Locate", 0x47, 2),
    C("Ruby", 0x48, 2),
    C("TextSize", 0x49, 1),
    C("Wait", 0x4C, 1),
    C("KeyWait", 0x4D, 0),
    C("PageWait", 0x4E, 0),
    C("GoTitle", 0x4F, 0, false, true),
    C("GoBattle", 0x50, 1, true),
    C("Select", 0x51, 4, true),
    C("ExSelect", 0x52, 1, true),
    C("SkipDisable", 0x55, 1),
    C("SetStage", 0x56, 1),
    C("Random", 0x57, 1, true),
    C("SetAlbum", 0x58, 1),
    C("ShowCursor", 0x59, 0),
    C("HideCursor", 0x5A, 0),
    C("ShowMovie", 0x5B, 1),
    C("ShowOpening", 0x5C, 0),
    C("ShowEnding", 0x5D, 1),
    C("BacklogClear", 0x5E, 0),
    C("SetWeather", 0x5F, 1),
    C("GetWeather", 0x60, 0, true),
    C("SetDate", 0x61, 1),
    C("GetDate", 0x62, 0, true),
    C("GetMonth", 0x63, 0, true),
    C("GetDay", 0x64, 0, true),
    C("GetWeek", 0x65, 0, true),
    C("SetTime", 0x66, 1),
    C("GetTime", 0x67, 0, true),
    C("GetHour", 0x68, 0, true),
    C("GetMin", 0x69, 0, true),
    C("AddDay", 0x6A, 1),
    C("AddMin", 0x6B, 1),
    C("DateShow", 0x6C, 1),
    C("DateHide", 0x6D, 1),
    C("TimeShow", 0x6E, 1),
    C("TimeHide", 0x6F, 1),
    C("ShowPlace", 0x70, 1),
    C("Voice", 0x75, 1),
    C("VoiceVol", 0x76, 1),
    C("VoicePos", 0x77, 2),
    C("BGMPlay", 0x78, 1),
    C("BGMStop", 0x79, 0),
    C("BGMPlayQ", 0x7A, 1),
    C("BGMStopQ", 0x7B, 0),
    C("BGMVol", 0x7C, 1),
    C("SongPlay", 0x7D, 1),
    C("SongStop", 0x7E, 0),
    C("SongPlayQ", 0x7F, 1),
    C("SongStopQ", 0x80, 0),
    C("SongVol", 0x81, 1),
    C("SEPlay", 0x82, 2),
    C("SEStop", 0x83, 1),
    C("SEVol", 0x84, 2),
    C("SEPos", 0x85, 3),
    C("EnvPlay", 0x86, 2),
    C("EnvStop", 0x87, 1),
    C("EnvPlayQ", 0x88, 2),
    C("EnvStopQ", 0x89, 1),
    C("EnvVol", 0x8A, 2),
    C("EnvPos", 0x8B, 3),
    C("RainVol", 0x8C, 1),
    C("SetRainPower", 0x8D, 1),
    C("GetRainPower", 0x8E, 0, true),
    C("SetRainLevel", 0x8F, 1),
    C("GetRainLevel", 0x90, 0, true),
    C("AddRainPower", 0x91, 1),
    C("SubRainPower", 0x92, 1),
    C("AddRainPowLv", 0x93, 1),
    C("SubRainPowLv", 0x94, 1),
    C("SetBG", 0x99, 1),
    C("SetWhite", 0x9A, 0),
    C("SetBlack", 0x9B, 0),
    C("Fade", 0x9C, 1),
    C("FadeBG", 0x9D, 2),
    C("WhiteOut", 0x9E, 1),
    C("BlackOut", 0x9F, 1),
    C("FadeSpeed", 0xA0, 1),
    C("ActionChar", 0xA1, 0),
    C("SetShowChar", 0xA2, 4),
    C("ShowCharLK", 0xA3, 2),
    C("ShowCharUL", 0xA4, 2),
    C("SetHideChar", 0xA5, 3),
    C("HideCharLK", 0xA6, 1),
    C("HideCharUL", 0xA7, 1),
    C("SetMoveChar", 0xA8, 3),
    C("MoveCharLK", 0xA9, 2),
    C("MoveCharUL", 0xAA, 2),
    C("AllMoveChar", 0xAB, 1),
    C("AllHideChar", 0xAC, 0),
    C("SetChangeChar", 0xAD, 2),
    C("ChangeChar", 0xAE, 2),
    C("SetPriority", 0xAF, 1),
    C("Effect", 0xB0, 1),
    C("SpeakPos", 0xB5, 1),
    C("SpeakPosAll", 0xB6, 0),
    C("SpeakClear", 0xB7, 0),
    C("SpeakOn", 0xB8, 1),
    C("SpeakOff", 0xB9, 0),
    C("SpeakChar", 0xBA, 1),
    C("Dict", 0xBB, 1),
};

// Runs at compile time, for the assertion below.
constexpr int CountCommands() {
  int n = 0;
  for (const OpInfo& op : kOps) n += op.command ? 1 : 0;
  return n;
}
static_assert(kOps.size() == 151 && CountCommands() == 108);

// Changes only A to Z, whatever the locale: 'B' is 66 and becomes 98, 'b'. Other bytes, including
// those of UTF-8 text, are compared as they are.
constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The rows come in table order, which is by rising code.
std::span<const OpInfo> AllOps() {
  return kOps;
}

// Ignores case, so "bgmplay" finds BGMPlay. Were two rows to share a name, the first would win. An
// unknown name gives null, which callers must test for.
const OpInfo* FindOp(std::string_view name) {
  for (const OpInfo& op : kOps) {
    if (SameName(op.name, name)) return &op;
  }
  return nullptr;
}

const OpInfo* OpByCode(std::uint16_t code) {
  // Built once, on the first call. The {} sets all 256 entries to null, so codes without a row,
  // such as 0x07, stay null. If two rows had the same code, the later one would replace the
  // earlier.
  static const auto byCode = [] {
    std::array<const OpInfo*, 256> table{};
    for (const OpInfo& op : kOps) table[op.code] = &op;
    return table;
  }();
  // Codes are 16 bits wide but the index has 256 entries, so 0x0100 and above give null without a
  // read. Dump.cpp lists such codes as .word.
  return code < byCode.size() ? byCode[code] : nullptr;
}

}  // namespace scrasm
