/*
 * Exercises a streaming compressor that turns bytes into literals and back-references, and the
 * hash chains that list earlier positions by key. Input, output and progress pass through
 * callbacks, which the helpers connect to an in-memory source and sink. Encoder output is compared
 * with exact bytes or fed to the decoder, while hand-built streams reach decoder paths the encoder
 * does not produce. The decoder is told both the input size and the expected output size, and
 * succeeds only when it produces exactly the latter.
 */
#include "archive/Rvtessary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/CodecData.h"
#include "support/CodecIO.h"

namespace {

using codecdata::Bytes;
using codecio::Progress;
using codecio::Sink;
using codecio::Source;

Bytes FromText(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

struct EncodeResult {
  bool ok;
  Bytes data;
  int outSize;
};

EncodeResult Encode(const Bytes& src, int dstMax = -1) {
  Source in(src);
  Sink out;
  RvTessaryEncode enc;
  // Each group of up to 32 literals costs a 4-byte flag word, so incompressible data grows by an
  // eighth plus at most one more word; this default leaves room for that.
  const int max = dstMax >= 0 ? dstMax : static_cast<int>(src.size() * 9 / 8 + 8);
  bool ok = enc.Encode(static_cast<int>(src.size()), max, in.Callback(), out.Callback(), {});
  return {ok, out.data, enc.OutSize()};
}

// Also ties OutSize to what the sink received, so each caller checks the count along the way.
Bytes EncodeOk(const Bytes& src) {
  EncodeResult r = Encode(src);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.outSize, static_cast<int>(r.data.size()));
  return r.data;
}

struct DecodeResult {
  bool ok;
  Bytes data;
  int outSize;
};

// srcSize can claim fewer bytes than the source holds, which lets a test cut the input without
// building a shorter stream.
DecodeResult Decode(const Bytes& src, int dstSize, int srcSize = -1) {
  Source in(src);
  Sink out;
  RvTessaryDecode dec;
  bool ok = dec.Decode(srcSize >= 0 ? srcSize : static_cast<int>(src.size()), dstSize,
                       in.Callback(), out.Callback(), {});
  return {ok, out.data, dec.OutSize()};
}

Bytes Distinct(int n) {
  Bytes b(n);
  // 7 is odd, so the products modulo 256 repeat only after 256 steps and there is nothing to match
  // for n up to 256.
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7);
  return b;
}

TEST(RvTessary, WorkedExamples) {
  // An all-zero flag word marks literals only, so three bytes cost 4 + 3 = 7.
  EXPECT_EQ(EncodeOk(FromText("ABC")), (Bytes{0, 0, 0, 0, 0x41, 0x42, 0x43}));
  // The flag word is stored low byte first and read from its top bit: 0x40000000 means a literal,
  // then a match. In 0xE0 the high nibble says the length is in the next byte, 0x63 = 99, and the
  // low nibble 0 means distance 1.
  EXPECT_EQ(EncodeOk(Bytes(100, 0x61)), (Bytes{0x00, 0x00, 0x00, 0x40, 0x61, 0xE0, 0x63}));
  // A full group of 32 is not followed by an empty flag word; the 33rd literal opens the second
  // word at offset 36.
  EXPECT_EQ(EncodeOk(Distinct(32)).size(), 36u);
  Bytes two = EncodeOk(Distinct(33));
  ASSERT_EQ(two.size(), 41u);
  EXPECT_EQ((Bytes{two[36], two[37], two[38], two[39]}), (Bytes{0, 0, 0, 0}));

  // One byte short of the 7 needed: the call fails before anything reaches the sink.
  EncodeResult tight = Encode(FromText("ABC"), 6);
  EXPECT_FALSE(tight.ok);
  EXPECT_TRUE(tight.data.empty());
  EXPECT_TRUE(Encode(FromText("ABC"), 7).ok);
}

