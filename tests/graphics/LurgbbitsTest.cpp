/*
 * Drives a TLuRGBBits pixel buffer through its life cycle and checks what it stores and what it
 * announces. Depth and format can change until Create, which makes zeroed pixels with a guard area
 * behind them; Release and Resize check that guard when the block goes. Two small logs hook the
 * change and overrun events and record the calls for the tests to compare. The overrun hook is one
 * global setting, so its log installs it on construction and clears it on destruction. The last
 * tests cover pixel conversion, clearing, clipping arithmetic and ownership.
 */
#include "graphics/Lurgbbits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "support/PixelBuffers.h"

namespace {

using pixtest::Bits;
using pixtest::PitchedBits;
using pixtest::RefusingBits;

// Counts OnChange calls and keeps the rectangle each one saw.
struct ChangeLog {
  std::vector<RvRect> seen;
  void Attach(TLuRGBBits& b) {
    // The rectangle must be read inside the handler, because the buffer empties it once the
    // announcement is over. The handler captures this log, so the log must stay where it is and
    // outlive the last announcement.
    b.SetOnChange(TNotifyEvent(this, [this](TObject* sender) {
      RvRect r;
      static_cast<TLuRGBBits*>(sender)->GetModifiedRect(&r);
      seen.push_back(r);
    }));
  }
};

// Overrun hook calls, by sender.
struct OverrunLog {
  std::vector<TObject*> senders;
  OverrunLog() {
    SetOnBitsBufferOverRun(TNotifyEvent(this, [this](TObject* s) { senders.push_back(s); }));
  }
  // The hook captures this log and is global, so leaving it set would let a later overrun call
  // into a dead object.
  ~OverrunLog() { SetOnBitsBufferOverRun(TNotifyEvent()); }
};

TEST(TLuRGBBits, NewBufferAndCreate) {
  TLuRGBBits b(nullptr);
  EXPECT_EQ(b.Width(), 640);
  EXPECT_EQ(b.Height(), 480);
  EXPECT_EQ(b.BitDepth(), bd24);
  EXPECT_EQ(b.PixFormat(), pf24_888);
  EXPECT_FALSE(b.Reverse());
  EXPECT_FALSE(b.Created());
  EXPECT_FALSE(b.Lock());
  EXPECT_FALSE(b.Unlock());
  EXPECT_EQ(b.UseMMX(), LuCPUID().IsMmxSupport());
  EXPECT_FALSE(b.HaveDC());
  // Preset to a recognisable address, so the check below shows that a refused GetDC leaves the out
  // parameter untouched.
  void* dc = &b;
  EXPECT_FALSE(b.GetDC(&dc));
  EXPECT_EQ(dc, &b);
  EXPECT_TRUE(b.ReleaseDC(nullptr));

  ASSERT_TRUE(b.Create());
  EXPECT_TRUE(b.Created());
  ASSERT_TRUE(b.Lock());
  EXPECT_EQ(b.Pitch(), 640 * 3);
  const std::size_t bytes = 640 * 480 * 3;
  const unsigned char* p = b.Bits();
  EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; }));
  // The 921600 pixel bytes are followed by 256 guard bytes of 0x55; a changed guard byte is how a
  // write past the end is noticed.
  EXPECT_TRUE(std::all_of(p + bytes, p + bytes + 256, [](unsigned char c) { return c == 0x55; }));
  b.Unlock();

  unsigned char* before = b.Bits();
  EXPECT_FALSE(b.Create());  // once only, memory kept
  EXPECT_EQ(b.Bits(), before);
}

