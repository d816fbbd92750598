/*
 * Runs a DirectDraw-style display: TDDraw makes the device, the primary with its flip chain, an
 * optional back surface and the sprite pages, and TDSurface wraps each surface as a lockable
 * bitmap. Drawing goes to drawing_; Flip or FlipModifyRect copies back_ to the screen target, lays
 * the sprites over it and flips. dirty_ holds one set of changed rectangles per screen buffer, and
 * bufferIndex_ names the buffer whose turn it is. Surfaces enter themselves in surfaces_, so
 * DDrawRelease can delete them before the device. Size, depth and mode are fixed while enabled_ is
 * true.
 */
#include "devices/Luddraw.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "graphics/Lubmp.h"
#include "platform/Drawctx.h"
#include "platform/Window.h"

namespace DirectX {

using platform::DisplayRect;

namespace {

// Callers form their sums in 64 bits first: 2147483600 + 100 becomes 2147483647 here instead of
// overflowing an int.
int ClampInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// (x, y, w, h) as a display rectangle; the far edges saturate.
DisplayRect RectOf(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return DisplayRect{ClampInt(x), ClampInt(y), ClampInt(x + w), ClampInt(y + h)};
}

DisplayRect RectOf(const RvRect& r) {
  return DisplayRect{r.left, r.top, r.right, r.bottom};
}

// Row f of RGBBitMask holds the red, green, blue and alpha masks. Alpha must match as well, which
// is what tells pf32_888 from pf32_8888.
bool Matches(const platform::DisplayPixelFormat& pf, std::uint32_t alpha, RvPixFormat f) {
  return RGBBitMask[f][0] == pf.red && RGBBitMask[f][1] == pf.green &&
         RGBBitMask[f][2] == pf.blue && RGBBitMask[f][3] == alpha;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pixel formats.

void PixelFormatToDepthFormat(const platform::DisplayPixelFormat& pf, RvBitDepth& depth,
                              RvPixFormat& format) {
  // The alpha mask counts only when its flag is set; otherwise it is taken as 0.
  const std::uint32_t alpha = (pf.flags & platform::kPfAlphaPixels) ? pf.alpha : 0;
  // Set first, so each early way out reports none for what it could not name. A known depth with
  // unknown masks gives, say, bd16 with pfNone; an 8-bit palette format gives bd8 with pfNone.
  depth = bdNone;
  format = pfNone;
  if (pf.flags & platform::kPfPaletteIndexed8) {
    if (pf.bitCount == 8) depth = bd8;
    return;
  }
  if (!(pf.flags & platform::kPfRgb)) return;
  switch (pf.bitCount) {
    case 16:
      depth = bd16;
      for (RvPixFormat f : {pf16_565, pf16_555, pf16_5551, pf16_4444}) {
        if (Matches(pf, alpha, f)) {
          format = f;
          break;
        }
      }
      break;
    case 24:
      depth = bd24;
      if (Matches(pf, alpha, pf24_888)) format = pf24_888;
      break;
    case 32:
      depth = bd32;
      if (Matches(pf, alpha, pf32_888))
        format = pf32_888;
      else if (Matches(pf, alpha, pf32_8888))
        format = pf32_8888;
      break;
    default:
      break;
  }
}

void DepthFormatToPixelFormat(platform::DisplayPixelFormat& pf, RvBitDepth depth,
                              RvPixFormat format) {
  pf = platform::DisplayPixelFormat{};
  // pfNone picks the depth's plain format: 565, 24_888 or 32_888. At 16 and 32 bits a format of
  // another depth keeps -1, so flags and bit count are set but the masks stay 0; 24 bits ignores
  // the format.
  int entry = -1;  // the RGBBitMask row, -1 for masks of 0
  switch (depth) {
    case bd8:
      pf.flags = platform::kPfPaletteIndexed8;
      return;
    case bd16:
      pf.flags = platform::kPfRgb;
      pf.bitCount = 16;
      if (format == pf16_555 || format == pf16_5551 || format == pf16_4444)
        entry = format;
      else if (format == pfNone || format == pf16_565)
        entry = pf16_565;
      break;
    case bd24:
      pf.flags = platform::kPfRgb;
      pf.bitCount = 24;
      entry = pf24_888;
      break;
    case bd32:
      pf.flags = platform::kPfRgb;
      pf.bitCount = 32;
      if (format == pfNone || format == pf32_888)
        entry = pf32_888;
      else if (format == pf32_8888)
        entry = pf32_8888;
      break;
    default:
      return;
  }
  if (entry < 0) return;
  pf.red = RGBBitMask[entry][0];
  pf.green = RGBBitMask[entry][1];
  pf.blue = RGBBitMask[entry][2];
  // The flag goes with a nonzero mask, as PixelFormatToDepthFormat ignores alpha without it.
  if (RGBBitMask[entry][3] != 0) {
    pf.flags |= platform::kPfAlphaPixels;
    pf.alpha = RGBBitMask[entry][3];
  }
}

// ---------------------------------------------------------------------------
// Class tables.

namespace {

const platform::TEnumNames& BackTypeNames() {
  static const platform::TEnumNames names{
      {{"btNone", btNone}, {"btSystem", btSystem}, {"btVideo", btVideo}}};
  return names;
}

const platform::TEnumNames& ScreenSizeNames() {
  static const platform::TEnumNames names = [] {
    platform::TEnumNames n;
    // The names' places in RvScreenSizeNames are the enum values, so the two must keep the same
    // order.
    for (int i = 0; i < 13; ++i) n.items.emplace_back(RvScreenSizeNames[i], i);
    return n;
  }();
  return names;
}

}  // namespace

const platform::TClassInfo& TDSurface::StaticClass() {
  using T = TDSurface;
  // Built on the first call and shared after that. The property goes through its setter, so
  // writing VideoMemory to a created surface changes nothing.
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T, TLuRGBBits>("TDSurface")
          .Bool("VideoMemory", &T::VideoMemory, &T::SetVideoMemory)
          .Event("OnRestore", &T::onRestore_)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TDSurface)

const platform::TClassInfo& TDDraw::StaticClass() {
  using T = TDDraw;
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T, TComponent>("TDDraw")
          .Bool("FullScreen", &T::FullScreen, &T::SetFullScreen)
          .Int("RefreshRate", &T::RefreshRate, &T::SetRefreshRate)
          .Bool("TripleBuffer", &T::TripleBuffer, &T::SetTripleBuffer)
          .Bool("DoNotWait", &T::DoNotWait, &T::SetDoNotWait)
          .Bool("NoVSync", &T::NoVSync, &T::SetNoVSync)
          .Bool("Blt4Div", &T::Blt4Div, &T::SetBlt4Div)
          .Enum("BackType", BackTypeNames(), &T::BackType, &T::SetBackType)
          .Enum("BitDepth", RvBitDepthEnumNames(), &T::BitDepth, &T::SetBitDepth)
          .Enum("ScreenSize", ScreenSizeNames(), &T::ScreenSize, &T::SetScreenSize)
          .Int("SpriteWidth", &T::SpriteWidth, &T::SetSpWidth)
          .Int("SpriteHeight", &T::SpriteHeight, &T::SetSpHeight)
          .Int("SpritePage", &T::SpritePage, &T::SetSpritePage)
          .Event("OnSpriteRestore", &T::onSpriteRestore_)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TDDraw)

// ---------------------------------------------------------------------------
// TDSurface

TDSurface::TDSurface(TComponent* owner) : TLuRGBBits(owner), device_(dynamic_cast<TDDraw*>(owner)) {
  // With an owner that is not a TDDraw, device_ stays null and Create cannot succeed, though
  // Attach can.
  if (device_) device_->AddSurfaceList(this);
}

TDSurface::TDSurface(TComponent* owner, RvBitDepth depth, RvPixFormat format, int w, int h,
                     bool videoMemory)
    : TDSurface(owner) {
  bitDepth_ = depth;
  pixFormat_ = format;
  width_ = w;
  height_ = h;
  videoMemory_ = videoMemory;
  // A constructor has no result; callers look at Created() afterwards.
  Create();
}

TDSurface::TDSurface(TComponent* owner, std::shared_ptr<platform::DisplaySurface> surface)
    : TDSurface(owner) {
  Attach(std::move(surface));
}

TDSurface::~TDSurface() {
  // DDrawRelease counts on this to see its list shrink.
  if (device_) device_->DelSurfaceList(this);
  TDSurface::Release();
}

void TDSurface::SetVideoMemory(bool on) {
  if (!created_) videoMemory_ = on;
}

bool TDSurface::Create() {
  if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_)) return false;
  // A size of 0 makes nothing and returns false through created_.
  if (width_ > 0 && height_ > 0 && bitDepth_ <= bd32 && pixFormat_ <= pf32_8888) {
    std::shared_ptr<platform::DisplaySurface> surface;
    std::shared_ptr<platform::DisplayPalette> palette;
    // Passed as copies, because CreateSurface writes back what it really got; on failure the
    // members still hold the request.
    RvBitDepth depth = bitDepth_;
    RvPixFormat format = pixFormat_;
    bool video = videoMemory_;
    if (!CreateSurface(width_, height_, surface, palette, depth, format, video)) return false;
    // Set before SetProcs, which takes no arguments. A request of bdNone has been replaced by the
    // depth of the surface made.
    bitDepth_ = depth;
    pixFormat_ = format;
    videoMemory_ = video;
    if (!SetProcs()) return false;  // the surface and palette go with the locals
    surface_ = std::move(surface);
    palette_ = std::move(palette);
    bits_ = nullptr;
    pitch_ = 0;
    EnterCreated(false);
  }
  return created_;
}

bool TDSurface::Create(RvBitDepth depth, RvPixFormat format, int w, int h, bool videoMemory) {
  if (created_) return false;
  bitDepth_ = depth;
  pixFormat_ = format;
  width_ = w;
  height_ = h;
  videoMemory_ = videoMemory;
  return Create();
}

bool TDSurface::CreateSurface(int w, int h, std::shared_ptr<platform::DisplaySurface>& surface,
                              std::shared_ptr<platform::DisplayPalette>& palette, RvBitDepth& depth,
                              RvPixFormat& format, bool& videoMemory) {
  platform::DisplayDevice* dd = device_ ? device_->DDraw() : nullptr;
  if (!dd) return false;
  // Sizes also come from files (movies): what the pixel buffers would
  // refuse is refused before any memory is asked for.
  std::size_t bytes = 0;
  // A depth left open is measured as bd32.
  if (!LuPixelBlockBytes(w, h, depth != bdNone ? depth : bd32, bytes)) {
    surface.reset();
    return false;
  }
  platform::DisplayPixelFormat pf;
  if (depth != bdNone) DepthFormatToPixelFormat(pf, depth, format);
  surface = dd->CreateSurface(w, h, depth != bdNone ? &pf : nullptr, videoMemory);
  if (!surface) return false;
  const platform::DisplaySurfaceDesc desc = surface->GetDesc();
  // From here depth and format describe the surface as made, not as asked for.
  PixelFormatToDepthFormat(desc.format, depth, format);
  videoMemory = desc.videoMemory;
  palette.reset();
  if (depth == bd8) {
    // The system's stock colours at both ends, its first colour between.
    const platform::DisplayColor* stock = platform::SystemPaletteColors();
    platform::DisplayColor entries[256];
    for (int i = 0; i < 256; ++i) entries[i] = stock[0];
    // Entry 3 takes stock colour 3 and entry 249 takes stock colour 13; entries 10 to 245 keep the
    // first colour.
    for (int i = 0; i < 10; ++i) {
      entries[i] = stock[i];
      entries[246 + i] = stock[10 + i];
    }
    auto p = dd->CreatePalette(entries);
    // A palette that cannot be set is dropped, and the surface still counts as made.
    if (p && surface->SetPalette(p)) palette = std::move(p);
  }
  return true;
}

// Takes over a surface made elsewhere, such as the primary or a back buffer, so size, depth and
// format come from its description and not from the properties.
bool TDSurface::Attach(std::shared_ptr<platform::DisplaySurface> surface) {
  if (created_ || !surface) return false;
  const platform::DisplaySurfaceDesc desc = surface->GetDesc();
  width_ = desc.width;
  height_ = desc.height;
  PixelFormatToDepthFormat(desc.format, bitDepth_, pixFormat_);
  videoMemory_ = desc.videoMemory;
  palette_ = bitDepth_ == bd8 ? surface->GetPalette() : nullptr;
  clipper_ = surface->GetClipper();
  if (!SetProcs()) {
    palette_.reset();
    clipper_.reset();
    return false;
  }
  surface_ = std::move(surface);
  bits_ = nullptr;
  pitch_ = 0;
  EnterCreated(true);
  return true;
}

void TDSurface::Release() {
  if (!created_) return;
  // Must come before created_ is cleared, since Unlock refuses a surface that is not created;
  // nested locks are undone one by one.
  while (locked_)
    if (!Unlock()) break;
  created_ = false;
  // The surface is shared and may outlive this object, so it must not keep this palette or
  // clipper.
  if (palette_) {
    surface_->SetPalette(nullptr);
    palette_.reset();
  }
  if (clipper_) {
    surface_->SetClipper(nullptr);
    clipper_.reset();
  }
  surface_.reset();
  bits_ = nullptr;
  pitch_ = 0;
}

bool TDSurface::Resize(int w, int h) {
  if (w < 1 || h < 1) return false;
  if (!created_) return TLuRGBBits::Resize(w, h);
  // An attached surface was made elsewhere, and a locked one has its pixels in use, so neither is
  // replaced.
  if (attached_ || locked_) return false;
  IsLostAndRestore();
  std::shared_ptr<platform::DisplaySurface> surface;
  std::shared_ptr<platform::DisplayPalette> palette;
  RvBitDepth depth = bitDepth_;
  RvPixFormat format = pixFormat_;
  bool video = videoMemory_;
  // Made before the old one is let go, so a failure leaves the old surface in place. The pixels
  // are not carried over.
  if (!CreateSurface(w, h, surface, palette, depth, format, video)) return false;
  if (palette_) surface_->SetPalette(nullptr);
  if (clipper_) {
    surface_->SetClipper(nullptr);
    surface->SetClipper(clipper_);
  }
  surface_ = std::move(surface);
  palette_ = std::move(palette);
  ForgetModified();
  width_ = w;
  height_ = h;
  return true;
}

bool TDSurface::Lock() {
  if (!created_ || !IsLostAndRestore()) return false;
  // Tested ahead of the nested case, so even a second Lock fails while a copy is pending.
  if (!surface_->IsBltDone()) return false;
  if (locked_) {
    // Lock, Lock, Unlock, Unlock counts 1, 2, 1, 0; just the first maps the pixels and the last
    // lets them go, so each successful Lock needs its Unlock.
    ++lockCount_;
    return true;
  }
  std::uint8_t* pixels = nullptr;
  int pitch = 0;
  if (!surface_->Lock(&pixels, &pitch)) return false;
  bits_ = pixels;
  pitch_ = pitch;
  locked_ = true;
  lockCount_ = 1;
  return true;
}

bool TDSurface::Unlock() {
  if (!created_ || !locked_) return false;
  IsLostAndRestore();
  if (--lockCount_ > 0) return true;
  lockCount_ = 0;
  surface_->Unlock();
  locked_ = false;
  return true;
}

bool TDSurface::HaveDC() {
  return true;
}

// Hands out a platform::DrawContext as void*; ReleaseDC casts it back, so it must be given the
// same pointer. The caller's variable is untouched on failure.
bool TDSurface::GetDC(void** dc) {
  if (!created_ || !dc) return false;
  IsLostAndRestore();
  platform::DrawContext* context = nullptr;
  if (!surface_->GetDC(&context)) return false;
  *dc = context;
  return true;
}

bool TDSurface::ReleaseDC(void* dc) {
  if (!created_) return false;
  IsLostAndRestore();
  return surface_->ReleaseDC(static_cast<platform::DrawContext*>(dc));
}

// Null just removes the palette. Only an 8-bit surface takes one.
bool TDSurface::SetPalette(std::shared_ptr<platform::DisplayPalette> palette) {
  if (!created_ || bitDepth_ != bd8) return false;
  ReleasePalette();
  if (palette) {
    palette_ = std::move(palette);
    surface_->SetPalette(palette_);
  }
  return true;
}

void TDSurface::ReleasePalette() {
  if (!created_ || !palette_) return;
  surface_->SetPalette(nullptr);
  palette_.reset();
}

// The old clipper comes off first, and null leaves none.
bool TDSurface::SetClipper(std::shared_ptr<platform::DisplayClipper> clipper) {
  if (!created_) return false;
  ReleaseClipper();
  if (clipper) {
    clipper_ = std::move(clipper);
    surface_->SetClipper(clipper_);
  }
  return true;
}

bool TDSurface::SetClipRect(const RvRect& r) {
  platform::DisplayDevice* dd = device_ ? device_->DDraw() : nullptr;
  if (!created_ || !dd) return false;
  // The first call makes the clipper; later ones replace its rectangle.
  if (!clipper_) {
    auto clipper = dd->CreateClipper();
    if (!clipper) return false;
    SetClipper(std::move(clipper));
  }
  clipper_->SetClipList(RectOf(r));
  return true;
}

void TDSurface::ReleaseClipper() {
  if (!created_ || !clipper_) return;
  surface_->SetClipper(nullptr);
  clipper_.reset();
}

bool TDSurface::Prepared() {
  return created_ && IsLostAndRestore();
}

bool TDSurface::Clear() {
  return Prepared() && surface_->ColorFill(nullptr, 0);
}

bool TDSurface::Fill(RvRGB colour) {
  return Prepared() && surface_->ColorFill(nullptr, TLuRGBtoPixel(colour));
}

bool TDSurface::IsLost() {
  return created_ && surface_->IsLost();
}

// The format is read again because it may differ after a change of display mode. onRestore_ runs
// last, on a usable surface, so that its handler can paint the lost pixels again.
bool TDSurface::Restore() {
  if (!created_ || !surface_->Restore()) return false;
  PixelFormatToDepthFormat(surface_->GetDesc().format, bitDepth_, pixFormat_);
  if (onRestore_) onRestore_(this);
  return true;
}

// True means usable: not lost, or lost and brought back.
bool TDSurface::IsLostAndRestore() {
  if (!created_) return false;
  return IsLost() ? Restore() : true;
}

// ---------------------------------------------------------------------------
// TDDraw: construction and properties.

TDDraw::TDDraw(TComponent* owner)
    : TComponent(owner), ownerWindow_(dynamic_cast<TWinControl*>(owner)) {
  for (RvRectSet& s : dirty_) s.SetRectEmpty();
}

TDDraw::~TDDraw() {
  if (enabled_) DDrawRelease();
  patterns_.reset();
  sprites_.reset();
  // Surfaces still owned (made while disabled) leave the list while it
  // exists.
  DestroyComponents();
}

// Like the other guarded setters, silently ignored while enabled, because DDrawCreate has already
// acted on the value.
void TDDraw::SetFullScreen(bool on) {
  if (!enabled_) fullScreen_ = on;
}

void TDDraw::SetRefreshRate(int hz) {
  if (!enabled_) refreshRate_ = hz;
}

void TDDraw::SetTripleBuffer(bool on) {
  if (!enabled_) tripleBuffer_ = on;
}

// May change while enabled, and then the back surface is made again at once, without its old
// picture.
void TDDraw::SetBackType(TBackType type) {
  if (type != btNone && type != btSystem && type != btVideo) return;
  const bool changed = type != backType_;
  backType_ = type;
  if (changed && enabled_) CreateBackSurface();
}

void TDDraw::SetBitDepth(RvBitDepth depth) {
  if (enabled_) return;
  if (depth == bd16 || depth == bd24 || depth == bd32) bitDepth_ = depth;
}

void TDDraw::SetScreenSize(RvScreenSize size) {
  if (enabled_) return;
  int w = 0, h = 0;
  if (!ScreenSizeToPixel(size, w, h)) return;
  screenSize_ = size;
  width_ = w;
  height_ = h;
  // Keeps a sprite page inside the screen: a width of 800 drops to 640 with a 640-wide size.
  spWidth_ = std::min(spWidth_, w);
  spHeight_ = std::min(spHeight_, h);
}

void TDDraw::SetSpWidth(int w) {
  if (!enabled_ && w > 0 && w <= width_) spWidth_ = w;
}

void TDDraw::SetSpHeight(int h) {
  if (!enabled_ && h > 0 && h <= height_) spHeight_ = h;
}

// DDrawCreate may fail; Clear and Flip then do nothing, since both test enabled_.
void TDDraw::SetEnabled(bool on) {
  if (on == enabled_) return;
  if (on) {
    DDrawCreate();
    Clear();
    Flip();
  } else {
    DDrawRelease();
  }
}

bool TDDraw::InSurfaceList(const TDSurface* s) const {
  return std::find(surfaces_.begin(), surfaces_.end(), s) != surfaces_.end();
}

void TDDraw::DeleteSurface(TDSurface*& s) {
  delete s;
  s = nullptr;
}

// Lets the queries work before enabling: a temporary device lives as long as the caller's pointer.
std::shared_ptr<platform::DisplayDevice> TDDraw::AnyDDraw() {
  if (ddraw_) return ddraw_;
  return platform::DisplayDevice::Create();
}

// ---------------------------------------------------------------------------
// Enabling and releasing.

bool TDDraw::DDrawCreate() {
  if (!ownerWindow_) return false;
  if (enabled_) return true;
  surfaces_.clear();
  if (bitDepth_ == bd8 || bitDepth_ == bdNone) return false;
  // A window shares the desktop's mode, so that depth must be usable too; full screen sets its
  // own.
  if (!fullScreen_) {
    const RvBitDepth desktop = DesktopBitDepth();
    if (desktop == bd8 || desktop == bdNone) return false;
  }
  // Kept after DDrawRelease and reused, hence the refill further down. A failed allocation gives
  // null and not an exception.
  if (!patterns_) patterns_.reset(new (std::nothrow) TSpritePattern[kPatterns]());
  if (!sprites_) sprites_.reset(new (std::nothrow) TSprite[kSprites]());
  if (!patterns_ || !sprites_) return false;

  ddraw_ = platform::DisplayDevice::Create();
  if (!ddraw_) return false;
  platform::Window* window = ownerWindow_->Handle();
  if (!window) {
    ddraw_.reset();
    return false;
  }
  if (fullScreen_) {
    ddraw_->SetCooperativeLevel(window, true);
    // The enum value is the bytes per pixel: bd24 is 3, which gives 24 bits.
    if (!ddraw_->SetDisplayMode(width_, height_, 8 * bitDepth_, refreshRate_)) {
      ddraw_.reset();
      return false;
    }
  } else {
    ddraw_->SetCooperativeLevel(window, false);
  }

  std::shared_ptr<platform::DisplaySurface> primary;
  if (fullScreen_) {
    flipChain_ = true;
    bufferCount_ = 1;
    // Tries three buffers, then two, then a single one without a flip chain. bufferCount_ is also
    // the number of dirty_ sets in use, so a single primary keeps 1.
    if (tripleBuffer_ && (primary = ddraw_->CreatePrimary(2))) bufferCount_ = 3;
    if (!primary && (primary = ddraw_->CreatePrimary(1))) bufferCount_ = 2;
    if (!primary) {
      flipChain_ = false;
      primary = ddraw_->CreatePrimary(0);
    }
  } else {
    flipChain_ = false;
    // 0 turns off the tracking of changed rectangles; each present then copies the whole back
    // surface.
    bufferCount_ = 0;
    primary = ddraw_->CreatePrimary(0);
  }
  if (!primary) {
    patterns_.reset();
    sprites_.reset();
    ddraw_.reset();
    return false;
  }
  // Owned by this component and entered in surfaces_ by its constructor.
  primary_ = new TDSurface(this, std::move(primary));
  if (!fullScreen_) {
    auto clipper = ddraw_->CreateClipper();
    clipper->SetWindow(window);
    primary_->SetClipper(std::move(clipper));
  }
  if (flipChain_ && primary_->Created())
    flipBack_ = new TDSurface(this, primary_->Surface()->GetAttachedBackBuffer());
  CreateBackSurface();

  // Relies on && stopping early: flipBack_ is not made when the primary failed.
  const bool complete = primary_->Created() && (!flipChain_ || flipBack_->Created()) &&
                        (backType_ == btNone || back_ != nullptr);
  if (complete) {
    spriteShown_ = false;
    std::fill(patterns_.get(), patterns_.get() + kPatterns, TSpritePattern{});
    std::fill(sprites_.get(), sprites_.get() + kSprites, TSprite{});
    spritePage_ = std::min(spritePage_, kMaxSpritePages);
    // All pages or none: a smaller count deletes those made and fails the start.
    if (CreateSpritePages(0, spritePage_) == spritePage_) {
      // No buffer holds a picture yet, so each starts with the full screen marked.
      for (RvRectSet& s : dirty_) {
        s.SetRectEmpty();
        s.UnionRect(RvRect(0, 0, width_, height_));
      }
      bufferIndex_ = 0;
      redrawAll_ = false;
      enabled_ = true;
      return true;
    }
    DeleteSpritePages(0);
  }
  // Undoes in reverse order; DeleteSurface accepts null.
  DeleteSurface(back_);
  DeleteSurface(flipBack_);
  DeleteSurface(primary_);
  drawing_ = nullptr;
  ddraw_.reset();
  return false;
}

bool TDDraw::CreateBackSurface() {
  DeleteSurface(back_);
  bool ok = true;
  if (backType_ != btNone) {
    auto* s = new TDSurface(this);
    // bdNone takes the display's own format. When video memory fails, system memory is tried and
    // backType_ records the change.
    if (backType_ == btVideo) s->Create(bdNone, pfNone, width_, height_, true);
    if (!s->Created() && s->Create(bdNone, pfNone, width_, height_, false)) backType_ = btSystem;
    if (s->Created()) {
      s->SetClipRect(RvRect(0, 0, width_, height_));
      back_ = s;
    } else {
      delete s;
      ok = false;
    }
  }
  // Drawing goes to the stage farthest from the screen: the back surface, else the flip back
  // buffer, else the primary itself.
  drawing_ = back_ ? back_ : (flipChain_ ? flipBack_ : primary_);
  return ok;
}

void TDDraw::ReleaseBackSurface() {
  if (drawing_ == back_) drawing_ = nullptr;
  DeleteSurface(back_);
  // Skipped during DDrawRelease, which has cleared enabled_ and is about to delete these targets.
  if (enabled_) drawing_ = flipChain_ ? flipBack_ : primary_;
}

void TDDraw::DDrawRelease() {
  if (!enabled_) return;
  // Cleared first, so that calls guarded by enabled_ do nothing when handlers make them during the
  // teardown.
  enabled_ = false;
  DeleteSpritePages(0);
  ReleaseBackSurface();
  DeleteSurface(flipBack_);
  DeleteSurface(primary_);
  drawing_ = nullptr;
  // Every surface made on the device goes with it, the newest first.
  while (!surfaces_.empty()) {
    TDSurface* s = surfaces_.back();
    const std::size_t before = surfaces_.size();
    try {
      delete s;
    } catch (...) {
      std::fprintf(stderr, "display: a surface raised while it was deleted\n");
    }
    // A surface that raised may not have left the list; dropping it by hand keeps the loop from
    // running forever.
    if (surfaces_.size() == before) surfaces_.pop_back();
  }
  ddraw_.reset();
}

// ---------------------------------------------------------------------------
// Presentation.

bool TDDraw::PrimaryLost() {
  return primary_ && primary_->IsLost();
}

void TDDraw::CheckPrimaryLost() {
  if (!PrimaryLost()) return;
  primary_->IsLostAndRestore();
  // Restored memory has lost its picture, so the next FlipModifyRect marks the full screen.
  redrawAll_ = true;
}

// r is used for source and target alike. In a window fast has no effect, because the primary has a
// clipper, which DirectDraw's BltFast does not work with.
bool TDDraw::CopyToScreen(TDSurface* src, const RvRect& r, bool fast) {
  if (!src || !src->Surface() || !primary_) return false;
  const DisplayRect rect = RectOf(r);
  if (fullScreen_) {
    TDSurface* target = ScreenTarget();
    if (!target || !target->Surface()) return false;
    return fast ? target->Surface()->BltFast(r.left, r.top, src->Surface(), &rect,
                                             platform::kBltFastNoColorKey)
                : target->Surface()->Blt(&rect, src->Surface(), &rect, platform::kBltAsync);
  }
  // In a window the client area is the primary, its origin (0, 0) on the
  // screen; the clipper keeps the copy inside it.
  const int ox = 0, oy = 0;
  const DisplayRect dst{rect.left + ox, rect.top + oy, rect.right + ox, rect.bottom + oy};
  return primary_->Surface()->Blt(&dst, src->Surface(), &rect, platform::kBltAsync);
}

bool TDDraw::CopySet(TDSurface* src, RvRectSet set) {
  bool ok = true;
  // The call stands before && so that one failure does not skip the remaining rectangles.
  for (const RvRect& r : set) ok = CopyToScreen(src, r, true) && ok;
  return ok;
}

bool TDDraw::WriteDisplay(TDSurface* src) {
  CheckPrimaryLost();
  return CopyToScreen(src, RvRect(0, 0, width_, height_), false);
}

bool TDDraw::WriteDisplayFast(TDSurface* src) {
  if (blt4Div_) return WriteDisplayFast4Div(src);
  CheckPrimaryLost();
  return CopyToScreen(src, RvRect(0, 0, width_, height_), true);
}

bool TDDraw::WriteDisplayFast4Div(TDSurface* src) {
  CheckPrimaryLost();
  // A height of 480 gives four strips of 120 lines; the loop gives up once the primary is lost
  // between strips.
  const int strip = height_ / 4;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    if (PrimaryLost()) return false;
    ok = CopyToScreen(src, RvRect(0, k * strip, width_, (k + 1) * strip), true) && ok;
  }
  return ok;
}

