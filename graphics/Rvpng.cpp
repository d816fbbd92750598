#include "graphics/Rvpng.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbcopy.h"

namespace {

bool FormatOk(RvPixFormat fmt) { return fmt >= 1 && fmt <= 7; }

// libpng errors leave through its own jump, silently: a picture that does not
// decode is a false result, never a message. The text is kept for tools.
[[noreturn]] void PngError(png_structp png, png_const_charp text) {
  try {
    rvpicture::LastDecodeErrorText() = text ? text : "";
  } catch (...) {  // no exception may cross libpng's frames
  }
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

void PngReadFn(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<RvStream*>(png_get_io_ptr(png));
  while (length > 0) {
    const int n = static_cast<int>(std::min<size_t>(length, INT_MAX));
    if (s->Read(data, n) != n) png_error(png, "Png Error. Read Error.");
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void PngWriteFn(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<RvStream*>(png_get_io_ptr(png));
  while (length > 0) {
    const int n = static_cast<int>(std::min<size_t>(length, INT_MAX));
    if (s->Write(data, n) != n) png_error(png, "Png Error. Write Error.");
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void PngFlushFn(png_structp) {}

bool HasPngSignature(RvStream* s) {
  png_byte sig[8];
  return s && s->Read(sig, 8) == 8 && png_sig_cmp(sig, 0, 8) == 0;
}

// One read: the libpng structures and everything allocated under them. It
// lives outside the function that sets the jump point, so its fields keep
// their values when an error jumps back.
struct PngRead {
  RvStream* stream = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  RvPixFormat fmt = pfNone;
  rvpicture::RowTarget* pixelTarget = nullptr;
  rvpicture::RowTarget* alphaTarget = nullptr;
  const unsigned char* matte = nullptr;  // the white-matte table, or null

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int channels = 0;
  size_t rowBytes = 0;
  unsigned char* image = nullptr;  // the decoded rows: one, or all of an interlaced picture
  png_bytep* rows = nullptr;
  unsigned char* quad = nullptr;      // one row of B, G, R, A pixels
  unsigned char* alphaRow = nullptr;  // one row of alpha values
  unsigned char lut[256 * 4] = {};    // palette entries as B, G, R, A
  unsigned char* pixelRow0 = nullptr;
  std::ptrdiff_t pixelPitch = 0;
  unsigned char* alphaRow0 = nullptr;
  std::ptrdiff_t alphaPitch = 0;

  PngRead() = default;
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
  ~PngRead() {
    std::free(alphaRow);
    std::free(quad);
    std::free(rows);
    std::free(image);
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }

  bool Create() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png) info = png_create_info_struct(png);
    return info != nullptr;
  }
  bool WantImage() const { return pixelTarget || alphaTarget; }
};

inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Turns decoded row y into the outputs through a row of B, G, R, A pixels
// and the format's converter. The A byte carries the picture's alpha only
// into the formats that hold one. The converters of the 32-bit formats copy
// the four bytes unchanged, so for them the row is built in place.
void ConvertRow(PngRead& r, const unsigned char* src, png_uint_32 y) {
  const png_uint_32 W = r.width;
  const bool formatAlpha = r.fmt == pf32_8888 || r.fmt == pf16_4444;
  const bool inPlace = r.pixelRow0 && FormatAndDepthTable[r.fmt] == 4;
  unsigned char* const dst = r.pixelRow0 ? r.pixelRow0 + r.pixelPitch * y : nullptr;
  unsigned char* const q = inPlace ? dst : r.quad;
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (png_uint_32 x = 0; x < W; ++x) std::memcpy(q + x * 4, r.lut + src[x] * 4, 4);
  } else if (r.channels == 3) {
    const uint32_t opaque = formatAlpha ? 0xFF000000u : 0;
    for (png_uint_32 x = 0; x < W; ++x, src += 3)
      Store32(q + x * 4, opaque | uint32_t{src[0]} << 16 | uint32_t{src[1]} << 8 | src[2]);
  } else if (r.matte) {
    unsigned char* a = r.alphaRow;
    for (png_uint_32 x = 0; x < W; ++x, src += 4) {
      const unsigned char av = src[3];
      const unsigned char* m = r.matte + av * 256;
      unsigned char* p = q + x * 4;
      p[0] = m[src[2]];
      p[1] = m[src[1]];
      p[2] = m[src[0]];
      p[3] = formatAlpha ? av : 0;
      a[x] = av;
    }
  } else {
    const uint32_t keep = formatAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (png_uint_32 x = 0; x < W; ++x) {
      const uint32_t v = Load32(src + x * 4);  // R, G, B, A
      Store32(q + x * 4, ((v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16) & keep);
    }
    if (r.alphaRow0)
      for (png_uint_32 x = 0; x < W; ++x) r.alphaRow[x] = src[x * 4 + 3];
  }
  if (dst && !inPlace) RGBQUADcpyToProcTable[r.fmt](dst, r.quad, W);
  if (r.alphaRow0) std::memcpy(r.alphaRow0 + r.alphaPitch * y, r.alphaRow, W);
}

// The header, and when an output is wanted the whole picture and the rest
// of the file, through libpng; false when libpng or a check stops it. Holds
// nothing that needs destroying, since a libpng error jumps straight back.
bool ReadPngFile(PngRead& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, r.stream, PngReadFn);
  png_set_sig_bytes(r.png, 8);
  png_set_user_limits(r.png, rvpicture::kMaxSide, rvpicture::kMaxSide);
  png_read_info(r.png, r.info);
  int interlace = 0;
  png_get_IHDR(r.png, r.info, &r.width, &r.height, &r.bitDepth, &r.colorType, &interlace, nullptr, nullptr);
  if (!r.WantImage()) return true;

  // Refused pictures are refused before anything is decoded.
  if (r.colorType == PNG_COLOR_TYPE_PALETTE && r.bitDepth != 8)
    png_error(r.png, "LoadPng Error:Bit Depth.Not Support");
  if (r.colorType == PNG_COLOR_TYPE_GRAY || r.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_error(r.png, "LoadPng Error:GrayScale.Not Support");
  if (!RGBQUADcpyToProcTable[r.fmt]) png_error(r.png, "LoadPng Error:Format");

  const bool formatAlpha = r.fmt == pf32_8888 || r.fmt == pf16_4444;
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
    // An index beyond the palette reads as black.
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(r.png, r.info, &entries, &count) != PNG_INFO_PLTE || !entries) count = 0;
    for (int i = 0; i < 256; ++i) {
      unsigned char* e = r.lut + i * 4;
      if (i < count) {
        e[0] = entries[i].blue;
        e[1] = entries[i].green;
        e[2] = entries[i].red;
      }
      e[3] = formatAlpha ? 255 : 0;
    }
  }
  if (r.bitDepth == 16) png_set_strip_16(r.png);
  const int passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  r.rowBytes = png_get_rowbytes(r.png, r.info);
  r.channels = png_get_channels(r.png, r.info);
  if (r.rowBytes < static_cast<size_t>(r.width) * static_cast<size_t>(r.channels))
    png_error(r.png, "LoadPng Error:Row Size");

  // An interlaced picture is complete only after its last pass; any other
  // is converted a row at a time.
  const png_uint_32 held = passes > 1 ? r.height : 1;
  r.image = static_cast<unsigned char*>(std::malloc(r.rowBytes * held));
  r.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * held));
  r.quad = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(r.width) * 4));
  r.alphaRow = static_cast<unsigned char*>(std::malloc(r.width));
  if (!r.image || !r.rows || !r.quad || !r.alphaRow) png_error(r.png, "LoadPng MemoryAllocError");
  std::memset(r.alphaRow, 255, r.width);
  for (png_uint_32 y = 0; y < held; ++y) r.rows[y] = r.image + r.rowBytes * y;

  const int W = static_cast<int>(r.width);
  const int H = static_cast<int>(r.height);
  if (r.pixelTarget) {
    r.pixelRow0 = r.pixelTarget->Begin(W, H, FormatAndDepthTable[r.fmt], r.pixelPitch);
    if (!r.pixelRow0) png_error(r.png, "LoadPng MemoryAllocError");
  }
  if (r.alphaTarget) {
    r.alphaRow0 = r.alphaTarget->Begin(W, H, 1, r.alphaPitch);
    if (!r.alphaRow0) png_error(r.png, "LoadPng MemoryAllocError");
  }
  if (passes > 1) {
    png_read_image(r.png, r.rows);
    for (png_uint_32 y = 0; y < r.height; ++y) ConvertRow(r, r.rows[y], y);
  } else {
    for (png_uint_32 y = 0; y < r.height; ++y) {
      png_read_row(r.png, r.image, nullptr);
      ConvertRow(r, r.image, y);
    }
  }
  png_read_end(r.png, nullptr);
  return true;
}

