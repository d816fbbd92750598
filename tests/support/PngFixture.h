// PNG pictures made and read with libpng itself, for the decoder tests: a
// writer for every colour type and depth (interlaced or not, with tRNS and
// gAMA on request), byte-level damage to a file's chunks, and libpng's
// simplified reader as the reference decode.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace testpng {

using Bytes = std::vector<unsigned char>;

struct Spec {
  int width = 1;
  int height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;  // 0, 2, 3, 4 or 6
  int bitDepth = 8;
  bool interlace = false;
  int paletteSize = 0;  // type 3: entries written to PLTE
  bool trns = false;    // add a tRNS chunk (ignored by the decoder)
  bool gama = false;    // add a gAMA chunk of 1.0 (ignored by the decoder)
};

// Sample c (0-based channel, in PNG order: R, G, B, A or grey, alpha, or the
// palette index) of pixel (x, y), already within the spec's bit depth.
using SampleFn = std::function<unsigned(int x, int y, int c)>;

inline int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// A deterministic pattern that reaches every value of the depth.
inline unsigned Pattern(int x, int y, int c, int bitDepth) {
  unsigned v = static_cast<unsigned>(x * 37 + y * 101 + c * 59 + ((x ^ y) * 13)) * 2654435761u;
  v ^= v >> 15;
  return v & ((1u << bitDepth) - 1u);
}

// Palette entry i of the pictures made here: R, G, B.
inline void PaletteEntry(int i, unsigned char rgb[3]) {
  rgb[0] = static_cast<unsigned char>(i * 7 + 3);
  rgb[1] = static_cast<unsigned char>(255 - i);
  rgb[2] = static_cast<unsigned char>(i * 29 + 100);
}

namespace detail {
inline void Write(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
inline void Flush(png_structp) {}
inline void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void Quiet(png_structp, png_const_charp) {}

// Packs one row of samples at the given depth, big-endian for 16 bits.
inline void PackRow(const Spec& spec, const SampleFn& sample, int y, unsigned char* row) {
  const int ch = Channels(spec.colorType);
  const int bits = spec.bitDepth;
  const size_t rowBytes = (static_cast<size_t>(spec.width) * ch * bits + 7) / 8;
  std::memset(row, 0, rowBytes);
  size_t bit = 0;
  for (int x = 0; x < spec.width; ++x) {
    for (int c = 0; c < ch; ++c) {
      const unsigned v = sample(x, y, c);
      if (bits == 16) {
        row[bit / 8] = static_cast<unsigned char>(v >> 8);
        row[bit / 8 + 1] = static_cast<unsigned char>(v);
      } else if (bits == 8) {
        row[bit / 8] = static_cast<unsigned char>(v);
      } else {
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | (v << shift));
      }
      bit += static_cast<size_t>(bits);
    }
  }
}
}  // namespace detail

namespace detail {
// The libpng calls of a write; the objects they change live in the caller,
// so that they keep their values when an error jumps back here.
inline bool WritePng(png_structp png, png_infop info, const Spec& spec, std::vector<png_bytep>& rows,
                     const png_color* palette, Bytes& out, std::vector<unsigned char>& trnsAlpha,
                     png_color_16& trnsColour) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Palette indices beyond the palette are written on purpose.
  png_set_benign_errors(png, 1);
  png_set_write_fn(png, &out, Write, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height),
               spec.bitDepth, spec.colorType, spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (spec.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, spec.paletteSize);
  if (spec.gama) png_set_gAMA_fixed(png, info, PNG_GAMMA_LINEAR);
  if (spec.trns) {
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE)
      png_set_tRNS(png, info, trnsAlpha.data(), spec.paletteSize, nullptr);
    else if (!(spec.colorType & PNG_COLOR_MASK_ALPHA))
      png_set_tRNS(png, info, nullptr, 0, &trnsColour);
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}
}  // namespace detail

// A PNG file of packed rows at the spec's depth; empty when libpng refuses.
inline Bytes Encode(const Spec& spec, std::vector<png_bytep>& rows, const png_color* palette) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::Fail, detail::Quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<unsigned char> trnsAlpha(static_cast<size_t>(spec.paletteSize), 7);
  png_color_16 trnsColour{};
  if (!info || !detail::WritePng(png, info, spec, rows, palette, out, trnsAlpha, trnsColour)) out.clear();
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return out;
}

// A whole PNG file; an empty result when libpng refuses the spec.
inline Bytes Make(const Spec& spec, const SampleFn& sample) {
  const int ch = Channels(spec.colorType);
  const size_t rowBytes = (static_cast<size_t>(spec.width) * ch * spec.bitDepth + 7) / 8;
  std::vector<unsigned char> image(rowBytes * static_cast<size_t>(spec.height));
  std::vector<png_bytep> rows(static_cast<size_t>(spec.height));
  for (int y = 0; y < spec.height; ++y) {
    rows[static_cast<size_t>(y)] = image.data() + rowBytes * static_cast<size_t>(y);
    detail::PackRow(spec, sample, y, rows[static_cast<size_t>(y)]);
  }
  std::vector<png_color> palette(static_cast<size_t>(spec.paletteSize));
  for (int i = 0; i < spec.paletteSize; ++i) {
    unsigned char rgb[3];
    PaletteEntry(i, rgb);
    palette[static_cast<size_t>(i)] = png_color{rgb[0], rgb[1], rgb[2]};
  }
  return Encode(spec, rows, palette.data());
}