TEST(TLuRGBBits, DepthAndFormatFollowEachOtherUntilCreated) {
  struct Case {
    RvBitDepth startDepth;
    RvPixFormat startFormat;
    bool setDepth;
    int value;
    RvBitDepth depth;
    RvPixFormat format;
  };
  // A new depth brings its default format, so bd16 gives pf16_565, but a format that already fits
  // is kept: bd32 leaves pf32_8888 alone. A new format pulls the depth along. bdNone is ignored,
  // while pfNone is stored and leaves the depth as it was.
  const Case cases[] = {
      {bd24, pf24_888, true, bd32, bd32, pf32_888},   {bd24, pf24_888, true, bd16, bd16, pf16_565},
      {bd24, pf24_888, true, bd8, bd8, pfNone},       {bd24, pf24_888, true, bdNone, bdNone, pf24_888},
      {bd32, pf32_8888, true, bd32, bd32, pf32_8888}, {bd24, pf24_888, false, pf16_555, bd16, pf16_555},
      {bd24, pf24_888, false, pf32_8888, bd32, pf32_8888}, {bd16, pf16_565, false, pf16_4444, bd16, pf16_4444},
      {bd16, pf16_565, false, pfNone, bd16, pfNone},
  };
  for (const Case& c : cases) {
    TLuRGBBits b(nullptr);
    b.SetBitDepth(c.startDepth);
    b.SetPixFormat(c.startFormat);
    if (c.setDepth)
      b.SetBitDepth(static_cast<RvBitDepth>(c.value));
    else
      b.SetPixFormat(static_cast<RvPixFormat>(c.value));
    EXPECT_EQ(b.BitDepth(), c.depth) << c.value;
    EXPECT_EQ(b.PixFormat(), c.format) << c.value;
  }

  TLuRGBBits made(nullptr);
  made.Resize(4, 4);
  ASSERT_TRUE(made.Create());
  // Once the memory exists both setters are ignored, since the block was sized for 3 bytes a
  // pixel.
  made.SetBitDepth(bd32);
  made.SetPixFormat(pf16_555);
  EXPECT_EQ(made.BitDepth(), bd24);
  EXPECT_EQ(made.PixFormat(), pf24_888);

  TLuRGBBits eight(nullptr);
  eight.SetBitDepth(bd8);
  EXPECT_FALSE(eight.Create());  // no colour format: not a pixel buffer
  TLuRGBBits none(nullptr);
  none.SetPixFormat(pfNone);
  EXPECT_FALSE(none.Create());
  EXPECT_TRUE(none.SetProcs());
}

TEST(TLuRGBBits, ResizeStoresOrRemakesAndRefusesHugeSizes) {
  TLuRGBBits b(nullptr);
  EXPECT_FALSE(b.Resize(0, 5));
  EXPECT_FALSE(b.Resize(5, -1));
  EXPECT_FALSE(b.Resize(kLuMaxSide + 1, 1));
  EXPECT_TRUE(b.Resize(8, 6));
  EXPECT_FALSE(b.Created());
  EXPECT_EQ(b.Width(), 8);
  b.SetHeight(0);  // refused silently
  EXPECT_EQ(b.Height(), 6);
  ASSERT_TRUE(b.Create());
  // The last pixel of the 8 by 6 buffer, used to show that the refused Resize below kept the
  // contents.
  EXPECT_TRUE(b.PSet(7, 5, 0x123456));

  ChangeLog log;
  log.Attach(b);
  ASSERT_TRUE(b.Lock());
  EXPECT_FALSE(b.Resize(10, 10));  // locked: size and pixels stay
  b.Unlock();
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(b.PGet(7, 5), 0x123456u);

  b.ModifiedOff();
  // Leaves a whole-buffer change pending. Resize must drop it, or ModifiedOn would announce a
  // rectangle measured on the old size.
  b.SetModified();
  EXPECT_TRUE(b.Resize(3, 2));
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  ASSERT_TRUE(b.Lock());
  // Rows in system memory are not padded: 3 pixels of 3 bytes make exactly 9.
  EXPECT_EQ(b.Pitch(), 9);
  b.Unlock();
  EXPECT_EQ(pixtest::Pixels(b), std::vector<std::uint32_t>(6, 0));
  EXPECT_TRUE(log.seen.empty());  // nothing announced, nothing left pending
  RvRect r;
  b.GetModifiedRect(&r);
  EXPECT_TRUE(r.IsRectEmpty());
  b.ModifiedOn();
  EXPECT_TRUE(log.seen.empty());

  b.SetWidth(5);
  EXPECT_EQ(b.Width(), 5);

  std::size_t bytes = 0;
  EXPECT_TRUE(LuPixelBlockBytes(kLuMaxSide, kLuMaxSide, 4, bytes));
  // 2^30 bytes at 4 bytes a pixel means kLuMaxSide is 2^14, or 16384, so the largest block still
  // fits a 32-bit size.
  EXPECT_EQ(bytes, std::size_t{1} << 30);
  EXPECT_FALSE(LuPixelBlockBytes(kLuMaxSide + 1, 1, 1, bytes));
  EXPECT_FALSE(LuPixelBlockBytes(1, INT_MAX, 4, bytes));
  EXPECT_FALSE(LuPixelBlockBytes(0, 1, 4, bytes));
  EXPECT_FALSE(LuPixelBlockBytes(65536, 65537, 4, bytes));  // 2^34 bytes, no 32-bit wrap
}

