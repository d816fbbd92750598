#include "script/Scrchar.h"

#include <algorithm>
#include <array>

namespace avgchar {

namespace {

int Kind(int code) {
  return (code >> 8) & 0xFF;
}

}  // namespace

// The low four bits name the slot; 9..15 name none, and would put a
// character at a place no stage slot has.
bool IsSlotCode(int code) {
  return Kind(code) == 0 && (code & 0xF) <= 8;
}
bool IsSelectorCode(int code) {
  return Kind(code) == 1;
}
bool IsMotionCode(int code) {
  return Kind(code) == 2;
}
bool IsModeCode(int code) {
  return code == kModeRelayout || code == kModeFixed;
}
int SlotPosition(int slot) {
  return slot < 7 ? slot : slot + 44;
}
bool IsOnStage(int position) {
  return (position >= 0 && position <= 6) || position == 51 || position == 52;
}

}  // namespace avgchar

namespace {

using avgchar::IsOnStage;
using avgchar::kModeFixed;
using avgchar::kModeRelayout;
using avgchar::kNoPosition;
using avgchar::SlotPosition;

constexpr int kLeft = 0x200;      // leftward by two
constexpr int kLeftOff = 0x208;   // leftward off the stage
constexpr int kRight = 0x210;     // rightward by two
constexpr int kRightOff = 0x218;  // rightward off the stage
constexpr int kAppear = 0x220;    // appear in place
constexpr int kVanish = 0x230;    // vanish in place
constexpr int kMannerA = 0x240;   // the other two in-place manners
constexpr int kMannerB = 0x250;
constexpr int kAutoEnter = 0x260;
constexpr int kAutoLeave = 0x270;

// A motion by its low byte, whatever lies above bit 15.
int Motion(int code) {
  return 0x200 | (code & 0xFF);
}

bool IsSlot(int position) {
  return position >= 0 && position <= 6;
}
bool IsBetween(int position) {
  return position == 51 || position == 52;
}

// Left-to-right place of a stage position: slot k at 2k, 51 at 3, 52 at 9.
int Place(int position) {
  if (position == 51) return 3;
  if (position == 52) return 9;
  return 2 * position;
}

int TableSlot(int position) {
  return position < 7 ? position : position - 44;
}

int ResolveEnter(int slot, int motion) {
  if (motion != kAutoEnter) return motion;
  if (slot == 51 || slot <= 1) return kRight;
  if (slot == 52 || slot >= 5) return kLeft;
  return kAppear;
}

int ResolveLeave(int position, int motion) {
  if (motion != kAutoLeave) return motion;
  if (position == 51 || position <= 1) return kLeftOff;
  if (position == 52 || position >= 5) return kRightOff;
  return kVanish;
}

// Where a character standing at `position` goes with a resolved motion.
// Hide makes the "other" motions vanish in place; Move and MoveAll leave the
// character where it is.
int MovedTo(int position, int motion, bool hide) {
  if (position == 51) {
    if (motion == kLeft || motion == kLeftOff) return 50;
    if (motion == kRight && !hide) return 52;
    return hide || motion == kVanish ? 54 : 51;
  }
  if (position == 52) {
    if (motion == kLeft && !hide) return 51;
    if (motion == kRight || motion == kRightOff) return 53;
    return hide || motion == kVanish ? 55 : 52;
  }
  const int low = motion & 0xFF;
  if (low == 0x00) return position - 2;
  if (low <= 0x07) return position - low;
  if (low == 0x08) return -1;
  if (low == 0x10) return position + 2;
  if (low >= 0x11 && low <= 0x17) return position + (low - 0x10);
  if (low == 0x18) return 7;
  if (motion == kVanish) return position + 20;
  if (motion == kMannerA) return position + 30;
  if (motion == kMannerB) return position + 40;
  return hide ? position + 20 : position;
}

// Where a character entering `slot` with a resolved motion comes from; the
// motions that only leave were refused before.
int EnteringFrom(int slot, int motion) {
  if (slot == 51) return motion == kRight ? 50 : 54;
  if (slot == 52) return motion == kLeft ? 53 : 55;
  const int low = motion & 0xFF;
  if (low == 0x00) return 7;
  if (low <= 0x07) return slot + low;
  if (low == 0x10) return -1;
  if (low >= 0x11 && low <= 0x17) return slot - (low - 0x10);
  if (motion == kMannerA) return slot + 40;
  if (motion == kMannerB) return slot + 30;
  return slot + 20;
}

// The slots of c characters after a re-layout, for c = 1..6.
constexpr std::array<std::array<int, 6>, 7> kLayout = {{
    {},
    {3},
    {1, 5},
    {1, 3, 5},
    {0, 2, 4, 6},
    {1, 2, 3, 4, 5},
    {0, 1, 2, 4, 5, 6},
}};

}  // namespace

