#include "foundation/Widefile.h"

#include <stdexcept>

#include "platform/Fileinfo.h"
#include "platform/Pathmap.h"
#include "platform/Replacefile.h"

namespace {

// Code page 932 lead bytes.
bool IsLead(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The class library's case-insensitive comparison for equality: ASCII
// letters fold, double-byte characters compare exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsLead(a[i])) {
      if (a[i] != b[i]) return false;
      if (++i < a.size() && a[i] != b[i]) return false;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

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
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(std::string_view(line).substr(0, eq), name.str())) return i;
  }
  return -1;
}

AnsiString TStringList::Values(const AnsiString& name) const {
  const int i = IndexOfName(name);
  if (i < 0) return AnsiString();
  return AnsiString(lines_[static_cast<std::size_t>(i)].str().substr(name.str().size() + 1));
}

void TStringList::SetValues(const AnsiString& name, const AnsiString& value) {
  const int i = IndexOfName(name);
  if (value.IsEmpty()) {
    if (i >= 0) Delete(i);
    return;
  }
  AnsiString line(name.str() + "=" + value.str());
  if (i >= 0) {
    lines_[static_cast<std::size_t>(i)] = line;
  } else {
    lines_.push_back(line);
  }
}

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
  if (platform::PathIsFile(platform::Utf16PathToNative(fileName_))) Load();
}

TIniFileW::~TIniFileW() {
  if (modified_) UpdateFile();
}

void TIniFileW::Load() {
  // Reading arrives with the file stream; until then an existing file is
  // left alone.
  loadFailed_ = true;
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
    if (current != nullptr) current->AddLine(lines.Strings(i));
  }
}

AnsiString TIniFileW::ReadString(const AnsiString& section, const AnsiString& name,
                                 const AnsiString& defaultValue) const {
  const TIniSection* found = FindSection(section);
  if (found == nullptr) return defaultValue;
  AnsiString value = found->ReadValue(name);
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
  modified_ = !platform::ReplaceFileContents(platform::Utf16PathToNative(fileName_), lines.GetText());
}

TIniSection* TIniFileW::FindSection(const AnsiString& name) const {
  for (const auto& section : sections_) {
    if (section->GetName() == name) return section.get();
  }
  return nullptr;
}

TIniSection* TIniFileW::AddSection(const AnsiString& name) {
  if (TIniSection* found = FindSection(name)) return found;
  sections_.push_back(std::make_unique<TIniSection>(name));
  return sections_.back().get();
}

// Folders and file times

bool ForceDirectoriesW(const char16_t* path) {
  if (path == nullptr || *path == u'\0') return false;
  std::u16string rest(path);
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
    prefix.append(rest, p, end - p);
    const std::string native = platform::Utf16PathToNative(prefix);
    if (!platform::PathIsFolder(native) && !platform::MakeFolder(native)) return false;
    if (end >= rest.size()) return true;
    prefix.push_back(rest[end]);
    p = end + 1;
  }
}

bool GetFileTimeW(const char16_t* path, FILETIME* lastWrite) {
  if (path == nullptr) return false;
  return platform::LastWriteTime(platform::Utf16PathToNative(path), lastWrite);
}
