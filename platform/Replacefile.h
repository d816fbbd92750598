// Replacing a file whole without ever losing the old one: the new bytes go to
// a fresh file in the same folder, are flushed to the disk, and the fresh
// file is then renamed over the old one. A failed or interrupted replacement
// leaves the old file as it was. Paths are native (UTF-8, '/').
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Makes a new, empty file in the folder of `nearPath` (of the file it leads
// to, when it is a symbolic link) with an unpredictable name (mkstemp:
// created exclusively, never through a planted link); the name starts with
// the file name of nearPath. Its permission bits are the ones a newly
// created file would get. nullopt when the folder refuses it.
std::optional<std::string> MakeFileBeside(const std::string& nearPath);

// Flushes `fresh` to the disk and renames it over `target`, so that target
// is either the old file or the whole new one, never a mix. A symbolic link
// at target is followed and the file it leads to is replaced; an existing
// target's permission bits carry over; a folder is never replaced. On
// failure target is untouched and fresh still exists.
bool ReplaceFileWith(const std::string& fresh, const std::string& target);

// Both steps at once for a whole content: a symbolic link is followed, the
// new file keeps the old one's permission bits, and only a regular file (or
// none yet) is replaced. False on any failure; no fresh file stays behind.
bool ReplaceFileContents(const std::string& nativePath, std::string_view bytes);

// Removes the fresh files that replacements of nativePath (of the file it
// leads to, when it is a symbolic link) left behind when their process was
// killed: regular files named like MakeFileBeside's for that name. Only one
// writer may replace a given file at a time, or its fresh file goes too.
// The number removed.
int RemoveLeftoverFiles(const std::string& nativePath);

// Renames a file to newPath, replacing what was there, and flushes the
// folder so that the new name lasts; false when the rename fails.
bool RenameFile(const std::string& nativePath, const std::string& newPath);

// Failures that tests inject into the next replacements (of either kind).
struct ReplaceFaults {
  long failWriteAfter = -1;  // ReplaceFileContents' write fails after this many bytes (-1: never)
  bool failSync = false;     // flushing to the disk fails
  bool failRename = false;   // the final rename fails
};
void SetReplaceFaultsForTesting(const ReplaceFaults& faults);

}  // namespace platform
