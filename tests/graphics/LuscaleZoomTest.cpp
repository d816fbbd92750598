// The zooms' vector forms against the plain stepwise walk, byte for byte,
// on whole buffers: what the walk writes and what it leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/Luscale.h"

namespace {

using Zoomer = void (*)(unsigned char*, int, int, int, unsigned char*, int, int, int);

struct Kind {
  const char* name;
  int bytes;
  Zoomer zoom;
};
const Kind kKinds[] = {{"ZoomCopy24", 3, ZoomCopy24},
                       {"ZoomCopy32", 4, ZoomCopy32},
                       {"ZoomBlend24", 3, ZoomBlend24},
                       {"ZoomBlend32", 4, ZoomBlend32}};

// A buffer of exactly its rows (so that the sanitizer sees a read past its
// end), top-down or bottom-up, with a rectangle of it to zoom from or to.
struct Buffer {
  Buffer(int w, int h, int bytes, int pad, bool bottomUp, std::mt19937& rng)
      : w(w),
        h(h),
        bytes(bytes),
        pitch(w * bytes + pad),
        bottomUp(bottomUp),
        data(static_cast<std::size_t>(pitch) * h) {
    for (auto& b : data) b = static_cast<unsigned char>(rng());
  }
  // The first byte of pixel (x, y) of the picture, whichever way its rows lie.
  unsigned char* At(int x, int y) {
    const int row = bottomUp ? h - 1 - y : y;
    return data.data() + static_cast<std::ptrdiff_t>(row) * pitch +
           static_cast<std::ptrdiff_t>(x) * bytes;
  }
  int Pitch() const { return bottomUp ? -pitch : pitch; }
  int w, h, bytes, pitch;
  bool bottomUp;
  std::vector<unsigned char> data;
};

// One zoom: the rectangle (x, y, w, h) of a source buffer of sw x sh onto
// the rectangle (dx, dy, dw, dh) of a destination buffer of tw x th.
struct Case {
  int sw, sh, x, y, w, h;
  int tw, th, dx, dy, dw, dh;
  int srcPad = 0, dstPad = 0;
  bool srcUp = false, dstUp = false;
};

std::string Describe(const Case& c) {
  std::ostringstream o;
  o << c.w << "x" << c.h << " at (" << c.x << "," << c.y << ") of " << c.sw << "x" << c.sh
    << (c.srcUp ? " up" : "") << " -> " << c.dw << "x" << c.dh << " at (" << c.dx << "," << c.dy
    << ") of " << c.tw << "x" << c.th << (c.dstUp ? " up" : "");
  return o.str();
}

// The destination buffer after the zoom in the given form.
std::vector<unsigned char> Run(const Kind& k, const Case& c, TZoomForm form, unsigned seed) {
  std::mt19937 rng(seed);
  Buffer s(c.sw, c.sh, k.bytes, c.srcPad, c.srcUp, rng),
      d(c.tw, c.th, k.bytes, c.dstPad, c.dstUp, rng);
  SetZoomForm(form);
  k.zoom(s.At(c.x, c.y), c.w, c.h, s.Pitch(), d.At(c.dx, c.dy), c.dw, c.dh, d.Pitch());
  SetZoomForm(zfWide);
  return d.data;
}

// The vector forms this processor can run.
std::vector<TZoomForm> VectorForms() {
  std::vector<TZoomForm> forms;
  for (const TZoomForm f : {zfNarrow, zfWide}) {
    if (SetZoomForm(f)) forms.push_back(f);
  }
  SetZoomForm(zfWide);
  return forms;
}

void ExpectSameAsPlain(const Case& c, unsigned seed) {
  for (const Kind& k : kKinds) {
    const std::vector<unsigned char> want = Run(k, c, zfPlain, seed);
    for (const TZoomForm form : VectorForms()) {
      const std::vector<unsigned char> got = Run(k, c, form, seed);
      if (got == want) continue;
      const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
      FAIL() << k.name << (form == zfWide ? " wide " : " narrow ") << Describe(c) << ": byte " << at
             << " of the destination buffer differs";
    }
  }
}

// A rectangle of its own size at the buffer's origin.
Case Whole(int w, int h, int dw, int dh) {
  return {w, h, 0, 0, w, h, dw, dh, 0, 0, dw, dh};
}

// The game's steps (a centred crop of the screen enlarged onto it, the
// screen shrunk into a centred crop), sizes that straddle the 8- and
// 16-pixel windows and the vector widths, shrinking by less than 2 (every
// block of eight fits a window), by 2 to 3 (some or none do) and by far
// more, enlarging by a little and a lot, and rows that do the same or stay.
TEST(ZoomForms, TableOfSizesMatchesThePlainWalk) {
  const Case cases[] = {
      // The game's widths; an eighth of its rows.
      {1024, 72, 115, 8, 794, 56, 1024, 72, 0, 0, 1024, 72},   // the old picture zooming in
      {1024, 72, 0, 0, 1024, 72, 1024, 72, 115, 8, 794, 56},   // ... and out
      {1024, 72, 0, 0, 1024, 72, 1024, 72, 121, 8, 782, 55},   // the new one growing
      {1024, 72, 224, 16, 576, 40, 1024, 72, 0, 0, 1024, 72},  // the last zoom step
      Whole(1024, 8, 1024, 8),
      Whole(1024, 9, 1024, 5),
      Whole(8, 3, 16, 3),
      Whole(16, 3, 8, 3),
      Whole(7, 5, 9, 11),
      Whole(9, 11, 7, 5),
      Whole(17, 4, 33, 4),
      Whole(33, 4, 17, 2),
      Whole(70, 4, 34, 3),  // some blocks of eight fit a window of 16, some do not
      Whole(15, 2, 16, 3),
      Whole(16, 3, 15, 2),
      Whole(64, 6, 31, 3),
      Whole(100, 7, 41, 7),
      Whole(100, 7, 30, 2),
      Whole(300, 3, 7, 2),
      Whole(1, 1, 50, 9),
      Whole(50, 9, 1, 1),
      Whole(1, 40, 1, 3),
      Whole(40, 1, 40, 1),
      Whole(255, 3, 257, 3),
      Whole(257, 3, 255, 3),
  };
  unsigned seed = 1;
  for (Case c : cases) {
    ExpectSameAsPlain(c, ++seed);
    // Padded rows, bottom-up source and destination.
    c.srcPad = 5;
    c.dstPad = 3;
    c.srcUp = true;
    c.dstUp = true;
    ExpectSameAsPlain(c, ++seed);
    if (HasFatalFailure()) return;
  }
}

// Rectangles inside larger buffers, against every edge: the zoom reads and
// writes only its rectangles (the sanitizer sees any read past the source
// buffer's end), in every mix of row directions.
TEST(ZoomForms, RectanglesAtTheBufferEdgesMatchThePlainWalk) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 400; ++trial) {
    Case c{};
    const bool big = trial % 8 == 0;
    auto size = [&](int most) { return 1 + static_cast<int>(rng() % static_cast<unsigned>(most)); };
    c.w = size(big ? 400 : 70);
    c.h = size(big ? 12 : 9);
    // Mostly near the source's size, as the zooms are used, sometimes far.
    if (rng() % 4 == 0) {
      c.dw = size(big ? 400 : 70);
      c.dh = size(12);
    } else {
      c.dw = std::max(1, c.w + static_cast<int>(rng() % 41) - 20);
      c.dh = std::max(1, c.h + static_cast<int>(rng() % 7) - 3);
    }
    auto place = [&](int inner, int* at) {
      const int room = static_cast<int>(rng() % 6);
      switch (rng() % 3) {
        case 0:
          *at = 0;
          break;  // at the start
        case 1:
          *at = room;
          break;  // at the end
        default:
          *at = room / 2;
          break;  // inside
      }
      return inner + room;
    };
    c.sw = place(c.w, &c.x);
    c.sh = place(c.h, &c.y);
    c.tw = place(c.dw, &c.dx);
    c.th = place(c.dh, &c.dy);
    c.srcPad = static_cast<int>(rng() % 3) * static_cast<int>(rng() % 5);
    c.dstPad = static_cast<int>(rng() % 3) * static_cast<int>(rng() % 5);
    c.srcUp = rng() % 2 != 0;
    c.dstUp = rng() % 2 != 0;
    ExpectSameAsPlain(c, rng());
    if (HasFatalFailure()) return;
  }
}

