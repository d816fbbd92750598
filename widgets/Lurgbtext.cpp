/*
 * Renders one line of text into a buffer and hands that buffer to the base panel. MakeBuffer sets
 * the format, CreateBuffer makes either a colour-keyed picture or a coverage plane with a
 * double-size work plane, MakeTextFont fits the font to the mode, and DrawText fills the pixels.
 * Until bufferMade_ is set the setters render nothing; afterwards each redoes what its value
 * affects, from a repaint mark up to new buffers. In antialiased mode the colour is laid on in
 * CallOnDraw, so the plane holds coverage alone.
 */
#include "widgets/Lurgbtext.h"

#include <algorithm>
#include <new>

#include "graphics/Lurgbdib.h"
#include "platform/Drawctx.h"

const platform::TClassInfo& TLuRGBText::StaticClass() {
  using T = TLuRGBText;
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T, TLuRGBPanel>("TLuRGBText")
          .String("Text", &T::GetText, &T::SetText)
          .Bool("AntiAliase", &T::GetAntiAliase, &T::SetAntiAliase)
          .Int("TextColorRed", &T::GetTextColorRed, &T::SetTextColorRed)
          .Int("TextColorGreen", &T::GetTextColorGreen, &T::SetTextColorGreen)
          .Int("TextColorBlue", &T::GetTextColorBlue, &T::SetTextColorBlue)
          .Int("FontSize", &T::GetFontSize, &T::SetFontSize)
          .Object("Font", &T::GetFont)
          .Bool("Centering", &T::GetCentering, &T::SetCentering)
          .Int("AAShade", &T::GetAAShade, &T::SetAAShade)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBText)

namespace {

// "ＭＳ ゴシック" in code page 932.
const char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

}  // namespace

TLuRGBText::TLuRGBText(TComponent* owner) : TLuRGBPanel(owner) {
  Init();
}

TLuRGBText::TLuRGBText(TComponent* owner, TLuRGBPanel* parent) : TLuRGBPanel(owner, parent) {
  Init();
}

void TLuRGBText::Init() {
  SetSizeX(160);
  SetSizeY(24);
  SetAutoSize(false);
  textFont_.SetQuality(RvFontQuality::NonAntialiased);
  font_ = std::make_unique<TFont>();
  font_->SetName(kGothic);
  font_->SetPitch(fpFixed);
  font_->SetHeight(-24);
}

TLuRGBText::~TLuRGBText() {
  DeleteBuffers();
  textFont_.Release();
}

void TLuRGBText::DeleteBuffers() {
  // Owned components: deleting one takes it off this panel's list.
  delete textDib_;
  textDib_ = nullptr;
  delete textAlpha_;
  textAlpha_ = nullptr;
  delete textAlphaDib_;
  textAlphaDib_ = nullptr;
}

bool TLuRGBText::MakeBuffer(RvPixFormat format) {
  // Stored first because CreateBuffer reads it. The DrawText below is needed for a first build,
  // which CreateBuffer does not render; after a failure bufferMade_ is false and DrawText returns
  // at once.
  bufferFormat_ = format;
  const bool made = CreateBuffer();
  DrawText();
  return made;
}

bool TLuRGBText::CreateBuffer() {
  // Remembered here because ReleaseBuffer clears the flag, and the end of this method needs to
  // know whether to render again.
  const bool wasMade = bufferMade_;
  if (wasMade) ReleaseBuffer();
  const int w = GetSizeX(), h = GetSizeY();
  if (antiAliase_) {
    // The work plane has four samples for each final pixel: a panel of 160 x 24 needs 320 x 48.
    // The sides are compared with half of kLuMaxSide before they are doubled.
    textAlpha_ = new (std::nothrow) TLuAlpha(this);
    textAlphaDib_ = new (std::nothrow) TLuAlphaDib(this);
    // A size the planes refuse counts as a plane without pixels.
    const bool ok = textAlpha_ && textAlphaDib_ && textAlpha_->Resize(w, h) &&
                    textAlpha_->Create() && w <= kLuMaxSide / 2 && h <= kLuMaxSide / 2 &&
                    textAlphaDib_->Resize(2 * w, 2 * h) && textAlphaDib_->Create();
    if (!ok) {
      DeleteBuffers();
      return false;
    }
    AssignAlpha(textAlpha_);
    AssignMaskMode(mmAlpha);
  } else {
    textDib_ = new (std::nothrow) TLuRGBDib(this);
    if (!textDib_) return false;
    textDib_->SetPixFormat(bufferFormat_);
    if (!textDib_->Resize(w, h) || !textDib_->Create()) {
      DeleteBuffers();
      return false;
    }
    AssignImage(textDib_);
    AssignMaskMode(mmColorKey);
    AssignColorKey(RvRGB(static_cast<std::uint32_t>(keyColor_)));
  }
  MakeTextFont();
  bufferMade_ = true;
  if (wasMade) DrawText();
  return true;
}

