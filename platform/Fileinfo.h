// What the ini and save code asks of files and folders by native path: a
// file's last-write time in the Windows form the save menu works with (100 ns
// steps since 1601-01-01 UTC, in two 32-bit halves), and making a folder.
#pragma once

#include <cstdint>
#include <string>

struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

namespace platform {

// The last-write time of a file (not a folder) that can be opened for
// reading; false otherwise.
bool LastWriteTime(const std::string& nativePath, FILETIME* lastWrite);

// Makes one folder (its parent must exist); false when that fails.
bool MakeFolder(const std::string& nativePath);

// Seconds and nanoseconds since 1970 in the FILETIME form.
FILETIME UnixToFileTime(std::int64_t seconds, long nanoseconds);

}  // namespace platform
