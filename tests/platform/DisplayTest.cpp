// The display layer on its headless backend: pages, blits, flip chains, the
// mailbox to the screen, loss, and the test hooks.
#include "platform/Display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "platform/Backend.h"
#include "platform/Displaymem.h"
#include "platform/Drawctx.h"
#include "platform/Window.h"

namespace {

using platform::DisplayRect;
using platform::DisplaySurface;

// Every test starts on the headless backend with no refusals set and with vertical blanks that
// come only when the test steps them, so what is on the screen at each point follows from the
// calls made and not from timing.
class DisplayLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SelectBackends(platform::BackendKind::Headless);
    platform::ResetHeadlessDisplay();
    platform::SetDisplayFaultsForTesting({});
    platform::SetHeadlessVBlankManual(true);
    device_ = platform::DisplayDevice::Create();
    ASSERT_TRUE(device_);
    window_ = platform::Window::Create(Params(64, 48));
    ASSERT_TRUE(window_);
  }
  // The surfaces local to a test are gone by now, since its body has returned. The refusals and
  // the blit log are set through free functions, not on the device, so they would carry over into
  // the next test if they were not cleared here.
  void TearDown() override {
    device_.reset();
    window_.reset();
    platform::ResetHeadlessDisplay();
    platform::SetDisplayFaultsForTesting({});
    platform::SetBlitLogForTesting(false);
  }

  static platform::WindowParams Params(int w, int h) {
    platform::WindowParams p;
    p.clientWidth = w;
    p.clientHeight = h;
    return p;
  }

  // A full-screen primary of w x h 32-bit with `back` back buffers.
  std::shared_ptr<DisplaySurface> FullScreenPrimary(int w, int h, int back) {
    platform::DisplayMode m;
    m.width = w;
    m.height = h;
    m.refreshRate = 60;
    m.format = platform::DisplayFormatXrgb8888();
    platform::SetHeadlessDisplayModes({m});
    // Replaces the fixture's device, so later uses of device_ in the test reach the one that went
    // full screen. That holds even when the primary is refused and null comes back, which lets
    // RefusalHooks try again with fewer back buffers.
    device_ = platform::DisplayDevice::Create();
    if (!device_->SetCooperativeLevel(window_.get(), true) || !device_->SetDisplayMode(w, h, 32, 0))
      return nullptr;
    return device_->CreatePrimary(back);
  }

  std::shared_ptr<DisplaySurface> Surface32(int w, int h) {
    const auto f = platform::DisplayFormatXrgb8888();
    return device_->CreateSurface(w, h, &f, false);
  }

  std::shared_ptr<platform::DisplayDevice> device_;
  std::unique_ptr<platform::Window> window_;
};

// Pixels of a 32-bit surface, read through a copy into an off-screen
// surface: locking the surface itself would count as writing it, which would
// send a page on the screen to the screen again.
std::vector<std::uint32_t> Pixels(DisplaySurface& s) {
  const auto d = s.GetDesc();
  auto device = platform::DisplayDevice::Create();
  auto copy = device->CreateSurface(d.width, d.height, &d.format, false);
  // The filler stays in place when the copy or the lock fails, so the caller's comparison then
  // fails instead of matching zeros by chance.
  std::vector<std::uint32_t> out(static_cast<std::size_t>(d.width) * d.height, 0xDEADBEEF);
  std::uint8_t* p = nullptr;
  int pitch = 0;
  if (!copy || !copy->Blt(nullptr, &s, nullptr, 0) || !copy->Lock(&p, &pitch)) return out;
  // Rows are copied one at a time because the surface's pitch may be larger than width * 4, while
  // the result is packed: pixel (x, y) is at y * width + x.
  for (int y = 0; y < d.height; ++y)
    std::memcpy(&out[static_cast<std::size_t>(y) * d.width], p + y * pitch, d.width * 4u);
  copy->Unlock();
  return out;
}

// Copies the whole surface for one pixel; to compare many, call Pixels once and index the result,
// as ShowsSurface does.
std::uint32_t Get(DisplaySurface& s, int x, int y) {
  return Pixels(s)[static_cast<std::size_t>(y) * s.GetDesc().width + x];
}

