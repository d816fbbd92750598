// What the program asks of its own process: where its executable lies, its
// command line, its folder, how much memory there is, and handing a file to
// the desktop's program for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The program's main hands its arguments over before anything asks for them.
// They are kept in code page 932; a character that code page cannot spell
// becomes '?', as the Windows command line gives it to 8-bit programs.
void SetCommandLine(int argc, const char* const* argv);

// The number of parameters after the program name.
int ParamCount();

// Parameter i in code page 932: 0 is the executable's full path (as
// ExecutablePath, converted), 1..ParamCount the arguments; empty otherwise.
std::string ParamStr(int i);

// The running executable's full path (UTF-8), from /proc/self/exe; empty
// when it cannot be read.
std::string ExecutablePath();

// The current folder (UTF-8); empty on failure.
std::string CurrentDirectory();
bool SetCurrentDirectory(const std::string& path);

struct MemoryStatus {
  uint64_t total_physical = 0;
  uint64_t available_physical = 0;
  uint64_t total_virtual = 0;      // the address space the process may use
  uint64_t available_virtual = 0;  // of that, what it does not use yet
};

// Physical memory from sysinfo and /proc/meminfo; the address space from
// RLIMIT_AS (the machine's user address space when unlimited) less what the
// process maps now.
MemoryStatus QueryMemoryStatus();

enum class OpenResult {
  kOpened,
  kOutOfResources,  // the program could not be started for want of memory or processes
  kFileNotFound,
  kPathNotFound,   // the working folder is missing
  kNoAssociation,  // no opener, or no program for this kind of file
  kFailed,
};

// Opens `file` (a native path) with the desktop's program for it, run in
// `working_dir` ("" for the current folder). The opener gets the file's
// absolute path as its one argument, never through a shell. The opener's own
// failure is waited for up to `wait`; an opener still running then counts as
// opened and is reaped in the background.
OpenResult OpenWithAssociatedProgram(const std::string& file, const std::string& working_dir,
                                     std::chrono::milliseconds wait = std::chrono::seconds(2));

// The opener program ("xdg-open", looked up on PATH). Tests put a stand-in
// here so that nothing opens on the desktop. Returns the previous one.
std::string SetOpenerProgram(std::string program);

}  // namespace platform
