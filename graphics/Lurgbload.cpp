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

// Makes a buffer that is not created (x + w) x (y + h); false when that size
// is not one a buffer can have or the memory cannot be made.
bool MakeRoom(TLuRGBBits& bits, int x, int y, int w, int h) {
  if (bits.Created()) return true;
  const int64_t right = int64_t{x} + w;
  const int64_t bottom = int64_t{y} + h;
  if (right < 1 || bottom < 1 || right > kLuMaxSide || bottom > kLuMaxSide) return false;
  return bits.Resize(static_cast<int>(right), static_cast<int>(bottom)) && bits.Create();
}

// Where a loader's decoder writes. A buffer that this load creates receives
// the rows straight into its memory (it is given back when the decode
// fails, so that the buffer stays as it was); otherwise, and when the
// picture is mirrored, the rows go to a packed array that PutPat copies in,
// clipped, once the decode has succeeded.
class BufferTarget final : public rvpicture::RowTarget {
 public:
  BufferTarget(TLuRGBBits& bits, int x, int y) : bits_(bits), x_(x), y_(y) {}
  BufferTarget(const BufferTarget&) = delete;
  BufferTarget& operator=(const BufferTarget&) = delete;
  ~BufferTarget() { std::free(array_); }

  unsigned char* Begin(int width, int height, int bytesPerPixel, std::ptrdiff_t& pitch) override {
    w_ = width;
    h_ = height;
    if (!bits_.Created() && !bits_.Reverse() && x_ >= 0 && y_ >= 0) {
      const int oldWidth = bits_.Width(), oldHeight = bits_.Height();
      if (!MakeRoom(bits_, x_, y_, width, height)) {
        bits_.Resize(oldWidth, oldHeight);
        return nullptr;
      }
      oldWidth_ = oldWidth;
      oldHeight_ = oldHeight;
      made_ = true;
      if (!bits_.Lock()) return nullptr;
      locked_ = true;
      pitch = bits_.Pitch();
      return bits_.Bits() + static_cast<std::ptrdiff_t>(y_) * pitch + static_cast<std::ptrdiff_t>(x_) * bytesPerPixel;
    }
    array_ = static_cast<unsigned char*>(std::malloc(rvpicture::ArrayBytes(width, height, bytesPerPixel)));
    pitch = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    return array_;
  }

  // The loader's result once the decoder has run.
  bool Finish(bool decoded) {
    if (locked_) bits_.Unlock();
    locked_ = false;
    if (!decoded || w_ <= 0 || h_ <= 0) {
      if (made_) {
        bits_.Release();
        bits_.Resize(oldWidth_, oldHeight_);
      }
      return false;
    }
    if (made_) {
      bits_.SetModified(x_, y_, x_ + w_ - 1, y_ + h_ - 1);
      return true;
    }
    return array_ && MakeRoom(bits_, x_, y_, w_, h_) && bits_.PutPat(x_, y_, w_, h_, array_);
  }

 private:
  TLuRGBBits& bits_;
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

// The same for an alpha plane, which has no lock, no modified rectangle and
// no mirroring.
bool MakeRoom(TLuAlpha& plane, int x, int y, int w, int h) {
  if (plane.Created()) return true;
  const int64_t right = int64_t{x} + w;
  const int64_t bottom = int64_t{y} + h;
  if (right < 1 || bottom < 1 || right > kLuMaxSide || bottom > kLuMaxSide) return false;
  return plane.Resize(static_cast<int>(right), static_cast<int>(bottom)) && plane.Create();
}

class PlaneTarget final : public rvpicture::RowTarget {
 public:
  PlaneTarget(TLuAlpha& plane, int x, int y) : plane_(plane), x_(x), y_(y) {}
  PlaneTarget(const PlaneTarget&) = delete;
  PlaneTarget& operator=(const PlaneTarget&) = delete;
  ~PlaneTarget() { std::free(array_); }

  unsigned char* Begin(int width, int height, int, std::ptrdiff_t& pitch) override {
    w_ = width;
    h_ = height;
    if (!plane_.Created() && x_ >= 0 && y_ >= 0) {
      const int oldWidth = plane_.Width(), oldHeight = plane_.Height();
      if (!MakeRoom(plane_, x_, y_, width, height)) {
        plane_.Resize(oldWidth, oldHeight);
        return nullptr;
      }
      oldWidth_ = oldWidth;
      oldHeight_ = oldHeight;
      made_ = true;
      pitch = plane_.Pitch();
      return plane_.Bits() + static_cast<std::ptrdiff_t>(y_) * pitch + x_;
    }
    array_ = static_cast<unsigned char*>(std::malloc(rvpicture::ArrayBytes(width, height, 1)));
    pitch = width;
    return array_;
  }

  bool Finish(bool decoded) {
    if (!decoded || w_ <= 0 || h_ <= 0) {
      if (made_) {
        plane_.Release();
        plane_.Resize(oldWidth_, oldHeight_);
      }
      return false;
    }
    if (made_) return true;
    return array_ && MakeRoom(plane_, x_, y_, w_, h_) && plane_.PutAlpha(x_, y_, w_, h_, array_);
  }

 private:
  TLuAlpha& plane_;
  const int x_;
  const int y_;
  int w_ = 0;
  int h_ = 0;
  unsigned char* array_ = nullptr;
  bool made_ = false;
  int oldWidth_ = 0;
  int oldHeight_ = 0;
};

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
