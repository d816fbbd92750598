/*
 * Checks how pictures, masks and animations are loaded from a data folder into panels, released or
 * shared again, and drawn block by block with clipping, opacity and alpha. The loading tests write
 * small generated files through the fixture, call the loaders on them and must release what they
 * were given, because the fixture counts the blocks left when each test ends. Failures come back
 * in two ways, a false result or an EResourceError, and the tests pin down which one applies
 * where. The drawing tests need no files: they paint strips whose pixel values tell their own
 * position and compare the destination against them.
 */
#include "game/Gamefunc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "platform/Codepage.h"
#include "support/AnimeFile.h"
#include "support/BmpFixture.h"
#include "support/EffectFixture.h"
#include "support/JpegFixture.h"
#include "support/OwnMemMan.h"
#include "support/PanelFixture.h"
#include "support/SubwinData.h"
#include "support/TransitionData.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"
#include "widgets/Rvanimestat.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string Sjis(const char* utf8) {
  return platform::Utf8ToCp932(utf8).value();
}

// The blocks the memory manager still holds when it ends.
// Every test runs with a memory manager of its own, which must be empty at
// the end: whatever a loader made and did not hand over, it freed.
class Gamefunc : public ::testing::Test {
 protected:
  // The manager has to be in place before a test body loads anything, and TearDown ends it while
  // data_ still exists. Panels and buffers local to a test are gone by then, so a block still
  // counted was not released by the loader or by the test.
  void SetUp() override { memory_.Begin(); }
  void TearDown() override {
    const auto& left = memory_.End();
    EXPECT_TRUE(left.empty()) << left.size() << " blocks left";
  }

  RvFileMan* Files() { return data_.Files(); }
  void Write(const std::string& name, const Bytes& bytes) { data_.Write(name, bytes); }
  void Write(const std::string& name, const std::string& bytes) {
    data_.Write(name, Bytes(bytes.begin(), bytes.end()));
  }

  // A strip of `blocks` flat blocks of w x h: block b has colour 0x10 * (b + 1) in every channel.
  void WriteStrip(const std::string& name, int w, int h, int blocks, bool alpha = false) {
    // The picture holds the blocks one below the other, so row y belongs to block y / h: with h =
    // 10, row 35 is in block 3 and has colour 0x404040. With alpha, columns 0 and 1 are 0 and the
    // rest 255 in each block; without it the function is empty and the PNG gets no alpha channel.
    Write(name, subwindata::PngBytes(
                    w, h * blocks,
                    [h](int, int y) { return 0x101010u * static_cast<std::uint32_t>(y / h + 1); },
                    alpha ? std::function<std::uint8_t(int, int)>(
                                [](int x, int) { return x < 2 ? 0 : 255; })
                          : nullptr));
  }

  effecttest::DataFolder data_;

 private:
  testsupport::OwnMemMan memory_;
};

// Each channel of a 32-bit pixel within 1 of the expected one.
::testing::AssertionResult Near(std::uint32_t pixel, std::uint32_t expected) {
  // Shifts 0, 8 and 16 cover the three colour channels; the top byte is not compared. A blend that
  // rounds 0xBF up to 0xC0 still passes, a difference of two in one channel does not.
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((pixel >> shift) & 255),
              b = static_cast<int>((expected >> shift) & 255);
    if (a - b > 1 || b - a > 1)
      return ::testing::AssertionFailure() << std::hex << pixel << " is not near " << expected;
  }
  return ::testing::AssertionSuccess();
}

// Turns a loader's exception into text that can be compared, the message followed by the entry
// name. Only EResourceError is caught, so an exception of another type still fails the test, and a
// call that merely returns false yields "(nothing)".
template <class F>
std::string RaisedText(F&& f) {
  try {
    f();
  } catch (const EResourceError& e) {
    return e.Message() + " " + e.Entry().c_str();
  }
  return "(nothing)";
}

// ---- Types and decoding -------------------------------------------------------

TEST(GetImageType, ByTheLastExtensionInAnyCase) {
  struct Case {
    const char* name;
    TImageType type;
  };
  // Only what follows the last dot counts: "g.png.bak" is no picture while "h.bak.png" is one.
  // "jpeg" is not accepted in place of "jpg", and an empty name or one ending in a dot gives
  // itNone.
  const Case cases[] = {
      {"a.png", itPng},      {"A.PNG", itPng}, {"x.Png", itPng},      {"b.bmp", itBmp},
      {"c.JPG", itJpeg},     {"d.lzh", itZbm}, {"e.jpeg", itNone},    {"f.gif", itNone},
      {"noext", itNone},     {"", itNone},     {"g.png.bak", itNone}, {"h.bak.png", itPng},
      {"trailing.", itNone},
  };
  for (const Case& c : cases) EXPECT_EQ(GetImageType(c.name), c.type) << c.name;
}

