// The file boundary for path names. The program builds its names in code
// page 932 with '\' (or '/') between folders; Linux wants UTF-8 with '/'.
// Names that come from game data were made on a case-insensitive file system
// and must never reach outside the folder they are joined to, so they go
// through ResolveDataName instead of a plain conversion.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A path from the program itself (absolute or relative, '\' or '/') as a
// native UTF-8 path: '\' becomes '/' where it starts a character (0x5C is
// also a trail byte in code page 932). Undefined bytes decode to the
// replacement character, as everywhere else.
std::string Cp932PathToNative(std::string_view path);
std::string Utf16PathToNative(std::u16string_view path);

// True when a code page 932 name from data stays inside the folder it is
// joined to: not empty, no NUL, no leading separator, no ':' (a drive or a
// stream), no ".." component.
bool IsSafeDataName(std::string_view name);

// Joins a name from data (code page 932, '\' or '/' between folders) to a
// native folder ("" for the current folder). Every component that exists is
// found whatever its case (an exact match wins; among several that differ
// only in case, the smallest name); components that do not exist are kept as
// written, so the result also names a file about to be created. nullopt when
// the name is refused (IsSafeDataName).
std::optional<std::string> ResolveDataName(std::string_view folder, std::string_view name);

struct FolderEntry {
  std::string name;  // code page 932
  bool is_folder = false;
};

// The entries of a native folder, or of the sub-folder `sub` of it (a name
// from data, resolved as above; empty for the folder itself), without "." and
// "..", sorted without regard to case. Names that code page 932 cannot spell
// are left out, since the program could not ask for them. nullopt when the
// folder cannot be read or `sub` is refused.
std::optional<std::vector<FolderEntry>> ListDataFolder(std::string_view folder,
                                                       std::string_view sub = {});

// Existence of a native path: a file that is not a folder, or a folder.
// Symbolic links count as what they lead to.
bool PathIsFile(const std::string& path);
bool PathIsFolder(const std::string& path);

// Upper-cases every lower-case letter that code page 932 can spell (ASCII,
// full-width Latin, Greek, Cyrillic, small Roman numerals), so that two names
// compare as the Windows file system compares them.
std::u16string FoldDataNameCase(std::u16string_view name);

}  // namespace platform
