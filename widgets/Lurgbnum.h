// TLuRGBNum: a panel that shows an integer with glyphs from its picture,
// which holds the digits 0 to 9 one above the other (each glyph as wide as
// the picture and a tenth of its height). The number is right-aligned at the
// panel's top right, one glyph width per digit, without leading zeros and
// with at most Column digits (1234 in three columns shows 234).
#pragma once

#include "widgets/Lurgbpanel.h"

class TLuRGBNum : public TLuRGBPanel {
 public:
  // 98 x 31, no automatic size, one column, number 0.
  explicit TLuRGBNum(TComponent* owner);
  // The same under parent, with ten blocks.
  TLuRGBNum(TComponent* owner, TLuRGBPanel* parent);

  static const platform::TClassInfo& StaticClass();

  int GetColumn() const { return column_; }
  // 0 to 10; other values are ignored.
  void SetColumn(int n);
  int GetNumber() const { return number_; }
  void SetNumber(int n);
  // Marks the panel dirty when it is created, visible and has a picture.
  void ChangeState();

  // Draws the digits; an OnDraw handler that draws itself (true) or a
  // picture lower than 10 pixels leaves the panel to put its picture as a
  // plain panel does (false).
  bool CallOnDraw(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) override;

 private:
  int column_ = 1;
  int number_ = 0;
};