inline Bytes Make(const Spec& spec) {
  return Make(spec, [&](int x, int y, int c) {
    unsigned v = Pattern(x, y, c, spec.bitDepth);
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE && spec.paletteSize > 0) v %= static_cast<unsigned>(spec.paletteSize);
    return v;
  });
}

// The chunks of a file, by the offset of their length field.
struct Chunk {
  size_t offset;
  uint32_t length;
  std::string type;
};

inline uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline std::vector<Chunk> Chunks(const Bytes& file) {
  std::vector<Chunk> chunks;
  size_t p = 8;
  while (p + 12 <= file.size()) {
    const uint32_t n = Be32(&file[p]);
    chunks.push_back({p, n, std::string(reinterpret_cast<const char*>(&file[p + 4]), 4)});
    p += 12 + static_cast<size_t>(n);
  }
  return chunks;
}

// The file without every chunk of the named types.
inline Bytes WithoutChunks(const Bytes& file, std::initializer_list<const char*> types) {
  Bytes out(file.begin(), file.begin() + 8);
  for (const Chunk& c : Chunks(file)) {
    bool drop = false;
    for (const char* t : types) drop = drop || c.type == t;
    if (!drop)
      out.insert(out.end(), file.begin() + static_cast<long>(c.offset),
                 file.begin() + static_cast<long>(c.offset + 12 + c.length));
  }
  return out;
}

// The file with one bit of the first chunk of the type's CRC flipped.
inline Bytes WithFlippedCrc(Bytes file, const char* type) {
  for (const Chunk& c : Chunks(file))
    if (c.type == type) {
      file[c.offset + 8 + c.length] ^= 0x01;
      break;
    }
  return file;
}

// The file cut in the middle of the first chunk of the type's data.
inline Bytes CutInside(const Bytes& file, const char* type) {
  for (const Chunk& c : Chunks(file))
    if (c.type == type) return Bytes(file.begin(), file.begin() + static_cast<long>(c.offset + 8 + c.length / 2));
  return file;
}

namespace detail {
struct Source {
  const Bytes* file;
  size_t at;
};
inline void Read(png_structp png, png_bytep data, size_t length) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (src->at + length > src->file->size()) png_error(png, "short");
  std::memcpy(data, src->file->data() + src->at, length);
  src->at += length;
}
// The libpng calls of a read at the file's own depth, as WritePng.
inline bool ReadPng(png_structp png, png_infop info, Source& source, Spec& spec, std::vector<unsigned char>& image,
                    std::vector<png_bytep>& rows, std::vector<png_color>& palette) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, Read);
  png_read_info(png, info);
  spec.width = static_cast<int>(png_get_image_width(png, info));
  spec.height = static_cast<int>(png_get_image_height(png, info));
  spec.bitDepth = png_get_bit_depth(png, info);
  spec.colorType = png_get_color_type(png, info);
  png_colorp entries = nullptr;
  if (png_get_PLTE(png, info, &entries, &spec.paletteSize)) palette.assign(entries, entries + spec.paletteSize);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  image.resize(rowBytes * static_cast<size_t>(spec.height));
  for (int y = 0; y < spec.height; ++y) rows.push_back(image.data() + rowBytes * static_cast<size_t>(y));
  png_read_image(png, rows.data());
  return true;
}
}  // namespace detail

// The same picture written again without interlacing, through libpng's
// reader and writer at the file's own depth (critical chunks only).
inline Bytes Deinterlaced(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::Fail, detail::Quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  detail::Source source{&file, 0};
  Spec spec;
  std::vector<unsigned char> image;
  std::vector<png_bytep> rows;
  std::vector<png_color> palette;
  const bool ok = info && detail::ReadPng(png, info, source, spec, image, rows, palette);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return ok ? Encode(spec, rows, palette.data()) : Bytes{};
}

// libpng's own decode of a file to B, G, R, A bytes (the simplified reader).
// Gamma and transparency chunks are taken out first, since the system's
// reader ignores them, and 16-bit files count as sRGB like 8-bit ones. The
// simplified reader of libpng 1.6.39 reduces interlaced 16-bit pictures to 8
// bits differently from the same pictures without interlacing, so those are
// rewritten without interlacing first.
struct Reference {
  int width = 0;
  int height = 0;
  Bytes bgra;
};

inline bool ReadReference(const Bytes& file, Reference& ref) {
  Bytes plain = WithoutChunks(file, {"gAMA", "sRGB", "iCCP", "cHRM", "tRNS", "sBIT"});
  if (plain.size() > 28 && plain[24] == 16 && plain[28] == PNG_INTERLACE_ADAM7) plain = Deinterlaced(plain);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, plain.data(), plain.size())) return false;
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  image.format = PNG_FORMAT_BGRA;
  ref.width = static_cast<int>(image.width);
  ref.height = static_cast<int>(image.height);
  ref.bgra.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, ref.bgra.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace testpng
