/*
 * Provides path surgery, memory and directory queries and the opening of files for both the 8-bit
 * and the 16-bit string class. The path rules are written once as templates over the character
 * type: a public function unwraps its arguments with Text, runs the template and wraps the result
 * with ToRv. Those templates work on text alone and do not look at the disk; Path tells them where
 * characters start, so that separators are found on whole characters. Calls that take a path to
 * the system convert it with Native first, and texts that come back are converted to the caller's
 * string class.
 */
#include "foundation/Rvsys.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Pathmap.h"
#include "platform/Process.h"

namespace {

// Path surgery over the text of either string type. Only character starts
// count: on the 8-bit side the trail byte of a double-byte character may
// have the value of '\'.
template <class Ch>
class Path {
 public:
  using S = std::basic_string<Ch>;

  // Marks the first unit of each character in one pass from the left, since only what comes before
  // a byte tells whether it is a trail byte. The 8-bit text 0x83 0x5C 0x5C gets starts at 0 and 2,
  // so only its last byte is a separator.
  explicit Path(const S& text) : s_(text), starts_(s_.size(), false) {
    for (size_t i = 0; i < s_.size(); i += CharLen(i)) starts_[i] = true;
  }

  const S& str() const { return s_; }
  size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  Ch operator[](size_t i) const { return s_[i]; }

  size_t CharLen(size_t i) const {
    // A lead unit at the very end counts as one unit, so a walk by CharLen ends exactly at the
    // size and does not step past it.
    return (IsPairStart(s_[i]) && i + 1 < s_.size()) ? 2 : 1;
  }
  bool IsSep(size_t i) const {
    // An index at or past the end is simply no separator, which lets RelToAbsPath and SharedRoot
    // probe ahead without a size test.
    return i < s_.size() && starts_[i] && (s_[i] == Ch('\\') || s_[i] == Ch('/'));
  }
  // The colon of a drive letter: "D:" at the very start.
  bool IsDriveColon(size_t i) const { return i == 1 && HasDrive(); }
  bool HasDrive() const {
    return s_.size() >= 2 && s_[1] == Ch(':') && IsAsciiLetter(s_[0]);
  }
  bool IsDelim(size_t i) const { return IsSep(i) || IsDriveColon(i); }
  bool EndsWithSep() const { return !s_.empty() && IsSep(s_.size() - 1); }
  bool IsLinuxAbsolute() const { return !s_.empty() && s_[0] == Ch('/'); }

  // The last separator or drive colon (or '.', when asked), or npos.
  size_t LastDelim(bool dot) const {
    size_t found = S::npos;
    for (size_t i = 0; i < s_.size(); i += CharLen(i)) {
      // The walk runs forward and keeps the latest hit, because character starts cannot be told
      // reliably when stepping backwards through double-byte text.
      if (IsDelim(i) || (dot && s_[i] == Ch('.'))) found = i;
    }
    return found;
  }

  // The first separator in the text, if any.
  std::optional<Ch> FirstSep() const {
    for (size_t i = 0; i < s_.size(); i += CharLen(i)) {
      if (IsSep(i)) return s_[i];
    }
    return std::nullopt;
  }

  static bool IsAsciiLetter(Ch c) { return (c >= Ch('A') && c <= Ch('Z')) || (c >= Ch('a') && c <= Ch('z')); }
  static Ch Lower(Ch c) { return (c >= Ch('A') && c <= Ch('Z')) ? Ch(c + 0x20) : c; }

 private:
  static bool IsPairStart(Ch c) {
    if constexpr (sizeof(Ch) == 1) {
      return platform::IsCp932LeadByte(c);
    } else {
      // A high surrogate opens a two-unit character in UTF-16.
      return c >= 0xD800 && c <= 0xDBFF;
    }
  }

