/*
 * Reads and writes files under UTF-16 names, and keeps settings files of "[section]" headers and
 * "name=value" lines in memory. TIniFileW loads the whole file when constructed, by way of a
 * TFileStreamW and a TStringList, and sorts the lines into sections. Reads and writes then touch
 * only those sections, until UpdateFile, or the destructor after a change, puts the text together
 * and replaces the file. The free functions at the end create folder chains and read a file's last
 * write time.
 */
#include "foundation/Widefile.h"

#include <climits>
#include <stdexcept>

#include "foundation/Lumora.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"
#include "platform/Fileinfo.h"
#include "platform/Fileio.h"
#include "platform/Replacefile.h"

namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The class library's case-insensitive comparison for equality: ASCII
// letters fold, double-byte characters compare exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The byte after a lead byte is compared as it stands, because a trail byte can have the value
    // of an ASCII letter: 0x83 0x41 and 0x83 0x61 are different characters.
    if (platform::IsCp932LeadByte(a[i])) {
      if (a[i] != b[i]) return false;
      if (++i < a.size() && a[i] != b[i]) return false;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

struct OpenMode {
  platform::FileAccess access;
  platform::FileShare share;
  platform::FileCreate create;
  bool truncate;  // empty the existing file once it is open
};

// false for an access part the system does not know.
bool DecodeMode(unsigned short mode, OpenMode& out) {
  using platform::FileAccess;
  using platform::FileCreate;
  using platform::FileShare;
  // Tested before the split into parts, since its low four bits, 0x0F, would be refused as an
  // unknown access.
  if (mode == 0xFFFF) {
    out = {FileAccess::kReadWrite, FileShare::kNone, FileCreate::kCreateAlways, false};
    return true;
  }
  switch (mode & 0x0F) {
    case 0: out = {FileAccess::kRead, FileShare::kNone, FileCreate::kOpenExisting, false}; break;
    case 1: out = {FileAccess::kWrite, FileShare::kNone, FileCreate::kOpenExisting, true}; break;
    case 2: out = {FileAccess::kReadWrite, FileShare::kNone, FileCreate::kOpenExisting, false}; break;
    default: return false;
  }
  // The low four bits choose the access and the next four the sharing, so 0x21 opens for writing,
  // lets others read, and empties the file once it is open.
  switch (mode & 0xF0) {
    case 0x00:
    case 0x40: out.share = FileShare::kReadWrite; break;
    case 0x20: out.share = FileShare::kRead; break;
    case 0x30: out.share = FileShare::kWrite; break;
    default: out.share = FileShare::kNone; break;  // 0x10 and the unknown ones
  }
  return true;
}

}  // namespace

// TFileStreamW

TFileStreamW::TFileStreamW(const char16_t* fileName, unsigned short mode) {
  const std::u16string_view name = fileName != nullptr ? fileName : u"";
  OpenMode open{};
  if (DecodeMode(mode, open)) {
    if (auto path = platform::PathFromUtf16(name)) {
      handle_ = platform::FileOpen(*path, open.access, open.share, open.create);
      // Emptying waits for a successful open, so a refused open leaves the contents alone. The
      // handle is closed by hand on failure because the destructor does not run for a constructor
      // that throws.
      if (handle_ >= 0 && open.truncate && !platform::FileTruncate(handle_, 0)) {
        platform::FileClose(handle_);
        handle_ = -1;
      }
    }
  }
  if (handle_ < 0) throw EFOpenError(platform::Utf16ToCp932Lossy(name));
}

TFileStreamW::~TFileStreamW() {
  if (handle_ >= 0) platform::FileClose(handle_);
}

int TFileStreamW::Read(void* buffer, int count) {
  if (count <= 0 || buffer == nullptr) return 0;
  return static_cast<int>(platform::FileRead(handle_, buffer, static_cast<std::size_t>(count)));
}

int TFileStreamW::Write(const void* buffer, int count) {
  if (count <= 0 || buffer == nullptr) return 0;
  return static_cast<int>(platform::FileWrite(handle_, buffer, static_cast<std::size_t>(count)));
}

std::int64_t TFileStreamW::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t position = platform::FileSeek(handle_, offset, static_cast<int>(origin));
  return position < 0 ? 0 : position;
}

