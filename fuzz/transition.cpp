// The transitions' archive data from arbitrary bytes: the input is split into
// the three water tables and a rule image, packed into an archive, loaded
// through a file manager, and a few water and rule steps are drawn. Whatever
// the bytes, a load either succeeds, leaves its data unloaded or raises the
// game's error, and no step writes outside the picture's rows of the screen
// (a fenced surface with the picture at a letterbox row) or reads outside
// the tables and planes (the sanitizers).
//
// Layout: a flags byte; three 16-bit little-endian lengths for the distance,
// wave and amplitude files (cut to what the input holds; 0xFFFF leaves the
// file out); then the rule image. With flag 1 the rule bytes are the
// values of a 1024 x 576 grey picture made around them (repeated), so that
// the steps run on fuzzed rules; otherwise they are the file itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "fuzz/support/FuzzBuffers.h"
#include "fuzz/support/FuzzInput.h"
#include "game/Gamedata.h"
#include "game/Gameeffect.h"
#include "tests/support/Packfixture.h"
#include "tests/support/TransitionData.h"

namespace {

using fuzzsupport::Check;
using fuzzsupport::Input;

// The screen: a 1024 x 576 picture at some row of a surface with a margin
// to its right; what lies outside the picture's rectangle is the fence.
constexpr int kSurfaceRows = 768;
constexpr int kSurfaceColumns = kEffectWidth + 16;
constexpr unsigned char kFence = 0xC3;

struct Pictures {
  std::unique_ptr<TLuRGBBits> from, to, screen;
};

// Made once: zeroing three screens for every input would cost more than
// the steps.
Pictures& Shared() {
  static Pictures p = [] {
    Pictures made;
    made.from = fuzzsupport::MakeSystemBits(0, kEffectWidth, kEffectHeight, pf32_888);
    made.to = fuzzsupport::MakeSystemBits(0, kEffectWidth, kEffectHeight, pf32_888);
    made.screen = fuzzsupport::MakeSystemBits(0, kSurfaceColumns, kSurfaceRows, pf32_888);
    made.screen->Lock();
    std::memset(made.screen->Bits(), kFence, std::size_t{kSurfaceColumns} * 4 * kSurfaceRows);
    made.screen->Unlock();
    return made;
  }();
  return p;
}

// Nothing outside the picture at row y was written; the picture's own
// pixels are filled with the fence value again for the next input.
void CheckFence(TLuRGBBits& screen, int y) {
  static const std::vector<unsigned char> fence(std::size_t{kSurfaceColumns} * 4, kFence);
  screen.Lock();
  for (int r = 0; r < kSurfaceRows; ++r) {
    unsigned char* row = screen.Bits() + static_cast<std::ptrdiff_t>(r) * screen.Pitch();
    const bool inside = r >= y && r < y + kEffectHeight;
    const std::size_t from = inside ? std::size_t{kEffectWidth} * 4 : 0;
    Check(std::memcmp(row + from, fence.data(), fence.size() - from) == 0);
    if (inside) std::memset(row, kFence, from);
  }
  screen.Unlock();
}

packfixture::Bytes Take(Input& in, std::size_t n) {
  packfixture::Bytes out;
  while (out.size() < n && in.n > 0) out.push_back(in.Byte());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Input in{data, size};
  const uint8_t flags = in.Byte();
  std::size_t lengths[3];
  for (auto& n : lengths) n = in.Byte() | std::size_t{in.Byte()} << 8;

  // An archive of the version without CRCs: the test assembler's bitwise
  // CRC over a whole rule image would cost more than the steps.
  packfixture::Archive archive;
  archive.version = 0x200;
  auto entry = [](const char* name, const char* ext, packfixture::Bytes bytes) {
    return packfixture::Make(name, ext, std::move(bytes));
  };
  const char* tables[3] = {"WaterDistTbl", "WaterSinTbl", "WaterMultiTbl"};
  for (int t = 0; t < 3; ++t)
    if (lengths[t] != 0xFFFF)
      archive.entries.push_back(entry(tables[t], "bin", Take(in, lengths[t])));
  const packfixture::Bytes rest = Take(in, in.n);
  packfixture::Bytes rule = rest;
  if (flags & 1) {
    // The rule's values repeated over every row, whole rows at a time.
    rule = transitiondata::Bitmap(
        kEffectWidth, kEffectHeight, 8, transitiondata::GreyPalette(),
        [&rest](int y, unsigned char* row) {
          for (int x = 0; !rest.empty() && x < kEffectWidth; ++x)
            row[x] = rest[(static_cast<std::size_t>(y) * kEffectWidth + x) % rest.size()];
        });
  }
  archive.entries.push_back(entry("Rule", "bmp", std::move(rule)));
  const packfixture::Bytes pack = packfixture::Build(archive);
  RvMemoryStream packStream(pack.data(), static_cast<int>(pack.size()));
  RvFileMan files;
  Check(files.InitPack(&packStream));

  TEffectMan fx;
  fx.WaterTable().Load(&files);
  Check(fx.WaterTable().Loaded());
  for (int i = 0; i < TLUWaterTable::kPhases; ++i)
    Check(fx.WaterTable().Wave()[i] < TLUWaterTable::kWaveValues);
  bool raised = false;
  try {
    fx.FadeMask().Load(&files, "Rule.bmp");
  } catch (const EGameErr&) {
    raised = true;
  }
  TLUFadeAlphaMask& mask = fx.FadeMask();
  Check(!(raised && mask.Loaded()));
  if (mask.Loaded())
    Check(mask.Rule()->Width() >= kEffectWidth && mask.Rule()->Height() >= kEffectHeight &&
          mask.Work()->Width() == mask.Rule()->Width() &&
          mask.Work()->Height() == mask.Rule()->Height());

  Pictures& p = Shared();
  // The letterbox row, the lowest row that fits, or one past it (refused).
  const int y = flags & 4   ? kSurfaceRows - kEffectHeight + 1
                : flags & 2 ? 96
                            : kSurfaceRows - kEffectHeight;
  // One water step and one rule step of the input's choosing.
  Check(fx.Start(etWater, p.from.get(), p.to.get()));
  fx.WaterStep(p.screen.get(), y, 1 + (flags >> 3) % 69);
  Check(fx.Start(flags & 0x80 ? etRuleWipe : etRuleFade, p.from.get(), p.to.get()));
  if (flags & 0x80)
    fx.RuleWipeStep(p.screen.get(), y, (flags * 11) % 256);
  else
    fx.RuleFadeStep(p.screen.get(), y, (flags * 37) % 512);
  CheckFence(*p.screen, y);
  Check(files.GetPointerCount() == 0);
  return 0;
}
