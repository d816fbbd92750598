// Pictures through the display device's ways in: a surface from a bitmap, a
// bitmap onto a sprite page, a sprite pattern from a bitmap. The first two
// bytes place the picture on the page. Whatever the bytes, a surface made
// has the picture's size and is listed, nothing else stays listed, and a
// pattern defined lies inside its page.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "devices/Luddraw.h"
#include "foundation/Rvstream.h"
#include "platform/Backend.h"
#include "platform/Window.h"

namespace {

struct Device {
  TWinControl form{nullptr};
  DirectX::TDDraw* dd = nullptr;
};

Device* MakeDevice() {
  platform::SelectBackends(platform::BackendKind::Headless);
  auto* d = new Device;
  d->form.SetClientSize(320, 240);
  d->dd = new DirectX::TDDraw(&d->form);
  d->dd->SetScreenSize(ss320x240);
  d->dd->SetBitDepth(bd32);
  d->dd->SetFullScreen(false);
  d->dd->SetSpWidth(64);
  d->dd->SetSpHeight(64);
  d->dd->SetSpritePage(1);
  d->dd->SetEnabled(true);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static Device* device = MakeDevice();
  DirectX::TDDraw* dd = device->dd;
  if (!dd->Enabled()) __builtin_trap();
  const int x = data[0] % 72, y = data[1] % 72;
  const int listed = dd->SurfaceCount();
  RvMemoryStream bytes(data + 2, static_cast<int>(size - 2));
  {
    Rv2TStream s(&bytes);
    if (DirectX::TDSurface* made = dd->CreateSurfaceFromBitmap(&s, false)) {
      if (!dd->InSurfaceList(made) || made->Width() < 1 || made->Height() < 1) __builtin_trap();
      delete made;
    }
  }
  {
    Rv2TStream s(&bytes);
    dd->SpPatLoadBmp(0, &s, x, y);
  }
  {
    Rv2TStream s(&bytes);
    dd->SpClrPattern(0);
    if (dd->SpSetPatternBmp(0, 0, &s, x, y)) {
      const auto* p = dd->Pattern(0);
      if (p->x + p->w > dd->SpriteWidth() || p->y + p->h > dd->SpriteHeight() || p->w < 1 ||
          p->h < 1)
        __builtin_trap();
    }
  }
  if (dd->SurfaceCount() != listed) __builtin_trap();
  return 0;
}
