/*
 * Keeps one process-wide list of counted fonts and builds RvFont on top of it. An RvFont turns its
 * fields into a RvFontParam, KeyOf makes a comparable key of that, and Acquire looks the key up or
 * has a font made from LogFontOf. Each holder owns one count, raised by Acquire or Share and given
 * back by Let, which deletes the font with the last one. The cache lock covers the list and the
 * counts; an RvFont's own fields have no lock. A font in text output leaves its context before its
 * count is given back.
 */
#include "foundation/Rvfont.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/Rvhash.h"
#include "foundation/Rvsys.h"

namespace {

// One cache entry: a font and the parameters it was made for.
struct _FontData {
  platform::Font* handle = nullptr;
  std::uint8_t charset = 0;
  char face[32] = {};  // at most 31 bytes of the name, the rest zero
  std::uint16_t hash = 0;
  int height = 0;
  std::uint8_t pitch = 0;
  RvFontStyle style;
  std::uint8_t quality = 0;
  // How many holders the font has; read and changed only under the cache lock once the entry is in
  // the list.
  int count = 0;

  // Compares the parameters only; handle and count are no part of the key. The hash is derived
  // from the face, so it can rule out a different name before the bytes are compared.
  bool SameAs(const _FontData& o) const {
    return charset == o.charset && hash == o.hash && std::memcmp(face, o.face, sizeof face) == 0 &&
           height == o.height && pitch == o.pitch && style == o.style && quality == o.quality;
  }
};

// The process-wide cache. Its lock is a leaf: nothing else is locked while it
// is held, so fonts are made and deleted outside it.
struct FontCache {
  std::mutex lock;
  std::vector<_FontData*> list;  // in order of creation

  _FontData* Find(const _FontData& key) {
    for (_FontData* e : list) {
      if (e->SameAs(key)) return e;
    }
    return nullptr;
  }
  // Finds by the font itself, for holders whose parameters may have changed since they took it.
  _FontData* Holding(platform::Font* handle) {
    for (_FontData* e : list) {
      if (e->handle == handle) return e;
    }
    return nullptr;
  }
};

FontCache& Cache() {
  // Never destroyed: fonts held by static objects are released after it
  // would be; entries left at the end are not deleted.
  static FontCache* cache = new FontCache;
  return *cache;
}

_FontData KeyOf(const RvFontParam& p) {
  _FontData key;
  key.charset = p.charset;
  // At most 31 bytes are copied and strncpy zeroes the rest, so the face stays terminated and
  // memcmp over all 32 bytes is meaningful. Names that differ only after byte 31 give the same
  // key.
  std::strncpy(key.face, p.name.c_str(), sizeof key.face - 1);
  key.hash = RvCalcHashMul16(key.face);
  key.height = p.height;
  key.pitch = static_cast<std::uint8_t>(p.pitch);
  key.style = p.style;
  key.quality = static_cast<std::uint8_t>(p.quality);
  return key;
}

platform::LogFont LogFontOf(const _FontData& key) {
  platform::LogFont lf;
  lf.height = key.height;
  lf.weight = key.style[kRvFontBold] ? platform::kFwBold : platform::kFwNormal;
  lf.italic = key.style[kRvFontItalic];
  lf.underline = key.style[kRvFontUnderline];
  lf.strikeOut = key.style[kRvFontStrikeOut];
  lf.charset = key.charset;
  // Qualities 1 to 4 pass through as numbers; 0 and anything above 4 become the platform's
  // default.
  lf.quality = key.quality >= 1 && key.quality <= 4 ? key.quality : platform::kDefaultQuality;
  lf.pitchAndFamily = key.pitch == 1   ? platform::kVariablePitch
                      : key.pitch == 2 ? platform::kFixedPitch
                                       : platform::kDefaultPitch;
  // "Default" in any letter case is the system's user-interface face.
  char upper[sizeof key.face];
  // Only ASCII letters are raised, and only in this scratch copy. The key keeps its spelling, so
  // "Default" and "DEFAULT" are two cache entries although both get the same face.
  for (std::size_t i = 0; i < sizeof upper; ++i) {
    char c = key.face[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (std::strcmp(upper, "DEFAULT") == 0) {
    std::strcpy(lf.faceName, "MS UI Gothic");
  } else {
    // Reads as many bytes as lf.faceName has, so that array must not be larger than the 32 bytes
    // of key.face.
    std::memcpy(lf.faceName, key.face, sizeof lf.faceName);
  }
  return lf;
}

// A font for the parameters, shared when the cache has one; null when none
// can be made. The font is made outside the lock; when another thread made
// an equal one meanwhile, that one is shared and ours deleted.
platform::Font* Acquire(const RvFontParam& p) {
  const _FontData key = KeyOf(p);
  FontCache& cache = Cache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (_FontData* e = cache.Find(key)) {
      // The count rises under the same lock as the lookup, so Let in another thread cannot delete
      // the font in between.
      ++e->count;
      return e->handle;
    }
  }
  // Making the font loads its face and size, so it is ready before its first
  // drawing.
  platform::Font* made = platform::CreateFont(LogFontOf(key));
  // A failure leaves no entry behind, so a later call with the same parameters tries again.
  if (made == nullptr) return nullptr;
  auto* entry = new _FontData(key);
  entry->handle = made;
  entry->count = 1;
  platform::Font* result = made;
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    // The lock was open while the font was made, so the key is looked up again. If two threads
    // both made one, the first to get here adds its entry with count 1, and the second raises that
    // to 2 and takes the first one's font.
    if (_FontData* e = cache.Find(key)) {
      ++e->count;
      result = e->handle;
    } else {
      cache.list.push_back(entry);
      // Null marks that the list now owns the entry; otherwise it is still ours to delete below.
      entry = nullptr;
    }
  }
  if (entry != nullptr) {
    platform::DeleteFont(made);
    delete entry;
  }
  return result;
}

// Adds a holder to a font that the caller knows is held already, so its entry cannot vanish before
// the lock is taken. A handle that is not in the cache is ignored.
void Share(platform::Font* handle) {
  FontCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (_FontData* e = cache.Holding(handle)) ++e->count;
}

// Gives one count back. Null and handles that the cache does not know change nothing.
void Let(platform::Font* handle) {
  if (handle == nullptr) return;
  FontCache& cache = Cache();
  _FontData* gone = nullptr;
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    for (auto it = cache.list.begin(); it != cache.list.end(); ++it) {
      if ((*it)->handle != handle) continue;
      if (--(*it)->count <= 0) {
        // The entry is remembered before erase makes the iterator invalid. Erasing keeps the
        // others in order of creation.
        gone = *it;
        cache.list.erase(it);
      }
      break;
    }
  }
  // Once out of the list the entry can be found by no other thread, so it is deleted without the
  // lock.
  if (gone != nullptr) {
    platform::DeleteFont(gone->handle);
    delete gone;
  }
}

}  // namespace

