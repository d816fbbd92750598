// The decoders against plain copies of their earlier versions: on valid,
// cut, damaged and random inputs both must agree on the result, OutSize,
// every byte handed out, every write made and every progress report, and
// on every read but those allowed ahead on a refused input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvbwt.h"
#include "archive/Rvpavolin.h"
#include "archive/Rvrange.h"
#include "archive/Rvtessary.h"
#include "foundation/Rvstd.h"
#include "support/CodecData.h"
#include "support/CodecIO.h"
#include "support/CodecReference.h"

namespace {

using codecdata::Bytes;
using codecdata::Prng;

// Mostly small values with a long tail, as move-to-front output is.
Bytes MtfLike(size_t n, std::uint64_t seed) {
  Prng r(seed);
  Bytes b(n);
  for (auto& c : b) {
    const std::uint32_t v = r.Below(100);
    c = static_cast<unsigned char>(v < 50 ? 0 : v < 70 ? 1 : v < 88 ? r.Below(16) : r.Below(256));
  }
  return b;
}

// Inputs of every kind the archives carry, at sizes around the codecs'
// buffer and block edges.
std::vector<Bytes> Plains() {
  std::vector<Bytes> v;
  const size_t sizes[] = {1, 2, 3, 17, 255, 1024, 5000, 16383, 16384, 16385, 32768, 40000, 70001};
  std::uint64_t seed = 10;
  for (size_t n : sizes) {
    v.push_back(codecdata::EnglishText(n, ++seed));
    v.push_back(codecdata::Cp932Text(n, ++seed));
    v.push_back(codecdata::GradientPixels(n, ++seed));
    v.push_back(codecdata::Random(n, ++seed));
    v.push_back(codecdata::Periodic(n, 1 + n % 7, ++seed));
    v.push_back(MtfLike(n, ++seed));
  }
  return v;
}

// Damage of the kinds a stream meets: a few bytes changed, a cut, a run of
// bytes overwritten, bytes dropped from the middle.
Bytes Damage(const Bytes& good, Prng& r) {
  Bytes b = good;
  if (b.empty()) return b;
  switch (r.Below(5)) {
    case 0:
      for (std::uint32_t k = 1 + r.Below(4); k > 0; --k)
        b[r.Below(static_cast<std::uint32_t>(b.size()))] ^= static_cast<unsigned char>(1 + r.Below(255));
      break;
    case 1:
      b.resize(r.Below(static_cast<std::uint32_t>(b.size())));
      break;
    case 2: {
      const size_t at = r.Below(static_cast<std::uint32_t>(b.size()));
      for (size_t i = at; i < std::min(b.size(), at + 1 + r.Below(64)); ++i)
        b[i] = static_cast<unsigned char>(r.Next());
      break;
    }
    case 3: {
      const size_t at = r.Below(static_cast<std::uint32_t>(b.size()));
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
              b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + r.Below(8))));
      break;
    }
    default:
      b[r.Below(static_cast<std::uint32_t>(b.size()))] = static_cast<unsigned char>(r.Next());
      break;
  }
  return b;
}

// What a stream decoder did with one input: everything a caller can see.
struct Seen {
  bool ok;
  int outSize;
  Bytes data;
  std::vector<int> reads;
  std::vector<int> writes;
  std::vector<int> progress;
};

// shortRead and shortWrite make the read or write that passes that many
// bytes come up one byte short (see CodecIO.h).
template <class Decoder>
Seen Run(const Bytes& stream, int srcSize, int dstSize, long long shortRead = -1,
         long long shortWrite = -1) {
  codecio::Source in(stream);
  codecio::Sink out;
  in.shortAfter = shortRead;
  out.shortAfter = shortWrite;
  codecio::Progress progress;
  Decoder dec;
  const bool ok = dec.Decode(srcSize, dstSize, in.Callback(), out.Callback(), progress.Callback());
  return {ok, dec.OutSize(), out.data, in.reads, out.writes, progress.values};
}