// Pictures that share memory are read as the walk writes them: the vector
// forms must give the walk's bytes there too.
TEST(ZoomForms, OverlappingPicturesMatchThePlainWalk) {
  struct Overlap {
    int w, h, dw, dh, shift;  // the destination starts `shift` bytes after the source
  };
  const Overlap overlaps[] = {
      {40, 6, 52, 8, 4}, {40, 6, 30, 4, 8}, {40, 6, 52, 8, -12}, {64, 4, 64, 4, 400}};
  for (const Kind& k : kKinds) {
    for (const Overlap& o : overlaps) {
      const int pitch = 64 * k.bytes;
      auto run = [&](TZoomForm form) {
        std::mt19937 rng(static_cast<unsigned>(o.w * 31 + o.shift));
        std::vector<unsigned char> mem(static_cast<std::size_t>(pitch) * 24);
        for (auto& b : mem) b = static_cast<unsigned char>(rng());
        unsigned char* src = mem.data() + 2 * pitch;
        SetZoomForm(form);
        k.zoom(src, o.w, o.h, pitch, src + o.shift, o.dw, o.dh, pitch);
        SetZoomForm(zfWide);
        return mem;
      };
      const std::vector<unsigned char> want = run(zfPlain);
      for (const TZoomForm form : VectorForms()) {
        EXPECT_TRUE(run(form) == want) << k.name << " " << o.w << "x" << o.h << " -> " << o.dw
                                       << "x" << o.dh << " shifted " << o.shift;
      }
      // Rows closer than their length overlap each other.
      auto tight = [&](TZoomForm form) {
        std::vector<unsigned char> mem(static_cast<std::size_t>(o.w * k.bytes) * 40, 0);
        for (std::size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<unsigned char>(i * 7);
        std::vector<unsigned char> out(static_cast<std::size_t>(o.dw * k.bytes) * o.dh + 64, 0);
        for (std::size_t i = 0; i < out.size(); ++i)
          out[i] = static_cast<unsigned char>(i * 13 + 5);
        SetZoomForm(form);
        k.zoom(out.data() + 64, o.dw, o.dh, o.dw * k.bytes, mem.data(), o.w, o.h, k.bytes);
        SetZoomForm(zfWide);
        return mem;
      };
      const std::vector<unsigned char> tightWant = tight(zfPlain);
      for (const TZoomForm form : VectorForms()) {
        EXPECT_TRUE(tight(form) == tightWant) << k.name << " rows a pixel apart";
      }
    }
  }
}

}  // namespace
