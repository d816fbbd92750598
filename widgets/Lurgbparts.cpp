/*
 * Cuts rectangles out of a sheet picture into buffers of their own, one slot per record in three
 * vectors kept at the same length. The depth and format are chosen first and stay fixed while
 * parts exist; SetParts gives them to the buffers it makes. The shorter SetParts overloads end in
 * the one that takes a count, and the getters go through InRange, so they answer null or 0 while
 * there are no parts.
 */
#include "widgets/Lurgbparts.h"

#include <new>

const platform::TClassInfo& TLuRGBParts::StaticClass() {
  using T = TLuRGBParts;
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T, TComponent>("TLuRGBParts")
          .Enum("BitDepth", RvBitDepthEnumNames(), &T::GetBitDepth, &T::SetBitDepth)
          .Enum("PixFormat", RvPixFormatEnumNames(), &T::GetPixFormat, &T::SetPixFormat)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBParts)

TLuRGBParts::TLuRGBParts(TComponent* owner) : TComponent(owner) {}

TLuRGBParts::~TLuRGBParts() {
  if (partsSet_) FreeParts();
}

void TLuRGBParts::SetBitDepth(RvBitDepth d) {
  if (partsSet_) return;
  bitDepth_ = d;
  // The value just set wins and the other one yields: if pf24_888 does not fit a new depth of
  // bd16, the format becomes pf16_565. A depth without a case below leaves the format as it was.
  if (ChkDepthAndFormat(d, pixFormat_)) return;
  switch (d) {
    case bd8:
      pixFormat_ = pfNone;
      break;
    case bd16:
      pixFormat_ = pf16_565;
      break;
    case bd24:
      pixFormat_ = pf24_888;
      break;
    case bd32:
      pixFormat_ = pf32_888;
      break;
    default:
      break;
  }
}

void TLuRGBParts::SetPixFormat(RvPixFormat f) {
  if (partsSet_) return;
  pixFormat_ = f;
  if (ChkDepthAndFormat(bitDepth_, f)) return;
  switch (f) {
    case pf16_565:
    case pf16_555:
    case pf16_5551:
    case pf16_4444:
      bitDepth_ = bd16;
      break;
    case pf24_888:
      bitDepth_ = bd24;
      break;
    case pf32_888:
    case pf32_8888:
      bitDepth_ = bd32;
      break;
    default:
      break;
  }
}

bool TLuRGBParts::SetParts(TLuRGBBits* sheet, TLuAlpha* alpha, const TLuPartsData* parts,
                           int count) {
  if (count <= 0 || sheet == nullptr || !sheet->Created() || parts == nullptr) return false;
  if (partsSet_) FreeParts();
  try {
    // Slots start as null and 0, so a record skipped below needs no further handling and later
    // records keep their own index.
    images_.assign(static_cast<std::size_t>(count), nullptr);
    alphas_.assign(static_cast<std::size_t>(count), nullptr);
    patterns_.assign(static_cast<std::size_t>(count), 0);
  } catch (const std::bad_alloc&) {
    // The old parts are gone by now, so this false leaves no parts at all, while the refusals at
    // the top keep the old ones.
    FreeParts();
    return false;
  }
  // In 64 bits: the far edges of a large record would overflow an int.
  const std::int64_t sheetW = sheet->Width(), sheetH = sheet->Height();
  for (int i = 0; i < count; ++i) {
    const TLuPartsData& r = parts[i];
    if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.patterns <= 0) continue;
    // A record of h 40000 with 60000 patterns is 2,400,000,000 rows high, more than a 32-bit int
    // holds. The cast to int below comes only after the height has been tested against the sheet.
    const std::int64_t height = std::int64_t{r.h} * r.patterns;
    if (std::int64_t{r.x} + r.w > sheetW || std::int64_t{r.y} + height > sheetH) continue;
    const int h = static_cast<int>(height);
    const auto slot = static_cast<std::size_t>(i);
    patterns_[slot] = r.patterns;
    auto* image = new TLuRGBBits(this);
    image->SetBitDepth(bitDepth_);
    image->SetPixFormat(pixFormat_);
    image->Resize(r.w, h);
    image->Create();
    image->Draw(0, 0, sheet, r.x, r.y, r.w, h);
    images_[slot] = image;
    // The plane is cut from the same rectangle as the picture, so the two match pixel for pixel.
    // Without a created alpha the slot keeps its null.
    if (alpha && alpha->Created()) {
      auto* plane = new TLuAlpha(this);
      plane->Resize(r.w, h);
      plane->Create();
      plane->Draw(0, 0, alpha, r.x, r.y, r.w, h);
      alphas_[slot] = plane;
    }
  }
  // Set even when each record was skipped: GetSize then gives count, and the slots are empty.
  partsSet_ = true;
  return true;
}

bool TLuRGBParts::SetParts(TLuRGBBits* sheet, TLuAlpha* alpha, const TLuPartsData* parts) {
  int count = 0;
  // The array must end with a record of negative x: x values 0, 10, -1 give a count of 2. Null or
  // an immediate end gives 0, which the counted overload refuses.
  if (parts)
    while (parts[count].x >= 0) ++count;
  return SetParts(sheet, alpha, parts, count);
}

bool TLuRGBParts::SetParts(TLuRGBBits* sheet, const TLuPartsData* parts) {
  return SetParts(sheet, nullptr, parts);
}

void TLuRGBParts::FreeParts() {
  for (TLuRGBBits*& image : images_) {
    delete image;
    image = nullptr;
  }
  for (TLuAlpha*& plane : alphas_) {
    delete plane;
    plane = nullptr;
  }
  images_.clear();
  alphas_.clear();
  patterns_.clear();
  partsSet_ = false;
}

TLuRGBBits* TLuRGBParts::GetImage(int i) const {
  return InRange(i) ? images_[static_cast<std::size_t>(i)] : nullptr;
}

TLuAlpha* TLuRGBParts::GetAlpha(int i) const {
  return InRange(i) ? alphas_[static_cast<std::size_t>(i)] : nullptr;
}

int TLuRGBParts::GetPattern(int i) const {
  return InRange(i) ? patterns_[static_cast<std::size_t>(i)] : 0;
}
