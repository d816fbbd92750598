/*
 * Checks a block codec by coding and decoding in memory and looking at the records in between. The
 * helpers feed a coder from a Source, collect its output in a Sink and hand back the bytes with
 * the result. A coded stream is a chain of records, each with a 16-bit record size, a 16-bit block
 * length and a payload. Records splits such a chain, while the function Record builds single
 * records by hand for the refusal tests. Random damage is judged against a separate reference
 * decoder, since a damaged stream may still decode.
 */
#include "archive/Rvpavolin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Rvstd.h"
#include "support/CodecData.h"
#include "support/CodecIO.h"
#include "support/CodecReference.h"

namespace {

using codecdata::Bytes;
using codecio::Progress;
using codecio::Sink;
using codecio::Source;

// Selects the encoder and with it the block size: 32768 bytes for kNormal, 8192 for kLE and 1024
// for kMini. One decoder reads all three.
enum class Kind { kNormal, kLE, kMini };

std::unique_ptr<RvPavolinBlockEncode> MakeEncoder(Kind kind) {
  switch (kind) {
    case Kind::kLE:
      return std::make_unique<RvPavolinLEEncode>();
    case Kind::kMini:
      return std::make_unique<RvPavolinMiniEncode>();
    default:
      return std::make_unique<RvPavolinEncode>();
  }
}

Bytes Encode(const Bytes& src, Kind kind = Kind::kNormal) {
  Source in(src);
  Sink out;
  auto enc = MakeEncoder(kind);
  // The limit must exceed the worst case, where each block is stored raw at 6 extra bytes: one
  // byte becomes a 7-byte record, and the limit is 66.
  EXPECT_TRUE(enc->Encode(static_cast<int>(src.size()), static_cast<int>(2 * src.size() + 64),
                          in.Callback(), out.Callback(), {}));
  EXPECT_EQ(enc->OutSize(), static_cast<int>(out.data.size()));
  return out.data;
}

// data is filled even when ok is false, since several tests check what came out before the
// failure.
struct Decoded {
  bool ok;
  Bytes data;
  int outSize;
  size_t readUpTo;
};

// srcSize may state fewer bytes than src holds. The source can then still deliver the rest, so a
// decoder that reads too far is seen in readUpTo.
Decoded Decode(const Bytes& src, int dstSize, int srcSize = -1) {
  Source in(src);
  Sink out;
  RvPavolinDecode dec;
  const int size = srcSize >= 0 ? srcSize : static_cast<int>(src.size());
  bool ok = dec.Decode(size, dstSize, in.Callback(), out.Callback(), {});
  return {ok, out.data, dec.OutSize(), in.Position()};
}

struct Record {
  int size;
  int n;
};

std::vector<Record> Records(const Bytes& stream) {
  std::vector<Record> r;
  for (size_t p = 0; p + 4 <= stream.size();) {
    Record rec{RvGetLE16(&stream[p]), RvGetLE16(&stream[p + 2])};
    r.push_back(rec);
    // A record has 4 header bytes and at least 2 of payload. Stopping here also keeps a size of 0
    // from looping forever in one place.
    if (rec.size < 6) break;
    p += rec.size;
  }
  return r;
}

// From here on the plain name Record means this function and hides the struct. The size field
// counts its own header, so a payload of 8 bytes gives 12. n is written as given and may disagree
// with the payload.
Bytes Record(int n, const Bytes& payload) {
  Bytes r(4);
  RvPutLE16(r.data(), static_cast<unsigned short>(payload.size() + 4));
  RvPutLE16(r.data() + 2, static_cast<unsigned short>(n));
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

TEST(RvPavolin, BananaIsOneRawRecord) {
  const Bytes banana = {'b', 'a', 'n', 'a', 'n', 'a'};
  const Bytes enc = Encode(banana);
  // The sorted rotations of banana end in nnbaaa, with the original at row 3, so the bytes before
  // move-to-front are 3, 0 and nnbaaa. The index shares the list with the text: 3 goes to the
  // front, 0 then stands at 1, n is still at 0x6E, and b and a each come out as 0x63.
  EXPECT_EQ(enc, (Bytes{0x0C, 0x00, 0x06, 0x00, 0x03, 0x01, 0x6E, 0x00, 0x63, 0x63, 0x00, 0x00}));
  Decoded back = Decode(enc, 6);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.data, banana);
}

TEST(RvPavolin, BlockSizesOfTheThreeEncoders) {
  const Bytes text = codecdata::EnglishText(32768);
  struct Case {
    Kind kind;
    size_t records;
    int n;
  };
  for (const Case& c :
       {Case{Kind::kNormal, 1, 32768}, Case{Kind::kLE, 4, 8192}, Case{Kind::kMini, 32, 1024}}) {
    const Bytes enc = Encode(text, c.kind);
    const auto recs = Records(enc);
    ASSERT_EQ(recs.size(), c.records);
    for (const auto& r : recs) EXPECT_EQ(r.n, c.n);
    Decoded back = Decode(enc, static_cast<int>(text.size()));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.data, text);
  }
  // 40000 - 32768 leaves 7232 bytes for a shorter last block.
  const auto two = Records(Encode(codecdata::Cp932Text(40000)));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].n, 32768);
  EXPECT_EQ(two[1].n, 7232);
}

