/*
 * Checks what RvPcmStream supplies to its decoders: the general stream calls, the mapping of byte
 * offsets to frames, and the helpers that move the code stream forward. CountingDecoder stands in
 * for a real decoder; its output bytes equal their own position modulo 256, so a wrong position
 * shows in the data. Since its position is private, the base can move it only through Decode,
 * Rewind and SeekSample. ProbeStream plays the code stream and records the size of each read.
 */
#include "devices/Rvlpcmstream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "support/CodeStreams.h"

namespace {

using testsound::ProbeStream;

// A decoder of `samples` stereo 16-bit frames whose bytes count up; it can
// refuse seeks and reaches its end at the last byte.
class CountingDecoder : public RvPcmStream {
 public:
  // These fields belong to the base, which starts closed; a decoder has to fill them itself when
  // it opens.
  CountingDecoder(int samples, bool seekable, RvStream* code = nullptr) {
    code_ = code;
    open_ = true;
    seekable_ = seekable;
    end_ = false;
    channels_ = 2;
    bits_ = 16;
    rate_ = 8000;
    samples_ = samples;
  }
  int GetDecodeLength() override { return samples_ * 4; }
  int GetDecodePoint() override { return point_; }
  int Decode(void* buffer, int count) override {
    if (!open_ || count <= 0) return 0;
    const int n = std::min(count, GetDecodeLength() - point_);
    auto* out = static_cast<unsigned char*>(buffer);
    for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(point_ + i);
    point_ += n;
    // The end is set by the call that delivers the last byte, not by a later one that returns 0.
    if (point_ >= GetDecodeLength()) end_ = true;
    return n;
  }
  bool Rewind() override {
    point_ = 0;
    end_ = false;
    ++rewinds;
    return true;
  }
  bool SeekSample(int sample) override {
    // samples_ itself is allowed and means the end. A refused target leaves position and end flag
    // as they were. seekable_ is not looked at here.
    if (sample < 0 || sample > samples_) return false;
    point_ = sample * 4;
    end_ = sample == samples_;
    return true;
  }
  using RvPcmStream::CodeDummyRead;
  using RvPcmStream::CodeSeekForward;

  int rewinds = 0;

