// TLuRGBText: a panel that shows one line of text, rendered once into a
// buffer of its own whenever the text or its look changes. Plain text lies
// in a pixel buffer over a key colour and is put through the colour key;
// antialiased text is drawn at twice the size with two colours and reduced
// 2 x 2 into an alpha plane, through which the text colour is laid over
// what lies beneath. Screens call MakeBuffer once the panel is set up; until
// then it shows nothing of its own.
//
// The text is 8-bit in code page 932. Positions assume a fixed-pitch face in
// which every byte is half a character height wide.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Rvfont.h"
#include "foundation/Rvstring.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbraw.h"
#include "platform/Tfont.h"
#include "widgets/Lurgbpanel.h"

class TLuRGBDib;
class TLuAlphaDib;

class TLuRGBText : public TLuRGBPanel {
 public:
  // 160 x 24, no automatic size, white text of 24 pixels in "ＭＳ ゴシック".
  explicit TLuRGBText(TComponent* owner);
  TLuRGBText(TComponent* owner, TLuRGBPanel* parent);
  // Deletes the buffers and the font.
  ~TLuRGBText() override;

  static const platform::TClassInfo& StaticClass();

  // Builds the buffer for the format and renders the text into it; false
  // when a buffer cannot be made (the panel then has none).
  bool MakeBuffer(RvPixFormat format);
  // Builds the buffer of the panel's present size for the present mode
  // (rendering again when one was made before); false when it cannot.
  bool CreateBuffer();
  void ReleaseBuffer();
  // The output font from Font at FontSize (twice that when antialiased).
  void MakeTextFont();
  // Renders the text into the buffer; nothing without one.
  void DrawText();
  // Marks the panel dirty when it is created and visible.
  void ChangeState();

  bool GetBufferMade() const { return bufferMade_; }
  // The panel's own text, apart from the plain panel's Text.
  RvString GetText() const { return text_; }
  void SetText(const RvString& text);
  bool GetAntiAliase() const { return antiAliase_; }
  void SetAntiAliase(bool on);
  // 0x00RRGGBB; the key colour is always its complement.
  unsigned long GetTextColor() const { return textColor_; }
  void SetTextColor(unsigned long value);
  int GetTextColorRed() const { return static_cast<int>((textColor_ >> 16) & 0xFF); }
  int GetTextColorGreen() const { return static_cast<int>((textColor_ >> 8) & 0xFF); }
  int GetTextColorBlue() const { return static_cast<int>(textColor_ & 0xFF); }
  // The low 8 bits of v replace that channel.
  void SetTextColorRed(int v);
  void SetTextColorGreen(int v);
  void SetTextColorBlue(int v);
  unsigned long GetKeyColor() const { return keyColor_; }
  // Character height in pixels, rounded down to an even number.
  int GetFontSize() const { return fontSize_; }
  void SetFontSize(int n);
  TFont* GetFont() const { return font_.get(); }
  // Takes over f's settings.
  void SetFont(TFont* f);
  bool GetCentering() const { return centering_; }
  void SetCentering(bool on);
  // Strength of the antialiased coverage, 0 to 2; other values are ignored.
  int GetAAShade() const { return aaShade_; }
  void SetAAShade(int n);

  RvPixFormat GetBufferFormat() const { return bufferFormat_; }
  TLuRGBDib* GetTextDib() const { return textDib_; }
  TLuAlpha* GetTextAlpha() const { return textAlpha_; }
  TLuAlphaDib* GetTextAlphaDib() const { return textAlphaDib_; }
  const RvFont& GetTextFont() const { return textFont_; }

  // Antialiased: lays the text colour over dest through the coverage plane.
  // Plain: false, so that the panel puts its buffer through the colour key.
  bool CallOnDraw(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) override;

 private:
  void Init();
  void DeleteBuffers();

  bool bufferMade_ = false;
  RvString text_;
  bool antiAliase_ = false;
  unsigned long textColor_ = 0xFFFFFF;
  unsigned long keyColor_ = 0;
  TLuRGBDib* textDib_ = nullptr;
  TLuAlpha* textAlpha_ = nullptr;
  TLuAlphaDib* textAlphaDib_ = nullptr;
  RvFont textFont_;
  int fontSize_ = 24;
  std::unique_ptr<TFont> font_;
  RvPixFormat bufferFormat_ = pfNone;
  bool centering_ = false;
  int aaShade_ = 0;
};
