#include "devices/Dshow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DisplayFixture.h"
#include "devices/Displayhost.h"
#include "foundation/Rvmemman.h"
#include "platform/Movieenc.h"
#include "platform/Process.h"
#include "platform/Tickcount.h"
#include "support/PanelFixture.h"
#include "support/Tempfolder.h"
#include "widgets/Lurgbpanel.h"

namespace {

using namespace std::chrono_literals;
using DirectX::TDDraw;
using DirectX::TDSurface;
using platform::MovieSpec;

constexpr auto kCatchUp = 20s;  // only reached when something hangs

// A tick count the test moves by hand: the clock of movies without sound.
std::atomic<std::uint32_t> g_ticks{0};
std::uint32_t HandTicks() {
  return g_ticks.load();
}

// The main window as the player sees it: its device, the game's depth and
// the listeners, called around a display rebuild as the window does.
class FakeHost : public TDisplayHost {
 public:
  TDDraw* DisplayDevice() override { return device; }
  RvBitDepth GameDepth() override { return depth; }
  void AddDisplayListener(RvDDrawNotifyEvent listener) override {
    if (listener.IsValid()) listeners.push_back(listener);
  }
  void RemoveDisplayListener(RvDDrawNotifyEvent listener) override {
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
      if (*it == listener) {
        listeners.erase(it);
        return;
      }
    }
  }
  void Notify(int phase) {
    for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i](device, phase);
  }
  // 1, the device released, `between`, the device made again, 0.
  void SwitchDisplay(const std::function<void()>& between = {}) {
    Notify(1);
    device->SetEnabled(false);
    if (between) between();
    device->SetEnabled(true);
    Notify(0);
  }

  TDDraw* device = nullptr;
  RvBitDepth depth = bd32;
  std::vector<RvDDrawNotifyEvent> listeners;
};

// The frame current after ms milliseconds of a 30 fps movie.
int FrameAt(int ms) {
  return ms * 30 / 1000;
}

// The index a rectangle of a pixel buffer shows; -1 when it shows none.
int IndexIn(TLuRGBBits* bits, int x, int y, int w, int h) {
  if (bits == nullptr) return -2;
  const int bpp = bits->BitDepth();
  std::vector<unsigned char> rows(static_cast<std::size_t>(w) * h * bpp);
  if (!bits->GetPat(x, y, w, h, rows.data())) return -2;
  return platform::ReadMovieFrameIndex(rows.data(), w * bpp, bpp, w, h);
}

// Nothing drawn: every pixel 0 (which would also read as frame 0).
bool Blank(TLuRGBBits* bits) {
  if (bits == nullptr) return false;
  for (int y = 0; y < bits->Height(); ++y)
    for (int x = 0; x < bits->Width(); ++x)
      if (bits->PGet(x, y) != 0) return false;
  return true;
}

class DshowTest : public ddtest::HeadlessDisplay {
 protected:
  void SetUp() override {
    HeadlessDisplay::SetUp();
    platform::QuietMovieLogForTesting();
    g_ticks = 10000;
    platform::SetTickCountSource(&HandTicks);
    cwd_ = std::filesystem::current_path().string();
    ASSERT_TRUE(platform::SetCurrentDirectory(dir_.path()));
    // Surfaces are entered in the game's memory manager, as in the game.
    memory_ = std::make_unique<RvMemMan>();
    memory_->OnNotRelease =
        RvMethodCallback2<DshowTest, void, RvMemMan*, RvMemPointer>(this, &DshowTest::NotReleased);
    MemMan = memory_.get();
    // Letterboxed full screen: 1024 x 768 with the picture 96 rows down.
    ASSERT_TRUE(Enable(ddtest::Config{.size = ss1024x768}));
    host_.device = dd_;
    SetDisplayHost(&host_);
    MovieSpec spec;
    spec.frames = 90;
    spec.toneSeconds = 0;
    WriteMovie("Movie/clip.mpg", spec);
  }