TEST_F(Gamefunc, NamesWithoutAPictureExtensionTouchNoFileManager) {
  // Neither pointer starts as null, so the first name shows that a refused load clears its outputs
  // instead of leaving them as they were.
  TLuRGBBits* bits = reinterpret_cast<TLuRGBBits*>(1);
  TLuAlpha* alpha = reinterpret_cast<TLuAlpha*>(1);
  // The null file manager is the point here: with a picture extension it raises an open error, as
  // a later test shows, so a plain false means the name was refused before any file was asked for.
  for (const char* name : {"MesBack", "MesBack.gif", "picture.jpeg"}) {
    EXPECT_FALSE(LoadImageFile(&bits, &alpha, nullptr, name));
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(alpha, nullptr);
    TLuRGBPanel panel(nullptr);
    EXPECT_FALSE(LoadPanelImage(&panel, nullptr, name));
    EXPECT_FALSE(DrawImageFile(nullptr, nullptr, 0, 0, nullptr, name));
  }
  // A stream of an unknown type draws nothing and succeeds.
  RvMemoryStream s;
  EXPECT_TRUE(DrawImageStream(nullptr, nullptr, 0, 0, 0, &s));
}

TEST_F(Gamefunc, EveryDecoderMakesABufferInTheGameDepth) {
  // The factor x + y + 1 reaches 9 at most, so no colour leaves 24 bits and the mask changes
  // nothing. Pixel (3, 2) has factor 6, which is 0x60C120, the value compared further down.
  const Bytes rgb = transitiondata::ColourBmp(
      6, 4, [](int x, int y) { return 0x102030u * (x + y + 1) & 0xFFFFFF; });
  Write("pic.bmp", rgb);
  testjpeg::Spec spec;
  spec.width = 9;
  spec.height = 5;
  Write("pic.jpg", testjpeg::Make(spec));
  Write("pic.png", subwindata::PngBytes(
                       6, 4, [](int x, int y) { return 0x102030u * (x + y + 1) & 0xFFFFFF; }));
  // The packed picture wants three bytes per pixel with the low byte of the colour first: 0x102030
  // goes in as 0x30, 0x20, 0x10.
  Bytes bgr;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const std::uint32_t c = 0x102030u * (x + y + 1) & 0xFFFFFF;
      bgr.insert(bgr.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                             static_cast<unsigned char>(c >> 16)});
    }
  // The file has to be packed with the same 256 bytes the loader unpacks it with; one packed with
  // another key does not load, see other.lzh below.
  const std::vector<unsigned char> key(ZbmKeyTable, ZbmKeyTable + 256);
  Write("pic.lzh", testzbm::Make(6, 4, bgr, key));
  // Whichever kind is asked for, in range or not, the same table stays selected, so pic.lzh can be
  // read after the last call.
  for (int kind : {5, -1, 0, 1}) {
    SelectZbmTable(kind);
    EXPECT_EQ(SelectedZbmTable(), ZbmKeyTable);
  }
  for (RvBitDepth depth : {bd32, bd24, bd16}) {
    GameBitDepth = depth;
    for (const char* name : {"pic.bmp", "pic.jpg", "pic.png", "pic.lzh"}) {
      SCOPED_TRACE(::testing::Message() << name << " depth " << depth);
      TLuRGBBits* bits = nullptr;
      TLuAlpha* alpha = nullptr;
      ASSERT_TRUE(LoadImageFile(&bits, &alpha, Files(), name));
      ASSERT_NE(bits, nullptr);
      EXPECT_EQ(alpha, nullptr);  // no alpha channel
      EXPECT_EQ(bits->BitDepth(), depth);
      EXPECT_EQ(bits->Width(), name == std::string("pic.jpg") ? 9 : 6);
      // The exact colour is compared only where it can survive: the JPEG has a picture of its own
      // and is lossy, and a 16-bit pixel cannot keep eight bits per channel.
      if (name != std::string("pic.jpg") && depth != bd16) {
        EXPECT_EQ(bits->PixeltoTLuRGB(bits->PGet(3, 2)).ToDWORD(), 0x102030u * 6);
      }
      // The caller owns the loaded buffer and gives it back to the manager it came from. Left out,
      // it would be counted as a leftover block at the end of the test.
      RvMemDelete(MemMan, bits);
    }
  }
}

