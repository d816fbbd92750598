// The part of the display layer both backends share: page memory, blits,
// flip chains, the mailbox between the drawing threads and the screen, and
// the test hooks. Only the display units and their tests include this
// header.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Display.h"
#include "platform/Drawctx.h"
#include "platform/Window.h"

namespace platform::display {

using Clock = std::chrono::steady_clock;

// The rectangles where two pictures may differ: a list without repeats,
// which past kMaxRects becomes its bounding box. Adding stays O(1): a
// repeat is found by hashing, a rectangle inside the largest member or
// covering all of them is recognised; other overlaps are kept (they cost a
// second compare, never a wrong picture).
class RectList {
 public:
  static constexpr std::size_t kMaxRects = 256;

  void Add(const DisplayRect& r);
  void AddAll(const RectList& other);
  void Clear();
  bool Empty() const { return rects_.empty(); }
  const std::vector<DisplayRect>& Rects() const { return rects_; }
  DisplayRect Bounds() const { return bounds_; }

 private:
  static constexpr std::size_t kSlots = 2 * kMaxRects;  // a power of two
  static constexpr std::size_t kHashFrom = 8;           // shorter lists are searched in order
  // The slot of r in the table, or the free slot where it would go.
  std::size_t Find(const DisplayRect& r, std::size_t hash) const;
  void Push(const DisplayRect& r, std::size_t hash);

  std::vector<DisplayRect> rects_;
  DisplayRect bounds_;
  std::size_t largest_ = 0;
  std::vector<std::int16_t> slots_;  // member indices by hash, -1 free
};

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using PixelMemory = std::unique_ptr<std::uint8_t, FreeDeleter>;

// Zeroed memory for pixels; null when there is none. Large blocks are laid
// on huge pages: rows a page apart would otherwise cost a translation miss
// each, which is most of the cost of copying many small rectangles.
PixelMemory AllocatePixels(std::size_t bytes);

// The distance between rows of rowBytes bytes. Wide rows are padded to an
// odd number of cache lines: at a power-of-two pitch (1024 pixels of 4
// bytes) the rows of a small rectangle all fall into the same few cache
// sets, so that copying it misses the cache at nearly every row.
constexpr std::uint64_t kPaddedRowsFrom = 1024;
std::uint64_t RowPitch(std::uint64_t rowBytes);

// One page of pixels: zeroed system memory, rows top-down.
struct Page {
  // Null when the size is not positive, the format has no whole bytes per
  // pixel, a row or the page does not fit, or memory runs out.
  static std::unique_ptr<Page> Make(int width, int height, const DisplayPixelFormat& format);

  std::uint8_t* Row(int y) const { return pixels.get() + static_cast<std::ptrdiff_t>(y) * pitch; }
  DisplayRect Whole() const { return DisplayRect{0, 0, width, height}; }
  void FillBytes(std::uint8_t value);

  std::uint64_t id = 0;
  int width = 0;
  int height = 0;
  int pitch = 0;
  int bytes = 0;  // per pixel
  DisplayPixelFormat format;
  PixelMemory pixels;
  // Of a chain page: where the picture on the screen may differ from it.
  RectList stale;
};

// The raw pixel at p as 0x00RRGGBB (a palette index as grey).
std::uint32_t PixelToXrgb(const std::uint8_t* p, const DisplayPixelFormat& format);
// The image as 0x00RRGGBB rows.
void ImageToXrgb(const std::uint8_t* image, int pitch, int width, int height,
                 const DisplayPixelFormat& format, ShownImage& out);

// Copies the part of rectangle r of src that differs from dst into dst (and
// into `also`, laid out as dst, when given), and adds to `changed`
// rectangles that cover exactly the changed pixels, up to the width of one
// column strip of kChangeStripPixels: each strip's runs of changed rows, as
// wide as what changed in them, neighbours joined where they meet. Only what
// changed may reach other pages as the screen's change, or a wide rectangle
// compared once would be compared and copied whole in every buffer at every
// turn after it.
constexpr std::size_t kChangeStripPixels = 64;
void CopyChanged(std::uint8_t* dst, int dstPitch, const std::uint8_t* src, int srcPitch,
                 const DisplayRect& r, int bytes, RectList& changed, std::uint8_t* also = nullptr);

// The mailbox of one primary: an image of the screen and the rectangles of
// it not yet shown, under a leaf lock. Drawing threads post into it; the
// backend shows what is pending (the real one on the main thread, the
// headless one at its vertical blank).
class Presenter {
 public:
  Presenter(int width, int height, const DisplayPixelFormat& format, int refreshRate);
  virtual ~Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  const DisplayPixelFormat& Format() const { return format_; }
  Clock::duration RefreshPeriod() const { return period_; }