TAvgCharPlan::TAvgCharPlan(const TAvgCharTable& table, const Speak& speak) {
  moves_.reserve(2 * TAvgCharTable::Slots + 1);
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    if (table.FShowId[i] < 0) continue;
    const int at = SlotPosition(i);
    moves_.push_back({table.FShowId[i], table.FShowPos[i] == kNoPosition ? at : table.FShowPos[i],
                      at, table.FShowFlag[i], speak[i]});
  }
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    if (table.FLeaveId[i] < 0) continue;
    moves_.push_back(
        {table.FLeaveId[i], SlotPosition(i), table.FLeavePos[i], table.FLeaveFlag[i], 0});
  }
}

void TAvgCharPlan::Apply(TAvgCharTable& table, Speak& speak) const {
  table.Clear();
  for (const TAvgCMoveStat& r : moves_) {
    if (IsOnStage(r.to)) {
      const int i = TableSlot(r.to);
      table.FShowId[i] = r.character;
      table.FShowPos[i] = r.from == r.to ? kNoPosition : r.from;
      table.FShowFlag[i] = r.moving;
      speak[i] = r.speaking;
    } else if (IsOnStage(r.from)) {
      const int i = TableSlot(r.from);
      table.FLeaveId[i] = r.character;
      table.FLeavePos[i] = r.to;
      table.FLeaveFlag[i] = r.moving;
    }
  }
}

TAvgCMoveStat* TAvgCharPlan::StandingAt(int position) {
  for (TAvgCMoveStat& r : moves_) {
    if (r.to == position) return &r;
  }
  return nullptr;
}

int TAvgCharPlan::Select(int selector) const {
  if (!avgchar::IsSelectorCode(selector)) return -1;
  const int kind = selector & 0xF0;
  const int n = selector & 0xF;
  if (kind == 0x00) {
    if (n > 8) return -1;
    const int position = SlotPosition(n);
    for (std::size_t k = 0; k < moves_.size(); ++k) {
      if (moves_[k].to == position) return static_cast<int>(k);
    }
    return -1;
  }
  std::vector<int> standing;
  for (std::size_t k = 0; k < moves_.size(); ++k) {
    if (IsOnStage(moves_[k].to)) standing.push_back(static_cast<int>(k));
  }
  std::stable_sort(standing.begin(), standing.end(),
                   [&](int a, int b) { return Place(moves_[a].to) < Place(moves_[b].to); });
  const auto c = static_cast<int>(standing.size());
  if (kind == 0x10 && n < c) return standing[n];
  if (kind == 0x20 && n < c) return standing[c - 1 - n];
  if (kind == 0x30 && n == 0 && c > 0) return standing[(c - 1) / 2];
  return -1;
}

// Clears the way for a character who comes to slot s (0..6): whoever stands
// at s leaves in place when the newcomer appears in place, and the nearest
// neighbour on each side decides how far the characters beyond it step
// aside.
void TAvgCharPlan::MakeRoom(int s, int motion) {
  if (!IsSlot(s)) return;
  const int m = ResolveEnter(s, motion);
  const int low = m & 0xFF;
  int kind = kVanish;
  if (low <= 0x0F) {
    kind = kLeft;
  } else if (low <= 0x1F) {
    kind = kRight;
  } else if (m == kMannerA) {
    kind = kMannerB;
  } else if (m == kMannerB) {
    kind = kMannerA;
  }
  if (kind == kVanish || kind == kMannerA || kind == kMannerB) {
    if (TAvgCMoveStat* r = StandingAt(s)) {
      r->to = s + (kind == kVanish ? 20 : kind == kMannerA ? 30 : 40);
      r->moving = 1;
    }
  }

  int i = -1;
  if (kind == kLeft && StandingAt(s)) {
    i = s;
  } else if (s >= 1 && StandingAt(s - 1)) {
    i = s - 1;
  }
  if (i >= 0) {
    const int d = i - s + 2;
    for (TAvgCMoveStat& r : moves_) {
      if (r.to < 0 || r.to >= i) continue;
      if (r.to < d) {
        r.to = -1;
        r.moving = 1;
      } else {
        r.to -= d;
      }
    }
  }

  i = -1;
  if (kind == kRight && StandingAt(s)) {
    i = s;
  } else if (s <= 5 && StandingAt(s + 1)) {
    i = s + 1;
  }
  if (i >= 0) {
    const int d = s - i + 2;
    for (TAvgCMoveStat& r : moves_) {
      if (r.to <= i || r.to > 6) continue;
      if (r.to > 6 - d) {
        r.to = 7;
        r.moving = 1;
      } else {
        r.to += d;
      }
    }
  }
}

// The characters standing in slots 0..6 take the layout for their number,
// in their order; only where they go changes, so each slides from where it
// was.
void TAvgCharPlan::CloseUp() {
  std::vector<int> standing;
  for (std::size_t k = 0; k < moves_.size(); ++k) {
    if (IsSlot(moves_[k].to)) standing.push_back(static_cast<int>(k));
  }
  const std::size_t count = standing.size();
  if (count < 1 || count > 6) return;
  std::stable_sort(standing.begin(), standing.end(),
                   [&](int a, int b) { return moves_[a].to < moves_[b].to; });
  for (std::size_t k = 0; k < count; ++k) moves_[standing[k]].to = kLayout[count][k];
}

