// A screenshot's two parts on the headless main window. The copy that holds
// the draw lock (the 1024 x 576 picture in the surface's format, with the
// cursor in) against a memcpy of 1024 x 576 x 4 bytes; goal: within 3x, as
// it is the only part that holds up the frames. The PNG write (encoded in
// memory by SavePng, which takes the rows to 24 bits, then replacing the
// file whole with a flush to the disk) against a bare libpng write of the
// same rows to a plain file; goal: within 1.2x. The bare write is also
// given with the flush, to show what the durability costs on this disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "graphics/Lurgbbits.h"
#include "platform/Application.h"
#include "platform/Backend.h"
#include "platform/Displaymem.h"
#include "platform/Keystate.h"
#include "platform/Process.h"
#include "platform/Timerscript.h"
#include "support/BmpFixture.h"
#include "support/PanelFixture.h"
#include "support/PngFixture.h"
#include "support/Tempfolder.h"

namespace {

constexpr int kW = 1024;
constexpr int kH = 576;

// A shown headless window in window mode over a picture with some detail,
// the cursor visible.
struct Rig {
  Rig() {
    platform::SelectBackends(platform::BackendKind::Headless);
    platform::ResetHeadlessDisplay();
    Application->Initialize();
    testpng::Spec cursorSpec;
    cursorSpec.width = 256;
    cursorSpec.height = 32;
    cursorSpec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    const std::vector<unsigned char> cursor =
        testpng::Make(cursorSpec, [](int x, int y, int c) -> unsigned {
          if (c == 3) return (x % 32) < 20 && y < 24 ? 255u : 0u;
          return static_cast<unsigned>(x * 7 + c * 50) & 0xFF;
        });
    testbmp::Spec waitSpec;
    waitSpec.width = 189;
    waitSpec.height = 372;
    const std::vector<unsigned char> wait = testbmp::Make(waitSpec);
    folder.Write("Trial_Pak/Cursor.png", std::string(cursor.begin(), cursor.end()));
    folder.Write("Trial_Pak/Wait.bmp", std::string(wait.begin(), wait.end()));
    folder.Write("home/MIREZA/VeldaTrial/VeldaTrial.ini", "[Game]\r\nFPSMode=30fps\r\n");
    cwd = platform::CurrentDirectory();
    setenv("VN_DATA_DIR", folder.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.path() + "/home").c_str(), 1);
    ScreenMode = 2;
    TGameForm::SetTimerServiceForTesting(&timer);
    SetGameThreadHooks({});
    form = std::make_unique<TGameForm>(nullptr);
    platform::ScriptFocus(true);
    form->Show();
    Application->ProcessMessages();
    // A gradient of panels, so that the PNG has something to compress.
    for (int i = 0; i < 64; ++i)
      Add((i % 8) * 128, (i / 8) * 72, 128, 72,
          static_cast<std::uint32_t>(i * 0x030507 + 0x102030));
    form->EnterPanelState();
    form->FullRedraw();
    form->SetCursorKind(0);
    form->UpdateCursorPos(500, 300);
  }
  ~Rig() {
    panels.reset();
    form.reset();
    TGameForm::SetTimerServiceForTesting(nullptr);
    platform::SetCurrentDirectory(cwd);
    unsetenv("VN_DATA_DIR");
    unsetenv("XDG_DATA_HOME");
  }
  void Add(int x, int y, int w, int h, std::uint32_t colour) {
    pictures.push_back(paneltest::MakeBits(w, h, colour));
    TLuRGBPanel* p = paneltest::MakePanel(panels.get(), "P", nullptr, x, y, w, h);
    p->SetImage(pictures.back().get());
    form->AttachPanel(p);
    p->Create();
  }

  platform::ScriptedTimerService timer{{10, 1000000}};
  testsupport::Tempfolder folder;
  std::string cwd;
  std::unique_ptr<TGameForm> form;
  std::unique_ptr<TComponent> panels = std::make_unique<TComponent>(nullptr);
  std::vector<std::unique_ptr<TLuRGBBits>> pictures;
};

// A screenshot buffer in the drawing surface's format, as SaveScreenshot
// keeps one.
std::unique_ptr<TLuRGBBits> Shot(TGameForm& form) {
  auto bits = std::make_unique<TLuRGBBits>(nullptr);
  bits->SetBitDepth(form.DrawingSurface()->BitDepth());
  bits->SetPixFormat(form.DrawingSurface()->PixFormat());
  bits->Resize(kW, kH);
  if (!bits->Create()) std::abort();
  return bits;
}

void BM_ScreenshotCopy(benchmark::State& state) {
  Rig rig;
  auto shot = Shot(*rig.form);
  for (auto _ : state) {
    if (!rig.form->CopyScreenshot(shot.get(), true)) {
      state.SkipWithError("the copy failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_ScreenshotCopy)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfThePicture(benchmark::State& state) {
  std::vector<unsigned char> from(kW * kH * 4, 0x5A), to(kW * kH * 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_MemcpyOfThePicture)->Unit(benchmark::kMicrosecond);

void BM_ScreenshotWrite(benchmark::State& state) {
  Rig rig;
  auto shot = Shot(*rig.form);
  if (!rig.form->CopyScreenshot(shot.get(), false)) std::abort();
  const std::string path = rig.folder.path() + "/Snap000.png";
  for (auto _ : state) {
    if (!TGameForm::WriteScreenshot(shot.get(), path)) {
      state.SkipWithError("the write failed");
      break;
    }
  }
}
BENCHMARK(BM_ScreenshotWrite)->Unit(benchmark::kMillisecond);

// The same rows as the screenshot's, written by libpng with its defaults.
void BareWrite(benchmark::State& state, bool flush) {
  Rig rig;
  auto shot = Shot(*rig.form);
  if (!rig.form->CopyScreenshot(shot.get(), false)) std::abort();
  std::vector<unsigned char> pixels(kW * kH * 4);
  shot->GetPat(0, 0, kW, kH, pixels.data());
  // libpng takes R, G, B in that order; the buffer keeps B, G, R, X.
  std::vector<unsigned char> rows(kW * kH * 3);
  for (std::size_t i = 0, j = 0; i < rows.size(); i += 3, j += 4) {
    rows[i] = pixels[j + 2];
    rows[i + 1] = pixels[j + 1];
    rows[i + 2] = pixels[j];
  }
  const std::string path = rig.folder.path() + "/bare.png";
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kW;
    image.height = kH;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr);
    std::vector<unsigned char> file(size);
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, rows.data(), 0, nullptr)) {
      state.SkipWithError("libpng failed");
      break;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, file.data(), size) != static_cast<ssize_t>(size)) {
      state.SkipWithError("the file failed");
      if (fd >= 0) ::close(fd);
      break;
    }
    if (flush) ::fsync(fd);
    ::close(fd);
  }
}

void BM_BareLibpngWrite(benchmark::State& state) {
  BareWrite(state, false);
}
BENCHMARK(BM_BareLibpngWrite)->Unit(benchmark::kMillisecond);

void BM_BareLibpngWriteFlushed(benchmark::State& state) {
  BareWrite(state, true);
}
BENCHMARK(BM_BareLibpngWriteFlushed)->Unit(benchmark::kMillisecond);

}  // namespace
