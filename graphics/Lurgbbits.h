// The pixel buffer: a rectangle of pixels of one depth and format, addressed
// row by row (row y starts at the pixel pointer plus y times the pitch; the
// pitch is negative for rows that lie bottom-up in memory). System memory
// carries a guard area behind the pixels that is checked when the memory is
// given back. Changes are gathered in a modified rectangle and announced
// through OnChange.
//
// Subclasses that keep their pixels elsewhere (DIB sections, display
// surfaces) override Create to ReleaseDC. The pixel pointer and pitch need
// only be valid while the buffer is locked: every drawing operation locks
// around its pixel work, and fails when Lock does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/Rvcpuid.h"
#include "foundation/Rvrect.h"
#include "graphics/Rvrgbeffect.h"
#include "graphics/Rvrgbraw.h"
#include "platform/Classlib.h"
#include "platform/Component.h"

class RvStream;
class TLuAlpha;

// Largest side of a pixel block, and largest block, that the buffers make.
constexpr int kLuMaxSide = 16384;
constexpr std::size_t kLuMaxBlockBytes = std::size_t{1} << 30;

// Bytes of a block of w x h pixels of `bytesPerPixel` bytes; false when a
// side lies outside 1..kLuMaxSide or the block exceeds kLuMaxBlockBytes.
bool LuPixelBlockBytes(int w, int h, int bytesPerPixel, std::size_t& bytes);

// The processor description the pixel code chooses its kernels by.
const CPUID& LuCPUID();

// The names screen definitions give bit depths and pixel formats by.
const platform::TEnumNames& RvBitDepthEnumNames();
const platform::TEnumNames& RvPixFormatEnumNames();

class TLuRGBBits : public TComponent {
 public:
  // Bytes of 0x55 behind the pixels of system memory.
  static constexpr std::size_t kGuardBytes = 256;
  static constexpr unsigned char kGuardByte = 0x55;

  explicit TLuRGBBits(TComponent* owner);
  // Gives back system memory only; a subclass's destructor releases its own.
  ~TLuRGBBits() override;

  // Publishes Width, Height, BitDepth, PixFormat, Reverse and OnChange.
  static const platform::TClassInfo& StaticClass();

  // Published properties.
  int Width() const { return width_; }
  void SetWidth(int w) { Resize(w, height_); }
  int Height() const { return height_; }
  void SetHeight(int h) { Resize(width_, h); }
  RvBitDepth BitDepth() const { return bitDepth_; }
  RvPixFormat PixFormat() const { return pixFormat_; }
  bool Reverse() const { return reverse_; }
  void SetReverse(bool reverse) { reverse_ = reverse; }
  const TNotifyEvent& OnChange() const { return onChange_; }
  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

  // The free 16-byte name; GetID returns all 16 bytes.
  void SetID(const AnsiString& id);
  AnsiString GetID() const;

  bool Created() const { return created_; }
  bool Attached() const { return attached_; }
  bool Locked() const { return locked_; }
  int LockCount() const { return lockCount_; }
  // Valid while locked.
  unsigned char* Bits() const { return bits_; }
  int Pitch() const { return pitch_; }
  // Chooses the _MMX row kernels.
  bool UseMMX() const { return mmx_; }

  // Virtual operations, in the order subclasses know them.
  // Announces the gathered changes (OnChange) and empties the rectangle.
  virtual void ModifiedFlush();
  // Ignored while created; a format that does not fit the new depth becomes
  // the depth's default (and the other way round).
  virtual void SetBitDepth(RvBitDepth depth);
  virtual void SetPixFormat(RvPixFormat format);
  // Makes zeroed pixels of Width x Height; false when created already, the
  // depth and format do not fit, the size is refused or memory runs out.
  virtual bool Create();
  // Unlocks fully, checks the guard, gives the memory back.
  virtual void Release();
  // Not created: stores the size. Created: new zeroed pixels of the new size
  // (refused while locked or attached); nothing is announced.
  virtual bool Resize(int w, int h);
  // A nesting count of pixel access, not a lock between threads.
  virtual bool Lock();
  virtual bool Unlock();
  virtual bool HaveDC();
  virtual bool GetDC(void** dc);
  virtual bool ReleaseDC(void* dc);

