/*
 * Implements reference-counted, copy-on-write strings in 8-bit and UTF-16 form, with conversion
 * between the two, searches that respect two-unit characters, and printf-style formatting. A
 * handle about to change its text goes through MakeWritable, which leaves it with an unshared
 * record that names it as owner, and then edits data_->text directly. Records are made by
 * CreateRecord and freed by DestroyRecord, which link and unlink them in one registry per
 * character type under a common lock. Read-only members use GetConstStr or check the length first,
 * because an empty handle may have no record to follow. Formatting builds its output in a
 * per-thread buffer and copies it into the string afterwards.
 */
#include "foundation/Rvstring.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/Codepage.h"

namespace {

// The string lock covers both registries. Counts are atomic in the record,
// so a copy or a release that does not free touches neither the lock nor the
// registry; only creating and freeing a record takes the lock.
constinit std::mutex g_string_lock;

// Doubly linked list of the live records of one character type. The list does not own the records;
// the handles' reference counts decide when one is freed. Read and change the fields only with
// g_string_lock held.
template <class Ch>
struct Registry {
  _StrData<Ch>* head = nullptr;  // oldest first
  _StrData<Ch>* tail = nullptr;
  int size = 0;
};
// Constant initialization makes the registries and the lock usable by strings in static objects of
// other translation units, whose constructors may run before this file's dynamic initialization.
constinit Registry<char> g_registry_a;
constinit Registry<char16_t> g_registry_w;

template <class Ch>
Registry<Ch>& RegistryOf();
template <>
Registry<char>& RegistryOf<char>() {
  return g_registry_a;
}
template <>
Registry<char16_t>& RegistryOf<char16_t>() {
  return g_registry_w;
}

template <class Ch>
const char* CreateErrorText();
template <>
const char* CreateErrorText<char>() {
  return "_StrCreateA create error";
}
template <>
const char* CreateErrorText<char16_t>() {
  return "_StrCreateW create error";
}

// Just these four characters count as blank, so a NUL or a full-width space stops the trimming.
// None of them can be the second byte of a code page 932 pair, so testing single bytes cannot cut
// a character in half.
template <class Ch>
bool IsTrimmed(Ch c) {
  return c == Ch(' ') || c == Ch('\t') || c == Ch('\n') || c == Ch('\r');
}

// Selection [index, index + count) of a text of `length` units, with the
// clamps of Delete and SubString, in 64-bit arithmetic so that no argument
// values overflow. Returns false when nothing is selected.
bool ClampRange(std::int64_t length, int index, int count, std::size_t* start, std::size_t* n) {
  std::int64_t s = index;
  std::int64_t c = count;
  // Positions before the text use up part of the count: index -1 with count 5 covers -1 to 3, so
  // two are dropped and the selection becomes index 1, count 3.
  if (s < 1) {
    c -= 1 - s;
    s = 1;
  }
  // At most length - s + 1 units remain from s on. With length 5, index 4 and count 10 this leaves
  // 2; index 7 leaves -1, which selects nothing and leaves the outputs unset.
  c = std::min(c, length - s + 1);
  if (c <= 0) return false;
  *start = static_cast<std::size_t>(s - 1);
  *n = static_cast<std::size_t>(c);
  return true;
}

}  // namespace

namespace rv_string_detail {

template <class Ch>
_StrData<Ch>* CreateRecord(const void* owner) {
  // Holds the record until it is linked, so an exception before that point frees it.
  std::unique_ptr<_StrData<Ch>> record;
  try {
    record.reset(new _StrData<Ch>);
    // May throw bad_alloc as well, so it sits in the same try block and both allocations report
    // the same creation error.
    record->text.reserve(32);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(CreateErrorText<Ch>());
  }
  record->owner.store(owner, std::memory_order_relaxed);
  Registry<Ch>& reg = RegistryOf<Ch>();
  // Taken only once the record is complete: the allocations stay outside the lock, and a registry
  // walk never meets a half-built record.
  std::lock_guard<std::mutex> lock(g_string_lock);
  record->prev = reg.tail;
  if (reg.tail) {
    reg.tail->next = record.get();
  } else {
    reg.head = record.get();
  }
  reg.tail = record.get();
  ++reg.size;
  // From here the reference count governs the lifetime; the caller holds the one reference that
  // the count starts with.
  return record.release();
}

// Call this when no handle points at the record any more, or for a fresh record that was never
// attached to a handle.
template <class Ch>
void DestroyRecord(_StrData<Ch>* record) noexcept {
  {
    Registry<Ch>& reg = RegistryOf<Ch>();
    std::lock_guard<std::mutex> lock(g_string_lock);
    (record->prev ? record->prev->next : reg.head) = record->next;
    (record->next ? record->next->prev : reg.tail) = record->prev;
    --reg.size;
  }
  // The record is already unlinked, so its text can be freed after the lock is released, which
  // keeps the locked section short.
  delete record;
}

template <class Ch>
const std::basic_string<Ch>& EmptyText() noexcept {
  // Never destroyed, so that strings in static objects stay usable to the end.
  static const std::basic_string<Ch>* empty = new std::basic_string<Ch>();
  return *empty;
}

// The templates are defined here and not in the header, so other translation units link against
// these instantiations for the two character types.
template _StrData<char>* CreateRecord<char>(const void*);
template void DestroyRecord<char>(_StrData<char>*) noexcept;
template const std::string& EmptyText<char>() noexcept;
template _StrData<char16_t>* CreateRecord<char16_t>(const void*);
template void DestroyRecord<char16_t>(_StrData<char16_t>*) noexcept;
template const std::u16string& EmptyText<char16_t>() noexcept;

}  // namespace rv_string_detail

