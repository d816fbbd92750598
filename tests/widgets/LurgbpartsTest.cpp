/*
 * Checks how a parts object cuts a sheet picture, and an alpha plane if one is given, into
 * separate pictures listed by TLuPartsData records. Sheet and Plane fill their pixels from the
 * formulas F and A, so HoldsSheetAt and HoldsPlaneAt can recompute what any cut-out pixel must be
 * from its place in the source. The tests set the pixel format first, call SetParts, then read the
 * slots by index, since the format no longer changes once parts exist. They also cover records
 * that do not fit, calls that are refused, and the release of the parts.
 */
#include "widgets/Lurgbparts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A created sheet whose pixel (x, y) is F(x, y), in the given format.
std::uint32_t F(int x, int y) {
  // Column and row fill separate 12-bit fields, so no two pixels of a 64 x 48 sheet share a value:
  // x = 63 gives 444 and y = 47 gives 236, both below 4096. A part cut one pixel off therefore
  // fails at its first pixel. A larger test sheet must keep both terms below 4096.
  return static_cast<std::uint32_t>((x * 7 + 3) << 12 | (y * 5 + 1)) & 0xFFFFFF;
}

std::unique_ptr<TLuRGBBits> Sheet(int w, int h, RvPixFormat format) {
  auto sheet = std::make_unique<TLuRGBBits>(nullptr);
  sheet->SetPixFormat(format);
  sheet->Resize(w, h);
  // Tests must check the returned pointer before using it, because a failed Create gives null.
  if (!sheet->Create()) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) sheet->PSet(x, y, F(x, y));
  return sheet;
}

// A created plane whose value at (x, y) is A(x, y).
unsigned char A(int x, int y) {
  // The sum wraps at 256, so values repeat across a plane: (11, 0) and (0, 3) both give 34. Direct
  // neighbours still differ, by 3 across and 11 down, which is enough to show a shifted cut.
  return static_cast<unsigned char>(x * 3 + y * 11 + 1);
}

std::unique_ptr<TLuAlpha> Plane(int w, int h) {
  auto plane = std::make_unique<TLuAlpha>(nullptr);
  plane->Resize(w, h);
  if (!plane->Create()) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) plane->PSet(x, y, A(x, y));
  return plane;
}

::testing::AssertionResult HoldsPlaneAt(TLuAlpha* part, int x, int y) {
  // The loops run over the part's own size, so a part with no area would pass. Callers compare the
  // width and height separately.
  for (int py = 0; py < part->Height(); ++py)
    for (int px = 0; px < part->Width(); ++px)
      if (part->PGet(px, py) != A(x + px, y + py))
        return ::testing::AssertionFailure() << "value " << px << "," << py << " differs";
  return ::testing::AssertionSuccess();
}

// True when part holds the sheet's rectangle (x, y) of its own size.
::testing::AssertionResult HoldsSheetAt(TLuRGBBits* part, int x, int y) {
  for (int py = 0; py < part->Height(); ++py)
    for (int px = 0; px < part->Width(); ++px)
      if (part->PGet(px, py) != F(x + px, y + py))
        return ::testing::AssertionFailure() << "pixel " << px << "," << py << " differs";
  return ::testing::AssertionSuccess();
}

TEST(PartsSheet, CutsPartsOutOfTheSheet) {
  auto sheet = Sheet(64, 48, pf24_888);
  ASSERT_TRUE(sheet);
  TLuRGBParts parts(nullptr);
  // A record is x, y, w, h and patterns. The patterns lie one below the other, so the third part
  // is 4 * 7 = 28 rows high and ends at 20 + 28 = 48, exactly the sheet's bottom edge. In this
  // form of SetParts, which takes no count, the record with x = -1 ends the list and gets no slot.
  const TLuPartsData list[] = {
      {0, 0, 32, 16, 3}, {32, 0, 32, 16, 1}, {40, 20, 3, 4, 7}, {-1, 0, 0, 0, 0}};
  ASSERT_TRUE(parts.SetParts(sheet.get(), list));
  ASSERT_EQ(parts.GetSize(), 3);
  // Width, height of all patterns together, and pattern count of each part.
  const int sizes[3][3] = {{32, 48, 3}, {32, 16, 1}, {3, 28, 7}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TLuRGBBits* part = parts.GetImage(i);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Width(), sizes[i][0]);
    EXPECT_EQ(part->Height(), sizes[i][1]);
    EXPECT_EQ(parts.GetPattern(i), sizes[i][2]);
    EXPECT_EQ(part->PixFormat(), pf24_888);
    EXPECT_EQ(part->Owner(), &parts);
    EXPECT_TRUE(HoldsSheetAt(part, list[i].x, list[i].y));
    EXPECT_EQ(parts.GetAlpha(i), nullptr);
  }
  // Indexes on both sides of the valid range 0 to 2 answer null or 0.
  for (int i : {-1, 3}) {
    EXPECT_EQ(parts.GetImage(i), nullptr);
    EXPECT_EQ(parts.GetPattern(i), 0);
    EXPECT_EQ(parts.GetAlpha(i), nullptr);
  }
}