  // True when depth (1..4) and format (0..7) are usable; Create and
  // subclasses that take over memory call it.
  bool SetProcs();

  // Modified rectangle and notification.
  void Change();
  void SetModified(const RvRect* r);
  // Inclusive corners in any order.
  void SetModified(int x1, int y1, int x2, int y2);
  void SetModified();
  void ModifiedOff();
  void ModifiedOn();
  void ChgModifiedSw(bool on);
  void GetModifiedRect(RvRect* r) const { *r = modified_; }

  // Raw pixel values of this buffer's format; 0 and black for pfNone.
  std::uint32_t TLuRGBtoPixel(RvRGB colour) const;
  RvRGB PixeltoTLuRGB(std::uint32_t pixel) const;
  // All pixels 0, the whole buffer marked modified.
  void Cls();
  // Widens each cut to how far rect reaches outside bound on its side.
  static void ClipRect(RvRect rect, RvRect bound, int& cutLeft, int& cutTop, int& cutRight, int& cutBottom);
  // A guard check found the guard area changed.
  bool CheckBufferOverRun() const { return overrun_; }

  // Raw primitives: they clip to the buffer, lock around the pixel work and
  // mark nothing modified. Pixel values are raw values of this format;
  // (x, y, w, h) rectangles have exclusive ends, corner forms are inclusive.
  bool LuLine(int x1, int y1, int x2, int y2, std::uint32_t pixel);
  bool LuBoxFill(int x1, int y1, int x2, int y2, std::uint32_t pixel);
  // A pattern in this format; with useKey, pixels equal to key are skipped.
  // Mirrored left-right when Reverse is set.
  bool LuPutPat(int x, int y, int w, int h, const unsigned char* pat, int pitch, bool useKey, std::uint32_t key);
  bool LuPutPatR(int x, int y, int w, int h, const unsigned char* pat, int pitch, bool useKey, std::uint32_t key);
  // Pattern pixels whose bit in the repeating mask (maskW x maskH bits, rows
  // of (maskW + 7) / 8 bytes, most significant bit first) is set.
  bool LuPutPatM(int x, int y, int w, int h, const unsigned char* pat, int pitch, const unsigned char* mask,
                 int maskW, int maskH);
  bool LuPutPatMR(int x, int y, int w, int h, const unsigned char* pat, int pitch, const unsigned char* mask,
                  int maskW, int maskH);
  // Out into a packed pattern of rows w x BitDepth bytes long.
  bool LuGetPat(int x, int y, int w, int h, unsigned char* out);
  bool LuConvert(int x, int y, int w, int h, const unsigned char* src, RvPixFormat srcFormat, int srcPitch);
  bool LuIndexColor(int x, int y, int w, int h, const unsigned char* src, const RGBQUAD* palette, int srcPitch);
  // src1 blended toward src2 by alpha / 128.
  bool LuAlphaBlend(int x, int y, int w, int h, const unsigned char* src1, int pitch1, const unsigned char* src2,
                    int pitch2, int alpha);
  bool LuSaturationAdd(int x, int y, int w, int h, const unsigned char* src, int pitch);
  bool LuSaturationSub(int x, int y, int w, int h, const unsigned char* src, int pitch);
  // A source of any format over the buffer by an alpha array (0 keeps the
  // buffer, 255 takes the source).
  bool LuAlphaMask(int x, int y, int w, int h, const unsigned char* src, int srcPitch, RvPixFormat srcFormat,
                   const unsigned char* alpha, int alphaPitch);
  // By the source's own alpha byte for pf32_8888; other formats copy opaquely.
  bool LuAlphaMask(int x, int y, int w, int h, const unsigned char* src, int srcPitch, RvPixFormat srcFormat);
  // src1 blended toward src2 (both in srcFormat) by the alpha array.
  bool LuAlphaMask(int x, int y, int w, int h, const unsigned char* src1, int pitch1, const unsigned char* src2,
                   int pitch2, RvPixFormat srcFormat, const unsigned char* alpha, int alphaPitch);
  // As the first LuAlphaMask with every alpha scaled by rate / 128.
  bool LuDoubleAlphaMask(int x, int y, int w, int h, const unsigned char* src, int srcPitch, RvPixFormat srcFormat,
                         const unsigned char* alpha, int alphaPitch, int rate);