TEST(TLuRGBBits, GuardOverrunIsReportedOnReleaseAndResize) {
  OverrunLog hooks;
  {
    TLuRGBBits b(nullptr);
    b.Resize(5, 3);
    ASSERT_TRUE(b.Create());
    ASSERT_TRUE(b.Lock());
    // The pixels take 5 * 3 * 3 = 45 bytes, so index 45 is guard byte 0. Unlock does not look at
    // the guard, which is why the flag is still false until Release.
    b.Bits()[5 * 3 * 3] = 0;  // the byte just past the last row
    b.Unlock();
    EXPECT_FALSE(b.CheckBufferOverRun());
    b.Release();
    EXPECT_FALSE(b.Created());
    EXPECT_TRUE(b.CheckBufferOverRun());
    ASSERT_EQ(hooks.senders.size(), 1u);
    EXPECT_EQ(hooks.senders[0], &b);
    EXPECT_EQ(b.Width(), 5);  // size and format stay
    b.Release();  // nothing to release
    EXPECT_EQ(hooks.senders.size(), 1u);
  }
  {
    TLuRGBBits b(nullptr);
    b.Resize(2, 2);
    ASSERT_TRUE(b.Create());
    b.Lock();
    b.Bits()[2 * 2 * 3 + 255] = 0x56;  // the guard's last byte
    b.Unlock();
    // Resizing replaces the block, so the old guard is checked here and raises the second report.
    // The later Release checks only the new guard and adds none.
    EXPECT_TRUE(b.Resize(3, 3));
    EXPECT_EQ(hooks.senders.size(), 2u);
    b.Release();  // the new block is intact
    EXPECT_EQ(hooks.senders.size(), 2u);
  }
  SetOnBitsBufferOverRun(TNotifyEvent());
  EXPECT_FALSE(OnBitsBufferOverRun());
  TLuRGBBits quiet(nullptr);
  quiet.Resize(1, 1);
  quiet.Create();
  quiet.Lock();
  // One 24-bit pixel takes bytes 0 to 2, so this hits the first guard byte.
  quiet.Bits()[3] = 0;
  quiet.Unlock();
  quiet.Release();  // no hook: only the flag
  EXPECT_TRUE(quiet.CheckBufferOverRun());
}

TEST(TLuRGBBits, LocksNestAndReleaseUnlocksFully) {
  TLuRGBBits b(nullptr);
  b.Resize(2, 2);
  ASSERT_TRUE(b.Create());
  EXPECT_TRUE(b.Lock());
  EXPECT_TRUE(b.Lock());
  EXPECT_TRUE(b.Unlock());
  EXPECT_TRUE(b.Locked());
  EXPECT_EQ(b.LockCount(), 1);
  // One lock is still held here. Release drops the remaining count with the memory, so a buffer
  // created again starts unlocked.
  b.Release();
  EXPECT_FALSE(b.Locked());
  EXPECT_EQ(b.LockCount(), 0);
  EXPECT_FALSE(b.Created());
  ASSERT_TRUE(b.Create());
  EXPECT_FALSE(b.Unlock());  // not locked
}