// ---- RvStrBase ------------------------------------------------------------

template <class D, class Ch>
void RvStrBase<D, Ch>::MakeWritable() {
  // The acquire load pairs with the acq_rel decrement in ReleaseRecord: once the count reads 1,
  // whatever former sharers on other threads did with the text has finished.
  if (data_ && data_->count.load(std::memory_order_acquire) == 1) {
    const void* owner = data_->owner.load(std::memory_order_relaxed);
    if (owner == this) return;
    // The last remaining handle adopts a record whose owner has let go. For example, A owns a
    // record shared with B; A writes, moves to a fresh record and clears the owner of the old one,
    // so B's next write lands here and needs no copy.
    if (owner == nullptr) {
      data_->owner.store(this, std::memory_order_relaxed);
      return;
    }
  }
  // The record is shared or marked with another handle's address, or there is none yet. The copy
  // is finished before data_ changes, so a failed allocation leaves the string as it was.
  Data* fresh = rv_string_detail::CreateRecord<Ch>(this);
  if (data_) {
    try {
      fresh->text = data_->text;
    } catch (...) {
      rv_string_detail::DestroyRecord(fresh);
      throw;
    }
  }
  Data* old = data_;
  // Switch first, then release: another thread may have dropped its reference since the count was
  // read, in which case ReleaseRecord frees the old record here.
  data_ = fresh;
  ReleaseRecord(old);
}

// For constructors only: data_ is overwritten without a release, so it must still be null on
// entry.
template <class D, class Ch>
void RvStrBase<D, Ch>::InitText(const Ch* p, std::size_t n) {
  if (n == 0) return;
  Data* fresh = rv_string_detail::CreateRecord<Ch>(this);
  try {
    fresh->text.assign(p, n);
  } catch (...) {
    // The fresh record belongs to no handle yet, so nobody else would unlink and free it.
    rv_string_detail::DestroyRecord(fresh);
    throw;
  }
  data_ = fresh;
}

template <class D, class Ch>
void RvStrBase<D, Ch>::ReplaceText(const Ch* p, std::size_t n) {
  if (data_) {
    const Ch* b = data_->text.data();
    // The built-in comparison of pointers into unrelated arrays is unspecified; std::less_equal
    // gives a total order, so this test is valid for a p from anywhere.
    const std::less_equal<const Ch*> le;
    if (le(b, p) && le(p, b + data_->text.size())) {
      // The copy must come before MakeWritable, which may free the record p points into. Assigning
      // "abcde" from its own c_str() + 2 copies "cde" first and then stores it.
      const Text copy(p, n);  // p points into this string's own text
      MakeWritable();
      data_->text = copy;
      return;
    }
  }
  MakeWritable();
  data_->text.assign(p, n);
}

// Hands out the text for direct editing. Fetch the reference again after copying the string: the
// copy shares the record, and a write through an old reference would show in both.
template <class D, class Ch>
typename RvStrBase<D, Ch>::Text& RvStrBase<D, Ch>::GetStr() {
  MakeWritable();
  return data_->text;
}

// Valid positions run from 1 to Length(), so an empty string rejects every index. Passing this
// test also proves that data_ is not null.
template <class D, class Ch>
void RvStrBase<D, Ch>::ThrowIfOutOfRange(int i) const {
  if (i < 1 || i > Length()) throw std::out_of_range("Index is out of range");
}

template <class D, class Ch>
Ch RvStrBase<D, Ch>::operator[](int i) const {
  ThrowIfOutOfRange(i);
  return data_->text[static_cast<std::size_t>(i - 1)];
}

template <class D, class Ch>
Ch& RvStrBase<D, Ch>::operator[](int i) {
  ThrowIfOutOfRange(i);
  // The caller may write through the returned reference, so the record is unshared first even if
  // the call turns out to be a read. As with GetStr, do not keep the reference across a copy of
  // the string.
  MakeWritable();
  return data_->text[static_cast<std::size_t>(i - 1)];
}

template <class D, class Ch>
D& RvStrBase<D, Ch>::operator+=(const D& s) {
  // If s is another handle on the same record, its own reference keeps the old text alive while
  // this string moves to a new one.
  MakeWritable();
  // s may be this string: its text is then our own, which append handles.
  data_->text.append(s.GetConstStr());
  return static_cast<D&>(*this);
}

template <class D, class Ch>
void RvStrBase<D, Ch>::Insert(const D& s, int index) {
  MakeWritable();
  const std::int64_t len = static_cast<std::int64_t>(data_->text.size());
  // Out-of-range positions insert at the nearest end: with length 3, index 0 becomes 1 (the front)
  // and index 9 becomes 4, which is offset 3, the end.
  const std::int64_t at = std::clamp<std::int64_t>(index, 1, len + 1);
  data_->text.insert(static_cast<std::size_t>(at - 1), s.GetConstStr());
}

template <class D, class Ch>
void RvStrBase<D, Ch>::Delete(int index, int count) {
  // Runs before the range is known, so the string gets its own record even when nothing is
  // deleted.
  MakeWritable();
  std::size_t start = 0;
  std::size_t n = 0;
  // Deleting 3 from position 2 of "abcdef" gives start 1 and n 3 and leaves "aef".
  if (ClampRange(static_cast<std::int64_t>(data_->text.size()), index, count, &start, &n)) {
    data_->text.erase(start, n);
  }
  DropIfEmpty();
}