  // Shapes and copies; each marks what it changed.
  bool PSet(int x, int y, std::uint32_t pixel);
  // 0 outside the buffer or when not created.
  std::uint32_t PGet(int x, int y);
  std::uint32_t TopLeftGet();
  bool Line(int x1, int y1, int x2, int y2, std::uint32_t pixel);
  bool Box(int x1, int y1, int x2, int y2, std::uint32_t pixel);
  bool BoxFill(int x1, int y1, int x2, int y2, std::uint32_t pixel);
  bool PutPat(int x, int y, int w, int h, const unsigned char* pat);
  bool PutPatPitch(int x, int y, int w, int h, const unsigned char* pat, int pitch);
  bool PasPat(int x, int y, int w, int h, const unsigned char* pat, std::uint32_t key);
  bool PasPatPitch(int x, int y, int w, int h, const unsigned char* pat, int pitch, std::uint32_t key);
  bool PasMPat(int x, int y, int w, int h, const unsigned char* pat, const unsigned char* mask, int maskW,
               int maskH);
  bool GetPat(int x, int y, int w, int h, unsigned char* out);
  // Copies between buffers: (sx, sy, w, h) of src lands at (x, y) of this
  // buffer. The source rectangle must lie inside src (ClipDraw clips it);
  // the formats must be compatible.
  bool Draw(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h);
  bool ClipDraw(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h);
  bool DrawKey(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, RvRGB key);
  // Keyed by src's own top-left pixel.
  bool DrawTLKey(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h);
  // Through a 1-bit mask anchored at the source rectangle's top-left pixel.
  bool DrawMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, const unsigned char* mask, int maskW,
                int maskH);

  // Loading pictures (graphics/Lurgbload.cpp): the picture is decoded in this
  // buffer's format and put at (x, y) with PutPat; a buffer that is not
  // created is first made (x + w) x (y + h). False when the picture does not
  // decode, or the buffer cannot be made or drawn.
  bool DrawBmpStream(RvStream* s, int x, int y);
  bool DrawBmpStream(TStream* s, int x, int y);
  bool DrawJpegStream(RvStream* s, int x, int y);
  bool DrawJpegStream(TStream* s, int x, int y);
  bool DrawPngStream(RvStream* s, int x, int y);
  bool DrawPngStream(TStream* s, int x, int y);
  // With an alpha plane (or null), which receives the picture's alpha values
  // at (x, y) (255 for a picture without alpha) and is made like the buffer.
  bool DrawPngStream(RvStream* s, int x, int y, TLuAlpha* alpha);
  bool DrawPngStream(TStream* s, int x, int y, TLuAlpha* alpha);
  // Un-matted from white (LoadPngWhiteMat).
  bool DrawPngWMStream(RvStream* s, int x, int y);
  bool DrawPngWMStream(TStream* s, int x, int y);
  bool DrawPngWMStream(RvStream* s, int x, int y, TLuAlpha* alpha);
  bool DrawPngWMStream(TStream* s, int x, int y, TLuAlpha* alpha);
  // With the game's 256-byte key table.
  bool DrawZbmStream(RvStream* s, int x, int y, const unsigned char* key);
  bool DrawZbmStream(TStream* s, int x, int y, const unsigned char* key);

  // ---- Blends between buffers ----
  // (sx, sy, w, h) of each source lands at (x, y). Source rectangles are
  // clipped to their sources and to the alpha plane read with them (a cut on
  // one side moves every rectangle alike); an empty rest draws nothing and
  // is no failure. Sources are locked while read; on success the destination
  // rectangle is marked modified. Constant alpha runs from 0 (the first
  // source) to 128 (the second), a plane's value from 0 (keep) to 255 (take).
  // Converts from a source of any format.
  bool ConvertCopy(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h);
  // s1 blended toward s2; both compatible with this buffer. Alpha 0 and 128
  // are Draw of s1 and of s2.
  bool AlphaBlend(int x, int y, TLuRGBBits* s1, int sx1, int sy1, TLuRGBBits* s2, int sx2, int sy2, int w, int h,
                  int alpha);
  // This buffer blended toward src.
  bool AlphaBlend(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, int alpha);
  bool SaturationAdd(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h);
  bool SaturationSub(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h);
  // Through a plane read at the source's own position; any source format.
  bool DrawAlphaMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, TLuAlpha* alpha);
  // Through a pf32_8888 source's own alpha byte; other formats copy opaquely.
  bool DrawAlphaMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h);
  // s1 blended toward s2 through a plane read at s2's position; s2 must be
  // compatible with s1, since it is read in s1's format.
  bool DrawAlphaMask(int x, int y, TLuRGBBits* s1, int sx1, int sy1, TLuRGBBits* s2, int sx2, int sy2, int w, int h,
                     TLuAlpha* alpha);
  // As the plane form with every alpha scaled by rate / 128 (0..128).
  bool DrawDoubleAlphaMask(int x, int y, TLuRGBBits* src, int sx, int sy, int w, int h, TLuAlpha* alpha, int rate);
  // 8-bit palette indices; the index array is the caller's to size.
  bool IndexColorCopy(int x, int y, const unsigned char* src, const RGBQUAD* palette, int sx, int sy, int w, int h,
                      int srcPitch);

  // ---- Whole-area effects ----
  // In place over the inclusive corners (any order), clipped to the buffer;
  // the whole buffer is marked modified, also when nothing was left. 16-bit
  // buffers go through a 24-bit work row; 8-bit buffers are refused.
  // Each channel times its tone byte / 128 (blue byte 0), at most 255.
  bool ToneChange(int x1, int y1, int x2, int y2, unsigned long tone);
  // Grey: (blue + green + red) / 3.
  bool Monochrome(int x1, int y1, int x2, int y2);
  // With s = blue + green + red: (blue + s) / 8, (green + s) / 5, (red + s) / 4.
  bool Sepia(int x1, int y1, int x2, int y2);
  // Each colour channel x becomes its complement.
  bool Negative(int x1, int y1, int x2, int y2);
  // A raw pixel of this format laid over (x, y, w, h) through the plane's
  // values from (ax, ay); the rectangle is clipped to the plane (and the
  // buffer).
  bool AlphaFill(int x, int y, unsigned long pixel, int ax, int ay, int w, int h, TLuAlpha* alpha);
  // The same with every alpha scaled by rate / 128 (0..128).
  bool AlphaFillRate(int x, int y, unsigned long pixel, int ax, int ay, int w, int h, TLuAlpha* alpha, int rate);

 protected:
  // Marks the inclusive corners modified; 64-bit so that x + w - 1 never wraps.
  void MarkModified(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);
  // The state after memory was made or taken over: unlocked, nothing
  // pending, the switch on, created.
  void EnterCreated(bool attached);
  // Nothing marked modified, nothing pending, the switch on: the state of
  // new memory.
  void ForgetModified();
  // Compares the guard behind `pixelBytes` of `block`; a changed guard sets
  // the overrun flag and calls the overrun hook.
  void CheckGuard(const unsigned char* block, std::size_t pixelBytes);
  // Address of pixel (x, y); valid while locked.
  unsigned char* PixelAt(int x, int y) const {
    return bits_ + static_cast<std::ptrdiff_t>(y) * pitch_ + static_cast<std::ptrdiff_t>(x) * bitDepth_;
  }

  char id_[16] = {};
  bool created_ = false;
  bool attached_ = false;
  int width_ = 640;
  int height_ = 480;
  RvBitDepth bitDepth_ = bd24;
  RvPixFormat pixFormat_ = pf24_888;
  bool reverse_ = false;
  bool locked_ = false;
  int lockCount_ = 0;
  unsigned char* bits_ = nullptr;
  int pitch_ = 0;
  bool modifiedPending_ = false;
  bool modifiedSwitch_ = true;
  int modifiedOffCount_ = 0;
  TNotifyEvent onChange_;
  RvRect modified_;
  bool mmx_ = false;
  bool overrun_ = false;

 private:
  bool MaskedPut(bool mirror, int x, int y, int w, int h, const unsigned char* pat, int pitch,
                 const unsigned char* mask, int maskW, int maskH);
  bool OntoRows(RvAddProc kernel, int x, int y, int w, int h, const unsigned char* src, int pitch);
  // The frame of the colour effects: row(p, n, bytes) for each row of the
  // clipped corners, p a 24-bit (bytes 3) or 32-bit (bytes 4) row of n pixels.
  template <typename Row>
  bool EffectRows(int x1, int y1, int x2, int y2, Row row);

  bool AlphaMaskRows(int x, int y, int w, int h, const unsigned char* src, int srcPitch, RvPixFormat srcFormat,
                     const unsigned char* alpha, int alphaPitch, RvChannelProc k24, RvChannelProc k32);

  // System memory: pixels followed by the guard; null for a subclass's memory.
  unsigned char* block_ = nullptr;
  std::size_t blockPixelBytes_ = 0;
};