TEST_F(Gamefunc, APngWithAlphaBringsItsPlane) {
  // The alpha is 50 per column, 0 to 200 over the five columns, so column 3 must read 150. A plane
  // mixed up with the colour or shifted by a column would show another value.
  Write("rgba.png",
        subwindata::PngBytes(
            5, 3, [](int, int) { return 0x336699u; }, [](int x, int) { return x * 50; }));
  TLuRGBBits* bits = nullptr;
  TLuAlpha* alpha = nullptr;
  ASSERT_TRUE(LoadImageFile(&bits, &alpha, Files(), "rgba.png"));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->Width(), 5);
  EXPECT_EQ(alpha->PGet(3, 1), 150);
  RvMemDelete(MemMan, bits);
  RvMemDelete(MemMan, alpha);
  // Without an alpha output the channel is dropped.
  ASSERT_TRUE(LoadImageFile(&bits, nullptr, Files(), "rgba.png"));
  // Only the picture is released here. Had the loader kept a plane it could not hand out, TearDown
  // would find its blocks.
  RvMemDelete(MemMan, bits);
}

TEST_F(Gamefunc, MissingAndDamagedFiles) {
  // Half of the bytes keep the PNG signature but lose the end of the file, so this one is
  // recognised as a PNG and then fails while decoding.
  Bytes cut = subwindata::PngBytes(
      40, 40, [](int x, int y) { return static_cast<std::uint32_t>(x * 7 + y * 131); });
  cut.resize(cut.size() / 2);
  Write("cut.png", cut);
  Write("noise.bmp", Bytes(200, 0x42));
  // The 48 bytes are 4 x 4 pixels of three bytes. The contents are in order, but they are packed
  // with a key other than ZbmKeyTable, and that has to count as a failed decode rather than give a
  // picture of wrong colours.
  Bytes otherKey = testzbm::Make(4, 4, Bytes(48, 9), testzbm::Key());
  Write("other.lzh", otherKey);
  Write("noise.anm", std::string("not an animation"));

  TLuRGBBits* bits = nullptr;
  TLuAlpha* alpha = nullptr;
  TLuRGBPanel panel(nullptr);
  // A file that cannot be opened raises, also in the loaders that answer false for a damaged
  // picture. Callers of those loaders therefore have to handle both.
  EXPECT_EQ(RaisedText([&] { LoadImageFile(&bits, &alpha, Files(), "absent.png"); }),
            "FileOpen Error absent.png");
  EXPECT_EQ(RaisedText([&] { LoadPanelImage(&panel, Files(), "absent.png"); }),
            "FileOpen Error absent.png");
  // A null file manager is reported just like a missing file once the name has a picture
  // extension.
  EXPECT_EQ(RaisedText([&] { LoadImageFile(&bits, &alpha, nullptr, "absent.png"); }),
            "FileOpen Error absent.png");
  // A picture that does not decode: false from the loaders, an error from the drawers.
  for (const char* name : {"cut.png", "noise.bmp", "other.lzh"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(LoadImageFile(&bits, &alpha, Files(), name));
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_FALSE(LoadPanelImage(&panel, Files(), name));
    EXPECT_EQ(panel.GetImage(), nullptr);
    auto dst = paneltest::MakeBits(8, 8);
    // The drawers have no partial result to hand back, so the same damaged file that made the
    // loaders return false becomes an error carrying the file's name.
    EXPECT_EQ(RaisedText([&] { DrawImageFile(dst.get(), nullptr, 0, 0, Files(), name); }),
              std::string("FileLoad Error ") + name);
  }
  auto plane = std::make_unique<TLuAlpha>(nullptr);
  EXPECT_EQ(RaisedText([&] { DrawAlphaFile(plane.get(), 0, 0, Files(), "absent.bmp"); }),
            "FileOpen Error absent.bmp");
  EXPECT_EQ(RaisedText([&] { DrawAlphaFile(plane.get(), 0, 0, Files(), "noise.bmp"); }),
            "FileLoad Error noise.bmp");

  // A non-null start value shows that the output is cleared even when the call ends in an
  // exception, so a caller that catches it holds no stale pointer.
  RvAnimeData* anime = reinterpret_cast<RvAnimeData*>(1);
  EXPECT_EQ(RaisedText([&] { LoadAnimeFile(&anime, Files(), "absent.anm"); }),
            "FileOpen Error absent.anm");
  EXPECT_EQ(anime, nullptr);
  EXPECT_EQ(RaisedText([&] { LoadAnimeFile(&anime, Files(), "noise.anm"); }),
            "RvAnimeLoad Error noise.anm");
  // The file opens as before, but without a manager the error is the allocation's and not the
  // parser's: the memory is asked for before the contents are looked at. The pointer has to be put
  // back before the fixture ends its manager.
  RvMemMan* saved = MemMan;
  MemMan = nullptr;
  EXPECT_EQ(RaisedText([&] { LoadAnimeFile(&anime, Files(), "noise.anm"); }),
            "Alloc Error noise.anm");
  // With neither a stream nor a manager the stream loader answers false; it does not raise as the
  // file loaders do.
  EXPECT_FALSE(LoadImageStream(&bits, &alpha, itPng, nullptr));
  MemMan = saved;
  // Every stream handed out was given back.
  EXPECT_EQ(Files()->GetPointerCount(), 0);
}

TEST_F(Gamefunc, GreyBitmapsDrawIntoAlphaPlanes) {
  // Drawn at (2, 1), the four columns reach to column 5, so the empty plane has to grow to a width
  // of 6. Mask pixel (3, 2) is 3 * 60 + 2 = 182 and lands on (5, 3).
  Write("mask.bmp", transitiondata::GreyBmp(4, 3, [](int x, int y) { return x * 60 + y; }));
  TLuAlpha plane(nullptr);
  EXPECT_TRUE(DrawAlphaFile(&plane, 2, 1, Files(), "mask.bmp"));
  EXPECT_EQ(plane.Width(), 6);
  EXPECT_EQ(plane.PGet(2 + 3, 1 + 2), 182);
}

// ---- Panels -------------------------------------------------------------------

TEST_F(Gamefunc, PanelPicturesTakeTheirMaskModeFromTheAlpha) {
  WriteStrip("plain.png", 12, 7, 1);
  WriteStrip("alpha.PNG", 12, 7, 1, true);
  TLuRGBPanel panel(nullptr);
  // Starting from a mode that neither picture leads to shows that loading sets the mode itself:
  // opaque without a plane, alpha with one.
  panel.SetMaskMode(mmCustom);
  ASSERT_TRUE(LoadPanelImage(&panel, Files(), "plain.png"));
  EXPECT_EQ(panel.GetMaskMode(), mmOpaque);
  EXPECT_EQ(panel.GetAlpha(), nullptr);
  EXPECT_EQ(panel.GetSizeX(), 12);  // an automatic size follows the picture
  ReleasePanelImage(&panel);
  EXPECT_EQ(panel.GetImage(), nullptr);

  ASSERT_TRUE(LoadPanelImage(&panel, Files(), "alpha.PNG"));
  EXPECT_EQ(panel.GetMaskMode(), mmAlpha);
  ASSERT_NE(panel.GetAlpha(), nullptr);
  // Column 0 is one of the strip's two transparent columns and column 5 lies in its solid part, so
  // the plane came over unchanged.
  EXPECT_EQ(panel.GetAlpha()->PGet(0, 0), 0);
  EXPECT_EQ(panel.GetAlpha()->PGet(5, 0), 255);
  ReleasePanelImage(&panel);
  EXPECT_EQ(panel.GetImage(), nullptr);
  EXPECT_EQ(panel.GetAlpha(), nullptr);
  EXPECT_EQ(panel.GetMaskMode(), mmAlpha);  // the mask mode stays
  ReleasePanelImage(&panel);                // nothing left to release
  // A null panel is accepted and ignored.
  ReleasePanelImage(nullptr);
}

TEST_F(Gamefunc, CreatedPanelPictures) {
  TLuRGBPanel panel(nullptr);
  // With the automatic size off the panel keeps 30 x 20 while it has no picture, and the
  // two-argument form takes the new picture's size from there.
  panel.SetAutoSize(false);
  panel.SetSizeX(30);
  panel.SetSizeY(20);
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(CreatePanelImage(&panel, mode));
    ASSERT_NE(panel.GetImage(), nullptr);
    EXPECT_EQ(panel.GetImage()->Width(), 30);
    EXPECT_EQ(panel.GetImage()->BitDepth(), bd32);
    EXPECT_EQ(panel.GetImage()->PGet(29, 19), 0u);
    EXPECT_EQ(panel.GetMaskMode(), mode);
    // Only mode 1 brings an alpha plane along with the picture; the other three get the picture
    // alone. The mode number itself becomes the panel's mask mode.
    EXPECT_EQ(panel.GetAlpha() != nullptr, mode == 1);
    ReleasePanelImage(&panel);
  }
  // What cannot be made leaves the panel as it was.
  panel.SetMaskMode(mmColorKey);
  // Modes 4 and -1 lie outside 0 to 3, a width of 0 has no pixels, and a side of 100000 is refused
  // in either direction. The panel must keep its mmColorKey throughout, and anything made before
  // the refusal must be freed again or the fixture reports it.
  for (auto [w, h, mode] : {std::tuple{30, 20, 4}, std::tuple{30, 20, -1}, std::tuple{0, 20, 0},
                            std::tuple{100000, 4, 1}, std::tuple{4, 100000, 1}}) {
    EXPECT_FALSE(CreatePanelImage(&panel, w, h, mode));
    EXPECT_EQ(panel.GetImage(), nullptr);
    EXPECT_EQ(panel.GetMaskMode(), mmColorKey);
  }
  EXPECT_FALSE(CreatePanelImage(nullptr, 1));
}

