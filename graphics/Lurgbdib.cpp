/*
 * Builds zeroed bitmap memory and puts a pixel buffer and an alpha plane on top of it, each able
 * to lend out a drawing context over its pixels. Creation runs from Create through CreateDIB and
 * TLuDibSection::Make to TakeSection, which passes on the section with its top-row address and
 * pitch. bits_ points into memory that section_ owns, so Create, Resize and Release change the two
 * together. A lent context points at the same memory, so it is redirected or dropped before that
 * memory is freed.
 */
#include "graphics/Lurgbdib.h"

#include <cstdlib>
#include <utility>

const platform::TEnumNames kDIBDirectionNames{{{"ddBottomUp", ddBottomUp}, {"ddTopDown", ddTopDown}}};

// ---------------------------------------------------------------------------
// Bitmap memory.

std::unique_ptr<TLuDibSection> TLuDibSection::Make(int w, int h, int bitCount, RvPixFormat format,
                                                   TDIBDirection dir) {
  if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return nullptr;
  std::size_t packed = 0;
  // Only the verdict on the size counts here; the block allocated below is larger when rows need
  // padding.
  if (!LuPixelBlockBytes(w, h, bitCount / 8, packed)) return nullptr;
  // Rows padded to 4 bytes; w is at most kLuMaxSide, so this cannot wrap.
  const int rowBytes = (bitCount / 8 * w + 3) & ~3;
  // Widened before multiplying, so the product is not formed in int. A 5-pixel row at 24 bits
  // takes 15 bytes, padded to (15 + 3) & ~3 = 16; with 4 rows that makes 64 bytes.
  const std::size_t bytes = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(h);
  std::unique_ptr<TLuDibSection> s(new TLuDibSection);
  // calloc supplies the zeroed pixels, and the destructor's free is its counterpart. If it fails,
  // the half-built section is destroyed with a null pointer, which free accepts.
  s->memory_ = static_cast<unsigned char*>(std::calloc(bytes, 1));
  if (!s->memory_) return nullptr;
  s->bytes_ = bytes;
  s->rowBytes_ = rowBytes;
  TLuBitmapInfoHeader& hd = s->header_;
  hd.biWidth = w;
  // The sign of the height is the only record of the row order; TopRow and Pitch read it back from
  // here.
  hd.biHeight = dir == ddTopDown ? -h : h;
  hd.biBitCount = static_cast<std::uint16_t>(bitCount);
  hd.biSizeImage = static_cast<std::uint32_t>(bytes);
  if (bitCount == 8) {
    hd.biCompression = BI_RGB;
    hd.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) {
      const auto g = static_cast<unsigned char>(i);
      // Index and brightness are the same number, so a stored byte of 200 shows as the grey 200,
      // 200, 200.
      s->colours_[i] = RGBQUAD{g, g, g, 0};
    }
  } else if (bitCount == 24) {
    hd.biCompression = BI_RGB;
  } else {
    // The alpha mask is not part of the bitmap's description.
    hd.biCompression = BI_BITFIELDS;
    // A format beyond 7 takes the masks of pfNone rather than indexing further into the table.
    const RvPixFormat f = format <= 7 ? format : pfNone;
    s->masks_[0] = RGBBitMask[f][0];
    s->masks_[1] = RGBBitMask[f][1];
    s->masks_[2] = RGBBitMask[f][2];
  }
  return s;
}

TLuDibSection::~TLuDibSection() { std::free(memory_); }

unsigned char* TLuDibSection::TopRow() const {
  if (header_.biHeight < 0) return memory_;
  // Bottom-up memory starts with the lowest row. With 4 rows of 16 bytes the top row is at offset
  // 48, and three steps of pitch -16 lead back to offset 0.
  return memory_ + static_cast<std::size_t>(rowBytes_) * static_cast<std::size_t>(header_.biHeight - 1);
}

int TLuDibSection::Pitch() const { return header_.biHeight < 0 ? rowBytes_ : -rowBytes_; }

namespace {

platform::DcFormat ContextFormat(RvBitDepth depth) {
  switch (depth) {
    case bd16: return platform::DcFormat::Rgb16;
    case bd24: return platform::DcFormat::Bgr24;
    default: return platform::DcFormat::Bgrx32;
  }
}

platform::Rgb16Masks ContextMasks(RvPixFormat format) {
  const RvPixFormat f = format <= 7 ? format : pfNone;
  return platform::Rgb16Masks{static_cast<std::uint16_t>(RGBBitMask[f][0]), static_cast<std::uint16_t>(RGBBitMask[f][1]),
                              static_cast<std::uint16_t>(RGBBitMask[f][2])};
}

}  // namespace