// The process-wide hooks called when a guard check finds a changed guard:
// one for pixel buffers, one for alpha planes. An empty handler removes one.
void SetOnBitsBufferOverRun(TNotifyEvent hook);
void SetOnAlphaBufferOverRun(TNotifyEvent hook);
const TNotifyEvent& OnBitsBufferOverRun();
const TNotifyEvent& OnAlphaBufferOverRun();

// ---------------------------------------------------------------------------
// The 8-bit alpha plane: one byte a pixel, 0 transparent to 255 opaque, rows
// top-down (row y starts at the plane pointer plus y times the pitch). System
// memory is one block of Width x Height values followed by a guard area that
// is checked when the memory is given back; a new plane reads 255 everywhere.
// Subclasses that keep their values elsewhere (DIB sections) override the
// five virtual operations.
//
// Rectangles are (x, y, w, h) with exclusive ends; corner forms take
// inclusive corners in any order, clamped to -32768..32768. Everything is
// clipped to the plane; a rectangle wholly outside is no failure.
class TLuAlpha : public TComponent {
 public:
  static constexpr std::size_t kGuardBytes = 256;
  static constexpr unsigned char kGuardByte = 0x55;

  explicit TLuAlpha(TComponent* owner);
  // Gives back system memory only; a subclass's destructor releases its own.
  ~TLuAlpha() override;

