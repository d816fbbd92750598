// The display layer: a display object that lists the screen modes, switches
// the screen and makes surfaces, and the surfaces themselves, which the
// display device above (devices/Luddraw) wraps in pixel buffers.
//
// Every surface is system memory with a positive pitch, rows top-down. A
// primary surface is the picture on the screen: in a window its client area
// (origin (0, 0)), in full screen the whole mode. A primary with n back
// buffers is n + 1 pages whose contents persist and rotate on each flip
// (front <- back 1 <- back 2 <- front), as a hardware flip chain does; the
// surface objects stay, their memory moves. Video-memory requests are served
// from system memory and report VideoMemory false.
//
// What reaches the screen goes through one mailbox per primary: a flip, or a
// write into the page being shown, copies the rectangles that changed into
// the mailbox's image under a lock of the layer's own and marks them pending.
// The real backend then wakes the main thread, where PresentPending uploads
// the pending part and presents; the headless backend shows it at its next
// simulated vertical blank (platform/Displaymem.h). Nothing here takes a lock
// of its callers.
//
// Two backends, chosen by platform/Backend.h for the whole process; the
// environment variable VN_DISPLAY ("sdl" or "headless") overrides the choice
// for the display alone. The real one (platform/Displaysdl.cpp) makes every
// window and renderer call on the main thread: the thread that first opened
// the display. Surfaces, blits and flips work on any thread; the callers
// serialise their use of one surface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class DrawContext;
class Window;

// A rectangle with exclusive right and bottom edges.
struct DisplayRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return !(left < right && top < bottom); }
  bool operator==(const DisplayRect&) const = default;
};

// A pixel layout as the display describes it.
enum : std::uint32_t {
  kPfRgb = 1u << 0,              // colour channels given by the masks
  kPfPaletteIndexed8 = 1u << 1,  // 8-bit indices into a palette
  kPfAlphaPixels = 1u << 2,      // the alpha mask counts
};

struct DisplayPixelFormat {
  std::uint32_t flags = 0;
  std::uint32_t bitCount = 0;  // 8 x bytes per pixel (a 4-byte RGB pixel is 32)
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  std::uint32_t alpha = 0;

  int BytesPerPixel() const { return static_cast<int>(bitCount / 8); }
  bool operator==(const DisplayPixelFormat&) const = default;
};

// The formats the layer's own modes use.
DisplayPixelFormat DisplayFormatRgb565();
DisplayPixelFormat DisplayFormatRgb888();    // 24-bit: bytes blue, green, red
DisplayPixelFormat DisplayFormatXrgb8888();  // 32-bit: blue, green, red, unused

struct DisplayMode {
  int width = 0;
  int height = 0;
  int refreshRate = 0;  // 0: unknown (taken as 60 Hz)
  DisplayPixelFormat format;
};

struct DisplaySurfaceDesc {
  int width = 0;
  int height = 0;
  DisplayPixelFormat format;
  bool videoMemory = false;  // always false: every surface is system memory
  bool primary = false;
  int backBufferCount = 0;  // of a primary's flip chain
};

// Fixed figures in place of a graphics adapter's capabilities.
struct DisplayCaps {
  std::uint32_t size = sizeof(DisplayCaps);
  std::uint32_t caps = 0;
  std::uint32_t videoMemoryTotal = 0;
  std::uint32_t videoMemoryFree = 0;
};

// One palette entry.
struct DisplayColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t flags = 0;
  bool operator==(const DisplayColor&) const = default;
};

// The 20 static colours of the system palette: the first ten and the last
// ten entries of a 256-colour system palette.
const DisplayColor* SystemPaletteColors();
constexpr int kSystemPaletteColors = 20;

class DisplayPalette {
 public:
  explicit DisplayPalette(const DisplayColor (&entries)[256]);
  const DisplayColor* Entries() const { return entries_; }

 private:
  DisplayColor entries_[256];
};

