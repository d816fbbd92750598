// Presentation costs of the display device, 1024 x 576 32-bit, three
// buffers: a whole frame (Flip) against a frame of 100 small dirty
// rectangles, 5 % of the screen (FlipModifyRect); the goal is the dirty frame
// under 10 % of the whole one. On the headless screen, and through SDL with
// the presenter on a thread of its own as in the game (the frames flip
// without waiting, so the figure is the drawing thread's cost). And the
// upload of a whole frame from the mailbox against a bare SDL_UpdateTexture
// of the same bytes on the same renderer; the goal is within 2x.
//
// The SDL figures need a display: run under xvfb-run (-s "-screen 0
// 1920x1080x24"); without one they are skipped.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/Luddraw.h"
#include "platform/Backend.h"
#include "platform/Displaymem.h"
#include "platform/Displaysdl.h"
#include "platform/Window.h"

namespace {

using DirectX::TDDraw;

// 5 % of the screen: 100 rectangles of 17 x 17 on a 10 x 10 grid (28,900 of
// 589,824 pixels), or for comparison 10 of 54 x 54 (29,160).
RvRectSet DirtyRects(int count = 100) {
  RvRectSet set;
  const int side = count == 100 ? 17 : 54;
  for (int k = 0; k < count; ++k) {
    const int x = (k % 10) * 100 + 5, y = (k / 10) * 55 + 5 + (count == 100 ? 0 : 200);
    set.UnionRect(RvRect(x, y, x + side, y + side));
  }
  return set;
}

void SetUpDevice(TDDraw& dd, bool fullScreen) {
  dd.SetScreenSize(ss1024x576);
  dd.SetBitDepth(bd32);
  dd.SetFullScreen(fullScreen);
  dd.SetTripleBuffer(true);
  dd.SetBackType(DirectX::btSystem);
  dd.SetDoNotWait(true);
  dd.SetNoVSync(true);
  dd.SetEnabled(true);
}

// A picture on the drawing surface, presented whole so that every buffer
// holds it (a change the device is not told of would stay in the buffers).
void Paint(TDDraw& dd) {
  dd.DrawingSurface()->BoxFill(0, 0, 1023, 575, 0x00406080);
  for (int i = 0; i < 3; ++i) dd.Flip();
}

// Each frame shows something new: the whole picture, or the rectangles.
void NewPicture(TDDraw& dd, std::uint32_t colour) {
  dd.DrawingSurface()->BoxFill(0, 0, 1023, 575, colour * 0x010203u & 0xFFFFFF);
}
void NewRects(TDDraw& dd, const RvRectSet& rects, std::uint32_t colour) {
  for (const RvRect& r : rects)
    dd.DrawingSurface()->BoxFill(r.left, r.top, r.right - 1, r.bottom - 1,
                                 colour * 0x010203u & 0xFFFFFF);
}

// ---------------------------------------------------------------------------
// Headless.

struct HeadlessRig {
  HeadlessRig() {
    platform::SelectBackends(platform::BackendKind::Headless);
    platform::ResetHeadlessDisplay();
    form.SetClientSize(1024, 576);
    dd = new TDDraw(&form);
    SetUpDevice(*dd, true);
    Paint(*dd);
  }
  TWinControl form{nullptr};
  TDDraw* dd;
};

void BM_HeadlessFullFrame(benchmark::State& state) {
  HeadlessRig rig;
  std::uint32_t colour = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NewPicture(*rig.dd, ++colour);
    state.ResumeTiming();
    rig.dd->Flip();
  }
  state.SetBytesProcessed(state.iterations() * 1024 * 576 * 4);
}
BENCHMARK(BM_HeadlessFullFrame);

void BM_HeadlessDirtyFrame(benchmark::State& state) {
  HeadlessRig rig;
  const RvRectSet rects = DirtyRects(static_cast<int>(state.range(0)));
  std::uint32_t colour = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NewRects(*rig.dd, rects, ++colour);
    state.ResumeTiming();
    rig.dd->FlipModifyRect(rects);
  }
}
BENCHMARK(BM_HeadlessDirtyFrame)->Arg(100)->Arg(10);

// ---------------------------------------------------------------------------
// SDL, the presenter on its own thread.

