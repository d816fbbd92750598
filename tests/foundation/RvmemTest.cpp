/*
 * Checks the block move and fill routines against slow models that work one element at a time.
 * Routines() gives the reversing, keyed and masked moves one call shape, so a single loop can run
 * them all on random rows and compare the destination with what Model() makes of the same starting
 * bytes. Destinations in the random tests sit in a FencedRow, whose fence is checked after the
 * call so that a write past the row shows up. A second loop covers plain copies and fills, and
 * small fixed examples and an overlapping copy pin down the rest of the contract.
 */
#include "foundation/Rvmem.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/PixelRows.h"

namespace {

using Bytes = std::vector<unsigned char>;
using pixtest::ExactRow;
using pixtest::FencedRow;
using pixtest::Rng;

// Reads element i lowest byte first, so the bytes 56 34 12 at width 3 give 0x123456. The top byte
// of a 3-byte value is therefore 0, which decides how 24-bit keys compare.
std::uint32_t ElemValue(const Bytes& v, unsigned i, int e) {
  std::uint32_t x = 0;
  for (int b = 0; b < e; ++b) x |= static_cast<std::uint32_t>(v[i * e + b]) << (8 * b);
  return x;
}
void CopyElem(Bytes& d, unsigned to, const Bytes& s, unsigned from, int e) {
  for (int b = 0; b < e; ++b) d[to * e + b] = s[from * e + b];
}
// Widths 1 and 2 compare only the low bits of the key: 0xFF and 0xFFFF. Width 3 keeps all 32 bits,
// so a key with a non-zero top byte equals no 3-byte element. Width 4 needs its own case because
// shifting a 32-bit value by 32 is undefined.
std::uint32_t KeyMask(int e) { return e == 4 ? 0xFFFFFFFFu : e == 3 ? 0xFFFFFFFFu : (1u << (8 * e)) - 1; }

// The slow model of every block move: (dst before, src, count, key, mask,
// maskBits) -> dst after.
enum class Op { Reverse, Key, ReverseKey, Mask, ReverseMask };

// Takes d by value and returns the changed copy, so elements that are skipped keep the bytes they
// had before the move. ReverseKey walks the destination and reads the mirrored source element,
// while ReverseMask walks the source and writes to the mirrored place, so the mask bit belongs to
// the source index.
Bytes Model(Op op, int e, Bytes d, const Bytes& s, unsigned n, std::uint32_t key, const Bytes& mask,
            unsigned bits) {
  const std::uint32_t k = key & KeyMask(e);
  for (unsigned i = 0; i < n; ++i) {
    const unsigned mirrored = n - 1 - i;
    // Mask bits run from the top bit of each byte down and repeat after `bits` elements: with bits
    // = 3, element 4 uses bit 1, which is byte 0 shifted right by 6. Testing bits first avoids a
    // modulo by zero and makes a mask of no bits copy nothing.
    const bool bit = bits && ((mask[(i % bits) / 8] >> (7 - (i % bits) % 8)) & 1);
    switch (op) {
      case Op::Reverse: CopyElem(d, i, s, mirrored, e); break;
      case Op::Key:
        if (ElemValue(s, i, e) != k) CopyElem(d, i, s, i, e);
        break;
      case Op::ReverseKey:
        if (ElemValue(s, mirrored, e) != k) CopyElem(d, i, s, mirrored, e);
        break;
      case Op::Mask:
        if (bit) CopyElem(d, i, s, i, e);
        break;
      case Op::ReverseMask:
        if (bit) CopyElem(d, mirrored, s, i, e);
        break;
    }
  }
  return d;
}

using Call = std::function<void*(void*, const void*, unsigned, std::uint32_t, const void*, unsigned)>;

struct Routine {
  const char* name;
  Op op;
  int width;
  Call call;
};

std::vector<Routine> Routines() {
  // The three wrappers r, k and m drop the arguments that a kind of routine does not take, so the
  // test can pass key and mask to all of them alike.
  auto r = [](auto f) {
    return [f](void* d, const void* s, unsigned n, std::uint32_t, const void*, unsigned) { return f(d, s, n); };
  };
  auto k = [](auto f) {
    return [f](void* d, const void* s, unsigned n, std::uint32_t key, const void*, unsigned) {
      return f(d, s, n, key);
    };
  };
  auto m = [](auto f) {
    return [f](void* d, const void* s, unsigned n, std::uint32_t, const void* mask, unsigned bits) {
      return f(d, s, n, mask, bits);
    };
  };
  return {
      {"RvMemcpyR", Op::Reverse, 1, r(RvMemcpyR)},       {"RvMemcpy2R", Op::Reverse, 2, r(RvMemcpy2R)},
      {"RvMemcpy3R", Op::Reverse, 3, r(RvMemcpy3R)},     {"RvMemcpy4R", Op::Reverse, 4, r(RvMemcpy4R)},
      {"RvMemcpyK", Op::Key, 1, k(RvMemcpyK)},           {"RvMemcpy2K", Op::Key, 2, k(RvMemcpy2K)},
      {"RvMemcpy3K", Op::Key, 3, k(RvMemcpy3K)},         {"RvMemcpy4K", Op::Key, 4, k(RvMemcpy4K)},
      {"RvMemcpyRK", Op::ReverseKey, 1, k(RvMemcpyRK)},  {"RvMemcpy2RK", Op::ReverseKey, 2, k(RvMemcpy2RK)},
      {"RvMemcpy3RK", Op::ReverseKey, 3, k(RvMemcpy3RK)}, {"RvMemcpy4RK", Op::ReverseKey, 4, k(RvMemcpy4RK)},
      {"RvMemcpyM", Op::Mask, 1, m(RvMemcpyM)},          {"RvMemcpy2M", Op::Mask, 2, m(RvMemcpy2M)},
      {"RvMemcpy3M", Op::Mask, 3, m(RvMemcpy3M)},        {"RvMemcpy4M", Op::Mask, 4, m(RvMemcpy4M)},
      {"RvMemcpyRM", Op::ReverseMask, 1, m(RvMemcpyRM)}, {"RvMemcpy2RM", Op::ReverseMask, 2, m(RvMemcpy2RM)},
      {"RvMemcpy3RM", Op::ReverseMask, 3, m(RvMemcpy3RM)}, {"RvMemcpy4RM", Op::ReverseMask, 4, m(RvMemcpy4RM)},
  };
}

// Sources whose elements are often the key, so that skipping is exercised
// in every position.
Bytes KeyedSource(Rng& rng, unsigned n, int e, std::uint32_t key) {
  Bytes s = pixtest::RandomBytes(rng, n * e);
  // About one element in three is overwritten with the low e bytes of the key. At width 3 with key
  // 0xFF123456 these elements hold 0x123456, which still differs from the unmasked key, so they
  // have to be copied and not skipped.
  for (unsigned i = 0; i < n; ++i)
    if (rng.Next() % 3 == 0)
      for (int b = 0; b < e; ++b) s[i * e + b] = static_cast<unsigned char>(key >> (8 * b));
  return s;
}

TEST(RvMem, EveryMoveMatchesTheModelAndStaysInItsRow) {
  Rng rng(7);
  const std::uint32_t keys[] = {0x00000000u, 0x00FF00FFu, 0xFF123456u};
  const unsigned maskBitsList[] = {1, 3, 7, 8, 9, 16, 21, 64};
  for (const Routine& r : Routines()) {
    SCOPED_TRACE(r.name);
    const int e = r.width;
    for (unsigned n = 0; n <= 67; ++n) {
      for (unsigned off = 0; off < 4; ++off) {
        const bool keyed = r.op == Op::Key || r.op == Op::ReverseKey;
        const bool masked = r.op == Op::Mask || r.op == Op::ReverseMask;
        const std::uint32_t key = keys[(n + off) % 3];
        // n * 4 is 0 or 4 modulo 8, so even counts use the first four pattern lengths and odd
        // counts the last four, with off choosing among them. The mask gets just enough bytes for
        // the pattern: 21 bits take 3.
        const unsigned bits = maskBitsList[(n * 4 + off) % 8];
        const Bytes mask = pixtest::RandomBytes(rng, (bits + 7) / 8);
        const Bytes src = keyed ? KeyedSource(rng, n, e, key) : pixtest::RandomBytes(rng, n * e);
        // Random old contents make a skipped element that was written, or a copied one that was
        // missed, visible in the comparison with the model.
        const Bytes before = pixtest::RandomBytes(rng, n * e);

        FencedRow dst(n * e, off);
        dst.Set(before);
        ExactRow s(src, (off * 3) % 4);
        ExactRow m(mask, 0);
        void* result = r.call(dst.data(), s.data(), n, key, m.data(), bits);
        ASSERT_EQ(result, dst.data());
        ASSERT_TRUE(dst.FenceIntact()) << "count " << n << " offset " << off;
        ASSERT_EQ(dst.Contents(), Model(r.op, e, before, src, n, key, mask, masked ? bits : 0))
            << "count " << n << " offset " << off << " key " << key << " bits " << bits;
      }
    }
  }
}

TEST(RvMem, PlainCopiesAndFillsMatchTheModel) {
  Rng rng(11);
  for (unsigned n = 0; n <= 67; ++n) {
    for (unsigned off = 0; off < 4; ++off) {
      const Bytes src = pixtest::RandomBytes(rng, n * 4);
      for (auto copy : {RvMemcpy, RvMemcpyS, RvMemcpyB}) {
        FencedRow dst(n, off);
        // off ^ 1 swaps 0 with 1 and 2 with 3, so source and destination are given different
        // offsets in each round.
        ExactRow s(Bytes(src.begin(), src.begin() + n), off ^ 1);
        EXPECT_EQ(copy(dst.data(), s.data(), n), dst.data());
        EXPECT_TRUE(dst.FenceIntact());
        EXPECT_EQ(dst.Contents(), Bytes(src.begin(), src.begin() + n));
      }
      const std::uint32_t value = rng.Next() & 0x00FFFFFFu;  // top byte 0, as RvMemset3 needs
      void* (*fills[])(void*, std::uint32_t, unsigned) = {RvMemset, RvMemset2, RvMemset3, RvMemset4};
      for (int e = 1; e <= 4; ++e) {
        FencedRow dst(n * e, off);
        // Width 4 also sets the top bit, so that its fourth byte is not 0 and a fill that loses it
        // fails. Widths 1 and 2 receive a value with higher bytes set and must store only the low
        // ones.
        EXPECT_EQ(fills[e - 1](dst.data(), value | (e == 4 ? 0x80000000u : 0), n), dst.data());
        EXPECT_TRUE(dst.FenceIntact()) << "width " << e << " count " << n;
        Bytes want(n * e);
        for (unsigned i = 0; i < n * e; ++i)
          want[i] = static_cast<unsigned char>((value | (e == 4 ? 0x80000000u : 0)) >> (8 * (i % e)));
        EXPECT_EQ(dst.Contents(), want) << "width " << e << " count " << n;
      }
    }
  }
}

TEST(RvMem, ExamplesOfTheContract) {
  Bytes a{1, 2, 3, 4, 5}, out(5);
  RvMemcpyR(out.data(), a.data(), 5);
  EXPECT_EQ(out, (Bytes{5, 4, 3, 2, 1}));

  // Reversal changes the order of the elements and not the bytes within one: A1 A2 A3 stays
  // together and moves behind B1 B2 B3.
  Bytes ab{0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3}, ba(6);
  RvMemcpy3R(ba.data(), ab.data(), 2);
  EXPECT_EQ(ba, (Bytes{0xB1, 0xB2, 0xB3, 0xA1, 0xA2, 0xA3}));

  Bytes ks{0, 7, 0, 9}, kd{1, 1, 1, 1};
  RvMemcpyK(kd.data(), ks.data(), 4, 0);
  EXPECT_EQ(kd, (Bytes{1, 7, 1, 9}));

  // A 24-bit key with a top byte never matches; 0xFF00 skips 00 FF 00 only.
  Bytes t{0x00, 0xFF, 0x00, 0x00, 0xFF, 0x01, 0x00, 0xFF, 0x00}, td(9, 0xEE);
  RvMemcpy3K(td.data(), t.data(), 3, 0x0100FF00u);
  EXPECT_EQ(td, t);
  Bytes td2(9, 0xEE);
  RvMemcpy3K(td2.data(), t.data(), 3, 0xFF00u);
  EXPECT_EQ(td2, (Bytes{0xEE, 0xEE, 0xEE, 0x00, 0xFF, 0x01, 0xEE, 0xEE, 0xEE}));

  // Pattern 1 0 1 over 7 elements copies 0, 2, 3, 5, 6.
  const unsigned char mask = 0xA0;
  Bytes ms{10, 11, 12, 13, 14, 15, 16}, md(7, 0);
  RvMemcpyM(md.data(), ms.data(), 7, &mask, 3);
  EXPECT_EQ(md, (Bytes{10, 0, 12, 13, 0, 15, 16}));

  const unsigned char ones[] = {0xFF, 0xFF};
  Bytes rm(7), rv(7);
  // A mask of all ones selects every element, so the masked reversal has to equal the plain one.
  // The pattern may be longer than the run: 16 bits serve 7 elements here.
  RvMemcpyRM(rm.data(), ms.data(), 7, ones, 16);
  RvMemcpyR(rv.data(), ms.data(), 7);
  EXPECT_EQ(rm, rv);

  Bytes fill(15, 0);
  RvMemset3(fill.data(), 0x00332211u, 5);
  for (int i = 0; i < 15; i += 3) EXPECT_EQ((Bytes{fill[i], fill[i + 1], fill[i + 2]}), (Bytes{0x11, 0x22, 0x33}));

  // A count of 0 touches nothing; maskBits 0 copies nothing.
  Bytes z{9, 9, 9, 9};
  RvMemcpyM(z.data(), a.data(), 4, ones, 0);
  RvMemcpy4RK(z.data(), a.data(), 0, 0);
  RvMemset4(z.data(), 0, 0);
  EXPECT_EQ(z, (Bytes{9, 9, 9, 9}));
}

// The destination starts above the source and overlaps it, so the copy has to run from the end.
// Going forward byte by byte with shift 1 would overwrite buf[1] before it is read and spread
// buf[0] over the run. The bytes below the shift and past 100 + shift must stay as they were.
TEST(RvMem, BackwardCopyMovesAnOverlappingRunUp) {
  for (unsigned shift : {1u, 3u, 31u, 32u, 33u}) {
    Bytes buf(200);
    for (int i = 0; i < 200; ++i) buf[i] = static_cast<unsigned char>(i);
    const Bytes orig = buf;
    RvMemcpyB(buf.data() + shift, buf.data(), 100);
    for (unsigned i = 0; i < 100; ++i) ASSERT_EQ(buf[i + shift], orig[i]) << "shift " << shift;
    for (unsigned i = 0; i < shift; ++i) ASSERT_EQ(buf[i], orig[i]);
    for (unsigned i = 100 + shift; i < 200; ++i) ASSERT_EQ(buf[i], orig[i]);
  }
}

}  // namespace
