// What the tests, the benchmark and the fuzz target of the novel window and
// the backlog share: texts of full-width characters in code page 932 and
// the check that an outline plane is the outline of its whole text plane.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "foundation/Rvstring.h"
#include "graphics/Lurgbbits.h"
#include "screens/Umestext.h"

namespace textwindowtest {

// n different full-width characters (hiragana from "あ" on, the from-th
// first), none of them a line-end character.
inline std::string Wide(int n, int from = 0) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += '\x82';
    s += static_cast<char>(0xA0 + 2 * ((from + i) % 40));
  }
  return s;
}

// The bytes as they are, NULs and all.
inline RvString Rv(const std::string& s) {
  return RvString(s.data(), static_cast<unsigned>(s.size()));
}

// Whether outline holds MakeShadow of the whole text plane, byte for byte.
inline bool IsWholeOutline(TLuAlpha* text, const TLuAlpha* outline) {
  TLuAlpha whole(nullptr);
  whole.Resize(text->Width(), text->Height());
  whole.Create();
  MakeShadow(text, &whole);
  if (outline->Width() != whole.Width() || outline->Height() != whole.Height()) return false;
  for (int y = 0; y < whole.Height(); ++y)
    if (std::memcmp(whole.Bits() + static_cast<std::ptrdiff_t>(y) * whole.Pitch(),
                    outline->Bits() + static_cast<std::ptrdiff_t>(y) * outline->Pitch(),
                    static_cast<std::size_t>(whole.Width())) != 0)
      return false;
  return true;
}

}  // namespace textwindowtest
