/*
 * Draws an integer right-aligned from a picture holding the digits 0 to 9 one below another. The
 * setters store a value and ask for a redraw through ChangeState; CallOnDraw then takes digits
 * from the right, clips each to the requested region and copies it according to the mask mode.
 */
#include "widgets/Lurgbnum.h"

#include <algorithm>

const platform::TClassInfo& TLuRGBNum::StaticClass() {
  using T = TLuRGBNum;
  static const platform::TClassInfo& info = platform::TClassBuilder<T, TLuRGBPanel>("TLuRGBNum")
                                                .Int("Column", &T::GetColumn, &T::SetColumn)
                                                .Int("Number", &T::GetNumber, &T::SetNumber)
                                                .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBNum)

TLuRGBNum::TLuRGBNum(TComponent* owner) : TLuRGBPanel(owner) {
  SetSizeX(98);
  SetSizeY(31);
  SetAutoSize(false);
}

TLuRGBNum::TLuRGBNum(TComponent* owner, TLuRGBPanel* parent) : TLuRGBPanel(owner, parent) {
  SetSizeX(98);
  SetSizeY(31);
  SetAutoSize(false);
  SetNumBlock(10);
}

void TLuRGBNum::SetColumn(int n) {
  if (n < 0 || n > 10 || n == column_) return;
  column_ = n;
  ChangeState();
}

void TLuRGBNum::SetNumber(int n) {
  if (n == number_) return;
  number_ = n;
  ChangeState();
}

// A change made while hidden or without a picture is not lost, because CallOnDraw reads the
// members afresh.
void TLuRGBNum::ChangeState() {
  if (GetCreated() && GetVisible() && GetImage() != nullptr) SetModify();
}

bool TLuRGBNum::CallOnDraw(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) {
  if (OnDraw && OnDraw(this, dest, x, y, sx, sy, dx, dy)) return false;
  TLuRGBBits* picture = GetImage();
  if (picture == nullptr || picture->Height() < 10) return false;
  const int w = picture->Width();
  const int gh = picture->Height() / 10;
  const RvRect region(sx, sy, sx + dx, sy + dy);
  // A negative number shows the digits of its magnitude.
  long long v = number_;
  // The wider type lets even the smallest int be negated.
  if (v < 0) v = -v;
  for (int i = 0; i < column_; ++i) {
    // Leading zeros are left out, though 0 itself draws one digit. The number 305 in 2 columns
    // shows 05.
    if (i > 0 && v == 0) break;
    const int d = static_cast<int>(v % 10);
    const long long right = static_cast<long long>(GetSizeX()) - static_cast<long long>(w) * i;
    const long long left = right - w;
    // Taken off before the region tests, so a digit skipped by continue still moves the number on.
    v /= 10;
    if (right <= region.left) break;  // every further digit lies left of this one
    RvRect glyph(static_cast<int>(std::max<long long>(left, -0x7FFFFFFF)), 0, static_cast<int>(right), gh);
    RvRect part;
    if (!part.IntersectRect(glyph, region)) continue;
    // Panel point (sx, sy) lands on (x, y) in dest, so the clipped part shifts by that difference.
    const int px = x + part.left - sx, py = y + part.top - sy;
    const int gx = part.left - glyph.left, gy = d * gh + part.top;
    switch (GetMaskMode()) {
      case mmOpaque:
        dest->Draw(px, py, picture, gx, gy, part.Width(), part.Height());
        break;
      case mmColorKey:
        dest->DrawKey(px, py, picture, gx, gy, part.Width(), part.Height(), GetColorKey());
        break;
      case mmAlpha:
        // Only through the panel's plane: a picture's own alpha byte does
        // not count for digits.
        if (TLuAlpha* alpha = GetAlpha()) dest->DrawAlphaMask(px, py, picture, gx, gy, part.Width(), part.Height(), alpha);
        break;
      case mmCustom:
        break;
    }
  }
  return true;
}