  void TearDown() override {
    SetDisplayHost(nullptr);
    MemMan = nullptr;
    memory_.reset();
    EXPECT_EQ(notReleased_, 0) << "surfaces left in the memory manager";
    platform::SetCurrentDirectory(cwd_);
    platform::SetTickCountSource(nullptr);
    HeadlessDisplay::TearDown();
  }

  void NotReleased(RvMemMan*, RvMemPointer) { ++notReleased_; }

  void WriteMovie(const std::string& name, const MovieSpec& spec, double keep = 1.0) {
    std::string why;
    auto bytes = platform::EncodeMovie(spec, &why);
    ASSERT_TRUE(bytes) << why;
    bytes->resize(static_cast<std::size_t>(static_cast<double>(bytes->size()) * keep));
    dir_.Write(name, std::string(bytes->begin(), bytes->end()));
  }

  // The screens' frame pattern for ms milliseconds, a step at a time: when
  // a frame is ready it goes to the panel and the next is asked for. Stops
  // early at the end.
  void Play(TDShowStat& p, int ms, int step = 33) {
    for (int done = 0; done < ms && !p.IsEnd(); done += step) {
      g_ticks += static_cast<std::uint32_t>(std::min(step, ms - done));
      ASSERT_TRUE(p.WaitCaughtUpForTesting(kCatchUp));
      if (p.IsFrameReady()) {
        p.DrawPanel();
        p.Update();
      }
    }
  }

  // The index shown by the panel's picture.
  static int PanelIndex(TLuRGBPanel& panel) {
    TLuRGBBits* image = panel.GetImage();
    return image ? IndexIn(image, 0, 0, image->Width(), image->Height()) : -2;
  }

  testsupport::Tempfolder dir_;
  std::string cwd_;
  std::unique_ptr<RvMemMan> memory_;
  int notReleased_ = 0;
  FakeHost host_;
};

TEST_F(DshowTest, NothingOpenIsEndedAndDoesNothing) {
  TDShowStat p;
  EXPECT_FALSE(p.IsOpen());
  EXPECT_TRUE(p.IsEnd());
  EXPECT_FALSE(p.IsPlay());
  EXPECT_FALSE(p.Update());
  EXPECT_FALSE(p.IsFrameReady());
  EXPECT_FALSE(p.DrawPanel());
  EXPECT_FALSE(p.Draw(dd_->DrawingSurface(), 0, 0));
  p.Play();
  p.PlayFrom(1000);
  p.Stop();
  p.DDrawNotify(dd_, 1);
  p.DDrawNotify(dd_, 0);
  p.DDrawNotify(nullptr, 0);
  EXPECT_FALSE(p.IsOpen());
  EXPECT_TRUE(host_.listeners.empty());
  p.Close();
  p.Close();
}

