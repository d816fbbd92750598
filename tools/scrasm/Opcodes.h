// The script language's operations as the assembler and the listing know
// them: the 43 machine instructions (0x00..0x3F) and the 108 story commands
// (0x40..0xBB), each with its name, its code, how many values it takes from
// the stack and whether it leaves one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace scrasm {

enum class OperandKind {
  kNone,   // a 2-byte instruction
  kValue,  // PUSH: an i32 after the code
  kJump,   // JMP, JZ, JNZ: an i32 distance from the jumping instruction
};

// What a name written after CALL or SCNCHG stands for.
enum class TargetKind { kNone, kCall, kScene };

struct OpInfo {
  const char* name;
  std::uint16_t code;
  int inputs;   // values taken from the stack
  bool result;  // leaves one value on the stack
  OperandKind operand;
  TargetKind target;
  bool endsBlock;  // execution never falls through to the next instruction
  bool command;    // a story command (0x40 and up), not a machine instruction
};

std::span<const OpInfo> AllOps();
// By name, without regard to ASCII case; null when unknown.
const OpInfo* FindOp(std::string_view name);
// By code; null for an empty slot.
const OpInfo* OpByCode(std::uint16_t code);
// Bytes of the instruction that starts with this code: the four operand
// instructions carry an i32.
constexpr int InstrLength(std::uint16_t code) {
  return code == 0x01 || code == 0x03 || code == 0x04 || code == 0x05 ? 6 : 2;
}

}  // namespace scrasm
