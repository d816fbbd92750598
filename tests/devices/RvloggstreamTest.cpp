/*
 * Checks RvOggStream against testsound::BareOggDecode, a plain decode of the same bytes, so the
 * tests need no stored audio. Files are encoded on demand by OggFile, and some are then cut,
 * chained, given extra pages or patched before a code stream hands them to the decoder. The
 * central rule is that the output matches the bare decode up to the place where decoding must
 * stop, and that IsEnd is then true even if fewer bytes came out than GetDecodeLength promised.
 * Files that cannot be described must leave the stream closed, at its end and delivering nothing.
 */
#include "devices/Rvloggstream.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "support/CodeStreams.h"
#include "support/OggMaker.h"

namespace {

using testsound::Bytes;
using testsound::DecodeAll;
using testsound::ProbeStream;

// Encoding is the slow part; each layout is made once.
const Bytes& OggFile(int channels, long rate, double seconds, int serial = 0x5EED) {
  // Map nodes do not move on insertion, so a reference returned earlier stays valid while further
  // layouts are added; the chain test holds two at once. Callers that alter a file must copy it
  // first, or later tests would get the altered bytes.
  static std::map<std::tuple<int, long, double, int>, Bytes> made;
  auto key = std::make_tuple(channels, rate, seconds, serial);
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, testsound::MakeOgg(channels, rate, seconds, serial)).first;
  return it->second;
}

struct Layout {
  double seconds;
  int channels;
  long rate;
};

// The fixture is empty because each run builds its own streams; it only ties the layouts to the
// test.
class OggLayouts : public testing::TestWithParam<Layout> {};

TEST_P(OggLayouts, DecodesWhatABareOvReadDecodeGives) {
  const Layout l = GetParam();
  const Bytes& file = OggFile(l.channels, l.rate, l.seconds);
  // The reference also supplies the sample total, so lengths are checked against the file rather
  // than against seconds * rate.
  const testsound::OggDecoded bare = testsound::BareOggDecode(file);

  RvMemoryStream code(file.data(), static_cast<int>(file.size()));
  RvOggStream ogg(&code);
  ASSERT_TRUE(ogg.IsOpen());
  EXPECT_TRUE(ogg.IsSeekable());
  EXPECT_EQ(ogg.GetCodeStream(), &code);
  EXPECT_EQ(ogg.GetChannels(), l.channels);
  EXPECT_EQ(ogg.GetRate(), l.rate);
  EXPECT_EQ(ogg.GetBits(), 16);
  EXPECT_EQ(ogg.GetSamples(), bare.total);
  EXPECT_EQ(ogg.GetDecodeLength(), bare.total * l.channels * 2);
  // The size seen through the stream interface is that of the decoded PCM, not of the Ogg file.
  EXPECT_EQ(static_cast<std::int64_t>(bare.pcm.size()), ogg.GetSize());

  // Pieces of an odd size that is no whole number of frames.
  const Bytes out = DecodeAll(ogg, 10007);
  EXPECT_TRUE(ogg.IsEnd());
  EXPECT_EQ(out, bare.pcm);
  EXPECT_EQ(ogg.GetDecodePoint(), ogg.GetDecodeLength());
  unsigned char more[16];
  EXPECT_EQ(ogg.Decode(more, sizeof more), 0);
}

// The layouts mix mono and stereo, three rates and lengths from half a second to ten, so both
// short files and files of many pages are read.
INSTANTIATE_TEST_SUITE_P(RvOggStream, OggLayouts,
                         testing::Values(Layout{0.5, 1, 22050}, Layout{0.5, 2, 44100},
                                         Layout{2.5, 2, 48000}, Layout{2.5, 1, 44100},
                                         Layout{10, 2, 44100}, Layout{10, 1, 48000},
                                         Layout{2.5, 2, 22050}));