void TLuRGBText::ReleaseBuffer() {
  // The panel lets go of the buffers before they are deleted, so it is not left holding pointers
  // to freed objects.
  AssignImage(nullptr);
  AssignAlpha(nullptr);
  DeleteBuffers();
  textFont_.Release();
  bufferMade_ = false;
}

void TLuRGBText::MakeTextFont() {
  textFont_.Release();
  // A size of 24 gives a height of -48 when antialiased and -24 when plain. FontSize and the fixed
  // pitch override what Font holds, because the centring in DrawText relies on both. Smoothing by
  // the font itself stays off: in plain mode blended edges would not match the key colour and
  // would show as a fringe, and in the other mode the 2 x 2 reduction does the smoothing.
  font_->SetHeight(antiAliase_ ? -2 * fontSize_ : -fontSize_);
  font_->SetPitch(fpFixed);
  textFont_.CopyFromTFont(font_.get(), RvFontQuality::NonAntialiased);
  textFont_.Create();
}

void TLuRGBText::DrawText() {
  if (!bufferMade_) return;
  const int n = text_.Length();
  int x = 0, y = 0;
  if (centering_) {
    // Every byte is half a character height wide in a fixed-pitch face.
    const long long width = static_cast<long long>(n) * (fontSize_ / 2);
    // Four bytes at size 24 are 48 wide, so in a panel of 160 x starts at 56. Text wider than the
    // panel gets a negative x and is cut at both ends. The lower bound keeps 2 * x, used for the
    // work plane, within an int.
    x = static_cast<int>(std::clamp<long long>((GetSizeX() - width) / 2, -0x40000000, 0x40000000));
    y = (GetSizeY() - fontSize_) / 2;
  }
  if (antiAliase_ && textAlpha_ && textAlphaDib_) {
    // Removes the previous text. If no DC can be had, the reduction below still runs and leaves an
    // empty plane.
    textAlphaDib_->Fill(0);
    void* dc = nullptr;
    if (textAlphaDib_->GetDC(&dc)) {
      if (textFont_.StartTextOut(static_cast<platform::DrawContext*>(dc), 0xFFFFFF)) {
        textFont_.Write(2 * x, 2 * y, text_.c_str(), n);
        textFont_.EndTextOut();
      }
      textAlphaDib_->ReleaseDC(dc);
    }
    // Each value is the coverage of its 2 x 2 samples, at the chosen strength.
    const int w = std::min(textAlpha_->Width(), textAlphaDib_->Width() / 2);
    const int h = std::min(textAlpha_->Height(), textAlphaDib_->Height() / 2);
    for (int py = 0; py < h; ++py) {
      const unsigned char* s0 =
          textAlphaDib_->Bits() + static_cast<std::ptrdiff_t>(2 * py) * textAlphaDib_->Pitch();
      const unsigned char* s1 = s0 + textAlphaDib_->Pitch();
      unsigned char* out =
          textAlpha_->Bits() + static_cast<std::ptrdiff_t>(py) * textAlpha_->Pitch();
      for (int px = 0; px < w; ++px) {
        const int s = s0[2 * px] + s0[2 * px + 1] + s1[2 * px] + s1[2 * px + 1];
        // With two of four samples at 255 the sum is 510, which gives 127 at shade 0, 191 at shade
        // 1 and 255 at shade 2. The stronger shades pass 255 on fuller pixels, hence the limit.
        int v = s / 4;
        if (aaShade_ == 1) v = std::min(255, 3 * s / 8);
        if (aaShade_ == 2) v = std::min(255, s / 2);
        out[px] = static_cast<unsigned char>(v);
      }
    }
  } else if (!antiAliase_ && textDib_) {
    // The whole picture starts as the key colour, so only the pixels the glyphs cover remain
    // visible through the colour key.
    const std::uint32_t key = textDib_->TLuRGBtoPixel(RvRGB(static_cast<std::uint32_t>(keyColor_)));
    textDib_->BoxFill(0, 0, textDib_->Width() - 1, textDib_->Height() - 1, key);
    void* dc = nullptr;
    if (textDib_->GetDC(&dc)) {
      if (textFont_.StartTextOut(static_cast<platform::DrawContext*>(dc), textColor_)) {
        textFont_.Write(x, y, text_.c_str(), n);
        textFont_.EndTextOut();
      }
      textDib_->ReleaseDC(dc);
    }
  }
  SetModify();
}

