// The character stage planner. The character commands do not write the
// stage slots directly: each turns the pending character table into a list
// of planned moves, lets one operation change the list (show, hide, move,
// change, move or hide everyone), and writes the list back. The rules keep
// the characters spread over the stage: one who enters may push the others
// aside, one who leaves may make the rest close up, by a fixed layout.
//
// Positions: 0..6 the seven slots from left to right; 51 and 52 the two
// in-between slots (table slots 7 and 8), which stand between 1 and 2 and
// between 4 and 5; -1 and 7 off the stage to the left and right; 20+k, 30+k
// and 40+k appearing or vanishing at slot k in three manners; 50 and 53 off
// the stage beside 51 and 52; 54 and 55 appearing or vanishing at 51 and 52.
//
// Codes the operations take: a slot number (bits 8..15 clear, 0..8 in the
// low four bits), a selector (bits 8..15 equal to 1), a motion (bits 8..15
// equal to 2) and a mode (0x1000 re-layout, 0x1001 fixed).
#pragma once

#include <cstdint>
#include <vector>

#include "game/Gamedata.h"

// One planned character.
struct TAvgCMoveStat {
  std::int32_t character;
  std::int32_t from;      // where the character is now
  std::int32_t to;        // where the character will be
  std::uint8_t moving;    // the stage animates this move
  std::uint8_t speaking;  // the character's speak flag

  bool operator==(const TAvgCMoveStat&) const = default;
};

namespace avgchar {

inline constexpr int kModeRelayout = 0x1000;
inline constexpr int kModeFixed = 0x1001;
inline constexpr int kNoPosition = -100;

bool IsSlotCode(int code);
bool IsSelectorCode(int code);
bool IsMotionCode(int code);
bool IsModeCode(int code);
// The stand position of table slot 0..8: the slot itself, 51 or 52.
int SlotPosition(int slot);
// 0..6, 51 or 52.
bool IsOnStage(int position);

}  // namespace avgchar

// The move list of one command: built from the pending table, changed by one
// operation, written back when the operation accepted its arguments. A
// refused operation leaves the list as it was.
class TAvgCharPlan {
 public:
  using Speak = std::uint8_t[TAvgCharTable::Slots];

  // Build: first the shown character of each slot, then the leaving ones.
  TAvgCharPlan(const TAvgCharTable& table, const Speak& speak);

  // Clears the table and writes every record that ends on the stage into
  // the shown half of its slot, every other record that starts on the stage
  // into the leaving half of that slot; a later record wins a slot. Speak
  // flags of slots that no record reaches are kept.
  void Apply(TAvgCharTable& table, Speak& speak) const;

  bool Show(int character, int slot, int mode, int motion);
  bool Hide(int selector, int motion, int mode);
  // The target is a slot number or a motion.
  bool Move(int selector, int target, int mode);
  bool MoveAll(int motion);
  bool HideAll();
  bool Change(int selector, int character);

  const std::vector<TAvgCMoveStat>& Moves() const { return moves_; }

 private:
  // The index of the selected record, or -1.
  int Select(int selector) const;
  TAvgCMoveStat* StandingAt(int position);
  void MakeRoom(int slot, int motion);
  void CloseUp();
  void Prune();

  std::vector<TAvgCMoveStat> moves_;
};
