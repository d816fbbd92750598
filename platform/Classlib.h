// Small stand-ins for the class library's string and stream classes, as far as
// the foundation converts from them or adapts them. Global namespace, like the
// class library's own names.
#pragma once

#include <string>
#include <string_view>

// The class library's 8-bit string: bytes in the system code page.
class AnsiString {
 public:
  AnsiString() = default;
  AnsiString(const char* text) : text_(text ? text : "") {}
  AnsiString(const char* bytes, int length)
      : text_(bytes && length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string()) {}
  explicit AnsiString(std::string text) : text_(std::move(text)) {}

  const char* c_str() const { return text_.c_str(); }
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  const std::string& str() const { return text_; }

  bool operator==(const AnsiString& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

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
