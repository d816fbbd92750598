// What the ini and save code asks of files and folders beyond opening them:
// the Windows form of a file time that the save menu works with, and making
// a folder.
#pragma once

#include <cstdint>
#include <string>

// 100 ns steps since 1601-01-01 UTC, in two 32-bit halves.
struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

namespace platform {

// The last-write time of a file that is not a folder; false when there is
// no such file.
bool LastWriteTime(const std::string& nativePath, FILETIME* lastWrite);

// Makes one folder (its parent must exist); false when that fails.
bool MakeFolder(const std::string& nativePath);

}  // namespace platform