// Limits blits onto a surface: to the client area of a window, or to one
// rectangle. A clipper with neither clips nothing.
class DisplayClipper {
 public:
  DisplayClipper() = default;
  // The window must stay alive while the clipper is used.
  void SetWindow(Window* window);
  void SetClipList(const DisplayRect& r);
  // The rectangle blits are clipped to; false when the clipper limits nothing.
  bool ClipRect(DisplayRect& out) const;

 private:
  Window* window_ = nullptr;
  bool hasList_ = false;
  DisplayRect list_;
};

// Flags of DisplaySurface::Blt.
enum : unsigned {
  kBltAsync = 1u << 0,   // accepted; blits finish before they return
  kBltWait = 1u << 1,    // likewise
  kBltKeySrc = 1u << 2,  // skip source pixels within the source's colour key
};
// Flags of DisplaySurface::BltFast.
enum : unsigned {
  kBltFastNoColorKey = 0,
  kBltFastSrcColorKey = 1u << 0,
};
// Flags of DisplaySurface::Flip. Without kFlipNoVSync the page is shown at
// the next refresh; kFlipWait waits for the page before it to be shown, for
// at most two refresh periods, after which the newer page takes its place.
// kFlipDoNotWait never waits: the newer page takes the place of one still
// pending at once.
enum : unsigned {
  kFlipWait = 1u << 0,
  kFlipDoNotWait = 1u << 1,
  kFlipNoVSync = 1u << 2,
};

class DisplaySurface {
 public:
  virtual ~DisplaySurface() = default;

  virtual DisplaySurfaceDesc GetDesc() const = 0;

  // The pixels of the current page, top row first; false while lost or
  // already locked.
  virtual bool Lock(std::uint8_t** pixels, int* pitch) = 0;
  virtual bool Unlock() = 0;
  // One drawing context at a time over the pixels; the whole surface counts
  // as written when it is given back.
  virtual bool GetDC(DrawContext** dc) = 0;
  virtual bool ReleaseDC(DrawContext* dc) = 0;

  // Same-size copy of srcRect (null: the whole source) to dst (null: the
  // whole surface). A clipper clips dst (and srcRect with it); without one,
  // dst must lie inside the surface. Refused: a stretch, another pixel
  // format, a source rectangle outside the source, a lost surface.
  virtual bool Blt(const DisplayRect* dst, DisplaySurface* src, const DisplayRect* srcRect,
                   unsigned flags) = 0;
  // dst (null: all) filled with a raw pixel value, clipped like Blt.
  virtual bool ColorFill(const DisplayRect* dst, std::uint32_t pixel) = 0;
  // Copy to (x, y) without clipping: the rectangle must fit.
  virtual bool BltFast(int x, int y, DisplaySurface* src, const DisplayRect* srcRect,
                       unsigned flags) = 0;
  // The source colour key: pixels from low to high (raw values of this
  // format) are skipped when this surface is the source of a keyed blit.
  virtual bool SetColorKey(std::uint32_t low, std::uint32_t high) = 0;
  // Blits never stay pending; these answer false only for a lost surface.
  virtual bool CanBlt() = 0;
  virtual bool IsBltDone() = 0;

  // The first back buffer of a primary's flip chain, else null.
  virtual std::shared_ptr<DisplaySurface> GetAttachedBackBuffer() = 0;
  // Of a primary with a flip chain: rotates the pages and shows the new
  // front. False without a chain, while lost, or while a page of the chain
  // is locked or has a drawing context out.
  virtual bool Flip(unsigned flags) = 0;
  // A flip would not wait: nothing is pending, or what is pending has
  // waited two refresh periods.
  virtual bool CanFlip() = 0;

  // Nothing is ever lost on this platform, except through the test hook:
  // the surface (a chain: all its pages) then reports lost and refuses
  // every pixel operation until Restore, which leaves its pixels 0xCD.
  virtual bool IsLost() const = 0;
  virtual bool Restore() = 0;
  virtual void SimulateLossForTesting() = 0;

  // 8-bit surfaces only.
  virtual bool SetPalette(std::shared_ptr<DisplayPalette> palette) = 0;
  virtual std::shared_ptr<DisplayPalette> GetPalette() const = 0;
  virtual bool SetClipper(std::shared_ptr<DisplayClipper> clipper) = 0;
  virtual std::shared_ptr<DisplayClipper> GetClipper() const = 0;

