// The pixel buffer's picture loaders: decode in the buffer's own format, make
// the buffer at the picture's size when it has no memory yet, put the picture.
#include <cstdint>
#include <cstdlib>

#include "foundation/Rvstream.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvbmp.h"
#include "graphics/Rvjpeg.h"
#include "graphics/Rvpng.h"
#include "graphics/Rvzbm.h"

namespace {

// What the loaders need of the two kinds of surface they fill: the pixel
// buffer (locked around its pixel work, mirrored with Reverse, changes
// marked) and the alpha plane (none of these).
bool TakesRowsDirectly(const TLuRGBBits& bits) { return !bits.Reverse(); }
bool TakesRowsDirectly(const TLuAlpha&) { return true; }
bool LockRows(TLuRGBBits& bits) { return bits.Lock(); }
bool LockRows(TLuAlpha&) { return true; }
void UnlockRows(TLuRGBBits& bits) { bits.Unlock(); }
void UnlockRows(TLuAlpha&) {}
void MarkDrawn(TLuRGBBits& bits, int x, int y, int w, int h) { bits.SetModified(x, y, x + w - 1, y + h - 1); }
void MarkDrawn(TLuAlpha&, int, int, int, int) {}
bool Put(TLuRGBBits& bits, int x, int y, int w, int h, const unsigned char* rows) {
  return bits.PutPat(x, y, w, h, rows);
}
bool Put(TLuAlpha& plane, int x, int y, int w, int h, const unsigned char* rows) {
  return plane.PutAlpha(x, y, w, h, rows);
}

// Makes a surface that is not created (x + w) x (y + h); false when that
// size is not one it can have or the memory cannot be made.
template <class Surface>
bool MakeRoom(Surface& surface, int x, int y, int w, int h) {
  if (surface.Created()) return true;
  const int64_t right = int64_t{x} + w;
  const int64_t bottom = int64_t{y} + h;
  if (right < 1 || bottom < 1 || right > kLuMaxSide || bottom > kLuMaxSide) return false;
  return surface.Resize(static_cast<int>(right), static_cast<int>(bottom)) && surface.Create();
}

// Where a loader's decoder writes. A surface that this load creates
// receives the rows straight into its memory (it is given back when the
// decode fails, so that it stays as it was); otherwise, and when the picture
// is mirrored, the rows go to a packed array that PutPat or PutAlpha copies
// in, clipped, once the decode has succeeded.
template <class Surface>
class SurfaceTarget final : public rvpicture::RowTarget {
 public:
  SurfaceTarget(Surface& surface, int x, int y) : surface_(surface), x_(x), y_(y) {}
  SurfaceTarget(const SurfaceTarget&) = delete;
  SurfaceTarget& operator=(const SurfaceTarget&) = delete;
  ~SurfaceTarget() { std::free(array_); }

  unsigned char* Begin(int width, int height, int bytesPerPixel, std::ptrdiff_t& pitch) override {
    w_ = width;
    h_ = height;
    if (!surface_.Created() && TakesRowsDirectly(surface_) && x_ >= 0 && y_ >= 0) {
      const int oldWidth = surface_.Width(), oldHeight = surface_.Height();
      if (!MakeRoom(surface_, x_, y_, width, height)) {
        surface_.Resize(oldWidth, oldHeight);
        return nullptr;
      }
      oldWidth_ = oldWidth;
      oldHeight_ = oldHeight;
      made_ = true;
      if (!LockRows(surface_)) return nullptr;
      locked_ = true;
      pitch = surface_.Pitch();
      return surface_.Bits() + static_cast<std::ptrdiff_t>(y_) * pitch +
             static_cast<std::ptrdiff_t>(x_) * bytesPerPixel;
    }
    array_ = static_cast<unsigned char*>(std::malloc(rvpicture::ArrayBytes(width, height, bytesPerPixel)));
    pitch = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    return array_;
  }

  // The loader's result once the decoder has run.
  bool Finish(bool decoded) {
    if (locked_) UnlockRows(surface_);
    locked_ = false;
    if (!decoded || w_ <= 0 || h_ <= 0) {
      if (made_) {
        surface_.Release();
        surface_.Resize(oldWidth_, oldHeight_);
      }
      return false;
    }
    if (made_) {
      MarkDrawn(surface_, x_, y_, w_, h_);
      return true;
    }
    return array_ && MakeRoom(surface_, x_, y_, w_, h_) && Put(surface_, x_, y_, w_, h_, array_);
  }

