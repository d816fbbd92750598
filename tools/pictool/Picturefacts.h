// What a picture file's headers say, read the way the game's loaders read
// them: its kind and bit depth, the transparency the loaders drop, and why
// the loaders would refuse it (a kind they do not take, or damage the headers
// already show). The tool decodes with the loaders themselves; this only
// names what it finds, so that an author learns why a picture is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "graphics/Rvpicture.h"

namespace pictool {

// Each Examine function returns one of these by value. When refused and damaged are both empty,
// the headers gave no reason against the picture. Both can be set at once: a greyscale PNG of
// width 0 is damaged by its size and refused for its kind.
struct PictureFacts {
  std::string kind;        // "PNG palette", "JPEG colour", "BMP 24-bit", "ZBM"
  int bitDepth = 0;        // per sample (PNG, JPEG) or per pixel (BMP, ZBM); 0 unknown
  std::int64_t width = 0;  // as the header gives it; 0 unknown
  std::int64_t height = 0;
  bool alpha = false;   // an alpha channel, which the loaders keep
  std::string dropped;  // transparency the loaders drop; empty when none
  std::string refused;  // the kind, when the loaders do not take it: "a greyscale PNG; ..."
  std::string damaged;  // damage in the headers; empty when none is seen
};

namespace detail {

// The caller makes sure that four bytes can be read at p. Each byte is widened to 32 unsigned bits
// first, because a byte of 0x80 or more shifted by 24 as an int would reach the sign bit. The
// bytes 00 00 01 00 give 256.
inline std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline unsigned Be16(const unsigned char* p) {
  return unsigned{p[0]} << 8 | p[1];
}
// The same for the byte order of BMP and ZBM: 00 01 00 00 gives 256.
inline std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
inline unsigned Le16(const unsigned char* p) {
  return unsigned{p[1]} << 8 | p[0];
}

inline std::string Size(std::int64_t w, std::int64_t h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// The side limit every loader holds to.
inline void CheckSides(PictureFacts& f, std::int64_t w, std::int64_t h) {
  // The sides are stored before they are judged, so a caller can show them even for a refused
  // picture.
  f.width = w;
  f.height = h;
  // The 64-bit parameters keep a PNG side above 2^31 positive and a negative BMP side negative. A
  // side below 1 counts as damage, one that is too long as a refusal.
  if (w <= 0 || h <= 0) {
    f.damaged = "its size is " + Size(w, h);
  } else if (!rvpicture::SideOk(w) || !rvpicture::SideOk(h)) {
    f.refused = "a picture of " + Size(w, h) + " pixels; they take at most " +
                std::to_string(rvpicture::kMaxSide) + " a side";
  }
}

}  // namespace detail

// The checks go from the outside inwards, and a failed one returns at once, because the reads
// after it rely on what it made sure of.
inline PictureFacts ExaminePng(const unsigned char* p, std::size_t n) {
  using detail::Be32;
  PictureFacts f;
  f.kind = "PNG";
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Testing i against n inside the loop makes an empty or short file fail here without a read past
  // its end.
  for (std::size_t i = 0; i < 8; ++i) {
    if (i >= n || p[i] != kSignature[i]) {
      f.damaged = "not a PNG file: it does not start with the PNG signature";
      return f;
    }
  }
  // 33 bytes are the 8 of the signature, then the chunk's length (4), type (4), data (13) and
  // checksum (4). After this test the fixed offsets up to p[28] can be read.
  if (n < 33 || Be32(p + 8) != 13 ||
      std::string(reinterpret_cast<const char*>(p + 12), 4) != "IHDR") {
    f.damaged = "its header chunk (IHDR) is missing or cut short";
    return f;
  }
  const int depth = p[24];
  const int type = p[25];
  const bool interlaced = p[28] != 0;
  auto depthIn = [depth](std::initializer_list<int> allowed) {
    for (int d : allowed)
      if (d == depth) return true;
    return false;
  };
  const char* name = nullptr;
  bool valid = false;
  // The bit depths that PNG allows for each colour type. An unknown type leaves valid false and
  // name null, so the return below must come before name is used.
  switch (type) {
    case 0:
      name = "greyscale";
      valid = depthIn({1, 2, 4, 8, 16});
      break;
    case 2:
      name = "RGB";
      valid = depthIn({8, 16});
      break;
    case 3:
      name = "palette";
      valid = depthIn({1, 2, 4, 8});
      break;
    case 4:
      name = "greyscale with alpha";
      valid = depthIn({8, 16});
      break;
    case 6:
      name = "RGB with alpha";
      valid = depthIn({8, 16});
      break;
    default:
      break;
  }
  if (!valid) {
    f.damaged = "its header gives colour type " + std::to_string(type) + " at " +
                std::to_string(depth) + " bits, which PNG does not have";
    return f;
  }
  f.kind = std::string("PNG ") + name + (interlaced ? ", interlaced" : "");
  f.bitDepth = depth;
  // Type 4 has an alpha channel too, but it is refused below, so it is not counted as one that is
  // kept.
  f.alpha = type == 6;
  // This runs before the tests of the kind, so a refusal for the kind replaces one for the size.
  // Damage found here stays.
  detail::CheckSides(f, Be32(p + 16), Be32(p + 20));
  if (type == 0 || type == 4) {
    f.refused =
        std::string("a ") + name + " PNG; they take RGB, RGB with alpha and 8-bit palette PNGs";
  } else if (type == 3 && depth < 8) {
    f.refused =
        "a palette PNG of " + std::to_string(depth) + " bits a pixel; they take 8-bit palettes";
  }
  // Transparency comes before the image data.
  for (std::size_t at = 33; at + 12 <= n;) {
    // The walk starts at byte 33, right after IHDR. The loop condition leaves room for a chunk's
    // length, type and checksum, 12 bytes together, so these reads stay inside the file.
    const std::uint32_t length = Be32(p + at);
    const std::string chunk(reinterpret_cast<const char*>(p + at + 4), 4);
    if (chunk == "IDAT" || chunk == "IEND") break;
    if (chunk == "tRNS")
      f.dropped =
          type == 3 ? "palette transparency (tRNS chunk)" : "a transparent colour (tRNS chunk)";
    // The loop condition keeps n - at - 12 from going below zero. Comparing in this form also
    // avoids adding a huge length to at, which could wrap where size_t has 32 bits.
    if (length > n - at - 12) break;  // cut short: the decoder says how
    at += 12 + std::size_t{length};
  }
  return f;
}

// Walks the marker segments from byte 2 to the first frame header, which holds the size, the
// precision and the number of components. Nothing after that header is looked at.
inline PictureFacts ExamineJpeg(const unsigned char* p, std::size_t n) {
  using detail::Be16;
  PictureFacts f;
  f.kind = "JPEG";
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) {
    f.damaged = "not a JPEG file: it does not start with the start-of-image marker";
    return f;
  }
  for (std::size_t at = 2; at + 4 <= n;) {
    if (p[at] != 0xFF) {
      f.damaged = "a segment marker is missing at byte " + std::to_string(at);
      return f;
    }
    const int marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone. No length follows them, so reading one would take the next marker
    // for a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) {
      f.damaged = "the image data begins before any frame header";
      return f;
    }
    const unsigned length = Be16(p + at + 2);
    // 0xC4, 0xC8 and 0xCC lie in the range of the frame markers but start no frame: they are
    // Huffman tables, a reserved marker and arithmetic coding conditions.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // A frame header needs 10 bytes from its marker to its component count: the marker (2),
      // length (2), precision (1), height (2), width (2) and count (1). A shorter one leaves the
      // loop and is reported as a file that ends too early.
      if (length < 8 || at + 2 + 8 > n) break;
      const int precision = p[at + 4];
      const int components = p[at + 9];
      const bool lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
      const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      const std::string colours = components == 1   ? "greyscale"
                                  : components == 3 ? "colour"
                                  : components == 4
                                      ? "CMYK"
                                      : "of " + std::to_string(components) + " components";
      f.kind =
          "JPEG " + colours + (progressive ? ", progressive" : "") + (lossless ? ", lossless" : "");
      f.bitDepth = precision;
      const unsigned h = Be16(p + at + 5);
      const unsigned w = Be16(p + at + 7);
      // A side of 0 is not called damage here, and both sides stay at 0, unknown. JPEG lets a
      // height of 0 be given later, after the first scan.
      if (w > 0 && h > 0) detail::CheckSides(f, w, h);
      // The first reason that fits is the one named, and it replaces a refusal for the size from
      // CheckSides.
      if (lossless) {
        f.refused = "a lossless JPEG";
      } else if (precision != 8) {
        f.refused = "a JPEG of " + std::to_string(precision) + "-bit samples; they take 8-bit ones";
      } else if (components == 4) {
        f.refused = "a CMYK JPEG; they take colour and greyscale ones";
      } else if (components != 1 && components != 3) {
        f.refused = "a JPEG of " + std::to_string(components) + " colour components";
      }
      return f;
    }
    // The length counts its own two bytes, so 2 is the least a segment can give.
    if (length < 2) {
      f.damaged = "a segment at byte " + std::to_string(at) + " gives a length below 2";
      return f;
    }
    // The marker's two bytes are not part of the length: a segment at byte 2 with length 16 leads
    // to byte 20. A length that passes the end stops the loop.
    at += 2 + std::size_t{length};
  }
  f.damaged = "the file ends before its frame header";
  return f;
}

