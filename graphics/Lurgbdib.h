// Pixel buffers and alpha planes whose memory is laid out as a device-
// independent bitmap, so that text output can draw into the same pixels the
// pixel routines read: rows padded to a multiple of 4 bytes, stored bottom-up
// (the default: the pixel pointer is the top row, which lies last in memory,
// and the pitch is negative) or top-down. Each carries the bitmap header that
// describes its memory, and hands out one drawing context at a time over its
// pixels (GetDC, matched by ReleaseDC with the same context).
//
// There is no guard area behind the memory, and a new buffer or plane reads
// 0 everywhere (also a plane, unlike the system-memory plane).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbraw.h"
#include "platform/Component.h"
#include "platform/Drawctx.h"

// Row order of the memory.
enum TDIBDirection : unsigned char { ddBottomUp = 0, ddTopDown = 1 };
extern const platform::TEnumNames kDIBDirectionNames;

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

// The Windows bitmap header, field for field.
struct TLuBitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: bottom-up rows
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = BI_RGB;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(TLuBitmapInfoHeader) == 40);

// One bitmap's memory and the header that describes it: for BI_BITFIELDS the
// red, green and blue masks follow the header; an 8-bit bitmap has a colour
// table of 256 greys.
class TLuDibSection {
 public:
  // False (nothing made) when a side lies outside 1..kLuMaxSide, the bit
  // count is not 8, 16, 24 or 32, or memory runs out. `format` gives the
  // masks of 16- and 32-bit bitmaps.
  static std::unique_ptr<TLuDibSection> Make(int w, int h, int bitCount, RvPixFormat format, TDIBDirection dir);
  ~TLuDibSection();
  TLuDibSection(const TLuDibSection&) = delete;
  TLuDibSection& operator=(const TLuDibSection&) = delete;

  const TLuBitmapInfoHeader& Header() const { return header_; }
  const std::uint32_t* Masks() const { return masks_; }  // red, green, blue
  const RGBQUAD* Colours() const { return colours_; }    // 8-bit only: entry i is grey i
  unsigned char* Memory() const { return memory_; }
  std::size_t Bytes() const { return bytes_; }
  int RowBytes() const { return rowBytes_; }
  // The top row and the step to the next row down.
  unsigned char* TopRow() const;
  int Pitch() const;

 private:
  TLuDibSection() = default;

  TLuBitmapInfoHeader header_;
  std::uint32_t masks_[3] = {};
  RGBQUAD colours_[256] = {};
  unsigned char* memory_ = nullptr;
  std::size_t bytes_ = 0;
  int rowBytes_ = 0;
};

// The one drawing context a bitmap hands out at a time.
class TLuDibContext {
 public:
  // A new context over the pixels into dc; false while one is out.
  bool Get(void** dc, unsigned char* bits, int pitch, int w, int h, platform::DcFormat format,
           platform::Rgb16Masks masks = {});
  // False for another context than the one out; true when none is out.
  bool Release(void* dc);
  // Points a handed-out context at new memory of the same format.
  void Retarget(unsigned char* bits, int pitch, int w, int h);
  void Drop() { dc_.reset(); }

 private:
  std::unique_ptr<platform::DrawContext> dc_;
};

// A pixel buffer of 16, 24 or 32 bits in bitmap memory.
class TLuRGBDib : public TLuRGBBits {
 public:
  explicit TLuRGBDib(TComponent* owner);
  ~TLuRGBDib() override;

  static const platform::TClassInfo& StaticClass();

  // Published. Stored only while not created.
  TDIBDirection Direction() const { return direction_; }
  void SetDirection(TDIBDirection d);

  // A buffer from a screen definition is made once its properties are set.
  void Loaded() override;
  // 8-bit depths and pfNone are ignored: a bitmap buffer has colour pixels.
  void SetBitDepth(RvBitDepth depth) override;
  void SetPixFormat(RvPixFormat format) override;
  // Zeroed pixels of Width x Height in the current depth, format and
  // direction; false when created already or the bitmap cannot be made.
  bool Create() override;
  // Releases a handed-out context, then the memory.
  void Release() override;
  // Not created: stores the size. Created: new zeroed memory (refused while
  // locked or attached); a handed-out context follows it.
  bool Resize(int w, int h) override;
  bool HaveDC() override;
  // dc receives a platform::DrawContext* over the pixels; false when not
  // created or while a context is out.
  bool GetDC(void** dc) override;
  // False for another context than the one handed out.
  bool ReleaseDC(void* dc) override;

  // Makes a bitmap of w x h for the current depth, format and direction,
  // with the address of its top row and its pitch; false (section left as
  // it was) when it cannot be made.
  bool CreateDIB(int w, int h, std::unique_ptr<TLuDibSection>& section, unsigned char** bits, int* pitch);
  // The bitmap while created, else null.
  const TLuDibSection* Section() const { return section_.get(); }

 private:
  TDIBDirection direction_ = ddBottomUp;
  std::unique_ptr<TLuDibSection> section_;
  TLuDibContext dc_;
};

// An alpha plane in 8-bit bitmap memory with a grey colour table, so that
// text output writes its coverage straight into the plane.
class TLuAlphaDib : public TLuAlpha {
 public:
  explicit TLuAlphaDib(TComponent* owner);
  ~TLuAlphaDib() override;

  static const platform::TClassInfo& StaticClass();

  TDIBDirection Direction() const { return direction_; }
  void SetDirection(TDIBDirection d);

  void Loaded() override;
  // Values of 0; false when created already or the bitmap cannot be made.
  bool Create() override;
  void Release() override;
  // Created: new memory of 0 (a handed-out context follows it).
  bool Resize(int w, int h) override;
  bool GetDC(void** dc) override;
  bool ReleaseDC(void* dc) override;

  // An 8-bit bitmap of w x h with the grey colour table.
  bool CreateDIB(int w, int h, std::unique_ptr<TLuDibSection>& section, unsigned char** bits, int* pitch);
  const TLuDibSection* Section() const { return section_.get(); }

 private:
  TDIBDirection direction_ = ddBottomUp;
  std::unique_ptr<TLuDibSection> section_;
  TLuDibContext dc_;
};