  // The page this surface draws into now (a number unique in the process).
  virtual std::uint64_t PageIdForTesting() const = 0;
};

class DisplayDevice {
 public:
  // A display object of the selected backend; null when the display cannot
  // be opened (for the real backend also off the main thread).
  static std::shared_ptr<DisplayDevice> Create();
  virtual ~DisplayDevice() = default;

  // Every mode of the screen, once per size and format. The real backend
  // adds 1024 x 576 and 1024 x 768 32-bit modes that it serves letterboxed.
  virtual std::vector<DisplayMode> EnumDisplayModes() = 0;
  virtual bool GetDesktopMode(DisplayMode& out) = 0;

  // Binds the display to a window: in a window (fullScreen false) or owning
  // the screen. The window must outlive the display's primary.
  virtual bool SetCooperativeLevel(Window* window, bool fullScreen) = 0;
  // Full screen only: a listed mode of this size and bit count (8 x bytes
  // per pixel). The real backend takes the screen exclusively when the
  // display has exactly this mode, else fills the desktop with the picture
  // scaled to fit between black bars. Left when the display is released.
  virtual bool SetDisplayMode(int width, int height, int bitCount, int refreshRate) = 0;

  // The primary: the client area in a window (backBuffers 0), the mode in
  // full screen. Null when refused (one primary at a time).
  virtual std::shared_ptr<DisplaySurface> CreatePrimary(int backBuffers) = 0;
  // An off-screen surface in the given format (null: the display's). Null
  // when the size does not fit memory or a pitch.
  virtual std::shared_ptr<DisplaySurface> CreateSurface(int width, int height,
                                                        const DisplayPixelFormat* format,
                                                        bool videoMemory) = 0;
  virtual std::shared_ptr<DisplayClipper> CreateClipper() = 0;
  virtual std::shared_ptr<DisplayPalette> CreatePalette(const DisplayColor (&entries)[256]) = 0;

  virtual bool GetCaps(DisplayCaps* hal, DisplayCaps* hel) = 0;
  virtual bool GetAvailableVidMem(std::uint32_t& total, std::uint32_t& free) = 0;
};

// ---- The main loop's side (real backend; the headless one does nothing) ----

// The display runs on the headless backend (VN_DISPLAY, else
// platform/Backend.h); the event loop follows its choice.
bool HeadlessDisplayBackend();
// Any thread but the one that presents: waits until the screen shows
// everything posted to it, at most timeoutMs; true when nothing is left
// pending (also when there is no screen). Frames paced by the display wait
// here, outside their locks, instead of spinning.
bool WaitScreenShown(int timeoutMs);

// True on the thread that runs the window and renderer calls.
bool OnDisplayThread();
// The event type that wakes the main loop for a presentation; 0 until the
// display is opened.
std::uint32_t DisplayWakeEventType();
// Main thread: uploads what is pending and presents it.
void PresentPending();
// Main thread: presents the last picture again (a window was exposed).
void PresentExposed();

// ---- Test hooks, both backends ----

struct DisplayFaults {
  bool refuseTwoBackBuffers = false;  // a primary with 2 back buffers
  bool refuseFlipping = false;        // a primary with any back buffer
  bool refuseVideoMemory = false;     // a surface asked for in video memory
  bool refuseDisplayMode = false;     // SetDisplayMode
};
void SetDisplayFaultsForTesting(const DisplayFaults& faults);

// Every blit, fill and fast blit into a page, with its clipped rectangle.
struct BlitRecord {
  std::uint64_t page = 0;
  DisplayRect rect;
};
void SetBlitLogForTesting(bool on);  // also empties the log
std::vector<BlitRecord> BlitLogForTesting();

// The picture on the screen, as 0x00RRGGBB pixels row by row: the headless
// front image, or what the renderer shows (main thread). False when nothing
// is shown.
struct ShownImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
bool ReadShownImageForTesting(ShownImage& out);

}  // namespace platform