// Reads a decoder may make beyond its earlier version's on an input it
// refuses: the block decoder reads the record after a block before it has
// sorted that block back, so on a block that proves damaged (or whose
// output the sink refuses) it has read one more record, its two reads.
template <class Decoder>
constexpr size_t kReadsAheadOnFailure = 0;
template <>
constexpr size_t kReadsAheadOnFailure<RvPavolinDecode> = 2;

// Both decoders on one input; a difference names the case.
template <class New, class Old>
void ExpectSame(const Bytes& stream, int srcSize, int dstSize, const std::string& what,
                long long shortRead = -1, long long shortWrite = -1) {
  const Seen now = Run<New>(stream, srcSize, dstSize, shortRead, shortWrite);
  const Seen before = Run<Old>(stream, srcSize, dstSize, shortRead, shortWrite);
  ASSERT_EQ(now.ok, before.ok) << what;
  ASSERT_EQ(now.outSize, before.outSize) << what;
  ASSERT_TRUE(now.data == before.data) << what << ": output differs";
  ASSERT_TRUE(now.writes == before.writes) << what << ": writes differ";
  ASSERT_TRUE(now.progress == before.progress) << what << ": progress differs";
  if (now.ok) {
    ASSERT_TRUE(now.reads == before.reads) << what << ": reads differ";
  } else {
    ASSERT_LE(before.reads.size(), now.reads.size()) << what;
    ASSERT_LE(now.reads.size(), before.reads.size() + kReadsAheadOnFailure<New>) << what;
    ASSERT_TRUE(std::equal(before.reads.begin(), before.reads.end(), now.reads.begin()))
        << what << ": reads differ";
  }
}

template <class Encoder>
Bytes EncodeStream(const Bytes& plain) {
  codecio::Source in(plain);
  codecio::Sink out;
  Encoder enc;
  const int size = static_cast<int>(plain.size());
  EXPECT_TRUE(enc.Encode(size, 2 * size + 64, in.Callback(), out.Callback(), {}));
  return out.data;
}

// Each stream decoded whole, with sizes off by a little either way, cut,
// and damaged a few ways.
template <class New, class Old>
void CompareAround(const Bytes& stream, int plainSize, Prng& r, const std::string& name) {
  const int size = static_cast<int>(stream.size());
  ExpectSame<New, Old>(stream, size, plainSize, name + " whole");
  for (int d : {-1, 1, -100, 5000})
    ExpectSame<New, Old>(stream, size, std::max(0, plainSize + d),
                         name + " dstSize " + std::to_string(plainSize + d));
  ExpectSame<New, Old>(stream, size + 3, plainSize, name + " srcSize past the data");
  if (size > 0 && plainSize > 0) {
    const long long at = r.Below(static_cast<std::uint32_t>(size));
    ExpectSame<New, Old>(stream, size, plainSize, name + " read short after " + std::to_string(at),
                         at, -1);
    const long long out = r.Below(static_cast<std::uint32_t>(plainSize));
    ExpectSame<New, Old>(stream, size, plainSize, name + " write short after " + std::to_string(out),
                         -1, out);
  }
  if (size > 0) {
    const int cut = static_cast<int>(r.Below(static_cast<std::uint32_t>(size)));
    ExpectSame<New, Old>(stream, cut, plainSize, name + " srcSize " + std::to_string(cut));
  }
  for (int k = 0; k < 6; ++k) {
    const Bytes bad = Damage(stream, r);
    ExpectSame<New, Old>(bad, static_cast<int>(bad.size()), plainSize,
                         name + " damaged " + std::to_string(k));
  }
}

// ---------------------------------------------------------------- Tessary