template <class D, class Ch>
void RvStrBase<D, Ch>::SetLength(int n) {
  if (n <= 0) {
    Clear();
    return;
  }
  MakeWritable();
  // Growth is filled with NULs that count towards Length(). SubString, the trims and the case
  // changes build NUL-terminated results and stop at the first of them.
  data_->text.resize(static_cast<std::size_t>(n), Ch(0));
}

template <class D, class Ch>
D RvStrBase<D, Ch>::FromCText(const Ch* p, std::size_t n) {
  // Without a NUL, find returns p + n and the whole range is taken. For a text of 'a', 'b', NUL,
  // 'c', a range of 4 yields "ab".
  const Ch* end = std::find(p, p + n, Ch(0));
  return D(p, static_cast<unsigned int>(end - p));
}

template <class D, class Ch>
D RvStrBase<D, Ch>::SubString(int index, int count) const {
  std::size_t start = 0;
  std::size_t n = 0;
  // An empty string has length 0 and always returns here, so data_ is valid below.
  if (!ClampRange(Length(), index, count, &start, &n)) return D();
  return FromCText(data_->text.data() + start, n);
}

// The blanks are skipped before FromCText cuts at a NUL. For 'a', 'b', ' ', NUL the right scan
// stops at the NUL at once, and the result keeps the space: "ab ".
template <class D, class Ch>
D RvStrBase<D, Ch>::Trimmed(bool left, bool right) const {
  const Text& t = GetConstStr();
  std::size_t b = 0;
  std::size_t e = t.size();
  if (left) {
    while (b < e && IsTrimmed(t[b])) ++b;
  }
  if (right) {
    while (e > b && IsTrimmed(t[e - 1])) --e;
  }
  if (b == e) return D();
  return FromCText(t.data() + b, e - b);
}

template <class D, class Ch>
D RvStrBase<D, Ch>::Trim() const {
  return Trimmed(true, true);
}
template <class D, class Ch>
D RvStrBase<D, Ch>::TrimLeft() const {
  return Trimmed(true, false);
}
template <class D, class Ch>
D RvStrBase<D, Ch>::TrimRight() const {
  return Trimmed(false, true);
}

// Works on a private copy of the text up to its first NUL and changes ASCII letters only, whatever
// the locale.
template <class D, class Ch>
D RvStrBase<D, Ch>::CaseChanged(bool upper) const {
  const Text& t = GetConstStr();
  Text r(t.data(), static_cast<std::size_t>(std::find(t.begin(), t.end(), Ch(0)) - t.begin()));
  for (std::size_t i = 0; i < r.size();) {
    const Ch c = r[i];
    // In code page 932 a trail byte can have the value of a letter, such as 0x41, and changing it
    // would produce a different character. A lead byte at the very end moves i past the size,
    // which simply ends the loop.
    if (D::CaseSkipsNext(c)) {
      i += 2;  // the second unit of the pair is never changed
      continue;
    }
    if (upper && c >= Ch('a') && c <= Ch('z')) r[i] = static_cast<Ch>(c - Ch('a') + Ch('A'));
    if (!upper && c >= Ch('A') && c <= Ch('Z')) r[i] = static_cast<Ch>(c - Ch('A') + Ch('a'));
    ++i;
  }
  return D(r.data(), static_cast<unsigned int>(r.size()));
}

template <class D, class Ch>
D RvStrBase<D, Ch>::LowerCase() const {
  return CaseChanged(false);
}
template <class D, class Ch>
D RvStrBase<D, Ch>::UpperCase() const {
  return CaseChanged(true);
}

template <class D, class Ch>
D RvStrBase<D, Ch>::StringOfChar(Ch ch, int count) {
  D r;
  // Gives the result a record even for a count of 0 or less, where the text stays empty.
  r.MakeWritable();
  if (count > 0) r.data_->text.assign(static_cast<std::size_t>(count), ch);
  return r;
}

// Plain search by units, so in 8-bit text a match may begin on a trail byte; CharPos is the search
// that avoids this. An empty s is found at 1 in a non-empty text and at 0 in an empty one.
template <class D, class Ch>
int RvStrBase<D, Ch>::Pos(const D& s) const {
  if (s.IsEmpty()) return IsEmpty() ? 0 : 1;
  const std::size_t at = GetConstStr().find(s.GetConstStr());
  return at == Text::npos ? 0 : static_cast<int>(at) + 1;
}

template <class D, class Ch>
int RvStrBase<D, Ch>::CharPos(const D& s) const {
  const Text& t = GetConstStr();
  const Text& p = s.GetConstStr();
  if (p.empty()) return 0;
  // Tries only offsets where a character starts. In the bytes 0x83 0x41 0x41 a search for "A"
  // skips the pair and returns 3, where Pos would return 2.
  for (std::size_t off = 0; off + p.size() <= t.size();) {
    if (t[off] == p[0] && t.compare(off, p.size(), p) == 0) return static_cast<int>(off) + 1;
    off += D::StartsPair(t[off]) ? 2 : 1;
  }
  return 0;
}

