/*
 * Reaches a TFont by form definitions, by its setters and by Assign, and compares what the getters
 * and the property dump report. TFontHolder publishes its font under the name Font, so the form
 * reader and DumpComponents both get to font_ through GetFont. The remaining test works on the
 * style set alone, as bits.
 */
#include "platform/Tfont.h"

#include <gtest/gtest.h>

#include "platform/Formreader.h"

namespace {

// A component that publishes a font, as the text panels do.
class TFontHolder : public TComponent {
 public:
  explicit TFontHolder(TComponent* owner) : TComponent(owner) {}
  TFont* GetFont() { return &font_; }
  static const platform::TClassInfo& StaticClass();

 private:
  TFont font_;
};

const platform::TClassInfo& TFontHolder::StaticClass() {
  // The static reference makes registration happen once, at the first call; later calls return the
  // same entry.
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TFontHolder, TComponent>("TFontHolder")
          .Object("Font", &TFontHolder::GetFont)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TFontHolder)

const char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";  // ＭＳ ゴシック

TEST(TFont, DefinitionsSetEveryProperty) {
  TDataModule module(nullptr);
  platform::ReadForm(&module,
                     "object M: TDataModule\n"
                     "  object Label: TFontHolder\n"
                     "    Font.Charset = SHIFTJIS_CHARSET\n"
                     "    Font.Color = clBlack\n"
                     "    Font.Height = -20\n"
                     "    Font.Name = 'ＭＳ ゴシック'\n"
                     "    Font.Pitch = fpFixed\n"
                     "    Font.Style = [fsBold, fsStrikeOut]\n"
                     "  end\n"
                     "  object Plain: TFontHolder\n"
                     "  end\n"
                     "end\n",
                     "M.form");
  ASSERT_EQ(module.ComponentCount(), 2);
  // The cast relies on the form's order: Components(0) is Label, which the definition creates as a
  // TFontHolder.
  const TFont* f = static_cast<TFontHolder*>(module.Components(0))->GetFont();
  EXPECT_EQ(f->GetCharset(), SHIFTJIS_CHARSET);
  EXPECT_EQ(f->GetColor(), clBlack);
  EXPECT_EQ(f->GetHeight(), -20);
  // The definition spells the name in UTF-8, but the font holds it in code page 932.
  EXPECT_EQ(f->GetName().str(), kGothic);
  EXPECT_EQ(f->GetPitch(), fpFixed);
  EXPECT_EQ(f->GetStyle(), (TFontStyles{fsBold, fsStrikeOut}));
  // Size appears in the dump though the form never sets it: a height of -20 gives 20 * 72 / 96 =
  // 15 points, and the default -12 gives 9. Properties come in alphabetical order, not in the
  // order of the definition.
  EXPECT_EQ(
      platform::DumpComponents(&module),
      "Label: TFontHolder Tag=0 Font.Charset=SHIFTJIS_CHARSET Font.Color=clBlack Font.Height=-20 "
      "Font.Name='ＭＳ ゴシック' Font.Pitch=fpFixed Font.Size=15 Font.Style=[fsBold,fsStrikeOut]\n"
      "Plain: TFontHolder Tag=0 Font.Charset=DEFAULT_CHARSET Font.Color=clWindowText "
      "Font.Height=-12 "
      "Font.Name='ＭＳ Ｐゴシック' Font.Pitch=fpDefault Font.Size=9 Font.Style=[]\n");
}

TEST(TFont, DefinitionsRefuseUnknownNames) {
  // The character set must be given by its name, so even a plain number is refused.
  for (const char* line : {"Font.Charset = 128", "Font.Pitch = fpWide", "Font.Style = [fsBlink]"}) {
    TDataModule module(nullptr);
    const std::string text = std::string("object M: TDataModule\n  object A: TFontHolder\n    ") +
                             line + "\n  end\nend\n";
    EXPECT_THROW(platform::ReadForm(&module, text, "M.form"), EReadError) << line;
    // A failed read must leave nothing behind, although the bad line comes after the start of
    // object A.
    EXPECT_EQ(module.ComponentCount(), 0) << line;
  }
}

// The two have opposite signs, and size is -height * 72 / 96. A height of -13 gives 9.75, rounded
// to 10, and a positive 16 gives -12.
TEST(TFont, SizeAndHeightConvertAt96PixelsPerInch) {
  struct Case {
    int height, size;
  };
  // Heights to points, rounded to the nearest.
  for (Case c : {Case{-24, 18}, Case{-20, 15}, Case{-16, 12}, Case{-13, 10}, Case{-12, 9},
                 Case{0, 0}, Case{16, -12}}) {
    TFont f;
    f.SetHeight(c.height);
    EXPECT_EQ(f.GetSize(), c.size) << c.height;
  }
  // Points to heights.
  for (Case c :
       {Case{-12, 9}, Case{-13, 10}, Case{-15, 11}, Case{-24, 18}, Case{-1333333, 2000000}}) {
    TFont f;
    // The way back is -size * 96 / 72: 10 points give -13.33, rounded to -13, and 11 give -14.67,
    // rounded to -15. A size of 2000000 yields -1333333, the height of 1000000 points, so larger
    // sizes are held at that limit.
    f.SetSize(c.size);
    EXPECT_EQ(f.GetHeight(), c.height) << c.size;
  }
}

TEST(TFont, AssignTakesEverySetting) {
  TFont a, b;
  a.SetName(kGothic);
  a.SetCharset(SHIFTJIS_CHARSET);
  a.SetHeight(-32);
  a.SetPitch(fpVariable);
  a.SetStyle({fsItalic, fsUnderline});
  a.SetColor(clWhite);
  b.Assign(&a);
  EXPECT_EQ(platform::DumpProperties(&b), platform::DumpProperties(&a));
  // Neither a null source nor the font itself may disturb the settings; the height taken from a
  // must survive both.
  b.Assign(nullptr);
  b.Assign(&b);
  EXPECT_EQ(b.GetHeight(), -32);
}

TEST(TFont, StylesAreASetOfFour) {
  TFontStyles s{fsBold};
  s << fsStrikeOut;
  EXPECT_TRUE(s.Contains(fsBold) && s.Contains(fsStrikeOut));
  EXPECT_FALSE(s.Contains(fsItalic));
  s >> fsBold;
  EXPECT_EQ(s.Bits(), 0b1000u);
  // Bits beyond the four styles are dropped, so 0xFF becomes 0x0F.
  EXPECT_EQ(TFontStyles::FromBits(0xFF).Bits(), 0x0Fu);
  EXPECT_TRUE(TFontStyles().Empty());
}

}  // namespace