void TFileStreamW::SetSize(std::int64_t newSize) {
  // The seek comes first, so a size it refuses never reaches the truncation; afterwards the
  // position is at the new end.
  if (platform::FileSeek(handle_, newSize, 0) >= 0) platform::FileTruncate(handle_, newSize);
}

// TStringList

const AnsiString& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
  return lines_[static_cast<std::size_t>(index)];
}

int TStringList::Add(const AnsiString& line) {
  lines_.push_back(line);
  return Count() - 1;
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  lines_.erase(lines_.begin() + index);
}

int TStringList::IndexOfName(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = lines_[static_cast<std::size_t>(i)].str();
    // The first '=' ends the name, so a value may hold more of them. It cannot be half of a
    // double-byte character, as trail bytes start at 0x40 and '=' is 0x3D. Lines without one are
    // passed over.
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(std::string_view(line).substr(0, eq), name.str())) return i;
  }
  return -1;
}

AnsiString TStringList::Values(const AnsiString& name) const {
  const int i = IndexOfName(name);
  if (i < 0) return AnsiString();
  // A match has the same byte length as name, so the value starts one past it: "width=640" asked
  // for as "Width" is cut at 6 and gives "640".
  return AnsiString(lines_[static_cast<std::size_t>(i)].str().substr(name.str().size() + 1));
}

void TStringList::SetValues(const AnsiString& name, const AnsiString& value) {
  const int i = IndexOfName(name);
  // An empty value removes the first matching line, or does nothing without one; it is not stored
  // as "name=".
  if (value.IsEmpty()) {
    if (i >= 0) Delete(i);
    return;
  }
  AnsiString line(name.str() + "=" + value.str());
  if (i >= 0) {
    // Replacing in place keeps the line order, and the name takes the caller's spelling.
    lines_[static_cast<std::size_t>(i)] = line;
  } else {
    lines_.push_back(line);
  }
}

void TStringList::LoadFromStream(TStream* stream) {
  const std::int64_t position = stream->Position();
  const std::int64_t size = stream->Size() - position;
  std::string bytes;
  if (size > 0) {
    // A settings file is small; anything near 2 GiB is not one.
    if (size >= INT_MAX) throw std::runtime_error("Stream too large");
    bytes.resize(static_cast<std::size_t>(size));
    // A short read raises before SetText runs, so the list keeps its former lines.
    if (stream->Read(bytes.data(), static_cast<int>(size)) != static_cast<int>(size))
      throw std::runtime_error("Stream read error");
  }
  SetText(bytes);
}

// CR, LF and CR LF each end one line. "a\r\n\r\nb" gives "a", "" and "b", while "a\r\n" gives just
// "a", because a break at the very end starts no further line. This matches GetText, which ends
// each line with CR LF.
void TStringList::SetText(std::string_view text) {
  lines_.clear();
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", p);
    if (end == std::string_view::npos) {
      lines_.emplace_back(std::string(text.substr(p)));
      break;
    }
    lines_.emplace_back(std::string(text.substr(p, end - p)));
    p = end + 1;
    if (text[end] == '\r' && p < text.size() && text[p] == '\n') ++p;
  }
}

std::string TStringList::GetText() const {
  std::string text;
  for (const AnsiString& line : lines_) {
    text += line.str();
    text += "\r\n";
  }
  return text;
}

// TIniFileW

TIniFileW::TIniFileW(const char16_t* fileName) : fileName_(fileName != nullptr ? fileName : u"") {
  if (FileIsExistW(fileName_.c_str())) Load();
}

TIniFileW::~TIniFileW() {
  if (modified_) UpdateFile();
}

void TIniFileW::Load() {
  TStringList lines;
  try {
    // Mode 0x10 is reading without sharing.
    TFileStreamW stream(fileName_.c_str(), 0x10);
    lines.LoadFromStream(&stream);
  } catch (...) {
    // Opened elsewhere, unreadable or too large: it reads as far as it got
    // (nothing), and is not rewritten over.
    loadFailed_ = true;
  }
  Parse(lines);
}