// The panel takes the movie's size and an opaque surface of the game's
// depth, shows the first frame at once and every frame as it comes; Close
// gives it back without a picture.
TEST_F(DshowTest, APanelShowsTheMovieInASurfaceOfTheGamesDepth) {
  struct Case {
    RvBitDepth game;
    RvPixFormat format;
  };
  for (const Case c : {Case{bd32, pf32_888}, Case{bd24, pf24_888}}) {
    SCOPED_TRACE(testing::Message() << "game depth " << int{c.game});
    host_.depth = c.game;
    const int surfaces = dd_->SurfaceCount();
    TLuRGBPanel panel(nullptr);
    panel.SetSizeX(16);
    panel.SetSizeY(16);
    panel.SetMaskMode(mmAlpha);
    panel.Create();
    {
      TDShowStat p;
      ASSERT_TRUE(p.Open("Movie\\CLIP.mpg", &panel, false));
      EXPECT_TRUE(p.IsPlay());
      EXPECT_FALSE(p.IsEnd());
      EXPECT_EQ(panel.GetSizeX(), 160);
      EXPECT_EQ(panel.GetSizeY(), 90);
      EXPECT_EQ(panel.GetMaskMode(), mmOpaque);
      auto* surface = dynamic_cast<TDSurface*>(panel.GetImage());
      ASSERT_NE(surface, nullptr);
      EXPECT_TRUE(dd_->InSurfaceList(surface));
      EXPECT_EQ(surface->BitDepth(), c.game);
      EXPECT_EQ(surface->PixFormat(), c.format);
      EXPECT_EQ(host_.listeners.size(), 1u);
      EXPECT_EQ(PanelIndex(panel), 0);

      panel.ClrModify();
      Play(p, 1000);
      EXPECT_NEAR(PanelIndex(panel), FrameAt(1000), 1);
      EXPECT_TRUE(panel.GetModified());
      EXPECT_TRUE(p.IsPlay());

      // At the end the movie stops, on the last frame.
      Play(p, 2500);
      EXPECT_TRUE(p.IsEnd());
      EXPECT_FALSE(p.IsPlay());
      EXPECT_EQ(PanelIndex(panel), 89);
      p.Close();
      EXPECT_EQ(panel.GetImage(), nullptr);
      EXPECT_TRUE(host_.listeners.empty());
      EXPECT_EQ(dd_->SurfaceCount(), surfaces);
    }
    panel.SetMaskMode(mmAlpha);
    {
      TDShowStat p;
      ASSERT_TRUE(p.Open("Movie\\clip.mpg", &panel, true));
    }  // the destructor closes it too
    EXPECT_EQ(panel.GetImage(), nullptr);
    EXPECT_EQ(panel.GetMaskMode(), mmOpaque);
    EXPECT_TRUE(host_.listeners.empty());
    EXPECT_EQ(dd_->SurfaceCount(), surfaces);
  }
}

// In draw-hook mode the frame goes where the hook puts it: in letterbox
// mode at (0, 96) of the display's drawing surface, then onto the screen;
// into a 24-bit surface it is converted, and clipped at its edges.
TEST_F(DshowTest, TheDrawHookPutsTheFrameOnTheLetterboxedScreen) {
  TDShowStat p;
  ASSERT_TRUE(p.Open("Movie\\clip.mpg", false));
  EXPECT_TRUE(host_.listeners.size() == 1u);
  EXPECT_EQ(p.Width(), 160);
  EXPECT_EQ(p.Height(), 90);
  auto shown = [&](int expectIndex) {
    TDSurface* target = dd_->DrawingSurface();
    ASSERT_EQ(target->Width(), 1024);
    ASSERT_EQ(target->Height(), 768);
    target->Clear();
    ASSERT_TRUE(p.Draw(target, 0, 96));
    dd_->Flip();
    platform::StepHeadlessVBlank();
    platform::ShownImage img;
    ASSERT_TRUE(platform::ReadShownImageForTesting(img));
    ASSERT_EQ(img.width, 1024);
    ASSERT_EQ(img.height, 768);
    // 0x00RRGGBB words are the bytes B, G, R, 0.
    const auto* at = reinterpret_cast<const std::uint8_t*>(&img.pixels[96 * 1024]);
    EXPECT_NEAR(platform::ReadMovieFrameIndex(at, 1024 * 4, 4, 160, 90), expectIndex, 1);
    EXPECT_EQ(img.At(80, 95), 0u) << "above the picture";
    EXPECT_EQ(img.At(80, 96 + 90), 0u) << "below the picture";
    EXPECT_EQ(img.At(160, 140), 0u) << "right of the picture";
  };
  shown(0);
  Play(p, 1000);
  shown(FrameAt(1000));

  TDSurface* small = dd_->CreateSurface(bd24, pf24_888, 200, 120, false);
  ASSERT_NE(small, nullptr);
  ASSERT_TRUE(p.Draw(small, 0, 0));
  EXPECT_NEAR(IndexIn(small, 0, 0, 160, 90), FrameAt(1000), 1) << "converted to 24 bits";
  const std::uint32_t colour = small->PGet(80, 60);
  EXPECT_NE(colour, 0u);
  small->Clear();
  ASSERT_TRUE(p.Draw(small, 100, 60));  // reaches past the right and bottom edges
  EXPECT_EQ(small->PGet(199, 119), colour);
  EXPECT_EQ(small->PGet(99, 119), 0u);
  EXPECT_EQ(small->PGet(199, 59), 0u);
  delete small;
}