  static const platform::TClassInfo& StaticClass();

  // Published properties.
  int Width() const { return width_; }
  void SetWidth(int w) { Resize(w, height_); }
  int Height() const { return height_; }
  void SetHeight(int h) { Resize(width_, h); }

  // The free 16-byte name; GetID returns all 16 bytes.
  void SetID(const AnsiString& id);
  AnsiString GetID() const;

  bool Created() const { return created_; }
  // Valid while created.
  unsigned char* Bits() const { return bits_; }
  int Pitch() const { return pitch_; }
  bool UseMMX() const { return mmx_; }
  // A guard check found the guard area changed.
  bool CheckBufferOverRun() const { return overrun_; }

  // Virtual operations, in the order subclasses know them.
  // Makes Width x Height values of 255; false when created already, the
  // size is refused or memory runs out.
  virtual bool Create();
  // Checks the guard and gives the memory back; the size stays.
  virtual void Release();
  // Not created: stores the size. Created: new values of 255 (old ones are
  // not carried over).
  virtual bool Resize(int w, int h);
  // System memory has no drawing context.
  virtual bool GetDC(void** dc);
  virtual bool ReleaseDC(void* dc);

  // Whole plane and points.
  void Cls();  // every value 255
  void Fill(unsigned char v);
  bool PSet(int x, int y, unsigned char v);
  // 0 outside the plane or when not created.
  unsigned char PGet(int x, int y) const;

  // Corner forms.
  bool Line(int x1, int y1, int x2, int y2, unsigned char v);
  bool BoxFill(int x1, int y1, int x2, int y2, unsigned char v);
  // Every value v becomes v * rate / 128 (rate 0..128).
  bool ToneDown(int x1, int y1, int x2, int y2, int rate);

  // Raw values in and out, clipped to the plane. GetAlpha leaves the part of
  // dst outside the plane untouched; dst rows are w bytes apart.
  bool PutAlphaPitch(int x, int y, int w, int h, const unsigned char* src, int srcPitch);
  bool PutAlpha(int x, int y, int w, int h, const unsigned char* src);
  bool GetAlpha(int x, int y, int w, int h, unsigned char* dst) const;
  // Widens each cut to how far rect reaches outside bound on its side.
  static void ClipRect(RvRect rect, RvRect bound, int& cutLeft, int& cutTop, int& cutRight, int& cutBottom);