inline PictureFacts ExamineBmp(const unsigned char* p, std::size_t n) {
  using detail::Le16;
  using detail::Le32;
  PictureFacts f;
  f.kind = "BMP";
  // The loader does not look for the "BM" mark; a file without it is named
  // as no BMP only when the loader refuses it.
  if (n < 2 || p[0] != 'B' || p[1] != 'M') {
    f.damaged = "not a BMP file: it does not start with \"BM\"";
    return f;
  }
  // 54 bytes are the file header (14) and the smallest info header taken (40).
  if (n < 54) {
    f.damaged = "too short for a BMP header (" + std::to_string(n) + " bytes)";
    return f;
  }
  const std::uint32_t headerSize = Le32(p + 14);
  if (headerSize < 40) {
    f.refused = "a BMP with a " + std::to_string(headerSize) +
                "-byte header (OS/2); they take headers of 40 bytes or more";
    return f;
  }
  const int bits = static_cast<int>(Le16(p + 28));
  const std::uint32_t compression = Le32(p + 30);
  // The cast through a signed 32-bit type brings back the sign, which is what marks a top-down
  // picture below.
  const std::int64_t w = static_cast<std::int32_t>(Le32(p + 18));
  const std::int64_t h = static_cast<std::int32_t>(Le32(p + 22));
  f.bitDepth = bits;
  f.kind = "BMP " + std::to_string(bits) + "-bit" + (bits <= 8 ? " palette" : "");
  static const char* const kCompressions[] = {"",
                                              "an RLE BMP (8-bit run-length coding)",
                                              "an RLE BMP (4-bit run-length coding)",
                                              "a bit-field BMP",
                                              "a BMP holding a JPEG picture",
                                              "a BMP holding a PNG picture"};
  // Compression 0 never reaches the table, so its first entry only keeps the numbers in step with
  // the indexes.
  if (compression != 0) {
    f.refused = compression < 6 ? kCompressions[compression]
                                : "a BMP compressed by method " + std::to_string(compression);
  } else if (bits != 8 && bits != 24) {
    f.refused = "a " + std::to_string(bits) + "-bit BMP; they take 8 and 24 bits";
  } else if (h < 0) {
    f.refused = "a top-down BMP (its height is negative); they take bottom-up rows";
  }
  // Returning here keeps CheckSides from calling a top-down picture's negative height damage. The
  // width and height stay 0, unknown, for a picture refused up to this point.
  if (!f.refused.empty()) return f;
  detail::CheckSides(f, w, h);
  if (!f.refused.empty() || !f.damaged.empty()) return f;
  const std::uint32_t colours = Le32(p + 46);
  if (bits == 8 && colours > 256) {
    f.damaged = "its palette claims " + std::to_string(colours) + " colours (at most 256)";
    return f;
  }
  // A palette entry takes 4 bytes, and a count of 0 means the full 256. With a 40-byte header that
  // gives 1024 bytes of palette, ending at byte 14 + 40 + 1024 = 1078.
  const std::int64_t palette = bits == 8 ? 4 * std::int64_t{colours == 0 ? 256 : colours} : 0;
  const std::int64_t paletteEnd = 14 + std::int64_t{headerSize} + palette;
  // With a 40-byte header the rows are taken to follow the palette directly, and the offset stored
  // at byte 10 is not used. Longer headers go by that offset.
  const std::int64_t rowsAt = headerSize == 40 ? paletteEnd : std::int64_t{Le32(p + 10)};
  // Each row is filled up to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) /
  // 32 = 3 words, so 12 bytes.
  const std::int64_t rows = (w * bits + 31) / 32 * 4 * h;
  if (rowsAt < paletteEnd) {
    f.damaged = "its rows would start inside its header or palette";
  } else if (static_cast<std::int64_t>(n) < rowsAt + rows) {
    f.damaged = "the file ends inside its rows (" + std::to_string(n) + " bytes of " +
                std::to_string(rowsAt + rows) + ")";
  }
  return f;
}