TEST(RvTessary, CodesLengthsAndDistancesAtTheirLimits) {
  // A literal block of d distinct bytes, then a repeat of length len at
  // distance d: the token must carry exactly those codes.
  struct Case {
    int distance;
    int length;
    Bytes token;
  };
  // The high nibble holds length - 1 up to 14; E puts the length in one byte and F in two, low
  // byte first. The low nibble holds distance - 1 up to 10; A puts the distance in one byte, and B
  // to F give 256 * (nibble - 10) plus a byte, so F with 0xFF is 1280 + 255 = 1535. Length bytes
  // come before distance bytes.
  const std::vector<Case> cases = {
      {1, 2, {0x10}},
      {10, 14, {0xD9}},
      {11, 15, {0xEA, 15, 11}},
      {255, 255, {0xEA, 255, 255}},
      {256, 256, {0xFB, 0x00, 0x01, 0x00}},
      {1535, 8192, {0xFF, 0x00, 0x20, 0xFF}},
  };
  for (const Case& c : cases) {
    // 0xFF, then a b a c a d ...: no two-byte key repeats, not even across
    // into the repeat, so the block is all literals.
    Bytes all = {0xFF};
    // The size is tested only between passes of the inner loop, so the block may overshoot; the
    // resize after it cuts it to the distance.
    for (int a = 0; static_cast<int>(all.size()) < c.distance; ++a)
      for (int b = a + 1; b < 255; ++b) {
        all.push_back(static_cast<unsigned char>(a));
        all.push_back(static_cast<unsigned char>(b));
      }
    all.resize(c.distance);
    // Reads bytes this loop has itself appended once the length exceeds the distance, so the block
    // repeats as often as needed.
    while (static_cast<int>(all.size()) < c.distance + c.length)
      all.push_back(all[all.size() - c.distance]);
    Bytes enc = EncodeOk(all);
    ASSERT_EQ(Decode(enc, static_cast<int>(all.size())).data, all);
    // The match token follows the literal block and its flag words.
    const size_t groups = (c.distance + 31) / 32;
    // At a multiple of 32 the match opens a new group, so its flag word comes first: distance 256
    // gives 256 + 32 + 4 = 292, while 255 gives 255 + 32 = 287.
    const size_t at = c.distance + 4 * groups + (c.distance % 32 == 0 ? 4 : 0);
    ASSERT_GE(enc.size(), at + c.token.size()) << c.distance;
    EXPECT_EQ(Bytes(enc.begin() + at, enc.begin() + at + c.token.size()), c.token)
        << "distance " << c.distance << " length " << c.length;
  }
}

TEST(RvTessary, RoundTripsEveryKindOfData) {
  // Sizes sit just below, on and above 16384 and 32768, where the encoder's reads begin and end.
  // The periods 1535 and 1536 lie on either side of the longest distance a token can hold.
  const std::vector<Bytes> inputs = {
      {0x00},
      {0x01, 0x01},
      Bytes(3, 0x00),
      codecdata::Random(16383, 1),
      codecdata::EnglishText(16384),
      codecdata::Cp932Text(16385),
      codecdata::GradientPixels(32767),
      codecdata::Periodic(32768, 3),
      codecdata::Periodic(32769, 1536),
      codecdata::Periodic(40000, 1535),
      codecdata::Random(40000, 2),
      codecdata::EnglishText(200000),
      Bytes(100000, 0xAB),
  };
  for (const Bytes& src : inputs) {
    Bytes enc = EncodeOk(src);
    // For 33 literals the bound is 37 + 4 = 41, which is exactly what they take, so it leaves no
    // slack there.
    EXPECT_LE(enc.size(), src.size() * 9 / 8 + 4);
    DecodeResult back = Decode(enc, static_cast<int>(src.size()));
    ASSERT_TRUE(back.ok) << src.size();
    EXPECT_EQ(back.outSize, static_cast<int>(src.size()));
    ASSERT_EQ(back.data, src);
  }
}

