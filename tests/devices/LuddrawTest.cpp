// The display device and its surfaces on the headless screen.
#include "devices/Luddraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "DisplayFixture.h"
#include "platform/Drawctx.h"
#include "support/BmpFixture.h"

namespace {

using ddtest::Config;
using ddtest::HeadlessDisplay;
using ddtest::Mode;
using DirectX::TDDraw;
using DirectX::TDisplayMode;
using DirectX::TDSurface;
using platform::DisplayPixelFormat;

// ---------------------------------------------------------------------------
// Pixel formats and modes.

TEST(DisplayFormats, MapBothWays) {
  using platform::kPfAlphaPixels;
  using platform::kPfPaletteIndexed8;
  using platform::kPfRgb;
  struct Case {
    // The masks decide the format and the bit count the depth, so a 16-bit format with red and
    // blue swapped keeps bd16 but yields pfNone. Without the RGB or the palette flag, or with 8
    // bits of RGB, not even the depth is known.
    DisplayPixelFormat pf;
    RvBitDepth depth;
    RvPixFormat format;
  } cases[] = {
      {{kPfPaletteIndexed8, 8, 0, 0, 0, 0}, bd8, pfNone},
      {{kPfPaletteIndexed8, 4, 0, 0, 0, 0}, bdNone, pfNone},
      {{kPfRgb, 16, 0xF800, 0x07E0, 0x001F, 0}, bd16, pf16_565},
      {{kPfRgb, 16, 0x7C00, 0x03E0, 0x001F, 0}, bd16, pf16_555},
      {{kPfRgb | kPfAlphaPixels, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}, bd16, pf16_5551},
      {{kPfRgb, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
       bd16,
       pf16_555},  // alpha without its flag does not count
      {{kPfRgb | kPfAlphaPixels, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}, bd16, pf16_4444},
      {{kPfRgb, 16, 0x001F, 0x07E0, 0xF800, 0}, bd16, pfNone},
      {{kPfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0}, bd24, pf24_888},
      {{kPfRgb, 24, 0xFF, 0xFF00, 0xFF0000, 0}, bd24, pfNone},
      {{kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0}, bd32, pf32_888},
      {{kPfRgb | kPfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, bd32, pf32_8888},
      {{kPfRgb, 8, 0xE0, 0x1C, 0x03, 0}, bdNone, pfNone},
      {{0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, bdNone, pfNone},
  };
  for (const Case& c : cases) {
    RvBitDepth d;
    RvPixFormat f;
    DirectX::PixelFormatToDepthFormat(c.pf, d, f);
    EXPECT_EQ(d, c.depth) << c.pf.bitCount << " " << std::hex << c.pf.red;
    EXPECT_EQ(f, c.format) << c.pf.bitCount << " " << std::hex << c.pf.red;
  }
  // Back: every known pair comes out as itself; an unknown format takes the
  // depth's default or no masks at all.
  struct Back {
    // What goes in, and what a trip through the masks and back must give: bd16 with pfNone comes
    // back as pf16_565, its default, and bd16 with pf24_888 as pfNone. bd24 gives pf24_888 even
    // when asked for pf32_888.
    RvBitDepth depth;
    RvPixFormat format;
    RvBitDepth depthOut;
    RvPixFormat formatOut;
  } back[] = {
      {bd8, pfNone, bd8, pfNone},         {bd16, pfNone, bd16, pf16_565},
      {bd16, pf16_565, bd16, pf16_565},   {bd16, pf16_555, bd16, pf16_555},
      {bd16, pf16_5551, bd16, pf16_5551}, {bd16, pf16_4444, bd16, pf16_4444},
      {bd16, pf24_888, bd16, pfNone},     {bd24, pf32_888, bd24, pf24_888},
      {bd32, pfNone, bd32, pf32_888},     {bd32, pf32_8888, bd32, pf32_8888},
      {bd32, pf16_565, bd32, pfNone},
  };
  for (const Back& b : back) {
    DisplayPixelFormat pf;
    DirectX::DepthFormatToPixelFormat(pf, b.depth, b.format);
    // The bit count stays 0 here, while the table above has a palette format recognised with a
    // count of 8, so the trip back is not made for this depth.
    if (b.depth == bd8) {
      EXPECT_EQ(pf.flags, platform::kPfPaletteIndexed8);
      EXPECT_EQ(pf.bitCount, 0u) << "its size is the flag's";
      continue;
    }
    RvBitDepth d;
    RvPixFormat f;
    DirectX::PixelFormatToDepthFormat(pf, d, f);
    EXPECT_EQ(d, b.depthOut) << int{b.depth} << "/" << int{b.format};
    EXPECT_EQ(f, b.formatOut) << int{b.depth} << "/" << int{b.format};
  }
}

TEST_F(HeadlessDisplay, ModesOfUnknownSizesAreNotListed) {
  DisplayPixelFormat argb{
      platform::kPfRgb | platform::kPfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  DisplayPixelFormat odd16{platform::kPfRgb, 16, 0x001F, 0x07E0, 0xF800, 0};
  DisplayPixelFormat pal8{platform::kPfPaletteIndexed8, 8, 0, 0, 0, 0};
  // Eight modes go in and six come out in the same order: 1000 x 600 and 1366 x 768 are the sizes
  // not known. A known size with odd masks stays, with pfNone as its format.
  platform::SetHeadlessDisplayModes(
      {Mode(1024, 576), Mode(1000, 600), Mode(1024, 768, platform::DisplayFormatRgb565()),
       Mode(640, 480, odd16), Mode(800, 600, pal8), Mode(1920, 1080, argb),
       Mode(1280, 720, platform::DisplayFormatRgb888()), Mode(1366, 768)});
  rv_vector<TDisplayMode> modes;
  TDDraw probe(nullptr);  // needs no window
  probe.ENumDisplayModes(&modes, true);
  std::vector<std::tuple<RvScreenSize, RvBitDepth, RvPixFormat>> got;
  for (const TDisplayMode& m : modes) got.emplace_back(m.size, m.depth, m.format);
  const std::vector<std::tuple<RvScreenSize, RvBitDepth, RvPixFormat>> want = {
      {ss1024x576, bd32, pf32_888}, {ss1024x768, bd16, pf16_565},   {ss640x480, bd16, pfNone},
      {ss800x600, bd8, pfNone},     {ss1920x1080, bd32, pf32_8888}, {ss1280x720, bd24, pf24_888},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(modes[4].alphaMask, 0xFF000000u);
  EXPECT_EQ(modes[0].alphaMask, 0u);
  EXPECT_TRUE(modes[0].ModeCmp(TDisplayMode{bd32, pf32_888, ss1024x576, 1, 2, 3, 4}))
      << "masks are not compared";

  // Depth and size must occur together in one listed mode: 1024 x 768 is listed with 16 bits and
  // 1280 x 720 with 24, so asking for either in 32 bits fails.
  EXPECT_TRUE(probe.CheckDisplayMode(bd16, ss1024x768));
  EXPECT_FALSE(probe.CheckDisplayMode(bd32, ss1024x768));
  EXPECT_FALSE(probe.CheckDisplayMode(bd32, ss1280x720));
  EXPECT_EQ(probe.DesktopBitDepth(), bd32);
}

// ---------------------------------------------------------------------------
// Properties, enabling and releasing.

TEST(DisplayClasses, ScreenDefinitionsFindThePublishedProperties) {
  const platform::TClassInfo* dd = platform::FindClass("TDDraw");
  ASSERT_NE(dd, nullptr);
  std::vector<std::string> names;
  for (const platform::TPropInfo* p : dd->Properties()) names.push_back(p->name);
  // The order counts too: the last thirteen names must be these in this sequence, while whatever
  // is listed ahead of them is not checked.
  const std::vector<std::string> tail = {
      "FullScreen",   "RefreshRate", "TripleBuffer",   "DoNotWait",  "NoVSync",
      "Blt4Div",      "BackType",    "BitDepth",       "ScreenSize", "SpriteWidth",
      "SpriteHeight", "SpritePage",  "OnSpriteRestore"};
  // Stepping back thirteen from the end of a shorter list would leave the vector, so the length is
  // asserted first.
  ASSERT_GE(names.size(), tail.size());
  EXPECT_TRUE(
      std::equal(tail.begin(), tail.end(), names.end() - static_cast<std::ptrdiff_t>(tail.size())));
  TDDraw device(nullptr);
  dd->FindProperty("ScreenSize")->setInt(&device, ss1024x768);
  EXPECT_EQ(device.Width(), 1024);
  const platform::TClassInfo* surface = platform::FindClass("TDSurface");
  ASSERT_NE(surface, nullptr);
  EXPECT_NE(surface->FindProperty("VideoMemory"), nullptr);
  EXPECT_NE(surface->FindProperty("OnRestore"), nullptr);
  EXPECT_NE(surface->FindProperty("PixFormat"), nullptr) << "and the pixel buffer's";
}

TEST_F(HeadlessDisplay, PropertiesKeepTheirRulesAndFreezeWhileEnabled) {
  EXPECT_TRUE(dd_->FullScreen());
  EXPECT_TRUE(dd_->TripleBuffer());
  EXPECT_EQ(dd_->BitDepth(), bd16);
  EXPECT_EQ(dd_->BackType(), DirectX::btNone);
  EXPECT_EQ(dd_->Width(), 640);
  for (RvBitDepth refused : {bd8, bdNone}) {
    dd_->SetBitDepth(refused);
    EXPECT_EQ(dd_->BitDepth(), bd16);
  }
  // 600 fits the 640-wide screen, so it is the later change to 320 x 240 that cuts it. The limit
  // is kept from both sides: when the screen shrinks, and when a page size is set, as 321 is cut
  // to 320 below.
  dd_->SetSpWidth(600);
  dd_->SetScreenSize(ss320x240);
  EXPECT_EQ(dd_->Width(), 320);
  EXPECT_EQ(dd_->SpriteWidth(), 320) << "sprite pages never exceed the screen";
  EXPECT_EQ(dd_->SpriteHeight(), 240);
  dd_->SetSpWidth(321);
  EXPECT_EQ(dd_->SpriteWidth(), 320);

  ASSERT_TRUE(Enable(Config{}));
  // The enabled device drops these four calls without reporting it. The depth reads bd32
  // afterwards because that is what it was enabled with, although bd16 is asked for here.
  dd_->SetScreenSize(ss1024x576);
  dd_->SetFullScreen(false);
  dd_->SetBitDepth(bd16);
  dd_->SetSpWidth(10);
  EXPECT_EQ(dd_->Width(), 320);
  EXPECT_TRUE(dd_->FullScreen());
  EXPECT_EQ(dd_->BitDepth(), bd32);
  EXPECT_EQ(dd_->SpriteWidth(), 320);
  // The back type is not frozen: changing it makes the back surface anew.
  dd_->SetBackType(DirectX::btNone);
  // Without a back surface, drawing goes straight into the flip chain's back buffer; with one,
  // DrawingSurface returns that instead. A caller has to ask for the drawing surface again after
  // the back type changes.
  EXPECT_EQ(dd_->BackSurface(), nullptr);
  EXPECT_EQ(dd_->DrawingSurface(), dd_->FlipBackBuffer());
  dd_->SetBackType(DirectX::btVideo);
  ASSERT_NE(dd_->BackSurface(), nullptr);
  EXPECT_EQ(dd_->DrawingSurface(), dd_->BackSurface());
  EXPECT_FALSE(dd_->BackSurface()->VideoMemory()) << "video memory is served from system memory";
}

TEST_F(HeadlessDisplay, EnablingFallsBackFromThreeBuffersToTwoToOne) {
  struct Case {
    const char* what;
    Config setup;
    bool enabled;
    // A refused chain gives way to the next smaller one: three buffers, then two, then a lone
    // primary. A count of 0 means a window, which has no buffers to flip. A refused mode or size
    // has no such way out and leaves no device at all.
    int count;
  } cases[] = {
      {"window", Config{.fullScreen = false}, true, 0},
      {"three buffers", Config{}, true, 3},
      {"two asked for", Config{.tripleBuffer = false}, true, 2},
      {"two back buffers refused", Config{.faults = {.refuseTwoBackBuffers = true}}, true, 2},
      {"flipping refused", Config{.faults = {.refuseFlipping = true}}, true, 1},
      {"mode refused", Config{.faults = {.refuseDisplayMode = true}}, false, 0},
      {"a size the screen lacks", Config{.size = ss800x600}, false, 0},
      {"video back surface refused",
       Config{.faults = {.refuseVideoMemory = true}, .backType = DirectX::btVideo}, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(Enable(c.setup), c.enabled);
    if (!c.enabled) {
      EXPECT_EQ(dd_->Primary(), nullptr);
      EXPECT_EQ(dd_->SurfaceCount(), 0);
      continue;
    }
    EXPECT_EQ(dd_->BufferCount(), c.count);
    EXPECT_EQ(dd_->FlipChain(), c.count >= 2);
    EXPECT_EQ(dd_->FlipBackBuffer() != nullptr, c.count >= 2);
    EXPECT_EQ(dd_->BackType(), DirectX::btSystem) << "a refused video surface falls back";
    EXPECT_TRUE(ShowsDrawing()) << "the first black frame";
  }
}

TEST_F(HeadlessDisplay, EnablingNeedsAWindowOwnerAndATrueColourDesktop) {
  TDDraw orphan(nullptr);
  orphan.SetEnabled(true);
  EXPECT_FALSE(orphan.Enabled());

  // In a window the desktop's format is what counts, so an 8-bit palette desktop is refused; in
  // full screen the device sets a mode of its own.
  platform::SetHeadlessDesktop(
      Mode(1920, 1080, DisplayPixelFormat{platform::kPfPaletteIndexed8, 8, 0, 0, 0, 0}));
  EXPECT_FALSE(Enable(Config{.fullScreen = false}));
  EXPECT_TRUE(Enable(Config{})) << "full screen does not ask the desktop";
}

TEST_F(HeadlessDisplay, EnablingTwiceMakesOneDeviceAndReleasingDeletesTheSurfacesMadeOnIt) {
  ASSERT_TRUE(Enable(Config{}));
  TDSurface* primary = dd_->Primary();
  ASSERT_NE(dd_->CreateSurface(16, 16, false), nullptr);
  ASSERT_NE(dd_->CreateSurface(bd24, pf24_888, 8, 8, false), nullptr);
  const int count = dd_->SurfaceCount();
  dd_->SetEnabled(true);
  EXPECT_EQ(dd_->Primary(), primary);
  EXPECT_EQ(dd_->SurfaceCount(), count);
  // Disabling deletes the listed surfaces, so the pointers from CreateSurface and the old primary
  // dangle from here on and must not be used again.
  dd_->SetEnabled(false);
  EXPECT_FALSE(dd_->Enabled());
  EXPECT_EQ(dd_->SurfaceCount(), 0);  // ASan sees them freed
  EXPECT_EQ(dd_->Primary(), nullptr);
  EXPECT_EQ(dd_->CreateSurface(16, 16, false), nullptr) << "not while disabled";
  EXPECT_FALSE(dd_->CanDraw());
  EXPECT_FALSE(dd_->CanFlip());
  // And it comes back for a mode switch.
  dd_->SetScreenSize(ss1024x576);
  form_->SetClientSize(1024, 576);
  ASSERT_TRUE(Enable(Config{.fullScreen = false, .size = ss1024x576}));
  EXPECT_EQ(dd_->Primary()->Width(), 1024);
}

// ---------------------------------------------------------------------------
// Presentation: after every presentation the screen shows the drawing
// surface, whatever the buffer count, strips, rectangles and losses.

struct InvariantCase {
  const char* name;
  Config setup;
  int count;
  friend void PrintTo(const InvariantCase& c, std::ostream* os) { *os << c.name; }
};

class DirtySets : public HeadlessDisplay, public ::testing::WithParamInterface<InvariantCase> {};

TEST_P(DirtySets, TheScreenShowsTheDrawingSurfaceAfterEveryPresentation) {
  const InvariantCase& c = GetParam();
  for (bool strips : {false, true}) {
    SCOPED_TRACE(strips ? "in four strips" : "whole");
    TearDown();
    SetUp();
    Config s = c.setup;
    s.blt4Div = strips;
    ASSERT_TRUE(Enable(s));
    ASSERT_EQ(dd_->BufferCount(), c.count);
    TDSurface* draw = dd_->DrawingSurface();
    // A fixed seed, different for each buffer count and strip setting (three buffers in strips
    // give 3 * 2 + 1 = 7), so a failing frame fails again on the next run.
    std::mt19937 rng(c.count * 2 + strips);
    auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int frame = 0; frame < 24; ++frame) {
      SCOPED_TRACE(frame);
      // About one frame in ten loses the primary, one flips whole, one marks first and presents
      // afterwards, and the rest present their rectangles directly. The frame with the loss goes
      // through the last branch too.
      const int kind = rnd(10);
      if (kind == 0) {
        dd_->Primary()->Surface()->SimulateLossForTesting();  // the next presentation restores it
      }
      RvRectSet changed;
      const int n = rnd(4);
      for (int i = 0; i < n; ++i) {
        // Also partly off the screen: the device clips what it is told.
        const int x = rnd(340) - 10, y = rnd(260) - 10;
        const int w = 1 + rnd(80), h = 1 + rnd(60);
        // BoxFill includes its far corner and RvRect does not, hence x + w - 1 here and x + w in
        // the next line: a box 10 wide at 5 fills 5 to 14 and is marked as 5 to 15.
        draw->BoxFill(x, y, x + w - 1, y + h - 1, rng() & 0xFFFFFF);
        changed.UnionRect(RvRect(x, y, x + w, y + h));
      }
      if (kind == 1) {
        dd_->Flip();
      } else if (kind == 2) {
        dd_->SetModifyRect(changed);  // marked now, presented with nothing new
        dd_->FlipModifyRect(RvRectSet());
      } else {
        dd_->FlipModifyRect(changed);
      }
      // Checked after each frame: with several buffers, the one shown now missed the frames in
      // between and must have caught up on their changes as well. The assert stops at the first
      // bad frame, and the traces name it.
      ASSERT_TRUE(ShowsDrawing());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, DirtySets,
    ::testing::Values(InvariantCase{"Window", Config{.fullScreen = false}, 0},
                      InvariantCase{"OneBuffer", Config{.faults = {.refuseFlipping = true}}, 1},
                      InvariantCase{"TwoBuffers", Config{.faults = {.refuseTwoBackBuffers = true}},
                                    2},
                      InvariantCase{"ThreeBuffers", Config{}, 3}),
    [](const ::testing::TestParamInfo<InvariantCase>& info) {
      // GoogleTest builds the test names from these, so they must be unique and made of letters,
      // digits or underscores.
      return std::string(info.param.name);
    });

// What each presentation copied, per page.
std::vector<platform::BlitRecord> TakeLog() {
  // Copied before the log is switched on again, as that empties it; in the other order this would
  // return nothing.
  auto log = platform::BlitLogForTesting();
  platform::SetBlitLogForTesting(true);
  return log;
}

// Asks whether the copy contains r, not whether it equals r, so a device that copies somewhat more
// than was marked still passes.
bool Covers(const platform::BlitRecord& b, const RvRect& r) {
  return b.rect.left <= r.left && b.rect.top <= r.top && b.rect.right >= r.right &&
         b.rect.bottom >= r.bottom;
}

TEST_F(HeadlessDisplay, EachBufferReceivesWhatItLacksOnce) {
  ASSERT_TRUE(Enable(Config{}));
  const RvRect all(0, 0, 320, 240);
  for (int i = 0; i < 3; ++i) dd_->FlipModifyRect(RvRectSet());  // the new device's full sets
  platform::SetBlitLogForTesting(true);

  // A rectangle given once goes into each of the next three buffers filled.
  const RvRect r(10, 20, 30, 40);
  RvRectSet one;
  one.UnionRect(r);
  dd_->FlipModifyRect(one);
  std::set<std::uint64_t> pages;
  // The first turn looks at the presentation made just above, and each turn ends by making the
  // next one: turns 0 to 2 see r go into three different pages, turns 3 and 4 find nothing owed.
  for (int i = 0; i < 5; ++i) {
    auto log = TakeLog();
    if (i < 3) {
      ASSERT_EQ(log.size(), 1u) << "presentation " << i;
      EXPECT_TRUE(Covers(log[0], r) && !Covers(log[0], all));
      pages.insert(log[0].page);
    } else {
      EXPECT_TRUE(log.empty()) << "presentation " << i;
    }
    dd_->FlipModifyRect(RvRectSet());
  }
  EXPECT_EQ(pages.size(), 3u);

  // After a whole Flip only the two other buffers need the screen.
  TakeLog();
  dd_->Flip();
  ASSERT_EQ(TakeLog().size(), 1u);
  for (int i = 0; i < 3; ++i) {
    dd_->FlipModifyRect(RvRectSet());
    auto log = TakeLog();
    if (i < 2) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_TRUE(Covers(log[0], all));
    } else {
      EXPECT_TRUE(log.empty());
    }
  }

  // A lost screen is filled whole in every buffer in turn.
  dd_->Primary()->Surface()->SimulateLossForTesting();
  pages.clear();
  for (int i = 0; i < 4; ++i) {
    dd_->FlipModifyRect(RvRectSet());
    auto log = TakeLog();
    if (i < 3) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_TRUE(Covers(log[0], all));
      pages.insert(log[0].page);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
  EXPECT_EQ(pages.size(), 3u);
  EXPECT_FALSE(dd_->RedrawAll());
}

TEST_F(HeadlessDisplay, CopiesGoWhereTheBufferCountSays) {
  RvRectSet small;
  small.UnionRect(RvRect(5, 5, 9, 9));
  struct Case {
    const char* what;
    Config setup;
    std::size_t copies;  // per presentation of `small`, once the sets are clean
    // When true, the first copy must span the screen. In strips no single copy does, so there the
    // number of copies is what is checked.
    bool whole;
  } cases[] = {
      {"a window copies the whole surface every time", Config{.fullScreen = false}, 1, true},
      {"in strips, four", Config{.fullScreen = false, .blt4Div = true}, 4, false},
      {"one buffer copies into the primary", Config{.faults = {.refuseFlipping = true}}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_TRUE(Enable(c.setup));
    // One empty presentation is enough to clean up here, since these cases have no second or third
    // buffer with a set of its own.
    dd_->FlipModifyRect(RvRectSet());
    platform::SetBlitLogForTesting(true);
    for (int i = 0; i < 3; ++i) {
      dd_->FlipModifyRect(small);
      auto log = TakeLog();
      ASSERT_EQ(log.size(), c.copies);
      for (const auto& b : log) EXPECT_EQ(b.page, dd_->Primary()->Surface()->PageIdForTesting());
      if (c.whole) {
        EXPECT_TRUE(Covers(log[0], RvRect(0, 0, 320, 240)));
      }
    }
  }
}

TEST_F(HeadlessDisplay, ReadinessFollowsTheScreen) {
  ASSERT_TRUE(Enable(Config{}));
  EXPECT_TRUE(dd_->CanDraw());
  EXPECT_TRUE(dd_->CanFlip());
  // Even an empty presentation flips, so its page waits for the vertical blank and CanFlip says no
  // until then.
  dd_->FlipModifyRect(RvRectSet());
  EXPECT_FALSE(dd_->CanFlip()) << "the page is not shown yet";
  platform::StepHeadlessVBlank();
  EXPECT_TRUE(dd_->CanFlip());
  dd_->BackSurface()->Surface()->SimulateLossForTesting();
  // CanDraw is more than a question: it restores the lost back surface before it answers, so the
  // next line finds it no longer lost.
  EXPECT_TRUE(dd_->CanDraw()) << "the back surface is restored on the way";
  EXPECT_FALSE(dd_->BackSurface()->IsLost());
}

TEST_F(HeadlessDisplay, WriteAndDrawPrimaryCopyStraightAcross) {
  ASSERT_TRUE(Enable(Config{.fullScreen = false}));
  TDSurface* picture = dd_->CreateSurface(320, 240, false);
  ASSERT_NE(picture, nullptr);
  picture->BoxFill(0, 0, 319, 239, 0x00336699);
  // Write reaches the back surface but not the screen, which is why the shown pixel at (299, 239)
  // is still black at the end.
  EXPECT_TRUE(dd_->Write(picture));
  EXPECT_EQ(dd_->BackSurface()->PGet(100, 100), 0x00336699u);
  picture->BoxFill(0, 0, 9, 9, 0x00FF0000);
  // 40 x 40 at (300, 230) leaves 20 x 10 on the 320 x 240 client area. The picture's red corner,
  // 10 x 10, lands on x 300 to 309 and y 230 to 239, so (309, 239) is its last pixel and (299,
  // 239) lies just outside the copy.
  EXPECT_TRUE(dd_->DrawPrimary(300, 230, picture, 0, 0, 40, 40));  // clipped to the client area
  platform::ShownImage img;
  ASSERT_TRUE(platform::ReadShownImageForTesting(img));
  EXPECT_EQ(img.At(309, 239), 0xFF0000u);
  EXPECT_EQ(img.At(299, 239), 0u);
}

// ---------------------------------------------------------------------------
// Surfaces.

TEST_F(HeadlessDisplay, SurfacesOfSizesTooLargeOrEmptyAreNullAndNotListed) {
  ASSERT_TRUE(Enable(Config{}));
  const int count = dd_->SurfaceCount();
  // 20000 x 10 has few pixels but too long a side. 0x40000000 squared is 2^60, whose low 32 bits
  // are zero, so a size worked out in 32 bits would look empty instead of huge.
  for (auto [w, h] : {std::pair{0, 10},
                      {10, 0},
                      {-1, 5},
                      {20000, 10},
                      {16385, 16385},
                      {0x40000000, 0x40000000}}) {
    EXPECT_EQ(dd_->CreateSurface(bd32, pf32_888, w, h, false), nullptr) << w << "x" << h;
    EXPECT_EQ(dd_->CreateSurface(w, h, false), nullptr) << w << "x" << h;
  }
  EXPECT_EQ(dd_->SurfaceCount(), count);
  TDSurface stray(dd_, bd32, pf32_888, 0, 4, false);
  EXPECT_FALSE(stray.Created());
}

TEST_F(HeadlessDisplay, SurfaceLocksNestAndOnlyTheOuterPairReachesTheDisplay) {
  ASSERT_TRUE(Enable(Config{}));
  TDSurface* s = dd_->CreateSurface(bd32, pf32_888, 8, 8, false);
  ASSERT_NE(s, nullptr);
  std::uint8_t* p;
  int pitch;
  ASSERT_TRUE(s->Lock());
  ASSERT_TRUE(s->Lock());
  EXPECT_GT(s->Pitch(), 0);
  // The platform surface underneath is asked directly: its refusal shows that the display still
  // holds the outer lock, and the same question after the inner Unlock shows that the inner pair
  // did not end it.
  EXPECT_FALSE(s->Surface()->Lock(&p, &pitch)) << "held by the outer lock";
  EXPECT_TRUE(s->Unlock());
  EXPECT_FALSE(s->Surface()->Lock(&p, &pitch));
  EXPECT_FALSE(s->Resize(16, 16)) << "not while locked";
  EXPECT_TRUE(s->Unlock());
  EXPECT_FALSE(s->Unlock());
  ASSERT_TRUE(s->Surface()->Lock(&p, &pitch));
  s->Surface()->Unlock();

  EXPECT_FALSE(dd_->Primary()->Resize(16, 16)) << "the primary is attached";
  EXPECT_EQ(dd_->Primary()->Width(), 320);
  s->SetClipRect(RvRect(0, 0, 4, 4));
  // Kept so that it can be compared after Resize, which puts a new platform surface in place; a
  // clip rectangle set earlier has to survive that.
  auto clipper = s->Surface()->GetClipper();
  ASSERT_TRUE(s->Resize(32, 16));
  EXPECT_EQ(s->Width(), 32);
  EXPECT_EQ(s->Surface()->GetDesc().width, 32);
  EXPECT_EQ(s->Surface()->GetClipper(), clipper) << "the clipper moves to the new surface";

  s->Lock();
  s->Lock();
  // Released with two locks open: Release must drop them both, or Locked would stay true with no
  // surface behind it.
  s->Release();
  EXPECT_FALSE(s->Created());
  EXPECT_FALSE(s->Locked());
  EXPECT_EQ(s->Surface(), nullptr);
}

TEST_F(HeadlessDisplay, ARestoredSurfaceTellsItsOwnerOnce) {
  ASSERT_TRUE(Enable(Config{}));
  TDSurface* s = dd_->CreateSurface(bd24, pf24_888, 4, 4, false);
  ASSERT_NE(s, nullptr);
  int restored = 0;
  s->SetOnRestore(TNotifyEvent(nullptr, [&](TObject*) { ++restored; }));
  s->Surface()->SimulateLossForTesting();
  EXPECT_TRUE(s->IsLost());
  EXPECT_EQ(s->PGet(0, 0), 0xCDCDCDu) << "a lock restores it, pixels undefined";
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(s->BitDepth(), bd24);
  EXPECT_EQ(s->PixFormat(), pf24_888);
  // Nothing is lost by now, so this succeeds without another call to the handler, which counts its
  // calls so that a second one would show.
  EXPECT_TRUE(dd_->RestoreAllSurfaces());
  EXPECT_EQ(restored, 1) << "nothing was lost any more";
}

TEST_F(HeadlessDisplay, EightBitSurfacesGetTheSystemColoursAtBothEnds) {
  ASSERT_TRUE(Enable(Config{}));
  TDSurface* s = dd_->CreateSurface(bd8, pfNone, 4, 4, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->BitDepth(), bd8);
  auto palette = s->Surface()->GetPalette();
  ASSERT_TRUE(palette);
  const platform::DisplayColor* stock = platform::SystemPaletteColors();
  const platform::DisplayColor* e = palette->Entries();
  // The twenty system colours are split: 0 to 9 stay at the front and 10 to 19 go to 246 to 255,
  // as i = 9 gives e[255] = stock[19]. The 236 entries between them hold the first system colour.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(e[i], stock[i]);
    EXPECT_EQ(e[246 + i], stock[10 + i]);
  }
  for (int i = 10; i < 246; ++i) EXPECT_EQ(e[i], stock[0]);
  EXPECT_FALSE(dd_->Primary()->SetPalette(palette)) << "not on a 32-bit surface";
}

TEST_F(HeadlessDisplay, TheDrawingSurfaceHandsOutOneContext) {
  ASSERT_TRUE(Enable(Config{}));
  void* dc = nullptr;
  ASSERT_TRUE(dd_->GetDC(&dc));
  auto* context = static_cast<platform::DrawContext*>(dc);
  EXPECT_EQ(context->Width(), 320);
  void* second = nullptr;
  EXPECT_FALSE(dd_->GetDC(&second));
  context->FillRect(0, 0, 4, 4, 0x00ABCDEF);
  EXPECT_TRUE(dd_->ReleaseDC(dc));
  EXPECT_EQ(dd_->DrawingSurface()->PGet(3, 3), 0x00ABCDEFu);
}

TEST_F(HeadlessDisplay, BitmapsBecomeSurfacesInTheScreenFormat) {
  ASSERT_TRUE(Enable(Config{}));
  testbmp::Spec spec;
  spec.width = 5;
  spec.height = 3;
  ddtest::BytesStream bmp(testbmp::Make(spec));
  TDSurface* s = dd_->CreateSurfaceFromBitmap(bmp.get(), true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Width(), 5);
  EXPECT_EQ(s->PixFormat(), pf32_888);
  EXPECT_TRUE(dd_->InSurfaceList(s));
  // Channel 2 of the test pattern is red and channel 0 blue, the byte order of a bitmap file, so
  // the shifts build 0xRRGGBB. (4, 2) is the far corner of the 5 x 3 picture; loaded upside down,
  // the surface would have another row there.
  const std::uint32_t want =
      testbmp::Pattern(4, 2, 2) << 16 | testbmp::Pattern(4, 2, 1) << 8 | testbmp::Pattern(4, 2, 0);
  EXPECT_EQ(s->PGet(4, 2) & 0xFFFFFF, want);
}

// Damaged pictures through every way in: null or false, nothing listed,
// nothing defined, nothing leaked.
TEST_F(HeadlessDisplay, DamagedBitmapsAreRefusedEverywhere) {
  Config setup;
  // The two pattern loaders below need a sprite page to load onto; without one they would have
  // nowhere to put the good picture either.
  dd_->SetSpritePage(1);
  ASSERT_TRUE(Enable(setup));
  // Starts from a sound 8 x 8 picture and lets the caller spoil it, so a refusal can be traced to
  // the damage named in the table.
  auto spec = [](auto change) {
    testbmp::Spec s;
    s.width = 8;
    s.height = 8;
    change(s);
    return testbmp::Make(s);
  };
  std::vector<unsigned char> good = spec([](testbmp::Spec&) {});
  const std::map<std::string, std::vector<unsigned char>> damaged = {
      {"empty", {}},
      {"only the mark", {'B', 'M'}},
      {"header cut short", std::vector<unsigned char>(good.begin(), good.begin() + 30)},
      {"rows cut short", spec([](testbmp::Spec& s) { s.rows = 3; })},
      {"4-bit", spec([](testbmp::Spec& s) { s.bitCount = 4; })},
      {"run-length coded", spec([](testbmp::Spec& s) { s.compression = 1; })},
      {"no width", spec([](testbmp::Spec& s) { s.width = 0; })},
      {"negative width", spec([](testbmp::Spec& s) {
         s.width = -8;
         s.rows = 0;
       })},
      {"huge height", spec([](testbmp::Spec& s) {
         s.height = 100000;
         s.rows = 1;
       })},
      {"small header", spec([](testbmp::Spec& s) { s.headerSize = 12; })},
      {"palette past 256", spec([](testbmp::Spec& s) {
         s.bitCount = 8;
         s.colorsUsed = 300;
         s.paletteEntries = 256;
       })},
      {"data offset past the end",
       [&] {
         // Bytes 10 to 13 of a bitmap file hold the offset of its pixels; 100000 lies far beyond
         // the end of this small picture.
         auto b = spec(
             [](testbmp::Spec& s) { s.headerSize = 124; });  // a header that the offset passes over
         testbmp::Bytes offset;
         testbmp::Put32(offset, 100000);
         std::copy(offset.begin(), offset.end(), b.begin() + 10);
         return b;
       }()},
  };
  const int listed = dd_->SurfaceCount();
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    // Pattern 7 starts undefined in each turn, so if it were found in use below, this turn's
    // picture would be the cause.
    dd_->SpClrPattern(7);
    // Three streams over the same bytes, since reading moves a stream on and the next loader would
    // not start at the beginning.
    ddtest::BytesStream a(bytes), b(bytes), c(bytes);
    EXPECT_EQ(dd_->CreateSurfaceFromBitmap(a.get(), false), nullptr);
    EXPECT_FALSE(dd_->SpPatLoadBmp(0, b.get(), 0, 0));
    EXPECT_FALSE(dd_->SpSetPatternBmp(7, 0, c.get(), 0, 0));
    EXPECT_FALSE(dd_->Pattern(7)->used);
    EXPECT_EQ(dd_->SurfaceCount(), listed);
  }
  ddtest::BytesStream ok(good);
  EXPECT_TRUE(dd_->SpSetPatternBmp(7, 0, ok.get(), 0, 0))
      << "an undamaged picture goes the same way";
}

}  // namespace