TEST(TLuRGBBits, ModifiedRectangleAnnouncesOrGathers) {
  TLuRGBBits b(nullptr);
  ChangeLog log;
  log.Attach(b);
  b.SetModified(1, 1, 2, 2);  // not created: ignored
  EXPECT_TRUE(log.seen.empty());
  ASSERT_TRUE(b.Create());

  b.SetModified(10, 10, 5, 5);
  ASSERT_EQ(log.seen.size(), 1u);
  // Corners may come in either order and both are included, while the stored rectangle excludes
  // its right and bottom edges: 10,10 to 5,5 becomes 5,5,11,11.
  EXPECT_EQ(log.seen[0], RvRect(5, 5, 11, 11));
  RvRect after;
  b.GetModifiedRect(&after);
  EXPECT_TRUE(after.IsRectEmpty());

  // Gathered over nested ModifiedOff, announced once by the outermost On.
  log.seen.clear();
  b.ModifiedOff();
  b.ModifiedOff();
  b.SetModified(0, 0, 1, 1);
  b.SetModified(700, 10, 630, 20);  // clipped to the buffer
  b.ModifiedOn();
  EXPECT_TRUE(log.seen.empty());
  b.ModifiedOn();
  ASSERT_EQ(log.seen.size(), 1u);
  // The second call sorts to 630..700 and is cut to 630,10,640,21. Its union with 0,0,2,2 is one
  // rectangle that also spans the untouched area between them.
  EXPECT_EQ(log.seen[0], RvRect(0, 0, 640, 21));
  b.ModifiedOn();  // unbalanced: nothing more
  EXPECT_EQ(log.seen.size(), 1u);

  // Nothing gathered: the outermost On announces nothing.
  log.seen.clear();
  b.ModifiedOff();
  b.ModifiedOn();
  EXPECT_TRUE(log.seen.empty());

  // A rectangle wholly outside still announces, with an empty rectangle.
  b.SetModified(-10, -10, -5, -5);
  ASSERT_EQ(log.seen.size(), 1u);
  EXPECT_TRUE(log.seen[0].IsRectEmpty());

  // Switching by hand: off with a count of 0 counts 1; on flushes.
  log.seen.clear();
  b.ChgModifiedSw(false);
  b.SetModified();
  EXPECT_TRUE(log.seen.empty());
  b.ModifiedOn();
  ASSERT_EQ(log.seen.size(), 1u);
  EXPECT_EQ(log.seen[0], RvRect(0, 0, 640, 480));

  // Corners at the ends of the int range neither wrap nor vanish.
  log.seen.clear();
  // Adding 1 to INT_MAX for the exclusive edge would overflow, so the corner has to be limited to
  // the buffer first.
  b.SetModified(INT_MAX, INT_MAX, 630, 470);
  ASSERT_EQ(log.seen.size(), 1u);
  EXPECT_EQ(log.seen[0], RvRect(630, 470, 640, 480));
  const RvRect whole(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  b.SetModified(&whole);
  EXPECT_EQ(log.seen.back(), RvRect(0, 0, 640, 480));
}

TEST(TLuRGBBits, IdKeepsSixteenBytes) {
  TLuRGBBits b(nullptr);
  EXPECT_EQ(b.GetID().str(), std::string(16, '\0'));
  b.SetID("ABCDEFGHIJKLMNOPQRST");
  // The ID is a fixed field: 20 letters are cut to 16, and a shorter ID is filled up with zero
  // bytes so that nothing of the previous one remains.
  EXPECT_EQ(b.GetID().str(), "ABCDEFGHIJKLMNOP");
  b.SetID("bg");
  EXPECT_EQ(b.GetID().str(), std::string("bg") + std::string(14, '\0'));
  b.SetID("");
  EXPECT_EQ(b.GetID().str(), std::string(16, '\0'));
}

TEST(TLuRGBBits, PixelValuesOfTheFormat) {
  TLuRGBBits b(nullptr);
  b.SetPixFormat(pfNone);
  EXPECT_EQ(b.TLuRGBtoPixel(RvRGB(255, 255, 255)), 0u);
  EXPECT_EQ(b.PixeltoTLuRGB(0xFFFFFF), RvRGB());
  b.SetPixFormat(pf16_565);
  EXPECT_EQ(b.TLuRGBtoPixel(RvRGB(255, 255, 255)), 0xFFFFu);
  // Each channel keeps its top bits: 0x80 gives 16 in five bits and 32 in six, so 16 << 11, 32 <<
  // 5 and 16 combine to 0x8410.
  EXPECT_EQ(b.TLuRGBtoPixel(RvRGB(0x80, 0x80, 0x80)), 0x8410u);
  // Going back fills the low bits from the high ones: 16 becomes 128 + 4 = 0x84 and 32 becomes 128
  // + 2 = 0x82, so the round trip is not exact.
  EXPECT_EQ(b.PixeltoTLuRGB(0x8410), RvRGB(0x84, 0x82, 0x84));
  b.SetPixFormat(pf32_8888);
  EXPECT_EQ(b.TLuRGBtoPixel(RvRGB(1, 2, 3)), 0x010203u);
  EXPECT_EQ(b.PixeltoTLuRGB(0xFF010203u), RvRGB(1, 2, 3));
}

TEST(TLuRGBBits, ClsZeroesEveryRowAtEitherPitch) {
  for (int sign : {1, -1}) {
    PitchedBits b(sign);
    pixtest::Make(b, 5, 4, pf24_888);
    // The factor runs from 1 to 26, so no pixel starts as zero and one that Cls skipped would
    // show.
    pixtest::Paint(b, [](int x, int y) { return 0x010101u * (x + 7 * y + 1); });
    ChangeLog log;
    log.Attach(b);
    b.Cls();
    EXPECT_EQ(pixtest::Pixels(b), std::vector<std::uint32_t>(20, 0));
    EXPECT_TRUE(b.FenceIntact());
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0], RvRect(0, 0, 5, 4));
  }
  RefusingBits r;
  pixtest::Make(r, 2, 2, pf24_888);
  r.PSet(0, 0, 0x111111);
  r.refuse = true;
  r.Cls();
  r.refuse = false;
  EXPECT_EQ(r.PGet(0, 0), 0x111111u);
}