RvFont::RvFont() = default;

RvFont::RvFont(const RvFont& other) {
  SetParam(other.Param());
  if (other.handle_ != nullptr) {
    Share(other.handle_);
    handle_ = other.handle_;
  }
}

RvFont::RvFont(const RvFontParam& param) { SetParam(param); }

RvFont::~RvFont() { Release(); }

RvFontParam RvFont::Param() const {
  RvFontParam p;
  p.charset = charset_;
  p.name = name_;
  p.height = height_;
  p.pitch = pitch_;
  p.style = style_;
  p.quality = quality_;
  return p;
}

// Stores the values only. A caller whose font is created must also bring handle_ in line, through
// RenewHandle or by taking over a handle.
void RvFont::SetParam(const RvFontParam& p) {
  charset_ = p.charset;
  name_ = p.name;
  height_ = p.height;
  pitch_ = p.pitch;
  style_ = p.style;
  quality_ = p.quality;
}

RvFont& RvFont::operator=(const RvFont& other) {
  // Also catches a created font assigned to itself.
  if (other.handle_ != nullptr && other.handle_ == handle_) return *this;
  SetParam(other.Param());
  if (other.handle_ == nullptr) {
    Release();
    return *this;
  }
  // The new font is counted before the old one is let go, and the context gets the new one in
  // between, so a font still selected is never deleted. previous_ stays as it is: it names the
  // font displaced when the output began, not the one replaced here.
  Share(other.handle_);
  platform::Font* old = handle_;
  handle_ = other.handle_;
  if (dc_ != nullptr) dc_->SelectFont(handle_);
  Let(old);
  return *this;
}

RvFont& RvFont::operator=(const RvFontParam& param) {
  SetParam(param);
  RenewHandle();
  return *this;
}

