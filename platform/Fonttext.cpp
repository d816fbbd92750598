#include "platform/Fonttext.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Codepage.h"

namespace platform {

namespace {

// Larger em sizes than this are refused: no screen needs them, and their
// glyph bitmaps would be megabytes each.
constexpr int kMaxEm = 2048;
// The cell height that height 0 asks for.
constexpr int kDefaultCellHeight = 16;
// The slant of synthesised italics (about 12 degrees, in 16.16).
constexpr FT_Fixed kItalicShear = 0x0366A;

const char kFallbackFamily[] = "IPAGothic";

// Face names the game data uses, and the installed families that stand in for
// them. `fixed` marks the families whose text is laid out in columns.
struct Alias {
  const char* name;  // UTF-8
  const char* family;
  bool fixed;
};
constexpr Alias kAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic", true},     {"MS Gothic", "IPAGothic", true},
    {"ＭＳ Ｐゴシック", "IPAPGothic", false}, {"MS PGothic", "IPAPGothic", false},
    {"MS UI Gothic", "IPAPGothic", false},    {"ＭＳ 明朝", "IPAMincho", true},
    {"MS Mincho", "IPAMincho", true},         {"ＭＳ Ｐ明朝", "IPAPMincho", false},
    {"MS PMincho", "IPAPMincho", false},      {"IPAGothic", "IPAGothic", true},
    {"IPAMincho", "IPAMincho", true},
};

std::string FoldAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

int RoundDiv(std::int64_t num, std::int64_t den) {
  return static_cast<int>((num >= 0 ? num + den / 2 : num - den / 2) / den);
}

// A stretch of covered pixels in one row of a glyph.
struct Run {
  int y;
  int x;
  int length;
};

struct Glyph {
  int left = 0;  // from the pen position to the bitmap's first column
  int top = 0;   // from the baseline up to the bitmap's first row
  int width = 0;
  int rows = 0;
  int advance = 0;
  std::vector<std::uint8_t> coverage;  // rows x width, 0 to 255
  std::vector<Run> runs;               // the covered pixels, row by row
};

struct StrikeKey {
  int em;
  bool mono;
  bool italic;
  bool bold;
  auto operator<=>(const StrikeKey&) const = default;
};

class Face;

// One face at one size and rendering: the FreeType size object and the glyphs
// rendered with it. Shared by every font that renders alike; the glyph table
// is guarded by the face's lock.
class Strike {
 public:
  Strike(Face* face, StrikeKey key, FT_Size size, const FontMetrics& metrics)
      : face(face), key(key), size(size), metrics(metrics) {}
  ~Strike();
  Strike(const Strike&) = delete;
  Strike& operator=(const Strike&) = delete;

  Face* const face;
  const StrikeKey key;
  const FT_Size size;
  const FontMetrics metrics;
  int underline_top = 0;  // rows below the baseline
  int underline_rows = 1;
  int strike_top = 0;  // rows above the baseline
  int strike_rows = 1;
  std::unordered_map<char32_t, Glyph> glyphs;  // element addresses stay put
};

// One loaded font file. FreeType faces must not be used by two threads at
// once, so every use goes through `lock`; faces live as long as the process.
class Face {
 public:
  std::mutex lock;
  FT_Face ft = nullptr;
  std::string family;
  std::string file;
  int upem = 0;
  int win_ascent = 0;
  int win_descent = 0;
  int strike_position = 0;
  int strike_size = 0;
  std::map<StrikeKey, std::weak_ptr<Strike>> strikes;
};

Strike::~Strike() {
  std::lock_guard<std::mutex> hold(face->lock);
  FT_Done_Size(size);
  auto it = face->strikes.find(key);
  if (it != face->strikes.end() && it->second.expired()) face->strikes.erase(it);
}

// The FreeType library, fontconfig and the loaded faces. Its lock is never
// held while a face's lock is taken, nor the other way round.
class Registry {
 public:
  // The face for a face name (code page 932), loading it on first use; null
  // when no font file can be had.
  Face* FaceFor(const char* face_name);
  // Gives fontconfig's configuration back at exit; later lookups find no file.
  void EndLookups();
  // Reads the configuration when no lookup did yet.
  void LoadConfig();

