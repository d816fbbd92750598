// Pending stages written slot by slot, for the planner's and the stage
// commands' tests:
//   sN=ID<FROM*  the character shown in slot N, entering from FROM (none
//                without "<"), "*" with the move flag;
//   lN=ID>TO*    the character leaving slot N towards TO;
//   speak:F...F  the nine speak flags, when any is set.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "game/Gamedata.h"

namespace stagetext {

struct Stage {
  TAvgCharTable table;
  std::uint8_t speak[TAvgCharTable::Slots] = {};
};

inline Stage Parse(const std::string& text) {
  Stage s;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token.rfind("speak:", 0) == 0) {
      for (int i = 0; i < TAvgCharTable::Slots; ++i) s.speak[i] = token[6 + i] == '1';
      continue;
    }
    const bool shown = token[0] == 's';
    const int slot = token[1] - '0';
    std::size_t at = 3;
    const int id = std::stoi(token.substr(at), &at);
    at += 3;
    int position = -100;
    if (at < token.size() && (token[at] == '<' || token[at] == '>')) {
      std::size_t used = 0;
      position = std::stoi(token.substr(at + 1), &used);
      at += 1 + used;
    }
    const std::uint8_t moving = at < token.size() && token[at] == '*';
    if (shown) {
      s.table.FShowId[slot] = id;
      s.table.FShowPos[slot] = position;
      s.table.FShowFlag[slot] = moving;
    } else {
      s.table.FLeaveId[slot] = id;
      s.table.FLeavePos[slot] = position;
      s.table.FLeaveFlag[slot] = moving;
    }
  }
  return s;
}

inline std::string Describe(const Stage& s) {
  std::string out;
  const auto add = [&](const std::string& token) { out += (out.empty() ? "" : " ") + token; };
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    if (s.table.FShowId[i] < 0) continue;
    std::string t = "s" + std::to_string(i) + "=" + std::to_string(s.table.FShowId[i]);
    if (s.table.FShowPos[i] != -100) t += "<" + std::to_string(s.table.FShowPos[i]);
    if (s.table.FShowFlag[i]) t += "*";
    add(t);
  }
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    if (s.table.FLeaveId[i] < 0) continue;
    std::string t = "l" + std::to_string(i) + "=" + std::to_string(s.table.FLeaveId[i]) + ">" +
                    std::to_string(s.table.FLeavePos[i]);
    if (s.table.FLeaveFlag[i]) t += "*";
    add(t);
  }
  std::string flags;
  bool any = false;
  for (const std::uint8_t f : s.speak) {
    flags += f ? '1' : '0';
    any = any || f;
  }
  if (any) add("speak:" + flags);
  return out;
}

// The shown and the pending characters of the game state, with their speak
// flags.
inline void SetNow(TGameStat& g, const std::string& text) {
  const Stage s = Parse(text);
  g.FCharNow = s.table;
  for (int i = 0; i < TAvgCharTable::Slots; ++i) g.FSpeakNow[i] = s.speak[i];
}
inline void SetNext(TGameStat& g, const std::string& text) {
  const Stage s = Parse(text);
  g.FCharNext = s.table;
  for (int i = 0; i < TAvgCharTable::Slots; ++i) g.FSpeakNext[i] = s.speak[i];
}
inline std::string Now(const TGameStat& g) {
  Stage s;
  s.table = g.FCharNow;
  for (int i = 0; i < TAvgCharTable::Slots; ++i) s.speak[i] = g.FSpeakNow[i];
  return Describe(s);
}
inline std::string Next(const TGameStat& g) {
  Stage s;
  s.table = g.FCharNext;
  for (int i = 0; i < TAvgCharTable::Slots; ++i) s.speak[i] = g.FSpeakNext[i];
  return Describe(s);
}

}  // namespace stagetext