TEST_F(Gamefunc, ProgramPanelsGetPictureAndAnimation) {
  WriteStrip("Btn.png", 10, 8, 4);
  Write("Btn.anm", subwindata::AnimeBytes(subwindata::Motion::Button));
  WriteStrip("Lonely.png", 10, 8, 4);
  TLuRGBPBtn button(nullptr);
  // The bare name stands for two files, Btn.png and Btn.anm. The strip is 4 * 8 = 32 rows high, so
  // with four blocks the panel shows 8 rows.
  ASSERT_TRUE(LoadProgramImage(&button, Files(), RvString("Btn")));
  ASSERT_NE(button.GetAnimeData(), nullptr);
  EXPECT_EQ(button.GetNumBlock(), 4);
  EXPECT_EQ(button.GetSizeY(), 8);
  ReleaseProgramImage(&button);
  EXPECT_EQ(button.GetImage(), nullptr);
  EXPECT_EQ(button.GetAnimeData(), nullptr);

  // The animation's error passes on; the panel keeps its picture.
  EXPECT_EQ(RaisedText([&] { LoadProgramImage(&button, Files(), RvString("Lonely")); }),
            "FileOpen Error Lonely.anm");
  // The picture is loaded before the animation and is not taken back when the animation fails. A
  // caller that catches the error still has to release the panel.
  EXPECT_NE(button.GetImage(), nullptr);
  EXPECT_EQ(button.GetAnimeData(), nullptr);
  ReleaseProgramImage(&button);

  TLuRGBPanel plain(nullptr);
  // Both files exist, so the false is due to the panel: one that cannot play an animation is
  // refused.
  EXPECT_FALSE(LoadProgramImage(&plain, Files(), RvString("Btn")));
  EXPECT_FALSE(
      LoadProgramImage(static_cast<TLuRGBProgram*>(nullptr), Files(), "Btn.png", "Btn.anm"));
}