bool HaveDisplay() {
  static const bool have = [] {
    if (!std::getenv("SDL_RENDER_DRIVER")) setenv("SDL_RENDER_DRIVER", "software", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const bool real = std::string(SDL_GetCurrentVideoDriver()) != "dummy" &&
                      std::string(SDL_GetCurrentVideoDriver()) != "offscreen";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return real;
  }();
  return have;
}

class SdlRig {
 public:
  SdlRig() {
    platform::SelectBackends(platform::BackendKind::Real);
    gui_ = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~SdlRig() {
    stop_.store(true);
    gui_.join();
  }
  TDDraw* Device() const { return ok_ ? dd_ : nullptr; }

 private:
  void Run() {
    auto form = std::make_unique<TWinControl>(nullptr);
    form->SetClientSize(1024, 576);
    dd_ = new TDDraw(form.get());
    SetUpDevice(*dd_, true);
    ok_ = dd_->Enabled() && dd_->BufferCount() == 3;
    if (ok_) Paint(*dd_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    while (!stop_.load()) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 2)) platform::HandleDisplayEvent(e);
    }
    form.reset();
  }

  std::thread gui_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  TDDraw* dd_ = nullptr;
};

void BM_SdlFullFrame(benchmark::State& state) {
  if (!HaveDisplay()) return state.SkipWithError("no display");
  SdlRig rig;
  if (!rig.Device()) return state.SkipWithError("no three-buffer full screen");
  std::uint32_t colour = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NewPicture(*rig.Device(), ++colour);
    state.ResumeTiming();
    rig.Device()->Flip();
  }
}

void BM_SdlDirtyFrame(benchmark::State& state) {
  if (!HaveDisplay()) return state.SkipWithError("no display");
  SdlRig rig;
  if (!rig.Device()) return state.SkipWithError("no three-buffer full screen");
  const RvRectSet rects = DirtyRects();
  std::uint32_t colour = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NewRects(*rig.Device(), rects, ++colour);
    state.ResumeTiming();
    rig.Device()->FlipModifyRect(rects);
  }
}

// ---------------------------------------------------------------------------
// The upload, on the main thread.

struct UploadRig {
  UploadRig() {
    platform::SelectBackends(platform::BackendKind::Real);
    form = std::make_unique<TWinControl>(nullptr);
    form->SetClientSize(1024, 576);
    dd = new TDDraw(form.get());
    SetUpDevice(*dd, false);
  }
  std::unique_ptr<TWinControl> form;
  TDDraw* dd;
};

void BM_SdlUploadFromMailbox(benchmark::State& state) {
  if (!HaveDisplay()) return state.SkipWithError("no display");
  UploadRig rig;
  if (!rig.dd->Enabled()) return state.SkipWithError("no window");
  for (auto _ : state) benchmark::DoNotOptimize(platform::UploadMailboxForTesting());
  state.SetBytesProcessed(state.iterations() * 1024 * 576 * 4);
}

void BM_SdlUpdateTextureBare(benchmark::State& state) {
  if (!HaveDisplay()) return state.SkipWithError("no display");
  UploadRig rig;
  SDL_Renderer* renderer = rig.dd->Enabled() ? platform::SdlRendererForTesting() : nullptr;
  if (!renderer) return state.SkipWithError("no window");
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 1024, 576);
  std::vector<std::uint32_t> bytes(1024 * 576, 0x00406080);
  for (auto _ : state)
    benchmark::DoNotOptimize(SDL_UpdateTexture(texture, nullptr, bytes.data(), 1024 * 4));
  SDL_DestroyTexture(texture);
  state.SetBytesProcessed(state.iterations() * 1024 * 576 * 4);
}

// The SDL figures need an X server (run the program under xvfb-run); without
// one only the headless figures are reported.
const bool kSdlRegistered = [] {
  if (std::getenv("DISPLAY") == nullptr || !HaveDisplay()) return false;
  benchmark::RegisterBenchmark("BM_SdlFullFrame", BM_SdlFullFrame)->UseRealTime();
  benchmark::RegisterBenchmark("BM_SdlDirtyFrame", BM_SdlDirtyFrame)->UseRealTime();
  benchmark::RegisterBenchmark("BM_SdlUploadFromMailbox", BM_SdlUploadFromMailbox);
  benchmark::RegisterBenchmark("BM_SdlUpdateTextureBare", BM_SdlUpdateTextureBare);
  return true;
}();

}  // namespace