 private:
  Face* LoadFamily(const std::string& family, bool fixed);
  std::string FindFile(const std::string& family, int* index);
  void LoadConfigLocked();

  std::mutex lock_;
  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  bool config_tried_ = false;
  std::map<std::string, std::unique_ptr<Face>> faces_;  // by family
  std::map<std::string, Face*> names_;                  // folded face name -> face
  std::set<std::string> warned_;
};

Registry& Fonts() {
  // Never destroyed: fonts may still be in use while static objects go.
  static Registry* registry = new Registry;
  return *registry;
}

void Registry::EndLookups() {
  std::lock_guard<std::mutex> hold(lock_);
  if (config_ != nullptr) FcConfigDestroy(config_);
  config_ = nullptr;
  config_tried_ = true;
}

void Registry::LoadConfigLocked() {
  if (config_tried_) return;
  config_tried_ = true;
  config_ = FcInitLoadConfigAndFonts();
}

void Registry::LoadConfig() {
  std::lock_guard<std::mutex> hold(lock_);
  LoadConfigLocked();
}

// The thread of PrepareFontLookups.
std::mutex g_prepare_lock;
std::thread g_prepare;

// Fontconfig keeps parts of its configuration where a leak check cannot see
// them, so the configuration is given back when the program ends (after a
// preparation still reading it).
struct EndLookupsAtExit {
  ~EndLookupsAtExit() {
    {
      std::lock_guard<std::mutex> hold(g_prepare_lock);
      if (g_prepare.joinable()) g_prepare.join();
    }
    Fonts().EndLookups();
  }
} end_lookups_at_exit;

std::string Registry::FindFile(const std::string& family, int* index) {
  LoadConfigLocked();
  if (config_ == nullptr) return {};
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config_, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return {};
  // fontconfig always answers with something; only an exact family counts.
  bool same = false;
  FcChar8* value = nullptr;
  for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &value) == FcResultMatch; ++n) {
    if (FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
      same = true;
      break;
    }
  }
  std::string file;
  if (same && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
    file = reinterpret_cast<const char*>(value);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
  }
  FcPatternDestroy(match);
  return file;
}

bool ColumnsOf(FT_Face ft, std::string* why) {
  if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) != 0) {
    *why = "no Unicode character map";
    return false;
  }
  const long em = ft->units_per_EM;
  auto check = [&](std::string_view bytes, long want) {
    std::u16string text = Cp932ToUtf16(bytes);
    for (char16_t c : text) {
      FT_UInt index = FT_Get_Char_Index(ft, c);
      if (index == 0) continue;  // drawn as the missing-glyph box
      FT_Fixed advance = 0;
      if (FT_Get_Advance(ft, index, FT_LOAD_NO_SCALE, &advance) != 0 || advance != want) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "U+%04X advances %ld of %ld units, not %ld",
                      static_cast<unsigned>(c), static_cast<long>(advance), em, want);
        *why = buf;
        return false;
      }
    }
    return true;
  };
  std::string single, dual;
  for (int c = 0x20; c <= 0x7E; ++c) single.push_back(static_cast<char>(c));
  for (int c = 0xA1; c <= 0xDF; ++c) single.push_back(static_cast<char>(c));
  // Every double-byte code decodes to one UTF-16 unit (undefined ones to the
  // replacement character), so each pair is checked once.
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      dual.push_back(static_cast<char>(lead));
      dual.push_back(static_cast<char>(trail));
    }
  }
  if (em % 2 != 0) {
    *why = "an odd number of units per em";
    return false;
  }
  return check(single, em / 2) && check(dual, em);
}