template <class D, class Ch>
bool RvStrBase<D, Ch>::IsDelimiter(const D& delimiters, int index) const {
  if (index < 1 || index > Length()) return false;
  // Half of a two-unit character is never a delimiter, even if its value occurs in the list.
  if (Self().CharType(index) != 0) return false;
  return delimiters.GetConstStr().find(data_->text[static_cast<std::size_t>(index - 1)]) !=
         Text::npos;
}

template <class D, class Ch>
bool RvStrBase<D, Ch>::IsPathDelimiter(int index) const {
  if (index < 1 || index > Length()) return false;
  // The type test matters for 8-bit text: 0x5C, the backslash, is also a valid trail byte in code
  // page 932.
  return Self().CharType(index) == 0 && data_->text[static_cast<std::size_t>(index - 1)] == Ch('\\');
}

template <class D, class Ch>
int RvStrBase<D, Ch>::LastDelimiter(const D& delimiters) const {
  const Text& t = GetConstStr();
  const Text& d = delimiters.GetConstStr();
  int last = 0;
  // Scans forward although the last match is wanted, because stepping from the start of the text
  // keeps i on character starts. For "a\b\c" and a backslash, last becomes 2 and then 4.
  for (std::size_t i = 0; i < t.size();) {
    if (d.find(t[i]) != Text::npos) last = static_cast<int>(i) + 1;
    i += D::StartsPair(t[i]) ? 2 : 1;
  }
  return last;
}

// The pointer goes into the shared record and holds only until this string is changed or released.
template <class D, class Ch>
const Ch* RvStrBase<D, Ch>::LastCharPtr(const char* error) const {
  const int n = Length();
  if (n == 0) throw std::out_of_range(error);
  const Ch* t = data_->text.data();
  // Type 2 means the last unit is the second half of a pair, so the character starts one unit
  // earlier. The length test keeps a lone low surrogate from giving a pointer before the text.
  if (n >= 2 && Self().CharType(n) == 2) return t + n - 2;
  return t + n - 1;
}

