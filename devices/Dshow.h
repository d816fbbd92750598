// The movie player: one movie file from the game's data (platform/Moviedec)
// shown either in a panel, which gets a display surface of the movie's size
// as its picture and a copy of every new frame, or left to a draw hook that
// copies the current frame into any surface at a position. The sound plays
// through the sound device's mixer while one plays.
//
// The screens drive it in this pattern: Open, then every frame IsFrameReady;
// when it is true, DrawPanel (or Draw in a draw hook) and Update to ask for
// the next frame; IsEnd ends the movie; Close.
//
// The display device may be torn down and made again while a movie is open
// (switching between window and full screen), so the player listens to the
// main window (devices/Displayhost.h): before the device goes it stops and
// releases the movie, keeping its time, and deletes the panel's surface;
// afterwards it opens the file again and, when the movie was running,
// resumes at the kept time. When that reopening fails (the file has gone, or
// no surface can be made) the movie counts as ended and closed, and the
// panel is left without a picture.
//
// Nothing raises. The game thread calls the player; the display listener is
// called from the window's thread, serialised with it by the game's locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "foundation/Rvcallback.h"
#include "foundation/Rvstring.h"
#include "platform/Moviedec.h"

class RvMemMan;
class TDisplayHost;
class TLuRGBPanel;

namespace DirectX {
class TDDraw;
class TDSurface;
}  // namespace DirectX

// Stream time: 100 ns units.
using STREAM_TIME = platform::MovieTime;

class TDShowStat {
 public:
  // Sample formats asked of the movie layer: the display's own (32-bit),
  // 24-bit pf24_888 and 32-bit pf32_888. They equal the bit depths that
  // select them.
  enum : std::uint8_t { kFormatOwn = 0, kFormat24 = 3, kFormat32 = 4 };

  TDShowStat();
  // Close.
  ~TDShowStat();
  TDShowStat(const TDShowStat&) = delete;
  TDShowStat& operator=(const TDShowStat&) = delete;

  // Opens file (code page 932, relative to the current folder, such as
  // "Movie\op.mpg"), closing any movie open before. With a panel, the panel
  // takes the movie's size and a surface of the game's depth, opaque, as its
  // picture. Unless paused it starts playing at once. False, with the player
  // closed and the panel untouched, when there is no display host, the file
  // does not open as a movie, or no surface can be made.
  bool Open(const RvString& file, TLuRGBPanel* panel, bool paused);
  bool Open(const RvString& file, bool paused);
  // Stops listening to the display, gives the panel back without a picture
  // (opaque), deletes the surface and releases the movie. Safe at any time.
  void Close();

  void Play();  // PlayFrom(0)
  // Plays from t: waits (at most 2 s) for the first frame at or after t and,
  // with a panel, copies it there.
  void PlayFrom(STREAM_TIME t);
  void Stop();

  // Asks for the next frame without waiting: true when it is there already.
  // The end of the movie or an error sets the end and stops it.
  bool Update();
  // Whether the frame asked for has arrived; the end or an error sets the
  // end and stops the movie.
  bool IsFrameReady();
  // Copies the current frame into the panel's surface and marks the panel
  // changed. False when not open; true without copying when there is no
  // panel or no surface.
  bool DrawPanel();
  // Copies the current frame to (x, y) of dst, clipped to it and converted to
  // its format. False when not open or when it cannot be copied.
  bool Draw(DirectX::TDSurface* dst, int x, int y);

  bool IsOpen() const { return stream_ != nullptr; }
  bool IsPlay() const { return IsOpen() && playing_; }
  bool IsEnd() const { return !IsOpen() || ended_; }
  // The movie's size; 0 when not open.
  int Width() const { return IsOpen() ? width_ : 0; }
  int Height() const { return IsOpen() ? height_ : 0; }

  // The display-change listener: code 1 before the display device is
  // released, 0 after it was made again.
  void DDrawNotify(DirectX::TDDraw* device, int code);

  // For tests: see MovieStream::WaitCaughtUpForTesting; true when not open.
  bool WaitCaughtUpForTesting(std::chrono::milliseconds timeout);

 private:
  // Opens the file into the stream with a sample format (kFormat*); any
  // other code, or a file that does not open, gives false with nothing held.
  bool StreamOpen(const RvString& file, std::uint8_t format);
  void StreamStop();
  void StreamRelease();
  // A frame request's answer as a frame being there; the end or an error
  // sets the end and stops the movie.
  bool TakeResult(platform::MovieResult r);
  bool OpenSub(const RvString& file, TLuRGBPanel* panel, bool paused);
  // The sample format for the movie's target: the game's depth for a panel,
  // else the display's own.
  std::uint8_t SampleFormat() const;
  // Makes the panel's surface on device at the movie's size and gives it to
  // the panel; false (the panel untouched) when it cannot be made.
  bool AttachMovieSurface(DirectX::TDDraw* device);
  void DeleteMovieSurface();
  // After a failed reopening: nothing held, the end set, the panel without
  // a picture; the listener stays until Close.
  void AbandonReopen();
  RvDDrawNotifyEvent Listener();

  RvString file_;
  std::unique_ptr<platform::MovieStream> stream_;  // "open" means this is set
  bool playing_ = false;
  bool ended_ = false;
  bool suspended_ = false;
  STREAM_TIME resumeTime_ = -1;  // -1: do not resume
  int width_ = 0;
  int height_ = 0;
  TLuRGBPanel* panel_ = nullptr;
  DirectX::TDSurface* movieSurface_ = nullptr;
  RvMemMan* surfaceManager_ = nullptr;    // the manager movieSurface_ was entered in
  TDisplayHost* listenerHost_ = nullptr;  // set while the listener is registered
};