void TIniFileW::Parse(const TStringList& lines) {
  TIniSection* current = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines.Strings(i).str();
    if (line.empty()) continue;
    if (line[0] == '[') {
      // The name lies between the first and the last byte, whatever the
      // last one is; a lone "[" names nothing.
      if (line.size() > 1) current = AddSection(AnsiString(line.substr(1, line.size() - 2)));
      continue;
    }
    // Lines before the first named header belong to no section and are not kept; neither are empty
    // lines.
    if (current != nullptr) current->AddLine(lines.Strings(i));
  }
}

AnsiString TIniFileW::ReadString(const AnsiString& section, const AnsiString& name,
                                 const AnsiString& defaultValue) const {
  const TIniSection* found = FindSection(section);
  if (found == nullptr) return defaultValue;
  AnsiString value = found->ReadValue(name);
  // A name with an empty value reads like a missing one: both give the default.
  return value.IsEmpty() ? defaultValue : value;
}

void TIniFileW::WriteString(const AnsiString& section, const AnsiString& name,
                            const AnsiString& value) {
  AddSection(section)->WriteValue(name, value);
  modified_ = true;
}

void TIniFileW::UpdateFile() {
  if (loadFailed_) return;  // the changes stay unsaved rather than lose the rest
  TStringList lines;
  for (const auto& section : sections_) {
    lines.Add(AnsiString("[" + section->GetName().str() + "]"));
    const TStringList* own = section->GetLines();
    for (int i = 0; i < own->Count(); ++i) lines.Add(own->Strings(i));
  }
  const auto path = platform::PathFromUtf16(fileName_);
  // Cleared only by a successful replacement; after a failure the flag stays set, and the
  // destructor tries once more.
  modified_ = !path || !platform::ReplaceFileContents(*path, lines.GetText());
}

TIniSection* TIniFileW::FindSection(const AnsiString& name) const {
  for (const auto& section : sections_) {
    if (section->GetName() == name) return section.get();
  }
  return nullptr;
}

TIniSection* TIniFileW::AddSection(const AnsiString& name) {
  if (TIniSection* found = FindSection(name)) return found;
  // Each section is its own allocation, so a pointer returned earlier, such as the one Parse
  // holds, stays valid when sections_ grows.
  sections_.push_back(std::make_unique<TIniSection>(name));
  return sections_.back().get();
}

// Folders and file times

bool ForceDirectoriesW(const char16_t* path) {
  if (path == nullptr || *path == u'\0') return false;
  std::u16string rest(path);
  // A single separator is left in place, so rest is not empty when its first character is read
  // below.
  if (rest.size() > 1 && IsSeparator(rest.back())) rest.pop_back();
  std::u16string prefix;
  std::size_t p = 0;
  if (rest[0] == u'/') {
    prefix = u"/";  // the root exists
    p = 1;
  }
  for (;;) {
    std::size_t end = p;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    // The prefix grows by one folder a round, parents first: "/a/b" tests "/a" and then "/a/b",
    // creating what is absent. Folders already made remain if a later one fails.
    prefix.append(rest, p, end - p);
    if (!FolderIsExistW(prefix.c_str())) {
      const auto native = platform::PathFromUtf16(prefix);
      if (!native || !platform::MakeFolder(*native)) return false;
    }
    if (end >= rest.size()) return true;
    prefix.push_back(rest[end]);
    p = end + 1;
  }
}

bool GetFileTimeW(const char16_t* path, FILETIME* lastWrite) {
  if (path == nullptr) return false;
  const auto native = platform::PathFromUtf16(path);
  if (!native) return false;
  const int fd = platform::FileOpen(*native, platform::FileAccess::kRead, platform::FileShare::kReadWrite,
                                    platform::FileCreate::kOpenExisting);
  if (fd < 0) return false;
  const auto time = platform::FileLastWriteTime(fd);
  // Closed before the result is tested, so the failure return does not leak the descriptor.
  platform::FileClose(fd);
  if (!time) return false;
  if (lastWrite != nullptr) {
    // The 64-bit time is split into halves: 0x0000000100000002 gives low 2 and high 1. A null
    // lastWrite skips this, and the call just reports whether the time could be read.
    lastWrite->dwLowDateTime = static_cast<std::uint32_t>(*time);
    lastWrite->dwHighDateTime = static_cast<std::uint32_t>(*time >> 32);
  }
  return true;
}
