// RvFont: a font described by its parameters, drawing 8-bit text (code page
// 932) into a drawing context. Every RvFont of the process shares its font
// objects through one cache: fonts with equal parameters hold one font,
// counted by reference, made when the first user needs it and deleted when
// the last one lets it go.
#pragma once

#include <bitset>
#include <cstdint>

#include "foundation/Rvstring.h"
#include "platform/Drawctx.h"
#include "platform/Fonttext.h"
#include "platform/Tfont.h"

enum class RvFontPitch : std::uint8_t { Default = 0, Variable = 1, Fixed = 2 };

enum class RvFontQuality : std::uint8_t {
  Default = 0,
  Draft = 1,
  Proof = 2,
  NonAntialiased = 3,
  Antialiased = 4,
};

// Style bits.
using RvFontStyle = std::bitset<4>;
inline constexpr int kRvFontBold = 0;
inline constexpr int kRvFontItalic = 1;
inline constexpr int kRvFontUnderline = 2;
inline constexpr int kRvFontStrikeOut = 3;

inline constexpr std::uint8_t kRvShiftJisCharset = 128;

struct RvFontParam {
  std::uint8_t charset = kRvShiftJisCharset;
  RvString name = "Default";
  int height = 0;
  RvFontPitch pitch = RvFontPitch::Default;
  RvFontStyle style;
  RvFontQuality quality = RvFontQuality::Default;
};

struct RvSize {
  int cx = 0;
  int cy = 0;
};

class RvFont {
 public:
  // Charset 128 (Shift-JIS), name "Default", height 0 (the default size),
  // default pitch and quality, no style; not created.
  RvFont();
  // Shares the source's font when it is created; never in text output.
  RvFont(const RvFont& other);
  explicit RvFont(const RvFontParam& param);
  ~RvFont();

  // When the source holds this very font nothing happens. Otherwise the
  // parameters are copied and this font shares the source's font (or lets
  // its own go when the source has none); a running text output moves over.
  RvFont& operator=(const RvFont& other);
  // Copies the parameters, then RenewHandle.
  RvFont& operator=(const RvFontParam& param);

  // Takes a font for the current parameters from the cache when none is
  // held; true when one is held afterwards.
  bool Create();
  // Ends text output and gives the font back to the cache.
  void Release();
  bool IsCreated() const { return handle_ != nullptr; }
  platform::Font* GetHandle() const { return handle_; }
  // A created font takes the font for its current parameters; unchanged
  // parameters keep the same font.
  void RenewHandle();

  // Every setter stores the value and calls RenewHandle: a created font
  // follows its parameters at once, one that is not created records them.
  std::uint8_t GetCharset() const { return charset_; }
  void SetCharset(std::uint8_t charset);
  RvString GetName() const { return name_; }
  void SetName(const RvString& name);
  int GetHeight() const { return height_; }
  void SetHeight(int height);
  RvFontPitch GetPitch() const { return pitch_; }
  void SetPitch(RvFontPitch pitch);
  RvFontStyle GetStyle() const { return style_; }
  void SetStyle(RvFontStyle style);
  RvFontQuality GetQuality() const { return quality_; }
  void SetQuality(RvFontQuality quality);
  // Bits outside 0 to 3 test false and change nothing.
  bool CheckStyle(int bit) const;
  void AddStyle(int bit);
  void DelStyle(int bit);

  // Takes the charset, name, height, pitch and style of a class-library
  // font (the quality stays, unless given), then RenewHandle. Nothing for
  // null.
  void CopyFromTFont(const TFont* font);
  void CopyFromTFont(const TFont* font, RvFontQuality quality);
  // Takes the parameters of a font made elsewhere: nothing for null, for
  // this font's own font, or for one that cannot be read.
  void CopyFromHandle(platform::Font* handle);

  // Text output into dc: false when not created (or without a context).
  // Selects the font into dc, remembering the one it displaces, with a
  // transparent background and the colour 0xRRGGBB.
  bool StartTextOut(platform::DrawContext* dc, unsigned long colour);
  // Selects the displaced font back and lets the context go.
  void EndTextOut();
  void SetColor(unsigned long colour);
  // False outside text output or when the measuring fails.
  bool GetExtentPoint(const char* text, int length, RvSize* size);
  bool GetExtentPoint(const RvString& text, RvSize* size);
  bool Write(int x, int y, const char* text, int length);
  bool Write(int x, int y, const RvString& text);

 private:
  RvFontParam Param() const;
  void SetParam(const RvFontParam& param);

  platform::Font* handle_ = nullptr;
  std::uint8_t charset_ = kRvShiftJisCharset;
  RvString name_ = "Default";
  int height_ = 0;
  RvFontPitch pitch_ = RvFontPitch::Default;
  RvFontStyle style_;
  RvFontQuality quality_ = RvFontQuality::Default;
  platform::DrawContext* dc_ = nullptr;
  platform::Font* previous_ = nullptr;
};

// Fonts made from a class-library font outside the cache, antialiased or
// with two colours only; "Default" in any letter case is the interface face.
// The caller owns the font (platform::DeleteFont); null for a null font or
// when none can be made.
platform::Font* GetAntiAliasedFont(const TFont* font);
platform::Font* GetNonAntiAliasedFont(const TFont* font);

// The cache's entries: how many, and the parameters of each in the order
// they were made (the name as stored, cut to 31 bytes).
int _RVDBG_GetFontSize();
int _RVDBG_GetFontList(RvFontParam* out, int max);