namespace {

// Decimal text: an optional leading '-' and digits only. The value wraps in
// 32 bits as the game's tables expect, computed unsigned so that it is defined.
template <class Ch>
bool ParseInt(const std::basic_string<Ch>& t, int* out) {
  if (t.empty()) return false;
  std::size_t i = 0;
  const bool negative = t[0] == Ch('-');
  if (negative) i = 1;
  std::uint32_t v = 0;
  // Blanks, a plus sign and NULs are rejected like letters. "4294967295" reaches 0xFFFFFFFF and
  // comes out as -1; "4294967297" wraps to 1.
  for (; i < t.size(); ++i) {
    if (t[i] < Ch('0') || t[i] > Ch('9')) return false;
    v = v * 10u + static_cast<std::uint32_t>(t[i] - Ch('0'));
  }
  // Unsigned negation is defined even for the smallest int: "-2147483648" gives v = 2147483648,
  // which negates to itself and converts to INT_MIN.
  if (negative) v = 0u - v;
  *out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

template <class D, class Ch>
int RvStrBase<D, Ch>::ToInt() const {
  int v = 0;
  if (!ParseInt(GetConstStr(), &v)) throw std::invalid_argument("ToInt error");
  return v;
}

template <class D, class Ch>
int RvStrBase<D, Ch>::ToIntDef(int def) const {
  int v = 0;
  return ParseInt(GetConstStr(), &v) ? v : def;
}

// Basis of the six comparison operators; only the sign of the result matters. If the common part
// is equal the shorter text comes first, so "ab" sorts before "abc". NULs inside a text are
// compared like other units.
template <class D, class Ch>
int RvStrBase<D, Ch>::Compare(const D& a, const D& b) {
  const Text& x = a.GetConstStr();
  const Text& y = b.GetConstStr();
  // char_traits compares char as unsigned char and char16_t as unsigned.
  const int c = Text::traits_type::compare(x.data(), y.data(), std::min(x.size(), y.size()));
  if (c != 0) return c;
  return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

// ---- RvString ---------------------------------------------------------------

RvString::RvString(const char* text) {
  if (text) InitText(text, std::strlen(text));
}

// Takes exactly n bytes, NULs included, unlike the constructors that measure the text.
RvString::RvString(const char* bytes, unsigned int n) {
  if (bytes) InitText(bytes, n);
}

// A failed conversion leaves data_ null, so the result is the empty string and no error is raised.
RvString::RvString(const char16_t* text) {
  if (text && *text) SetWideChar(text);
}

RvString::RvString(const RvWideStr& s) {
  if (!s.IsEmpty()) SetWideChar(s.c_wstr());
}

// The number constructors share the formatter, which also creates the record. The character 0
// gives an empty text, because vprintf takes short output only up to its first NUL.
RvString::RvString(char c) { sprintf("%c", c); }
RvString::RvString(short v) { sprintf("%hd", v); }
RvString::RvString(unsigned short v) { sprintf("%hu", v); }
RvString::RvString(int v) { sprintf("%i", v); }
RvString::RvString(unsigned int v) { sprintf("%u", v); }
RvString::RvString(long v) { sprintf("%ld", v); }
RvString::RvString(unsigned long v) { sprintf("%lu", v); }
RvString::RvString(long long v) { sprintf("%lli", v); }
RvString::RvString(unsigned long long v) { sprintf("%llu", v); }

RvString::RvString(const AnsiString& s) {
  if (!s.IsEmpty()) InitText(s.c_str(), std::strlen(s.c_str()));
}

RvString& RvString::operator=(const char* text) {
  if (!text || !*text) {
    Clear();
  } else {
    ReplaceText(text, std::strlen(text));
  }
  return *this;
}

RvString& RvString::operator=(const AnsiString& s) { return *this = s.c_str(); }

RvString& RvString::operator=(const RvWideStr& s) {
  // SetWideChar keeps the old text when it fails, so the assignment has to clear it explicitly.
  if (s.IsEmpty() || !SetWideChar(s.c_wstr())) Clear();
  return *this;
}

RvString::operator AnsiString() const { return AnsiString(c_str()); }

bool RvString::SetWideChar(const char16_t* text) {
  if (!text) return false;
  const std::optional<std::string> bytes = platform::Utf16ToCp932(std::u16string_view(text));
  if (!bytes) return false;
  ReplaceText(bytes->data(), bytes->size());
  return true;
}

int RvString::ByteType(int index) const {
  // 64-bit so that subtracting 1 from the smallest int cannot overflow.
  const std::int64_t b = static_cast<std::int64_t>(index) - 1;
  if (b < 0 || b >= Length()) return 0;
  const char* t = data_->text.data();
  if (b == 0) return IsLead(t[0]) ? 1 : 0;
  // A byte's role depends on those before it. k moves back over bytes with lead values to the
  // nearest byte without one, which must end a character; the bytes between then pair up from the
  // left.
  std::int64_t k = b - 1;
  while (k >= 0 && IsLead(t[k])) --k;
  // An odd number of lead values between k and b leaves one waiting for b as its trail. For 'a'
  // 0x83 0x83 0x41, index 3 has b - k = 2 and is a trail byte; index 4 has b - k = 3 and is a
  // single character.
  if ((b - k) % 2 == 0) return 2;
  return IsLead(t[b]) ? 1 : 0;
}

namespace {

// Formatting keeps at most this many bytes (units for the wide string).
constexpr int kFormatLimit = 1024;

}  // namespace

int RvString::vprintf(const char* format, va_list args) {
  // One buffer per thread; vsnprintf stores one byte less than its size, so
  // 1025 bytes hold the 1024 that are kept.
  thread_local char buffer[kFormatLimit + 1];
  int r = 0;
  if (format) {
    r = std::vsnprintf(buffer, sizeof(buffer), format, args);
  }
  // The string changes only after formatting, since an argument may point into its own text, as in
  // s.sprintf("%s!", s.c_str()).
  MakeWritable();
  if (r <= 0) {
    data_->text.clear();  // an encoding error gives the empty text
  } else if (r >= kFormatLimit) {
    // r is the length of the full output, which can exceed the buffer, so the copy takes the fixed
    // limit and not r.
    data_->text.assign(buffer, kFormatLimit);
  } else {
    data_->text.assign(buffer);
  }
  return Length() + 1;
}

RvString& RvString::sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  return *this;
}

int RvString::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = vprintf(format, args);
  va_end(args);
  return r;
}

// ---- free functions -----------------------------------------------------------

RvString RvIntToStrA(int value) {
  RvString s;
  // The result is a copy that shares the record of s. When s goes away it clears the owner, so the
  // caller's first change can adopt the record without copying the text.
  return s.sprintf("%i", value);
}
RvString RvIntToStrA(long value) {
  RvString s;
  return s.sprintf("%li", value);
}
RvString RvIntToStrA(long long value) {
  RvString s;
  return s.sprintf("%lli", value);
}

RvString RvIntToHexA(int value, int digits) {
  RvString s;
  // A negative `*` width would mean left alignment and cancel the zero padding, hence the max.
  // RvIntToHexA(255, 4) gives "00FF"; -1 gives "FFFFFFFF", since digits is a minimum and never
  // cuts.
  return s.sprintf("%0*X", std::max(digits, 0), static_cast<unsigned int>(value));
}
RvString RvIntToHexA(long value, int digits) {
  RvString s;
  return s.sprintf("%0*lX", std::max(digits, 0), static_cast<unsigned long>(value));
}
RvString RvIntToHexA(long long value, int digits) {
  RvString s;
  return s.sprintf("%0*llX", std::max(digits, 0), static_cast<unsigned long long>(value));
}

// Passing the strings by value only counts references. Note the order: the delimiters come first.
int RvLastDelimiterA(RvString delimiters, RvString s) { return s.LastDelimiter(delimiters); }

namespace {

template <class Ch>
int RegistrySize() {
  std::lock_guard<std::mutex> lock(g_string_lock);
  return RegistryOf<Ch>().size;
}

// Writes up to max text pointers, oldest record first, and returns how many. The size functions
// take the lock separately, so the number of records may change between the two calls. A listed
// pointer is good only as long as some handle keeps its record.
template <class Ch>
int RegistryList(const std::basic_string<Ch>** list, int max) {
  if (!list) return 0;
  std::lock_guard<std::mutex> lock(g_string_lock);
  int n = 0;
  for (const _StrData<Ch>* r = RegistryOf<Ch>().head; r && n < max; r = r->next) list[n++] = &r->text;
  return n;
}

}  // namespace

int _RVDBG_GetStrSizeA() { return RegistrySize<char>(); }
int _RVDBG_GetStrListA(const std::string** list, int max) { return RegistryList(list, max); }
int _RVDBG_GetStrSizeW() { return RegistrySize<char16_t>(); }
int _RVDBG_GetStrListW(const std::u16string** list, int max) { return RegistryList(list, max); }

// ---- wide formatting ------------------------------------------------------------

namespace {

// Collects formatted UTF-16 output: stores the first `cap` units and counts
// the length the whole output would have.
class WideSink {
 public:
  // The buffer must have room for cap + 1 units, the last for Finish's terminator. stored_ never
  // exceeds cap_, so cap_ - stored_ cannot wrap; total_ goes on counting past it.
  WideSink(char16_t* buffer, std::size_t cap) : buffer_(buffer), cap_(cap) {}