void Paint(DisplaySurface& s, const std::function<std::uint32_t(int, int)>& value) {
  std::uint8_t* p = nullptr;
  int pitch = 0;
  // A failed ASSERT leaves only this helper, not the test that called it, which goes on with the
  // surface unpainted.
  ASSERT_TRUE(s.Lock(&p, &pitch));
  const auto d = s.GetDesc();
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const std::uint32_t v = value(x, y);
      std::memcpy(p + y * pitch + x * 4, &v, 4);
    }
  s.Unlock();
}

// The shown picture equals the surface's current page.
::testing::AssertionResult ShowsSurface(DisplaySurface& s) {
  platform::ShownImage img;
  if (!platform::ReadShownImageForTesting(img))
    return ::testing::AssertionFailure() << "nothing shown";
  const auto d = s.GetDesc();
  if (img.width != d.width || img.height != d.height)
    return ::testing::AssertionFailure() << "size";
  // The shown picture is compared on its 24 colour bits only, so the page's fourth byte is masked
  // off: a pixel of 0xCDCDCDCD must show as 0xCDCDCD. The size check above keeps the index within
  // the page.
  const auto page = Pixels(s);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      if (img.At(x, y) != (page[static_cast<std::size_t>(y) * d.width + x] & 0xFFFFFF))
        return ::testing::AssertionFailure() << "differs at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

TEST_F(DisplayLayer, BlitsCopySameSizeRectanglesAndRefuseTheRest) {
  auto src = Surface32(8, 8);
  auto dst = Surface32(8, 8);
  ASSERT_TRUE(src && dst);
  // Each pixel encodes its own position, so a wrong offset shows in the value: (2, 3) holds 0x300
  // + 2 + 1 = 0x303. The added 1 keeps zero free to mean a pixel that was not written.
  Paint(*src, [](int x, int y) { return 0x100u * y + x + 1; });
  // Right and bottom are exclusive: the blit reaches (4, 5) but not (5, 5).
  const DisplayRect r{2, 3, 5, 6};
  EXPECT_TRUE(dst->Blt(&r, src.get(), &r, platform::kBltAsync));
  EXPECT_EQ(Get(*dst, 2, 3), 0x302u + 1);
  EXPECT_EQ(Get(*dst, 4, 5), 0x504u + 1);
  EXPECT_EQ(Get(*dst, 5, 5), 0u);

  const auto f24 = platform::DisplayFormatRgb888();
  auto other = device_->CreateSurface(8, 8, &f24, false);
  // small and outside are both 4 x 3, so the size cannot be the reason when a pair of them is
  // refused; outside ends at (10, 9) on an 8 x 8 surface. wide is 6 x 3 against the 3 x 3 of r and
  // would need stretching.
  const DisplayRect wide{0, 0, 6, 3}, outside{6, 6, 10, 9}, small{0, 0, 4, 3};
  struct Refused {
    const char* what;
    const DisplayRect* dst;
    DisplaySurface* src;
    const DisplayRect* srcRect;
  } refused[] = {
      {"stretch", &wide, src.get(), &r},
      {"another format", &r, other.get(), &r},
      {"source outside its surface", &small, src.get(), &outside},
      {"destination outside without a clipper", &outside, src.get(), &small},
  };
  for (const Refused& c : refused) EXPECT_FALSE(dst->Blt(c.dst, c.src, c.srcRect, 0)) << c.what;
  EXPECT_FALSE(dst->BltFast(6, 6, src.get(), &small, 0)) << "a fast blit must fit";

  // A clipper clips the destination and moves the source with it.
  auto clipper = device_->CreateClipper();
  clipper->SetClipList(DisplayRect{1, 1, 4, 4});
  dst->SetClipper(clipper);
  // The first blit left 0x304 at (3, 3). This fill is clipped as well, but it reaches that pixel
  // and clears it, so the zero expected there after the next blit means that the blit did not
  // touch it.
  ASSERT_TRUE(dst->ColorFill(nullptr, 0));
  // Destination (x, y) takes source (x + 2, y + 2). The rectangle ends at 3, before the clip's
  // edge at 4, so the blit writes only (1, 1) to (2, 2), while the fill that follows also reaches
  // (3, 3).
  const DisplayRect at{-2, -2, 3, 3}, from{0, 0, 5, 5};
  EXPECT_TRUE(dst->Blt(&at, src.get(), &from, 0));
  EXPECT_EQ(Get(*dst, 0, 0), 0u);
  EXPECT_EQ(Get(*dst, 1, 1),
            0x303u + 1);  // (3, 3) of the source: the part off the left and top is cut
  EXPECT_EQ(Get(*dst, 2, 2), 0x404u + 1);
  EXPECT_EQ(Get(*dst, 3, 3), 0u);
  EXPECT_TRUE(dst->ColorFill(nullptr, 0x77));  // clipped too
  EXPECT_EQ(Get(*dst, 0, 0), 0u);
  EXPECT_EQ(Get(*dst, 3, 3), 0x77u);
}

TEST_F(DisplayLayer, KeyedBlitsSkipTheSourceKeyWhateverTheUnusedByte) {
  auto src = Surface32(4, 1);
  auto dst = Surface32(4, 1);
  // The second pixel equals the key in all but its top byte and must be skipped; the last differs
  // from the key by one in its lowest byte and must be copied.
  const std::uint32_t row[4] = {0x00112233, 0xAB112233, 0x00445566, 0x00112234};
  Paint(*src, [&](int x, int) { return row[x]; });
  Paint(*dst, [](int, int) { return 0x00999999u; });
  src->SetColorKey(0x112233, 0x112233);
  ASSERT_TRUE(dst->Blt(nullptr, src.get(), nullptr, platform::kBltKeySrc));
  EXPECT_EQ(Get(*dst, 0, 0), 0x00999999u);
  EXPECT_EQ(Get(*dst, 1, 0), 0x00999999u) << "the fourth byte carries no colour";
  EXPECT_EQ(Get(*dst, 2, 0), 0x00445566u);
  EXPECT_EQ(Get(*dst, 3, 0), 0x00112234u);
}

TEST_F(DisplayLayer, FlipRotatesPersistentPages) {
  auto primary = FullScreenPrimary(16, 8, 2);
  ASSERT_TRUE(primary);
  auto back = primary->GetAttachedBackBuffer();
  ASSERT_TRUE(back);
  EXPECT_EQ(primary->GetDesc().backBufferCount, 2);
  // Pages p0 (front), p1 (back 1), p2 (back 2).
  const std::uint64_t p0 = primary->PageIdForTesting(), p1 = back->PageIdForTesting();
  // A flip hands pages round without copying them, and back stays the same surface while the page
  // behind it changes. Frame 1 fills p1, frame 2 fills p2 and frame 3 fills p0, so after the third
  // flip the front is p0 holding 3 and the back buffer is p1 still holding 1.
  for (std::uint32_t frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(back->ColorFill(nullptr, frame));
    ASSERT_TRUE(primary->Flip(platform::kFlipWait));
    platform::StepHeadlessVBlank();
    EXPECT_EQ(Get(*primary, 0, 0), frame);
  }
  // Three flips bring every page round once: each kept what it was given.
  EXPECT_EQ(primary->PageIdForTesting(), p0);
  EXPECT_EQ(back->PageIdForTesting(), p1);
  EXPECT_EQ(Get(*primary, 0, 0), 3u);
  EXPECT_EQ(Get(*back, 0, 0), 1u);
  ASSERT_TRUE(primary->Flip(platform::kFlipWait));
  EXPECT_EQ(primary->PageIdForTesting(), p1);
  EXPECT_EQ(Get(*primary, 0, 0), 1u);
}

TEST_F(DisplayLayer, TheScreenShowsTheFrontPageHoweverThePagesWereWritten) {
  auto primary = FullScreenPrimary(16, 8, 2);
  ASSERT_TRUE(primary);
  auto back = primary->GetAttachedBackBuffer();
  // The seed is fixed, so a failing frame number can be reproduced by running the test again.
  std::mt19937 rng(7);
  for (int frame = 0; frame < 40; ++frame) {
    // Some frames write nothing, some write into pages that will not be
    // shown for a while; the screen must still follow the front page.
    const int writes = static_cast<int>(rng() % 3);
    for (int i = 0; i < writes; ++i) {
      const int x = static_cast<int>(rng() % 16), y = static_cast<int>(rng() % 8);
      // The added 1 keeps the rectangle at least one pixel wide and high, as right and bottom are
      // exclusive, and the minimum keeps it on the page: from x = 14 a width of 6 is cut to end at
      // 16.
      const DisplayRect r{x, y, std::min(16, x + 1 + static_cast<int>(rng() % 6)),
                          std::min(8, y + 1 + static_cast<int>(rng() % 4))};
      ASSERT_TRUE(back->ColorFill(&r, rng() & 0xFFFFFF));
    }
    if (rng() % 4 == 0) {
      const DisplayRect r{0, 0, 3, 3};
      ASSERT_TRUE(primary->ColorFill(&r, rng() & 0xFFFFFF));  // straight onto the screen
    }
    // The vertical blank stepped after each flip shows the page before the next frame begins, so
    // no flip here meets one that is still pending.
    ASSERT_TRUE(primary->Flip(platform::kFlipDoNotWait));
    platform::StepHeadlessVBlank();
    ASSERT_TRUE(ShowsSurface(*primary)) << "frame " << frame;
  }
}

// Wide pages (padded rows, changes compared strip by strip): whole-page
// fills followed by small writes far apart in the same rows, single pixels
// and writes onto the screen, flipped to show at the next vertical blank or
// at once; the screen follows the front page throughout.
TEST_F(DisplayLayer, TheScreenFollowsWidePagesThroughWholeAndSparseChanges) {
  auto primary = FullScreenPrimary(700, 20, 2);
  ASSERT_TRUE(primary);
  auto back = primary->GetAttachedBackBuffer();
  std::mt19937 rng(11);
  const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int frame = 0; frame < 48; ++frame) {
    switch (frame % 4) {
      case 0:
        ASSERT_TRUE(back->ColorFill(nullptr, rng() & 0xFFFFFF));
        break;
      case 1:
        for (int x = any(0, 40); x < 700; x += any(90, 200)) {
          const int y = any(0, 15);
          // The top is at most 15 and the height at most 5, so the bottom stays within the 20
          // rows; only the right edge needs a limit.
          const DisplayRect r{x, y, std::min(700, x + any(1, 20)), y + any(1, 5)};
          ASSERT_TRUE(back->ColorFill(&r, rng() & 0xFFFFFF));
        }
        break;
      case 2:
        for (int k = any(1, 5); k > 0; --k) {
          const int x = any(0, 699), y = any(0, 19);
          const DisplayRect r{x, y, x + 1, y + 1};
          ASSERT_TRUE(back->ColorFill(&r, rng() & 0xFFFFFF));
        }
        break;
      default: {
        // Starts at (600, 10) at the latest, so at least 100 x 10 pixels of the front page change
        // directly, without a flip to bring them there.
        const DisplayRect r{any(0, 600), any(0, 10), 700, 20};
        ASSERT_TRUE(primary->ColorFill(&r, rng() & 0xFFFFFF));
      }
    }
    // Half the flips show at once, copied to the screen as they are posted.
    const unsigned now = frame % 8 < 4 ? platform::kFlipNoVSync : 0u;
    ASSERT_TRUE(primary->Flip(platform::kFlipDoNotWait | now));
    if (!now) platform::StepHeadlessVBlank();
    ASSERT_TRUE(ShowsSurface(*primary)) << "frame " << frame;
  }
}

