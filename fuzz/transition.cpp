// The transitions' archive data from arbitrary bytes: the input is split into
// the three water tables and a rule image, packed into an archive, loaded
// through a file manager, and a few water and rule steps are drawn. Whatever
// the bytes, a load either succeeds, leaves its data unloaded or raises the
// game's error, and no step reads or writes outside the pictures (a fenced
// surface with the picture at a letterbox row, guarded system memory, and
// the sanitizers for the tables).
//
// Layout: a flags byte; three 16-bit little-endian lengths for the distance,
// wave and amplitude files (cut to what the input holds; 0xFFFF leaves the
// file out); then the rule image. With flag 1 the rule bytes are the
// values of a 1024 x 576 grey picture made around them (repeated), so that
// the steps run on fuzzed rules; otherwise they are the file itself.
#include <cstdint>
#include <cstdlib>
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

constexpr int kSurfaceRows = 768;

struct Pictures {
  std::unique_ptr<pixtest::Bits<>> from, to;
  std::unique_ptr<pixtest::PitchedBits> screen;
};

// Made once: zeroing three screens for every input would cost more than
// the steps.
Pictures& Shared() {
  static Pictures p = [] {
    Pictures made;
    made.from = fuzzsupport::MakeSystemBits(0, kEffectWidth, kEffectHeight, pf32_888);
    made.to = fuzzsupport::MakeSystemBits(0, kEffectWidth, kEffectHeight, pf32_888);
    made.screen = std::make_unique<pixtest::PitchedBits>(-1);
    pixtest::Make(*made.screen, kEffectWidth, kSurfaceRows, pf32_888);
    return made;
  }();
  return p;
}

packfixture::Bytes Take(Input& in, std::size_t n) {
  packfixture::Bytes out;
  while (out.size() < n && in.n > 0) out.push_back(in.Byte());
  return out;
}

// The guard behind system memory is checked when the memory is given back.
void CheckGuard(TLuRGBBits& b) {
  const int w = b.Width(), h = b.Height();
  b.Release();
  Check(!b.CheckBufferOverRun());
  b.Resize(w, h);
  b.Create();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Input in{data, size};
  const uint8_t flags = in.Byte();
  std::size_t lengths[3];
  for (auto& n : lengths) n = in.Byte() | std::size_t{in.Byte()} << 8;

  packfixture::Archive archive;
  const char* tables[3] = {"WaterDistTbl", "WaterSinTbl", "WaterMultiTbl"};
  for (int t = 0; t < 3; ++t)
    if (lengths[t] != 0xFFFF)
      archive.entries.push_back(packfixture::Make(tables[t], "bin", Take(in, lengths[t])));
  const packfixture::Bytes rest = Take(in, in.n);
  packfixture::Bytes rule = rest;
  if (flags & 1) {
    rule =
        transitiondata::GreyBmp(kEffectWidth, kEffectHeight, [&rest](int x, int y) -> std::uint8_t {
          return rest.empty()
                     ? 0
                     : rest[(static_cast<std::size_t>(y) * kEffectWidth + x) % rest.size()];
        });
  }
  archive.entries.push_back(packfixture::Make("Rule", "bmp", rule));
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
  Check(fx.Start(etWater, p.from.get(), p.to.get()));
  const int k = 1 + (flags >> 3) % 69;
  fx.WaterStep(p.screen.get(), y, k);
  fx.WaterStep(p.screen.get(), y, 1 + (k + 34) % 69);
  Check(fx.Start(flags & 0x80 ? etRuleWipe : etRuleFade, p.from.get(), p.to.get()));
  fx.RuleFadeStep(p.screen.get(), y, (flags * 37) % 512);
  fx.RuleWipeStep(p.screen.get(), y, (flags * 11) % 256);
  Check(p.screen->FenceIntact());
  CheckGuard(*p.from);
  CheckGuard(*p.to);
  Check(files.GetPointerCount() == 0);
  return 0;
}