Face* Registry::LoadFamily(const std::string& family, bool fixed) {
  auto known = faces_.find(family);
  if (known != faces_.end()) return known->second.get();
  if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    return nullptr;
  }
  int index = 0;
  std::string file = FindFile(family, &index);
  if (file.empty()) return nullptr;
  FT_Face ft = nullptr;
  if (FT_New_Face(library_, file.c_str(), index, &ft) != 0) {
    std::fprintf(stderr, "fonttext: cannot load %s (%s)\n", family.c_str(), file.c_str());
    return nullptr;
  }
  std::string why;
  if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) != 0 || !FT_IS_SCALABLE(ft) ||
      (fixed && !ColumnsOf(ft, &why))) {
    std::fprintf(stderr, "fonttext: %s (%s) cannot be used for text laid out in columns: %s\n",
                 family.c_str(), file.c_str(),
                 why.empty() ? "not a scalable Unicode font" : why.c_str());
    FT_Done_Face(ft);
    return nullptr;
  }
  auto face = std::make_unique<Face>();
  face->ft = ft;
  face->family = family;
  face->file = file;
  face->upem = ft->units_per_EM;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    face->win_ascent = os2->usWinAscent;
    face->win_descent = os2->usWinDescent;
    face->strike_position = os2->yStrikeoutPosition;
    face->strike_size = os2->yStrikeoutSize;
  } else {
    face->win_ascent = ft->ascender;
    face->win_descent = -ft->descender;
  }
  if (face->strike_size <= 0) {
    face->strike_position = face->upem * 3 / 10;
    face->strike_size = ft->underline_thickness > 0 ? ft->underline_thickness : face->upem / 20;
  }
  Face* raw = face.get();
  faces_.emplace(family, std::move(face));
  return raw;
}

}  // namespace

void PrepareFontLookups() {
  std::lock_guard<std::mutex> hold(g_prepare_lock);
  if (g_prepare.joinable()) return;
  try {
    g_prepare = std::thread([] { Fonts().LoadConfig(); });
  } catch (const std::system_error&) {
    // No thread: the first font reads the configuration itself.
  }
}

