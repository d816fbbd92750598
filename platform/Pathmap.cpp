#include "platform/Pathmap.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/Codepage.h"

namespace platform {
namespace {

std::string SlashesForBackslashes(std::string utf8) {
  // UTF-8 never uses 0x5C inside a character, so after decoding every '\' is
  // a separator the text itself wrote.
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return utf8;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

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

// The names of one folder by their folded case, kept while the folder's
// modification time says that no entry came or went.
struct FolderIndex {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  std::map<std::u16string, std::string> by_folded;  // the smallest name of each
};

std::mutex g_index_lock;
std::unordered_map<std::string, FolderIndex> g_indexes;
constexpr size_t kMaxIndexes = 64;

// File times move in coarse steps, so a folder changed within the last
// moments may change again without a new time: its index is not kept.
bool SettledFor(const struct stat& st) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_mtim.tv_sec >= 2;
}

bool SameState(const FolderIndex& index, const struct stat& st) {
  return index.device == st.st_dev && index.inode == st.st_ino &&
         index.modified.tv_sec == st.st_mtim.tv_sec && index.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// The entry of `dir` that `component` names: itself when it exists as
// written, else the smallest entry equal to it without regard to case, else
// `component` unchanged.
std::string FindEntry(const std::string& dir, const std::string& component) {
  const std::string base = dir.empty() ? std::string(".") : dir;
  if (Exists(base + "/" + component)) return component;
  struct stat st;
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return component;

  const std::u16string wanted = FoldDataNameCase(Utf8ToUtf16(component));
  auto lookup = [&](const FolderIndex& index) {
    auto found = index.by_folded.find(wanted);
    return found == index.by_folded.end() ? component : found->second;
  };
  std::lock_guard<std::mutex> hold(g_index_lock);
  auto it = g_indexes.find(base);
  if (it == g_indexes.end() || !SameState(it->second, st)) {
    DirHandle d(::opendir(base.c_str()));
    if (!d) return component;
    FolderIndex index;
    index.device = st.st_dev;
    index.inode = st.st_ino;
    index.modified = st.st_mtim;
    while (const dirent* e = ::readdir(d.get())) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      auto [slot, added] = index.by_folded.try_emplace(FoldDataNameCase(Utf8ToUtf16(n)), n);
      if (!added && n < slot->second) slot->second = n;
    }
    if (!SettledFor(st)) {
      if (it != g_indexes.end()) g_indexes.erase(it);
      return lookup(index);
    }
    if (it == g_indexes.end() && g_indexes.size() >= kMaxIndexes) g_indexes.clear();
    it = g_indexes.insert_or_assign(base, std::move(index)).first;
  }
  return lookup(it->second);
}

bool IsFolder(const std::string& dir, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st;
  return ::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The decoded name when it is safe (IsSafeDataName), else nullopt.
std::optional<std::string> SafeDataNameUtf8(std::string_view name) {
  if (name.empty() || IsSeparator(name.front())) return std::nullopt;
  // ':' and NUL are below the trail-byte range, so any such byte is a character.
  if (name.find(':') != std::string_view::npos) return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string utf8 = Cp932ToUtf8(name);
  size_t start = 0;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    if (i == utf8.size() || IsSeparator(utf8[i])) {
      if (std::string_view(utf8).substr(start, i - start) == "..") return std::nullopt;
      start = i + 1;
    }
  }
  return utf8;
}

}  // namespace

std::string Cp932PathToNative(std::string_view path) {
  return SlashesForBackslashes(Cp932ToUtf8(path));
}

std::string Utf16PathToNative(std::u16string_view path) {
  return SlashesForBackslashes(Utf16ToUtf8(path));
}

bool IsSafeDataName(std::string_view name) {
  return SafeDataNameUtf8(name).has_value();
}

std::optional<std::string> ResolveDataName(std::string_view folder, std::string_view name) {
  const std::optional<std::string> decoded = SafeDataNameUtf8(name);
  if (!decoded) return std::nullopt;
  const std::string& utf8 = *decoded;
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