// A well-formed Tessary stream of random tokens over every field value:
// lengths of every code (L = 0 included), distances near and far, long
// matches, literal runs. Distances stay within what is already out, so the
// whole stream decodes and every copy path is used.
Bytes TessaryTokenSoup(int tokens, Prng& r, int& produced) {
  Bytes s;
  produced = 0;
  for (int t = 0; t < tokens;) {
    const size_t flagAt = s.size();
    s.resize(s.size() + 4);
    std::uint32_t flags = 0;
    const int group = std::min(32, tokens - t);
    for (int k = 0; k < group; ++k, ++t) {
      const bool match = produced > 0 && r.Below(3) != 0;
      if (!match) {
        s.push_back(static_cast<unsigned char>(r.Next()));
        ++produced;
        continue;
      }
      flags |= 0x80000000u >> k;
      const std::uint32_t kind = r.Below(40);
      int length = kind < 24   ? 1 + static_cast<int>(r.Below(14))
                   : kind < 39 ? 15 + static_cast<int>(r.Below(241))
                               : 256 + static_cast<int>(r.Below(9000));
      const int reach = std::min(produced, 1535);
      const std::uint32_t near = r.Below(3);
      int distance = near == 0   ? 1 + static_cast<int>(r.Below(static_cast<std::uint32_t>(std::min(reach, 10))))
                     : near == 1 ? 1 + static_cast<int>(r.Below(static_cast<std::uint32_t>(std::min(reach, 40))))
                                 : 1 + static_cast<int>(r.Below(static_cast<std::uint32_t>(reach)));
      const unsigned d = distance <= 10 && r.Below(2) == 0 ? distance - 1u : 10u + (distance >> 8);
      if (d < 10) distance = static_cast<int>(d) + 1;
      if (length <= 14) {
        s.push_back(static_cast<unsigned char>((length - 1) << 4 | d));
      } else if (length <= 255) {
        s.push_back(static_cast<unsigned char>(14 << 4 | d));
        s.push_back(static_cast<unsigned char>(length));
      } else {
        s.push_back(static_cast<unsigned char>(15 << 4 | d));
        s.push_back(static_cast<unsigned char>(length));
        s.push_back(static_cast<unsigned char>(length >> 8));
      }
      if (d >= 10) s.push_back(static_cast<unsigned char>(distance));
      produced += length;
    }
    RvPutLE32(s.data() + flagAt, flags);
  }
  return s;
}

TEST(DecoderReference, TessaryAgreesOnEncodedCutAndDamagedStreams) {
  Prng r(101);
  int index = 0;
  for (const Bytes& plain : Plains()) {
    const Bytes stream = EncodeStream<RvTessaryEncode>(plain);
    CompareAround<RvTessaryDecode, codecref::TessaryDecode>(
        stream, static_cast<int>(plain.size()), r, "tessary #" + std::to_string(index++));
  }
}

TEST(DecoderReference, TessaryAgreesOnTokenSoupAndNoise) {
  Prng r(102);
  for (int k = 0; k < 300; ++k) {
    int produced = 0;
    const Bytes stream = TessaryTokenSoup(1 + static_cast<int>(r.Below(k < 270 ? 300 : 2000)), r,
                                          produced);
    CompareAround<RvTessaryDecode, codecref::TessaryDecode>(stream, produced, r,
                                                            "soup #" + std::to_string(k));
  }
  for (int k = 0; k < 400; ++k) {
    const Bytes noise = codecdata::Random(r.Below(k < 300 ? 200 : 40000), 5000 + k);
    const int dstSize = static_cast<int>(r.Below(4 * static_cast<std::uint32_t>(noise.size()) + 8));
    ExpectSame<RvTessaryDecode, codecref::TessaryDecode>(noise, static_cast<int>(noise.size()),
                                                         dstSize, "noise #" + std::to_string(k));
  }
}

// ---------------------------------------------------------------- range coder

// Both coders decode the same buffers one after another (the model runs on
// from call to call); results, OutSize and the whole output area agree.
void CompareRangeSequence(const std::vector<Bytes>& codings, const std::vector<int>& dstMaxes,
                          const std::string& name) {
  RvRangeDecode now;
  codecref::RangeDecode before;
  ASSERT_TRUE(now.Create());
  ASSERT_TRUE(before.Create());
  for (size_t i = 0; i < codings.size(); ++i) {
    const int dstMax = dstMaxes[i];
    Bytes a(dstMax + 16, 0xA5);
    Bytes b(dstMax + 16, 0xA5);
    const Bytes& src = codings[i];
    const bool okNow = now.Decode(src.data(), a.data(), static_cast<int>(src.size()), dstMax);
    const bool okBefore =
        before.Decode(src.data(), b.data(), static_cast<int>(src.size()), dstMax);
    ASSERT_EQ(okNow, okBefore) << name << " call " << i;
    ASSERT_EQ(now.OutSize(), before.OutSize()) << name << " call " << i;
    ASSERT_TRUE(a == b) << name << " call " << i << ": output differs";
    if (!okNow) {
      // A failed decode may leave either model in any state: start both afresh.
      ASSERT_TRUE(now.Reset());
      ASSERT_TRUE(before.Reset());
    }
  }
}