TEST(RvTessary, StreamsInBoundedPieces) {
  const Bytes src = codecdata::EnglishText(100000);
  Source in(src);
  Sink out;
  Progress progress;
  RvTessaryEncode enc;
  ASSERT_TRUE(enc.Encode(static_cast<int>(src.size()), 200000, in.Callback(), out.Callback(),
                         progress.Callback()));
  // The encoder fills 32768 bytes up front and then refills in steps of at most 16384; the source
  // is larger, so both kinds of read occur.
  EXPECT_EQ(in.reads.front(), 32768);
  for (size_t i = 1; i < in.reads.size(); ++i) EXPECT_LE(in.reads[i], 16384);
  for (int w : out.writes) EXPECT_LE(w, 18944);
  ASSERT_FALSE(progress.values.empty());
  // Progress has to reach 100 and must not step back on the way.
  EXPECT_EQ(progress.values.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));

  Source din(out.data);
  Sink dout;
  Progress dprogress;
  RvTessaryDecode dec;
  ASSERT_TRUE(dec.Decode(static_cast<int>(out.data.size()), static_cast<int>(src.size()),
                         din.Callback(), dout.Callback(), dprogress.Callback()));
  EXPECT_EQ(dout.data, src);
  for (int r : din.reads) EXPECT_LE(r, 16384);
  for (int w : dout.writes) EXPECT_LE(w, 32768);
  EXPECT_EQ(dprogress.values.back(), 100);
  EXPECT_TRUE(std::is_sorted(dprogress.values.begin(), dprogress.values.end()));
}

TEST(RvTessary, EmptyInput) {
  RvTessaryEncode enc;
  // Size 0 succeeds even with empty callbacks; with a size above 0 an empty read callback makes
  // the call fail.
  EXPECT_TRUE(enc.Encode(0, 0, {}, {}, {}));  // no callback is touched
  EXPECT_EQ(enc.OutSize(), 0);
  RvTessaryDecode dec;
  EXPECT_TRUE(dec.Decode(0, 0, {}, {}, {}));
  // Empty input cannot make the output that is expected.
  EXPECT_FALSE(dec.Decode(0, 10, {}, {}, {}));
}

TEST(RvTessary, DecodeStopsAtTheExpectedSize) {
  const Bytes src = codecdata::Random(5000, 3);  // literals only: every cut is between tokens
  const Bytes enc = EncodeOk(src);
  // 31, 32 and 33 straddle the first flag word's 32 tokens. Input left over after the expected
  // size is no error.
  for (int cut : {1, 31, 32, 33, 4999}) {
    DecodeResult r = Decode(enc, cut);
    ASSERT_TRUE(r.ok) << cut;
    EXPECT_EQ(r.data, Bytes(src.begin(), src.begin() + cut));
    EXPECT_EQ(r.outSize, cut);
  }
  // A match running past the expected size is damage, not a shorter file.
  const Bytes run = EncodeOk(Bytes(100, 0x61));
  // The stream is one literal and a match of 99. A size of 1 ends between the two and is accepted;
  // 50 falls inside the match and is refused.
  EXPECT_TRUE(Decode(run, 100).ok);
  EXPECT_FALSE(Decode(run, 50).ok);
  EXPECT_TRUE(Decode(run, 1).ok);
}

