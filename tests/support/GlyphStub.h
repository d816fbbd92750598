// A glyph maker for tests that needs no rasteriser, so that the text
// windows' tests do not depend on a font: every character is a fixed box of
// coverage 255 in its column (a single-byte character in half a column),
// two pixels in from each side. It records every text it was given.
#pragma once

#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "platform/Codepage.h"
#include "screens/Umestext.h"

namespace glyphtest {

inline constexpr int kInset = 2;

class StubGlyphMaker : public TGlyphMaker {
 public:
  // A plane of width x size.
  StubGlyphMaker(int size, int width) : size_(size), plane_(nullptr) {
    plane_.Resize(width, size);
    plane_.Create();
  }

  TLuAlpha* Render(const char* text, int length) override {
    texts.emplace_back(text, static_cast<std::size_t>(length));
    plane_.Fill(0);
    int x = 0;
    for (int i = 0; i < length;) {
      const bool wide = platform::IsCp932LeadByte(text[i]) && i + 1 < length;
      const int w = wide ? size_ : size_ / 2;
      plane_.BoxFill(x + kInset, kInset, x + w - 1 - kInset, size_ - 1 - kInset, 255);
      x += w;
      i += wide ? 2 : 1;
    }
    return &plane_;
  }

  int Size() const { return size_; }
  TLuAlpha& Plane() { return plane_; }

  // What Render was asked to draw, in order.
  std::vector<std::string> texts;

 private:
  int size_;
  TLuAlpha plane_;
};

// The four makers of the sub-window unit, at their sizes.
struct StubGlyphSet {
  StubGlyphMaker gothic{32, 832};
  StubGlyphMaker mincho{32, 832};
  StubGlyphMaker backlog{24, 624};
  StubGlyphMaker ruby{kRubySize, kRubySize};

  TGlyphMakers Makers() {
    TGlyphMakers m;
    m.line[0] = &gothic;
    m.line[1] = &mincho;
    m.line[2] = &backlog;
    m.ruby = &ruby;
    return m;
  }
};

}  // namespace glyphtest