  void Put(char16_t c) {
    if (stored_ < cap_) buffer_[stored_++] = c;
    ++total_;
  }
  void Put(const char16_t* p, std::size_t n) {
    const std::size_t k = std::min(n, cap_ - stored_);
    std::copy(p, p + k, buffer_ + stored_);
    stored_ += k;
    total_ += static_cast<std::int64_t>(n);
  }
  // n is 64-bit because a format may ask for a width up to INT_MAX. Only what fits is stored,
  // while the full amount is counted.
  void Repeat(char16_t c, std::int64_t n) {
    if (n <= 0) return;
    const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(cap_ - stored_)));
    std::fill(buffer_ + stored_, buffer_ + stored_ + k, c);
    stored_ += k;
    total_ += n;
  }
  // The first `stored` of n ASCII bytes of a narrow conversion.
  void PutAscii(const char* p, std::size_t stored, std::int64_t n) {
    // `stored` is what the narrow buffer really holds and n what the conversion would have
    // printed; the two differ once a number is longer than that buffer.
    const std::size_t k = std::min(stored, cap_ - stored_);
    for (std::size_t i = 0; i < k; ++i) buffer_[stored_ + i] = static_cast<unsigned char>(p[i]);
    stored_ += k;
    total_ += n;
  }
  // A width of -1, meaning none given, makes pad negative, and Repeat then does nothing.
  void Padded(const char16_t* p, std::size_t n, int width, bool left) {
    const std::int64_t pad = static_cast<std::int64_t>(width) - static_cast<std::int64_t>(n);
    if (!left) Repeat(u' ', pad);
    Put(p, n);
    if (left) Repeat(u' ', pad);
  }
  std::int64_t Finish() {
    buffer_[stored_] = 0;  // the buffer has room for cap + 1 units
    return total_;
  }