// A display change while playing releases everything and resumes at the
// kept time, within one frame; the panel has no picture in between and a
// new surface afterwards.
TEST_F(DshowTest, ADisplayChangeWhilePlayingResumesAtTheKeptTime) {
  for (const bool toPanel : {true, false}) {
    SCOPED_TRACE(toPanel ? "panel" : "draw hook");
    TLuRGBPanel panel(nullptr);
    panel.Create();
    TDShowStat p;
    ASSERT_TRUE(toPanel ? p.Open("Movie\\clip.mpg", &panel, false)
                        : p.Open("Movie\\clip.mpg", false));
    auto index = [&] {
      if (toPanel) return PanelIndex(panel);
      TDSurface* s = dd_->CreateSurface(bd32, pf32_888, 160, 90, false);
      const int i = p.Draw(s, 0, 0) ? IndexIn(s, 0, 0, 160, 90) : -2;
      delete s;
      return i;
    };
    Play(p, 1000);
    EXPECT_NEAR(index(), FrameAt(1000), 1);
    const int surfaces = dd_->SurfaceCount();

    host_.SwitchDisplay([&] {
      EXPECT_FALSE(p.IsOpen());
      EXPECT_EQ(panel.GetImage(), nullptr);
    });
    EXPECT_TRUE(p.IsOpen());
    EXPECT_TRUE(p.IsPlay());
    EXPECT_FALSE(p.IsEnd());
    EXPECT_EQ(host_.listeners.size(), 1u);
    EXPECT_EQ(dd_->SurfaceCount(), surfaces);
    if (toPanel) {
      EXPECT_TRUE(dd_->InSurfaceList(dynamic_cast<TDSurface*>(panel.GetImage())));
      EXPECT_EQ(panel.GetMaskMode(), mmOpaque);
    }
    EXPECT_NEAR(index(), FrameAt(1000), 1);
    Play(p, 500);
    EXPECT_NEAR(index(), FrameAt(1500), 1);
  }
}

// A movie that is not running (opened paused, or stopped) is reopened
// without playing and shows nothing new until Play, which starts it from
// the beginning.
TEST_F(DshowTest, ADisplayChangeWhilePausedReopensWithoutPlaying) {
  for (const bool openedPaused : {true, false}) {
    SCOPED_TRACE(openedPaused ? "opened paused" : "stopped after playing");
    TLuRGBPanel panel(nullptr);
    panel.Create();
    TDShowStat p;
    ASSERT_TRUE(p.Open("Movie\\clip.mpg", &panel, openedPaused));
    if (openedPaused) {
      Play(p, 500);
      EXPECT_TRUE(Blank(panel.GetImage())) << "nothing shown before Play";
    } else {
      Play(p, 500);
      p.Stop();
    }
    EXPECT_FALSE(p.IsPlay());

    host_.SwitchDisplay();
    EXPECT_TRUE(p.IsOpen());
    EXPECT_FALSE(p.IsPlay());
    EXPECT_FALSE(p.IsEnd());
    ASSERT_NE(panel.GetImage(), nullptr);
    Play(p, 500);
    EXPECT_FALSE(p.IsFrameReady());
    EXPECT_TRUE(Blank(panel.GetImage())) << "a new surface, nothing drawn";

    p.Play();
    EXPECT_TRUE(p.IsPlay());
    EXPECT_EQ(PanelIndex(panel), 0);
    Play(p, 300);
    EXPECT_NEAR(PanelIndex(panel), FrameAt(300), 1);
  }
}