  // Copies rects of page (of this presenter's size and format) into the
  // image and marks pending what changed; `changed` receives that part: the
  // only place where the screen now differs from what it was. A flip with kFlipWait
  // first waits for the page before it, at most until two refresh periods
  // after it was posted; `shown` (a write into the page on the screen) never
  // waits.
  void Post(const Page& page, const RectList& rects, unsigned flipFlags, bool shown,
            RectList& changed);
  // Nothing pending, or what is pending has waited its two periods.
  bool CanPost();
  // Waits until nothing is pending, at most until the deadline (the thread
  // that presents never waits); true when nothing is.
  bool WaitShown(Clock::time_point deadline);

 protected:
  // After a post, without the lock: the real backend wakes the main thread
  // (or presents at once on it); the headless one shows at once when asked.
  virtual void AfterPost(bool showNow) = 0;
  // With the lock: waits until nothing is pending or the deadline passes.
  virtual void WaitForTurn(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
  // With the lock: brings the screen up to date with the clock (the
  // headless vertical blank).
  virtual void CatchUp(Clock::time_point /*now*/) {}
  // The caller is the one that shows the pending picture: it never waits.
  virtual bool PresentsHere() const { return false; }
  // With the lock, nothing pending, and a post to be shown at once: where the
  // screen's own image is, with the mailbox's layout, for the post to copy
  // into as it goes; null where the backend shows the pending part itself.
  // The post then counts as shown (ShownAlongside) and leaves nothing
  // pending.
  virtual std::uint8_t* ShowAlongside() { return nullptr; }
  virtual void ShownAlongside() {}

  // With the lock: hands every pending rectangle to take(image row 0,
  // pitch, rect), then empties the set and wakes a waiting poster.
  template <typename Take>
  bool TakePending(Take take) {
    if (!hasPending_) return false;
    for (const DisplayRect& r : pending_.Rects()) take(image_.get(), pitch_, r);
    pending_.Clear();
    hasPending_ = false;
    taken_.notify_all();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable taken_;
  const int width_;
  const int height_;
  const DisplayPixelFormat format_;
  const int pitch_;
  PixelMemory image_;
  RectList pending_;
  bool hasPending_ = false;
  Clock::time_point postedAt_{};
  const Clock::duration period_;
};

// The pages of one primary and where the front is.
struct Chain {
  std::vector<std::unique_ptr<Page>> pages;
  int front = 0;
  std::shared_ptr<Presenter> presenter;
  bool lost = false;
  int locks = 0;  // pages locked or with a drawing context out
  // Scratch lists of a post, kept for their memory: what is posted, and
  // where the screen changed.
  RectList posted;
  RectList changed;
  int Count() const { return static_cast<int>(pages.size()); }
  // Roles and the front are below Count(): one subtraction in place of a
  // division, on the path of every blit.
  Page& PageFor(int role) const {
    int i = front + role;
    if (i >= Count()) i -= Count();
    return *pages[static_cast<std::size_t>(i)];
  }
};

// The common display object; a backend supplies the screen.
class DeviceBase : public DisplayDevice {
 public:
  std::shared_ptr<DisplaySurface> CreatePrimary(int backBuffers) override;
  std::shared_ptr<DisplaySurface> CreateSurface(int width, int height,
                                                const DisplayPixelFormat* format,
                                                bool videoMemory) override;
  std::shared_ptr<DisplayClipper> CreateClipper() override;
  std::shared_ptr<DisplayPalette> CreatePalette(const DisplayColor (&entries)[256]) override;
  bool GetCaps(DisplayCaps* hal, DisplayCaps* hel) override;
  bool GetAvailableVidMem(std::uint32_t& total, std::uint32_t& free) override;

 protected:
  // The mailbox and way to the screen for a primary of this size.
  virtual std::shared_ptr<Presenter> MakePresenter(int width, int height,
                                                   const DisplayPixelFormat& format,
                                                   int refreshRate) = 0;
  // The display's own format and refresh rate now (the mode set, else the
  // desktop's).
  DisplayMode CurrentMode();

  Window* window_ = nullptr;
  bool fullScreen_ = false;
  bool modeSet_ = false;
  DisplayMode mode_;
  std::weak_ptr<DisplaySurface> primary_;
};

// The backend chosen for the display (VN_DISPLAY, else platform/Backend.h).
bool HeadlessDisplaySelected();

DisplayFaults CurrentFaults();
void LogBlit(std::uint64_t page, const DisplayRect& r);

// The backends' entry points.
std::shared_ptr<DisplayDevice> CreateSdlDevice();
std::shared_ptr<DisplayDevice> CreateHeadlessDevice();
std::unique_ptr<Window> CreateSdlWindow(const WindowParams& params);
std::unique_ptr<Window> CreateHeadlessWindow(const WindowParams& params);
bool ReadSdlShownImage(ShownImage& out);
bool ReadHeadlessShownImage(ShownImage& out);
void SdlPresentPending();
bool SdlWaitShown(Clock::time_point deadline);
bool HeadlessWaitShown(Clock::time_point deadline);
void SdlPresentExposed();
bool SdlOnDisplayThread();
std::uint32_t SdlWakeEventType();
// Headless windows: the display marks the one it owns the screen of.
void SetHeadlessWindowFullScreen(Window* window, bool fullScreen);

}  // namespace platform::display