TEST_F(Gamefunc, SharingHandsOverWithoutMakingOrFreeing) {
  WriteStrip("Btn.png", 10, 8, 4, true);
  Write("Btn.anm", subwindata::AnimeBytes(subwindata::Motion::Button));
  TLuRGBPBtn owner(nullptr), other(nullptr);
  ASSERT_TRUE(LoadProgramImage(&owner, Files(), RvString("Btn")));
  // Both panels now hold the same pointers, and only one of them may release them.
  ShareProgramImage(&other, &owner);
  EXPECT_EQ(other.GetImage(), owner.GetImage());
  EXPECT_EQ(other.GetAlpha(), owner.GetAlpha());
  EXPECT_EQ(other.GetMaskMode(), mmAlpha);
  EXPECT_EQ(other.GetAnimeData(), owner.GetAnimeData());
  // Clearing drops the pointers without freeing. Releasing here instead would leave the owner with
  // freed buffers and make its own release a second one.
  ClearProgramImage(&other);
  EXPECT_EQ(other.GetImage(), nullptr);
  EXPECT_EQ(other.GetAlpha(), nullptr);
  EXPECT_EQ(other.GetAnimeData(), nullptr);
  EXPECT_EQ(other.GetMaskMode(), mmAlpha);

  TLuRGBPanel copy(nullptr);
  SharePanelImage(&copy, &owner);
  EXPECT_EQ(copy.GetImage(), owner.GetImage());
  ClearPanelImage(&copy);
  EXPECT_EQ(copy.GetImage(), nullptr);
  // After this clear the mode is opaque, whereas ClearProgramImage above left mmAlpha in place.
  EXPECT_EQ(copy.GetMaskMode(), mmOpaque);
  // Assigning chooses the mask mode from the plane: alpha when one is given, opaque when it is
  // null, whatever the mode was before.
  AssignPanelImage(&copy, owner.GetImage(), owner.GetAlpha());
  EXPECT_EQ(copy.GetMaskMode(), mmAlpha);
  AssignPanelImage(&copy, owner.GetImage(), nullptr);
  EXPECT_EQ(copy.GetMaskMode(), mmOpaque);
  ClearPanelImage(&copy);
  ReleaseProgramImage(&owner);  // the one release
}

