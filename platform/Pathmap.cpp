#include "platform/Pathmap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/Codepage.h"

namespace platform {
namespace {

std::string SlashesForBackslashes(std::string utf8) {
  // UTF-8 never uses 0x5C inside a character, so after decoding every '\' is
  // a separator the text itself wrote.
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return utf8;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The components of a decoded name, without empty and "." ones.
std::vector<std::string> Components(std::string_view utf8) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    if (i == utf8.size() || IsSeparator(utf8[i])) {
      std::string_view part = utf8.substr(start, i - start);
      if (!part.empty() && part != ".") parts.emplace_back(part);
      start = i + 1;
    }
  }
  return parts;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The entry of `dir` that `component` names: itself when it exists as
// written, else the smallest entry equal to it without regard to case, else
// `component` unchanged.
std::string FindEntry(const std::string& dir, const std::string& component) {
  const std::string base = dir.empty() ? std::string(".") : dir;
  if (Exists(base + "/" + component)) return component;
  DirHandle d(::opendir(base.c_str()));
  if (!d) return component;
  const std::u16string wanted = FoldDataNameCase(Utf8ToUtf16(component));
  std::string best;
  bool found = false;
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (FoldDataNameCase(Utf8ToUtf16(n)) != wanted) continue;
    if (!found || n < best) best = n;
    found = true;
  }
  return found ? best : component;
}

bool IsFolder(const std::string& dir, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st;
  return ::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string Cp932PathToNative(std::string_view path) {
  return SlashesForBackslashes(Cp932ToUtf8(path));
}

std::string Utf16PathToNative(std::u16string_view path) {
  return SlashesForBackslashes(Utf16ToUtf8(path));
}

bool IsSafeDataName(std::string_view name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  // ':' and NUL are below the trail-byte range, so any such byte is a character.
  if (name.find(':') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  const std::string utf8 = Cp932ToUtf8(name);
  size_t start = 0;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    if (i == utf8.size() || IsSeparator(utf8[i])) {
      if (std::string_view(utf8).substr(start, i - start) == "..") return false;
      start = i + 1;
    }
  }
  return true;
}

std::optional<std::string> ResolveDataName(std::string_view folder, std::string_view name) {
  if (!IsSafeDataName(name)) return std::nullopt;
  const std::string utf8 = Cp932ToUtf8(name);
  std::string result(folder);
  for (const std::string& c : Components(utf8)) {
    std::string entry = FindEntry(result, c);
    if (!result.empty() && result.back() != '/') result += '/';
    result += entry;
  }
  if (IsSeparator(utf8.back()) && !result.empty() && result.back() != '/') result += '/';
  if (result.empty()) result = ".";
  return result;
}

std::optional<std::vector<FolderEntry>> ListDataFolder(std::string_view folder,
                                                       std::string_view sub) {
  std::string dir(folder);
  if (!sub.empty()) {
    std::optional<std::string> resolved = ResolveDataName(folder, sub);
    if (!resolved) return std::nullopt;
    dir = *resolved;
  }
  if (dir.empty()) dir = ".";
  DirHandle d(::opendir(dir.c_str()));
  if (!d) return std::nullopt;

  struct Sorted {
    std::u16string key;
    FolderEntry entry;
  };
  std::vector<Sorted> found;
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || n.find('\\') != std::string_view::npos) continue;
    std::optional<std::string> cp = Utf8ToCp932(n);
    if (!cp) continue;
    found.push_back({FoldDataNameCase(Utf8ToUtf16(n)), {std::move(*cp), IsFolder(dir, e)}});
  }
  std::sort(found.begin(), found.end(), [](const Sorted& a, const Sorted& b) {
    return a.key != b.key ? a.key < b.key : a.entry.name < b.entry.name;
  });
  std::vector<FolderEntry> entries;
  entries.reserve(found.size());
  for (Sorted& s : found) entries.push_back(std::move(s.entry));
  return entries;
}

bool PathIsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PathIsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::u16string FoldDataNameCase(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 0x20);
    } else if (c >= 0xFF41 && c <= 0xFF5A) {  // full-width Latin
      c = static_cast<char16_t>(c - 0x20);
    } else if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) {  // Greek
      c = static_cast<char16_t>(c - 0x20);
    } else if (c == 0x03C2) {  // final sigma
      c = 0x03A3;
    } else if (c >= 0x0430 && c <= 0x044F) {  // Cyrillic
      c = static_cast<char16_t>(c - 0x20);
    } else if (c >= 0x0450 && c <= 0x045F) {
      c = static_cast<char16_t>(c - 0x50);
    } else if (c >= 0x2170 && c <= 0x217F) {  // small Roman numerals
      c = static_cast<char16_t>(c - 0x10);
    }
  }
  return out;
}

}  // namespace platform