TEST(DecoderReference, RangeAgreesOnCodingsDamageAndNoise) {
  Prng r(201);
  int index = 0;
  for (const Bytes& plain : Plains()) {
    if (plain.size() > 33000) continue;
    // Three codings from one encoder, so the later ones start from an
    // adapted model, then the same again damaged.
    RvRangeEncode enc;
    ASSERT_TRUE(enc.Create());
    std::vector<Bytes> codings;
    std::vector<int> dstMaxes;
    for (int k = 0; k < 3; ++k) {
      Bytes coded(2 * plain.size() + 64);
      ASSERT_TRUE(enc.Encode(plain.data(), coded.data(), static_cast<int>(plain.size()),
                             static_cast<int>(coded.size())));
      coded.resize(enc.OutSize());
      codings.push_back(coded);
      dstMaxes.push_back(static_cast<int>(plain.size()) + (k == 1 ? 7 : 0));
    }
    const std::string name = "range #" + std::to_string(index++);
    CompareRangeSequence(codings, dstMaxes, name + " whole");
    std::vector<int> shorter = dstMaxes;
    for (int& m : shorter) m = std::max(0, m - 1 - static_cast<int>(r.Below(20)));
    CompareRangeSequence(codings, shorter, name + " shorter output");
    for (int k = 0; k < 4; ++k) {
      std::vector<Bytes> bad = codings;
      for (Bytes& b : bad) b = Damage(b, r);
      CompareRangeSequence(bad, dstMaxes, name + " damaged " + std::to_string(k));
    }
  }
  for (int k = 0; k < 300; ++k) {
    std::vector<Bytes> noise;
    std::vector<int> dstMaxes;
    for (int j = 0; j < 3; ++j) {
      Bytes b = codecdata::Random(r.Below(k < 200 ? 64 : 3000), 7000 + 3 * k + j);
      if (!b.empty() && r.Below(2) == 0) b[0] = 0;  // a real coding's start byte
      noise.push_back(b);
      dstMaxes.push_back(static_cast<int>(r.Below(20000)));
    }
    CompareRangeSequence(noise, dstMaxes, "range noise #" + std::to_string(k));
  }
}

// ---------------------------------------------------------------- block sorting and move-to-front

