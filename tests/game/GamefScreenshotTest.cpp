// Screenshots and the hot keys on the headless main window: the numbering
// of the files in the per-user folder, the picture they hold (the drawing
// surface at 24 bits, without the letterbox bars, with the cursor only for
// Alt+Print Screen), the surface left as it was, the keys ignored while the
// window is inactive or minimised, and Alt+Enter with no full-screen mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvpng.h"
#include "platform/Displaymem.h"
#include "platform/Replacefile.h"
#include "support/GameFormFixture.h"

namespace {

namespace fs = std::filesystem;
using gameform::CursorColour;
using gameform::GameFormTest;
using gameform::Mode;

class Screenshot : public GameFormTest {
 public:
  void TearDown() override {
    platform::SetReplaceFaultsForTesting({});
    GameFormTest::TearDown();
  }

  fs::path UserFolder() const { return fs::path(folder_.path()) / "home/MIREZA/VeldaTrial"; }
  fs::path Snap(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "Snap%03d.png", n);
    return UserFolder() / name;
  }
  void Touch(int n) const {
    fs::create_directories(UserFolder());
    std::ofstream(Snap(n)) << "x";
  }
  std::vector<std::string> SnapFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(UserFolder())) return names;
    for (const auto& e : fs::directory_iterator(UserFolder())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("Snap", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The window shown in its screen mode with a picture of a colour per
  // quarter drawn, the cursor hidden for the frame.
  TGameForm& ShowPicture() {
    TGameForm& f = ShowForm();
    f.SetCursorKind(-1);
    AddPanel(0, 0, 512, 576, 0x204080);
    AddPanel(512, 0, 512, 288, 0xC08040);
    AddPanel(512, 288, 512, 288, 0x10F0A0);
    f.EnterPanelState();
    f.FullRedraw();
    return f;
  }

  // The surface's picture (without bars) at 24 bits, row by row.
  std::vector<unsigned char> SurfaceRows(TGameForm& f) {
    TLuRGBBits bits(nullptr);
    bits.SetBitDepth(bd24);
    bits.SetPixFormat(pf24_888);
    bits.Resize(1024, 576);
    EXPECT_TRUE(bits.Create());
    EXPECT_TRUE(bits.ConvertCopy(0, 0, f.DrawingSurface(), 0, f.PictureOffset(), 1024, 576));
    std::vector<unsigned char> rows(1024 * 576 * 3);
    EXPECT_TRUE(bits.GetPat(0, 0, 1024, 576, rows.data()));
    return rows;
  }

  // The PNG file read back at 24 bits; empty when it does not read.
  static std::vector<unsigned char> ReadPng(const fs::path& path, int& w, int& h) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RvMemoryStream s(bytes.data(), static_cast<int>(bytes.size()));
    unsigned char* pixels = nullptr;
    w = h = 0;
    if (!LoadPng(&s, &pixels, &w, &h, pf24_888)) return {};
    std::vector<unsigned char> out(pixels, pixels + static_cast<std::size_t>(w) * h * 3);
    std::free(pixels);
    return out;
  }
  static std::uint32_t PixelAt(const std::vector<unsigned char>& rows, int x, int y) {
    const unsigned char* p = rows.data() + (static_cast<std::size_t>(y) * 1024 + x) * 3;
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
  }

  void HotKey(int key, TShiftState shift = {}) {
    platform::ScriptKeyEvent(true, key, shift);
    platform::ScriptKeyEvent(false, key, shift);
    Application->ProcessMessages();
  }
};

TEST_F(Screenshot, TheFileReadsBackAsTheSurfaceAt24Bits) {
  for (unsigned char mode : {2, 1}) {
    SCOPED_TRACE(int(mode));
    ScreenMode = mode;
    fs::remove_all(UserFolder());
    TGameForm& f = ShowPicture();
    ASSERT_EQ(ScreenMode, mode);
    testing::internal::CaptureStderr();
    HotKey(platform::VK_SNAPSHOT);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(SnapFiles(), std::vector<std::string>{"Snap000.png"});
    EXPECT_NE(log.find(Snap(0).string()), std::string::npos) << log;
    int w = 0, h = 0;
    const std::vector<unsigned char> png = ReadPng(Snap(0), w, h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 576);
    EXPECT_TRUE(png == SurfaceRows(f));
    // Mode 1's bars stay out: the picture's first and last rows are its own.
    EXPECT_EQ(PixelAt(png, 10, 0), 0x204080u);
    EXPECT_EQ(PixelAt(png, 1000, 575), 0x10F0A0u);
    EXPECT_EQ(PixelAt(png, 1000, 0), 0xC08040u);
    EXPECT_EQ(f.QueuedInputCount(), 0);  // the key never reached the game
    owner_.reset();                      // the test's panels before the window
    form_.reset();
  }
}