TEST(RvPavolin, RoundTripsEveryKindOfData) {
  Bytes mixed = codecdata::EnglishText(20000);
  const Bytes noise = codecdata::Random(40000, 9);
  mixed.insert(mixed.end(), noise.begin(), noise.end());  // a raw block between coded ones
  const Bytes more = codecdata::Cp932Text(50000);
  mixed.insert(mixed.end(), more.begin(), more.end());
  // Some sizes sit on block edges: 65536 is exactly two normal blocks, and 32769 leaves a last
  // block of one byte for all three encoders.
  const std::vector<Bytes> inputs = {
      {0x00},
      Bytes(2, 0xFF),
      codecdata::GradientPixels(65536),
      codecdata::Periodic(70000, 4),
      codecdata::Periodic(33000, 3),
      Bytes(32769, 0x00),
      mixed,
  };
  for (Kind kind : {Kind::kNormal, Kind::kLE, Kind::kMini}) {
    for (const Bytes& src : inputs) {
      const Bytes enc = Encode(src, kind);
      Decoded back = Decode(enc, static_cast<int>(src.size()));
      ASSERT_TRUE(back.ok) << src.size();
      EXPECT_EQ(back.outSize, static_cast<int>(src.size()));
      ASSERT_EQ(back.data, src);
    }
  }
}

TEST(RvPavolin, RandomBlocksAreStoredRawAndResetTheModel) {
  Bytes src = codecdata::Random(32768, 4);
  const Bytes text = codecdata::EnglishText(32768);
  src.insert(src.end(), text.begin(), text.end());
  const Bytes enc = Encode(src);
  const auto recs = Records(enc);
  ASSERT_EQ(recs.size(), 2u);
  // Raw means 4 header bytes and n + 2 of payload, 32774 here, which still fits the 16-bit size
  // field.
  EXPECT_EQ(recs[0].size, recs[0].n + 6);
  EXPECT_LT(recs[1].size, recs[1].n / 2);
  // The decoder restarts its model at the raw record as the encoder did.
  Decoded back = Decode(enc, static_cast<int>(src.size()));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.data, src);
}

TEST(RvPavolin, DecodeStopsAtTheExpectedSize) {
  const Bytes src = codecdata::EnglishText(100000);
  const Bytes enc = Encode(src, Kind::kLE);
  // With blocks of 8192 bytes these sizes end before, on and just after a block edge. The decoder
  // must cut its last block to fit and succeed with input left over.
  for (int size : {1, 8191, 8192, 8193, 50000}) {
    Decoded back = Decode(enc, size);
    ASSERT_TRUE(back.ok) << size;
    EXPECT_EQ(back.data, Bytes(src.begin(), src.begin() + size));
  }
  // Cut inside a record, or short of the last one.
  for (size_t cut : {size_t{1}, size_t{3}, enc.size() / 2}) {
    Decoded back = Decode(enc, static_cast<int>(src.size()), static_cast<int>(enc.size() - cut));
    EXPECT_FALSE(back.ok) << cut;
    EXPECT_LE(back.readUpTo, enc.size() - cut);  // nothing read past srcSize
    EXPECT_EQ(back.data,
              Bytes(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(back.data.size())));
  }
  // A whole stream that ends one byte short of the expected size is a failure, not a short
  // success.
  EXPECT_FALSE(Decode(enc, static_cast<int>(src.size() + 1)).ok);
}