// When the movie cannot be opened again after a display change (its file
// went, or the device was not made again so no surface can be), it counts
// as ended and closed, the panel has no picture, and neither further
// changes nor Close or the player's end touch anything freed.
TEST_F(DshowTest, AFailedReopenEndsAndClosesTheMovie) {
  enum class Fault { FileRemoved, NoDevice };
  struct Case {
    const char* what;
    Fault fault;
    bool toPanel;
  };
  const Case cases[] = {
      {"file removed, panel", Fault::FileRemoved, true},
      {"file removed, draw hook", Fault::FileRemoved, false},
      {"no device, panel", Fault::NoDevice, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovieSpec spec;
    spec.toneSeconds = 0;
    WriteMovie("Movie/gone.mpg", spec);
    TLuRGBPanel panel(nullptr);
    panel.Create();
    auto p = std::make_unique<TDShowStat>();
    ASSERT_TRUE(c.toPanel ? p->Open("Movie\\gone.mpg", &panel, false)
                          : p->Open("Movie\\gone.mpg", false));
    Play(*p, 300);
    if (c.fault == Fault::FileRemoved) {
      host_.SwitchDisplay([&] { std::filesystem::remove(dir_.path() + "/Movie/gone.mpg"); });
    } else {
      host_.Notify(1);
      dd_->SetEnabled(false);
      host_.Notify(0);  // the window tells its listeners also when it failed
    }
    EXPECT_FALSE(p->IsOpen());
    EXPECT_TRUE(p->IsEnd());
    EXPECT_FALSE(p->IsPlay());
    EXPECT_FALSE(p->IsFrameReady());
    EXPECT_FALSE(p->Update());
    EXPECT_FALSE(p->DrawPanel());
    EXPECT_EQ(panel.GetImage(), nullptr);
    if (c.fault == Fault::NoDevice) {
      ASSERT_TRUE(Enable(ddtest::Config{.size = ss1024x768}));
    }

    // Still listening until Close: a further change finds nothing to do.
    EXPECT_EQ(host_.listeners.size(), 1u);
    host_.SwitchDisplay();
    EXPECT_FALSE(p->IsOpen());
    EXPECT_EQ(panel.GetImage(), nullptr);
    auto dest = paneltest::MakeBits(160, 90);
    EXPECT_TRUE(panel.Draw(dest.get()));

    if (c.toPanel) {
      p->Close();
      EXPECT_TRUE(host_.listeners.empty());
      // The player opens again after it.
      ASSERT_TRUE(p->Open("Movie\\clip.mpg", &panel, false));
      EXPECT_EQ(host_.listeners.size(), 1u);
      EXPECT_EQ(PanelIndex(panel), 0);
    }
    p.reset();  // the destructor removes what is left
    EXPECT_TRUE(host_.listeners.empty());
    host_.SwitchDisplay();
  }
}

// Opening a second movie closes the first: its panel loses the picture, its
// surface is deleted and one listener stays. A failed open also closes what
// was open.
TEST_F(DshowTest, ASecondOpenClosesTheFirst) {
  TLuRGBPanel first(nullptr);
  TLuRGBPanel second(nullptr);
  first.Create();
  second.Create();
  const int surfaces = dd_->SurfaceCount();
  TDShowStat p;
  ASSERT_TRUE(p.Open("Movie\\clip.mpg", &first, false));
  first.SetMaskMode(mmColorKey);
  ASSERT_TRUE(p.Open("Movie\\clip.mpg", &second, true));
  EXPECT_EQ(first.GetImage(), nullptr);
  EXPECT_EQ(first.GetMaskMode(), mmOpaque);
  EXPECT_NE(second.GetImage(), nullptr);
  EXPECT_EQ(dd_->SurfaceCount(), surfaces + 1);
  EXPECT_EQ(host_.listeners.size(), 1u);
  EXPECT_FALSE(p.IsPlay());

  EXPECT_FALSE(p.Open("Movie\\missing.mpg", &first, false));
  EXPECT_FALSE(p.IsOpen());
  EXPECT_EQ(second.GetImage(), nullptr);
  EXPECT_EQ(dd_->SurfaceCount(), surfaces);
  EXPECT_TRUE(host_.listeners.empty());
}

// A player that outlives the main window (the host uninstalled and gone)
// still closes cleanly, without reaching into it.
TEST_F(DshowTest, APlayerOutlivingTheMainWindowClosesWithoutIt) {
  auto window = std::make_unique<FakeHost>();
  window->device = dd_;
  SetDisplayHost(window.get());
  TLuRGBPanel panel(nullptr);
  panel.Create();
  TDShowStat p;
  ASSERT_TRUE(p.Open("Movie\\clip.mpg", &panel, false));
  EXPECT_EQ(window->listeners.size(), 1u);
  SetDisplayHost(nullptr);
  window.reset();
  p.Close();
  EXPECT_EQ(panel.GetImage(), nullptr);
  SetDisplayHost(&host_);
}

// Files that are not movies do not open, leaving the player closed and the
// panel as it was; a truncated movie plays the frames that decoded and ends.
TEST_F(DshowTest, BadFilesDoNotOpenOrEndAfterWhatDecoded) {
  std::string random(4096, '\0');
  std::uint32_t state = 11;
  for (char& ch : random) ch = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  dir_.Write("Movie/empty.mpg", "");
  dir_.Write("Movie/random.mpg", random);
  dir_.Write("Movie/list.mpg", "#EXTM3U\n#EXTINF:1,\nclip.mpg\n");
  WriteMovie("outside.mpg", MovieSpec{});
  const struct {
    const char* what;
    const char* name;
  } refused[] = {
      {"missing", "Movie\\missing.mpg"},
      {"empty", "Movie\\empty.mpg"},
      {"not MPEG", "Movie\\random.mpg"},
      {"a playlist named .mpg", "Movie\\list.mpg"},
      {"outside the data folder", "Movie\\..\\outside.mpg"},
  };
  const int surfaces = dd_->SurfaceCount();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    for (const bool toPanel : {true, false}) {
      TLuRGBPanel panel(nullptr);
      panel.SetAutoSize(false);
      panel.SetSizeX(16);
      panel.SetSizeY(16);
      TDShowStat p;
      EXPECT_FALSE(toPanel ? p.Open(c.name, &panel, false) : p.Open(c.name, false));
      EXPECT_FALSE(p.IsOpen());
      EXPECT_TRUE(p.IsEnd());
      EXPECT_EQ(panel.GetImage(), nullptr);
      EXPECT_EQ(panel.GetSizeX(), 16);
      EXPECT_TRUE(host_.listeners.empty());
      EXPECT_EQ(dd_->SurfaceCount(), surfaces);
    }
  }
  {
    SCOPED_TRACE("no display host");
    SetDisplayHost(nullptr);
    TDShowStat p;
    EXPECT_FALSE(p.Open("Movie\\clip.mpg", false));
    SetDisplayHost(&host_);
  }

  MovieSpec spec;
  spec.frames = 60;
  spec.toneSeconds = 0;
  WriteMovie("Movie/cut.mpg", spec, 0.5);
  TLuRGBPanel panel(nullptr);
  panel.Create();
  TDShowStat p;
  ASSERT_TRUE(p.Open("Movie\\cut.mpg", &panel, false));
  int last = PanelIndex(panel);
  EXPECT_EQ(last, 0);
  for (int i = 0; i < 100 && !p.IsEnd(); ++i) {
    Play(p, 33);
    const int shown = PanelIndex(panel);
    if (shown >= 0) {
      EXPECT_GE(shown, last);
      last = shown;
    }
  }
  EXPECT_TRUE(p.IsEnd());
  EXPECT_FALSE(p.IsPlay());
  EXPECT_TRUE(p.IsOpen());
  EXPECT_GT(last, 15);
  EXPECT_LT(last, 59);
}

}  // namespace