bool TLuDibContext::Get(void** dc, unsigned char* bits, int pitch, int w, int h, platform::DcFormat format,
                        platform::Rgb16Masks masks) {
  // Refusing while a context is out leaves the caller's pointer untouched and the lent context
  // alive.
  if (!dc || dc_) return false;
  dc_ = std::make_unique<platform::DrawContext>(bits, pitch, w, h, format, masks);
  *dc = dc_.get();
  return true;
}

bool TLuDibContext::Release(void* dc) {
  // This also lets a caller hand back a context that Drop has already destroyed: the pointer is
  // not looked at.
  if (!dc_) return true;
  if (dc != dc_.get()) return false;
  dc_.reset();
  return true;
}

void TLuDibContext::Retarget(unsigned char* bits, int pitch, int w, int h) {
  // The context object itself stays, so the pointer its holder has remains valid across a resize.
  if (dc_) dc_->Retarget(bits, pitch, w, h);
}

namespace {

// Hands a bitmap that was made over to `section`, with the address of its
// top row and its pitch; false (all left as it was) when none was made.
bool TakeSection(std::unique_ptr<TLuDibSection> made, std::unique_ptr<TLuDibSection>& section, unsigned char** bits,
                 int* pitch) {
  if (!made) return false;
  *bits = made->TopRow();
  *pitch = made->Pitch();
  // Must come after the reads above, since made is null once moved from. The pixel address stays
  // good because only ownership of the section changes hands.
  section = std::move(made);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLuRGBDib

const platform::TClassInfo& TLuRGBDib::StaticClass() {
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TLuRGBDib, TLuRGBBits>("TLuRGBDib")
          .Enum("Direction", kDIBDirectionNames, &TLuRGBDib::Direction, &TLuRGBDib::SetDirection)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBDib)

TLuRGBDib::TLuRGBDib(TComponent* owner) : TLuRGBBits(owner) {}

// Runs while section_ and dc_ still exist, so locks are undone and bits_ is cleared before the
// base destructor starts.
TLuRGBDib::~TLuRGBDib() { TLuRGBDib::Release(); }

void TLuRGBDib::SetDirection(TDIBDirection d) {
  // The stored pitch and top row follow from the direction, so it is frozen while memory exists.
  // Values outside the two enumerators are ignored.
  if (!created_ && (d == ddBottomUp || d == ddTopDown)) direction_ = d;
}

void TLuRGBDib::Loaded() {
  TLuRGBBits::Loaded();
  // The result is dropped: with no usable size or format the buffer simply stays uncreated.
  Create();
}

void TLuRGBDib::SetBitDepth(RvBitDepth depth) {
  if (depth == bdNone || depth == bd8) return;
  TLuRGBBits::SetBitDepth(depth);
}

void TLuRGBDib::SetPixFormat(RvPixFormat format) {
  if (format == pfNone) return;
  TLuRGBBits::SetPixFormat(format);
}

bool TLuRGBDib::CreateDIB(int w, int h, std::unique_ptr<TLuDibSection>& section, unsigned char** bits, int* pitch) {
  // The depth's value counts bytes per pixel, so 3 becomes 24 bits.
  return TakeSection(TLuDibSection::Make(w, h, 8 * bitDepth_, pixFormat_, direction_), section, bits, pitch);
}

bool TLuRGBDib::Create() {
  if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_)) return false;
  if (width_ > 0 && height_ > 0 && bitDepth_ >= bd16 && bitDepth_ <= bd32 && pixFormat_ >= 1 && pixFormat_ <= 7) {
    if (!CreateDIB(width_, height_, section_, &bits_, &pitch_)) return false;
    // On failure the bitmap is given up again and bits_ cleared, so the uncreated buffer keeps no
    // pointer into freed memory.
    if (!SetProcs()) {
      section_.reset();
      bits_ = nullptr;
      return false;
    }
    EnterCreated(false);
  }
  // False when the size, depth or format above was out of range, as nothing was made.
  return created_;
}