  // Must stay declared before starts_, whose initializer reads the size of s_.
  S s_;
  std::vector<bool> starts_;
};

// The separator that added separators take: the first one of the path the
// result is made from, else of the other path, else '\'.
template <class Ch>
Ch StyleOf(const Path<Ch>& primary, const Path<Ch>& secondary) {
  if (auto c = primary.FirstSep()) return *c;
  if (auto c = secondary.FirstSep()) return *c;
  return Ch('\\');
}

// Empty text stays empty: a separator added to it would turn "no path" into a root.
template <class Ch>
std::basic_string<Ch> WithTrailingSep(const std::basic_string<Ch>& text, Ch sep) {
  Path<Ch> p(text);
  return (p.empty() || p.EndsWithSep()) ? text : text + sep;
}

// Step 1 of both conversions: a copy longer than its root gets a separator.
template <class Ch>
std::basic_string<Ch> FolderCopy(const std::basic_string<Ch>& text, Ch sep) {
  Path<Ch> p(text);
  // The root is "/" or three units as in "D:\". Text no longer than that stays as it is, and
  // SharedRoot then reports no shared root for it.
  const size_t root = p.IsLinuxAbsolute() ? 1 : 3;
  return (p.size() > root && !p.EndsWithSep()) ? text + sep : text;
}

template <class Ch>
std::basic_string<Ch> ChangeFileExt(const std::basic_string<Ch>& name,
                                    const std::basic_string<Ch>& ext) {
  Path<Ch> p(name);
  size_t at = p.LastDelim(true);
  // A separator or drive colon found last means that any dot belongs to a folder: "a.b\c" with
  // ".txt" becomes "a.b\c.txt". The extension is appended as given, so it brings its own dot, and
  // an empty one strips the old extension.
  if (at == std::basic_string<Ch>::npos || name[at] != Ch('.')) at = name.size();
  return name.substr(0, at) + ext;
}

template <class Ch>
std::basic_string<Ch> ExtractFilePath(const std::basic_string<Ch>& name) {
  const size_t at = Path<Ch>(name).LastDelim(false);
  // The delimiter stays with the folder part: "D:\a\b.txt" gives "D:\a\" and "D:b.txt" gives "D:".
  // ExtractFileName cuts at the same place, so the two results joined give the name again.
  return at == std::basic_string<Ch>::npos ? std::basic_string<Ch>() : name.substr(0, at + 1);
}

template <class Ch>
std::basic_string<Ch> ExtractFileDir(const std::basic_string<Ch>& name) {
  Path<Ch> p(name);
  const size_t at = p.LastDelim(false);
  if (at == std::basic_string<Ch>::npos) return {};
  // The trailing separator goes, except after a drive colon or another
  // separator (and a root separator stays).
  if (at > 0 && p.IsSep(at) && !p.IsDelim(at - 1)) return name.substr(0, at);
  // "D:\a" ends up here and gives "D:\", and "\a" gives "\", whereas "D:\a\b" has already returned
  // "D:\a".
  return name.substr(0, at + 1);
}

template <class Ch>
std::basic_string<Ch> ExtractFileDrive(const std::basic_string<Ch>& name) {
  Path<Ch> p(name);
  if (p.HasDrive()) return name.substr(0, 2);
  if (name.size() < 2 || name[0] != Ch('\\') || name[1] != Ch('\\')) return {};
  // A network name: the server and the share, without the separator after them.
  size_t i = 2;
  int met = 0;
  while (i + 1 < name.size()) {
    // The second separator after the leading pair ends the share: in "\\srv\share\x" the
    // separators at 5 and 11 are met, and the first 11 units are returned.
    if (p.IsSep(i) && ++met == 2) break;
    i += p.CharLen(i);
  }
  // A two-unit character at the end carries i to the size; the whole name is then server and
  // share.
  if (i >= name.size()) return name;
  return name.substr(0, p.IsSep(i) ? i : i + 1);
}

template <class Ch>
std::basic_string<Ch> ExtractFileName(const std::basic_string<Ch>& name) {
  const size_t at = Path<Ch>(name).LastDelim(false);
  return at == std::basic_string<Ch>::npos ? name : name.substr(at + 1);
}

template <class Ch>
std::basic_string<Ch> ExtractFileExt(const std::basic_string<Ch>& name) {
  const size_t at = Path<Ch>(name).LastDelim(true);
  // The dot is part of the result: "a.tar.gz" gives ".gz", and a name like ".cfg" is an extension
  // as a whole.
  if (at == std::basic_string<Ch>::npos || name[at] != Ch('.')) return {};
  return name.substr(at);
}

// Where the comparable part starts when both are absolute in the same way:
// after "D:\" on one drive, after "/" for Linux paths; 0 when they are not.
template <class Ch>
size_t SharedRoot(const Path<Ch>& a, const Path<Ch>& b) {
  if (a.IsLinuxAbsolute() && b.IsLinuxAbsolute() && a.size() > 1 && b.size() > 1) return 1;
  // The path must be longer than its root, so a base of "D:\" gives 0 and AbsToRelPath returns its
  // path in absolute form. Drive letters are compared without regard to case.
  auto drive_root = [](const Path<Ch>& p) { return p.size() > 3 && p.HasDrive() && p.IsSep(2); };
  if (drive_root(a) && drive_root(b) && Path<Ch>::Lower(a[0]) == Path<Ch>::Lower(b[0])) return 3;
  return 0;
}

template <class Ch>
std::basic_string<Ch> AbsToRelPath(const std::basic_string<Ch>& path,
                                   const std::basic_string<Ch>& base) {
  const Ch sep = StyleOf(Path<Ch>(path), Path<Ch>(base));
  // Both texts are treated as folders and closed with a separator, so that the last name can match
  // as a whole component. For "D:\a\b" against "D:\a\c" the common part is "D:\a\", one step up is
  // needed, and the result is "..\b\".
  const Path<Ch> p(FolderCopy(path, sep));
  const Path<Ch> b(FolderCopy(base, sep));
  const size_t root = SharedRoot(p, b);
  if (root == 0) return WithTrailingSep(path, sep);

  // The common part ends after the last separator both share.
  size_t common = root;
  const size_t limit = std::min(p.size(), b.size());
  for (size_t i = root; i < limit;) {
    const bool ps = p.IsSep(i);
    const bool bs = b.IsSep(i);
    if (ps || bs) {
      // A separator on one side only means that one name is longer, as with "ab" and "abc"; common
      // then stays after the previous separator. '\' and '/' match each other here.
      if (!(ps && bs)) break;
      common = ++i;
      continue;
    }
    const size_t n = p.CharLen(i);
    // Names are compared exactly, so folders that differ only in case count as different.
    if (i + n > b.size() || p.str().compare(i, n, b.str(), i, n) != 0) break;
    i += n;
  }

  std::basic_string<Ch> result;
  const Ch up[] = {Ch('.'), Ch('.'), sep, Ch(0)};
  for (size_t i = common; i < b.size(); ++i) {
    // A separator left in the base closes a folder that has to be climbed out of.
    if (b.IsSep(i)) result += up;
  }
  if (!b.EndsWithSep()) result += up;
  result += p.str().substr(common);
  // Equal folders give empty text, which stays empty here; RelToAbsPath turns an empty relative
  // path back into its base.
  return WithTrailingSep(result, sep);
}

template <class Ch>
std::basic_string<Ch> RelToAbsPath(const std::basic_string<Ch>& relative,
                                   const std::basic_string<Ch>& base) {
  const Path<Ch> r(relative);
  const Path<Ch> b(base);
  const Ch sep = StyleOf(b, r);
  if (r.empty()) return WithTrailingSep(base, sep);
  const Ch own = StyleOf(r, b);
  // With no base, or with a path that starts at a drive or "/", nothing is joined; the path keeps
  // its own separator style.
  if (b.empty() || r.HasDrive() || r.IsLinuxAbsolute()) return WithTrailingSep(relative, own);

  // The leading steps up; ".." counts only as a whole component.
  size_t at = 0;
  int steps = 0;
  for (;;) {
    size_t j = at;
    // Steps over the separator behind a "..", and over a '\' at the start, so "\x" is placed under
    // the base just like "x".
    if (r.IsSep(j)) ++j;
    if (j + 1 < r.size() && r[j] == Ch('.') && r[j + 1] == Ch('.') &&
        (j + 2 == r.size() || r.IsSep(j + 2))) {
      // "..\..\c" counts two steps and leaves at on the "c". A ".." further in, as in "a\..\b", is
      // not resolved but copied with the rest.
      ++steps;
      at = j + 2;
    } else {
      at = j;
      break;
    }
  }

  std::basic_string<Ch> result;
  size_t root = 0;
  if (b.HasDrive()) {
    // The root is written with a separator even if the base lacks one, so base "D:a" is handled as
    // "D:\a". The variable root is where the folder names start in the base itself.
    result = base.substr(0, 2) + sep;
    root = b.IsSep(2) ? 3 : 2;
  } else if (b.IsLinuxAbsolute()) {
    result = base.substr(0, 1);
    root = 1;
  }
  size_t stop = b.size();
  // A closing separator would otherwise use up one step without leaving a folder.
  if (stop > root && b.IsSep(stop - 1)) --stop;
  // Each step climbs to the separator before the current stop, the last
  // level of all to the root.
  while (steps > 0 && stop > root) {
    size_t up = root;
    for (size_t i = root; i < stop; ++i) {
      if (b.IsSep(i)) up = i;
    }
    // With base "D:\a\b" stop starts at 6; one step moves it to the separator at 4, leaving "a",
    // and a second to the root at 3.
    stop = up;
    --steps;
  }
  // More steps than the base has levels cannot be resolved, so the relative path comes back
  // unjoined.
  if (steps > 0) return WithTrailingSep(relative, own);
  // At the root nothing is added, since result already ends with the root's separator and a second
  // one would double it.
  if (stop > root) result += base.substr(root, stop - root) + sep;
  result += relative.substr(at);
  return WithTrailingSep(result, sep);
}

// The trailing separator removed, except after a drive colon or at the root "/".
template <class Ch>
std::basic_string<Ch> WithoutTrailingSep(std::basic_string<Ch> text) {
  Path<Ch> p(text);
  if (!p.EndsWithSep()) return text;
  const size_t last = text.size() - 1;
  if (last > 0 && p.IsDriveColon(last - 1)) return text;
  if (text.size() == 1 && text[0] == Ch('/')) return text;
  // One separator is removed, even when several stand at the end.
  text.pop_back();
  return text;
}

// Conversions between the string classes and their text.
const std::string& Text(const RvString& s) { return s.GetConstStr(); }
const std::u16string& Text(const RvWideStr& s) { return s.GetConstStr(); }
RvString ToRv(const std::string& s) { return RvString(s.data(), static_cast<unsigned int>(s.size())); }
RvWideStr ToRv(const std::u16string& s) {
  return RvWideStr(s.data(), static_cast<unsigned int>(s.size()));
}

std::string Native(const RvString& s) { return platform::Cp932PathToNative(Text(s)); }
std::string Native(const RvWideStr& s) { return platform::Utf16PathToNative(Text(s)); }

// Text that has no code page 932 form becomes an empty string, which callers cannot tell from an
// empty input.
RvString Cp932OrEmpty(const std::string& utf8) {
  std::optional<std::string> cp = platform::Utf8ToCp932(utf8);
  return cp ? ToRv(*cp) : RvString();
}

}  // namespace

