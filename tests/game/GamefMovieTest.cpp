// Movies on the main window: the movie draw hook in draw state 6 puts the
// frame onto the letterboxed screen, and a switch of the screen mode, which
// the window announces to its display listeners, takes a playing movie
// through the rebuild of the display device.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "devices/Dshow.h"
#include "platform/Movieenc.h"
#include "support/GameFormFixture.h"

namespace {

using namespace std::chrono_literals;
using gameform::GameFormTest;
using platform::MovieSpec;

constexpr auto kCatchUp = 20s;  // only reached when something hangs

int FrameAt(int ms) {
  return ms * 30 / 1000;
}

// The index a movie frame drawn at (x, y) of a 32-bit picture shows.
int IndexAt(const platform::ShownImage& img, int x, int y) {
  // 0x00RRGGBB words are the bytes B, G, R, 0.
  const auto* at = reinterpret_cast<const std::uint8_t*>(&img.pixels[y * img.width + x]);
  return platform::ReadMovieFrameIndex(at, img.width * 4, 4, 160, 90);
}

int IndexIn(TLuRGBBits* bits) {
  if (bits == nullptr) return -2;
  const int bpp = bits->BitDepth();
  std::vector<unsigned char> rows(static_cast<std::size_t>(160) * 90 * bpp);
  if (!bits->GetPat(0, 0, 160, 90, rows.data())) return -2;
  return platform::ReadMovieFrameIndex(rows.data(), 160 * bpp, bpp, 160, 90);
}

// What a screen does with a movie: the draw hook copies the frame, the
// update hook asks for the next one.
struct MovieScreen {
  TDShowStat player;
  void Draw(DirectX::TDSurface* target, int offset) { player.Draw(target, 0, offset); }
  void Update(int) {
    if (player.IsFrameReady()) {
      if (GameForm->GetDrawState() == dsMovie) GameForm->MovieRedraw();
      player.DrawPanel();
      player.Update();
    }
  }
  TMovieDrawHook DrawHook() {
    return RvMethodCallback2<MovieScreen, void, DirectX::TDSurface*, int>(this, &MovieScreen::Draw);
  }
  TUpdateHook UpdateHook() {
    return RvMethodCallback1<MovieScreen, void, int>(this, &MovieScreen::Update);
  }
};

class GameFormMovieTest : public GameFormTest {
 protected:
  void SetUp() override {
    GameFormTest::SetUp();
    platform::QuietMovieLogForTesting();
    WriteIni("[Game]\r\nFPSMode=30fps\r\n");  // every frame step runs, one tick each
    MovieSpec spec;
    spec.frames = 90;
    spec.toneSeconds = 0;  // the tick count is the clock
    WriteMovie("Movie/clip.mpg", spec);
  }

  void WriteMovie(const std::string& name, const MovieSpec& spec) {
    std::string why;
    auto bytes = platform::EncodeMovie(spec, &why);
    ASSERT_TRUE(bytes) << why;
    folder_.Write(name, std::string(bytes->begin(), bytes->end()));
  }

  // The window shown with the screen's hooks installed.
  TGameForm& ShowWithScreen(MovieScreen& screen) {
    TGameForm& f = ShowForm();
    f.SetCursorKind(-1);
    f.SetMovieDrawHook(screen.DrawHook());
    f.SetUpdateHook(screen.UpdateHook());
    f.SetHooksSuspended(false);
    return f;
  }

  // The clock reads 0 of the movie from now.
  void StartClock() { start_ = gameform::g_clockMs.load(); }
  // The frame due now, with the frame steps' own ticks counted.
  int FrameNow() const { return FrameAt(static_cast<int>(gameform::g_clockMs.load() - start_)); }

  // ms more of movie time, then a frame step (one tick later) that shows
  // the frame due. The screens poll every tick: the player hands out the
  // frame its last request completed with, at most a poll old.
  void Play(MovieScreen& screen, int ms) {
    gameform::g_clockMs.fetch_add(static_cast<std::uint32_t>(ms));
    ASSERT_TRUE(screen.player.WaitCaughtUpForTesting(kCatchUp));
    Step();
  }

  void TearDown() override {
    if (form_) {
      form_->SetMovieDrawHook(TMovieDrawHook());
      form_->SetUpdateHook(TUpdateHook());
    }
    GameFormTest::TearDown();
  }

