// TLuRGBParts: cuts one sheet picture, and optionally its alpha plane, into
// part pictures. Each part is a rectangle of the sheet holding one or more
// patterns of w x h stacked top to bottom, and becomes a pixel buffer (and
// alpha plane) of its own, owned by this component.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbraw.h"
#include "platform/Component.h"

// One part of a sheet: its top-left corner, the size of one pattern and the
// number of patterns, so it covers w x (h * patterns) pixels.
struct TLuPartsData {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
  std::int32_t patterns;
};

class TLuRGBParts : public TComponent {
 public:
  // No parts, bd24 and pf24_888.
  explicit TLuRGBParts(TComponent* owner);
  ~TLuRGBParts() override;

  static const platform::TClassInfo& StaticClass();

  // The depth and format of the parts. Both are ignored while parts exist;
  // when the pair does not fit, the other one follows.
  RvBitDepth GetBitDepth() const { return bitDepth_; }
  void SetBitDepth(RvBitDepth d);
  RvPixFormat GetPixFormat() const { return pixFormat_; }
  void SetPixFormat(RvPixFormat f);

  // Replaces the parts with count new ones cut from sheet (and alpha, when
  // given and created). A record that lies outside the sheet or has no
  // area leaves its slot empty; the others are made. False (nothing
  // changed) for count <= 0 or a sheet without pixels.
  bool SetParts(TLuRGBBits* sheet, TLuAlpha* alpha, const TLuPartsData* parts, int count);
  // The records before the first with a negative x.
  bool SetParts(TLuRGBBits* sheet, TLuAlpha* alpha, const TLuPartsData* parts);
  bool SetParts(TLuRGBBits* sheet, const TLuPartsData* parts);
  void FreeParts();

  // Part slots while parts exist, else 0.
  int GetSize() const { return partsSet_ ? static_cast<int>(images_.size()) : 0; }
  // Slot i; null (or 0 patterns) for a part that was not made or i outside.
  TLuRGBBits* GetImage(int i) const;
  TLuAlpha* GetAlpha(int i) const;
  int GetPattern(int i) const;

 private:
  bool InRange(int i) const { return partsSet_ && i >= 0 && i < static_cast<int>(images_.size()); }

  bool partsSet_ = false;
  RvBitDepth bitDepth_ = bd24;
  RvPixFormat pixFormat_ = pf24_888;
  std::vector<TLuRGBBits*> images_;
  std::vector<TLuAlpha*> alphas_;
  std::vector<int> patterns_;
};