void TLuRGBDib::Release() {
  if (!created_) return;
  // Repeats until no lock is left; the break prevents an endless loop when Unlock refuses.
  while (locked_)
    if (!Unlock()) break;
  // The context goes first because it draws into the memory that section_ frees next.
  dc_.Drop();
  section_.reset();
  bits_ = nullptr;
  created_ = false;
}

bool TLuRGBDib::Resize(int w, int h) {
  if (w < 1 || h < 1) return false;
  if (!created_) return TLuRGBBits::Resize(w, h);
  if (attached_ || locked_) return false;
  // The new bitmap is built in locals, so a failure leaves the old pixels, size and context in
  // use. Old pixels are not copied over.
  std::unique_ptr<TLuDibSection> next;
  unsigned char* bits = nullptr;
  int pitch = 0;
  if (!CreateDIB(w, h, next, &bits, &pitch)) return false;
  // Must precede the move into section_, which frees the old memory the context still points at.
  dc_.Retarget(bits, pitch, w, h);
  section_ = std::move(next);
  bits_ = bits;
  pitch_ = pitch;
  ForgetModified();  // nothing of the old size stays marked
  width_ = w;
  height_ = h;
  return true;
}

bool TLuRGBDib::HaveDC() { return true; }

bool TLuRGBDib::GetDC(void** dc) {
  return created_ && dc_.Get(dc, bits_, pitch_, width_, height_, ContextFormat(bitDepth_), ContextMasks(pixFormat_));
}

bool TLuRGBDib::ReleaseDC(void* dc) { return dc_.Release(dc); }

// ---------------------------------------------------------------------------
// TLuAlphaDib

const platform::TClassInfo& TLuAlphaDib::StaticClass() {
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TLuAlphaDib, TLuAlpha>("TLuAlphaDib")
          .Enum("Direction", kDIBDirectionNames, &TLuAlphaDib::Direction, &TLuAlphaDib::SetDirection)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TLuAlphaDib)

TLuAlphaDib::TLuAlphaDib(TComponent* owner) : TLuAlpha(owner) {}

TLuAlphaDib::~TLuAlphaDib() { TLuAlphaDib::Release(); }

void TLuAlphaDib::SetDirection(TDIBDirection d) {
  if (!created_ && (d == ddBottomUp || d == ddTopDown)) direction_ = d;
}

void TLuAlphaDib::Loaded() {
  TLuAlpha::Loaded();
  Create();
}

bool TLuAlphaDib::CreateDIB(int w, int h, std::unique_ptr<TLuDibSection>& section, unsigned char** bits,
                            int* pitch) {
  // The depth is fixed at 8 bits, where Make fills the grey table and never consults the format.
  return TakeSection(TLuDibSection::Make(w, h, 8, pfNone, direction_), section, bits, pitch);
}

bool TLuAlphaDib::Create() {
  if (created_) return false;
  // created_ is set only after CreateDIB succeeds; on failure section_ and bits_ keep their
  // values.
  if (width_ > 0 && height_ > 0 && CreateDIB(width_, height_, section_, &bits_, &pitch_)) created_ = true;
  return created_;
}

void TLuAlphaDib::Release() {
  if (!created_) return;
  // As in the pixel buffer, the context is dropped before its memory.
  dc_.Drop();
  section_.reset();
  bits_ = nullptr;
  created_ = false;
}

bool TLuAlphaDib::Resize(int w, int h) {
  if (w < 1 || h < 1) return false;
  if (!created_) return TLuAlpha::Resize(w, h);
  std::unique_ptr<TLuDibSection> next;
  unsigned char* bits = nullptr;
  int pitch = 0;
  if (!CreateDIB(w, h, next, &bits, &pitch)) return false;
  // Redirects a lent context while both the old and the new memory exist; the move below frees the
  // old.
  dc_.Retarget(bits, pitch, w, h);
  section_ = std::move(next);
  bits_ = bits;
  pitch_ = pitch;
  width_ = w;
  height_ = h;
  return true;
}

bool TLuAlphaDib::GetDC(void** dc) {
  // One byte per pixel matches the plane's 8-bit memory, and the colour masks are left at their
  // default.
  return created_ && dc_.Get(dc, bits_, pitch_, width_, height_, platform::DcFormat::Gray8);
}

bool TLuAlphaDib::ReleaseDC(void* dc) { return dc_.Release(dc); }