TEST_F(DisplayLayer, WritesIntoAWindowPrimaryShowAtOnce) {
  // Not full screen, so the primary takes the size of the window's client area, 64 x 48, and not
  // that of a display mode.
  device_->SetCooperativeLevel(window_.get(), false);
  auto primary = device_->CreatePrimary(0);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->GetDesc().width, 64);
  EXPECT_FALSE(device_->CreatePrimary(0)) << "one primary at a time";
  EXPECT_FALSE(primary->Flip(0)) << "no chain";
  auto clipper = device_->CreateClipper();
  clipper->SetWindow(window_.get());
  primary->SetClipper(clipper);
  const std::uint64_t before = platform::HeadlessPresentCount();
  // The clipper cuts this to columns 60 to 63 and rows 40 to 47, which makes (63, 47) the last
  // pixel filled. Without a clipper a rectangle that leaves the surface is refused, as the blit
  // test shows.
  const DisplayRect r{60, 40, 70, 50};  // partly off the client area
  EXPECT_TRUE(primary->ColorFill(&r, 0x123456));
  // No vertical blank is stepped here: the one write makes exactly one present by itself.
  EXPECT_EQ(platform::HeadlessPresentCount(), before + 1);
  EXPECT_TRUE(ShowsSurface(*primary));
  EXPECT_EQ(Get(*primary, 63, 47), 0x123456u);
}