// Copies what this turn's buffer has missed, not just this frame's changes. Without tracked
// buffers it copies everything; with an empty set it is done at once.
bool TDDraw::WriteDisplayModify(TDSurface* src) {
  if (blt4Div_) return WriteDisplayModify4Div(src);
  if (bufferCount_ == 0) return WriteDisplayFast(src);
  CheckPrimaryLost();
  const RvRectSet& set = dirty_[bufferIndex_];
  if (set.IsRectEmpty()) return true;
  RvRectSet clipped = set;
  clipped.IntersectRect(RvRect(0, 0, width_, height_));
  return CopySet(src, clipped);
}

bool TDDraw::WriteDisplayModify4Div(TDSurface* src) {
  if (bufferCount_ == 0) return WriteDisplayFast(src);
  CheckPrimaryLost();
  const RvRectSet& set = dirty_[bufferIndex_];
  if (set.IsRectEmpty()) return true;
  const int strip = height_ / 4;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    if (PrimaryLost()) return false;
    RvRectSet part = set;
    part.IntersectRect(RvRect(0, k * strip, width_, (k + 1) * strip));
    ok = CopySet(src, part) && ok;
  }
  return ok;
}

// Sprites go on after the back surface was copied, and so do not end up in back_.
void TDDraw::PresentSpritesAndFlip() {
  if (flipChain_) {
    if (spriteShown_) SpriteDraw(flipBack_);
    unsigned flags = doNotWait_ ? platform::kFlipDoNotWait : platform::kFlipWait;
    if (noVSync_) flags |= platform::kFlipNoVSync;
    primary_->Surface()->Flip(flags);
  } else if (spriteShown_) {
    SpriteDraw(primary_);
  }
}