TEST(RvOggStream, AThousandSamplesDecodeTo4000BytesAndTheEnd) {
  testsound::OggSpec spec;
  const Bytes file = testsound::EncodeOgg(testsound::Tone(1000, 2, 44100), spec);
  RvMemoryStream code(file.data(), static_cast<int>(file.size()));
  RvOggStream ogg(&code);
  ASSERT_TRUE(ogg.IsOpen());
  EXPECT_EQ(ogg.GetDecodeLength(), 4000);
  // The buffer is larger than the sound: 1000 frames * 4 bytes must arrive in a single call, and
  // that same call must set the end.
  std::vector<unsigned char> buffer(10000);
  EXPECT_EQ(ogg.Decode(buffer.data(), 10000), 4000);
  EXPECT_TRUE(ogg.IsEnd());
}

TEST(RvOggStream, ACutFileDeliversWhatItHoldsAndEnds) {
  Bytes file = OggFile(2, 44100, 10);
  // Half the file is gone, so the reference is decoded from the cut bytes too; the whole file
  // would give more PCM.
  file.resize(file.size() / 2);
  const testsound::OggDecoded bare = testsound::BareOggDecode(file);
  ASSERT_GT(bare.pcm.size(), 0u);

  RvMemoryStream code(file.data(), static_cast<int>(file.size()));
  RvOggStream ogg(&code);
  ASSERT_TRUE(ogg.IsOpen());
  const Bytes out = DecodeAll(ogg, 1 << 20, 4);
  EXPECT_TRUE(ogg.IsEnd());
  EXPECT_EQ(out, bare.pcm);
}

TEST(RvOggStream, SeekSampleLandsOnTheSampleAndAtTheEnd) {
  const Bytes& file = OggFile(2, 44100, 2.5);
  const testsound::OggDecoded bare = testsound::BareOggDecode(file);
  RvMemoryStream code(file.data(), static_cast<int>(file.size()));
  RvOggStream ogg(&code);
  ASSERT_TRUE(ogg.IsOpen());

  ASSERT_TRUE(ogg.SeekSample(30000));
  // Frame 30000 * 4 bytes = 120000, which is also the offset into the reference PCM.
  EXPECT_EQ(ogg.GetDecodePoint(), 120000);
  EXPECT_FALSE(ogg.IsEnd());
  std::vector<unsigned char> piece(4000);
  ASSERT_EQ(ogg.Decode(piece.data(), 4000), 4000);
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), bare.pcm.begin() + 120000));

  // The sample total is a valid target meaning the end; one past it is refused, as is -1.
  ASSERT_TRUE(ogg.SeekSample(ogg.GetSamples()));
  EXPECT_TRUE(ogg.IsEnd());
  EXPECT_EQ(ogg.GetDecodePoint(), ogg.GetDecodeLength());
  EXPECT_EQ(ogg.Decode(piece.data(), 4000), 0);
  EXPECT_FALSE(ogg.SeekSample(ogg.GetSamples() + 1));
  EXPECT_FALSE(ogg.SeekSample(-1));
  // The byte seek of the base lands on the frame holding the byte.
  EXPECT_EQ(ogg.Seek(4003, RvSeekBegin), 4000);
}

TEST(RvOggStream, RewindAfterTheEndDeliversTheSameBytes) {
  const Bytes& file = OggFile(1, 22050, 0.5);
  RvMemoryStream code(file.data(), static_cast<int>(file.size()));
  RvOggStream ogg(&code);
  // This reads to the end first, so the rewind has to clear the end flag as well as the position.
  const Bytes first = DecodeAll(ogg, 3000);
  ASSERT_TRUE(ogg.IsEnd());
  ASSERT_TRUE(ogg.Rewind());
  EXPECT_FALSE(ogg.IsEnd());
  EXPECT_EQ(ogg.GetDecodePoint(), 0);
  EXPECT_EQ(DecodeAll(ogg, 5000), first);
}