// key: the 256-byte table the picture was made with.
inline PictureFacts ExamineZbm(const unsigned char* p, std::size_t n, const unsigned char* key) {
  PictureFacts f;
  f.kind = "ZBM";
  f.bitDepth = 24;
  if (n < 8) {
    f.damaged = "too short for a ZBM header (" + std::to_string(n) + " bytes)";
    return f;
  }
  unsigned char head[8];
  // Only the size is decoded, so only the first 8 bytes of the key are used here. The rows stay as
  // they are.
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(p[i] ^ key[i]);
  const std::int64_t w = detail::Le32(head);
  const std::int64_t h = detail::Le32(head + 4);
  detail::CheckSides(f, w, h);
  // A size past the limit is reported as damage and not as a refusal, because a wrong key also
  // turns the size into nonsense.
  if (!f.refused.empty() || !f.damaged.empty()) {
    f.refused.clear();
    f.damaged =
        "its size reads as " + detail::Size(w, h) + ": damaged, or made with another key table";
    return f;
  }
  // A pixel takes 3 bytes and rows have no filling: a 10 x 10 picture needs 8 + 300 = 308 bytes.
  // Bytes beyond that are accepted.
  if (static_cast<std::int64_t>(n) - 8 < 3 * w * h)
    f.damaged = "the file ends inside its rows (" + std::to_string(n) + " bytes of " +
                std::to_string(8 + 3 * w * h) + ")";
  return f;
}

}  // namespace pictool