void TAvgCharPlan::Prune() {
  std::erase_if(moves_,
                [](const TAvgCMoveStat& r) { return !IsOnStage(r.from) && !IsOnStage(r.to); });
}

bool TAvgCharPlan::Show(int character, int slot, int mode, int motion) {
  if (character < 0 || !avgchar::IsSlotCode(slot) || !avgchar::IsMotionCode(motion) ||
      !avgchar::IsModeCode(mode)) {
    return false;
  }
  const int given = Motion(motion);
  if (given == kLeftOff || given == kRightOff || given == kVanish || given == kAutoLeave) {
    return false;
  }
  const int s = SlotPosition(slot & 0xF);
  if (IsBetween(s)) mode = kModeFixed;
  const int from = EnteringFrom(s, ResolveEnter(s, given));
  if (mode == kModeRelayout) MakeRoom(s, given);
  // Whoever still stands there leaves the way the newcomer comes.
  for (TAvgCMoveStat& r : moves_) {
    if (r.to != s) continue;
    r.to = from;
    if (!IsOnStage(from)) r.moving = 1;
  }
  moves_.push_back({character, from, s, 1, 0});
  Prune();
  return true;
}

bool TAvgCharPlan::Hide(int selector, int motion, int mode) {
  if (!avgchar::IsSelectorCode(selector) || !avgchar::IsMotionCode(motion) ||
      !avgchar::IsModeCode(mode)) {
    return false;
  }
  const int given = Motion(motion);
  if (given == kAppear || given == kAutoEnter) return false;
  const int k = Select(selector);
  if (k < 0) return false;
  TAvgCMoveStat& r = moves_[static_cast<std::size_t>(k)];
  const int d = r.to;
  if (IsBetween(d)) mode = kModeFixed;
  int to = MovedTo(d, ResolveLeave(d, given), true);
  if (IsSlot(to)) to += 20;  // vanishes where the move ends
  r.to = to;
  r.moving = 1;
  if (mode == kModeRelayout) CloseUp();
  Prune();
  return true;
}

bool TAvgCharPlan::Move(int selector, int target, int mode) {
  if (!avgchar::IsSelectorCode(selector) || !avgchar::IsModeCode(mode)) return false;
  const bool byMotion = avgchar::IsMotionCode(target);
  if (!byMotion && !avgchar::IsSlotCode(target)) return false;
  const int given = byMotion ? Motion(target) : 0;
  if (byMotion && (given == kAppear || given == kAutoEnter)) return false;
  const int k = Select(selector);
  if (k < 0) return false;
  const int d = moves_[static_cast<std::size_t>(k)].to;

  int to = 0;
  int direction = 0;  // how the others make room
  if (byMotion) {
    direction = ResolveLeave(d, given);
    to = MovedTo(d, direction, false);
  } else {
    to = SlotPosition(target & 0xF);
    direction = Place(to) < Place(d) ? kLeft : Place(to) > Place(d) ? kRight : kAppear;
  }
  if (IsBetween(d) || IsBetween(to)) mode = kModeFixed;

  if (to != d || mode == kModeRelayout) {
    if (mode == kModeRelayout && !IsSlot(to)) {
      moves_[static_cast<std::size_t>(k)].to = to;
      moves_[static_cast<std::size_t>(k)].moving = 1;
      CloseUp();
    } else if (mode == kModeRelayout) {
      TAvgCMoveStat moved = moves_[static_cast<std::size_t>(k)];
      moves_.erase(moves_.begin() + k);
      MakeRoom(to, direction);
      moved.to = to;
      moves_.push_back(moved);
    } else if (IsOnStage(to)) {
      // The two exchange places.
      for (std::size_t j = 0; j < moves_.size(); ++j) {
        if (static_cast<int>(j) != k && moves_[j].to == to) {
          moves_[j].to = d;
          break;
        }
      }
      moves_[static_cast<std::size_t>(k)].to = to;
    } else {
      moves_[static_cast<std::size_t>(k)].to = to;
      moves_[static_cast<std::size_t>(k)].moving = 1;
    }
  }
  Prune();
  return true;
}

bool TAvgCharPlan::MoveAll(int motion) {
  if (!avgchar::IsMotionCode(motion)) return false;
  const int given = Motion(motion);
  if (given == kAppear || given == kAutoEnter) return false;
  for (TAvgCMoveStat& r : moves_) {
    if (!IsOnStage(r.to)) continue;
    // The in-between slots take the motion as given: an automatic leave
    // keeps them where they are.
    const int m = IsBetween(r.to) ? given : ResolveLeave(r.to, given);
    r.to = MovedTo(r.to, m, false);
    if (!IsOnStage(r.to)) r.moving = 1;
  }
  Prune();
  return true;
}

bool TAvgCharPlan::HideAll() {
  for (int selector = 0x100; selector <= 0x108; ++selector) Hide(selector, kAutoLeave, kModeFixed);
  return true;
}

bool TAvgCharPlan::Change(int selector, int character) {
  if (!avgchar::IsSelectorCode(selector) || character < 0) return false;
  const int k = Select(selector);
  if (k < 0) return false;
  moves_[static_cast<std::size_t>(k)].character = character;
  return true;
}