TEST(TLuRGBBits, ClipRectAccumulatesCuts) {
  int l = 0, t = 0, r = 0, b = 0;
  // Each result is how far the first rectangle sticks out of the second on that side: 0 - (-3) = 3
  // on the left, 12 - 10 = 2 on the right, 20 - 10 = 10 at the bottom.
  TLuRGBBits::ClipRect(RvRect(-3, 2, 12, 20), RvRect(0, 0, 10, 10), l, t, r, b);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(b, 10);
  // The cuts from the first call are kept and only grow to the larger value; they are not summed.
  // The right side would need 1 here and stays 2, while the top rises from 0 to 4 - 2 = 2.
  TLuRGBBits::ClipRect(RvRect(-3, 2, 12, 20), RvRect(-5, 4, 11, 30), l, t, r, b);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(b, 10);
  // Far outside: the cuts saturate instead of wrapping.
  int l2 = 0, t2 = 0, r2 = 0, b2 = 0;
  // INT_MAX - INT_MIN does not fit an int, so the left and right cuts stop at INT_MAX.
  TLuRGBBits::ClipRect(RvRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), RvRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN), l2, t2,
                       r2, b2);
  EXPECT_EQ(l2, INT_MAX);
  EXPECT_EQ(r2, INT_MAX);
}

TEST(TLuRGBBits, SubclassMemoryIsReleasedByTheSubclassOnly) {
  // A buffer over memory of its own, destroyed while created and locked: its
  // own Release gives the memory back (the sanitizer build checks that the
  // base never frees it).
  auto* b = new PitchedBits(-1);
  pixtest::Make(*b, 3, 2, pf32_8888);
  ASSERT_TRUE(b->Created());
  b->Lock();
  delete b;

  // Owned buffers go with their owner.
  TComponent owner(nullptr);
  auto* owned = new TLuRGBBits(&owner);
  owned->Resize(2, 2);
  EXPECT_TRUE(owned->Create());
  EXPECT_EQ(owner.ComponentCount(), 1);
}

}  // namespace