TEST(PartsSheet, RecordsOutsideTheSheetLeaveEmptySlots) {
  auto sheet = Sheet(64, 48, pf32_888);
  ASSERT_TRUE(sheet);
  // A record is made only if its whole area lies on the sheet: 33 + 32 = 65 is past 64, and 1 + 16
  // * 3 = 49 is past 48. Each factor must be positive by itself, since -4 * -1 would give a
  // harmless-looking 4. In 32 bits 0x40000000 * 4 wraps to 0 and 0x10000001 * 16 to 16, so the
  // sums need a wider type.
  struct Case {
    const char* name;
    TLuPartsData part;
    bool made;
  } cases[] = {
      {"whole sheet", {0, 0, 64, 48, 1}, true},
      {"bottom-right pixel", {63, 47, 1, 1, 1}, true},
      {"one pixel past the right", {33, 0, 32, 16, 1}, false},
      {"one pattern row past the bottom", {0, 1, 8, 16, 3}, false},
      {"negative x", {-1, 0, 4, 4, 1}, false},
      {"negative y", {0, -1, 4, 4, 1}, false},
      {"no width", {0, 0, 0, 4, 1}, false},
      {"no height", {0, 0, 4, 0, 1}, false},
      {"no patterns", {0, 0, 4, 4, 0}, false},
      {"negative patterns", {0, 0, 4, -4, -1}, false},
      // In 32 bits these edges would wrap below the sheet's size.
      {"x + w past INT_MAX", {1, 0, INT_MAX, 1, 1}, false},
      {"h * patterns past INT_MAX", {0, 0, 1, 0x40000000, 4}, false},
      {"h * patterns wrapping to a small value", {0, 0, 1, 0x10000001, 16}, false},
      {"y + h * patterns past INT_MAX", {0, 40, 1, INT_MAX, 1}, false},
  };
  TLuRGBParts parts(nullptr);
  parts.SetPixFormat(pf32_888);
  std::vector<TLuPartsData> list;
  for (const Case& c : cases) list.push_back(c.part);
  // With a count given, x = -1 does not end the list: that record is one more slot that stays
  // empty. The call succeeds although most slots are empty, and each slot keeps the index of its
  // record.
  ASSERT_TRUE(parts.SetParts(sheet.get(), nullptr, list.data(), static_cast<int>(list.size())));
  ASSERT_EQ(parts.GetSize(), static_cast<int>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    TLuRGBBits* part = parts.GetImage(static_cast<int>(i));
    EXPECT_EQ(part != nullptr, cases[i].made);
    EXPECT_EQ(parts.GetPattern(static_cast<int>(i)), cases[i].made ? cases[i].part.patterns : 0);
    if (part) {
      EXPECT_TRUE(HoldsSheetAt(part, cases[i].part.x, cases[i].part.y));
    }
  }
}

TEST(PartsSheet, CutsTheAlphaPlaneAlongside) {
  auto sheet = Sheet(64, 48, pf32_888);
  auto alpha = Plane(64, 48);
  ASSERT_TRUE(sheet && alpha);
  TLuRGBParts parts(nullptr);
  parts.SetPixFormat(pf32_888);
  // The middle record reaches column 65 of 64, so slot 1 gets neither picture nor plane, while
  // slot 2 keeps its index.
  const TLuPartsData list[] = {{0, 0, 32, 16, 3}, {33, 0, 32, 16, 1}, {40, 20, 3, 4, 7}};
  ASSERT_TRUE(parts.SetParts(sheet.get(), alpha.get(), list, 3));
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    TLuAlpha* plane = parts.GetAlpha(i);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->Width(), parts.GetImage(i)->Width());
    EXPECT_EQ(plane->Height(), parts.GetImage(i)->Height());
    EXPECT_EQ(plane->Owner(), &parts);
    EXPECT_TRUE(HoldsPlaneAt(plane, list[i].x, list[i].y));
  }
  EXPECT_EQ(parts.GetAlpha(1), nullptr);  // the part was not made
  // Two pictures and two planes, all owned by the parts object.
  EXPECT_EQ(parts.ComponentCount(), 4);
  parts.FreeParts();
  EXPECT_EQ(parts.ComponentCount(), 0);

  // A plane that is given but not created gives no planes; the pictures are made.
  TLuAlpha uncreated(nullptr);
  ASSERT_TRUE(parts.SetParts(sheet.get(), &uncreated, list, 3));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parts.GetAlpha(i), nullptr);
  EXPECT_NE(parts.GetImage(0), nullptr);
}

