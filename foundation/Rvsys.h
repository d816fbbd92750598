// System and path functions: memory status, current folder, command line,
// the program's own path, path-name surgery, existence tests, opening a file
// with its program, and the COLORREF byte swap.
//
// Path functions come twice, over RvString (A, code page 932, double-byte
// aware) and RvWideStr (W, UTF-16 units). Both '\' and '/' separate folders;
// a path that starts with '/' is absolute (a Linux path), and a letter with
// ':' before anything else is a Windows drive. A ':' anywhere else is part
// of a name. Separators that the functions add follow the path they work on:
// '/' when its first separator is '/', '\' otherwise.
#pragma once

#include <string>

#include "foundation/Rvstring.h"

// Memory in bytes, clamped to INT_MAX so that a large machine never reads
// as a small one.
int RvTotalPhysicalMemory();
int RvAvailPhysicalMemory();
int RvTotalVirtualMemory();
int RvAvailVirtualMemory();

// Empty when the folder cannot be read (or, on the A side, has no code page
// 932 spelling).
RvString RvGetCurrentDirA();
RvWideStr RvGetCurrentDirW();
bool RvSetCurrentDirA(const RvString& path);
bool RvSetCurrentDirW(const RvWideStr& path);

// Parameters after the program name, as the program's main handed them over
// (platform::SetCommandLine); parameter 0 is the program's full path.
int RvParamCount();
RvString RvParamStrA(int i);
RvWideStr RvParamStrW(int i);

// The program's full path including its file name; empty on failure.
RvString RvGetExePathA();
RvWideStr RvGetExePathW();

// The name with its extension replaced by `extension` (which carries its own
// dot; empty removes it). A dot in a folder name is no extension.
RvString RvChangeFileExtA(const RvString& name, const RvString& extension);
RvWideStr RvChangeFileExtW(const RvWideStr& name, const RvWideStr& extension);
// Up to and including the last separator or drive colon; empty without one.
RvString RvExtractFilePathA(const RvString& name);
RvWideStr RvExtractFilePathW(const RvWideStr& name);
// The folder without its trailing separator, kept at a root ("D:\", "/").
RvString RvExtractFileDirA(const RvString& name);
RvWideStr RvExtractFileDirW(const RvWideStr& name);
// "D:" or the server and share of a network name; empty otherwise.
RvString RvExtractFileDriveA(const RvString& name);
RvWideStr RvExtractFileDriveW(const RvWideStr& name);
// After the last separator or drive colon.
RvString RvExtractFileNameA(const RvString& name);
RvWideStr RvExtractFileNameW(const RvWideStr& name);
// The extension with its dot, or empty.
RvString RvExtractFileExtA(const RvString& name);
RvWideStr RvExtractFileExtW(const RvWideStr& name);

// `path` relative to the folder `base`, as a folder with a trailing
// separator; the same folder gives an empty result; paths on different
// drives (or one absolute and one not) give path unchanged.
RvString RvAbsToRelPathA(const RvString& path, const RvString& base);
RvWideStr RvAbsToRelPathW(const RvWideStr& path, const RvWideStr& base);
// The same without the trailing separator (kept after a drive colon and for
// the root "/").
RvString RvAbsToRelDirA(const RvString& path, const RvString& base);
RvWideStr RvAbsToRelDirW(const RvWideStr& path, const RvWideStr& base);
// The folder of a file name made relative, followed by the file name.
RvString RvAbsToRelPathNameA(const RvString& pathName, const RvString& base);
RvWideStr RvAbsToRelPathNameW(const RvWideStr& pathName, const RvWideStr& base);
// A relative folder resolved against the folder `base`, with a trailing
// separator; unchanged when it climbs above base's root.
RvString RvRelToAbsPathA(const RvString& relative, const RvString& base);
RvWideStr RvRelToAbsPathW(const RvWideStr& relative, const RvWideStr& base);

// Existence of a file that is not a folder, and of a folder.
bool RvFileIsExistA(const char* name);
bool RvFileIsExistW(const char16_t* name);
bool RvFolderIsExistA(const char* name);
bool RvFolderIsExistW(const char16_t* name);

// Opens the file with the desktop's program for it, in the file's folder.
// `owner` is the window to own any box the system shows (unused here).
bool RvFileExecA(void* owner, const RvString& file);
bool RvFileExecW(void* owner, const RvWideStr& file);

// 0x00RRGGBB <-> 0x00BBGGRR.
unsigned long DWORD2COLORREF(unsigned long value);
unsigned long COLORREF2DWORD(unsigned long value);

namespace rvsys {

// Opens a native file in a native folder; the result is a Windows shell
// code: above 32 on success, else 0 (out of resources), 2 (file not found),
// 3 (path not found), 31 (no program for it) or 1 (any other failure).
int ShellOpen(const std::string& file, const std::string& folder);

// The path without one trailing separator, kept after a drive colon and for
// the root "/".
RvString WithoutTrailingSeparator(const RvString& path);

// The memory clamp.
int ClampToInt(unsigned long long bytes);

}  // namespace rvsys