bool RvFont::Create() {
  if (handle_ == nullptr) handle_ = Acquire(Param());
  return handle_ != nullptr;
}

void RvFont::Release() {
  // The font must be out of the context first, since Let may delete it.
  EndTextOut();
  Let(handle_);
  handle_ = nullptr;
}

void RvFont::RenewHandle() {
  if (handle_ == nullptr) return;
  // Puts the displaced font back for the moment, so that the old font is not selected when Let
  // deletes it.
  if (dc_ != nullptr) dc_->SelectFont(previous_);
  // The new font first: unchanged parameters then find the old one in the
  // cache and keep it.
  platform::Font* renewed = Acquire(Param());
  Let(handle_);
  handle_ = renewed;
  if (dc_ == nullptr) return;
  if (handle_ != nullptr) {
    previous_ = dc_->SelectFont(handle_);
  } else {
    // No font could be made, so this one is no longer created. The context already has its
    // displaced font back, and the output ends here.
    dc_ = nullptr;
    previous_ = nullptr;
  }
}

void RvFont::SetCharset(std::uint8_t charset) {
  charset_ = charset;
  RenewHandle();
}
void RvFont::SetName(const RvString& name) {
  name_ = name;
  RenewHandle();
}
void RvFont::SetHeight(int height) {
  height_ = height;
  RenewHandle();
}
void RvFont::SetPitch(RvFontPitch pitch) {
  pitch_ = pitch;
  RenewHandle();
}
void RvFont::SetStyle(RvFontStyle style) {
  style_ = style;
  RenewHandle();
}
void RvFont::SetQuality(RvFontQuality quality) {
  quality_ = quality;
  RenewHandle();
}

bool RvFont::CheckStyle(int bit) const { return bit >= 0 && bit < 4 && style_[bit]; }

void RvFont::AddStyle(int bit) {
  // Tested here because bitset::set throws for a position out of range.
  if (bit < 0 || bit >= 4) return;
  style_.set(bit);
  RenewHandle();
}

void RvFont::DelStyle(int bit) {
  if (bit < 0 || bit >= 4) return;
  style_.reset(bit);
  RenewHandle();
}

namespace {

RvFontPitch PitchOf(TFontPitch pitch) {
  switch (pitch) {
    case fpVariable:
      return RvFontPitch::Variable;
    case fpFixed:
      return RvFontPitch::Fixed;
    default:
      return RvFontPitch::Default;
  }
}

RvFontStyle StyleOf(TFontStyles styles) {
  RvFontStyle style;
  style[kRvFontBold] = styles.Contains(fsBold);
  style[kRvFontItalic] = styles.Contains(fsItalic);
  style[kRvFontUnderline] = styles.Contains(fsUnderline);
  style[kRvFontStrikeOut] = styles.Contains(fsStrikeOut);
  return style;
}

RvFontParam ParamOf(const TFont& font, RvFontQuality quality) {
  RvFontParam p;
  p.charset = font.GetCharset();
  p.name = RvString(font.GetName().c_str(), static_cast<unsigned>(font.GetName().Length()));
  p.height = font.GetHeight();
  p.pitch = PitchOf(font.GetPitch());
  p.style = StyleOf(font.GetStyle());
  p.quality = quality;
  return p;
}

// Uses the same key and face rules as the cache, including the cut to 31 bytes, but adds no entry,
// so each call makes a new font.
platform::Font* MakeUncached(const TFont* font, RvFontQuality quality) {
  if (font == nullptr) return nullptr;
  return platform::CreateFont(LogFontOf(KeyOf(ParamOf(*font, quality))));
}

}  // namespace

void RvFont::CopyFromTFont(const TFont* font) {
  if (font == nullptr) return;
  RvFontParam p = ParamOf(*font, quality_);
  SetParam(p);
  RenewHandle();
}

void RvFont::CopyFromTFont(const TFont* font, RvFontQuality quality) {
  if (font == nullptr) return;
  // Stored first because the other overload reads quality_; the handle is then renewed once, not
  // twice.
  quality_ = quality;
  CopyFromTFont(font);
}

platform::Font* GetAntiAliasedFont(const TFont* font) { return MakeUncached(font, RvFontQuality::Antialiased); }

platform::Font* GetNonAntiAliasedFont(const TFont* font) {
  return MakeUncached(font, RvFontQuality::NonAntialiased);
}