// ---- Scene titles -------------------------------------------------------------

TEST(GetSceneTitle, CutsWholeCharactersAndAddsTheEllipsis) {
  // Scene 110 is "第一章　その１０", 16 bytes: every other byte is a trail byte,
  // and those of 第 (E6) and 一 (EA) have values in the lead-byte range.
  ASSERT_EQ(GetSceneTitle(110, 100).GetConstStr(), Sjis("第一章　その１０"));
  struct Case {
    int id, max;
    const char* title;
  };
  // The limit counts bytes, and each character here, the ellipsis included, takes two. With 15 the
  // title does not fit: two bytes go to the ellipsis, 13 remain, and six whole characters use 12
  // of them. Below 4 there is no room for a character and an ellipsis, so 3 gives one bare
  // character and 1 gives nothing. Unknown scene numbers give an empty title.
  const Case cases[] = {
      {110, 16, "第一章　その１０"},
      {110, 23, "第一章　その１０"},
      {110, 15, "第一章　その…"},
      {110, 14, "第一章　その…"},
      {110, 6, "第一…"},
      {110, 5, "第…"},
      {110, 4, "第…"},
      {110, 3, "第"},
      {110, 2, "第"},
      {110, 1, ""},
      {110, 0, ""},
      {110, -5, ""},
      {0, 23, ""},
      {-1, 23, ""},
      {107, 23, ""},
      {99999, 23, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetSceneTitle(c.id, c.max).GetConstStr(), Sjis(c.title)) << c.id << " max " << c.max;
  // The table's last scene is found too.
  EXPECT_FALSE(GetSceneTitle(SceneTitleTable[SceneTitleCount - 1].id, 23).IsEmpty());
}

// ---- Drawing blocks -----------------------------------------------------------

// A panel over a strip of `blocks` blocks of w x h whose pixel (x, y) is
// x + 64 * y + 1 (never 0), and a 32-bit destination of 0.
struct BlockScene {
  BlockScene(int w, int h, int blocks) : panel(nullptr) {
    strip = paneltest::MakeBits(w, h * blocks);
    // Within a width of 64 no two pixels share a value, so a wrong pixel in the destination tells
    // which column and row it was taken from.
    for (int y = 0; y < h * blocks; ++y)
      for (int x = 0; x < w; ++x) strip->PSet(x, y, Source(x, y));
    panel.SetAutoSize(false);
    panel.SetNumBlock(blocks);
    panel.SetImage(strip.get());
    dst = paneltest::MakeBits(40, 40);
  }
  static std::uint32_t Source(int x, int y) { return static_cast<std::uint32_t>(x + 64 * y + 1); }
  // The panel only points to the strip. Members are destroyed in reverse order, so the panel goes
  // before the picture it shows.
  std::unique_ptr<TLuRGBBits> strip;
  TLuRGBPanel panel;
  std::unique_ptr<TLuRGBBits> dst;
};

TEST(DrawPanelBlock, TheShownBlockCutAndClipped) {
  struct Case {
    int x, y, sx, sy, w, h;
  };
  // At (4, 4) from (-3, -2) the part before the block is skipped, not moved: columns 7 to 13 show
  // block columns 0 to 6, and rows 6 to 13 show rows 0 to 7. The last two cases have sums that do
  // not fit in 32 bits and must draw nothing.
  const Case cases[] = {
      {0, 0, 0, 0, 10, 10},
      {5, 6, 2, 3, 4, 4},
      {0, 0, 0, 0, 99, 99},
      {-3, 0, 0, 0, 10, 5},
      {0, -4, 0, 0, 10, 10},
      {4, 4, -3, -2, 10, 10},
      {-2, -2, -3, -3, 12, 12},
      {35, 36, 0, 0, 10, 10},
      {0, 0, 8, 9, 10, 10},
      {0, 0, 0, 0, 0, 5},
      {0, 0, 0, 0, 5, -1},
      {0, 0, 20, 0, 5, 5},
      {0, 0, -0x7FFFFFFF, 0, 0x7FFFFFFF, 5},
      {0x7FFFFFF0, 0, 0, 0, 0x7FFFFFFF, 5},
  };
  // Block 2 has neighbours above and below, so a cut that runs past the block's edge would bring
  // in their rows.
  for (int index : {0, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "block " << index << " at " << c.x << "," << c.y << " from " << c.sx << ","
                   << c.sy << " " << c.w << "x" << c.h);
      BlockScene s(10, 10, 4);
      s.panel.SetBlockIndex(index);
      // The result is true even where nothing is left to draw, as with a width of 0; false is kept
      // for a missing panel or picture.
      ASSERT_TRUE(DrawPanelBlock(&s.panel, s.dst.get(), c.x, c.y, c.sx, c.sy, c.w, c.h, 128));
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          // The destination pixel shows block pixel (u, v) when both lie inside.
          const std::int64_t u = std::int64_t{x} - c.x + c.sx, v = std::int64_t{y} - c.y + c.sy;
          // The width is compared with the distance from c.x in 64 bits, because c.x + c.w would
          // overflow for the last case. Since all 40 x 40 pixels are compared, a write outside the
          // clipped area is caught as well.
          const bool inside = x - std::int64_t{c.x} < c.w && y - std::int64_t{c.y} < c.h &&
                              x >= c.x && y >= c.y && u >= 0 && u < 10 && v >= 0 && v < 10;
          const std::uint32_t want =
              inside ? BlockScene::Source(static_cast<int>(u), static_cast<int>(v) + 10 * index)
                     : 0;
          ASSERT_EQ(s.dst->PGet(x, y), want) << x << "," << y;
        }
    }
  }
}

