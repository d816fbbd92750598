// Movies for tests, fuzz seeds, benchmarks and the demo data: MPEG-1 video
// (and MPEG audio layer II) in an MPEG program stream, or a raw MPEG-1 video
// stream, made with libavcodec's own encoders.
//
// Every frame shows its index twice, so that it survives lossy coding: the
// background is one flat colour of eight, from the index's three low bits
// (each of red, green, blue 64 or 192), and the top row holds a counter of
// kMovieCounterBits 16 x 16 blocks, white for a set bit, black for a clear
// one, lowest bit at the left. Frames with `detail` also carry a texture
// that scrolls, so that the encoder has work to do at a realistic bit rate.
// The sound is a sine tone of a given length, or none.
//
// The output is the same bytes for the same spec on every run: fixed seeds,
// single-threaded encoders, bit-exact flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kMovieCounterBits = 10;
inline constexpr int kMovieCounterBlock = 16;

// Where a tone sounds, in seconds of the pictures.
struct ToneSpan {
  double start = 0;
  double seconds = 0;
};

struct MovieSpec {
  int width = 160;  // at least kMovieCounterBits x 16 for a readable counter
  int height = 90;
  int frames = 30;
  int fps = 30;
  std::int64_t videoBitRate = 400000;
  int gopSize = 15;
  int bFrames = 2;
  bool detail = false;
  // A raw MPEG-1 video stream (no sound) instead of a program stream.
  bool rawVideo = false;
  // The tone; seconds below 0 last as long as the pictures, 0 is no sound.
  double toneSeconds = -1;
  // When given, where the tone sounds instead: the stream carries no sound
  // at all between the spans.
  std::vector<ToneSpan> toneSpans;
  int toneHz = 440;
  int sampleRate = 44100;
  int channels = 2;
};

// The movie's bytes, or nullopt (why says what failed).
std::optional<std::vector<std::uint8_t>> EncodeMovie(const MovieSpec& spec,
                                                     std::string* why = nullptr);
// The same into a file (replaced whole).
bool WriteMovieFile(const std::string& path, const MovieSpec& spec, std::string* why = nullptr);

// The colour of frame index's background, 0x00RRGGBB.
std::uint32_t MovieFrameColour(int index);

// The index a converted frame shows (bytes B, G, R[, 0] per pixel), or -1
// when its counter and its colour disagree or cannot be read.
int ReadMovieFrameIndex(const std::uint8_t* pixels, int pitch, int bytesPerPixel, int width,
                        int height);

}  // namespace platform
