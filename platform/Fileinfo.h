// What the ini and save code asks of files and folders beyond opening them:
// the Windows form of a file time that the save menu works with, and making
// a folder.
#pragma once

#include <cstdint>
#include <optional>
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

// A moment as the calendar of the local time zone shows it.
struct LocalDateTime {
  int year;
  int month;  // 1..12
  int day;    // 1..31
  int hour;
  int minute;
  int second;
};
// The local calendar time of a file time; false when the C library has none
// for it.
bool FileTimeToLocal(const FILETIME& time, LocalDateTime* local);

// What tells one version of a file from another without reading it: the
// file itself (device and inode), its size and its last-write time to the
// nanosecond. A replacement by rename is a new inode.
struct FileStamp {
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t size;
  std::int64_t writeSeconds;
  std::int64_t writeNanoseconds;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of an open file, or of the regular file at a path (symbolic
// links followed); nullopt when there is none.
std::optional<FileStamp> StampOf(int fd);
std::optional<FileStamp> StampOf(const std::string& nativePath);

// Makes one folder (its parent must exist); false when that fails.
bool MakeFolder(const std::string& nativePath);

}  // namespace platform