TEST(RvPavolin, EncodeRespectsTheOutputLimit) {
  const Bytes src = codecdata::EnglishText(50000);
  const Bytes full = Encode(src);
  const auto recs = Records(full);
  ASSERT_EQ(recs.size(), 2u);
  // A record is written whole or not at all, so one byte too little for the first gives the same
  // empty output as no room.
  for (int dstMax : {0, recs[0].size - 1}) {
    Source in(src);
    Sink out;
    RvPavolinEncode enc;
    EXPECT_FALSE(
        enc.Encode(static_cast<int>(src.size()), dstMax, in.Callback(), out.Callback(), {}));
    EXPECT_TRUE(out.data.empty());
  }
  Source in(src);
  Sink out;
  RvPavolinEncode enc;
  // Only the last record lacks a byte, so the first is already out when the call fails.
  EXPECT_FALSE(enc.Encode(static_cast<int>(src.size()), static_cast<int>(full.size() - 1),
                          in.Callback(), out.Callback(), {}));
  EXPECT_EQ(out.data.size(), static_cast<size_t>(recs[0].size));  // the first record stays
}

// With sizes of 0 both directions succeed even with empty callbacks.
TEST(RvPavolin, EmptyInput) {
  RvPavolinEncode enc;
  EXPECT_TRUE(enc.Encode(0, 0, {}, {}, {}));
  EXPECT_EQ(enc.OutSize(), 0);
  RvPavolinDecode dec;
  EXPECT_TRUE(dec.Decode(0, 0, {}, {}, {}));
  EXPECT_FALSE(dec.Decode(0, 100, {}, {}, {}));
}

TEST(RvPavolin, DecoderRejectsRecordsNoEncoderWrites) {
  // The move-to-front form of a small block, to build records by hand.
  const Bytes block = codecdata::EnglishText(500);
  Bytes m(block.size() + 2);
  RvBWTEncode bwt;
  ASSERT_TRUE(bwt.Create());
  ASSERT_TRUE(bwt.Encode(block.data(), m.data(), static_cast<int>(block.size())));
  RvMTFEncode mtf;
  // The two leading index bytes go through move-to-front together with the block, so all n + 2
  // bytes form one sequence.
  ASSERT_TRUE(mtf.Encode(m.data(), static_cast<int>(m.size())));
  const int n = static_cast<int>(block.size());

  // Uses a new range coder each time, so its model starts fresh, as the decoder's does at the
  // start of a stream.
  auto coded = [](const Bytes& bytes) {
    RvRangeEncode r;
    EXPECT_TRUE(r.Create());
    Bytes out(bytes.size() * 2 + 16);
    EXPECT_TRUE(r.Encode(bytes.data(), out.data(), static_cast<int>(bytes.size()),
                         static_cast<int>(out.size())));
    out.resize(r.OutSize());
    return out;
  };
  const Bytes good = Record(n, coded(m));
  ASSERT_TRUE(Decode(good, n).ok);
  // The header has no flag for raw data; the record size n + 6, here 506, is what tells.
  ASSERT_TRUE(Decode(Record(n, m), n).ok);  // raw

  Bytes shortCoding(m.begin(), m.end() - 1);
  // Index 500 is 0x01F4, low byte first, and the first value not below n = 500.
  Bytes badIndex = m;
  badIndex[0] = static_cast<unsigned char>(0xF4);  // move-to-front of index 500 and above
  badIndex[1] = 0x02;  // 0x01 stands second after 0xF4 moved to the front
  struct Case {
    const char* what;
    Bytes stream;
    int dstSize;
  };
  Bytes tooBig = good;
  RvPutLE16(tooBig.data(), static_cast<unsigned short>(good.size() + 1));
  Bytes tiny = {0x05, 0x00, 0x01, 0x00, 0x00};
  // Two payload bytes bring this record to the minimum of 6, so the zero length is what must be
  // refused.
  Bytes zeroLength = Record(0, {0x00, 0x00});
  // 40000 fits the 16-bit field, so the decoder has to check the limit of 32768 itself.
  Bytes overLong = Record(40000, Bytes(10, 0));
  const std::vector<Case> cases = {
      {"coding ends before n + 2 bytes", Record(n, coded(shortCoding)), n},
      {"record larger than the input left", tooBig, n},
      {"record below 6 bytes", tiny, 1},
      {"block length 0", zeroLength, 1},
      {"block length above 32768", overLong, 1},
      {"primary index not below n", Record(n, badIndex), n},
      {"one byte of a header", {0x0C}, 6},
  };
  for (const Case& c : cases) {
    Decoded back = Decode(c.stream, c.dstSize);
    EXPECT_FALSE(back.ok) << c.what;
    EXPECT_TRUE(back.data.empty()) << c.what;
    EXPECT_LE(back.readUpTo, c.stream.size()) << c.what;
  }
}

