// Random planner operations with random arguments on random pending tables.
// Whatever the codes, every position a plan holds or writes stays among the
// codes the stage maps (-7..13, 20..46, 50..55) or is none (-100), each half
// of a slot holds one character, and writing a table back and reading it
// again gives the same table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzInput.h"
#include "script/Scrchar.h"

namespace {

using fuzzsupport::Check;
using fuzzsupport::Input;

bool Mapped(int p) {
  return (p >= -7 && p <= 13) || (p >= 20 && p <= 46) || (p >= 50 && p <= 55);
}

bool Allowed(int p) {
  return Mapped(p) || p == avgchar::kNoPosition;
}

// A code the stage maps, or none.
int Position(Input& in) {
  static const std::vector<int> codes = [] {
    std::vector<int> c;
    for (int p = -7; p <= 55; ++p) {
      if (Mapped(p)) c.push_back(p);
    }
    return c;
  }();
  const std::uint8_t b = in.Byte();
  return b % 16 == 0 ? avgchar::kNoPosition : codes[b % codes.size()];
}

int Motion(Input& in) {
  static const int motions[] = {0x00, 0x01, 0x03, 0x07, 0x08, 0x09, 0x10, 0x11, 0x15, 0x17,
                                0x18, 0x1F, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  return 0x200 | motions[in.Byte() % (sizeof motions / sizeof motions[0])];
}

// Mostly codes of the right kind, sometimes of another kind or none at all.
int Code(Input& in) {
  const std::uint8_t kind = in.Byte();
  switch (kind % 8) {
    case 0:
    case 1:
      return in.Byte() & 0x0F;  // slot numbers, 9..15 among them
    case 2:
    case 3:
      return 0x100 | (in.Byte() & 0x3F);  // selectors
    case 4:
    case 5:
      return Motion(in);
    case 6:
      return 0x1000 | (in.Byte() & 3);  // the two modes and two that are none
    default:
      return in.Int();
  }
}

int Character(Input& in) {
  return static_cast<std::int8_t>(in.Byte()) % 12;
}

using Speak = TAvgCharPlan::Speak;

void CheckPlan(const TAvgCharPlan& plan) {
  for (const TAvgCMoveStat& r : plan.Moves()) Check(Allowed(r.from) && Allowed(r.to));
}

bool SameTable(const TAvgCharTable& a, const TAvgCharTable& b) {
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    if (a.FShowId[i] != b.FShowId[i] || a.FShowPos[i] != b.FShowPos[i] ||
        a.FShowFlag[i] != b.FShowFlag[i] || a.FLeaveId[i] != b.FLeaveId[i] ||
        a.FLeavePos[i] != b.FLeavePos[i] || a.FLeaveFlag[i] != b.FLeaveFlag[i]) {
      return false;
    }
  }
  return true;
}

void CheckTable(const TAvgCharTable& table, const Speak& speak) {
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    Check(Allowed(table.FShowPos[i]));
    if (table.FLeaveId[i] >= 0) Check(Allowed(table.FLeavePos[i]));
  }
  // Read back, each record has a half of a slot to itself.
  const TAvgCharPlan again(table, speak);
  bool shown[TAvgCharTable::Slots] = {};
  bool leaving[TAvgCharTable::Slots] = {};
  for (const TAvgCMoveStat& r : again.Moves()) {
    if (avgchar::IsOnStage(r.to)) {
      const int slot = r.to < 7 ? r.to : r.to - 44;
      Check(!shown[slot]);
      shown[slot] = true;
    } else {
      Check(avgchar::IsOnStage(r.from));
      const int slot = r.from < 7 ? r.from : r.from - 44;
      Check(!leaving[slot]);
      leaving[slot] = true;
    }
  }
  // Written again, the same table.
  TAvgCharTable copy;
  Speak copySpeak;
  std::memcpy(copySpeak, speak, sizeof copySpeak);
  again.Apply(copy, copySpeak);
  Check(SameTable(copy, table));
  Check(std::memcmp(copySpeak, speak, sizeof copySpeak) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  TAvgCharTable table;
  Speak speak = {};
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    const std::uint8_t b = in.Byte();
    table.FShowId[i] = b % 3 == 0 ? -1 : b % 10;
    table.FShowPos[i] = Position(in);
    table.FShowFlag[i] = in.Byte() & 1;
    const std::uint8_t c = in.Byte();
    table.FLeaveId[i] = c % 4 == 0 ? c % 10 : -1;
    table.FLeavePos[i] = table.FLeaveId[i] >= 0 ? Position(in) : avgchar::kNoPosition;
    table.FLeaveFlag[i] = in.Byte() & 1;
    speak[i] = c & 0x80 ? 1 : 0;
  }

  TAvgCharPlan plan(table, speak);
  for (int step = 0; step < 64 && in.n > 0; ++step) {
    switch (in.Byte() % 8) {
      case 0: {
        const int character = Character(in);
        const int slot = Code(in);
        const int mode = Code(in);
        plan.Show(character, slot, mode, Code(in));
        break;
      }
      case 1: {
        const int selector = Code(in);
        const int motion = Code(in);
        plan.Hide(selector, motion, Code(in));
        break;
      }
      case 2: {
        const int selector = Code(in);
        const int target = Code(in);
        plan.Move(selector, target, Code(in));
        break;
      }
      case 3:
        plan.MoveAll(Code(in));
        break;
      case 4:
        plan.HideAll();
        break;
      case 5: {
        const int selector = Code(in);
        plan.Change(selector, Character(in));
        break;
      }
      default:
        // As the next command would: write the list back and plan anew.
        plan.Apply(table, speak);
        CheckTable(table, speak);
        plan = TAvgCharPlan(table, speak);
        break;
    }
    CheckPlan(plan);
  }
  plan.Apply(table, speak);
  CheckTable(table, speak);
  return 0;
}
