#include "graphics/Rvpng.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbcopy.h"

namespace {

using rvpicture::ArrayBytes;
using rvpicture::OutArray;

bool FormatOk(RvPixFormat fmt) { return fmt >= 1 && fmt <= 7; }

// libpng errors leave through its own jump, silently: a picture that does not
// decode is a false result, never a message.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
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
  bool wantImage = false;

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int channels = 0;
  size_t rowBytes = 0;
  png_color palette[256] = {};
  int paletteCount = 0;
  unsigned char* image = nullptr;
  png_bytep* rows = nullptr;

  PngRead() = default;
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
  ~PngRead() {
    std::free(rows);
    std::free(image);
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }

  bool Create() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png) info = png_create_info_struct(png);
    return info != nullptr;
  }
};

// The header, and with wantImage the whole image and the rest of the file,
// through libpng; false when libpng or a check stops it. Holds nothing that
// needs destroying, since a libpng error jumps straight back here.
bool ReadPngFile(PngRead& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, r.stream, PngReadFn);
  png_set_sig_bytes(r.png, 8);
  png_set_user_limits(r.png, rvpicture::kMaxSide, rvpicture::kMaxSide);
  png_read_info(r.png, r.info);
  int interlace = 0;
  png_get_IHDR(r.png, r.info, &r.width, &r.height, &r.bitDepth, &r.colorType, &interlace, nullptr, nullptr);
  if (!r.wantImage) return true;

  // Refused pictures are refused before anything is decoded.
  if (r.colorType == PNG_COLOR_TYPE_PALETTE && r.bitDepth != 8)
    png_error(r.png, "LoadPng Error:Bit Depth.Not Support");
  if (r.colorType == PNG_COLOR_TYPE_GRAY || r.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_error(r.png, "LoadPng Error:GrayScale.Not Support");

  if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(r.png, r.info, &entries, &count) == PNG_INFO_PLTE && entries) {
      r.paletteCount = std::clamp(count, 0, 256);
      std::memcpy(r.palette, entries, sizeof(png_color) * static_cast<size_t>(r.paletteCount));
    }
  }
  if (r.bitDepth == 16) png_set_strip_16(r.png);
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  r.rowBytes = png_get_rowbytes(r.png, r.info);
  r.channels = png_get_channels(r.png, r.info);
  if (r.rowBytes < static_cast<size_t>(r.width) * static_cast<size_t>(r.channels))
    png_error(r.png, "LoadPng Error:Row Size");

  r.image = static_cast<unsigned char*>(std::malloc(r.rowBytes * r.height));
  r.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * r.height));
  if (!r.image || !r.rows) png_error(r.png, "LoadPng MemoryAllocError");
  for (png_uint_32 y = 0; y < r.height; ++y) r.rows[y] = r.image + r.rowBytes * y;
  png_read_image(r.png, r.rows);
  std::free(r.rows);
  r.rows = nullptr;
  png_read_end(r.png, nullptr);
  return true;
}

// Turns the decoded image into the outputs, a row at a time through a row
// of B, G, R, A pixels and the format's converter.
bool ConvertPng(const PngRead& r, OutArray& pixels, OutArray& alpha, RvPixFormat fmt, const unsigned char* matte) {
  const int W = static_cast<int>(r.width);
  const int H = static_cast<int>(r.height);
  const int b = FormatAndDepthTable[fmt];
  const auto convert = RGBQUADcpyToProcTable[fmt];
  if (!convert) return false;
  // The A byte of the intermediate pixel carries the picture's alpha only
  // into the formats that hold one.
  const bool formatAlpha = fmt == pf32_8888 || fmt == pf16_4444;
  const unsigned char opaque = formatAlpha ? 255 : 0;

  std::unique_ptr<unsigned char[]> quad(new (std::nothrow) unsigned char[static_cast<size_t>(W) * 4]);
  std::unique_ptr<unsigned char[]> alphaRow(new (std::nothrow) unsigned char[static_cast<size_t>(W)]);
  if (!quad || !alphaRow) return false;
  if (pixels.Wanted() && !pixels.Prepare(ArrayBytes(W, H, b), true)) return false;
  if (alpha.Wanted() && !alpha.Prepare(ArrayBytes(W, H, 1), true)) return false;
  std::memset(alphaRow.get(), 255, static_cast<size_t>(W));

  unsigned char lut[256 * 4] = {};
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 256; ++i) {
      unsigned char* e = lut + i * 4;
      if (i < r.paletteCount) {
        e[0] = r.palette[i].blue;
        e[1] = r.palette[i].green;
        e[2] = r.palette[i].red;
      }
      e[3] = opaque;
    }
  }

  for (int y = 0; y < H; ++y) {
    const unsigned char* src = r.image + r.rowBytes * static_cast<size_t>(y);
    unsigned char* q = quad.get();
    if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
      for (int x = 0; x < W; ++x) std::memcpy(q + x * 4, lut + src[x] * 4, 4);
    } else if (r.channels == 3) {
      for (int x = 0; x < W; ++x, src += 3, q += 4) {
        q[0] = src[2];
        q[1] = src[1];
        q[2] = src[0];
        q[3] = opaque;
      }
    } else {
      unsigned char* a = alphaRow.get();
      for (int x = 0; x < W; ++x, src += 4, q += 4) {
        const unsigned char av = src[3];
        if (matte) {
          const unsigned char* m = matte + av * 256;
          q[0] = m[src[2]];
          q[1] = m[src[1]];
          q[2] = m[src[0]];
        } else {
          q[0] = src[2];
          q[1] = src[1];
          q[2] = src[0];
        }
        q[3] = formatAlpha ? av : 0;
        a[x] = av;
      }
    }
    if (pixels.Wanted()) convert(pixels.data + ArrayBytes(W, y, b), quad.get(), static_cast<unsigned>(W));
    if (alpha.Wanted()) std::memcpy(alpha.data + ArrayBytes(W, y, 1), alphaRow.get(), static_cast<size_t>(W));
  }
  return true;
}

bool LoadPngWith(RvStream* s, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
                 RvPixFormat fmt, bool whiteMat) {
  if (!FormatOk(fmt)) return false;
  const unsigned char* matte = nullptr;
  if (whiteMat && WhiteMatInit()) matte = RvWhiteMatTable::Block();
  if (!HasPngSignature(s)) return false;

  PngRead r;
  r.stream = s;
  r.wantImage = pixels || alpha;
  if (!r.Create() || !ReadPngFile(r)) return false;
  if (r.width < 1 || r.height < 1) return false;

  if (r.wantImage) {
    OutArray outPixels{pixels};
    OutArray outAlpha{alpha};
    if (!ConvertPng(r, outPixels, outAlpha, fmt, matte)) {
      outPixels.Discard();
      outAlpha.Discard();
      return false;
    }
    outPixels.Commit();
    outAlpha.Commit();
  }
  if (width) *width = static_cast<int>(r.width);
  if (height) *height = static_cast<int>(r.height);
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