// Damage reaches only the blocks from its record on: every block before it
// comes out as it went in. From there the decoder must do exactly what the
// plain reference decoder does with the same bytes: refuse, or give its
// bytes.
TEST(RvPavolin, DamagedStreamsKeepTheBlocksBeforeTheDamageAndDecodeAsTheReferenceDoes) {
  const Bytes src = codecdata::Cp932Text(20000);
  const Bytes enc = Encode(src, Kind::kMini);
  const auto records = Records(enc);
  const int n = static_cast<int>(src.size());
  codecdata::Prng r(31);
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    Bytes bad = enc;
    size_t first = bad.size();
    const int flips = 1 + static_cast<int>(r.Below(3));
    for (int k = 0; k < flips; ++k) {
      const size_t at = r.Below(static_cast<uint32_t>(bad.size()));
      // The mask is never 0, so each hit changes its byte. Two hits on one byte may still cancel
      // out, which the comparison with the reference allows.
      bad[at] ^= static_cast<unsigned char>(1 + r.Below(255));
      first = std::min(first, at);
    }
    // The bytes of the records wholly before the first damaged byte.
    size_t intact = 0;
    // A record counts if it ends at or before the first damaged byte. With records of 600 and 500
    // bytes and damage at 700, the first ends at 600 and counts, the second ends at 1100 and
    // doesn't, so 1024 bytes must survive.
    for (size_t p = 0, k = 0; k < records.size() && p + records[k].size <= first;
         p += records[k].size, ++k)
      intact += static_cast<size_t>(records[k].n);

    const Decoded back = Decode(bad, n);
    // Must be an ASSERT, because std::equal below would read past the end of a shorter result.
    ASSERT_GE(back.data.size(), intact) << "damage #" << i;
    EXPECT_TRUE(std::equal(back.data.begin(),
                           back.data.begin() + static_cast<std::ptrdiff_t>(intact), src.begin()))
        << "damage #" << i;

    Source in(bad);
    Sink want;
    codecref::PavolinDecode reference;
    const bool wantOk =
        reference.Decode(static_cast<int>(bad.size()), n, in.Callback(), want.Callback(), {});
    ASSERT_EQ(back.ok, wantOk) << "damage #" << i;
    EXPECT_EQ(back.data, want.data) << "damage #" << i;
    if (back.ok) {
      EXPECT_EQ(back.data.size(), src.size()) << "damage #" << i;
    } else {
      ++refused;
    }
  }
  // Without a single refusal the loop would have compared successful decodes alone.
  EXPECT_GT(refused, 0);
}

TEST(RvPavolin, CallbackFailuresEndTheCall) {
  const Bytes src = codecdata::EnglishText(70000);
  const Bytes enc = Encode(src);
  {
    Source in(src);
    in.shortAfter = 40000;
    Sink out;
    RvPavolinEncode e;
    // 200000 is far above what 70000 bytes can take, so the limit isn't what ends the call.
    EXPECT_FALSE(e.Encode(static_cast<int>(src.size()), 200000, in.Callback(), out.Callback(), {}));
  }
  {
    Source in(src);
    Sink out;
    out.shortAfter = 100;
    RvPavolinLEEncode e;
    EXPECT_FALSE(e.Encode(static_cast<int>(src.size()), 200000, in.Callback(), out.Callback(), {}));
  }
  {
    Source in(enc);
    in.shortAfter = 5000;
    Sink out;
    RvPavolinDecode d;
    EXPECT_FALSE(d.Decode(static_cast<int>(enc.size()), static_cast<int>(src.size()), in.Callback(),
                          out.Callback(), {}));
    // Usable again afterwards.
    Source again(enc);
    Sink out2;
    Progress progress;
    EXPECT_TRUE(d.Decode(static_cast<int>(enc.size()), static_cast<int>(src.size()),
                         again.Callback(), out2.Callback(), progress.Callback()));
    EXPECT_EQ(out2.data, src);
    // Progress counts the input consumed, record by record.
    std::vector<int> expected;
    long long consumed = 0;
    for (const auto& rec : Records(enc)) {
      consumed += rec.size;
      // Rounds down: 1000 of 3000 bytes gives 33. The last record brings the sum to the whole
      // stream, hence 100.
      expected.push_back(static_cast<int>(consumed * 100 / static_cast<long long>(enc.size())));
    }
    EXPECT_EQ(progress.values, expected);
    EXPECT_EQ(expected.back(), 100);
  }
  {
    Source in(enc);
    RvPavolinDecode d;
    // An empty output callback makes the call fail, although the input is whole.
    EXPECT_FALSE(d.Decode(static_cast<int>(enc.size()), static_cast<int>(src.size()), in.Callback(),
                          {}, {}));
  }
}

}  // namespace
