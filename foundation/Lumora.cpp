/*
 * Wraps the path, file and memory functions of the foundation for callers that hold AnsiString.
 * Path calls convert their arguments with ToRv, run the foundation function and convert the result
 * back with ToAnsi, while the existence and memory queries pass straight through. LuFileExec also
 * turns a failed shell launch into a message box.
 */
#include "foundation/Lumora.h"

#include <string>

#include "foundation/Rvsys.h"
#include "platform/Msgbox.h"
#include "platform/Pathmap.h"

namespace {

RvString ToRv(const AnsiString& s) { return RvString(s.c_str(), static_cast<unsigned int>(s.Length())); }
AnsiString ToAnsi(const RvString& s) { return AnsiString(s.GetConstStr()); }

// The error box's text for a Windows shell code of 32 or below.
const char* LuFileExecErrorText(int code) {
  // Codes not listed here, 5 for instance, fall to the default text for an unknown error.
  switch (code) {
    case 0: return "システムに､ メモリまたはリソースが足りません。";
    case 2: return "指定されたファイルが見つかりませんでした。";
    case 3: return "指定されたパスが見つかりませんでした。";
    case 11: return ".EXEファイルが無効です (Win32 .EXEではないか､ .EXEイメージ内のエラーです)。";
    case 26: return "共有違反が発生しました。";
    case 27: return "ファイル名の関連付けが不完全､ または無効です。";
    case 28: return "要求タイム アウトのためにDDEトランザクションを完了できませんでした。";
    case 29: return "DDEトランザクションが失敗しました。";
    case 30: return "ほかのDDEトランザクションが処理されているために､ DDEトランザクションを完了できませんでした。";
    case 31: return "指定されたファイル名拡張子には､ アプリケーションが関連付けられていません。";
    default: return "不明なエラー";
  }
}

}  // namespace

bool FileIsExist(const char* name) { return RvFileIsExistA(name); }
bool FileIsExistW(const char16_t* name) { return RvFileIsExistW(name); }
bool FolderIsExist(const char* name) { return RvFolderIsExistA(name); }
bool FolderIsExistW(const char16_t* name) { return RvFolderIsExistW(name); }

AnsiString AbsToRelPath(const AnsiString& path, const AnsiString& base) {
  return ToAnsi(RvAbsToRelPathA(ToRv(path), ToRv(base)));
}
AnsiString AbsToRelDir(const AnsiString& path, const AnsiString& base) {
  return ToAnsi(RvAbsToRelDirA(ToRv(path), ToRv(base)));
}
AnsiString AbsToRelPathName(const AnsiString& pathName, const AnsiString& base) {
  return ToAnsi(RvAbsToRelPathNameA(ToRv(pathName), ToRv(base)));
}
AnsiString RelToAbsPath(const AnsiString& relative, const AnsiString& base) {
  return ToAnsi(RvRelToAbsPathA(ToRv(relative), ToRv(base)));
}
AnsiString RelToAbsDir(const AnsiString& relative, const AnsiString& base) {
  // There is no separate foundation call for this one: the absolute path is made first and its
  // trailing separator is then removed.
  return ToAnsi(rvsys::WithoutTrailingSeparator(RvRelToAbsPathA(ToRv(relative), ToRv(base))));
}
AnsiString RelToAbsPathName(const AnsiString& relativePathName, const AnsiString& base) {
  // Converted once, because both the folder and the file name are cut from it.
  const RvString name = ToRv(relativePathName);
  return ToAnsi(RvRelToAbsPathA(RvExtractFilePathA(name), ToRv(base)) + RvExtractFileNameA(name));
}

int TotalPhysicalMemory() { return RvTotalPhysicalMemory(); }
int AvailPhysicalMemory() { return RvAvailPhysicalMemory(); }
int TotalVirtualMemory() { return RvTotalVirtualMemory(); }
int AvailVirtualMemory() { return RvAvailVirtualMemory(); }

void LuFileExec(const AnsiString& file) {
  if (file.IsEmpty()) return;
  const RvString name = ToRv(file);
  // Both the file's path and its folder go through the CP932 conversion before they reach the
  // shell call.
  const int code = rvsys::ShellOpen(platform::Cp932PathToNative(file.str()),
                                    platform::Cp932PathToNative(RvExtractFileDirA(name).GetConstStr()));
  // Follows the Windows shell convention that results above 32 mean success: 2 shows the
  // file-not-found text, 33 shows nothing.
  if (code <= 32) {
    platform::ShowMessageBoxUtf8("エラー", LuFileExecErrorText(code), platform::MsgboxIcon::kError);
  }
}