TEST_F(DisplayLayer, LostSurfacesRefuseWorkUntilRestoredWithUndefinedPixels) {
  auto primary = FullScreenPrimary(8, 4, 1);
  ASSERT_TRUE(primary);
  auto back = primary->GetAttachedBackBuffer();
  auto off = Surface32(8, 4);
  // Loss spreads along a flip chain but not between separate surfaces, so off has to be lost and
  // restored on its own.
  primary->SimulateLossForTesting();
  off->SimulateLossForTesting();
  EXPECT_TRUE(back->IsLost()) << "the whole chain";
  std::uint8_t* p;
  int pitch;
  EXPECT_FALSE(back->Lock(&p, &pitch));
  EXPECT_FALSE(back->ColorFill(nullptr, 1));
  EXPECT_FALSE(back->Blt(nullptr, off.get(), nullptr, 0));
  EXPECT_FALSE(primary->Flip(0));
  EXPECT_FALSE(back->CanBlt());
  EXPECT_TRUE(primary->Restore());
  EXPECT_FALSE(back->IsLost());
  // Restoring makes the surface usable again but does not bring its pixels back, so whoever
  // restores one has to draw its contents anew.
  EXPECT_EQ(Get(*back, 0, 0), 0xCDCDCDCDu);
  EXPECT_TRUE(off->IsLost());
  EXPECT_TRUE(off->Restore());
  EXPECT_EQ(Get(*off, 7, 3), 0xCDCDCDCDu);
  platform::StepHeadlessVBlank();
  EXPECT_TRUE(ShowsSurface(*primary)) << "the restored front reaches the screen";
}

