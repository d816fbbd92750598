// The component library's utility twins of the system and path functions,
// over the class library's AnsiString and character pointers; they behave
// as their foundation forms (foundation/Rvsys.h).
#pragma once

#include "platform/Classlib.h"

bool FileIsExist(const char* name);
bool FileIsExistW(const char16_t* name);
bool FolderIsExist(const char* name);
bool FolderIsExistW(const char16_t* name);

AnsiString AbsToRelPath(const AnsiString& path, const AnsiString& base);
AnsiString AbsToRelDir(const AnsiString& path, const AnsiString& base);
AnsiString AbsToRelPathName(const AnsiString& pathName, const AnsiString& base);
AnsiString RelToAbsPath(const AnsiString& relative, const AnsiString& base);
// RelToAbsPath without the trailing separator (kept after a drive colon and
// for the root "/").
AnsiString RelToAbsDir(const AnsiString& relative, const AnsiString& base);
// RelToAbsPath of the name's folder, followed by its file name.
AnsiString RelToAbsPathName(const AnsiString& relativePathName, const AnsiString& base);

int TotalPhysicalMemory();
int AvailPhysicalMemory();
int TotalVirtualMemory();
int AvailVirtualMemory();

// Opens the file with the desktop's program for it; on failure shows an
// error box with the reason. An empty name does nothing.
void LuFileExec(const AnsiString& file);
