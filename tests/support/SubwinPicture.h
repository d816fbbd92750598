// A sub-window drawn as the scene draws it, for picture tests: a root panel
// of the screen's size over a fixed background, the window's trees attached
// under it, the whole drawn into a buffer, and a hash of the pixels, so that
// a test can pin a window's look at rest with the stub glyph makers.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/Lurgbbits.h"
#include "support/PanelFixture.h"
#include "widgets/Lurgbpanel.h"

namespace subwintest {

// The background: a gradient in every channel, so that darkening and
// blending show in every pixel.
inline std::uint32_t BackgroundPixel(int x, int y) {
  return static_cast<std::uint32_t>(((x / 4) & 0xFF) << 16 | ((y / 3) & 0xFF) << 8 |
                                    ((x + y) / 6 & 0xFF));
}

class WindowPicture {
 public:
  static constexpr int kW = 1024;
  static constexpr int kH = 576;

  WindowPicture() {
    back_ = paneltest::MakeBits(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) back_->PSet(x, y, BackgroundPixel(x, y));
    root_ = paneltest::MakePanel(&owner_, "Root", nullptr, 0, 0, kW, kH);
    root_->SetImage(back_.get());
    root_->Create();
    dest_ = paneltest::MakeBits(kW, kH);
  }

  TLuRGBPanel* Root() const { return root_; }
  TLuRGBBits& Dest() const { return *dest_; }

  // Draws the root and what is attached under it.
  bool Draw() { return root_->Draw(dest_.get()); }

  // FNV-1a over the pixels' colour bytes, row by row.
  std::uint64_t Hash() const {
    std::uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint32_t p = dest_->PGet(x, y) & 0xFFFFFF;
        for (int b = 0; b < 3; ++b) h = (h ^ ((p >> (8 * b)) & 0xFF)) * 1099511628211ull;
      }
    return h;
  }

 private:
  TComponent owner_{nullptr};
  std::unique_ptr<TLuRGBBits> back_, dest_;
  TLuRGBPanel* root_ = nullptr;
};

}  // namespace subwintest
