// What the archive writer and the archive tool need of files besides opening
// them: a fresh private file beside another one and putting such a file in
// the other one's place in one step (from Replacefile.h), removing a file,
// stamping its last-write time, and whether an output goes to a terminal.
// Paths are native (UTF-8, '/').
#pragma once

#include <string>

#include "platform/Fileinfo.h"
#include "platform/Replacefile.h"

namespace platform {

// Removes a file (not a folder); false when it could not.
bool RemoveFile(const std::string& path);

// Sets the last-write time of an existing file, leaving its access time.
bool SetLastWriteTime(const std::string& path, const FILETIME& time);

// The standard error output is a terminal (progress lines make sense).
bool StdErrIsTerminal();

}  // namespace platform