TEST_F(DisplayLayer, RefusalHooks) {
  // Each call passes a complete set in which the fields not named take their defaults, so only one
  // refusal is in force at a time.
  platform::SetDisplayFaultsForTesting({.refuseTwoBackBuffers = true});
  auto p = FullScreenPrimary(8, 4, 2);
  EXPECT_FALSE(p);
  // Same device and display mode as the refused attempt, now with one back buffer. The surface is
  // released at the end of the statement, so it does not stand in the way of a later primary.
  EXPECT_TRUE(device_->CreatePrimary(1));
  platform::SetDisplayFaultsForTesting({.refuseFlipping = true});
  EXPECT_FALSE(FullScreenPrimary(8, 4, 1));
  EXPECT_TRUE(device_->CreatePrimary(0));
  platform::SetDisplayFaultsForTesting({.refuseVideoMemory = true});
  EXPECT_FALSE(device_->CreateSurface(4, 4, nullptr, true));
  auto system = device_->CreateSurface(4, 4, nullptr, false);
  ASSERT_TRUE(system);
  EXPECT_FALSE(system->GetDesc().videoMemory);
  platform::SetDisplayFaultsForTesting({.refuseDisplayMode = true});
  EXPECT_FALSE(device_->SetDisplayMode(8, 4, 32, 0));
  platform::SetDisplayFaultsForTesting({});
  EXPECT_TRUE(device_->CreateSurface(4, 4, nullptr, true)) << "served from system memory";
}

TEST_F(DisplayLayer, SurfaceSizesThatDoNotFitAreRefused) {
  EXPECT_FALSE(device_->CreateSurface(0, 10, nullptr, false));
  EXPECT_FALSE(device_->CreateSurface(10, -1, nullptr, false));
  // 2^40 pixels: each side is acceptable as an int, but the product does not fit in 32 bits.
  EXPECT_FALSE(device_->CreateSurface(1 << 20, 1 << 20, nullptr, false));
  // A single row can overflow too: this width is the largest 32-bit int, so multiplying it by two
  // or more bytes per pixel exceeds the range.
  EXPECT_FALSE(device_->CreateSurface(0x7FFFFFFF, 1, nullptr, false));
}

TEST_F(DisplayLayer, AWaitingFlipWaitsAtMostTwoRefreshPeriods) {
  auto primary = FullScreenPrimary(8, 4, 1);
  ASSERT_TRUE(primary);
  ASSERT_TRUE(primary->CanFlip());
  // Nothing is pending yet, so this flip has nothing to wait for; it leaves its page pending for
  // the next one to run into.
  ASSERT_TRUE(primary->Flip(platform::kFlipWait));
  EXPECT_FALSE(primary->CanFlip()) << "the page before is still pending";
  // No vertical blank comes: the second flip gives up waiting after two
  // periods and takes the pending page's place.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(primary->Flip(platform::kFlipWait));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Two periods at the mode's 60 Hz are about 33 ms, and the lower bound leaves a little room for
  // rounding. The upper one only has to catch a wait without end, so it is wide enough for a busy
  // machine.
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  EXPECT_LT(waited, std::chrono::seconds(5));
  ASSERT_TRUE(platform::StepHeadlessVBlank());
  EXPECT_TRUE(primary->CanFlip());
  // Without vertical sync nothing waits and the page shows at once.
  const std::uint64_t shown = platform::HeadlessPresentCount();
  // No vertical blank is stepped after this, so the extra present has to come from the flip
  // itself, even with the wait flag set.
  ASSERT_TRUE(primary->Flip(platform::kFlipWait | platform::kFlipNoVSync));
  EXPECT_EQ(platform::HeadlessPresentCount(), shown + 1);
}