namespace {

Face* Registry::FaceFor(const char* face_name) {
  std::string name = Cp932ToUtf8(std::string_view(face_name, strnlen(face_name, 31)));
  std::string folded = FoldAscii(name);
  std::lock_guard<std::mutex> hold(lock_);
  auto known = names_.find(folded);
  if (known != names_.end()) return known->second;

  Face* face = nullptr;
  const Alias* alias = nullptr;
  for (const Alias& a : kAliases) {
    if (FoldAscii(a.name) == folded) alias = &a;
  }
  if (alias != nullptr) {
    face = LoadFamily(alias->family, alias->fixed);
  } else if (!name.empty()) {
    face = LoadFamily(name, false);
  }
  if (face == nullptr && (alias == nullptr || std::strcmp(alias->family, kFallbackFamily) != 0)) {
    if (warned_.insert(folded).second) {
      std::fprintf(stderr, "fonttext: no font for the face \"%s\"; using %s\n", name.c_str(),
                   kFallbackFamily);
    }
    face = LoadFamily(kFallbackFamily, true);
  }
  if (face == nullptr) {
    std::fprintf(stderr, "fonttext: the font %s is not installed\n", kFallbackFamily);
  }
  names_.emplace(folded, face);
  return face;
}

std::shared_ptr<Strike> StrikeFor(Face* face, StrikeKey key) {
  std::lock_guard<std::mutex> hold(face->lock);
  auto it = face->strikes.find(key);
  if (it != face->strikes.end()) {
    if (auto alive = it->second.lock()) return alive;
  }
  FT_Size size = nullptr;
  if (FT_New_Size(face->ft, &size) != 0) return nullptr;
  if (FT_Activate_Size(size) != 0 || FT_Set_Pixel_Sizes(face->ft, 0, key.em) != 0) {
    FT_Done_Size(size);
    return nullptr;
  }
  FontMetrics m;
  m.em = key.em;
  m.ascent = RoundDiv(std::int64_t{face->win_ascent} * key.em, face->upem);
  m.descent = RoundDiv(std::int64_t{face->win_descent} * key.em, face->upem);
  m.height = m.ascent + m.descent;
  auto strike = std::make_shared<Strike>(face, key, size, m);
  int thickness =
      std::max(1, RoundDiv(std::int64_t{face->ft->underline_thickness} * key.em, face->upem));
  strike->underline_rows = thickness;
  strike->underline_top = std::clamp(
      RoundDiv(-std::int64_t{face->ft->underline_position} * key.em, face->upem) - thickness / 2, 1,
      std::max(1, m.descent - thickness));
  strike->strike_rows = std::max(1, RoundDiv(std::int64_t{face->strike_size} * key.em, face->upem));
  strike->strike_top = RoundDiv(std::int64_t{face->strike_position} * key.em, face->upem);
  face->strikes[key] = strike;
  return strike;
}

// Renders one character; the face's lock is held.
void Render(Strike& s, char32_t code, Glyph* g) {
  FT_Face ft = s.face->ft;
  if (FT_Activate_Size(s.size) != 0) return;
  FT_UInt index = FT_Get_Char_Index(ft, code);
  // Grey output takes the light (vertical-only) hinting: the full hinter
  // stretches descenders into a row below the cell.
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (s.key.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT);
  if (FT_Load_Glyph(ft, index, flags) != 0) return;
  FT_GlyphSlot slot = ft->glyph;
  // The unhinted advance, rounded: half-width characters of a fixed-pitch
  // face then advance exactly half the em at every even size.
  g->advance = static_cast<int>((slot->linearHoriAdvance + 0x8000) >> 16);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && s.key.italic) {
    FT_Matrix shear = {0x10000, kItalicShear, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  if (FT_Render_Glyph(slot, s.key.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  int width = static_cast<int>(bm.width);
  int rows = static_cast<int>(bm.rows);
  int out_width = width + (s.key.bold && width > 0 ? 1 : 0);
  g->left = slot->bitmap_left;
  g->top = slot->bitmap_top;
  g->width = out_width;
  g->rows = rows;
  g->coverage.assign(static_cast<std::size_t>(out_width) * rows, 0);
  const unsigned char* top_row = bm.buffer;
  if (bm.pitch < 0) top_row -= static_cast<std::ptrdiff_t>(bm.pitch) * (rows - 1);
  for (int y = 0; y < rows; ++y) {
    const unsigned char* src = top_row + static_cast<std::ptrdiff_t>(bm.pitch) * y;
    std::uint8_t* dst = g->coverage.data() + static_cast<std::size_t>(y) * out_width;
    for (int x = 0; x < width; ++x) {
      int v = bm.pixel_mode == FT_PIXEL_MODE_MONO
                  ? ((src[x >> 3] >> (7 - (x & 7))) & 1) * 255
                  : (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.num_grays == 256
                         ? src[x]
                         : src[x] * 255 / std::max(1, bm.num_grays - 1));
      dst[x] = static_cast<std::uint8_t>(v);
    }
    if (s.key.bold) {
      // As the class library emboldens: the glyph once more, a pixel to the
      // right.
      for (int x = out_width - 1; x > 0; --x) dst[x] = std::max(dst[x], dst[x - 1]);
    }
  }
  if (s.key.bold) g->advance += 1;
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* row = g->coverage.data() + static_cast<std::size_t>(y) * out_width;
    for (int x = 0; x < out_width;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      int start = x;
      while (x < out_width && row[x] != 0) ++x;
      g->runs.push_back({y, start, x - start});
    }
  }
}

}  // namespace

class Font {
 public:
  LogFont spec;
  std::shared_ptr<Strike> strike;
};

namespace {

// The glyphs of a text, rendered as needed; null when the context has no font.
Strike* Lookup(DrawContext* dc, const char* text, int length, std::vector<const Glyph*>* glyphs) {
  Font* font = dc != nullptr ? dc->SelectedFont() : nullptr;
  if (font == nullptr || length < 0 || (text == nullptr && length > 0)) return nullptr;
  Strike& s = *font->strike;
  std::u16string units = Cp932ToUtf16(std::string_view(text ? text : "", length));
  glyphs->clear();
  glyphs->reserve(units.size());
  std::lock_guard<std::mutex> hold(s.face->lock);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    auto [it, fresh] = s.glyphs.try_emplace(code);
    if (fresh) Render(s, code, &it->second);
    glyphs->push_back(&it->second);
  }
  return &s;
}

std::int64_t Width(const std::vector<const Glyph*>& glyphs) {
  std::int64_t w = 0;
  for (const Glyph* g : glyphs) w += g->advance;
  return w;
}

// Writes n pixels of one run at p: the value itself (two-colour output) or
// the colour blended by each pixel's coverage, which is never 0 in a run.
void Span(DrawContext* dc, std::uint8_t* p, const std::uint8_t* cov, std::int64_t n, std::int64_t x,
          int y, ColorRef colour, std::uint32_t value, bool mono) {
  const int bpp = dc->BytesPerPixel();
  const std::uint8_t b0 = static_cast<std::uint8_t>(value),
                     b1 = static_cast<std::uint8_t>(value >> 8),
                     b2 = static_cast<std::uint8_t>(value >> 16);
  if (mono) {
    switch (bpp) {
      case 1:
        std::memset(p, b0, static_cast<std::size_t>(n));
        break;
      case 2:
        for (std::int64_t i = 0; i < n; ++i, p += 2) p[0] = b0, p[1] = b1;
        break;
      case 3:
        for (std::int64_t i = 0; i < n; ++i, p += 3) p[0] = b0, p[1] = b1, p[2] = b2;
        break;
      default: {
        const std::uint32_t v = value & 0xFFFFFF;
        for (std::int64_t i = 0; i < n; ++i, p += 4) std::memcpy(p, &v, 4);
        break;
      }
    }
    return;
  }
  switch (bpp) {
    case 1:
      for (std::int64_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(MixCoverage(p[i], b0, cov[i]));
      break;
    case 2:
      for (std::int64_t i = 0; i < n; ++i)
        dc->BlendPixel(static_cast<int>(x + i), y, colour, cov[i]);
      break;
    case 3:
      for (std::int64_t i = 0; i < n; ++i, p += 3) {
        p[0] = static_cast<std::uint8_t>(MixCoverage(p[0], b0, cov[i]));
        p[1] = static_cast<std::uint8_t>(MixCoverage(p[1], b1, cov[i]));
        p[2] = static_cast<std::uint8_t>(MixCoverage(p[2], b2, cov[i]));
      }
      break;
    default: {
      // Red and blue side by side in one word, green in another; the fourth
      // byte becomes 0 as under any text.
      const std::uint32_t c_rb = value & 0xFF00FF, c_g = value & 0x00FF00;
      for (std::int64_t i = 0; i < n; ++i, p += 4) {
        std::uint32_t w = static_cast<std::uint32_t>(CoverageWeight(cov[i]));
        std::uint32_t px;
        std::memcpy(&px, p, 4);
        std::uint32_t rb = (((px & 0xFF00FF) * (256 - w) + c_rb * w + 0x800080) >> 8) & 0xFF00FF;
        std::uint32_t g = (((px & 0x00FF00) * (256 - w) + c_g * w + 0x008000) >> 8) & 0x00FF00;
        std::uint32_t out = rb | g;
        std::memcpy(p, &out, 4);
      }
      break;
    }
  }
}

// Writes a glyph's covered pixels with its top left at (ox, oy), clipped to dc.
void Blit(DrawContext* dc, const Glyph& g, std::int64_t ox, std::int64_t oy, ColorRef colour,
          std::uint32_t value, bool mono) {
  const std::int64_t x0 = std::max<std::int64_t>(0, -ox);
  const std::int64_t y0 = std::max<std::int64_t>(0, -oy);
  const std::int64_t x1 = std::min<std::int64_t>(g.width, dc->Width() - ox);
  const std::int64_t y1 = std::min<std::int64_t>(g.rows, dc->Height() - oy);
  if (x0 >= x1 || y0 >= y1) return;
  for (const Run& r : g.runs) {
    if (r.y < y0 || r.y >= y1) continue;
    std::int64_t a = std::max<std::int64_t>(r.x, x0);
    std::int64_t b = std::min<std::int64_t>(r.x + r.length, x1);
    if (a >= b) continue;
    int x = static_cast<int>(ox + a), y = static_cast<int>(oy + r.y);
    Span(dc, dc->PixelAddress(x, y),
         g.coverage.data() + static_cast<std::size_t>(r.y) * g.width + a, b - a, x, y, colour,
         value, mono);
  }
}

void Bar(DrawContext* dc, std::int64_t x, std::int64_t width, std::int64_t top, int rows,
         std::uint32_t value) {
  std::int64_t left = std::max<std::int64_t>(x, 0);
  std::int64_t right = std::min<std::int64_t>(x + width, dc->Width());
  std::int64_t y0 = std::max<std::int64_t>(top, 0);
  std::int64_t y1 = std::min<std::int64_t>(top + rows, dc->Height());
  if (left >= right || y0 >= y1) return;
  dc->FillRect(static_cast<int>(left), static_cast<int>(y0), static_cast<int>(right - left),
               static_cast<int>(y1 - y0), value);
}

}  // namespace

Font* CreateFont(const LogFont& spec) {
  Face* face = Fonts().FaceFor(spec.faceName);
  if (face == nullptr) return nullptr;
  std::int64_t em;
  if (spec.height < 0) {
    em = -static_cast<std::int64_t>(spec.height);
  } else {
    std::int64_t cell = spec.height == 0 ? kDefaultCellHeight : spec.height;
    em = RoundDiv(std::min<std::int64_t>(cell, INT_MAX / 4) * face->upem,
                  face->win_ascent + face->win_descent);
  }
  if (em > kMaxEm) return nullptr;
  StrikeKey key{static_cast<int>(std::max<std::int64_t>(em, 1)),
                spec.quality == kNonAntialiasedQuality, spec.italic, spec.weight >= kFwSynthBold};
  auto strike = StrikeFor(face, key);
  if (!strike) return nullptr;
  auto* font = new Font;
  font->spec = spec;
  font->spec.faceName[sizeof font->spec.faceName - 1] = '\0';
  font->strike = std::move(strike);
  return font;
}

void DeleteFont(Font* font) {
  delete font;
}

bool GetFontSpec(const Font* font, LogFont* spec) {
  if (font == nullptr || spec == nullptr) return false;
  *spec = font->spec;
  return true;
}

bool GetFontMetrics(const Font* font, FontMetrics* metrics) {
  if (font == nullptr || metrics == nullptr) return false;
  *metrics = font->strike->metrics;
  return true;
}

std::string FontFamily(const Font* font) {
  return font ? font->strike->face->family : std::string();
}

bool GetTextExtent(DrawContext* dc, const char* text, int length, int* cx, int* cy) {
  std::vector<const Glyph*> glyphs;
  Strike* s = Lookup(dc, text, length, &glyphs);
  if (s == nullptr) return false;
  if (cx) *cx = static_cast<int>(std::min<std::int64_t>(Width(glyphs), INT_MAX));
  if (cy) *cy = s->metrics.height;
  return true;
}

bool TextOut(DrawContext* dc, int x, int y, const char* text, int length) {
  thread_local std::vector<const Glyph*> glyphs;
  Strike* s = Lookup(dc, text, length, &glyphs);
  if (s == nullptr) return false;
  const std::int64_t width = Width(glyphs);
  if (dc->GetBkMode() == BkMode::Opaque) {
    Bar(dc, x, width, y, s->metrics.height, dc->PixelValue(dc->BkColor()));
  }
  const ColorRef colour = dc->TextColor();
  const std::uint32_t value = dc->PixelValue(colour);
  const std::int64_t baseline = std::int64_t{y} + s->metrics.ascent;
  std::int64_t pen = x;
  for (const Glyph* g : glyphs) {
    Blit(dc, *g, pen + g->left, baseline - g->top, colour, value, s->key.mono);
    pen += g->advance;
  }
  const LogFont& spec = dc->SelectedFont()->spec;
  if (spec.underline) Bar(dc, x, width, baseline + s->underline_top, s->underline_rows, value);
  if (spec.strikeOut) Bar(dc, x, width, baseline - s->strike_top, s->strike_rows, value);
  return true;
}

bool KeepsColumns(const std::string& file, std::string* why) {
  std::string dummy;
  if (why == nullptr) why = &dummy;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    *why = "FreeType cannot start";
    return false;
  }
  FT_Face ft = nullptr;
  bool ok = false;
  if (FT_New_Face(library, file.c_str(), 0, &ft) != 0) {
    *why = "cannot load " + file;
  } else {
    ok = ColumnsOf(ft, why);
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
  return ok;
}

}  // namespace platform