bool LoadPngWith(RvStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
                 RvPixFormat fmt, bool whiteMat) {
  rvpicture::ArrayTarget outPixels(pixels);
  rvpicture::ArrayTarget outAlpha(alpha);
  if (!rvpicture::DecodePng(s, fmt, pixels ? &outPixels : nullptr, alpha ? &outAlpha : nullptr, whiteMat, width,
                            height))
    return false;
  outPixels.Commit();
  outAlpha.Commit();
  return true;
}

// One write: the libpng structures, outside the frame of the jump point.
struct PngWrite {
  RvStream* stream = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int width = 0;
  int height = 0;
  bool withAlpha = false;
  png_bytep* rows = nullptr;  // null: header only

  PngWrite() = default;
  PngWrite(const PngWrite&) = delete;
  PngWrite& operator=(const PngWrite&) = delete;
  ~PngWrite() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

bool WritePngFile(PngWrite& w) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, w.stream, PngWriteFn, PngFlushFn);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(w.width), static_cast<png_uint_32>(w.height), 8,
               w.withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  if (!w.rows) return true;
  png_write_image(w.png, w.rows);
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

bool rvpicture::DecodePng(RvStream* s, RvPixFormat fmt, RowTarget* pixels, RowTarget* alpha, bool whiteMat,
                          int* width, int* height) {
  rvpicture::LastDecodeErrorText().clear();
  if (!FormatOk(fmt)) return false;
  const unsigned char* matte = nullptr;
  if (whiteMat && WhiteMatInit()) matte = RvWhiteMatTable::Block();
  if (!HasPngSignature(s)) return false;

  PngRead r;
  r.stream = s;
  r.fmt = fmt;
  r.pixelTarget = pixels;
  r.alphaTarget = alpha;
  r.matte = matte;
  if (!r.Create() || !ReadPngFile(r)) return false;
  if (width) *width = static_cast<int>(r.width);
  if (height) *height = static_cast<int>(r.height);
  return true;
}