TEST(RvTessary, DecodeFailsOnShortInput) {
  const Bytes src = codecdata::EnglishText(50000);
  const Bytes enc = EncodeOk(src);
  // The last cut leaves 3 bytes, less than a flag word. The source still holds the whole stream,
  // so the decoder has to obey the size it was told.
  for (size_t cut : {size_t{1}, size_t{2}, size_t{5}, enc.size() / 2, enc.size() - 3}) {
    DecodeResult r = Decode(enc, static_cast<int>(src.size()), static_cast<int>(enc.size() - cut));
    EXPECT_FALSE(r.ok) << cut;
    EXPECT_LT(r.outSize, static_cast<int>(src.size()));
    // What was decoded before the end is written out and is right.
    EXPECT_EQ(r.data, Bytes(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(r.data.size())));
  }
  // Every truncation of a small stream, so a field is cut at each place.
  const Bytes small = FromText("abcabcabcabcXYZabcabc---------------------abcabcabc");
  const Bytes se = EncodeOk(small);
  // Even a cut that falls between two tokens must fail, because the output is then shorter than
  // expected.
  for (size_t n = 1; n < se.size(); ++n) {
    Bytes part(se.begin(), se.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(Decode(part, static_cast<int>(small.size())).ok) << n;
  }
}

TEST(RvTessary, DecoderRejectsWhatTheEncoderNeverWrites) {
  struct Case {
    const char* what;
    Bytes stream;
    int dstSize;
    bool ok;
  };
  // The complete flag words 0x40000000 announce a literal, then a match. Token 0x11 asks for
  // distance 2 with one byte out; 0xE0 with 200 would make 201 bytes where 100 are expected; 0xF0
  // needs two length bytes and gets one.
  const std::vector<Case> cases = {
      {"length code 0 copies one byte", {0, 0, 0, 0x40, 'x', 0x00}, 2, true},
      {"distance 0", {0, 0, 0, 0x40, 'x', 0x1A, 0x00}, 3, false},
      {"distance before the first byte", {0, 0, 0, 0x40, 'x', 0x11}, 3, false},
      {"distance 11 with 1 byte out", {0, 0, 0, 0x40, 'x', 0x1A, 11}, 3, false},
      {"length past the expected size", {0, 0, 0, 0x40, 'x', 0xE0, 200}, 100, false},
      {"length code 15 cut", {0, 0, 0, 0x40, 'x', 0xF0, 0x10}, 100, false},
      {"flag word cut", {0, 0}, 1, false},
      {"literal missing", {0, 0, 0, 0}, 1, false},
  };
  for (const Case& c : cases) {
    DecodeResult r = Decode(c.stream, c.dstSize);
    EXPECT_EQ(r.ok, c.ok) << c.what;
  }
  DecodeResult one = Decode({0, 0, 0, 0x40, 'x', 0x00}, 2);
  EXPECT_EQ(one.data, FromText("xx"));

  // A length no encoder writes (40000) still decodes when the size expects it.
  Bytes longMatch = {0, 0, 0, 0x40, 'q', 0xF0, 0x40, 0x9C};
  DecodeResult big = Decode(longMatch, 40001);
  ASSERT_TRUE(big.ok);
  EXPECT_EQ(big.data, Bytes(40001, 'q'));

  // The same inside a longer stream, so that it meets the wide copies.
  Bytes stream;
  Bytes expected;
  // Appends full groups to the stream and the same bytes to the expected output. Both must grow
  // together, and the stream must be at a group boundary on entry, since each group starts with
  // its own flag word.
  auto literals = [&](int groups) {
    for (int g = 0; g < groups; ++g) {
      stream.insert(stream.end(), {0, 0, 0, 0});
      for (int k = 0; k < 32; ++k) {
        stream.push_back(static_cast<unsigned char>(g * 32 + k));
        expected.push_back(static_cast<unsigned char>(g * 32 + k));
      }
    }
  };
  literals(5);
  // Flag word 0x80000000 makes the first token a match and the other 31 literals. Distance 1
  // repeats the last byte of the five groups, 159.
  stream.insert(stream.end(), {0, 0, 0, 0x80, 0xF0, 0x40, 0x9C});  // match 40000 at distance 1
  expected.insert(expected.end(), 40000, expected.back());
  // These 31 literals use up the flag word, so the next groups begin with a word of their own.
  for (int k = 0; k < 31; ++k) {
    stream.push_back(static_cast<unsigned char>(k));
    expected.push_back(static_cast<unsigned char>(k));
  }
  literals(5);
  DecodeResult inside = Decode(stream, static_cast<int>(expected.size()));
  ASSERT_TRUE(inside.ok);
  EXPECT_EQ(inside.data, expected);
}

TEST(RvTessary, CallbackFailuresEndTheCall) {
  const Bytes src = codecdata::EnglishText(60000);
  const Bytes enc = EncodeOk(src);
  {
    Source in(src);
    // 40000 lies beyond the first read of 32768, so the source runs short on a refill, with
    // encoding already under way.
    in.shortAfter = 40000;
    Sink out;
    RvTessaryEncode e;
    EXPECT_FALSE(e.Encode(static_cast<int>(src.size()), 100000, in.Callback(), out.Callback(), {}));
    // The object can be used again.
    Source again(src);
    Sink out2;
    EXPECT_TRUE(
        e.Encode(static_cast<int>(src.size()), 100000, again.Callback(), out2.Callback(), {}));
    // Equality with the earlier result shows that nothing of the failed run leaks into the next
    // one.
    EXPECT_EQ(out2.data, enc);
  }
  {
    Source in(src);
    Sink out;
    // Fewer bytes than the stream needs, so a write must come back short.
    out.shortAfter = 10;
    RvTessaryEncode e;
    EXPECT_FALSE(e.Encode(static_cast<int>(src.size()), 100000, in.Callback(), out.Callback(), {}));
  }
  {
    Sink out;
    RvTessaryEncode e;
    EXPECT_FALSE(e.Encode(10, 100, {}, out.Callback(), {}));  // empty read callback
  }
  {
    Source in(enc);
    in.shortAfter = 100;
    Sink out;
    RvTessaryDecode d;
    EXPECT_FALSE(d.Decode(static_cast<int>(enc.size()), static_cast<int>(src.size()), in.Callback(),
                          out.Callback(), {}));
  }
  {
    Source in(enc);
    Sink out;
    // The text is 60000 bytes, so the sink gives out with part of the output already taken.
    out.shortAfter = 20000;
    RvTessaryDecode d;
    EXPECT_FALSE(d.Decode(static_cast<int>(enc.size()), static_cast<int>(src.size()), in.Callback(),
                          out.Callback(), {}));
  }
  {
    Source in(enc);
    RvTessaryDecode d;
    EXPECT_FALSE(d.Decode(static_cast<int>(enc.size()), static_cast<int>(src.size()), in.Callback(),
                          {}, {}));
  }
}

// A read callback that calls back into the codec that is running.
class Reentrant {
 public:
  RvTessaryEncode enc;
  // Starts as true, so false afterwards proves that the inner call was made and refused.
  bool inner = true;
  int Read(void* buffer, int n) {
    inner = enc.Encode(1, 10, RvMethodCallback2<Reentrant, int, void*, int>(this, &Reentrant::Read),
                       {}, {});
    std::memset(buffer, 0, n);
    return n;
  }
  int Write(void*, int n) { return n; }
  int Throw(void*, int) { throw std::runtime_error("stream failed"); }
};

TEST(RvTessary, BusyAndThrowingCallbacks) {
  Reentrant r;
  // The refused inner call must leave the outer one undisturbed, so this one still succeeds.
  EXPECT_TRUE(
      r.enc.Encode(4, 100, RvMethodCallback2<Reentrant, int, void*, int>(&r, &Reentrant::Read),
                   RvMethodCallback2<Reentrant, int, void*, int>(&r, &Reentrant::Write), {}));
  EXPECT_FALSE(r.inner);
  RvTessaryDecode d;
  // The exception thrown by the read callback must stop inside Decode and come out as false.
  EXPECT_FALSE(d.Decode(
      10, 10, RvMethodCallback2<Reentrant, int, void*, int>(&r, &Reentrant::Throw), {}, {}));
}

TEST(RvTessaryHash, ChainsNewestFirstOverARing) {
  RvTessaryHash h;
  EXPECT_FALSE(h.Create(0));
  EXPECT_EQ(h.FirstNode(5), nullptr);
  h.AddNode(5, 0);  // not created: nothing
  // Three nodes form the ring: each AddNode takes the next one, and the fourth reuses the oldest.
  ASSERT_TRUE(h.Create(3));
  h.AddNode(7, 10);
  h.AddNode(8, 11);
  h.AddNode(7, 12);
  const RvTessaryHashNode* n = h.FirstNode(7);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->position, 12u);
  n = h.NextNode(n);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->position, 10u);
  EXPECT_EQ(h.NextNode(n), nullptr);
  h.AddNode(9, 13);  // reuses the node of position 10
  n = h.FirstNode(7);
  EXPECT_EQ(n->position, 12u);
  // The reused node must have left the chain of key 7; otherwise the walk would go on from
  // position 12 into a node that now belongs to key 9.
  EXPECT_EQ(h.NextNode(n), nullptr);
  h.AddNode(9, 14);  // reuses position 11: key 8 is empty now
  EXPECT_EQ(h.FirstNode(8), nullptr);
  // Init empties the chains, so keys added before it are no longer found.
  h.Init();
  EXPECT_EQ(h.FirstNode(9), nullptr);
}

}  // namespace