TEST_F(Screenshot, TheFirstFreeNumberIsTaken) {
  Touch(0);
  Touch(2);
  TGameForm& f = ShowPicture();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(f.SaveScreenshot(false));
  EXPECT_TRUE(f.SaveScreenshot(false));
  EXPECT_TRUE(f.SaveScreenshot(false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(SnapFiles(), (std::vector<std::string>{"Snap000.png", "Snap001.png", "Snap002.png",
                                                   "Snap003.png", "Snap004.png"}));
  // The files given were left alone.
  EXPECT_EQ(fs::file_size(Snap(0)), 1u);
  EXPECT_EQ(fs::file_size(Snap(2)), 1u);
  EXPECT_GT(fs::file_size(Snap(1)), 1u);
}

TEST_F(Screenshot, AllNamesTakenOrTheFileRefusedWriteNothing) {
  for (int n = 0; n < 999; ++n) Touch(n);
  TGameForm& f = ShowPicture();
  EXPECT_EQ(TGameForm::NextScreenshotPath(), "");
  EXPECT_FALSE(f.SaveScreenshot(false));
  EXPECT_EQ(SnapFiles().size(), 999u);
  EXPECT_FALSE(fs::exists(Snap(999)));
  fs::remove(Snap(500));
  EXPECT_EQ(TGameForm::NextScreenshotPath(), Snap(500).string());
  // A write that fails leaves no file, half-written or other.
  platform::ReplaceFaults faults;
  faults.failWriteAfter = 1000;
  platform::SetReplaceFaultsForTesting(faults);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(f.SaveScreenshot(false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(Snap(500)));
  EXPECT_EQ(SnapFiles().size(), 998u);
}

TEST_F(Screenshot, TheCursorOnlyWithAltAndAVisibleKind) {
  struct Case {
    TShiftState shift;
    int kind;
    bool cursor;
  };
  const Case cases[] = {
      {{}, 0, false},        // Print Screen leaves a visible cursor out
      {{ssAlt}, 2, true},    // Alt+Print Screen takes it in
      {{ssAlt}, -1, false},  // but not a hidden one
  };
  TGameForm& f = ShowPicture();
  const std::vector<unsigned char> before = SurfaceRows(f);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    f.SetCursorKind(c.kind);
    f.UpdateCursorPos(100, 200);  // the last frame's position
    testing::internal::CaptureStderr();
    HotKey(platform::VK_SNAPSHOT, c.shift);
    testing::internal::GetCapturedStderr();
    int w = 0, h = 0;
    const std::vector<unsigned char> png = ReadPng(Snap(n++), w, h);
    ASSERT_EQ(w, 1024);
    const std::uint32_t inCell = PixelAt(png, 105, 205);
    EXPECT_EQ(inCell, c.cursor ? CursorColour(c.kind) : 0x204080u);
    EXPECT_EQ(PixelAt(png, 125, 205), 0x204080u);  // the cell's clear part
    // The surface is as it was: the cursor went out again.
    EXPECT_TRUE(SurfaceRows(f) == before);
  }
}

TEST_F(Screenshot, TheKeysRestWhileInactiveOrMinimised) {
  TGameForm& f = ShowPicture();
  platform::ScriptFocus(false);
  HotKey(platform::VK_SNAPSHOT);
  HotKey(platform::VK_RETURN, {ssAlt});
  EXPECT_EQ(ScreenMode, 2);
  platform::ScriptFocus(true);
  platform::SetHeadlessWindowMinimized(f.Handle(), true);
  HotKey(platform::VK_SNAPSHOT, {ssAlt});
  HotKey(platform::VK_RETURN, {ssAlt});
  EXPECT_EQ(ScreenMode, 2);
  EXPECT_TRUE(SnapFiles().empty());
  // Restored, both work again.
  platform::SetHeadlessWindowMinimized(f.Handle(), false);
  testing::internal::CaptureStderr();
  HotKey(platform::VK_SNAPSHOT);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(SnapFiles().size(), 1u);
  HotKey(platform::VK_RETURN, {ssAlt});
  EXPECT_EQ(ScreenMode, 1);
}

TEST_F(Screenshot, AltEnterWithoutAFullScreenModeDoesNothing) {
  platform::SetHeadlessDisplayModes({Mode(800, 600), Mode(1280, 720), Mode(1280, 1024)});
  TGameForm& f = ShowPicture();
  ASSERT_FALSE(Has576Mode);
  ASSERT_FALSE(HasLetterboxMode);
  HotKey(platform::VK_RETURN, {ssAlt});
  EXPECT_EQ(ScreenMode, 2);
  EXPECT_FALSE(f.Handle()->FullScreen());
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(f.QueuedInputCount(), 0);
}

}  // namespace