 private:
  char16_t* buffer_;
  std::size_t cap_;
  std::size_t stored_ = 0;
  std::int64_t total_ = 0;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A width or precision written in the format; false when it does not fit an int.
bool ReadNumber(const char16_t*& f, int* out) {
  std::int64_t v = 0;
  while (IsDigit(*f)) {
    v = v * 10 + (*f++ - u'0');
    // Checked after each digit, so v stays far below the 64-bit limit however many digits follow.
    if (v > INT_MAX) return false;
  }
  *out = static_cast<int>(v);
  return true;
}

// Selects the type that va_arg reads for integer conversions. It must match what the caller
// passed, or this and the later arguments are misread.
enum class Length { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrDiff };

// Formats one value with the narrow printf and an ASCII spec built from the
// parsed parts; false on a formatting error.
template <class V>
bool PutNumber(WideSink& sink, const std::string& spec, V value) {
  char out[kFormatLimit + 1];
  const int n = std::snprintf(out, sizeof(out), spec.c_str(), value);
  if (n < 0) return false;
  // For %2000d the narrow buffer holds 1024 bytes and n is 2000; passing both keeps the total
  // right, so vwprintf sees that the output was cut.
  sink.PutAscii(out, std::min<std::size_t>(static_cast<std::size_t>(n), kFormatLimit), n);
  return true;
}

// Like vsnprintf, returns the length of the whole output even when only cap units were stored, or
// -1 when a width or precision does not fit an int or a number cannot be formatted.
std::int64_t FormatWide(char16_t* buffer, std::size_t cap, const char16_t* f, va_list args) {
  WideSink sink(buffer, cap);
  while (*f) {
    if (*f != u'%') {
      sink.Put(*f++);
      continue;
    }
    // Remembers the '%' so that an unfinished or unknown spec can be copied to the output as
    // written.
    const char16_t* start = f++;
    if (*f == u'%') {
      sink.Put(u'%');
      ++f;
      continue;
    }
    std::string flags;
    while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') flags += static_cast<char>(*f++);
    int width = -1;
    if (*f == u'*') {
      ++f;
      width = va_arg(args, int);
      // A negative `*` width means left alignment: -8 becomes the '-' flag with width 8. Negating
      // INT_MIN would overflow, so it becomes INT_MAX.
      if (width < 0) {
        flags += '-';
        width = width == INT_MIN ? INT_MAX : -width;
      }
    } else if (IsDigit(*f) && !ReadNumber(f, &width)) {
      return -1;
    }
    int precision = -1;
    if (*f == u'.') {
      ++f;
      if (*f == u'*') {
        ++f;
        // Any negative `*` precision counts as none given, which is -1 here.
        precision = std::max(va_arg(args, int), -1);
      } else {
        // A '.' without digits means precision 0.
        precision = 0;
        if (IsDigit(*f) && !ReadNumber(f, &precision)) return -1;
      }
    }
    Length len = Length::kNone;
    bool long_double = false;
    switch (*f) {
      case u'h':
        ++f;
        len = Length::kShort;
        if (*f == u'h') {
          ++f;
          len = Length::kChar;
        }
        break;
      case u'l':
      case u'w':
        len = Length::kLong;
        // The increment happens for both letters, and && sequences it before the second *f, which
        // therefore looks at the next unit. "ll" selects long long; 'w' is always a single letter.
        if (*f++ == u'l' && *f == u'l') {
          ++f;
          len = Length::kLongLong;
        }
        break;
      case u'L':
      case u'q':
        ++f;
        len = Length::kLongLong;
        long_double = true;
        break;
      case u'j':
        ++f;
        len = Length::kIntMax;
        break;
      case u'z':
        ++f;
        len = Length::kSize;
        break;
      case u't':
        ++f;
        len = Length::kPtrDiff;
        break;
      case u'I':  // I64, I32, I
        ++f;
        // f[1] is read only when f[0] matched, so the test never looks beyond the terminating NUL.
        // I32 leaves kNone, a plain int.
        if (f[0] == u'6' && f[1] == u'4') {
          f += 2;
          len = Length::kLongLong;
        } else if (f[0] == u'3' && f[1] == u'2') {
          f += 2;
        } else {
          len = Length::kSize;
        }
        break;
      default:
        break;
    }
    const char16_t conv = *f;
    if (conv == 0) {
      sink.Put(start, static_cast<std::size_t>(f - start));  // an unfinished spec is copied
      break;
    }
    ++f;
    // Rebuilds the spec without its length modifier, which the number cases below replace. Texts
    // and characters do not use it; they are padded by the sink.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    const bool left = flags.find('-') != std::string::npos;
    bool ok = true;
    switch (conv) {
      case u'd':
      case u'i': {
        long long v = 0;
        // The value is read with its own type, narrowed as the modifier asks and widened to long
        // long, so a single "lld" prints every case. %hd with 70000 prints 4464.
        switch (len) {
          case Length::kChar: v = static_cast<signed char>(va_arg(args, int)); break;
          case Length::kShort: v = static_cast<short>(va_arg(args, int)); break;
          case Length::kNone: v = va_arg(args, int); break;
          case Length::kLong: v = va_arg(args, long); break;
          case Length::kLongLong: v = va_arg(args, long long); break;
          case Length::kIntMax: v = va_arg(args, std::intmax_t); break;
          case Length::kSize:
          case Length::kPtrDiff: v = va_arg(args, std::ptrdiff_t); break;
        }
        ok = PutNumber(sink, spec + "lld", v);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        unsigned long long v = 0;
        // Narrowing before the widening keeps the sign bits out: -1 prints as ff with %hhx and as
        // ffffffff with %x.
        switch (len) {
          case Length::kChar: v = static_cast<unsigned char>(va_arg(args, unsigned int)); break;
          case Length::kShort: v = static_cast<unsigned short>(va_arg(args, unsigned int)); break;
          case Length::kNone: v = va_arg(args, unsigned int); break;
          case Length::kLong: v = va_arg(args, unsigned long); break;
          case Length::kLongLong: v = va_arg(args, unsigned long long); break;
          case Length::kIntMax: v = va_arg(args, std::uintmax_t); break;
          case Length::kSize:
          case Length::kPtrDiff: v = va_arg(args, std::size_t); break;
        }
        ok = PutNumber(sink, spec + "ll" + static_cast<char>(conv), v);
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (long_double) {
          ok = PutNumber(sink, spec + "L" + static_cast<char>(conv), va_arg(args, long double));
        } else {
          ok = PutNumber(sink, spec + static_cast<char>(conv), va_arg(args, double));
        }
        break;
      case u'p':
        ok = PutNumber(sink, spec + "p", va_arg(args, void*));
        break;
      case u'c':
      case u'C': {
        // char and char16_t arguments are both promoted to int in a variadic call, so one read
        // serves both forms.
        const int v = va_arg(args, int);
        if (conv == u'C' || len == Length::kShort) {
          const std::u16string u = platform::Cp932ToUtf16(std::string(1, static_cast<char>(v)));
          sink.Padded(u.data(), u.size(), width, left);
        } else {
          const char16_t unit = static_cast<char16_t>(v);
          sink.Padded(&unit, 1, width, left);
        }
        break;
      }
      case u's':
      case u'S': {
        if (conv == u'S' || len == Length::kShort) {
          const char* p = va_arg(args, const char*);
          std::u16string u = platform::Cp932ToUtf16(p ? p : "(null)");
          // The precision counts UTF-16 units after the conversion, not bytes of the source text.
          if (precision >= 0 && u.size() > static_cast<std::size_t>(precision)) u.resize(static_cast<std::size_t>(precision));
          sink.Padded(u.data(), u.size(), width, left);
        } else {
          const char16_t* p = va_arg(args, const char16_t*);
          if (!p) p = u"(null)";
          // The precision is tested before p[n] is read, so a text without a terminator is fine
          // when the precision does not exceed its length.
          std::size_t n = 0;
          while ((precision < 0 || n < static_cast<std::size_t>(precision)) && p[n]) ++n;
          sink.Padded(p, n, width, left);
        }
        break;
      }
      case u'n':
        (void)va_arg(args, void*);  // never written: formats do not report back
        break;
      default:
        sink.Put(start, static_cast<std::size_t>(f - start));  // not a conversion: copied
        break;
    }
    // vwprintf turns -1 into the empty text, dropping what was collected so far.
    if (!ok) return -1;
  }
  return sink.Finish();
}

}  // namespace

// ---- RvWideStr --------------------------------------------------------------------

RvWideStr::RvWideStr(const char16_t* text) {
  if (text) InitText(text, std::char_traits<char16_t>::length(text));
}

RvWideStr::RvWideStr(const char16_t* units, unsigned int n) {
  if (units) InitText(units, n);
}

RvWideStr::RvWideStr(const char* text) {
  if (text && *text) SetMultiByte(text);
}

RvWideStr::RvWideStr(const RvString& s) {
  if (!s.IsEmpty()) SetMultiByte(s.c_str());
}

// As in the 8-bit class, the formatter builds the text and the record; the character 0 gives an
// empty string.
RvWideStr::RvWideStr(char16_t c) { swprintf(u"%c", c); }
RvWideStr::RvWideStr(short v) { swprintf(u"%hd", v); }
RvWideStr::RvWideStr(unsigned short v) { swprintf(u"%hu", v); }
RvWideStr::RvWideStr(int v) { swprintf(u"%i", v); }
RvWideStr::RvWideStr(unsigned int v) { swprintf(u"%u", v); }
RvWideStr::RvWideStr(long v) { swprintf(u"%ld", v); }
RvWideStr::RvWideStr(unsigned long v) { swprintf(u"%lu", v); }
RvWideStr::RvWideStr(long long v) { swprintf(u"%lli", v); }
RvWideStr::RvWideStr(unsigned long long v) { swprintf(u"%llu", v); }

RvWideStr::RvWideStr(const WideString& s) {
  if (!s.IsEmpty()) InitText(s.c_bstr(), std::char_traits<char16_t>::length(s.c_bstr()));
}

RvWideStr& RvWideStr::operator=(const char16_t* text) {
  if (!text || !*text) {
    Clear();
  } else {
    ReplaceText(text, std::char_traits<char16_t>::length(text));
  }
  return *this;
}

RvWideStr& RvWideStr::operator=(const RvString& s) {
  if (s.IsEmpty() || !SetMultiByte(s.c_str())) Clear();
  return *this;
}

RvWideStr& RvWideStr::operator=(const WideString& s) { return *this = s.c_bstr(); }

RvWideStr::operator WideString() const { return WideString(c_wstr()); }

bool RvWideStr::SetMultiByte(const char* text) {
  if (!text) return false;
  // The conversion finishes in a separate buffer, so an exception from it leaves the old text in
  // place.
  const std::u16string units = platform::Cp932ToUtf16(text);
  ReplaceText(units.data(), units.size());
  return true;
}

// High and low surrogates have separate value ranges, so one unit is enough to classify it;
// ByteType has to scan back because lead and trail byte values overlap.
int RvWideStr::CodeType(int index) const {
  if (index < 1 || index > Length()) return 0;
  const char16_t u = data_->text[static_cast<std::size_t>(index - 1)];
  if (u >= 0xD800 && u <= 0xDBFF) return 1;
  if (u >= 0xDC00 && u <= 0xDFFF) return 2;
  return 0;
}

int RvWideStr::vwprintf(const char16_t* format, va_list args) {
  thread_local char16_t buffer[kFormatLimit + 1];
  const std::int64_t r = format ? FormatWide(buffer, kFormatLimit, format, args) : 0;
  // Comes after FormatWide because a %s argument may point into this string's own text.
  MakeWritable();
  if (r <= 0) {
    data_->text.clear();
  } else if (r >= kFormatLimit) {
    // At 1024 units or more the buffer is full, so exactly the limit is taken. Shorter output is
    // read up to its first NUL, which Finish guarantees.
    data_->text.assign(buffer, kFormatLimit);
  } else {
    data_->text.assign(buffer);
  }
  return Length() + 1;
}

RvWideStr& RvWideStr::swprintf(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  vwprintf(format, args);
  va_end(args);
  return *this;
}

int RvWideStr::wprintf(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = vwprintf(format, args);
  va_end(args);
  return r;
}

RvWideStr RvIntToStrW(int value) {
  RvWideStr s;
  return s.swprintf(u"%i", value);
}
RvWideStr RvIntToStrW(long value) {
  RvWideStr s;
  return s.swprintf(u"%li", value);
}
RvWideStr RvIntToStrW(long long value) {
  RvWideStr s;
  return s.swprintf(u"%lli", value);
}

RvWideStr RvIntToHexW(int value, int digits) {
  RvWideStr s;
  // The format's 0 is read as a flag and `*` as the width, so digits 4 and value 255 become the
  // narrow spec "%04llX" and give "00FF".
  return s.swprintf(u"%0*X", std::max(digits, 0), static_cast<unsigned int>(value));
}
RvWideStr RvIntToHexW(long value, int digits) {
  RvWideStr s;
  return s.swprintf(u"%0*lX", std::max(digits, 0), static_cast<unsigned long>(value));
}
RvWideStr RvIntToHexW(long long value, int digits) {
  RvWideStr s;
  return s.swprintf(u"%0*llX", std::max(digits, 0), static_cast<unsigned long long>(value));
}

int RvLastDelimiterW(RvWideStr delimiters, RvWideStr s) { return s.LastDelimiter(delimiters); }

// Instantiates the shared members for both classes. These lines must stay below the template
// definitions, because a member defined after them would not be instantiated here.
template class RvStrBase<RvString, char>;
template class RvStrBase<RvWideStr, char16_t>;