// Each buffer remembers its own gaps. With two buffers, change A goes into both sets and buffer 0
// is brought up to date; with change B next, buffer 1 copies A and B, and B stays marked for
// buffer 0.
void TDDraw::FlipModifyRect(RvRectSet rects) {
  if (!enabled_) return;
  CheckPrimaryLost();
  if (backType_ != btNone) {
    if (redrawAll_) {
      SetModifyRect(RvRect(0, 0, width_, height_));
      redrawAll_ = false;
    }
    back_->IsLostAndRestore();
    if (bufferCount_ < 1) {
      WriteDisplayFast(back_);
    } else {
      rects.IntersectRect(RvRect(0, 0, width_, height_));
      for (int i = 0; i < bufferCount_; ++i) dirty_[i].UnionRectSet(rects);
      // Emptied only on full success, so a failed copy is tried again at this buffer's next turn.
      if (WriteDisplayModify(back_)) dirty_[bufferIndex_].SetRectEmpty();
      bufferIndex_ = (bufferIndex_ + 1) % bufferCount_;
    }
  }
  PresentSpritesAndFlip();
}

void TDDraw::Flip() {
  if (!enabled_) return;
  CheckPrimaryLost();
  if (backType_ != btNone) {
    redrawAll_ = false;
    back_->IsLostAndRestore();
    if (bufferCount_ > 0) {
      // This buffer gets the whole picture now, so its set is emptied; the others miss all of it.
      for (int i = 0; i < bufferCount_; ++i) {
        if (i == bufferIndex_)
          dirty_[i].SetRectEmpty();
        else
          dirty_[i].UnionRect(RvRect(0, 0, width_, height_));
      }
      bufferIndex_ = (bufferIndex_ + 1) % bufferCount_;
    }
    WriteDisplayFast(back_);
  }
  PresentSpritesAndFlip();
}