  // Raw rows into the plane (sources are 8-bit arrays with their pitches).
  // src1 blended toward src2 by alpha / 128.
  bool LuAlphaBlend(int x, int y, int w, int h, const unsigned char* src1, int pitch1, const unsigned char* src2,
                    int pitch2, int alpha);
  bool LuSaturationAdd(int x, int y, int w, int h, const unsigned char* src, int pitch);
  bool LuSaturationSub(int x, int y, int w, int h, const unsigned char* src, int pitch);
  // The rule-wipe value of src at offset: s = min(255, src + offset), then
  // (s - 240) * 17 from 240 up, else 0.
  bool LuExtract(int x, int y, int w, int h, const unsigned char* src, int pitch, int offset);
  // min(255, src + v) and max(0, src - v).
  bool LuSAdd(int x, int y, int w, int h, const unsigned char* src, int pitch, int v);
  bool LuSSub(int x, int y, int w, int h, const unsigned char* src, int pitch, int v);

  // Plane to plane: (sx, sy, w, h) of the source lands at (x, y). Draw,
  // Extract, SAdd and SSub refuse a source rectangle not inside the source;
  // the blends clip it.
  bool Draw(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h);
  bool AlphaBlend(int x, int y, TLuAlpha* src1, int sx1, int sy1, TLuAlpha* src2, int sx2, int sy2, int w, int h,
                  int alpha);
  // This plane blended toward src.
  bool AlphaBlend(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h, int alpha);
  bool SaturationAdd(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h);
  bool SaturationSub(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h);
  // offset and v are clamped to 0..255.
  bool Extract(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h, int offset);
  bool SAdd(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h, int v);
  bool SSub(int x, int y, TLuAlpha* src, int sx, int sy, int w, int h, int v);

  // An 8-bit bitmap put at (x, y): as grey values (LoadAlphaStream) or as
  // its raw palette indices (LoadIndexStream). A plane that is not created
  // is first made (x + w) x (y + h), reading 255 outside the picture. False
  // when the picture cannot be read or the plane cannot be made.
  bool LoadAlphaStream(RvStream* s, int x, int y);
  bool LoadAlphaStream(TStream* s, int x, int y);
  bool LoadIndexStream(RvStream* s, int x, int y);
  bool LoadIndexStream(TStream* s, int x, int y);

 protected:
  // Compares the guard behind `values` bytes of `block`; a changed guard
  // sets the overrun flag and calls the alpha-plane overrun hook.
  void CheckGuard(const unsigned char* block, std::size_t values);
  // Address of value (x, y); valid while created.
  unsigned char* At(int x, int y) const { return bits_ + static_cast<std::ptrdiff_t>(y) * pitch_ + x; }

  char id_[16] = {};
  bool created_ = false;
  int width_ = 640;
  int height_ = 480;
  unsigned char* bits_ = nullptr;
  int pitch_ = 0;
  bool mmx_ = false;
  bool overrun_ = false;

 private:
  // Puts decoded values (freed here) at (x, y), making the plane first.
  bool LoadValues(unsigned char* values, int w, int h, int x, int y);
  // One row operation over the clipped rectangle: row(dst, src, n) per row.
  template <typename Row>
  bool Rows(int x, int y, int w, int h, const unsigned char* src, int srcPitch, Row row);
  template <typename Row>
  bool Rows2(int x, int y, int w, int h, const unsigned char* src1, int pitch1, const unsigned char* src2, int pitch2,
             Row row);

  // System memory: values followed by the guard; null for a subclass's memory.
  unsigned char* block_ = nullptr;
  std::size_t blockValues_ = 0;
};

// Composes `under` (read at ux, uy) and `over` (read at ox, oy) into
// `result` at (x, y) as under + (over - under) * rate / 128, and records in
// `weight`, at over's coordinates, how much of each result came from over.
// Points outside under or over count as 0.
bool ComposeAlphaChannel(TLuAlpha* result, int x, int y, TLuAlpha* weight, TLuAlpha* under, int ux, int uy,
                         TLuAlpha* over, int ox, int oy, int w, int h, int rate);