TEST(PartsSheet, RefusedCallsChangeNothing) {
  auto sheet = Sheet(16, 16, pf24_888);
  ASSERT_TRUE(sheet);
  TLuRGBParts parts(nullptr);
  const TLuPartsData one[] = {{0, 0, 8, 8, 1}, {-1, 0, 0, 0, 0}};
  ASSERT_TRUE(parts.SetParts(sheet.get(), one));
  TLuRGBBits* first = parts.GetImage(0);
  // The end mark stands first, so the list is empty even though the record's other fields describe
  // a valid size.
  const TLuPartsData none[] = {{-1, 0, 8, 8, 1}};
  TLuRGBBits uncreated(nullptr);
  EXPECT_FALSE(parts.SetParts(sheet.get(), none));
  EXPECT_FALSE(parts.SetParts(sheet.get(), nullptr, one, 0));
  EXPECT_FALSE(parts.SetParts(nullptr, one));
  EXPECT_FALSE(parts.SetParts(&uncreated, one));
  EXPECT_EQ(parts.GetSize(), 1);
  // The same pointer as before shows that the old parts were not freed and cut again.
  EXPECT_EQ(parts.GetImage(0), first);
  // A new set replaces the old; FreeParts empties.
  const TLuPartsData two[] = {{0, 0, 4, 4, 1}, {4, 4, 4, 4, 2}, {-1, 0, 0, 0, 0}};
  ASSERT_TRUE(parts.SetParts(sheet.get(), two));
  EXPECT_EQ(parts.GetSize(), 2);
  // Two, not three: the part of the earlier set has left the owner's list.
  EXPECT_EQ(parts.ComponentCount(), 2);
  parts.FreeParts();
  EXPECT_EQ(parts.GetSize(), 0);
  EXPECT_EQ(parts.GetImage(0), nullptr);
  EXPECT_EQ(parts.ComponentCount(), 0);
}

TEST(PartsSheet, DepthAndFormatFollowEachOther) {
  // Setting either property adjusts the other, but the two directions do not mirror each other. A
  // depth of bd8 gives pfNone, while a format of pfNone gives bd24; bdNone stays as the depth
  // beside pf24_888.
  struct Case {
    bool depthFirst;
    int value;
    RvBitDepth depth;
    RvPixFormat format;
  } cases[] = {
      {true, bd32, bd32, pf32_888},
      {true, bd16, bd16, pf16_565},
      {true, bd8, bd8, pfNone},
      {true, bd24, bd24, pf24_888},
      {true, bdNone, bdNone, pf24_888},
      {false, pf16_4444, bd16, pf16_4444},
      {false, pf32_8888, bd32, pf32_8888},
      {false, pf24_888, bd24, pf24_888},
      {false, pfNone, bd24, pfNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A new object for each case, so that each starts from the defaults and not from the pair set
    // before.
    TLuRGBParts parts(nullptr);
    EXPECT_EQ(parts.GetBitDepth(), bd24);
    EXPECT_EQ(parts.GetPixFormat(), pf24_888);
    if (c.depthFirst) {
      parts.SetBitDepth(static_cast<RvBitDepth>(c.value));
    } else {
      parts.SetPixFormat(static_cast<RvPixFormat>(c.value));
    }
    EXPECT_EQ(parts.GetBitDepth(), c.depth);
    EXPECT_EQ(parts.GetPixFormat(), c.format);
  }
  // A compatible format that differs from the sheet's: the parts take it.
  auto sheet = Sheet(8, 8, pf32_888);
  ASSERT_TRUE(sheet);
  TLuRGBParts parts(nullptr);
  parts.SetPixFormat(pf32_8888);
  const TLuPartsData one[] = {{2, 2, 4, 4, 1}, {-1, 0, 0, 0, 0}};
  ASSERT_TRUE(parts.SetParts(sheet.get(), one));
  EXPECT_EQ(parts.GetImage(0)->PixFormat(), pf32_8888);
  EXPECT_TRUE(HoldsSheetAt(parts.GetImage(0), 2, 2));
  // Frozen while parts exist.
  parts.SetBitDepth(bd16);
  parts.SetPixFormat(pf24_888);
  EXPECT_EQ(parts.GetBitDepth(), bd32);
  EXPECT_EQ(parts.GetPixFormat(), pf32_8888);
}

}  // namespace
