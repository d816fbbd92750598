// Movies: one MPEG file decoded on a thread of its own, its frames converted
// to the screen's pixel layout and handed out by a clock, its sound played
// through a stream voice of the sound device's mixer. This unit is the only
// code of the program that calls FFmpeg; it loads the libraries at the first
// open (platform/Movielib), and where they cannot be loaded every open fails
// with why saying so, as for a file that does not play.
//
// What may be read. A movie comes from game data, so a file named .mpg must
// never make FFmpeg read a playlist, another file or a network address: only
// the MPEG program-stream and raw MPEG video demuxers, the file protocol and
// the MPEG-1/2 video and MPEG audio layer II/III decoders are allowed
// (libavformat's whitelists, the same for files and memory). Sides must be
// 1..kMaxMovieSide and width x height x 4 at most 2^31, checked before any
// frame memory is made.
//
// The decoder thread reads ahead into a queue of kMovieQueueFrames converted
// frames and about half a second of sound in the voice; it waits while both
// are full (polling the voice's level, since the mixer does not call back),
// and Seek and Close wake it at once.
//
// The clock, in 100 ns units: while the movie's sound reaches a mixer, the
// frames of the voice that the mixer consumed / the voice's rate, plus the
// time it started at; otherwise, and while the sound has run dry for good (it
// ended before the pictures, or the file's sound stops), GetTickCount
// (platform/Tickcount, which tests replace). Stopped, it stands still.
//
// The sample. Update asks for the next frame: it completes (Ready) when a
// frame whose time has come is at the head of the queue; frames overtaken by
// a later frame that is also due are dropped, so the pictures keep up with
// the sound. The first frame after opening or a seek is due at once. Update
// with wait set blocks until the request completes or the timeout passes;
// CompletionStatus tells how the last request stands without waiting. The end
// of the file with an empty queue (once the last frame's time has passed),
// or 32 decode errors in a row, give End; a failure of our own gives Error.
// Nothing throws.
//
// Threads. One thread drives a stream (the game thread; a display change may
// call from the window's thread, serialised with it by the game's locks); the
// decoder thread is internal.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Stream time: 100 ns units.
using MovieTime = std::int64_t;
inline constexpr MovieTime kMovieTimePerSecond = 10'000'000;

inline constexpr int kMaxMovieSide = 8192;
inline constexpr int kMovieQueueFrames = 4;
// How long the first frame of a play is waited for.
inline constexpr std::chrono::milliseconds kMovieFirstFrameWait{2000};

// The screen layouts a frame is converted to: pf32_888 (bytes B, G, R, 0)
// and pf24_888 (bytes B, G, R).
enum class MoviePixelFormat { Bgr0, Bgr24 };
int MovieBytesPerPixel(MoviePixelFormat format);

// Whether frame memory of this size may be made.
bool MovieSizeAllowed(int width, int height, int maxSide = kMaxMovieSide);

enum class MovieResult {
  Ready,    // the request completed: the sample holds a new frame
  Pending,  // not yet (or the stream is stopped)
  End,      // the movie has ended
  Error,    // it cannot go on
};

struct MovieOptions {
  MoviePixelFormat format = MoviePixelFormat::Bgr0;
  // Every frame is due at once and none is dropped; the sound is decoded
  // but played nowhere. For measuring the decoder and for fuzzing.
  bool unboundClock = false;
  // A lower bound on the sides, for fuzzing with little memory.
  int maxSide = kMaxMovieSide;
};

class MovieStream {
 public:
  // A movie from game data: name (code page 932, '\' or '/' between
  // folders, such as "Movie\op.mpg") joined to the native folder through
  // ResolveDataName, so any case matches and ".." is refused. Null when the
  // name is refused or the file is missing, unreadable, not an allowed MPEG
  // stream, without a picture or of a refused size; why says which.
  static std::unique_ptr<MovieStream> Open(std::string_view folder, std::string_view name,
                                           const MovieOptions& options = {},
                                           std::string* why = nullptr);
  // A native path, as it stands.
  static std::unique_ptr<MovieStream> OpenFile(const std::string& path,
                                               const MovieOptions& options = {},
                                               std::string* why = nullptr);
  // Bytes in memory, read through a custom I/O context with the same
  // whitelists. The bytes must outlive the stream.
  static std::unique_ptr<MovieStream> OpenMemory(std::span<const std::uint8_t> bytes,
                                                 const MovieOptions& options = {},
                                                 std::string* why = nullptr);

  // Close.
  ~MovieStream();
  MovieStream(const MovieStream&) = delete;
  MovieStream& operator=(const MovieStream&) = delete;

  // Ends the decoder thread (waking it wherever it waits), joins it, takes
  // the voice out of the mixer and frees everything; later calls give End
  // and an empty sample. Calling it again does nothing.
  void Close();

  int Width() const { return width_; }
  int Height() const { return height_; }
  MoviePixelFormat Format() const { return format_; }
  // The movie's sound plays through a stream voice of a mixer.
  bool HasSound() const;

  // Running or stopped; a stream starts stopped (its decoder already reads
  // ahead). While stopped the clock stands and no sound is consumed.
  void Run();
  void Stop();
  bool IsRunning() const;

  // Goes to t (clamped at 0): the queue and the voice are emptied, the clock
  // reads t, and the frames before t are dropped, so the first frame shown
  // is the first at or after t (its time within one frame of t). An ended
  // movie plays again.
  void Seek(MovieTime t);
  MovieTime GetTime() const;

  MovieResult Update(bool wait = false, std::chrono::milliseconds timeout = kMovieFirstFrameWait);
  MovieResult CompletionStatus();

  // The sample: the frame of the last completed request, Width() x Height()
  // pixels of Format() with rows Pitch() bytes apart; black before the
  // first. Valid until the next Update, CompletionStatus, Seek or Close.
  const std::uint8_t* SamplePixels() const;
  int SamplePitch() const;
  MovieTime SampleTime() const;  // the frame's time; -1 before the first

  // For tests: waits until the decoder has nothing left to do at the
  // current clock (frames overtaken by it dropped, the queue and the voice
  // filled, or the file ended), so that the next request sees the frame
  // that is current. False when timeout passed first.
  bool WaitCaughtUpForTesting(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  explicit MovieStream(std::unique_ptr<Impl> impl);
  static std::unique_ptr<MovieStream> Start(std::unique_ptr<Impl> impl, std::string* why);

  std::unique_ptr<Impl> impl_;
  int width_ = 0;
  int height_ = 0;
  MoviePixelFormat format_ = MoviePixelFormat::Bgr0;
};

// FFmpeg's messages about damaged input go to stderr; tests and fuzzing that
// feed damage on purpose silence them.
void QuietMovieLogForTesting();

}  // namespace platform