namespace rvsys {

// Keeps large sizes from wrapping to negative numbers: 8 GiB is reported as 2147483647.
int ClampToInt(unsigned long long bytes) {
  return bytes > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
}

RvString WithoutTrailingSeparator(const RvString& path) {
  return ToRv(WithoutTrailingSep(Text(path)));
}

// As with ShellExecute, a result above 32 means success. The failure codes here all stay below
// that, so the callers' single comparison is enough.
int ShellOpen(const std::string& file, const std::string& folder) {
  switch (platform::OpenWithAssociatedProgram(file, folder)) {
    case platform::OpenResult::kOpened: return 42;
    case platform::OpenResult::kOutOfResources: return 0;
    case platform::OpenResult::kFileNotFound: return 2;
    case platform::OpenResult::kPathNotFound: return 3;
    case platform::OpenResult::kNoAssociation: return 31;
    case platform::OpenResult::kFailed: break;
  }
  return 1;
}

}  // namespace rvsys

int RvTotalPhysicalMemory() { return rvsys::ClampToInt(platform::QueryMemoryStatus().total_physical); }
int RvAvailPhysicalMemory() {
  return rvsys::ClampToInt(platform::QueryMemoryStatus().available_physical);
}
int RvTotalVirtualMemory() { return rvsys::ClampToInt(platform::QueryMemoryStatus().total_virtual); }
int RvAvailVirtualMemory() {
  return rvsys::ClampToInt(platform::QueryMemoryStatus().available_virtual);
}

