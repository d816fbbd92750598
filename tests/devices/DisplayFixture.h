// A display device on the headless screen, in a window control of its own:
// small modes (320 x 240) keep the frames cheap, and the vertical blank is
// stepped by the test so that every presentation can be checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/Luddraw.h"
#include "foundation/Rvstream.h"
#include "platform/Backend.h"
#include "platform/Display.h"
#include "platform/Displaymem.h"
#include "platform/Window.h"

namespace ddtest {

using DirectX::TDDraw;
using DirectX::TDSurface;

inline platform::DisplayMode Mode(
    int w, int h, platform::DisplayPixelFormat f = platform::DisplayFormatXrgb8888()) {
  platform::DisplayMode m;
  m.width = w;
  m.height = h;
  m.refreshRate = 60;
  m.format = f;
  return m;
}

struct Config {
  bool fullScreen = true;
  bool tripleBuffer = true;
  platform::DisplayFaults faults = {};
  bool blt4Div = false;
  DirectX::TBackType backType = DirectX::btSystem;
  RvScreenSize size = ss320x240;
};

class HeadlessDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SelectBackends(platform::BackendKind::Headless);
    platform::ResetHeadlessDisplay();
    platform::SetHeadlessVBlankManual(true);
    platform::SetDisplayFaultsForTesting({});
    platform::SetHeadlessDisplayModes(
        {Mode(1920, 1080), Mode(1024, 768), Mode(1024, 576), Mode(320, 240)});
    form_ = std::make_unique<TWinControl>(nullptr);
    form_->SetClientSize(320, 240);
    dd_ = new TDDraw(form_.get());  // the form deletes it
  }

  void TearDown() override {
    form_.reset();
    platform::SetDisplayFaultsForTesting({});
    platform::SetBlitLogForTesting(false);
    platform::ResetHeadlessDisplay();
  }

  // Sets the device up and enables it; the faults stay for the device's
  // life (a test clears them when it needs to).
  bool Enable(const Config& s) {
    platform::SetDisplayFaultsForTesting(s.faults);
    dd_->SetScreenSize(s.size);
    dd_->SetBitDepth(bd32);
    dd_->SetFullScreen(s.fullScreen);
    dd_->SetTripleBuffer(s.tripleBuffer);
    dd_->SetBackType(s.backType);
    dd_->SetBlt4Div(s.blt4Div);
    dd_->SetEnabled(true);
    platform::StepHeadlessVBlank();  // the first black frame
    return dd_->Enabled();
  }

  // The picture on the screen equals the drawing surface.
  ::testing::AssertionResult ShowsDrawing() {
    platform::StepHeadlessVBlank();
    platform::ShownImage img;
    if (!platform::ReadShownImageForTesting(img))
      return ::testing::AssertionFailure() << "nothing shown";
    TDSurface* s = dd_->DrawingSurface();
    if (img.width != s->Width() || img.height != s->Height())
      return ::testing::AssertionFailure() << "shown " << img.width << "x" << img.height;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s->Width()) * s->Height());
    if (!s->GetPat(0, 0, s->Width(), s->Height(), reinterpret_cast<unsigned char*>(pixels.data())))
      return ::testing::AssertionFailure() << "cannot read the drawing surface";
    for (std::size_t i = 0; i < pixels.size(); ++i)
      if ((pixels[i] & 0xFFFFFF) != img.pixels[i])
        return ::testing::AssertionFailure()
               << "differs at " << i % s->Width() << "," << i / s->Width();
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<TWinControl> form_;
  TDDraw* dd_ = nullptr;
};

// A class-library stream over bytes, kept alive with the stream it reads.
class BytesStream {
 public:
  explicit BytesStream(const std::vector<unsigned char>& bytes)
      : memory_(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size())),
        stream_(&memory_) {}
  TStream* get() { return &stream_; }

 private:
  RvMemoryStream memory_;
  Rv2TStream stream_;
};

}  // namespace ddtest