TEST(DecoderReference, InverseBlockSortAgreesOnTransformsAndNoise) {
  Prng r(301);
  RvBWTEncode enc;
  ASSERT_TRUE(enc.Create());
  RvBWTDecode now;
  codecref::BWTDecode before;
  ASSERT_TRUE(now.Create(65536));
  ASSERT_TRUE(before.Create(65536));
  std::vector<Bytes> inputs;
  auto compare = [&](const Bytes& src, const std::string& what) {
    const int n = std::max<int>(static_cast<int>(src.size()) - 2, 0);
    Bytes a(n + 16, 0x5A);
    Bytes b(n + 16, 0x5A);
    const int len = static_cast<int>(src.size());
    ASSERT_EQ(now.Decode(src.data(), a.data(), len), before.Decode(src.data(), b.data(), len))
        << what;
    ASSERT_TRUE(a == b) << what << ": output differs";
  };
  int index = 0;
  for (const Bytes& plain : Plains()) {
    if (plain.size() > 65536) continue;
    const std::string name = "block #" + std::to_string(index++);
    Bytes sorted(plain.size() + 2);
    ASSERT_TRUE(enc.Encode(plain.data(), sorted.data(), static_cast<int>(plain.size())));
    compare(sorted, name);
    inputs.push_back(sorted);
    for (int k = 0; k < 4; ++k) {
      inputs.push_back(Damage(sorted, r));
      compare(inputs.back(), name + " damaged " + std::to_string(k));
    }
    Bytes other = sorted;  // another primary index
    RvPutLE16(other.data(), static_cast<unsigned short>(r.Below(static_cast<std::uint32_t>(plain.size()) + 2)));
    compare(other, name + " index");
  }
  // Runs of random bytes, about as long as where linking goes a run at a
  // time and longer, under any primary index: mostly no block's transform.
  for (int k = 0; k < 120; ++k) {
    const std::uint32_t mean = 4 + static_cast<std::uint32_t>(k % 6) * 3;
    Bytes runs(2 + r.Below(k < 60 ? 300 : 40000));
    for (size_t i = 2; i < runs.size();) {
      const unsigned char c = static_cast<unsigned char>(r.Below(k % 2 == 0 ? 4 : 256));
      for (std::uint32_t l = 1 + r.Below(2 * mean); l > 0 && i < runs.size(); --l) runs[i++] = c;
    }
    RvPutLE16(runs.data(), static_cast<unsigned short>(r.Below(static_cast<std::uint32_t>(runs.size()))));
    compare(runs, "runs #" + std::to_string(k));
    inputs.push_back(runs);
  }
  for (int k = 0; k < 300; ++k) {
    Bytes noise = codecdata::Random(r.Below(k < 250 ? 40 : 66000), 9000 + k);
    if (noise.size() >= 2 && r.Below(2) == 0)
      RvPutLE16(noise.data(), static_cast<unsigned short>(r.Below(static_cast<std::uint32_t>(noise.size()))));
    compare(noise, "block noise #" + std::to_string(k));
    inputs.push_back(noise);
  }
  // Two at a time, in every pairing of good and bad blocks of any lengths.
  for (size_t k = 0; k + 1 < inputs.size(); ++k) {
    const Bytes& a = inputs[k];
    const Bytes& b = inputs[(k * 7 + 3) % inputs.size()];
    const int lenA = static_cast<int>(a.size());
    const int lenB = static_cast<int>(b.size());
    Bytes pairA(std::max(lenA - 2, 0) + 16, 0x5A);
    Bytes pairB(std::max(lenB - 2, 0) + 16, 0x5A);
    Bytes oneA = pairA;
    Bytes oneB = pairB;
    bool okA = false;
    bool okB = false;
    now.DecodePair(a.data(), pairA.data(), lenA, okA, b.data(), pairB.data(), lenB, okB);
    ASSERT_EQ(okA, before.Decode(a.data(), oneA.data(), lenA)) << "pair " << k;
    ASSERT_EQ(okB, before.Decode(b.data(), oneB.data(), lenB)) << "pair " << k;
    ASSERT_TRUE(pairA == oneA && pairB == oneB) << "pair " << k << ": output differs";
  }
}

TEST(DecoderReference, MoveToFrontAgreesAcrossCalls) {
  Prng r(401);
  RvMTFDecode now;
  codecref::MTFDecode before;
  for (int k = 0; k < 400; ++k) {
    const Bytes src = k % 3 == 0 ? codecdata::Random(r.Below(5000), 11000 + k)
                                 : MtfLike(r.Below(5000), 11000 + k);
    Bytes a = src;
    Bytes b = src;
    ASSERT_EQ(now.Decode(a.data(), static_cast<int>(a.size())),
              before.Decode(b.data(), static_cast<int>(b.size())));
    ASSERT_TRUE(a == b) << "call " << k;
    if (k % 50 == 49) {
      now.Initialize();
      before.Initialize();
    }
  }
  // One byte at a time, as the block decoder hands them over.
  for (int k = 0; k < 20000; ++k) {
    const int p = static_cast<int>(k % 5 == 0 ? r.Below(256) : r.Below(20));
    unsigned char b = static_cast<unsigned char>(p);
    before.Decode(&b, 1);
    ASSERT_EQ(now.DecodeOne(p), b) << "value " << k;
  }
}