// The 8-bit form can come back empty when the folder name does not fit the code page; the wide
// form avoids that conversion.
RvString RvGetCurrentDirA() { return Cp932OrEmpty(platform::CurrentDirectory()); }
RvWideStr RvGetCurrentDirW() { return ToRv(platform::Utf8ToUtf16(platform::CurrentDirectory())); }
bool RvSetCurrentDirA(const RvString& path) { return platform::SetCurrentDirectory(Native(path)); }
bool RvSetCurrentDirW(const RvWideStr& path) { return platform::SetCurrentDirectory(Native(path)); }

int RvParamCount() { return platform::ParamCount(); }
RvString RvParamStrA(int i) { return ToRv(platform::ParamStr(i)); }
// Parameters arrive in code page 932, unlike the UTF-8 of the directory and program paths, hence
// the different conversion.
RvWideStr RvParamStrW(int i) { return ToRv(platform::Cp932ToUtf16(platform::ParamStr(i))); }

RvString RvGetExePathA() { return Cp932OrEmpty(platform::ExecutablePath()); }
RvWideStr RvGetExePathW() { return ToRv(platform::Utf8ToUtf16(platform::ExecutablePath())); }

RvString RvChangeFileExtA(const RvString& name, const RvString& extension) {
  return ToRv(ChangeFileExt(Text(name), Text(extension)));
}
RvWideStr RvChangeFileExtW(const RvWideStr& name, const RvWideStr& extension) {
  return ToRv(ChangeFileExt(Text(name), Text(extension)));
}
RvString RvExtractFilePathA(const RvString& name) { return ToRv(ExtractFilePath(Text(name))); }
RvWideStr RvExtractFilePathW(const RvWideStr& name) { return ToRv(ExtractFilePath(Text(name))); }
RvString RvExtractFileDirA(const RvString& name) { return ToRv(ExtractFileDir(Text(name))); }
RvWideStr RvExtractFileDirW(const RvWideStr& name) { return ToRv(ExtractFileDir(Text(name))); }
RvString RvExtractFileDriveA(const RvString& name) { return ToRv(ExtractFileDrive(Text(name))); }
RvWideStr RvExtractFileDriveW(const RvWideStr& name) { return ToRv(ExtractFileDrive(Text(name))); }
RvString RvExtractFileNameA(const RvString& name) { return ToRv(ExtractFileName(Text(name))); }
RvWideStr RvExtractFileNameW(const RvWideStr& name) { return ToRv(ExtractFileName(Text(name))); }
RvString RvExtractFileExtA(const RvString& name) { return ToRv(ExtractFileExt(Text(name))); }
RvWideStr RvExtractFileExtW(const RvWideStr& name) { return ToRv(ExtractFileExt(Text(name))); }

