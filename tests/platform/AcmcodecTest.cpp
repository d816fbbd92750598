/*
 * Checks which compressed formats the codec accepts, how many bytes of PCM it says a source will
 * give, and that converting piece by piece yields the same bytes as decoding everything at once.
 * The tests follow the order in which the interface is used: AcmFormatSuggest fills the
 * destination format, AcmStreamOpen takes both formats, and Size or Convert is then called on the
 * stream. ConvertAll plays the caller's part in a conversion and carries unused source bytes from
 * one call to the next.
 */
#include "platform/Acmcodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/Mp3Maker.h"

namespace {

using platform::tWAVEFORMATEX;
using testsound::Bytes;

tWAVEFORMATEX Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t align, std::uint16_t bits) {
  tWAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.nAvgBytesPerSec = rate;
  f.nBlockAlign = align;
  f.wBitsPerSample = bits;
  return f;
}

TEST(Acmcodec, SuggestsSixteenBitPcmOfTheSourceLayoutOnly) {
  struct Case {
    const char* what;
    tWAVEFORMATEX src;
    bool decodable;
  };
  // A stereo MS ADPCM block starts with 14 header bytes, 7 a channel, so a block size of 13 can't
  // hold even its header.
  const Case cases[] = {
      {"MS ADPCM", Format(2, 2, 44100, 2048, 4), true},
      {"IMA ADPCM", Format(0x11, 1, 22050, 512, 4), true},
      {"MPEG audio", Format(0x55, 2, 44100, 1, 0), true},
      {"MPEG 2.5 audio", Format(0x55, 1, 8000, 1, 0), true},
      {"PCM", Format(1, 2, 44100, 4, 16), false},
      {"IEEE float", Format(3, 2, 44100, 8, 32), false},
      {"ADPCM of 3 bits", Format(2, 1, 44100, 256, 3), false},
      {"three channels", Format(0x11, 3, 44100, 1024, 4), false},
      {"a block smaller than its header", Format(2, 2, 44100, 13, 4), false},
      {"no rate", Format(0x11, 1, 0, 256, 4), false},
      {"an MPEG rate that does not exist", Format(0x55, 2, 44000, 1, 0), false},
  };
  for (const Case& c : cases) {
    tWAVEFORMATEX dst{};
    EXPECT_EQ(platform::AcmFormatSuggest(&c.src, &dst, sizeof dst, 0), c.decodable) << c.what;
    if (!c.decodable) {
      EXPECT_EQ(platform::AcmStreamOpen(&c.src, &dst, 0), nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(dst.wFormatTag, platform::WAVE_FORMAT_PCM) << c.what;
    EXPECT_EQ(dst.nChannels, c.src.nChannels) << c.what;
    EXPECT_EQ(dst.nSamplesPerSec, c.src.nSamplesPerSec) << c.what;
    EXPECT_EQ(dst.wBitsPerSample, 16) << c.what;
    EXPECT_EQ(dst.nBlockAlign, c.src.nChannels * 2) << c.what;
    EXPECT_NE(platform::AcmStreamOpen(&c.src, &dst, 0), nullptr) << c.what;

    // Other output than the source's own layout is refused, asked or given.
    tWAVEFORMATEX other = dst;
    // The flag fixes the sample width at the caller's 8 bits, which the codec must refuse rather
    // than answer with 16.
    other.wBitsPerSample = 8;
    EXPECT_FALSE(platform::AcmFormatSuggest(&c.src, &other, sizeof other,
                                            platform::ACM_FORMATSUGGESTF_WBITSPERSAMPLE))
        << c.what;
    EXPECT_EQ(platform::AcmStreamOpen(&c.src, &other, 0), nullptr) << c.what;
    // Starting again from the accepted format leaves the rate as the only thing wrong: the codec
    // doesn't resample.
    other = dst;
    other.nSamplesPerSec /= 2;
    EXPECT_EQ(platform::AcmStreamOpen(&c.src, &other, 0), nullptr) << c.what;
  }
}

TEST(Acmcodec, AdpcmSizesFollowTheBlockLayout) {
  // MS: 7 header bytes a channel holding 2 samples, then 2 samples a byte.
  // IMA: 4 header bytes a channel holding 1 sample, then groups of 8 samples in 4 bytes.
  struct Case {
    tWAVEFORMATEX src;
    std::uint32_t bytes;
    std::uint64_t pcm;
  };
  // First case: 256 - 7 = 249 bytes give 498 samples, and the 2 in the header make it 500, at 2
  // bytes each. In the stereo IMA cases a full block of 2048 has 2040 bytes behind its header,
  // which give 2040 samples a channel, plus 1 from the header. The next block's 8 header bytes add
  // 1 more; 7 further bytes add nothing, while 8 complete a group of 8 samples for each channel.
  const Case cases[] = {
      {Format(2, 1, 22050, 256, 4), 256, 500 * 2},
      {Format(2, 1, 22050, 256, 4), 256 * 3 + 7, (500 * 3 + 2) * 2},
      {Format(2, 1, 22050, 256, 4), 256 * 3 + 6, 500 * 3 * 2},  // a cut header plays nothing
      {Format(2, 2, 44100, 512, 4), 512 + 20, (500 + 2 + 6) * 4},
      {Format(0x11, 1, 22050, 256, 4), 256 * 2, 505 * 2 * 2},
      {Format(0x11, 2, 44100, 2048, 4), 2048 + 8 + 7, (2041 + 1) * 4},
      {Format(0x11, 2, 44100, 2048, 4), 2048 + 8 + 8, (2041 + 9) * 4},
  };
  for (const Case& c : cases) {
    tWAVEFORMATEX dst{};
    ASSERT_TRUE(platform::AcmFormatSuggest(&c.src, &dst, sizeof dst, 0));
    auto codec = platform::AcmStreamOpen(&c.src, &dst, 0);
    ASSERT_NE(codec, nullptr);
    std::uint64_t pcm = 0;
    ASSERT_TRUE(codec->Size(c.bytes, &pcm, nullptr));
    EXPECT_EQ(pcm, c.pcm) << c.src.wFormatTag << " " << c.bytes;
  }
}

// The caller's side of the conversion contract: bytes handed back come first
// in the next source buffer, END once all source is in.
Bytes ConvertAll(platform::AcmStream& codec, const Bytes& data, size_t sourceSize,
                 size_t destSize) {
  std::vector<std::uint8_t> src(sourceSize), dst(destSize);
  Bytes out;
  size_t read = 0, kept = 0;
  bool first = true;
  for (int calls = 0; calls < 100000; ++calls) {
    // New data goes behind the kept bytes and fills only the room that is left, so the copy can't
    // overrun src.
    const size_t n = std::min(sourceSize - kept, data.size() - read);
    std::memcpy(src.data() + kept, data.data() + read, n);
    read += n;
    platform::AcmStreamHeader h;
    h.src = src.data();
    h.srcLength = static_cast<std::uint32_t>(kept + n);
    h.dst = dst.data();
    h.dstLength = static_cast<std::uint32_t>(destSize);
    // With all source used, the loop ends without a further call. The codec must therefore not
    // report its last bytes as used while it still holds output from them.
    if (h.srcLength == 0) break;
    std::uint32_t flags = read < data.size() ? platform::ACM_STREAMCONVERTF_BLOCKALIGN
                                             : platform::ACM_STREAMCONVERTF_END;
    if (first) flags |= platform::ACM_STREAMCONVERTF_START;
    first = false;
    EXPECT_TRUE(codec.Convert(&h, flags));
    // No progress on either side means the codec has nothing more to give; without this exit,
    // unusable bytes at the end would be offered again until the call limit.
    if (h.srcLengthUsed == 0 && h.dstLengthUsed == 0) break;
    out.insert(out.end(), dst.begin(), dst.begin() + h.dstLengthUsed);
    kept = h.srcLength - h.srcLengthUsed;
    // The kept bytes may overlap their new place, hence memmove.
    std::memmove(src.data(), src.data() + h.srcLengthUsed, kept);
  }
  return out;
}

TEST(Acmcodec, MpegOutputThatDoesNotFitWaitsForTheNextCall) {
  const Bytes file = testsound::MakeMp3(2, 44100, 1.5, 128);
  const Bytes data(file.begin() + 4, file.end());
  const Bytes bare = testsound::BareMp3Decode(data.data(), data.size(), 44100, 2);
  ASSERT_FALSE(bare.empty());
  tWAVEFORMATEX src = Format(0x55, 2, 44100, 1, 0);
  tWAVEFORMATEX dst{};
  ASSERT_TRUE(platform::AcmFormatSuggest(&src, &dst, sizeof dst, 0));
  // A destination far smaller than what a source buffer decodes to, down to
  // one that holds less than a frame; source buffers large and small.
  for (const auto& [sourceSize, destSize] : {std::pair<size_t, size_t>{16000, 1000},
                                             {500, 4608 * 3},
                                             {16000, 6},
                                             {data.size(), 100000}}) {
    // A new stream for each pair keeps decoder state out of the next run, so every pair must give
    // the same bytes as the one-piece decode.
    auto codec = platform::AcmStreamOpen(&src, &dst, 0);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(ConvertAll(*codec, data, sourceSize, destSize), bare)
        << sourceSize << " " << destSize;
  }
}

TEST(Acmcodec, MpegSizeWithoutTheDataIsABoundAndWithItExact) {
  const Bytes file = testsound::MakeMp3(1, 22050, 1.0, 32);
  const Bytes data(file.begin() + 4, file.end());
  const Bytes bare = testsound::BareMp3Decode(data.data(), data.size(), 22050, 1);
  tWAVEFORMATEX src = Format(0x55, 1, 22050, 1, 0);
  tWAVEFORMATEX dst{};
  ASSERT_TRUE(platform::AcmFormatSuggest(&src, &dst, sizeof dst, 0));
  auto codec = platform::AcmStreamOpen(&src, &dst, 0);
  ASSERT_NE(codec, nullptr);

  struct Memory : platform::AcmDataSource {
    const Bytes* bytes;
    std::int64_t at = 0;
    std::size_t Read(void* buffer, std::size_t count) override {
      const std::size_t n = std::min<std::size_t>(count, bytes->size() - static_cast<size_t>(at));
      std::memcpy(buffer, bytes->data() + at, n);
      at += static_cast<std::int64_t>(n);
      return n;
    }
    std::int64_t Length() override { return static_cast<std::int64_t>(bytes->size()); }
    std::int64_t Seek(std::int64_t offset, int whence) override {
      const std::int64_t t = (whence == 0 ? 0 : whence == 1 ? at : Length()) + offset;
      // Positions stay between 0 and Length(), which keeps the subtraction in Read from wrapping.
      // Seeking to the very end is allowed, and the next Read then returns 0.
      if (t < 0 || t > Length()) return -1;
      return at = t;
    }
  } memory;
  memory.bytes = &data;
  std::uint64_t exact = 0, bound = 0;
  ASSERT_TRUE(codec->Size(static_cast<std::uint32_t>(data.size()), &exact, &memory));
  ASSERT_TRUE(codec->Size(static_cast<std::uint32_t>(data.size()), &bound, nullptr));
  EXPECT_EQ(exact, bare.size());
  EXPECT_GE(bound, exact);
  // Beyond what a stream can describe the bound stops at 2^31 - 2 bytes, whole frames.
  ASSERT_TRUE(codec->Size(0xFFFFFFFFu, &bound, nullptr));
  // A mono frame takes 2 bytes, so this is the largest even number below 2^31.
  EXPECT_EQ(bound, 0x7FFFFFFEu);
}

}  // namespace