// Copies the description only: the given handle is neither kept nor counted nor deleted. A created
// font then takes its own from the cache.
void RvFont::CopyFromHandle(platform::Font* handle) {
  platform::LogFont lf;
  if (handle == nullptr || handle == handle_ || !platform::GetFontSpec(handle, &lf)) return;
  charset_ = lf.charset;
  // strnlen stops at the end of the array, so a face name that fills it without a terminator is
  // read correctly.
  name_ = RvString(lf.faceName, static_cast<unsigned>(strnlen(lf.faceName, sizeof lf.faceName)));
  height_ = lf.height;
  // The low two bits hold the pitch; the bits above them describe the family and are dropped.
  switch (lf.pitchAndFamily & 3) {
    case platform::kFixedPitch:
      pitch_ = RvFontPitch::Fixed;
      break;
    case platform::kVariablePitch:
      pitch_ = RvFontPitch::Variable;
      break;
    default:
      pitch_ = RvFontPitch::Default;
      break;
  }
  style_.reset();
  // Only the exact bold weight counts as bold; any other weight becomes normal.
  style_[kRvFontBold] = lf.weight == platform::kFwBold;
  style_[kRvFontItalic] = lf.italic;
  style_[kRvFontUnderline] = lf.underline;
  style_[kRvFontStrikeOut] = lf.strikeOut;
  quality_ = lf.quality >= 1 && lf.quality <= 4 ? static_cast<RvFontQuality>(lf.quality)
                                                : RvFontQuality::Default;
  RenewHandle();
}

bool RvFont::StartTextOut(platform::DrawContext* dc, unsigned long colour) {
  if (handle_ == nullptr || dc == nullptr) return false;
  // Ends a running output first. Starting again on the same context would otherwise record this
  // very font as the displaced one.
  EndTextOut();
  previous_ = dc->SelectFont(handle_);
  dc_ = dc;
  dc->SetBkMode(platform::BkMode::Transparent);
  dc->SetTextColor(static_cast<platform::ColorRef>(DWORD2COLORREF(colour)));
  return true;
}

// Does nothing when no output runs, so it may be called repeatedly. The context must still exist,
// also when the destructor gets here through Release. Only the font is put back, not the
// background mode or the text colour.
void RvFont::EndTextOut() {
  if (dc_ == nullptr) return;
  dc_->SelectFont(previous_);
  dc_ = nullptr;
  previous_ = nullptr;
}

// The colour goes straight to the context and is not remembered, so outside text output the call
// has no effect.
void RvFont::SetColor(unsigned long colour) {
  if (dc_ != nullptr) dc_->SetTextColor(static_cast<platform::ColorRef>(DWORD2COLORREF(colour)));
}

bool RvFont::GetExtentPoint(const char* text, int length, RvSize* size) {
  if (dc_ == nullptr || size == nullptr) return false;
  return platform::GetTextExtent(dc_, text, length, &size->cx, &size->cy);
}

bool RvFont::GetExtentPoint(const RvString& text, RvSize* size) {
  return GetExtentPoint(text.c_str(), text.Length(), size);
}

bool RvFont::Write(int x, int y, const char* text, int length) {
  return dc_ != nullptr && platform::TextOut(dc_, x, y, text, length);
}

bool RvFont::Write(int x, int y, const RvString& text) { return Write(x, y, text.c_str(), text.Length()); }

int _RVDBG_GetFontSize() {
  FontCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  return static_cast<int>(cache.list.size());
}

// Fills at most max elements of out and returns how many. With 5 entries and max 3 it gives the
// three oldest and returns 3.
int _RVDBG_GetFontList(RvFontParam* out, int max) {
  if (out == nullptr || max <= 0) return 0;
  std::vector<_FontData> copy;
  {
    FontCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    for (std::size_t i = 0; i < cache.list.size() && static_cast<int>(i) < max; ++i) {
      // Copied by value, because an entry may be deleted as soon as the lock is open; the copied
      // handle is not used.
      copy.push_back(*cache.list[i]);
    }
  }
  // Strings are made after the cache lock is let go: it stays a leaf.
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const _FontData& e = copy[i];
    out[i].charset = e.charset;
    out[i].name = RvString(e.face);
    out[i].height = e.height;
    out[i].pitch = static_cast<RvFontPitch>(e.pitch);
    out[i].style = e.style;
    out[i].quality = static_cast<RvFontQuality>(e.quality);
  }
  return static_cast<int>(copy.size());
}
