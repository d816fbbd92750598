// Small stand-ins for the class library's string and stream classes, as far as
// the foundation converts from them or adapts them. Global namespace, like the
// class library's own names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Object.h"

// The class library's 8-bit string: bytes in the system code page.
class AnsiString {
 public:
  AnsiString() = default;
  AnsiString(const char* text) : text_(text ? text : "") {}
  AnsiString(const char* bytes, int length)
      : text_(bytes && length > 0 ? std::string(bytes, static_cast<size_t>(length))
                                  : std::string()) {}
  explicit AnsiString(std::string text) : text_(std::move(text)) {}

  const char* c_str() const { return text_.c_str(); }
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  const std::string& str() const { return text_; }

  bool operator==(const AnsiString& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

// The class library's number conversions, as the settings file uses them.
// StrToIntDef reads an optional '+' or '-' and decimal digits, nothing else
// (no spaces, no hexadecimal); text that is empty, has any other byte or
// whose value lies outside 32 bits gives the default.
int StrToIntDef(const AnsiString& text, int defaultValue);
AnsiString IntToStr(int value);

// The class library's UTF-16 string.
class WideString {
 public:
  WideString() = default;
  WideString(const char16_t* text) : text_(text ? text : u"") {}
  explicit WideString(std::u16string text) : text_(std::move(text)) {}

  const char16_t* c_bstr() const { return text_.c_str(); }
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  const std::u16string& str() const { return text_; }

  bool operator==(const WideString& other) const { return text_ == other.text_; }

 private:
  std::u16string text_;
};

// Origins of the class library's 64-bit seek.
enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };
// Origins of its 32-bit seek.
inline constexpr unsigned short soFromBeginning = 0;
inline constexpr unsigned short soFromCurrent = 1;
inline constexpr unsigned short soFromEnd = 2;

// The class library's abstract byte stream. A stream class overrides Read,
// Write and the 64-bit Seek, and SetSize when its size can change.
class TStream : public TObject {
 public:
  virtual int Read(void* buffer, int count) = 0;
  virtual int Write(const void* buffer, int count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  // The 32-bit seek forwards to the 64-bit one.
  virtual int Seek(int offset, unsigned short origin) {
    return static_cast<int>(
        Seek(static_cast<std::int64_t>(offset), static_cast<TSeekOrigin>(origin)));
  }
  // Nothing by default: a stream whose size cannot change ignores it.
  virtual void SetSize(std::int64_t new_size) { (void)new_size; }

  std::int64_t Position() { return Seek(std::int64_t{0}, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  std::int64_t Size() {
    const std::int64_t position = Seek(std::int64_t{0}, soCurrent);
    const std::int64_t size = Seek(std::int64_t{0}, soEnd);
    Seek(position, soBeginning);
    return size;
  }
};
