// Sprite definition files from arbitrary bytes: whatever the lines say, the
// record holds ids and sizes within its tables, every rectangle the stage
// asks for is cut to the picture and its alpha plane, and every part draws
// at every step without reading or writing outside a buffer.
#include <cstddef>
#include <cstdint>

#include "foundation/Rvrect.h"
#include "foundation/Rvstream.h"
#include "fuzz/support/FuzzInput.h"
#include "graphics/Lurgbbits.h"
#include "screens/Ustage.h"

namespace {

using fuzzsupport::Check;

void CheckRecord(const TCharStat& r) {
  Check(r.width >= 0 && r.width <= TCharStat::kMaxSide);
  Check(r.height >= 0 && r.height <= TCharStat::kMaxSide);
  for (const auto& anim : r.anim)
    for (const TCharAnimStep& s : anim) Check(s.img < TCharStat::kImages && s.wait >= 1);
  for (const TCharPart& p : r.part) {
    Check(p.imgId >= -1 && p.imgId < TCharStat::kImages);
    Check(p.animId >= -1 && p.animId < TCharStat::kAnims);
  }
}

void CheckRects(const TCharStat& r) {
  for (int i = -1; i <= TCharStat::kImages; ++i) {
    const RvRect rect = TStageUnit::GetImageRect(&r, i);
    if (i < 0 || i >= TCharStat::kImages) Check(rect.IsRectEmpty());
  }
  for (int a = -1; a <= TCharStat::kAnims; ++a)
    for (int s = -1; s <= TCharStat::kSteps; ++s) TStageUnit::GetAnimeRect(&r, a, s);
  for (int p = -1; p <= TCharStat::kParts; ++p) {
    TStageUnit::GetPartRect(&r, p);
    TCharPartCut cut;
    if (!TStageUnit::CutPart(&r, p, cut)) continue;
    Check(cut.w > 0 && cut.h > 0 && cut.sx >= 0 && cut.sy >= 0);
    Check(cut.sx + cut.w <= r.image->Width() && cut.sy + cut.h <= r.image->Height());
    Check(cut.sx + cut.w <= r.alpha->Width() && cut.sy + cut.h <= r.alpha->Height());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small picture and an alpha plane of another size, so that the cut
  // to both is exercised.
  TLuRGBBits image(nullptr);
  image.SetBitDepth(bd32);
  image.Resize(48, 40);
  TLuAlpha alpha(nullptr);
  alpha.Resize(40, 48);
  TLuRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.Resize(64, 64);
  if (!image.Create() || !alpha.Create() || !dest.Create()) return 0;
  alpha.BoxFill(0, 0, 19, 47, 128);

  TCharStat record;
  record.made = 1;
  record.image = &image;
  record.alpha = &alpha;
  RvMemoryStream text(data, static_cast<int>(size));
  TStageUnit::ReadCharIni(&record, &text);
  CheckRecord(record);
  CheckRects(record);

  // Every step of every part, drawn at full and half level, into the whole
  // destination and into areas that start outside it.
  for (int step = 0; step < TCharStat::kSteps; ++step) {
    for (TCharPart& p : record.part) p.step = step;
    CheckRects(record);
    TStageUnit::DrawPart(&record, &dest, 0, 0, 0, 0, 64, 64, TStageUnit::kLevelOpaque);
    TStageUnit::DrawPart(&record, &dest, -20, 10, -8, 30, 70, 50, 64);
    TStageUnit::DrawPart(&record, &dest, 60, 60, 2147483000, -2147483000, 2147483647, 2147483647,
                         128);
  }
  // The same without the alpha plane's values.
  alpha.Release();
  TStageUnit::DrawPart(&record, &dest, 0, 0, 0, 0, 64, 64, TStageUnit::kLevelOpaque);
  TStageUnit::DrawPart(&record, &dest, 3, -3, 0, 0, 64, 64, 50);
  record.image = nullptr;
  record.alpha = nullptr;
  image.Release();
  dest.Release();
  Check(!image.CheckBufferOverRun() && !dest.CheckBufferOverRun());
  return 0;
}