// Goes into each buffer's set, clipped to the screen; an empty overlap adds nothing.
void TDDraw::SetModifyRect(RvRect r) {
  if (!enabled_ || bufferCount_ <= 0) return;
  RvRect c;
  if (!c.IntersectRect(r, RvRect(0, 0, width_, height_))) return;
  for (int i = 0; i < bufferCount_; ++i) dirty_[i].UnionRect(c);
}

// Copies into the back surface from its corner and marks nothing, so Flip, or FlipModifyRect with
// the area, must follow to show it. Without a back surface it goes straight to the screen.
bool TDDraw::Write(TDSurface* src) {
  if (!enabled_ || !src || !src->Surface()) return false;
  if (backType_ == btNone) return WriteDisplay(src);
  back_->IsLostAndRestore();
  const DisplayRect all{0, 0, src->Width(), src->Height()};
  return back_->Surface()->Blt(&all, src->Surface(), &all, platform::kBltAsync);
}

// Bypasses the back surface, so the next copy over this area replaces it.
bool TDDraw::DrawPrimary(int x, int y, TDSurface* src, int sx, int sy, int w, int h) {
  if (!enabled_ || !src || !src->Surface()) return false;
  CheckPrimaryLost();
  const int ox = 0,
            oy = 0;  // the client area's origin on the screen, in a window as in full screen
  const DisplayRect s = RectOf(sx, sy, w, h);
  const DisplayRect d = RectOf(std::int64_t{x} + ox, std::int64_t{y} + oy, w, h);
  primary_->Surface()->Blt(&d, src->Surface(), &s, platform::kBltAsync);
  return true;
}

