// Screen definitions for golden tests: the dump of the components a module's
// definition built (platform::DumpComponents), each line with only the
// properties that differ from a new object of its class and the handlers
// bound, so that the expected text reads like a screen's layout tables:
//
//   "MesBack: TLuRGBPanel AutoSize=False Parent=MesWin OffsetX=69 ... OnDraw=MesBackDraw"
#pragma once

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Formreader.h"

namespace formtest {

// The "Prop=value" words of a dump line; a quoted value may hold spaces
// ('' stands for a quote inside it).
inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '\'') {
        word += "''";
        ++i;
        continue;
      }
      quoted = !quoted;
    }
    if (c == ' ' && !quoted) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// What a new object of the class dumps, one word a property.
inline std::set<std::string> DefaultWords(const platform::TClassInfo* cls) {
  static std::map<const platform::TClassInfo*, std::set<std::string>> cache;
  auto it = cache.find(cls);
  if (it != cache.end()) return it->second;
  std::set<std::string> words;
  if (cls && cls->CanCreate()) {
    std::unique_ptr<TComponent> fresh(cls->Create(nullptr));
    for (const std::string& w : Words(platform::DumpProperties(fresh.get()))) words.insert(w);
  }
  return cache[cls] = words;
}

// DumpComponents of root, each line keeping only the words that differ from
// a new object of the component's class.
inline std::string ChangedProperties(const TComponent* root) {
  std::istringstream dump(platform::DumpComponents(root));
  std::string out;
  for (std::string line; std::getline(dump, line);) {
    const std::vector<std::string> words = Words(line);
    if (words.size() < 2) {
      out += line + "\n";
      continue;
    }
    // "Name:" and the class, then the properties.
    const std::set<std::string> defaults = DefaultWords(platform::FindClass(words[1]));
    std::string kept = words[0] + " " + words[1];
    for (std::size_t i = 2; i < words.size(); ++i)
      if (!defaults.count(words[i])) kept += " " + words[i];
    out += kept + "\n";
  }
  return out;
}

}  // namespace formtest
