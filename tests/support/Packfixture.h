// A test-only assembler of pack archives of every version, written from the
// format alone (its own bit-by-bit CRC), so that the reader can be checked
// against files the writer never made, including damaged ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace packfixture {

using Bytes = std::vector<unsigned char>;

inline Bytes ToBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// CRC-16 with the reflected polynomial 0x8408 from 0xFFFF, one bit at a time.
inline unsigned short Crc16(const unsigned char* p, std::size_t n, unsigned poly = 0x8408) {
  unsigned c = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
  }
  return static_cast<unsigned short>(c);
}
inline unsigned short Crc16(const Bytes& b) {
  return Crc16(b.data(), b.size());
}

struct Entry {
  std::string name;  // up to 21 bytes, written as is
  std::string ext;   // up to 3 bytes
  Bytes stored;
  std::optional<std::uint32_t> size;    // default: stored.size()
  std::optional<std::uint32_t> offset;  // default: where the entry lands
  std::optional<std::uint32_t> storedSize;
  unsigned char kind = 0;
  unsigned char hasCrc = 1;
  std::optional<unsigned short> crc;  // default: the CRC of stored
  std::uint32_t timeLow = 0x11223344;
  std::uint32_t timeHigh = 0x01D00000;
};

// An entry of stored bytes; kind and decoded size when they are coded.
inline Entry Make(std::string name, std::string ext, Bytes stored, unsigned char kind = 0,
                  std::optional<std::uint32_t> size = std::nullopt) {
  Entry e;
  e.name = std::move(name);
  e.ext = std::move(ext);
  e.stored = std::move(stored);
  e.kind = kind;
  e.size = size;
  return e;
}

struct Archive {
  unsigned short version = 0x300;
  std::vector<Entry> entries;
  std::optional<std::uint32_t> dataSize;
  std::optional<std::int32_t> count;
  bool archiveCrc = true;  // versions 0x300 and 0x301 only
};

inline void Put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline Bytes Build(const Archive& a) {
  const std::size_t width = a.version == 0x100 ? 32 : a.version == 0x200 ? 40 : 48;
  Bytes out(16, 0);
  std::memcpy(out.data(), "LuPack", 6);
  std::vector<std::uint32_t> offsets;
  for (const Entry& e : a.entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size() - 16));
    out.insert(out.end(), e.stored.begin(), e.stored.end());
    while (out.size() % 16 != 0) out.push_back(0);
  }
  const std::uint32_t dataSize = a.dataSize.value_or(static_cast<std::uint32_t>(out.size() - 16));
  Put16(out, 6, a.version);
  Put32(out, 8, dataSize);
  Put32(out, 12,
        static_cast<std::uint32_t>(a.count.value_or(static_cast<std::int32_t>(a.entries.size()))));
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const Entry& e = a.entries[i];
    const std::size_t at = out.size();
    out.resize(at + width, 0);
    std::memcpy(out.data() + at, e.name.data(), std::min<std::size_t>(e.name.size(), 21));
    std::memcpy(out.data() + at + 21, e.ext.data(), std::min<std::size_t>(e.ext.size(), 3));
    Put32(out, at + 24, e.offset.value_or(offsets[i]));
    Put32(out, at + 28, e.size.value_or(static_cast<std::uint32_t>(e.stored.size())));
    if (width >= 40) {
      Put32(out, at + 32, e.storedSize.value_or(static_cast<std::uint32_t>(e.stored.size())));
      out[at + 36] = e.kind;
    }
    if (width == 40) {
      out[at + 37] = 0xAB;  // unused bytes, never read
      out[at + 38] = 0xCD;
      out[at + 39] = 0xEF;
    }
    if (width == 48) {
      out[at + 37] = e.hasCrc;
      Put16(out, at + 38, e.crc.value_or(Crc16(e.stored)));
      Put32(out, at + 40, e.timeLow);
      Put32(out, at + 44, e.timeHigh);
    }
  }
  if (width == 48 && a.archiveCrc) {
    const unsigned short c = Crc16(out.data(), out.size());
    out.push_back(static_cast<unsigned char>(c));
    out.push_back(static_cast<unsigned char>(c >> 8));
  }
  return out;
}

}  // namespace packfixture