  std::uint32_t start_ = 0;
};

// In draw state 6 every frame step redraws through the movie hook, whatever
// the ticks, onto the display's back surface: in letterbox mode the frame
// lies 96 rows down between black bars, and no cursor is drawn over it.
TEST_F(GameFormMovieTest, TheDrawHookPutsTheFrameOnTheLetterboxedScreen) {
  ScreenMode = 1;
  MovieScreen screen;
  TGameForm& f = ShowWithScreen(screen);
  ASSERT_EQ(f.PictureOffset(), 96);
  f.SetCursorKind(0);
  f.UpdateCursorPos(0, 0);
  ASSERT_TRUE(screen.player.Open("Movie\\clip.mpg", false));
  StartClock();
  f.EnterMovieState();
  ASSERT_EQ(f.GetDrawState(), dsMovie);
  platform::StepHeadlessVBlank();
  platform::ShownImage img = Shown();
  ASSERT_EQ(img.width, 1024);
  ASSERT_EQ(img.height, 768);
  EXPECT_EQ(IndexAt(img, 0, 96), 0);
  EXPECT_EQ(img.At(10, 95), 0u) << "the top bar";
  EXPECT_EQ(img.At(10, 96 + 576), 0u) << "the bottom bar";

  for (int i = 0; i < 15; ++i) Play(screen, 0);
  img = Shown();
  EXPECT_NEAR(IndexAt(img, 0, 96), FrameNow(), 1);
  EXPECT_EQ(img.At(80, 95), 0u);
  EXPECT_EQ(img.At(200, 140), 0u) << "right of the picture";

  // After a long frame the frames in between are dropped: the one due shows.
  Play(screen, 500);
  EXPECT_NEAR(IndexAt(Shown(), 0, 96), FrameNow(), 1);
  f.SetMovieDrawHook(TMovieDrawHook());
  screen.player.Close();
}

// A switch of the screen mode while a movie plays takes it through the
// rebuild and resumes it within a frame of the kept time, in a panel and
// through the draw hook; a paused movie is reopened without playing; a
// movie whose file went meanwhile counts as ended and closed.
TEST_F(GameFormMovieTest, AScreenModeSwitchResumesThePlayingMovie) {
  enum class Kind { PanelPlaying, HookPlaying, Paused, FileRemoved };
  const struct {
    const char* what;
    Kind kind;
  } cases[] = {
      {"panel, playing", Kind::PanelPlaying},
      {"draw hook, playing", Kind::HookPlaying},
      {"panel, paused", Kind::Paused},
      {"file removed in between", Kind::FileRemoved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenMode = 2;
    MovieSpec spec;
    spec.frames = 90;
    spec.toneSeconds = 0;
    WriteMovie("Movie/switch.mpg", spec);
    MovieScreen screen;
    TGameForm& f = ShowWithScreen(screen);
    const bool toPanel = c.kind != Kind::HookPlaying;
    TLuRGBPanel* panel = AddPanel(0, 0, 16, 16, 0x808080);
    TDShowStat& p = screen.player;
    ASSERT_TRUE(toPanel ? p.Open("Movie\\switch.mpg", panel, c.kind == Kind::Paused)
                        : p.Open("Movie\\switch.mpg", false));
    StartClock();
    if (toPanel)
      f.EnterPanelState();
    else
      f.EnterMovieState();
    for (int i = 0; i < 15; ++i) Play(screen, 0);
    auto shown = [&] {
      if (toPanel) return IndexIn(panel->GetImage());
      platform::StepHeadlessVBlank();
      return IndexAt(Shown(), 0, f.PictureOffset());
    };
    if (c.kind != Kind::Paused) {
      EXPECT_NEAR(shown(), FrameNow(), 1);
    }

    if (c.kind == Kind::FileRemoved) {
      std::filesystem::remove(folder_.path() + "/Movie/switch.mpg");
    }
    ASSERT_TRUE(f.SwitchScreenMode(1));
    ASSERT_EQ(ScreenMode, 1);
    switch (c.kind) {
      case Kind::PanelPlaying:
      case Kind::HookPlaying:
        EXPECT_TRUE(p.IsPlay());
        EXPECT_FALSE(p.IsEnd());
        // The kept time goes on from where it was: the movie's time is
        // still the time since it started.
        Play(screen, 0);
        EXPECT_NEAR(shown(), FrameNow(), 1);
        for (int i = 0; i < 10; ++i) Play(screen, 0);
        EXPECT_NEAR(shown(), FrameNow(), 1);
        break;
      case Kind::Paused:
        EXPECT_TRUE(p.IsOpen());
        EXPECT_FALSE(p.IsPlay());
        EXPECT_NE(panel->GetImage(), nullptr);
        p.Play();
        EXPECT_EQ(shown(), 0);
        break;
      case Kind::FileRemoved:
        EXPECT_FALSE(p.IsOpen());
        EXPECT_TRUE(p.IsEnd());
        EXPECT_EQ(panel->GetImage(), nullptr);
        Play(screen, 100);  // the panel tree draws without the freed surface
        ASSERT_TRUE(f.SwitchScreenMode(2));
        EXPECT_FALSE(p.IsOpen());
        break;
    }
    p.Close();
    f.SetMovieDrawHook(TMovieDrawHook());
    f.SetUpdateHook(TUpdateHook());
    owner_.reset();
    form_.reset();
  }
}

}  // namespace