TEST(RvOggStream, AChainIsDescribedByItsFirstLinkAndEndsAtALinkOfAnotherRate) {
  // The links need different serial numbers, since Ogg tells the logical streams of a chain apart
  // by them.
  const Bytes& a = OggFile(2, 44100, 0.5, 1);
  const Bytes& b = OggFile(2, 22050, 0.5, 2);
  Bytes chain = a;
  testsound::Append(chain, b);
  const testsound::OggDecoded first = testsound::BareOggDecode(a);
  const testsound::OggDecoded second = testsound::BareOggDecode(b);

  RvMemoryStream code(chain.data(), static_cast<int>(chain.size()));
  RvOggStream ogg(&code);
  ASSERT_TRUE(ogg.IsOpen());
  EXPECT_EQ(ogg.GetRate(), 44100);
  EXPECT_EQ(ogg.GetChannels(), 2);
  // The total counts both links although only the first is delivered, so a caller cannot rely on
  // receiving GetDecodeLength bytes.
  EXPECT_EQ(ogg.GetSamples(), first.total + second.total);
  const Bytes out = DecodeAll(ogg, 7000);
  EXPECT_TRUE(ogg.IsEnd());
  // PCM at 22050 Hz would play at the wrong speed under the reported 44100, so not one byte of the
  // second link may appear.
  EXPECT_EQ(out, first.pcm);
}

TEST(RvOggStream, AChainOfOneLayoutDecodesThroughEveryLink) {
  Bytes chain = OggFile(1, 22050, 0.5, 1);
  testsound::Append(chain, OggFile(1, 22050, 0.5, 2));
  // Both links share rate and channels, so nothing stops decoding at the join and the reference
  // covers the whole chain.
  const testsound::OggDecoded bare = testsound::BareOggDecode(chain);
  RvMemoryStream code(chain.data(), static_cast<int>(chain.size()));
  RvOggStream ogg(&code);
  ASSERT_TRUE(ogg.IsOpen());
  EXPECT_EQ(DecodeAll(ogg, 7000), bare.pcm);
}

// Hole pages spliced in after the sixth page: vorbisfile answers each one
// with a negative ov_read result and loses no audio. Fewer than the bound are
// skipped; a longer run ends decoding with what came before it.
constexpr size_t kHolesAfterPage = 5;

Bytes WithHoles(const Bytes& file, int holes) {
  const auto pages = testsound::SplitOggPages(file);
  Bytes out;
  for (size_t i = 0; i < pages.size(); ++i) {
    testsound::Append(out, pages[i].bytes);
    // The index counts from 0, so 5 is the sixth page. The numbers given to the hole pages rise by
    // two, 1000, 1002, 1004, so no two neighbours are consecutive.
    if (i == kHolesAfterPage)
      for (int h = 0; h < holes; ++h)
        testsound::Append(out, testsound::HolePage(pages[i].serial, 1000 + 2 * h));
  }
  return out;
}

TEST(RvOggStream, DamagedPlacesAreSkippedUpToTheBoundThenDecodingEnds) {
  const Bytes& file = OggFile(2, 44100, 10);
  const Bytes whole = testsound::BareOggDecode(file).pcm;
  const auto pages = testsound::SplitOggPages(file);
  // Audio pages must follow the insertion point; otherwise a run that stops at the holes would
  // look the same as one that skips them.
  ASSERT_GT(pages.size(), kHolesAfterPage + 2);
  // The granule position of a Vorbis page counts the frames finished by its end. Times 4 bytes a
  // frame, it gives the PCM due before the first hole.
  const size_t beforeHoles = static_cast<size_t>(pages[kHolesAfterPage].granule) * 4;
  // One run stays two below the bound and must lose nothing; the other exceeds it by eight and
  // must stop at the holes.
  for (int holes : {RvOggStream::kMaxDamagedReads - 2, RvOggStream::kMaxDamagedReads + 8}) {
    const Bytes damaged = WithHoles(file, holes);
    RvMemoryStream code(damaged.data(), static_cast<int>(damaged.size()));
    RvOggStream ogg(&code);
    ASSERT_TRUE(ogg.IsOpen());
    const Bytes out = DecodeAll(ogg, 1 << 20, 8);
    EXPECT_TRUE(ogg.IsEnd()) << holes;
    if (holes < RvOggStream::kMaxDamagedReads) {
      EXPECT_EQ(out, whole) << holes;
    } else {
      EXPECT_EQ(out, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(beforeHoles)))
          << holes;
    }
  }
}