// Without a flip chain there is nothing to wait for.
bool TDDraw::CanFlip() {
  if (!enabled_) return false;
  CheckPrimaryLost();
  if (!flipChain_) return true;
  return primary_->Surface()->CanFlip();
}

bool TDDraw::CanDraw() {
  if (!enabled_) return false;
  CheckPrimaryLost();
  if (back_) back_->IsLostAndRestore();
  return drawing_ && drawing_->Surface() && drawing_->Surface()->CanBlt();
}

void TDDraw::Clear() {
  if (enabled_ && drawing_) drawing_->Clear();
}

void TDDraw::Fill(RvRGB colour) {
  if (enabled_ && drawing_) drawing_->Fill(colour);
}

// Acts on drawing_ as it stands, so a context must be returned before the back type changes.
bool TDDraw::GetDC(void** dc) {
  return enabled_ && drawing_ && drawing_->GetDC(dc);
}

bool TDDraw::ReleaseDC(void* dc) {
  return enabled_ && drawing_ && drawing_->ReleaseDC(dc);
}

// ---------------------------------------------------------------------------
// Surfaces.

TDSurface* TDDraw::CreateSurface(RvBitDepth depth, RvPixFormat format, int w, int h,
                                 bool videoMemory) {
  if (!enabled_) return nullptr;
  TDSurface* s = nullptr;
  try {
    s = new TDSurface(this, depth, format, w, h, videoMemory);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // DeleteSurface also sets s to null, which becomes the result.
  if (!s->Created()) DeleteSurface(s);
  return s;
}

TDSurface* TDDraw::CreateSurface(int w, int h, bool videoMemory) {
  if (!enabled_ || !primary_) return nullptr;
  return CreateSurface(primary_->BitDepth(), primary_->PixFormat(), w, h, videoMemory);
}

TDSurface* TDDraw::CreateSurfaceFromBitmap(TStream* bmp, bool videoMemory) {
  if (!enabled_ || !primary_ || !bmp) return nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  if (!LoadBmp(bmp, &pixels, &w, &h, primary_->PixFormat())) return nullptr;
  TDSurface* s = CreateSurface(primary_->BitDepth(), primary_->PixFormat(), w, h, videoMemory);
  const bool ok = s && s->PutPat(0, 0, w, h, pixels);
  // LoadBmp's buffer belongs to this method and is freed whether or not the surface was made and
  // filled.
  std::free(pixels);
  if (!ok) DeleteSurface(s);
  return s;
}

bool TDDraw::AddSurfaceList(TDSurface* s) {
  try {
    surfaces_.push_back(s);
    return true;
  } catch (...) {
    return false;
  }
}

bool TDDraw::DelSurfaceList(TDSurface* s) {
  auto it = std::find(surfaces_.begin(), surfaces_.end(), s);
  if (it == surfaces_.end()) return false;
  surfaces_.erase(it);
  return true;
}

bool TDDraw::RestoreAllSurfaces() {
  if (!enabled_) return false;
  // A copy, because OnRestore handlers may make surfaces, and growth of the list would break the
  // loop.
  const rv_vector<TDSurface*> listed = surfaces_;
  for (TDSurface* s : listed) s->IsLostAndRestore();
  return true;
}

// ---------------------------------------------------------------------------
// Queries.

void TDDraw::ENumDisplayModes(rv_vector<TDisplayMode>* out, bool /*primaryOnly*/) {
  if (!out) return;
  out->clear();
  auto dd = AnyDDraw();
  if (!dd) return;
  try {
    for (const platform::DisplayMode& m : dd->EnumDisplayModes()) {
      TDisplayMode mode;
      mode.redMask = m.format.red;
      mode.greenMask = m.format.green;
      mode.blueMask = m.format.blue;
      mode.alphaMask = (m.format.flags & platform::kPfAlphaPixels) ? m.format.alpha : 0;
      PixelFormatToDepthFormat(m.format, mode.depth, mode.format);
      RvScreenSize size;
      // A size without an RvScreenSize name is thrown out by setting the depth to bdNone, the mark
      // tested below.
      if (PixelToScreenSize(m.width, m.height, size))
        mode.size = size;
      else
        mode.depth = bdNone;
      if (mode.depth != bdNone) out->push_back(mode);
    }
  } catch (const std::bad_alloc&) {
    out->clear();
  }
}

bool TDDraw::CheckDisplayMode(RvBitDepth depth, RvScreenSize size) {
  if (bitDepth_ == bd8) return false;
  if (bitDepth_ == bdNone) return true;
  rv_vector<TDisplayMode> modes;
  ENumDisplayModes(&modes, true);
  return std::any_of(modes.begin(), modes.end(),
                     [&](const TDisplayMode& m) { return m.depth == depth && m.size == size; });
}

// Judged by bit count alone; a mode reported as 15 bits gives bdNone.
RvBitDepth TDDraw::DesktopBitDepth() {
  auto dd = AnyDDraw();
  platform::DisplayMode m;
  if (!dd || !dd->GetDesktopMode(m)) return bdNone;
  switch (m.format.bitCount) {
    case 8:
      return bd8;
    case 16:
      return bd16;
    case 24:
      return bd24;
    case 32:
      return bd32;
    default:
      return bdNone;
  }
}

bool TDDraw::GetCaps(platform::DisplayCaps* hal, platform::DisplayCaps* hel) {
  if (hal) *hal = platform::DisplayCaps{};
  if (hel) *hel = platform::DisplayCaps{};
  auto dd = AnyDDraw();
  return dd && dd->GetCaps(hal, hel);
}

void TDDraw::GetAvailableVidMem(unsigned long& total, unsigned long& free) {
  total = 0;
  free = 0;
  auto dd = AnyDDraw();
  std::uint32_t t = 0, f = 0;
  if (dd && dd->GetAvailableVidMem(t, f)) {
    total = t;
    free = f;
  }
}

// A flag, not a waiting or nesting lock: a second Lock returns false until Unlock.
bool TDDraw::Lock() {
  if (busy_) return false;
  busy_ = true;
  ++busyCount_;
  return true;
}

bool TDDraw::Unlock() {
  if (!busy_) return false;
  busy_ = false;
  busyCount_ = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Sprite pages and patterns.

int TDDraw::CreateSpritePages(int from, int to) {
  // Returns how far it got: from 2 to 5 with page 4 failing gives 4, with pages 2 and 3 kept.
  for (int i = from; i < to; ++i) {
    spPages_[i] = new TDSurface(this, bdNone, pfNone, spWidth_, spHeight_, true);
    if (!spPages_[i]->Created()) {
      DeleteSurface(spPages_[i]);
      return i;
    }
  }
  return to;
}

void TDDraw::DeleteSpritePages(int from) {
  for (int i = from; i < kMaxSpritePages; ++i) DeleteSurface(spPages_[i]);
}

void TDDraw::SetSpritePage(int n) {
  if (n < 0 || n > kMaxSpritePages) return;
  if (!enabled_) {
    spritePage_ = n;
    return;
  }
  if (n > spritePage_) {
    // The count stops at a page that cannot be made; those before it stay.
    n = CreateSpritePages(spritePage_, n);
  } else if (n < spritePage_) {
    // Going from 4 pages to 2 deletes pages 2 and 3 and frees the patterns cut from them; sprites
    // using those stay but draw nothing.
    DeleteSpritePages(n);
    for (int i = 0; i < kPatterns; ++i)
      if (patterns_[i].used && patterns_[i].page >= n) patterns_[i].used = 0;
  }
  spritePage_ = n;
}

TDSurface* TDDraw::GetSpSurface(int page) {
  if (!enabled_ || page < 0 || page >= spritePage_) return nullptr;
  return spPages_[page];
}

bool TDDraw::SpPatLoadBmp(int page, TStream* bmp, int x, int y) {
  TDSurface* p = GetSpSurface(page);
  return p && bmp && p->DrawBmpStream(bmp, x, y);
}

bool TDDraw::SpPatCopy(int page, TLuRGBBits* src) {
  TDSurface* p = GetSpSurface(page);
  return p && src && p->ConvertCopy(0, 0, src, 0, 0, src->Width(), src->Height());
}

bool TDDraw::PatternFits(int page, int x, int y, int w, int h) const {
  if (!enabled_ || page < 0 || page >= spritePage_ || !spPages_[page]) return false;
  // Sums in 64 bits, so a huge x or w cannot wrap round and pass.
  return w >= 1 && h >= 1 && x >= 0 && y >= 0 && std::int64_t{x} + w <= spWidth_ &&
         std::int64_t{y} + h <= spHeight_;
}

bool TDDraw::SpSetPattern(int index, int page, int x, int y, int w, int h, RvRGB key) {
  if (!enabled_ || index < 0 || index >= kPatterns || !PatternFits(page, x, y, w, h)) return false;
  TSpritePattern& p = patterns_[index];
  p.page = page;
  p.x = x;
  p.y = y;
  p.w = w;
  p.h = h;
  p.key = key;
  p.used = 1;
  return true;
}

bool TDDraw::SpSetPattern(int index, int page, int x, int y, int w, int h) {
  TDSurface* p = GetSpSurface(page);
  if (!p) return false;
  // The pixel at the pattern's corner gives the transparent colour.
  return SpSetPattern(index, page, x, y, w, h, p->PixeltoTLuRGB(p->PGet(x, y)));
}

bool TDDraw::SpSetPatternBmp(int index, int page, TStream* bmp, int x, int y) {
  TDSurface* target = GetSpSurface(page);
  if (!target || !bmp || !primary_ || index < 0 || index >= kPatterns) return false;
  // Loaded into a plain bitmap of the display's format first, so its size and corner colour are
  // known before the page is touched.
  auto* picture = new TLuRGBBits(this);
  picture->SetBitDepth(primary_->BitDepth());
  picture->SetPixFormat(primary_->PixFormat());
  bool ok = picture->DrawBmpStream(bmp, 0, 0);
  if (ok) {
    const RvRGB key = picture->PixeltoTLuRGB(picture->PGet(0, 0));
    const int w = picture->Width();
    const int h = picture->Height();
    // The order matters: a picture that does not fit is refused before it is drawn, and the
    // pattern is set after its pixels are there.
    ok = PatternFits(page, x, y, w, h) && target->Draw(x, y, picture, 0, 0, w, h) &&
         SpSetPattern(index, page, x, y, w, h, key);
  }
  delete picture;
  return ok;
}

bool TDDraw::SpClrPattern(int index) {
  if (!enabled_ || index < 0 || index >= kPatterns) return false;
  // Sprites that use it remain and are passed over until it is set again.
  patterns_[index].used = 0;
  return true;
}

const TDDraw::TSpritePattern* TDDraw::Pattern(int index) const {
  return patterns_ && index >= 0 && index < kPatterns ? &patterns_[index] : nullptr;
}

const TDDraw::TSprite* TDDraw::Sprite(int index) const {
  return sprites_ && index >= 0 && index < kSprites ? &sprites_[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Sprites.

bool TDDraw::SpSetSprite(int index, int x, int y, int pattern, int priority) {
  if (!enabled_ || index < 0 || index >= kSprites || pattern < 0 || pattern >= kPatterns ||
      priority < 0 || priority > 15)
    return false;
  TSprite& s = sprites_[index];
  // The old place must be marked before the fields change and the new one after, or the old image
  // would stay on screen.
  if (s.used) SpSetModifySprite(index);
  s.x = x;
  s.y = y;
  s.pattern = pattern;
  s.priority = priority;
  s.used = 1;
  SpSetModifySprite(index);
  return true;
}

// Takes the lowest free slot; -1 when all are used or an argument is refused.
int TDDraw::SpAddSprite(int x, int y, int pattern, int priority) {
  if (!enabled_) return -1;
  for (int i = 0; i < kSprites; ++i) {
    if (sprites_[i].used) continue;
    return SpSetSprite(i, x, y, pattern, priority) ? i : -1;
  }
  return -1;
}

bool TDDraw::SpMoveSprite(int index, int x, int y) {
  if (!enabled_ || index < 0 || index >= kSprites) return false;
  SpSetModifySprite(index);
  sprites_[index].x = x;
  sprites_[index].y = y;
  SpSetModifySprite(index);
  return true;
}

bool TDDraw::SpChangeSprite(int index, int pattern) {
  if (!enabled_ || index < 0 || index >= kSprites || pattern < 0 || pattern >= kPatterns)
    return false;
  SpSetModifySprite(index);
  sprites_[index].pattern = pattern;
  SpSetModifySprite(index);
  return true;
}

bool TDDraw::SpClrSprite(int index) {
  if (!enabled_ || index < 0 || index >= kSprites) return false;
  SpSetModifySprite(index);
  sprites_[index].used = 0;
  return true;
}

void TDDraw::SpSetModifySprite(int index) {
  // Sprites lie on the screen buffers and not in back_, so wiping one means copying back_ over it
  // again. Hidden sprites and untracked buffers need none of this.
  if (!enabled_ || !spriteShown_ || bufferCount_ <= 0 || index < 0 || index >= kSprites) return;
  const TSprite& s = sprites_[index];
  const TSpritePattern& p = patterns_[s.pattern];
  const DisplayRect r = RectOf(s.x, s.y, p.w, p.h);
  SetModifyRect(RvRect(r.left, r.top, r.right, r.bottom));
}

bool TDDraw::SpriteShow() {
  spriteShown_ = true;
  // Moves made while hidden were not marked, so the full screen is.
  if (bufferCount_ > 0) SetModifyRect(RvRect(0, 0, width_, height_));
  return true;
}

bool TDDraw::SpriteHide() {
  spriteShown_ = false;
  if (bufferCount_ > 0) SetModifyRect(RvRect(0, 0, width_, height_));
  return true;
}

template <typename Visit>
void TDDraw::DrawSpritesOn(Visit visit) {
  // Painted from back to front: priority 0 comes last and lies on top, and within one priority the
  // lower index does. Sprite 3 at priority 0 covers sprite 1 at priority 5.
  for (int priority = 15; priority >= 0; --priority)
    for (int i = kSprites - 1; i >= 0; --i) {
      const TSprite& s = sprites_[i];
      if (s.used && s.priority == priority) visit(s.pattern, s.x, s.y);
    }
}

namespace {

// The part of a pattern that lands on a target of tw x th at (x, y): the
// source corner moves right and down by what lies off the left and top
// edges. False when nothing is left.
struct PatternCut {
  int x, y, sx, sy, w, h;
};

bool CutPattern(const TDDraw::TSpritePattern& p, std::int64_t x, std::int64_t y, int tw, int th,
                PatternCut& c) {
  // A 32-wide pattern at x -10 has sx moved right by 10, w 22 and x 0; at x 620 on a target 640
  // wide, w becomes 20.
  std::int64_t sx = p.x, sy = p.y, w = p.w, h = p.h;
  if (x < 0) {
    sx -= x;
    w += x;
    x = 0;
  }
  if (x + w > tw) w = tw - x;
  if (y < 0) {
    sy -= y;
    h += y;
    y = 0;
  }
  if (y + h > th) h = th - y;
  if (w <= 0 || h <= 0) return false;
  c = PatternCut{static_cast<int>(x),  static_cast<int>(y), static_cast<int>(sx),
                 static_cast<int>(sy), static_cast<int>(w), static_cast<int>(h)};
  return true;
}

}  // namespace

bool TDDraw::SpriteDraw(TDSurface* target) {
  if (!enabled_ || !target) return false;
  const int ox = 0, oy = 0;  // the client area's origin on the screen
  // Lost pages are brought back before any sprite is drawn, and the handler must repaint them, as
  // restoring returns memory without the pixels. One page that stays lost stops all drawing.
  for (int i = 0; i < spritePage_; ++i) {
    TDSurface* page = spPages_[i];
    if (!page || !page->IsLost()) continue;
    if (!page->Restore()) return false;
    if (onSpriteRestore_) onSpriteRestore_(page, i);
  }
  target->IsLostAndRestore();
  DrawSpritesOn(
      [&](int pattern, int x, int y) { SpritePatternWrite(target, pattern, x + ox, y + oy); });
  return true;
}

bool TDDraw::SpritePatternWrite(TDSurface* target, int pattern, int x, int y) {
  if (!enabled_ || pattern < 0 || pattern >= kPatterns || !target || !target->Surface())
    return false;
  const TSpritePattern& p = patterns_[pattern];
  // Nothing to draw is no failure, nor is a pattern that lies wholly outside.
  if (!p.used) return true;
  PatternCut c;
  if (!CutPattern(p, x, y, target->Width(), target->Height(), c)) return true;
  TDSurface* page = p.page >= 0 && p.page < kMaxSpritePages ? spPages_[p.page] : nullptr;
  if (!page || !page->Surface()) return false;
  const std::uint32_t key = page->TLuRGBtoPixel(p.key);
  // Set for each draw, since patterns on one page may have different colours. The colour is first
  // turned into the page's own pixel value.
  page->Surface()->SetColorKey(key, key);
  const DisplayRect dst{c.x, c.y, c.x + c.w, c.y + c.h};
  const DisplayRect src{c.sx, c.sy, c.sx + c.w, c.sy + c.h};
  target->Surface()->Blt(&dst, page->Surface(), &src, platform::kBltKeySrc | platform::kBltAsync);
  return true;
}

// Paints the same sprites into a bitmap in memory, with pages in place of the device's sprite
// pages. The array is indexed by page number, so it must reach the highest page that a used
// pattern names.
bool TDDraw::SpriteDraw(TLuRGBBits* target, TLuRGBBits** pages) {
  if (!enabled_) return false;
  if (!target || !pages || !target->Lock()) return true;
  DrawSpritesOn(
      [&](int pattern, int x, int y) { SpritePatternWrite(target, pages, pattern, x, y); });
  target->Unlock();
  return true;
}

bool TDDraw::SpritePatternWrite(TLuRGBBits* target, TLuRGBBits** pages, int pattern, int x, int y) {
  if (!enabled_ || pattern < 0 || pattern >= kPatterns || !target || !pages) return false;
  const TSpritePattern& p = patterns_[pattern];
  if (!p.used) return true;
  PatternCut c;
  if (!CutPattern(p, x, y, target->Width(), target->Height(), c)) return true;
  TLuRGBBits* page = p.page >= 0 && p.page < kMaxSpritePages ? pages[p.page] : nullptr;
  if (!page) return false;
  // DrawKey takes the RvRGB colour itself, so no conversion or key setting is needed here.
  target->DrawKey(c.x, c.y, page, c.sx, c.sy, c.w, c.h, p.key);
  return true;
}

}  // namespace DirectX
