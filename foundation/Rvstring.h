// Shared, reference-counted strings with copy on write: RvString holds 8-bit
// text in the system code page (code page 932), RvWideStr UTF-16 text.
//
// A handle is one pointer to a shared record, or none for an empty string.
// Copying a handle only counts a reference; the text is copied when a shared
// record is about to change. Positions are 1-based, lengths in bytes (units
// for the wide string). Records live in a process-wide registry that the
// debug functions list; copies, releases and formatting are safe on every
// thread, a single handle is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/Classlib.h"
#include "platform/Codepage.h"

class RvString;
class RvWideStr;

// The shared record of a string. The registry links follow the three fields
// that every handle works with.
template <class Ch>
struct _StrData {
  std::basic_string<Ch> text;
  std::atomic<const void*> owner{nullptr};  // the handle that may change the text in place
  std::atomic<std::int32_t> count{1};       // handles pointing at the record
  _StrData* prev = nullptr;                 // registry, guarded by the string lock
  _StrData* next = nullptr;
};
using _StrDataA = _StrData<char>;
using _StrDataW = _StrData<char16_t>;

namespace rv_string_detail {

// Makes a registered record owned by `owner`, count 1, with room for 32
// units. Raises std::runtime_error("_StrCreateA create error") (or ...W).
template <class Ch>
_StrData<Ch>* CreateRecord(const void* owner);
// Takes the record out of the registry and frees it.
template <class Ch>
void DestroyRecord(_StrData<Ch>* record) noexcept;
template <class Ch>
const std::basic_string<Ch>& EmptyText() noexcept;

}  // namespace rv_string_detail

// What the two string classes share; Derived is RvString or RvWideStr.
template <class Derived, class Ch>
class RvStrBase {
 public:
  using Data = _StrData<Ch>;
  using Text = std::basic_string<Ch>;

  RvStrBase() noexcept : data_(nullptr) {}
  RvStrBase(const RvStrBase& other) noexcept : data_(other.data_) { AddRef(); }
  ~RvStrBase() { Release(); }
  RvStrBase& operator=(const RvStrBase& other) noexcept {
    if (data_ != other.data_) {
      Data* old = data_;
      data_ = other.data_;
      AddRef();
      ReleaseRecord(old);
    }
    return *this;
  }

  Data* GetData() const { return data_; }
  Text& GetStr();
  const Text& GetConstStr() const {
    return data_ ? data_->text : rv_string_detail::EmptyText<Ch>();
  }
  int Length() const { return data_ ? static_cast<int>(data_->text.size()) : 0; }
  bool IsEmpty() const { return Length() == 0; }

  Ch operator[](int i) const;
  Ch& operator[](int i);
  void ThrowIfOutOfRange(int i) const;

  Derived& operator+=(const Derived& s);

  void Insert(const Derived& s, int index);
  void Delete(int index, int count);
  void Clear() noexcept {
    Release();
    data_ = nullptr;
  }
  void SetLength(int n);

  Derived SubString(int index, int count) const;
  Derived Trim() const;
  Derived TrimLeft() const;
  Derived TrimRight() const;
  Derived LowerCase() const;
  Derived UpperCase() const;
  static Derived StringOfChar(Ch ch, int count);

  int Pos(const Derived& s) const;
  bool IsDelimiter(const Derived& delimiters, int index) const;
  bool IsPathDelimiter(int index) const;
  int LastDelimiter(const Derived& delimiters) const;
  int ToInt() const;
  int ToIntDef(int def) const;

  friend bool operator==(const Derived& a, const Derived& b) { return Compare(a, b) == 0; }
  friend bool operator!=(const Derived& a, const Derived& b) { return Compare(a, b) != 0; }
  friend bool operator<(const Derived& a, const Derived& b) { return Compare(a, b) < 0; }
  friend bool operator>(const Derived& a, const Derived& b) { return Compare(a, b) > 0; }
  friend bool operator<=(const Derived& a, const Derived& b) { return Compare(a, b) <= 0; }
  friend bool operator>=(const Derived& a, const Derived& b) { return Compare(a, b) >= 0; }
  // A copy of a with b appended; covers string + string, string + text and
  // text + string.
  friend Derived operator+(const Derived& a, const Derived& b) {
    Derived r(a);
    r += b;
    return r;
  }