TEST(RvOggStream, AFlippedByteEndsDecodingInBoundedTime) {
  Bytes file = OggFile(2, 44100, 10);
  // One flipped bit breaks the checksum of the page around it, so the audio of that page is lost.
  // The exact loss is not fixed here, only that more than half the sound still arrives and never
  // more than the stated length.
  file[file.size() / 2] ^= 0x40;
  RvMemoryStream code(file.data(), static_cast<int>(file.size()));
  RvOggStream ogg(&code);
  ASSERT_TRUE(ogg.IsOpen());
  const Bytes out = DecodeAll(ogg, 44100 * 4, 40);
  EXPECT_TRUE(ogg.IsEnd());
  EXPECT_LE(out.size(), static_cast<size_t>(ogg.GetDecodeLength()));
  EXPECT_GT(out.size(), static_cast<size_t>(ogg.GetDecodeLength()) / 2);
}

// The identification header with other channels or rate, its page checksum redone.
Bytes WithIdHeader(const Bytes& file, int channels, std::uint32_t rate) {
  Bytes out = file;
  // An Ogg page header is 27 bytes plus a segment table whose length stands in byte 26.
  const int body = 27 + out[26];  // the first page holds only the identification packet
  // In the 30-byte identification packet the channel count is byte 11, and the rate follows in
  // bytes 12 to 15, lowest byte first.
  out[body + 11] = static_cast<unsigned char>(channels);
  for (int i = 0; i < 4; ++i) out[body + 12 + i] = static_cast<unsigned char>(rate >> (8 * i));
  ogg_page og;
  og.header = out.data();
  og.header_len = body;
  og.body = out.data() + body;
  og.body_len = 30;
  // This writes the new checksum into the header inside `out`. Without it libogg would discard the
  // page, and the file would be refused for damage instead of for its rate.
  ogg_page_checksum_set(&og);
  return out;
}

TEST(RvOggStream, RefusesWhatItCannotDescribe) {
  const Bytes& good = OggFile(2, 44100, 0.5);
  {
    const Bytes ok = WithIdHeader(good, 2, 384000);
    RvMemoryStream code(ok.data(), static_cast<int>(ok.size()));
    EXPECT_TRUE(RvOggStream(&code).IsOpen()) << "the highest rate";
  }
  struct Case {
    const char* what;
    Bytes file;
    bool seekable;
  };
  // The last case uses an intact file, so only the missing ability to seek can cause the refusal.
  const Case cases[] = {
      {"no Ogg at all", Bytes(5000, 0x33), true},
      {"nothing", Bytes{}, true},
      {"a rate above 384,000 Hz", WithIdHeader(good, 2, 384001), true},
      {"three channels", testsound::EncodeOgg(testsound::Tone(4000, 3, 44100), {3, 44100}), true},
      {"no sample total on a stream that cannot seek", good, false},
  };
  for (const Case& c : cases) {
    ProbeStream code(c.file, c.seekable);
    RvOggStream ogg(&code);
    EXPECT_FALSE(ogg.IsOpen()) << c.what;
    EXPECT_TRUE(ogg.IsEnd()) << c.what;
    unsigned char b[64];
    EXPECT_EQ(ogg.Decode(b, sizeof b), 0) << c.what;
    // A closed stream must refuse even a seek to 0.
    EXPECT_EQ(ogg.Seek(0, RvSeekBegin), -1) << c.what;
  }
}

}  // namespace

namespace {

// Says it can seek, then refuses every move.
class RefusingSeeks : public ProbeStream {
 public:
  using ProbeStream::ProbeStream;
  std::int64_t Seek(std::int64_t, RvSeekWhence) override { return -1; }
};

TEST(RvOggStream, ACodeStreamThatRefusesToSeekIsNotTakenForSeekable) {
  // The stream claims to be seekable, unlike the last refused case above, so the claim alone must
  // not decide how the file is opened.
  RefusingSeeks code(OggFile(2, 44100, 10), true);
  RvOggStream ogg(&code);
  // vorbisfile must see the refusal: it then reads the file as a stream,
  // which gives no sample total, and the open is refused.
  EXPECT_FALSE(ogg.IsOpen());
  unsigned char b[64];
  EXPECT_EQ(ogg.Decode(b, sizeof b), 0);
}

}  // namespace