TEST(DrawPanelBlock, BlocksOpacityAndAlpha) {
  // Four blocks of a 400-row picture, block 2: source row sy is picture row sy + 200.
  BlockScene s(10, 100, 4);
  s.panel.SetBlockIndex(2);
  ASSERT_TRUE(DrawPanelBlock(&s.panel, s.dst.get(), 0, 0, 0, 7, 5, 5, 128));
  EXPECT_EQ(s.dst->PGet(0, 0), BlockScene::Source(0, 207));

  // A block count the panel refuses and an index past its blocks leave it
  // drawing a block that exists.
  BlockScene t(10, 10, 4);
  t.panel.SetBlockIndex(3);
  t.panel.SetNumBlock(0);
  t.panel.SetBlockIndex(9);
  ASSERT_TRUE(DrawPanelBlock(&t.panel, t.dst.get(), 0, 0, 0, 0, 10, 10, 128));
  // Row 39 is row 9 of block 3, the last one: neither the block count of 0 nor the index 9 may
  // lead past the strip's 40 rows.
  EXPECT_EQ(t.dst->PGet(9, 9), BlockScene::Source(9, 39));

  // Opacity 0 or less draws nothing and succeeds; between, a constant blend.
  BlockScene u(10, 10, 1);
  u.dst->BoxFill(0, 0, 39, 39, 0x00808080);
  for (int opacity : {0, -40})
    EXPECT_TRUE(DrawPanelBlock(&u.panel, u.dst.get(), 0, 0, 0, 0, 10, 10, opacity));
  EXPECT_EQ(u.dst->PGet(3, 3), 0x00808080u);
  u.panel.SetImage(paneltest::MakeBits(10, 10, 0x00FF0000).release());
  // The panel does not own its picture, so the released buffer needs an owner again.
  std::unique_ptr<TLuRGBBits> red(u.panel.GetImage());
  EXPECT_TRUE(DrawPanelBlock(&u.panel, u.dst.get(), 0, 0, 0, 0, 10, 10, 64));
  // Opacity 64 of 128 is one half: red (255 + 128) / 2 = 191, or 0xBF, and the other channels 128
  // / 2 = 64, or 0x40.
  EXPECT_EQ(u.dst->PGet(3, 3), 0x00BF4040u);

  // Through the alpha plane: 0 keeps the destination, 255 takes the picture.
  TLuAlpha alpha(nullptr);
  alpha.Resize(10, 10);
  alpha.Create();
  alpha.Fill(255);
  // Box corners are inclusive: columns 0 to 4 become transparent and 5 to 9 stay solid, which is
  // why columns 2 and 7 are read below.
  alpha.BoxFill(0, 0, 4, 9, 0);
  u.panel.SetAlpha(&alpha);
  u.dst->BoxFill(0, 0, 39, 39, 0x00808080);
  EXPECT_TRUE(DrawPanelBlock(&u.panel, u.dst.get(), 0, 0, 0, 0, 10, 10, 128));
  EXPECT_EQ(u.dst->PGet(2, 2), 0x00808080u);
  EXPECT_EQ(u.dst->PGet(7, 2), 0x00FF0000u);
  u.dst->BoxFill(0, 0, 39, 39, 0x00808080);
  EXPECT_TRUE(DrawPanelBlock(&u.panel, u.dst.get(), 0, 0, 0, 0, 10, 10, 64));
  EXPECT_EQ(u.dst->PGet(2, 2), 0x00808080u);
  // Opacity and alpha are combined on this path, and its rounding may differ by one from the plain
  // blend above.
  EXPECT_TRUE(Near(u.dst->PGet(7, 2), 0x00BF4040u));

  TLuRGBPanel empty(nullptr);
  EXPECT_FALSE(DrawPanelBlock(&empty, u.dst.get(), 0, 0, 0, 0, 10, 10, 128));
  EXPECT_FALSE(DrawPanelBlock(nullptr, u.dst.get(), 0, 0, 0, 0, 10, 10, 128));
}

