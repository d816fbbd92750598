// Replacing a file's contents whole without ever losing the old ones: the new
// bytes go to a temporary file in the same folder, are flushed to the disk,
// and the temporary file is then renamed over the old one. A failed or
// interrupted write leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// nativePath is a UTF-8 path with '/'. A symbolic link is followed, so the
// file it leads to is replaced. The new file keeps the old one's permission
// bits. False on any failure; no temporary file stays behind.
bool ReplaceFileContents(const std::string& nativePath, std::string_view bytes);

// Failures that tests inject into the next replacements.
struct ReplaceFaults {
  long failWriteAfter = -1;  // the write fails after this many bytes (-1: never)
  bool failSync = false;     // flushing to the disk fails
  bool failRename = false;   // the final rename fails
};
void SetReplaceFaultsForTesting(const ReplaceFaults& faults);

}  // namespace platform