// Every stepper on runs of values of every size, each run from the order
// the one before left.
template <class Stepper>
void CompareStepper(const std::string& name) {
  Prng r(402);
  RvMTFDecode now;
  codecref::MTFDecode before;
  for (int run = 0; run < 60; ++run) {
    const std::uint32_t limit = run % 4 == 0 ? 256 : run % 4 == 1 ? 16 : run % 4 == 2 ? 96 : 130;
    Bytes values(r.Below(3000));
    for (auto& v : values) v = static_cast<unsigned char>(r.Below(2) == 0 ? r.Below(4) : r.Below(limit));
    Bytes expected = values;
    before.Decode(expected.data(), static_cast<int>(expected.size()));
    Bytes got(values.size());
    {
      Stepper stepper(now);
      for (size_t i = 0; i < values.size(); ++i) got[i] = stepper.Next(values[i]);
    }
    ASSERT_TRUE(got == expected) << name << " run " << run;
  }
  // The order handed back is the one the plain coder goes on from.
  Bytes a(256);
  Bytes b(256);
  for (int i = 0; i < 256; ++i) a[i] = b[i] = static_cast<unsigned char>(255 - i);
  now.Decode(a.data(), 256);
  before.Decode(b.data(), 256);
  ASSERT_TRUE(a == b) << name;
}

TEST(DecoderReference, MoveToFrontSteppersAgree) {
  CompareStepper<RvMTFDecode::Stepper<RvMTFDecode::Far::kFewest>>("words, fewest");
  CompareStepper<RvMTFDecode::Stepper<RvMTFDecode::Far::kSteady>>("words, steady");
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  if (RvMTFDecode::HasShuffle()) {
    CompareStepper<RvMTFDecode::ShuffleStepper<RvMTFDecode::Far::kFewest>>("shuffle, fewest");
    CompareStepper<RvMTFDecode::ShuffleStepper<RvMTFDecode::Far::kSteady>>("shuffle, steady");
  }
#endif
}

// ---------------------------------------------------------------- Pavolin

TEST(DecoderReference, PavolinAgreesOnEncodedCutAndDamagedStreams) {
  Prng r(501);
  int index = 0;
  for (const Bytes& plain : Plains()) {
    const int which = index % 3;
    const Bytes stream = which == 0   ? EncodeStream<RvPavolinEncode>(plain)
                         : which == 1 ? EncodeStream<RvPavolinLEEncode>(plain)
                                      : EncodeStream<RvPavolinMiniEncode>(plain);
    CompareAround<RvPavolinDecode, codecref::PavolinDecode>(
        stream, static_cast<int>(plain.size()), r, "pavolin #" + std::to_string(index++));
  }
}

TEST(DecoderReference, PavolinAgreesOnForgedRecords) {
  Prng r(502);
  for (int k = 0; k < 400; ++k) {
    // Records with believable headers around payloads of noise or of
    // another block's coding, raw or range-coded by their sizes.
    Bytes stream;
    int total = 0;
    for (int records = 1 + static_cast<int>(r.Below(3)); records > 0; --records) {
      const int n = 1 + static_cast<int>(r.Below(k < 300 ? 300 : 33000));
      const bool raw = r.Below(3) == 0;
      const int payload = raw ? n + 2 : 1 + static_cast<int>(r.Below(static_cast<std::uint32_t>(n) + 40));
      Bytes rec(4 + payload);
      RvPutLE16(rec.data(), static_cast<unsigned short>(rec.size() + (r.Below(8) == 0 ? r.Below(5) : 0)));
      RvPutLE16(rec.data() + 2, static_cast<unsigned short>(n));
      const Bytes body = raw ? MtfLike(payload, 13000 + k) : codecdata::Random(payload, 13000 + k);
      std::copy(body.begin(), body.end(), rec.begin() + 4);
      if (!raw && r.Below(2) == 0) rec[4] = 0;
      stream.insert(stream.end(), rec.begin(), rec.end());
      total += n;
    }
    ExpectSame<RvPavolinDecode, codecref::PavolinDecode>(
        stream, static_cast<int>(stream.size()), total, "forged #" + std::to_string(k));
  }
}

}  // namespace