TEST_F(Gamefunc, AnAnimationWithMorePatternsThanThePictureHasBlocks) {
  // Four blocks of 10 rows, an animation of eight patterns showing the last.
  WriteStrip("Short.png", 6, 10, 4);
  Write("Short.anm", animetest::MakeAnm({{animetest::Frame{0, 7, 1}}}));
  TLuRGBProgram program(nullptr);
  ASSERT_TRUE(LoadProgramImage(&program, Files(), RvString("Short")));
  // The animation's pattern count replaces the block count that fits the picture, so the 40 rows
  // are now divided into blocks of 5.
  EXPECT_EQ(program.GetNumBlock(), 8);
  // The request of 20 x 20 is larger than the 6 x 5 block. The background colour has to survive
  // from row 5 down and from column 6 on.
  auto dst = paneltest::MakeBits(20, 20, 0x00ABCDEF);
  EXPECT_TRUE(DrawPanelBlock(&program, dst.get(), 0, 0, 0, 0, 20, 20, 128));
  // Block 7 of eight is the picture's last five rows, in the colour of its block 3.
  EXPECT_EQ(dst->PGet(0, 4), 0x00404040u);
  EXPECT_EQ(dst->PGet(0, 5), 0x00ABCDEFu);
  EXPECT_EQ(dst->PGet(6, 0), 0x00ABCDEFu);
  ReleaseProgramImage(&program);
}

TEST(FillPanelBlock, FillsThroughTheShownBlockOfTheAlpha) {
  TLuRGBPanel panel(nullptr);
  TLuAlpha alpha(nullptr);
  // Two blocks of 6 rows. The panel has no picture, so the size of the shown block can only come
  // from this plane.
  alpha.Resize(8, 12);
  alpha.Create();
  alpha.Fill(0);
  alpha.BoxFill(0, 6, 7, 11, 255);  // block 1 of two is solid
  alpha.BoxFill(0, 6, 1, 11, 128);
  panel.SetNumBlock(2);
  panel.SetBlockIndex(1);
  auto dst = paneltest::MakeBits(10, 10, 0x00000000);
  EXPECT_FALSE(
      FillPanelBlock(&panel, dst.get(), 0, 0, 0, 0, 8, 6, 0x00FFFFFF, 128));  // no alpha yet
  panel.SetAlpha(&alpha);
  // Starting at (-1, 1) from row -1, block pixel (u, v) lands on (u - 1, v + 2). Destination (0,
  // 2) is therefore column 1 of the first row, and (6, 7) is the block's last pixel, (7, 5).
  EXPECT_TRUE(FillPanelBlock(&panel, dst.get(), -1, 1, 0, -1, 20, 20, 0x00FFFFFF, 128));
  EXPECT_EQ(dst->PGet(0, 0), 0u);                   // above the block
  EXPECT_TRUE(Near(dst->PGet(0, 2), 0x00808080u));  // alpha column 1 at 128
  EXPECT_EQ(dst->PGet(1, 2), 0x00FFFFFFu);
  EXPECT_EQ(dst->PGet(6, 7), 0x00FFFFFFu);  // the block's last row
  EXPECT_EQ(dst->PGet(6, 8), 0u);           // nothing below it
  EXPECT_EQ(dst->PGet(7, 2), 0u);           // nor right of it
  dst->BoxFill(0, 0, 9, 9, 0);
  EXPECT_TRUE(FillPanelBlock(&panel, dst.get(), 0, 0, 0, 0, 8, 6, 0x00FFFFFF, 0));
  EXPECT_EQ(dst->PGet(4, 4), 0u);
  // Column 4 is solid in the plane, so half opacity alone brings white over black to about 0x80.
  EXPECT_TRUE(FillPanelBlock(&panel, dst.get(), 0, 0, 0, 0, 8, 6, 0x00FFFFFF, 64));
  EXPECT_TRUE(Near(dst->PGet(4, 4), 0x00808080u));
}

}  // namespace