TEST_F(DisplayLayer, OneDrawingContextAtATimeAndNoFlipWhileAPageIsHeld) {
  auto primary = FullScreenPrimary(8, 4, 1);
  ASSERT_TRUE(primary);
  auto back = primary->GetAttachedBackBuffer();
  platform::DrawContext* dc = nullptr;
  ASSERT_TRUE(back->GetDC(&dc));
  EXPECT_EQ(dc->Format(), platform::DcFormat::Bgrx32);
  EXPECT_EQ(dc->Width(), 8);
  platform::DrawContext* second = nullptr;
  EXPECT_FALSE(back->GetDC(&second));
  EXPECT_FALSE(primary->Flip(0));
  dc->FillRect(0, 0, 2, 2, 0x00ABCDEF);
  // Only the context that was handed out ends the hold; this refused release leaves it in force,
  // and the next line still succeeds.
  EXPECT_FALSE(back->ReleaseDC(second));
  EXPECT_TRUE(back->ReleaseDC(dc));
  std::uint8_t* p;
  int pitch;
  ASSERT_TRUE(back->Lock(&p, &pitch));
  EXPECT_GT(pitch, 0);
  EXPECT_FALSE(back->Lock(&p, &pitch));
  EXPECT_FALSE(primary->Flip(0));
  back->Unlock();
  // The same call was refused while the context and then the lock were held; with both given back
  // it goes through.
  EXPECT_TRUE(primary->Flip(0));
  platform::StepHeadlessVBlank();
  EXPECT_TRUE(ShowsSurface(*primary)) << "what the context drew is shown";
  EXPECT_EQ(Get(*primary, 1, 1), 0x00ABCDEFu);
}

// An 8-bit pixel is an index that needs a palette to become a colour, while a 32-bit pixel carries
// its colour itself.
TEST_F(DisplayLayer, PalettesOnlyOnEightBitSurfaces) {
  platform::DisplayPixelFormat f8;
  f8.flags = platform::kPfPaletteIndexed8;  // its size said by the flag alone
  auto s8 = device_->CreateSurface(4, 4, &f8, false);
  ASSERT_TRUE(s8);
  EXPECT_EQ(s8->GetDesc().format.bitCount, 8u);
  platform::DisplayColor entries[256] = {};
  auto palette = device_->CreatePalette(entries);
  EXPECT_TRUE(s8->SetPalette(palette));
  EXPECT_EQ(s8->GetPalette(), palette);
  EXPECT_FALSE(Surface32(4, 4)->SetPalette(palette));
  const platform::DisplayColor* stock = platform::SystemPaletteColors();
  EXPECT_EQ(stock[0], (platform::DisplayColor{0, 0, 0, 0}));
  EXPECT_EQ(stock[19], (platform::DisplayColor{255, 255, 255, 0}));
}

TEST_F(DisplayLayer, WindowControlMakesItsWindowOnFirstUse) {
  TWinControl control(nullptr);
  control.SetClientSize(320, 200);
  control.SetCaption(AnsiString("\x83\x65\x83\x58\x83\x67"));  // テスト in code page 932
  // Asking whether there is a window must not make one. The size and caption set so far are kept
  // by the control until Handle() creates the window with them.
  EXPECT_FALSE(control.HandleAllocated());
  platform::Window* w = control.Handle();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->Headless());
  EXPECT_EQ(w->ClientWidth(), 320);
  // The control was given code page 932 bytes, while the window reports its caption in UTF-8.
  EXPECT_EQ(w->Caption(), "テスト");
  int x, y;
  w->GetPosition(x, y);
  EXPECT_EQ(x, (1920 - 320) / 2) << "centred on the desktop";
  // Once the window exists, a new size has to reach it directly and not only the control.
  control.SetClientSize(640, 360);
  EXPECT_EQ(w->ClientHeight(), 360);
  control.Show();
  EXPECT_TRUE(w->Visible());
}

}  // namespace
