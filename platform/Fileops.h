// What the archive writer and the archive tool need of files besides opening
// them: a fresh private file beside another one, putting such a file in the
// other one's place in one step, removing a file, stamping its last-write
// time, and whether an output goes to a terminal. Paths are native (UTF-8,
// '/').
#pragma once

#include <optional>
#include <string>

#include "platform/Fileinfo.h"

namespace platform {

// Makes a new, empty file in the folder of `nearPath` with an unpredictable
// name (mkstemp: created exclusively, never through a planted link); the
// name starts with the file name of nearPath. Its permission bits are the
// ones a newly created file would get. nullopt when the folder refuses it.
std::optional<std::string> MakeFileBeside(const std::string& nearPath);

// Flushes `fresh` to the disk and renames it over `target`, so that target
// is either the old file or the whole new one, never a mix. A symbolic link
// at target is followed and the file it leads to is replaced; an existing
// target's permission bits carry over. On failure target is untouched and
// fresh still exists.
bool ReplaceFileWith(const std::string& fresh, const std::string& target);

// Removes a file (not a folder); false when it could not.
bool RemoveFile(const std::string& path);

// Sets the last-write time of an existing file, leaving its access time.
bool SetLastWriteTime(const std::string& path, const FILETIME& time);

// The standard error output is a terminal (progress lines make sense).
bool StdErrIsTerminal();

}  // namespace platform
