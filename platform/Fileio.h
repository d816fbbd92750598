// Files on POSIX, with what the foundation expects of the Windows file calls:
// whole reads and writes (short counts only at the end or on an error),
// share modes between opens of one file (emulated with flock, which also
// separates two opens inside one process), and names in code page 932 or
// UTF-16 with '\' separators, converted here to UTF-8 and '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class FileAccess { kRead, kWrite, kReadWrite };
// What other opens of the same file may do while this one is open.
enum class FileShare { kNone, kRead, kWrite, kReadWrite };
enum class FileCreate {
  kCreateAlways,  // create, or empty an existing file once the open is granted
  kOpenExisting,
};

// A UTF-8 file name from a code page 932 or UTF-16 name: '\' becomes '/'.
// nullopt when the name holds bytes or units that have no character; any
// other name converts as in Cp932PathToNative and Utf16PathToNative.
std::optional<std::string> PathFromCp932(std::string_view name);
std::optional<std::string> PathFromUtf16(std::u16string_view name);

// Opens a regular file; -1 when it cannot be opened, is no regular file, or
// an open of it that is still alive refuses this one (or this one's share
// mode refuses that one). A refused open never changes the file.
int FileOpen(const std::string& utf8_path, FileAccess access, FileShare share, FileCreate create);
void FileClose(int fd);

// Bytes moved: fewer than count only at the end of the file or on an error
// (0 when nothing could be moved).
std::size_t FileRead(int fd, void* buffer, std::size_t count);
std::size_t FileWrite(int fd, const void* buffer, std::size_t count);

// whence 0 from the start, 1 from the current position, 2 from the end; the
// new position, or -1 when the move is refused (the position is unchanged).
std::int64_t FileSeek(int fd, std::int64_t offset, int whence);
std::int64_t FileSize(int fd);  // -1 on failure
bool FileTruncate(int fd, std::int64_t size);

// Last write time in Windows FILETIME units: 100 ns since 1601-01-01 UTC.
std::optional<std::uint64_t> FileLastWriteTime(int fd);
std::optional<std::uint64_t> FileLastWriteTime(const std::string& utf8_path);

}  // namespace platform