 protected:
  void AddRef() const noexcept {
    if (data_) data_->count.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() noexcept {
    ReleaseRecord(data_);
  }
  void ReleaseRecord(Data* record) noexcept {
    if (!record) return;
    if (record->owner.load(std::memory_order_relaxed) == this) {
      record->owner.store(nullptr, std::memory_order_relaxed);
    }
    if (record->count.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
      rv_string_detail::DestroyRecord(record);
    }
  }

  // After this the handle owns an unshared record that it may change.
  void MakeWritable();
  // Text of n units at p; no record when n is 0.
  void InitText(const Ch* p, std::size_t n);
  // Make-writable, then the text becomes the n units at p (p may point into
  // this string's own text).
  void ReplaceText(const Ch* p, std::size_t n);
  // Drops the record when the text is empty.
  void DropIfEmpty() noexcept {
    if (data_ && data_->text.empty()) Clear();
  }

  // 1-based position of s trying only character starts.
  int CharPos(const Derived& s) const;
  // Pointer to the start of the last character; raises out_of_range(error).
  const Ch* LastCharPtr(const char* error) const;

  Data* data_;

 private:
  static int Compare(const Derived& a, const Derived& b);
  // A result built as a NUL-terminated text: cut at the first NUL.
  static Derived FromCText(const Ch* p, std::size_t n);
  Derived Trimmed(bool left, bool right) const;
  Derived CaseChanged(bool upper) const;
  const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

// 8-bit text in the system code page (code page 932).
class RvString : public RvStrBase<RvString, char> {
 public:
  RvString() noexcept = default;
  RvString(const RvString&) noexcept = default;
  RvString(const char* text);
  RvString(const char* bytes, unsigned int n);
  RvString(const char16_t* text);  // UTF-16; empty when a character has no code page form
  RvString(char c);
  RvString(short v);
  RvString(unsigned short v);
  RvString(int v);
  RvString(unsigned int v);
  RvString(long v);
  RvString(unsigned long v);
  RvString(long long v);
  RvString(unsigned long long v);
  RvString(const AnsiString& s);
  RvString(const RvWideStr& s);  // empty when a character has no code page form
  ~RvString() = default;

  RvString& operator=(const RvString&) noexcept = default;
  RvString& operator=(const char* text);
  RvString& operator=(const AnsiString& s);
  RvString& operator=(const RvWideStr& s);  // clears when the conversion fails
  operator AnsiString() const;

  // Converts UTF-16 text to the code page; false (and no change) when some
  // character has no code page form.
  bool SetWideChar(const char16_t* text);

  const char* c_str() const { return GetConstStr().c_str(); }

  // 0 single-byte character (or outside the text), 1 lead byte, 2 trail byte.
  int ByteType(int index) const;
  bool IsLeadByte(int index) const { return ByteType(index) == 1; }
  bool IsTrailByte(int index) const { return ByteType(index) == 2; }
  int AnsiPos(const RvString& s) const { return CharPos(s); }
  const char* AnsiLastChar() const { return LastCharPtr("AnsiLastChar error"); }

  // Formats at most 1024 bytes into this string; longer output is cut.
  RvString& sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The same; returns the new length plus one.
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));


 private:
  friend class RvStrBase<RvString, char>;
  static bool IsLead(char c) { return platform::IsCp932LeadByte(c); }
  int CharType(int index) const { return ByteType(index); }
  static bool StartsPair(char c) { return IsLead(c); }
  static bool CaseSkipsNext(char c) { return IsLead(c); }
};

RvString RvIntToStrA(int value);
RvString RvIntToStrA(long value);
RvString RvIntToStrA(long long value);
// Upper-case hexadecimal padded with 0 to `digits`; a negative int gives its
// 32-bit two's complement.
RvString RvIntToHexA(int value, int digits);
RvString RvIntToHexA(long value, int digits);
RvString RvIntToHexA(long long value, int digits);
int RvLastDelimiterA(RvString delimiters, RvString s);

int _RVDBG_GetStrSizeA();
int _RVDBG_GetStrListA(const std::string** list, int max);

// UTF-16 text (char16_t units). Positions and lengths count units; a
// surrogate pair is one character for the character-wise operations.
class RvWideStr : public RvStrBase<RvWideStr, char16_t> {
 public:
  RvWideStr() noexcept = default;
  RvWideStr(const RvWideStr&) noexcept = default;
  RvWideStr(const char16_t* text);
  RvWideStr(const char16_t* units, unsigned int n);
  RvWideStr(const char* text);  // code page 932
  RvWideStr(const RvString& s);
  RvWideStr(char16_t c);
  RvWideStr(short v);
  RvWideStr(unsigned short v);
  RvWideStr(int v);
  RvWideStr(unsigned int v);
  RvWideStr(long v);
  RvWideStr(unsigned long v);
  RvWideStr(long long v);
  RvWideStr(unsigned long long v);
  RvWideStr(const WideString& s);
  ~RvWideStr() = default;

  RvWideStr& operator=(const RvWideStr&) noexcept = default;
  RvWideStr& operator=(const char16_t* text);
  RvWideStr& operator=(const RvString& s);
  RvWideStr& operator=(const WideString& s);
  operator WideString() const;

  // Converts code page 932 text; undefined bytes become a replacement
  // character, so only a null text fails.
  bool SetMultiByte(const char* text);

  const char16_t* c_wstr() const { return GetConstStr().c_str(); }

  // 0 single unit (or outside the text), 1 high surrogate, 2 low surrogate,
  // by the unit's value alone.
  int CodeType(int index) const;
  bool IsHighCode(int index) const { return CodeType(index) == 1; }
  bool IsLowCode(int index) const { return CodeType(index) == 2; }
  int SrgtPos(const RvWideStr& s) const { return CharPos(s); }
  const char16_t* SrgtLastChar() const { return LastCharPtr("SrgtLastChar error"); }

  // Formats at most 1024 units into this string; longer output is cut. The
  // format is printf's, with UTF-16 texts: %s, %ls and %ws take a const
  // char16_t*, %hs and %S a code page 932 const char*; %c and %lc a char16_t,
  // %hc and %C a char. %n is consumed and ignored.
  RvWideStr& swprintf(const char16_t* format, ...);
  int wprintf(const char16_t* format, ...);  // the new length plus one
  int vwprintf(const char16_t* format, va_list args);

 private:
  friend class RvStrBase<RvWideStr, char16_t>;
  int CharType(int index) const { return CodeType(index); }
  static bool StartsPair(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
  static bool CaseSkipsNext(char16_t) { return false; }
};

RvWideStr RvIntToStrW(int value);
RvWideStr RvIntToStrW(long value);
RvWideStr RvIntToStrW(long long value);
RvWideStr RvIntToHexW(int value, int digits);
RvWideStr RvIntToHexW(long value, int digits);
RvWideStr RvIntToHexW(long long value, int digits);
int RvLastDelimiterW(RvWideStr delimiters, RvWideStr s);

int _RVDBG_GetStrSizeW();
int _RVDBG_GetStrListW(const std::u16string** list, int max);
