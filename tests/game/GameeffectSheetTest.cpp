// A contact sheet of every transition type for a person to look at: a strip
// of sampled steps, each reduced to a quarter, written as a PNG beside the
// test program in the build folder ("transition-sheets/typeNN.png"). It
// compares nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "game/Gameeffect.h"
#include "graphics/Luscale.h"
#include "graphics/Rvpng.h"
#include "support/EffectFixture.h"
#include "support/TransitionData.h"

namespace {

using effecttest::Bytes;
using effecttest::DataFolder;
using effecttest::kH;
using effecttest::kW;
using effecttest::Raw;

constexpr int kFrames = 8;
constexpr int kThumbW = kW / 4, kThumbH = kH / 4;

// Two pictures that are easy to tell apart: a colour ramp under a grid, and
// rings of another colour.
std::unique_ptr<effecttest::Picture> Scene(bool second) {
  auto p = effecttest::MakePicture(0);
  pixtest::Paint(*p, [second](int x, int y) -> std::uint32_t {
    if (!second) {
      const bool grid = x % 64 == 0 || y % 64 == 0;
      return grid ? 0xFFFFFF : (x / 4) << 16 | (y * 255 / kH) << 8 | 0x40;
    }
    const double d = std::hypot(x - 512.0, y - 288.0);
    const auto v = static_cast<std::uint32_t>(127 + 127 * std::sin(d / 12));
    return 0x20 << 16 | v << 8 | (255 - v);
  });
  return p;
}

std::filesystem::path SheetFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::current_path() : exe.parent_path()) / "transition-sheets";
}

class ContactSheet : public ::testing::TestWithParam<int> {};

TEST_P(ContactSheet, WritesAStripOfSampledSteps) {
  const auto type = static_cast<TEffectType>(GetParam());
  DataFolder data;
  TEffectMan fx;
  if (type == etWater) {
    transitiondata::WriteWaterTables(data.Path());
    fx.WaterTable().Load(data.Files());
  } else if (type == etHalation) {
    transitiondata::WriteHalationImages(data.Path());
    fx.HalationImage().Load(data.Files(), bd32);
  } else if (type == etRuleFade || type == etRuleWipe) {
    const int rule = type == etRuleFade ? 17 : 15;
    transitiondata::WriteRuleImage(data.Path(), rule);
    fx.FadeMask().Load(data.Files(), transitiondata::kRuleNames[rule]);
  }
  auto from = Scene(false), to = Scene(true), dst = effecttest::MakePicture(0);
  ASSERT_TRUE(fx.Start(type, from.get(), to.get()));
  // Steps from Start to the new picture at one tick a frame.
  static const int kSteps[15] = {32, 16, 64, 160, 160, 160, 160, 36, 20, 36, 20, 70, 37, 32, 32};
  const int steps = kSteps[type];
  Bytes strip(static_cast<std::size_t>(kThumbW) * kFrames * kThumbH * 4);
  const int pitch = kThumbW * kFrames * 4;
  int next = 0;
  fx.Draw(dst.get(), 0, nullptr);
  for (int step = 0; step <= steps; ++step) {
    if (step > 0) {
      fx.Advance(1);
      fx.Draw(dst.get(), 0, nullptr);
    }
    if (next < kFrames && step == steps * next / (kFrames - 1)) {
      Bytes frame = Raw(*dst);
      ZoomCopy32(frame.data(), kW, kH, kW * 4, strip.data() + next * kThumbW * 4, kThumbW, kThumbH,
                 pitch);
      ++next;
    }
  }
  EXPECT_TRUE(fx.IsIdle());
  RvMemoryStream png;
  ASSERT_TRUE(SavePng(&png, strip.data(), kThumbW * kFrames, kThumbH, pf32_888));
  const std::filesystem::path folder = SheetFolder();
  std::filesystem::create_directories(folder);
  char name[32];
  std::snprintf(name, sizeof name, "type%02d.png", GetParam());
  Bytes bytes(static_cast<std::size_t>(png.GetSize()));
  png.SetPosition(0);
  png.Read(bytes.data(), static_cast<int>(bytes.size()));
  transitiondata::WriteFile(folder / name, bytes);
  EXPECT_TRUE(std::filesystem::exists(folder / name));
}

INSTANTIATE_TEST_SUITE_P(Types, ContactSheet, ::testing::Range(0, 15),
                         [](const auto& info) { return "type" + std::to_string(info.param); });

}  // namespace