bool LoadPng(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt) {
  return LoadPngWith(s, pixels, nullptr, width, height, fmt, false);
}

bool LoadPng(RvStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
             RvPixFormat fmt) {
  return LoadPngWith(s, pixels, alpha, width, height, fmt, false);
}

bool LoadPngWhiteMat(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt) {
  return LoadPngWith(s, pixels, nullptr, width, height, fmt, true);
}

bool LoadPngWhiteMat(RvStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
                     RvPixFormat fmt) {
  return LoadPngWith(s, pixels, alpha, width, height, fmt, true);
}

int ChkChannelPng(RvStream* s) {
  if (!HasPngSignature(s)) return 0;
  PngRead r;
  r.stream = s;
  if (!r.Create() || !ReadPngFile(r)) return 0;
  switch (r.colorType) {
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

bool SavePng(RvStream* s, unsigned char* pixels, int width, int height, RvPixFormat fmt) {
  return SavePng(s, pixels, nullptr, width, height, fmt);
}

bool SavePng(RvStream* s, unsigned char* pixels, unsigned char* alpha, int width, int height, RvPixFormat fmt) {
  if (!FormatOk(fmt) || !s) return false;
  if (width < 1 || height < 1) return false;
  const int b = FormatAndDepthTable[fmt];
  const auto convert = RGBTRIPLEcpyFromProcTable[fmt];
  if (!convert) return false;

  // The whole RGB(A) image is built before libpng writes anything, so that
  // a failed allocation leaves the stream untouched.
  std::unique_ptr<unsigned char[]> image;
  std::unique_ptr<png_bytep[]> rows;
  if (pixels) {
    const int unit = alpha ? 4 : 3;
    size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<size_t>(unit), &bytes))
      return false;
    image.reset(new (std::nothrow) unsigned char[bytes]);
    rows.reset(new (std::nothrow) png_bytep[static_cast<size_t>(height)]);
    std::unique_ptr<unsigned char[]> triples(new (std::nothrow) unsigned char[static_cast<size_t>(width) * 3]);
    if (!image || !rows || !triples) return false;
    for (int y = 0; y < height; ++y) {
      const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
      convert(triples.get(), pixels + row * static_cast<size_t>(b), static_cast<unsigned>(width));
      unsigned char* out = image.get() + row * static_cast<size_t>(unit);
      rows[static_cast<size_t>(y)] = out;
      const unsigned char* t = triples.get();
      const unsigned char* a = alpha ? alpha + row : nullptr;
      for (int x = 0; x < width; ++x, t += 3, out += unit) {
        out[0] = t[2];
        out[1] = t[1];
        out[2] = t[0];
        if (a) out[3] = a[x];
      }
    }
  }

  PngWrite w;
  w.stream = s;
  w.width = width;
  w.height = height;
  w.withAlpha = alpha != nullptr;
  w.rows = rows.get();
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.info) return false;
  return WritePngFile(w);
}

namespace {

std::atomic<const unsigned char*> whiteMatBlock{nullptr};
std::once_flag whiteMatOnce;
std::unique_ptr<unsigned char[]> whiteMatStorage;  // freed when the program ends

void MakeWhiteMat() {
  std::unique_ptr<unsigned char[]> t(new unsigned char[65536]);  // throws: the once may run again
  std::memset(t.get(), 0, 256);
  for (int a = 1; a < 256; ++a)
    for (int v = 0; v < 256; ++v) {
      // A stored colour darker than any colour laid over white with this
      // alpha can give has no un-matted colour: it becomes 0.
      const int q = (255 * (a + v) - 65025) / a;
      t[a * 256 + v] = static_cast<unsigned char>(q < 0 ? 0 : q);
    }
  whiteMatStorage = std::move(t);
  whiteMatBlock.store(whiteMatStorage.get(), std::memory_order_release);
}

}  // namespace

const unsigned char* RvWhiteMatTable::Block() { return whiteMatBlock.load(std::memory_order_acquire); }

bool WhiteMatInit() {
  try {
    std::call_once(whiteMatOnce, MakeWhiteMat);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return RvWhiteMatTable::Block() != nullptr;
}