RvString RvAbsToRelPathA(const RvString& path, const RvString& base) {
  return ToRv(AbsToRelPath(Text(path), Text(base)));
}
RvWideStr RvAbsToRelPathW(const RvWideStr& path, const RvWideStr& base) {
  return ToRv(AbsToRelPath(Text(path), Text(base)));
}
RvString RvAbsToRelDirA(const RvString& path, const RvString& base) {
  // Dropping the separator turns "..\" into "..", while a result that is still a drive root such
  // as "D:\" keeps it.
  return ToRv(WithoutTrailingSep(AbsToRelPath(Text(path), Text(base))));
}
RvWideStr RvAbsToRelDirW(const RvWideStr& path, const RvWideStr& base) {
  return ToRv(WithoutTrailingSep(AbsToRelPath(Text(path), Text(base))));
}
RvString RvAbsToRelPathNameA(const RvString& pathName, const RvString& base) {
  const std::string& n = Text(pathName);
  // The file name is split off first, because AbsToRelPath would close it with a separator like a
  // folder. "D:\a\f.txt" against "D:\b" gives "..\a\" plus "f.txt". A bare file name has an empty
  // folder part and comes back unchanged.
  return ToRv(AbsToRelPath(ExtractFilePath(n), Text(base)) + ExtractFileName(n));
}
RvWideStr RvAbsToRelPathNameW(const RvWideStr& pathName, const RvWideStr& base) {
  const std::u16string& n = Text(pathName);
  return ToRv(AbsToRelPath(ExtractFilePath(n), Text(base)) + ExtractFileName(n));
}
RvString RvRelToAbsPathA(const RvString& relative, const RvString& base) {
  return ToRv(RelToAbsPath(Text(relative), Text(base)));
}
RvWideStr RvRelToAbsPathW(const RvWideStr& relative, const RvWideStr& base) {
  return ToRv(RelToAbsPath(Text(relative), Text(base)));
}

bool RvFileIsExistA(const char* name) {
  // The null test comes first, so a null name answers false without reaching the conversion.
  return name && platform::PathIsFile(platform::Cp932PathToNative(name));
}
bool RvFileIsExistW(const char16_t* name) {
  return name && platform::PathIsFile(platform::Utf16PathToNative(name));
}
bool RvFolderIsExistA(const char* name) {
  return name && platform::PathIsFolder(platform::Cp932PathToNative(name));
}
bool RvFolderIsExistW(const char16_t* name) {
  return name && platform::PathIsFolder(platform::Utf16PathToNative(name));
}

bool RvFileExecA(void* /*owner*/, const RvString& file) {
  if (file.IsEmpty()) return false;
  // The file's own folder goes along as the second argument; it is empty for a bare file name.
  return rvsys::ShellOpen(Native(file), Native(RvExtractFileDirA(file))) > 32;
}
bool RvFileExecW(void* /*owner*/, const RvWideStr& file) {
  if (file.IsEmpty()) return false;
  return rvsys::ShellOpen(Native(file), Native(RvExtractFileDirW(file))) > 32;
}

unsigned long DWORD2COLORREF(unsigned long value) {
  // Swaps the lowest and third bytes, keeps the middle one and drops what lies above 24 bits:
  // 0x112233 becomes 0x332211.
  return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}
// The swap is its own inverse for 24-bit values, so one function serves both directions.
unsigned long COLORREF2DWORD(unsigned long value) { return DWORD2COLORREF(value); }