 private:
  int point_ = 0;
};

TEST(RvPcmStream, StartsClosedAtItsEnd) {
  // The overrides set no field, so the checks below see the base's own starting values.
  struct Bare : RvPcmStream {
    int GetDecodeLength() override { return 0; }
    int GetDecodePoint() override { return 0; }
    int Decode(void*, int) override { return 0; }
    bool Rewind() override { return false; }
    bool SeekSample(int) override { return false; }
  } bare;
  EXPECT_FALSE(bare.IsOpen());
  EXPECT_FALSE(bare.IsSeekable());
  EXPECT_TRUE(bare.IsEnd());
  EXPECT_EQ(bare.GetCodeStream(), nullptr);
  EXPECT_EQ(bare.Seek(0, RvSeekBegin), -1);
}

TEST(RvPcmStream, StreamSlotsGoToTheDecoder) {
  CountingDecoder d(100, true);
  unsigned char b[8];
  EXPECT_EQ(d.Read(b, 8), 8);
  EXPECT_EQ(b[7], 7);
  EXPECT_EQ(d.GetPosition(), 8);
  EXPECT_EQ(d.GetSize(), 400);
  // A decoder is a read-only stream: writing takes no bytes and the size cannot be changed.
  EXPECT_EQ(d.Write(b, 8), 0);
  EXPECT_FALSE(d.SetSize(10));
  EXPECT_TRUE(d.Reset());
  // The counter proves that Reset went through the decoder's Rewind.
  EXPECT_EQ(d.rewinds, 1);
  EXPECT_EQ(d.GetPosition(), 0);
}

TEST(RvPcmStream, SeekMapsBytesToTheFrameHoldingThem) {
  struct Case {
    std::int64_t offset;
    RvSeekWhence whence;
    std::int64_t result;
  };
  // The decoder stands at byte 40 (frame 10) of 400 before each seek; frames are 4 bytes.
  const Case cases[] = {
      {0, RvSeekBegin, 0},
      {7, RvSeekBegin, 4},      // inside frame 1
      {-3, RvSeekBegin, 0},     // truncated toward zero: frame 0
      {-5, RvSeekBegin, -1},    // frame -1
      {403, RvSeekBegin, 400},  // a byte of the end frame is the end
      {404, RvSeekBegin, -1},   // past the end
      {400, RvSeekBegin, 400},  // the end itself
      {6, RvSeekCurrent, 44},
      {-40, RvSeekCurrent, 0},
      {0, RvSeekEnd, 400},
      {-9, RvSeekEnd, 388},  // byte 391 is in frame 97
      {4, RvSeekEnd, -1},
      {100, static_cast<RvSeekWhence>(7), 40},  // an unknown origin stays put
      {std::int64_t{INT_MAX} + 1, RvSeekBegin, -1},
      {std::int64_t{INT_MIN} - 1, RvSeekCurrent, -1},
  };
  for (const Case& c : cases) {
    // A new decoder for each case keeps one seek from shifting the start of the next. From byte
    // 40, an offset of 6 gives 46, and 46 / 4 = frame 11, so the result is 44.
    CountingDecoder d(100, true);
    ASSERT_TRUE(d.SeekSample(10));
    EXPECT_EQ(d.Seek(c.offset, c.whence), c.result) << c.offset << " from " << c.whence;
  }
}

TEST(RvPcmStream, SeekToTheEndSetsTheEndFlag) {
  CountingDecoder d(100, true);
  EXPECT_EQ(d.Seek(0, RvSeekEnd), 400);
  EXPECT_TRUE(d.IsEnd());
  EXPECT_EQ(d.GetPosition(), d.GetSize());
}

TEST(RvPcmStream, SeekOnADecoderThatCannotSeekFails) {
  // SeekSample of this decoder would accept frame 0, so the refusal has to come from the base's
  // Seek, which must respect seekable_.
  CountingDecoder d(100, false);
  EXPECT_EQ(d.Seek(0, RvSeekBegin), -1);
  EXPECT_EQ(d.Seek(0, RvSeekEnd), -1);
  EXPECT_EQ(d.GetPosition(), 0);
}

TEST(RvPcmStream, SeekForwardOnAStreamThatCannotSeekReadsInPiecesOf4096) {
  ProbeStream code(std::vector<unsigned char>(20000, 1), false);
  CountingDecoder d(100, false, &code);
  EXPECT_TRUE(d.CodeSeekForward(10000));
  EXPECT_EQ(code.GetPosition(), 10000);
  // 10000 = 4096 + 4096 + 1808: the last piece is only what remains, so the stream stops exactly
  // on the target.
  EXPECT_EQ(code.Reads(), (std::vector<int>{4096, 4096, 1808}));

  // Behind the current position: back to 0, then forward again.
  code.ForgetReads();
  EXPECT_TRUE(d.CodeSeekForward(100));
  EXPECT_EQ(code.GetPosition(), 100);
  EXPECT_EQ(code.Reads(), (std::vector<int>{100}));

  // Past the end: the short read is reported.
  EXPECT_FALSE(d.CodeSeekForward(30000));
  // Skipping nothing succeeds, even after the failed move.
  EXPECT_TRUE(d.CodeDummyRead(0));
}

TEST(RvPcmStream, SeekForwardOnASeekableStreamOnlyPositions) {
  ProbeStream code(std::vector<unsigned char>(20000, 1), true);
  // The decoder is not seekable but its code stream is; the code stream's ability decides whether
  // bytes are skipped by reading.
  CountingDecoder d(100, false, &code);
  EXPECT_TRUE(d.CodeSeekForward(10000));
  EXPECT_EQ(code.GetPosition(), 10000);
  EXPECT_TRUE(code.Reads().empty());
}

}  // namespace
