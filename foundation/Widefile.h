// Files by UTF-16 path: a class-library stream over such a file, the ini
// file of the settings (sections of Name=Value lines), creating a folder with
// all its parents, and a file's last-write time. Only paths are UTF-16; the
// ini file's content is 8-bit text in the system code page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classlib.h"
#include "platform/Fileinfo.h"

// A class-library stream over a file opened by UTF-16 path. Mode 0xFFFF
// creates the file (emptied, read and write, no sharing); any other mode is
// an access part (low four bits: 0 read, 1 write to an existing file that is
// emptied, 2 read and write) and a sharing part (bits 4 to 7: 0x00 and 0x40
// share everything, 0x10 nothing, 0x20 reading, 0x30 writing).
class TFileStreamW : public TStream {
 public:
  // Raises EFOpenError, whose message is the file name in 8-bit text, when
  // the file cannot be opened.
  TFileStreamW(const char16_t* fileName, unsigned short mode);
  ~TFileStreamW() override;

  // The bytes moved; 0 when the call fails.
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  // The new position, or 0 when the move fails.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;
  // Moves to the new size and ends the file there; a failure is not
  // reported.
  void SetSize(std::int64_t newSize) override;

 private:
  int handle_ = -1;
};

// The class library's list of lines, as far as the ini file uses it: lines
// with Name=Value lookup, read from and written to streams.
class TStringList {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  // Raises std::out_of_range outside 0 .. Count() - 1.
  const AnsiString& Strings(int index) const;
  int Add(const AnsiString& line);  // its index
  void Delete(int index);           // outside the list: nothing
  void Clear() { lines_.clear(); }

  // The first line whose key (its text before the first '=') equals name,
  // ignoring the case of ASCII letters; -1 when none. Lines without '=' have
  // no key. Nothing is trimmed.
  int IndexOfName(const AnsiString& name) const;
  // Everything after "name=" in the first matching line; empty when none.
  AnsiString Values(const AnsiString& name) const;
  // A non-empty value replaces the first matching line by name=value or
  // appends it; an empty value deletes the first matching line.
  void SetValues(const AnsiString& name, const AnsiString& value);

  // The rest of the stream from its position becomes the lines; raises
  // std::runtime_error when it cannot be read whole.
  void LoadFromStream(TStream* stream);

  // Splits at CR, LF or CR LF; a line end at the very end adds no line.
  // Every other byte, NUL included, belongs to a line.
  void SetText(std::string_view text);
  // Every line followed by CR LF.
  std::string GetText() const;

 private:
  std::vector<AnsiString> lines_;
};

// One section of an ini file: its name and its raw lines in file order.
class TIniSection {
 public:
  explicit TIniSection(const AnsiString& name) : name_(name), lines_(std::make_unique<TStringList>()) {}

  const AnsiString& GetName() const { return name_; }
  TStringList* GetLines() const { return lines_.get(); }
  void AddLine(const AnsiString& line) { lines_->Add(line); }
  AnsiString ReadValue(const AnsiString& name) const { return lines_->Values(name); }
  void WriteValue(const AnsiString& name, const AnsiString& value) { lines_->SetValues(name, value); }

 private:
  AnsiString name_;
  std::unique_ptr<TStringList> lines_;
};

// An ini file opened by UTF-16 path. Section names are case-sensitive, keys
// are not. It never raises: a missing or unreadable file reads as empty, a
// file that cannot be written stays as it was.
class TIniFileW {
 public:
  // Loads the file when it exists.
  explicit TIniFileW(const char16_t* fileName);
  // Writes the file first when it is modified.
  ~TIniFileW();
  TIniFileW(const TIniFileW&) = delete;
  TIniFileW& operator=(const TIniFileW&) = delete;

  // The value, or the default when the section or name is missing or the
  // value is empty.
  AnsiString ReadString(const AnsiString& section, const AnsiString& name,
                        const AnsiString& defaultValue) const;
  // Sets the value (an empty one removes the line) and marks the file
  // modified.
  void WriteString(const AnsiString& section, const AnsiString& name, const AnsiString& value);
  // Writes the whole file anew. The new contents replace the old file only
  // once they are completely on the disk; when the write fails the file stays
  // as it was and the object stays modified. An existing file that could not
  // be read in full is never rewritten, since that would drop what was not
  // read.
  void UpdateFile();
  TIniSection* FindSection(const AnsiString& name) const;
  TIniSection* AddSection(const AnsiString& name);
  bool IsModified() const { return modified_; }

 private:
  void Load();
  void Parse(const TStringList& lines);

  std::u16string fileName_;
  std::vector<std::unique_ptr<TIniSection>> sections_;
  bool modified_ = false;
  bool loadFailed_ = false;  // the file exists but was not read in full
};

// Creates every missing folder of the path ('\' or '/' between folders, one
// trailing separator ignored; a leading '/' is the root). False on an empty
// path or when a folder cannot be made; folders made before that stay.
bool ForceDirectoriesW(const char16_t* path);

// The last-write time of a file opened for reading; false when it cannot be
// opened.
bool GetFileTimeW(const char16_t* path, FILETIME* lastWrite);