 private:
  Surface& surface_;
  const int x_;
  const int y_;
  int w_ = 0;
  int h_ = 0;
  unsigned char* array_ = nullptr;
  bool made_ = false;
  bool locked_ = false;
  int oldWidth_ = 0;
  int oldHeight_ = 0;
};

using BufferTarget = SurfaceTarget<TLuRGBBits>;
using PlaneTarget = SurfaceTarget<TLuAlpha>;

// A PNG into the buffer and, when given, its alpha values into the plane;
// false when either cannot be made or drawn.
bool LoadPngInto(TLuRGBBits& bits, TLuAlpha* plane, RvStream* s, int x, int y, bool whiteMat) {
  BufferTarget target(bits, x, y);
  if (!plane)
    return target.Finish(rvpicture::DecodePng(s, bits.PixFormat(), &target, nullptr, whiteMat, nullptr, nullptr));
  PlaneTarget alpha(*plane, x, y);
  const bool decoded = rvpicture::DecodePng(s, bits.PixFormat(), &target, &alpha, whiteMat, nullptr, nullptr);
  const bool drawn = target.Finish(decoded);
  return alpha.Finish(drawn) && drawn;
}

template <class Decode>
bool Load(TLuRGBBits& bits, int x, int y, Decode decode) {
  BufferTarget target(bits, x, y);
  int w = 0, h = 0;
  const bool decoded = decode(&target, &w, &h, bits.PixFormat());
  return target.Finish(decoded);
}

}  // namespace

bool TLuRGBBits::DrawBmpStream(RvStream* s, int x, int y) {
  return Load(*this, x, y, [s](rvpicture::RowTarget* t, int* w, int* h, RvPixFormat f) {
    return rvpicture::DecodeBmp(s, f, t, w, h);
  });
}

bool TLuRGBBits::DrawJpegStream(RvStream* s, int x, int y) {
  return Load(*this, x, y, [s](rvpicture::RowTarget* t, int* w, int* h, RvPixFormat f) {
    return rvpicture::DecodeJpeg(s, f, t, w, h);
  });
}

bool TLuRGBBits::DrawPngStream(RvStream* s, int x, int y) { return LoadPngInto(*this, nullptr, s, x, y, false); }

bool TLuRGBBits::DrawPngStream(RvStream* s, int x, int y, TLuAlpha* alpha) {
  return LoadPngInto(*this, alpha, s, x, y, false);
}

bool TLuRGBBits::DrawPngWMStream(RvStream* s, int x, int y) { return LoadPngInto(*this, nullptr, s, x, y, true); }

bool TLuRGBBits::DrawPngWMStream(RvStream* s, int x, int y, TLuAlpha* alpha) {
  return LoadPngInto(*this, alpha, s, x, y, true);
}

bool TLuRGBBits::DrawZbmStream(RvStream* s, int x, int y, const unsigned char* key) {
  return Load(*this, x, y, [s, key](rvpicture::RowTarget* t, int* w, int* h, RvPixFormat f) {
    return rvpicture::DecodeZbm(s, f, t, w, h, key);
  });
}

// The class-library forms wrap the stream for the call.
bool TLuRGBBits::DrawBmpStream(TStream* s, int x, int y) {
  T2RvStream rs(s);
  return DrawBmpStream(&rs, x, y);
}

bool TLuRGBBits::DrawJpegStream(TStream* s, int x, int y) {
  T2RvStream rs(s);
  return DrawJpegStream(&rs, x, y);
}

bool TLuRGBBits::DrawPngStream(TStream* s, int x, int y) {
  T2RvStream rs(s);
  return DrawPngStream(&rs, x, y);
}

bool TLuRGBBits::DrawPngWMStream(TStream* s, int x, int y) {
  T2RvStream rs(s);
  return DrawPngWMStream(&rs, x, y);
}

bool TLuRGBBits::DrawPngStream(TStream* s, int x, int y, TLuAlpha* alpha) {
  T2RvStream rs(s);
  return DrawPngStream(&rs, x, y, alpha);
}

bool TLuRGBBits::DrawPngWMStream(TStream* s, int x, int y, TLuAlpha* alpha) {
  T2RvStream rs(s);
  return DrawPngWMStream(&rs, x, y, alpha);
}

bool TLuRGBBits::DrawZbmStream(TStream* s, int x, int y, const unsigned char* key) {
  T2RvStream rs(s);
  return DrawZbmStream(&rs, x, y, key);
}
