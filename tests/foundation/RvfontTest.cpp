/*
 * Checks RvFont, a set of font parameters whose Create() takes a platform font from a cache shared
 * by all RvFont objects. Equal parameters give the same handle, and an entry goes when its last
 * user releases it, changes its parameters or is destroyed. The tests watch this through
 * _RVDBG_GetFontSize(), measured against the count at their start and not against zero. Drawing
 * needs a created font and runs from StartTextOut() through Write() to EndTextOut(). Fonts made by
 * platform::CreateFont() or GetAntiAliasedFont() stay outside the cache and are deleted by hand.
 */
#include "foundation/Rvfont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codepage.h"

namespace {

// The literals are UTF-8 while face names are compared as code page 932 bytes, so Japanese names
// are converted first.
RvString Sjis(const char* utf8) { return RvString(platform::Utf8ToCp932(utf8).value().c_str()); }

RvFontParam Param(const RvString& name, int height, RvFontQuality quality = RvFontQuality::Default) {
  RvFontParam p;
  p.name = name;
  p.height = height;
  p.quality = quality;
  return p;
}

// Gives the em size, or -1 when no metrics can be had. A negative height asks for the em size and
// not the cell height, so height -20 gives 20.
int EmOf(const RvFont& f) {
  platform::FontMetrics m;
  return platform::GetFontMetrics(f.GetHandle(), &m) ? m.em : -1;
}

// A 32-bit canvas for text output.
struct Canvas {
  explicit Canvas(int w = 64, int h = 32)
      : pixels(static_cast<std::size_t>(w) * h),
        dc(reinterpret_cast<std::uint8_t*>(pixels.data()), w * 4, w, h, platform::DcFormat::Bgrx32) {}
  // Must stay declared before dc: members are built in declaration order, and dc is given the
  // address of this buffer.
  std::vector<std::uint32_t> pixels;
  platform::DrawContext dc;
};

TEST(RvFont, Defaults) {
  RvFont f;
  EXPECT_FALSE(f.IsCreated());
  EXPECT_EQ(f.GetHandle(), nullptr);
  EXPECT_EQ(f.GetCharset(), 128);
  EXPECT_EQ(f.GetName(), RvString("Default"));
  EXPECT_EQ(f.GetHeight(), 0);
  EXPECT_EQ(f.GetPitch(), RvFontPitch::Default);
  EXPECT_EQ(f.GetQuality(), RvFontQuality::Default);
  EXPECT_TRUE(f.GetStyle().none());
}

TEST(RvFont, EqualFontsShareOneEntryUntilTheLastLetsGo) {
  // Fonts held elsewhere in the process may already have entries, so only the difference from this
  // count is checked.
  const int before = _RVDBG_GetFontSize();
  RvFont a(Param(Sjis("ＭＳ ゴシック"), -22));
  RvFont b(Param(Sjis("ＭＳ ゴシック"), -22));
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(b.Create());
  EXPECT_EQ(a.GetHandle(), b.GetHandle());
  EXPECT_EQ(_RVDBG_GetFontSize(), before + 1);
  RvFont c(a);  // a copy shares too
  EXPECT_EQ(c.GetHandle(), a.GetHandle());
  // Two of the three users let go here, which leaves b as the only one; the entry must survive
  // until b.Release() below.
  a.Release();
  c.Release();
  EXPECT_FALSE(a.IsCreated());
  EXPECT_EQ(_RVDBG_GetFontSize(), before + 1);
  // The shared font still draws.
  Canvas canvas;
  ASSERT_TRUE(b.StartTextOut(&canvas.dc, 0xFFFFFF));
  EXPECT_TRUE(b.Write(0, 0, "A", 1));
  b.Release();
  EXPECT_EQ(_RVDBG_GetFontSize(), before);
}

TEST(RvFont, DefaultInAnyCaseIsTheInterfaceFaceButItsOwnEntry) {
  const int before = _RVDBG_GetFontSize();
  RvFont a(Param("Default", -12)), b(Param("DEFAULT", -12));
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(b.Create());
  // Both names lead to the same face, but the cache compares the name as it was given, so the two
  // spellings make two entries.
  EXPECT_NE(a.GetHandle(), b.GetHandle());
  EXPECT_EQ(_RVDBG_GetFontSize(), before + 2);
  EXPECT_EQ(platform::FontFamily(a.GetHandle()), "IPAPGothic");
  EXPECT_EQ(platform::FontFamily(b.GetHandle()), "IPAPGothic");
  // Sized for the older entries too, since new ones are appended and the two made here stand at
  // the indexes before and before + 1.
  std::vector<RvFontParam> list(before + 2);
  ASSERT_EQ(_RVDBG_GetFontList(list.data(), before + 2), before + 2);
  EXPECT_EQ(list[before].name, RvString("Default"));  // in order of creation, as stored
  EXPECT_EQ(list[before + 1].name, RvString("DEFAULT"));
  EXPECT_EQ(list[before].height, -12);
  // The second argument limits the entries written, and the result counts those, so a limit of 0
  // gives 0 although the cache is not empty.
  EXPECT_EQ(_RVDBG_GetFontList(list.data(), 0), 0);
}

TEST(RvFont, NamesMatchByTheirFirst31Bytes) {
  // With its terminator this fills the 32 bytes of a LOGFONT face name, so the endings "-one" and
  // "-two" are cut off and both fonts meet in one entry stored under the stem.
  const std::string stem(31, 'Q');
  RvFont a(Param(RvString((stem + "-one").c_str()), -14));
  RvFont b(Param(RvString((stem + "-two").c_str()), -14));
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(b.Create());
  EXPECT_EQ(a.GetHandle(), b.GetHandle());
  const int n = _RVDBG_GetFontSize();
  std::vector<RvFontParam> list(n);
  ASSERT_EQ(_RVDBG_GetFontList(list.data(), n), n);
  EXPECT_EQ(list.back().name, RvString(stem.c_str()));
}

TEST(RvFont, SettersRenewOnlyACreatedFont) {
  const int before = _RVDBG_GetFontSize();
  RvFont f(Param("IPAGothic", -16));
  // Before Create() a setter only stores the value and the cache is not touched; after it, a
  // changed value swaps the font at once.
  f.SetHeight(-20);
  EXPECT_FALSE(f.IsCreated());
  EXPECT_EQ(_RVDBG_GetFontSize(), before);
  ASSERT_TRUE(f.Create());
  EXPECT_EQ(EmOf(f), 20);
  platform::Font* h = f.GetHandle();
  // Setting the value it already has keeps the very same handle.
  f.SetHeight(-20);
  EXPECT_EQ(f.GetHandle(), h);
  f.SetHeight(-30);
  EXPECT_EQ(EmOf(f), 30);
  EXPECT_EQ(_RVDBG_GetFontSize(), before + 1);  // the -20 entry went with its last user
  f.AddStyle(kRvFontBold);
  EXPECT_TRUE(f.CheckStyle(kRvFontBold));
  platform::LogFont lf;
  ASSERT_TRUE(platform::GetFontSpec(f.GetHandle(), &lf));
  EXPECT_EQ(lf.weight, platform::kFwBold);
  // Each of these three calls renews the font, and the one reading below shows that none of them
  // undid another.
  f.DelStyle(kRvFontBold);
  f.SetPitch(RvFontPitch::Fixed);
  f.SetQuality(RvFontQuality::NonAntialiased);
  ASSERT_TRUE(platform::GetFontSpec(f.GetHandle(), &lf));
  EXPECT_EQ(lf.weight, platform::kFwNormal);
  EXPECT_EQ(lf.pitchAndFamily, platform::kFixedPitch);
  EXPECT_EQ(lf.quality, platform::kNonAntialiasedQuality);
  f.Release();
  EXPECT_EQ(_RVDBG_GetFontSize(), before);
}

TEST(RvFont, StyleBitsOutsideTheSet) {
  RvFont f;
  // Index 4 is the first past the four style bits. Indexes outside the set read as false, and
  // adding them changes nothing.
  EXPECT_FALSE(f.CheckStyle(4));
  EXPECT_FALSE(f.CheckStyle(-1));
  f.AddStyle(4);
  f.AddStyle(-1);
  EXPECT_TRUE(f.GetStyle().none());
  f.AddStyle(kRvFontStrikeOut);
  EXPECT_TRUE(f.CheckStyle(kRvFontStrikeOut));
}

TEST(RvFont, CopyFromHandleTakesBoldOnlyAtWeight700) {
  // 600 is already a heavy weight but still counts as not bold; 700 is the first value that does.
  for (int weight : {600, 700}) {
    platform::LogFont lf;
    lf.height = -18;
    lf.weight = weight;
    lf.italic = true;
    lf.charset = 1;
    lf.quality = 7;  // unknown: becomes the default
    // The low bits hold the pitch and the others the family, so the copy has to mask out 0x30 to
    // arrive at Variable.
    lf.pitchAndFamily = platform::kVariablePitch | 0x30;
    std::strcpy(lf.faceName, "IPAMincho");
    platform::Font* made = platform::CreateFont(lf);
    ASSERT_NE(made, nullptr);
    RvFont f;
    // Set beforehand to show that the copy replaces the whole style and does not add to it.
    f.AddStyle(kRvFontUnderline);
    f.CopyFromHandle(made);
    EXPECT_EQ(f.CheckStyle(kRvFontBold), weight == 700);
    EXPECT_TRUE(f.CheckStyle(kRvFontItalic));
    EXPECT_FALSE(f.CheckStyle(kRvFontUnderline));
    EXPECT_EQ(f.GetHeight(), -18);
    EXPECT_EQ(f.GetCharset(), 1);
    EXPECT_EQ(f.GetName(), RvString("IPAMincho"));
    EXPECT_EQ(f.GetPitch(), RvFontPitch::Variable);
    EXPECT_EQ(f.GetQuality(), RvFontQuality::Default);
    // Only the parameters are taken over: f holds no font yet, and the source font still belongs
    // to the test, which deletes it.
    EXPECT_FALSE(f.IsCreated());
    platform::DeleteFont(made);
  }
  RvFont f(Param("IPAGothic", -10));
  // A null handle leaves the parameters as they were.
  f.CopyFromHandle(nullptr);
  EXPECT_EQ(f.GetHeight(), -10);
}

TEST(RvFont, CopyFromTFontTakesTheClassLibraryFont) {
  TFont t;
  t.SetName(Sjis("ＭＳ 明朝").c_str());
  t.SetCharset(SHIFTJIS_CHARSET);
  t.SetHeight(-20);
  t.SetStyle({fsBold, fsUnderline});
  struct Case {
    TFontPitch pitch;
    RvFontPitch want;
  };
  for (Case c : {Case{fpDefault, RvFontPitch::Default}, Case{fpVariable, RvFontPitch::Variable},
                 Case{fpFixed, RvFontPitch::Fixed}}) {
    t.SetPitch(c.pitch);
    RvFont f(Param("IPAGothic", -10, RvFontQuality::Proof));
    f.AddStyle(kRvFontItalic);  // cleared: only the class-library styles count
    f.CopyFromTFont(&t);
    EXPECT_EQ(f.GetPitch(), c.want);
    EXPECT_EQ(f.GetName(), Sjis("ＭＳ 明朝"));
    EXPECT_EQ(f.GetCharset(), 128);
    EXPECT_EQ(f.GetHeight(), -20);
    EXPECT_EQ(f.GetStyle(), RvFontStyle("0101"));  // underline and bold
    // A TFont brings no quality of its own here, so the form with one argument keeps what the
    // RvFont had; the form with two arguments replaces it.
    EXPECT_EQ(f.GetQuality(), RvFontQuality::Proof);
    EXPECT_FALSE(f.IsCreated());
  }
  // A created font follows at once, in the quality given.
  RvFont f(Param("IPAGothic", -10));
  ASSERT_TRUE(f.Create());
  f.CopyFromTFont(&t, RvFontQuality::NonAntialiased);
  EXPECT_EQ(f.GetQuality(), RvFontQuality::NonAntialiased);
  // No second Create() is needed: the em size has already gone from 10 to 20.
  EXPECT_EQ(EmOf(f), 20);
  EXPECT_EQ(platform::FontFamily(f.GetHandle()), "IPAMincho");
  platform::LogFont lf;
  ASSERT_TRUE(platform::GetFontSpec(f.GetHandle(), &lf));
  EXPECT_EQ(lf.quality, platform::kNonAntialiasedQuality);
  EXPECT_EQ(lf.weight, platform::kFwBold);
  EXPECT_TRUE(lf.underline);
  f.CopyFromTFont(nullptr);
  // With a null source the quality argument is ignored as well, so Draft does not arrive.
  f.CopyFromTFont(nullptr, RvFontQuality::Draft);
  EXPECT_EQ(f.GetQuality(), RvFontQuality::NonAntialiased);
}

TEST(RvFont, UncachedFontsFromTFontBelongToTheCaller) {
  const int before = _RVDBG_GetFontSize();
  TFont t;
  // The lower-case spelling is recognised too and is replaced by the name of the interface face,
  // as the check on faceName shows.
  t.SetName("default");
  t.SetHeight(-14);
  t.SetCharset(SHIFTJIS_CHARSET);
  t.SetPitch(fpFixed);
  t.SetStyle({fsItalic});
  struct Case {
    platform::Font* (*make)(const TFont*);
    std::uint8_t quality;
  };
  // The two functions differ only in the quality they ask for. The cache count stays the same for
  // both, so nobody else will free the font and the loop deletes it.
  for (Case c : {Case{&GetAntiAliasedFont, platform::kAntialiasedQuality},
                 Case{&GetNonAntiAliasedFont, platform::kNonAntialiasedQuality}}) {
    platform::Font* made = c.make(&t);
    ASSERT_NE(made, nullptr);
    platform::LogFont lf;
    ASSERT_TRUE(platform::GetFontSpec(made, &lf));
    EXPECT_EQ(lf.quality, c.quality);
    EXPECT_STREQ(lf.faceName, "MS UI Gothic");
    EXPECT_EQ(lf.height, -14);
    EXPECT_EQ(lf.charset, 128);
    EXPECT_EQ(lf.pitchAndFamily, platform::kFixedPitch);
    EXPECT_TRUE(lf.italic);
    EXPECT_EQ(lf.weight, platform::kFwNormal);
    EXPECT_EQ(_RVDBG_GetFontSize(), before);
    platform::DeleteFont(made);
  }
  EXPECT_EQ(GetAntiAliasedFont(nullptr), nullptr);
  EXPECT_EQ(GetNonAntiAliasedFont(nullptr), nullptr);
}

TEST(RvFont, TextOutputNeedsAFontAndAContext) {
  RvFont f(Param("IPAGothic", -16));
  Canvas canvas;
  RvSize size;
  EXPECT_FALSE(f.StartTextOut(&canvas.dc, 0));
  ASSERT_TRUE(f.Create());
  // A created font is not enough: writing and measuring also need a context from StartTextOut().
  EXPECT_FALSE(f.Write(0, 0, "A", 1));
  EXPECT_FALSE(f.GetExtentPoint("A", 1, &size));
  EXPECT_FALSE(f.StartTextOut(nullptr, 0));
  ASSERT_TRUE(f.StartTextOut(&canvas.dc, 0));
  EXPECT_TRUE(f.GetExtentPoint(RvString("AB"), &size));
  // Each half-width letter of this fixed-pitch face takes half the em of 16, so two letters are 2
  // * 8 wide.
  EXPECT_EQ(size.cx, 16);
  EXPECT_EQ(size.cy, 14 + 3);
  EXPECT_FALSE(f.GetExtentPoint("A", 1, nullptr));
  f.EndTextOut();
  EXPECT_FALSE(f.Write(0, 0, RvString("A")));
}

TEST(RvFont, TextOutputSelectsTransparentlyAndGivesTheOldFontBack) {
  platform::LogFont lf;
  std::strcpy(lf.faceName, "IPAGothic");
  platform::Font* marker = platform::CreateFont(lf);
  Canvas canvas;
  // Selected first so that the test can recognise it when the context gets its old font back.
  canvas.dc.SelectFont(marker);
  RvFont f(Param("IPAGothic", -16));
  ASSERT_TRUE(f.Create());
  ASSERT_TRUE(f.StartTextOut(&canvas.dc, 0x0000FF));
  // Colours are passed as 0xRRGGBB while the context keeps 0x00BBGGRR, so 0x0000FF turns into
  // 0x00FF0000 and 0x123456 into 0x00563412.
  EXPECT_EQ(canvas.dc.TextColor(), 0x00FF0000u);  // pure blue
  EXPECT_EQ(canvas.dc.GetBkMode(), platform::BkMode::Transparent);
  EXPECT_EQ(canvas.dc.SelectedFont(), f.GetHandle());
  f.SetColor(0x123456);
  EXPECT_EQ(canvas.dc.TextColor(), 0x00563412u);

  // A renewed font stays selected, and so does one taken by assignment.
  f.SetHeight(-24);
  EXPECT_EQ(canvas.dc.SelectedFont(), f.GetHandle());
  RvFont other(Param("IPAMincho", -12));
  ASSERT_TRUE(other.Create());
  // The assignment happens between StartTextOut() and EndTextOut(), so the context must move to
  // the new handle before the old font may go. The old font to give back is still marker, not the
  // font replaced here.
  f = other;
  EXPECT_EQ(f.GetHandle(), other.GetHandle());
  EXPECT_EQ(canvas.dc.SelectedFont(), other.GetHandle());
  EXPECT_EQ(f.GetName(), RvString("IPAMincho"));

  f.EndTextOut();
  EXPECT_EQ(canvas.dc.SelectedFont(), marker);
  ASSERT_TRUE(f.StartTextOut(&canvas.dc, 0));
  // Release() without EndTextOut() also has to put the old font back, or the context would keep a
  // font that may be gone.
  f.Release();
  EXPECT_EQ(canvas.dc.SelectedFont(), marker);
  platform::DeleteFont(marker);
}

TEST(RvFont, AssignmentFollowsTheSource) {
  const int before = _RVDBG_GetFontSize();
  RvFont a(Param("IPAGothic", -16)), b;
  ASSERT_TRUE(a.Create());
  b = a;
  EXPECT_EQ(b.GetHandle(), a.GetHandle());
  RvFont& same = b;
  // Self-assignment must not drop the font before taking it again; going through a reference gives
  // the same object on both sides.
  b = same;
  EXPECT_EQ(b.GetHandle(), a.GetHandle());
  RvFont uncreated(Param("IPAMincho", -30));
  b = uncreated;  // a source without a font makes this one let its own go
  EXPECT_FALSE(b.IsCreated());
  EXPECT_EQ(b.GetHeight(), -30);
  b = Param("IPAGothic", -16);  // parameters only: not created, nothing made
  EXPECT_FALSE(b.IsCreated());
  // Unlike b, a is created, so assigning parameters renews its font at once and the em size
  // becomes 17.
  a = Param("IPAGothic", -17);
  EXPECT_EQ(EmOf(a), 17);
  a.Release();
  // b and uncreated hold no font at this point, so a was the last user and the count is back at
  // its start.
  EXPECT_EQ(_RVDBG_GetFontSize(), before);
}

TEST(RvFont, ThreadsShareTheCache) {
  const int before = _RVDBG_GetFontSize();
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      Canvas canvas(128, 32);
      for (int i = 0; i < 60; ++i) {
        // Two faces and the heights -12 to -14 make six parameter sets, so the threads keep
        // meeting on the same entries while these are made and dropped again in every round.
        RvFont f(Param(i % 2 ? "IPAGothic" : "IPAMincho", -(12 + (i + t) % 3)));
        if (!f.Create()) continue;
        RvFont copy(f);
        if (copy.StartTextOut(&canvas.dc, 0xFFFFFF)) copy.Write(0, 0, "Text", 4);
        // Renews the font while the context still has it selected. The destructors then run for
        // copy first and f second, and canvas, declared outside the loop, outlives both.
        copy.SetHeight(-20);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Read only after all threads have joined; a use counted twice or released twice would show up
  // as a difference here.
  EXPECT_EQ(_RVDBG_GetFontSize(), before);
}

}  // namespace