void TLuRGBText::ChangeState() {
  if (GetCreated() && GetVisible()) SetModify();
}

void TLuRGBText::SetText(const RvString& text) {
  text_ = text;
  if (bufferMade_) DrawText();
}

void TLuRGBText::SetAntiAliase(bool on) {
  if (on == antiAliase_) return;
  antiAliase_ = on;
  // The two modes use different buffers, so the old ones are released and new ones made;
  // CreateBuffer then renders the text itself.
  if (bufferMade_) CreateBuffer();
}

void TLuRGBText::SetTextColor(unsigned long value) {
  if (value == textColor_) return;
  textColor_ = value;
  // Flipping all 24 bits means the key can never equal the text colour: 0x102030 gives 0xEFDFCF.
  // Otherwise the text itself would become transparent.
  keyColor_ = value ^ 0xFFFFFF;
  AssignColorKey(RvRGB(static_cast<std::uint32_t>(keyColor_)));
  if (!bufferMade_) return;
  if (antiAliase_) {
    SetModify();  // the colour is laid on at drawing time
  } else {
    // Here the pixels hold both the text colour and the key colour, so both must be drawn again.
    DrawText();
  }
}

void TLuRGBText::SetTextColorRed(int v) {
  SetTextColor((textColor_ & ~0xFF0000ul) | (static_cast<unsigned long>(v & 0xFF) << 16));
}
void TLuRGBText::SetTextColorGreen(int v) {
  SetTextColor((textColor_ & ~0x00FF00ul) | (static_cast<unsigned long>(v & 0xFF) << 8));
}
void TLuRGBText::SetTextColorBlue(int v) {
  SetTextColor((textColor_ & ~0x0000FFul) | static_cast<unsigned long>(v & 0xFF));
}

void TLuRGBText::SetFontSize(int n) {
  // Even sizes keep fontSize_ / 2, the width of one byte, a whole number. Rounding comes before
  // the comparison, so 25 on top of 24 changes nothing.
  n &= ~1;
  if (n == fontSize_) return;
  fontSize_ = n;
  if (bufferMade_) {
    MakeTextFont();
    DrawText();
  }
}

void TLuRGBText::SetFont(TFont* f) {
  // The height and pitch taken from f last only until MakeTextFont, which sets both again.
  font_->Assign(f);
  if (bufferMade_) {
    MakeTextFont();
    DrawText();
  }
}

void TLuRGBText::SetCentering(bool on) {
  if (on == centering_) return;
  centering_ = on;
  if (bufferMade_) DrawText();
}

void TLuRGBText::SetAAShade(int n) {
  if (n < 0 || n > 2 || n == aaShade_) return;
  aaShade_ = n;
  if (bufferMade_) DrawText();
}

bool TLuRGBText::CallOnDraw(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) {
  // A handler that returns true replaces the drawing below altogether.
  const bool handled = OnDraw ? OnDraw(this, dest, x, y, sx, sy, dx, dy) : false;
  if (handled || !antiAliase_) return handled;
  TLuAlpha* alpha = GetAlpha();
  if (alpha == nullptr) return false;
  // The plane is divided into GetNumBlock() blocks stacked top to bottom, and the one at
  // GetBlockIndex() is drawn. A height of 48 with 2 blocks gives bh 24, so block 1 starts at row
  // 24.
  const int bh = alpha->Height() / GetNumBlock();
  int w = dx;
  // Keeps the area inside the block: with a width of 160, sx 150 and dx 20 leave w 10. The sum is
  // taken in 64 bits so that large arguments cannot wrap.
  if (static_cast<long long>(sx) + dx > alpha->Width()) w = alpha->Width() - sx;
  int h = dy;
  if (static_cast<long long>(sy) + dy > bh) h = bh - sy;
  if (w > 0 && h > 0) {
    // The colour as a raw pixel of dest (the same value for 24 and 32 bits).
    const std::uint32_t pixel = dest->TLuRGBtoPixel(RvRGB(static_cast<std::uint32_t>(textColor_)));
    dest->AlphaFillRate(x, y, pixel, sx, sy + bh * GetBlockIndex(), w, h, alpha, 128);
  }
  // True even when clipping left nothing to draw, since the text counts as handled.
  return true;
}
