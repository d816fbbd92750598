// What the transition tests share: screen pictures of random bytes, their
// pixels as packed rows, and a folder of generated data files that a file
// manager is bound to as the game binds "Trial_Pak".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "graphics/Lurgbbits.h"
#include "support/PixelBuffers.h"
#include "support/Tempfolder.h"
#include "support/TransitionData.h"

namespace effecttest {

using Bytes = std::vector<unsigned char>;
using Picture = pixtest::Bits<>;

constexpr int kW = 1024;
constexpr int kH = 576;

// Packed rows rows0..rows0+rows-1 of a buffer (all rows by default).
inline Bytes Raw(TLuRGBBits& b, int row0 = 0, int rows = -1) {
  if (rows < 0) rows = b.Height() - row0;
  const std::size_t line = static_cast<std::size_t>(b.Width()) * b.BitDepth();
  Bytes out(line * static_cast<std::size_t>(rows));
  if (!b.Lock()) return {};
  for (int r = 0; r < rows; ++r)
    std::memcpy(out.data() + r * line, b.Bits() + static_cast<std::ptrdiff_t>(row0 + r) * b.Pitch(),
                line);
  b.Unlock();
  return out;
}

// Writes packed rows into a buffer of their size, from row row0 on.
inline void SetRaw(TLuRGBBits& b, const Bytes& bytes, int row0 = 0) {
  const std::size_t line = static_cast<std::size_t>(b.Width()) * b.BitDepth();
  if (!b.Lock()) return;
  for (std::size_t r = 0; r * line < bytes.size(); ++r)
    std::memcpy(b.Bits() + static_cast<std::ptrdiff_t>(row0 + r) * b.Pitch(),
                bytes.data() + r * line, line);
  b.Unlock();
}

// Equal byte strings; else where the first difference lies and how many
// bytes differ, in place of a dump of megabytes.
inline ::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
  std::size_t first = actual.size(), count = 0;
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i]) {
      if (first == actual.size()) first = i;
      ++count;
    }
  return ::testing::AssertionFailure() << count << " bytes differ, the first at " << first << ": "
                                       << int{actual[first]} << " for " << int{expected[first]};
}

// Random bytes from a seed; with zeroFourth every fourth byte is 0, as the
// 32-bit copy of a 24-bit picture holds.
inline Bytes RandomBytes(std::size_t n, std::uint32_t seed, bool zeroFourth = false) {
  Bytes v(n);
  std::uint32_t s = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v[i] = zeroFourth && i % 4 == 3 ? 0 : static_cast<unsigned char>(s >> 11);
  }
  return v;
}

// The constant blend of two pictures' bytes: s1 + floor((s2 - s1) x a /
// 128), every byte (byte 3 of 32-bit pixels too).
inline Bytes Blend(const Bytes& s1, const Bytes& s2, int a) {
  Bytes out(s1.size());
  for (std::size_t i = 0; i < s1.size(); ++i)
    out[i] = static_cast<unsigned char>(s1[i] + (((s2[i] - s1[i]) * a) >> 7));
  return out;
}

// A made w x h buffer of 3 or 4 bytes a pixel filled with random bytes. Its
// kernels are the plain forms, whose alpha-plane blend the models follow.
inline std::unique_ptr<Picture> MakePicture(std::uint32_t seed, RvBitDepth depth = bd32, int w = kW,
                                            int h = kH) {
  auto p = std::make_unique<Picture>();
  p->SetMMX(false);
  p->SetBitDepth(depth);
  p->Resize(w, h);
  p->Create();
  SetRaw(*p, RandomBytes(static_cast<std::size_t>(w) * h * depth, seed));
  return p;
}

// The 32-bit picture holding the same colours as a 24-bit one, byte 3 zero.
inline std::unique_ptr<Picture> Widened(TLuRGBBits& narrow) {
  auto p = std::make_unique<Picture>();
  p->SetMMX(false);
  p->SetBitDepth(bd32);
  p->Resize(narrow.Width(), narrow.Height());
  p->Create();
  const Bytes n = Raw(narrow);
  Bytes w(n.size() / 3 * 4, 0);
  for (std::size_t i = 0; i < n.size() / 3; ++i) std::memcpy(&w[4 * i], &n[3 * i], 3);
  SetRaw(*p, w);
  return p;
}

// The 3-byte pixels of 4-byte ones.
inline Bytes Narrowed(const Bytes& wide) {
  Bytes n(wide.size() / 4 * 3);
  for (std::size_t i = 0; i < wide.size() / 4; ++i) std::memcpy(&n[3 * i], &wide[4 * i], 3);
  return n;
}

// A folder standing in for the main archive and a file manager bound to it.
class DataFolder {
 public:
  DataFolder() : pak_(std::filesystem::path(temp_.path()) / "Trial_Pak") {
    std::filesystem::create_directories(pak_);
    files_.InitDir(pak_.string().c_str());
  }
  const std::filesystem::path& Path() const { return pak_; }
  RvFileMan* Files() { return &files_; }
  void Write(const std::string& name, const Bytes& bytes) const {
    transitiondata::WriteFile(pak_ / name, bytes);
  }
  void Remove(const std::string& name) const { std::filesystem::remove(pak_ / name); }

 private:
  testsupport::Tempfolder temp_;
  std::filesystem::path pak_;
  RvFileMan files_;
};

}  // namespace effecttest
