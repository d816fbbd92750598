/*
 * Draws the transitions that lead from an old 1024 x 576 picture to a new one. TEffectMan::Start
 * takes the two pictures and the type, Advance turns elapsed ticks into scaled time, and Draw
 * renders one step and goes idle once the new picture is fully shown. Cross-fades, slides and rule
 * masks compute their step from time alone; zooms, water and halation count drawn steps and write
 * into the old picture, so that picture is working storage and is spoiled afterwards. Water, rule
 * and halation steps need their tables or images loaded beforehand, and without them cut to the
 * new picture.
 */
#include "game/Gameeffect.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "graphics/Luscale.h"

const char* const kWaterDistanceFile = "WaterDistTbl.bin";
const char* const kWaterWaveFile = "WaterSinTbl.bin";
const char* const kWaterAmplitudeFile = "WaterMultiTbl.bin";
const char* const kHaloBackFile = "HaloBack.bmp";
const char* const kHaloGlowFiles[kHaloGlowCount] = {
    "HaloBlueB.bmp", "HaloYellowB.bmp", "HaloYellowS.bmp", "HaloBlueS.bmp", "HaloGreen.bmp"};
// Rows travelled down the diagonal in 32 halation steps, matched by index to kHaloGlowFiles. A
// speed of 240 is 7.5 rows a step.
const int kHaloGlowSpeeds[kHaloGlowCount] = {240, 84, 366, 160, 292};

// The type beside an image selects how DrawStep uses the plane: etRuleFade raises or lowers its
// values through Sub and Add, etRuleWipe derives a mask from it through Extract.
const TRuleImage kRuleImages[kRuleImageCount] = {
    {"FadeMask00_BlindR.bmp", etRuleWipe},    {"FadeMask01_BlindL.bmp", etRuleWipe},
    {"FadeMask02_SweepR.bmp", etRuleWipe},    {"FadeMask03_SweepL.bmp", etRuleWipe},
    {"FadeMask04_Circle.bmp", etRuleWipe},    {"FadeMask05_CircleR.bmp", etRuleWipe},
    {"FadeMask06_Clock.bmp", etRuleWipe},     {"FadeMask07_Swirl.bmp", etRuleWipe},
    {"FadeMask08_Crystal.bmp", etRuleWipe},   {"FadeMask09_StripesB.bmp", etRuleFade},
    {"FadeMask10_StripesN.bmp", etRuleWipe},  {"FadeMask11_Star.bmp", etRuleWipe},
    {"FadeMask12_Radiation.bmp", etRuleWipe}, {"FadeMask13_RadiationR.bmp", etRuleWipe},
    {"FadeMask14_Windmill.bmp", etRuleWipe},  {"FadeMask15_Naruto.bmp", etRuleWipe},
    {"FadeMask16_Noise.bmp", etRuleWipe},     {"FadeMask17_GhostD.bmp", etRuleFade},
    {"FadeMask18_GhostU.bmp", etRuleFade},
};

namespace {

constexpr int kW = kEffectWidth;
constexpr int kH = kEffectHeight;

// The blend strengths of the water's cross-over from the old picture to the
// new one, steps 32 to 38.
constexpr int kWaterRamp[8] = {16, 18, 21, 26, 32, 43, 64, 128};

[[noreturn]] void RaiseGameErr() {
  throw EGameErr();
}

// ---------------------------------------------------------------------------
// Water.

thread_local bool t_ripple_vectors = true;  // the 32-bit vector form may run on this thread

// What one ripple step reads of the tables: the displacement e of each of
// the 256 phase offsets, the same as a byte offset into the source (the
// same e moves both coordinates), and the least and most e.
template <int Bytes>
struct RippleStep {
  // Builds the 256 displacements once per step, so that the pixel loops need only a table lookup.
  // An amplitude outside the table is clamped to its first or last row; the phase wraps at 256.
  RippleStep(const TLUWaterTable& water, int srcPitch, int amplitude, int phase) {
    const std::uint8_t* amplitudes =
        water.Amplitude() +
        std::clamp(amplitude, 0, TLUWaterTable::kAmplitudes - 1) * TLUWaterTable::kWaveValues;
    const std::uint8_t* wave = water.Wave();
    for (int t = 0; t < 256; ++t) {
      const int v = std::min<int>(wave[(phase + t) & 255], TLUWaterTable::kWaveValues - 1);
      // A table byte of 127 means no displacement, so e lies between -127 and 128.
      shift[t] = amplitudes[v] - 127;
      // One e moves down e rows and right e pixels, hence the factor of pitch plus pixel size.
      // With a pitch of 4096 and 4 bytes a pixel, e = 3 gives 3 * 4100 = 12300 bytes.
      offset[t] =
          static_cast<std::ptrdiff_t>(shift[t]) * (static_cast<std::ptrdiff_t>(srcPitch) + Bytes);
      low = std::min(low, shift[t]);
      high = std::max(high, shift[t]);
    }
  }
  int shift[256];
  std::ptrdiff_t offset[256];
  // Starting at 0 keeps low <= 0 <= high even when all displacements have one sign. The free
  // ranges derived from them therefore never reach outside the picture.
  int low = 0, high = 0;
};

constexpr int kCentreX = TLUWaterTable::kColumns, kCentreY = TLUWaterTable::kRows;

// Row r of the phase table for screen row i: the quadrant is mirrored about
// the centre, and so read from the centre outwards.
const std::uint8_t* PhaseRow(const TLUWaterTable& water, int i) {
  // The two rows that meet at the centre both read table row 0, and the index grows towards the
  // top and bottom edges.
  const int r = i < kCentreY ? kCentreY - 1 - i : i - kCentreY;
  return water.PhaseOffset() + static_cast<std::ptrdiff_t>(r) * TLUWaterTable::kColumns;
}

// The phase offset of pixel j of a row.
inline std::uint8_t PhaseAt(const std::uint8_t* phaseRow, int j) {
  return phaseRow[j < kCentreX ? kCentreX - 1 - j : j - kCentreX];
}

// Pixel (i, j) from the source at (i + e, j + e), clamped to the picture,
// into the destination row d.
template <int Bytes>
inline void ClampedPixel(const RippleStep<Bytes>& step, const std::uint8_t* phaseRow,
                         const unsigned char* src, int srcPitch, int i, int j, unsigned char* d) {
  const int e = step.shift[PhaseAt(phaseRow, j)];
  // Clamping repeats the border pixels where the ripple reaches outside: pixel (2, 1020) with e =
  // 7 reads row 9, column 1023 instead of 1027.
  const int sy = std::clamp(i + e, 0, kH - 1), sx = std::clamp(j + e, 0, kW - 1);
  std::memcpy(
      d + j * Bytes,
      src + static_cast<std::ptrdiff_t>(sy) * srcPitch + static_cast<std::ptrdiff_t>(sx) * Bytes,
      Bytes);
}

// The plain form, pixel by pixel.
template <int Bytes>
void PlainRipple(const TLUWaterTable& water, const RippleStep<Bytes>& step,
                 const unsigned char* src, int srcPitch, unsigned char* dst, int dstPitch) {
  auto clamped = [&](const std::uint8_t* phaseRow, int i, int j, unsigned char* d) {
    ClampedPixel(step, phaseRow, src, srcPitch, i, j, d);
  };
  // Columns j0..j1-1 of a row whose every displacement stays inside the
  // picture need no clamping.
  const int j0 = -step.low, j1 = kW - step.high;
  // With low = -5 and high = 7, j0 is 5 and j1 is 1017, so columns 5 to 1016 are free: column 1016
  // reads at most 1023.
  for (int i = 0; i < kH; ++i) {
    const std::uint8_t* phaseRow = PhaseRow(water, i);
    unsigned char* d = dst + static_cast<std::ptrdiff_t>(i) * dstPitch;
    const unsigned char* s = src + static_cast<std::ptrdiff_t>(i) * srcPitch;
    // The same test for rows: with low = -5 and high = 7 only rows 5 to 568 may use unclamped
    // offsets. Skipping it would read before or behind the pixel buffer.
    if (i + step.low < 0 || i + step.high > kH - 1) {
      for (int j = 0; j < kW; ++j) clamped(phaseRow, i, j, d);
      continue;
    }
    for (int j = 0; j < j0; ++j) clamped(phaseRow, i, j, d);
    // Left of the centre the quadrant is read right to left, then left to right.
    const int leftEnd = std::min(kCentreX, j1);
    for (int j = j0; j < leftEnd; ++j)
      std::memcpy(d + j * Bytes, s + j * Bytes + step.offset[phaseRow[kCentreX - 1 - j]], Bytes);
    for (int j = std::max(kCentreX, j0); j < j1; ++j)
      std::memcpy(d + j * Bytes, s + j * Bytes + step.offset[phaseRow[j - kCentreX]], Bytes);
    for (int j = std::max(j0, j1); j < kW; ++j) clamped(phaseRow, i, j, d);
  }
}

#if defined(__SSE2__)
// Four pixels of a free run from j on, in screen order, whose phase offsets
// are the four bytes of `phases`, lowest first.
inline __m128i FourPixels(const std::ptrdiff_t* offset, const unsigned char* s, int j,
                          std::uint32_t phases) {
  const unsigned char* at = s + 4 * j;
  // Named values, not an array: they stay in registers.
  auto pixel = [&](int k) {
    std::int32_t v;
    // The copy through memcpy reads the pixel without any demand on alignment or pointer type.
    std::memcpy(&v, at + 4 * k + offset[(phases >> (8 * k)) & 255], 4);
    return _mm_cvtsi32_si128(v);
  };
  const __m128i p0 = pixel(0), p1 = pixel(1), p2 = pixel(2), p3 = pixel(3);
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
}

// Pixels a..b-1 of a free run in one half of a row (`left` reads the quadrant
// backwards), eight a step: their phase offsets read as one word, the pixels
// fetched one by one and stored four at a time. Returns where it stopped.
int FreeSpanSse2(const std::uint8_t* phaseRow, bool left, const std::ptrdiff_t* offset,
                 const unsigned char* s, unsigned char* d, int a, int b) {
  int j = a;
  for (; j + 8 <= b; j += 8) {
    std::uint64_t phases;
    if (left) {
      // Pixels j to j + 7 use the table entries kCentreX - 1 - j down to kCentreX - 8 - j. The
      // load starts at the lowest of them, and the byte swap then puts the entry of pixel j into
      // the lowest byte, where FourPixels expects it.
      std::memcpy(&phases, phaseRow + (kCentreX - 8 - j), 8);
      phases = __builtin_bswap64(phases);
    } else {
      std::memcpy(&phases, phaseRow + (j - kCentreX), 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * j),
                     FourPixels(offset, s, j, static_cast<std::uint32_t>(phases)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * j + 16),
                     FourPixels(offset, s, j + 4, static_cast<std::uint32_t>(phases >> 32)));
  }
  return j;
}

// The 32-bit ripple in the vector form: each row's free middle through
// FreeSpanSse2, its clamped ends and what the spans leave pixel by pixel.
void VectorRipple32(const TLUWaterTable& water, const RippleStep<4>& step, const unsigned char* src,
                    int srcPitch, unsigned char* dst, int dstPitch) {
  // The limits on j0 and j1 keep 0 <= j0 <= j1 <= kW, so the three column ranges of a row join
  // without gap or overlap.
  const int j0 = std::min(-step.low, kW), j1 = std::max(kW - step.high, j0);
  for (int i = 0; i < kH; ++i) {
    const std::uint8_t* phaseRow = PhaseRow(water, i);
    unsigned char* d = dst + static_cast<std::ptrdiff_t>(i) * dstPitch;
    const unsigned char* s = src + static_cast<std::ptrdiff_t>(i) * srcPitch;
    const bool edgeRow = i + step.low < 0 || i + step.high > kH - 1;
    // An edge row gets an empty free run at kW, so the first loop clamps the whole row and the
    // later loops do nothing.
    const int freeFrom = edgeRow ? kW : j0, freeTo = edgeRow ? kW : j1;
    for (int j = 0; j < freeFrom; ++j) ClampedPixel(step, phaseRow, src, srcPitch, i, j, d);
    // The free run, split at the centre, where the quadrant turns.
    for (const bool left : {true, false}) {
      const int a = left ? freeFrom : std::max(freeFrom, kCentreX);
      const int b = left ? std::min(freeTo, kCentreX) : freeTo;
      // When a half holds no free pixels, j starts at b and the span is not called. Otherwise the
      // loop finishes the remainder that does not fill a group of eight.
      for (int j = a < b ? FreeSpanSse2(phaseRow, left, step.offset, s, d, a, b) : b; j < b; ++j)
        std::memcpy(d + 4 * j, s + 4 * j + step.offset[PhaseAt(phaseRow, j)], 4);
    }
    for (int j = freeTo; j < kW; ++j) ClampedPixel(step, phaseRow, src, srcPitch, i, j, d);
  }
}
#endif

template <int Bytes>
void Ripple(const TLUWaterTable& water, const unsigned char* src, int srcPitch, unsigned char* dst,
            int dstPitch, int amplitude, int phase) {
  // Without tables or pixels the destination stays untouched; no error is reported.
  if (!water.Loaded() || src == nullptr || dst == nullptr) return;
  const RippleStep<Bytes> step(water, srcPitch, amplitude, phase);
#if defined(__SSE2__)
  if constexpr (Bytes == 4) {
    // Both forms give the same pixels, so the switch affects speed only. Three-byte pixels take
    // the plain form, as the vector form stores whole 32-bit pixels.
    if (t_ripple_vectors) {
      VectorRipple32(water, step, src, srcPitch, dst, dstPitch);
      return;
    }
  }
#endif
  PlainRipple<Bytes>(water, step, src, srcPitch, dst, dstPitch);
}

// Reads at most `bytes` of the named file into `out`; a missing file reads
// nothing.
int ReadInto(RvFileMan* fileMan, const char* name, void* out, int bytes) {
  if (fileMan == nullptr) return 0;
  RvMemoryStream* s = fileMan->Load(name);
  if (s == nullptr) return 0;
  const int n = s->Read(out, bytes);
  fileMan->Release(s);
  return std::max(n, 0);
}

// ---------------------------------------------------------------------------
// Raw access to the pictures of a step.

// Locks a buffer for the life of the guard.
class Locked {
 public:
  explicit Locked(TLuRGBBits* b) : b_(b), ok_(b->Lock()) {}
  ~Locked() {
    if (ok_) b_->Unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  explicit operator bool() const { return ok_; }
  unsigned char* At(int x, int y) const {
    // BitDepth() counts bytes per pixel here, so it serves directly as the column stride.
    return b_->Bits() + static_cast<std::ptrdiff_t>(y) * b_->Pitch() +
           static_cast<std::ptrdiff_t>(x) * b_->BitDepth();
  }
  int Pitch() const { return b_->Pitch(); }

 private:
  TLuRGBBits* b_;
  bool ok_;
};

// The centred rectangle of a picture for zoom step k.
struct Crop {
  // Each step cuts 1/160 of the width and height from every side, which keeps the proportions. For
  // k = 10 the margins are 64 and 36, leaving 896 x 504; k must stay below 80 or nothing remains.
  explicit Crop(int k) : x(k * kW / 160), y(k * kH / 160), w(kW - 2 * x), h(kH - 2 * y) {}
  int x, y, w, h;
};

using Zoomer = void (*)(unsigned char*, int, int, int, unsigned char*, int, int, int);

}  // namespace

// ---------------------------------------------------------------------------
// TLUWaterTable

void TLUWaterTable::Load(RvFileMan* fileMan) {
  if (loaded_) return;
  try {
    distance_.assign(static_cast<std::size_t>(kRows) * kColumns, 0);
    wave_.assign(kPhases, kRestWave);
    amplitude_.assign(static_cast<std::size_t>(kAmplitudes) * kWaveValues, kRestAmplitude);
    phase_.assign(distance_.size(), 0);
  } catch (const std::bad_alloc&) {
    Release();
    RaiseGameErr();
  }
  // The distances are little-endian u16 in the file.
  std::vector<unsigned char> raw(distance_.size() * 2);
  const int got = ReadInto(fileMan, kWaterDistanceFile, raw.data(), static_cast<int>(raw.size()));
  // The condition i + 1 < got ignores a lone last byte, so a truncated file never yields half a
  // distance.
  for (int i = 0; i + 1 < got; i += 2)
    distance_[static_cast<std::size_t>(i / 2)] =
        static_cast<std::uint16_t>(raw[i] | raw[i + 1] << 8);
  ReadInto(fileMan, kWaterWaveFile, wave_.data(), kPhases);
  ReadInto(fileMan, kWaterAmplitudeFile, amplitude_.data(), static_cast<int>(amplitude_.size()));
  // The amplitude table has 255 columns: the wave value 255 would read past
  // its row.
  for (auto& v : wave_) v = std::min<std::uint8_t>(v, kWaveValues - 1);
  for (std::size_t i = 0; i < distance_.size(); ++i)
    phase_[i] = static_cast<std::uint8_t>(distance_[i] * 4);
  loaded_ = true;
}

void TLUWaterTable::Release() {
  distance_ = {};
  wave_ = {};
  amplitude_ = {};
  phase_ = {};
  loaded_ = false;
}

void WaterRipple24(const TLUWaterTable& water, const unsigned char* src, int srcPitch,
                   unsigned char* dst, int dstPitch, int amplitude, int phase) {
  Ripple<3>(water, src, srcPitch, dst, dstPitch, amplitude, phase);
}

void WaterRipple32(const TLUWaterTable& water, const unsigned char* src, int srcPitch,
                   unsigned char* dst, int dstPitch, int amplitude, int phase) {
  Ripple<4>(water, src, srcPitch, dst, dstPitch, amplitude, phase);
}

// Acts on the calling thread alone, since the flag is thread-local. The result tells whether the
// vector form will be used, which is never the case in a build without SSE2.
bool SetRippleVectors(bool allow) {
#if defined(__SSE2__)
  t_ripple_vectors = allow;
  return allow;
#else
  (void)allow;
  return false;
#endif
}

// ---------------------------------------------------------------------------
// TLUFadeAlphaMask

TLUFadeAlphaMask::~TLUFadeAlphaMask() {
  Release();
}

// A missing file, or a plane smaller than the screen, quietly leaves the mask unloaded, and the
// rule steps then cut to the new picture. Unreadable data or failed allocation raises EGameErr
// instead.
void TLUFadeAlphaMask::Load(RvFileMan* fileMan, const RvString& name) {
  Release();
  if (fileMan == nullptr) return;
  RvMemoryStream* s = fileMan->Load(name);
  if (s == nullptr) return;
  bool read = false;
  try {
    rule_ = std::make_unique<TLuAlpha>(nullptr);
    work_ = std::make_unique<TLuAlpha>(nullptr);
    read = rule_->LoadAlphaStream(s, 0, 0) && rule_->Created();
  } catch (const std::bad_alloc&) {
  }
  fileMan->Release(s);
  if (!read || !work_) {
    Release();
    RaiseGameErr();
  }
  // Every rule step reads 1024 x 576 values of the plane.
  if (rule_->Width() < kW || rule_->Height() < kH) {
    Release();
    return;
  }
  // The working plane has the size of the rule, since Extract, Add and Sub process the whole rule
  // into it. The rule itself is never changed, so each step starts from the original values.
  work_->SetWidth(rule_->Width());
  work_->SetHeight(rule_->Height());
  if (!work_->Create()) {
    Release();
    RaiseGameErr();
  }
  loaded_ = true;
}

void TLUFadeAlphaMask::Release() {
  rule_.reset();
  work_.reset();
  loaded_ = false;
}

void TLUFadeAlphaMask::Extract(int offset) {
  if (loaded_) work_->Extract(0, 0, rule_.get(), 0, 0, rule_->Width(), rule_->Height(), offset);
}

void TLUFadeAlphaMask::Add(int v) {
  if (loaded_) work_->SAdd(0, 0, rule_.get(), 0, 0, rule_->Width(), rule_->Height(), v);
}

void TLUFadeAlphaMask::Sub(int v) {
  if (loaded_) work_->SSub(0, 0, rule_.get(), 0, 0, rule_->Width(), rule_->Height(), v);
}

// ---------------------------------------------------------------------------
// TLUHalationImage

TLUHalationImage::~TLUHalationImage() {
  Release();
}

void TLUHalationImage::Load(RvFileMan* fileMan, RvBitDepth depth) {
  Release();
  auto fail = [this]() {
    Release();
    RaiseGameErr();
  };
  try {
    back_ = std::make_unique<TLuRGBBits>(nullptr);
    for (auto& g : glows_) g = std::make_unique<TLuRGBBits>(nullptr);
  } catch (const std::bad_alloc&) {
    fail();
  }
  // A missing file counts as success and leaves the picture without pixels, which HalationStep
  // detects through Created(). Only a file that exists but cannot be drawn makes the load fail.
  auto read = [&](TLuRGBBits& picture, const char* name) {
    picture.SetBitDepth(depth);
    if (fileMan == nullptr) return true;
    RvMemoryStream* s = fileMan->Load(name);
    if (s == nullptr) return true;
    const bool ok = picture.DrawBmpStream(s, 0, 0);
    fileMan->Release(s);
    return ok;
  };
  if (!read(*back_, kHaloBackFile)) fail();
  for (int g = 0; g < kHaloGlowCount; ++g)
    if (!read(*glows_[g], kHaloGlowFiles[g])) fail();
  loaded_ = true;
}

void TLUHalationImage::Release() {
  back_.reset();
  for (auto& g : glows_) g.reset();
  loaded_ = false;
}

// ---------------------------------------------------------------------------
// TEffectMan

namespace {

bool ScreenSized(const TLuRGBBits* b) {
  return b != nullptr && b->Created() && b->Width() == kW && b->Height() == kH;
}

}  // namespace

// Both pictures must be exactly 1024 x 576; otherwise the call returns false and a running
// transition goes on unchanged. The pictures are not owned and must outlive the transition. The
// speed is a percentage, at least 1.
bool TEffectMan::Start(TEffectType type, TLuRGBBits* from, TLuRGBBits* to, int speed) {
  if (!ScreenSized(from) || !ScreenSized(to)) return false;
  from_ = from;
  to_ = to;
  type_ = type;
  speed_ = std::max(speed, 1);
  elapsed_ = 0;
  scaledTime_ = 0;
  // Scaled time is never negative, so -1 marks that nothing has been drawn and makes the next Draw
  // show step 0.
  previousScaledTime_ = -1;
  stepCount_ = 0;
  return true;
}

int TEffectMan::Advance(int elapsed) {
  if (IsIdle()) return etIdle;
  // Ticks never run backwards, and a long transition saturates rather than
  // wraps into negative time.
  const long long ticks =
      std::min<long long>(static_cast<long long>(elapsed_) + std::max(elapsed, 0), INT_MAX);
  elapsed_ = static_cast<int>(ticks);
  // Scaling the running total rather than each increment keeps fractions from being lost: at speed
  // 50, two calls with 1 tick reach scaled time 1, where separate rounding would stay at 0.
  scaledTime_ = static_cast<int>(std::min<long long>(ticks * speed_ / 100, INT_MAX));
  return scaledTime_;
}

void TEffectMan::Clear() {
  from_ = nullptr;
  to_ = nullptr;
  type_ = etIdle;
}

// Ends the transition but keeps the picture pointers, unlike Clear, which must be used before the
// pictures go away.
void TEffectMan::Stop() {
  type_ = etIdle;
}

bool TEffectMan::Ready(TLuRGBBits* dst, int y) const {
  if (dst == nullptr || !dst->Created() || !ScreenSized(from_) || !ScreenSized(to_)) return false;
  // The raw steps write 1024 x 576 pixels of the pictures' own size at row y.
  const int bytes = from_->BitDepth();
  if ((bytes != 3 && bytes != 4) || dst->BitDepth() != bytes || to_->BitDepth() != bytes)
    return false;
  if (!CompatibleFormat(dst->PixFormat(), from_->PixFormat()) ||
      !CompatibleFormat(dst->PixFormat(), to_->PixFormat()))
    return false;
  // The target may be taller than the picture, as with letterboxing: at height 768 and y = 96 the
  // last row used is 671. The sum is formed in 64 bits so that a large y cannot overflow.
  return y >= 0 && dst->Width() >= kW && static_cast<long long>(y) + kH <= dst->Height();
}

void TEffectMan::Draw(TLuRGBBits* dst, int y, RvRectSet* dirty) {
  if (IsIdle() || !Ready(dst, y)) return;
  const bool first = previousScaledTime_ < 0;
  // Drawing again at the same scaled time does nothing. This keeps the counted types from
  // advancing without time having passed, and adds no dirty rectangle.
  const bool drew = (first || scaledTime_ != previousScaledTime_) && DrawStep(dst, y, first);
  previousScaledTime_ = scaledTime_;
  if (drew && dirty != nullptr) dirty->UnionRect(RvRect(0, y, kW, y + kH));
}

// Counted steps advance by one per drawn step however much time has passed. None may be skipped,
// because later steps build on the pixels of earlier ones.
int TEffectMan::NextCount(bool first) {
  stepCount_ = first ? 0 : stepCount_ + 1;
  return stepCount_;
}

bool TEffectMan::DrawStep(TLuRGBBits* dst, int y, bool first) {
  // The time-driven types saturate their step value: past the end is the end.
  const int t = first ? 0 : scaledTime_;
  // Comparing t with cap / m before multiplying avoids overflow when the time is saturated. For m
  // = 4 and cap = 128 the end is reached at t = 32.
  auto scaled = [t](int m, int cap) { return t >= cap / m ? cap : m * t; };
  switch (type_) {
    case etCrossFade:
      return CrossFadeStep(dst, y, scaled(4, 128));
    case etCrossFadeFast:
      return CrossFadeStep(dst, y, scaled(8, 128));
    case etCrossFadeSlow:
      return CrossFadeStep(dst, y, scaled(2, 128));
    case etSlideUp:
    case etSlideDown:
    case etSlideRight:
    case etSlideLeft:
      // The subtraction relies on the four slide types being consecutive in the order up, down,
      // right, left, which SlideStep numbers 0 to 3.
      return SlideStep(dst, y, type_ - etSlideUp, std::min(t, 160));
    case etZoomOldIn:
      return ZoomOldInStep(dst, y, NextCount(first));
    case etZoomNewGrow:
      return ZoomNewGrowStep(dst, y, NextCount(first));
    case etZoomOldOut:
      return ZoomOldOutStep(dst, y, NextCount(first));
    case etZoomNewIn:
      return ZoomNewInStep(dst, y, NextCount(first));
    case etWater:
      return WaterStep(dst, y, NextCount(first));
    case etHalation:
      return HalationStep(dst, y, NextCount(first));
    case etRuleFade:
      return RuleFadeStep(dst, y, t >= 32 ? 511 : 16 * t);
    case etRuleWipe:
      return RuleWipeStep(dst, y, t >= 32 ? 255 : 8 * t);
    default:
      return DrawNew(dst, y);
  }
}

bool TEffectMan::DrawOld(TLuRGBBits* dst, int y) {
  return dst->Draw(0, y, from_, 0, 0, kW, kH);
}

bool TEffectMan::DrawNew(TLuRGBBits* dst, int y) {
  dst->Draw(0, y, to_, 0, 0, kW, kH);
  // Going idle here is how a transition ends; the caller still sees this step as drawn, so the
  // final picture is marked dirty.
  type_ = etIdle;
  return true;
}

bool TEffectMan::CrossFadeStep(TLuRGBBits* dst, int y, int k) {
  if (!Ready(dst, y)) return false;
  if (k <= 0) return DrawOld(dst, y);
  if (k >= 128) return DrawNew(dst, y);
  dst->AlphaBlend(0, y, from_, 0, 0, to_, 0, 0, kW, kH, k);
  return true;
}

bool TEffectMan::SlideStep(TLuRGBBits* dst, int y, int direction, int k) {
  if (!Ready(dst, y) || direction < 0 || direction > 3) return false;
  if (k <= 0) return DrawOld(dst, y);
  if (k >= 160) return DrawNew(dst, y);
  // The two pieces always add up to the full screen. At k = 40, d is 144 and e is 256: sliding up
  // puts rows 144 to 575 of the old picture on top and the first 144 rows of the new one below.
  const int d = k * kH / 160, e = k * kW / 160;
  switch (direction) {
    case 0:
      dst->Draw(0, y, from_, 0, d, kW, kH - d);
      dst->Draw(0, y + kH - d, to_, 0, 0, kW, d);
      break;
    case 1:
      dst->Draw(0, y + d, from_, 0, 0, kW, kH - d);
      dst->Draw(0, y, to_, 0, kH - d, kW, d);
      break;
    case 2:
      dst->Draw(e, y, from_, 0, 0, kW - e, kH);
      dst->Draw(0, y, to_, kW - e, 0, e, kH);
      break;
    default:
      dst->Draw(0, y, from_, e, 0, kW - e, kH);
      dst->Draw(kW - e, y, to_, 0, 0, e, kH);
      break;
  }
  return true;
}

namespace {

// The zoom routines of the pictures' depth.
Zoomer ZoomCopyFor(const TLuRGBBits* b) {
  return b->BitDepth() == bd24 ? ZoomCopy24 : ZoomCopy32;
}
Zoomer ZoomBlendFor(const TLuRGBBits* b) {
  return b->BitDepth() == bd24 ? ZoomBlend24 : ZoomBlend32;
}

}  // namespace

bool TEffectMan::ZoomOldInStep(TLuRGBBits* dst, int y, int k) {
  if (!Ready(dst, y)) return false;
  if (k <= 0) return DrawOld(dst, y);
  if (k >= 36) return DrawNew(dst, y);
  {
    Locked screen(dst), old(from_);
    if (!screen || !old) return false;
    const Crop c(k);
    // Stretches the centre of the old picture over the whole screen, with the cropped margins
    // growing at each step.
    ZoomBlendFor(dst)(old.At(c.x, c.y), c.w, c.h, old.Pitch(), screen.At(0, y), kW, kH,
                      screen.Pitch());
  }
  // The old picture is replaced by the screen mixed with the new one, and the next step zooms into
  // that result. At k = 32 the strength reaches 128, the full new picture; steps 33 to 35 only
  // zoom, as 4 * k would pass the range.
  if (k <= 32) from_->AlphaBlend(0, 0, dst, 0, y, to_, 0, 0, kW, kH, 4 * k);
  return true;
}

bool TEffectMan::ZoomNewGrowStep(TLuRGBBits* dst, int y, int k) {
  if (!Ready(dst, y)) return false;
  if (k <= 0) return DrawOld(dst, y);
  if (k >= 20) return DrawNew(dst, y);
  {
    Locked screen(dst), old(from_), fresh(to_);
    if (!screen || !old || !fresh) return false;
    // The new picture's rectangle grows while k rises: it is 782 x 440 at k = 1 and 1012 x 570 at
    // k = 19.
    const Crop c(k), g(20 - k);
    // The last screen must be zoomed into the old picture first, since this fills all of it; the
    // new picture is then copied over its centre.
    ZoomBlendFor(dst)(screen.At(c.x, y + c.y), c.w, c.h, screen.Pitch(), old.At(0, 0), kW, kH,
                      old.Pitch());
    ZoomCopyFor(dst)(fresh.At(0, 0), kW, kH, fresh.Pitch(), old.At(g.x, g.y), g.w, g.h,
                     old.Pitch());
  }
  // The strength stays at 16 up to k = 6, then rises by 8 a step to 120 at k = 19.
  dst->AlphaBlend(0, y, from_, 0, 0, kW, kH, std::max(8 * k - 32, 16));
  return true;
}

bool TEffectMan::ZoomOldOutStep(TLuRGBBits* dst, int y, int k) {
  if (!Ready(dst, y)) return false;
  if (k <= 0) return DrawOld(dst, y);
  if (k >= 36) return DrawNew(dst, y);
  // Each step moves the screen a quarter (32 of 128) towards the new picture before the old one is
  // drawn, shrunk, into the centre.
  dst->AlphaBlend(0, y, to_, 0, 0, kW, kH, 32);
  {
    Locked screen(dst), old(from_);
    if (!screen || !old) return false;
    const Crop c(k);
    ZoomBlendFor(dst)(old.At(0, 0), kW, kH, old.Pitch(), screen.At(c.x, y + c.y), c.w, c.h,
                      screen.Pitch());
  }
  // The finished screen becomes the source of the next step, so the shrinking picture repeats
  // inside itself.
  from_->Draw(0, 0, dst, 0, y, kW, kH);
  return true;
}

bool TEffectMan::ZoomNewInStep(TLuRGBBits* dst, int y, int k) {
  if (!Ready(dst, y)) return false;
  if (k <= 0) return DrawOld(dst, y);
  if (k >= 20) return DrawNew(dst, y);
  // Steps 16 to 19 only blend. Each leaves three quarters of the remaining difference, about 32
  // percent after all four, and step 20 draws the exact picture.
  if (k > 15) {
    dst->AlphaBlend(0, y, to_, 0, 0, kW, kH, 32);
    return true;
  }
  {
    Locked old(from_), fresh(to_);
    if (!old || !fresh) return false;
    // The margin shrinks as k rises, so the new picture starts as an enlarged 832 x 468 centre at
    // k = 1 and nearly reaches its true size at k = 15.
    const Crop c(16 - k);
    ZoomBlendFor(dst)(fresh.At(c.x, c.y), c.w, c.h, fresh.Pitch(), old.At(0, 0), kW, kH,
                      old.Pitch());
  }
  dst->AlphaBlend(0, y, from_, 0, 0, kW, kH, 32);
  from_->Draw(0, 0, dst, 0, y, kW, kH);
  return true;
}

bool TEffectMan::WaterStep(TLuRGBBits* dst, int y, int k) {
  if (!Ready(dst, y)) return false;
  if (k <= 0) return DrawOld(dst, y);
  if (k >= 70 || !water_.Loaded()) return DrawNew(dst, y);
  // The blends accumulate in the old picture. Strengths of about 1/8, 1/7, 1/6 and so on to 1/2 of
  // what is there lower the old share by an even eighth a step, leaving about 1/8 after step 38,
  // when the source changes to the new picture.
  if (k >= 32 && k <= 38) from_->AlphaBlend(0, 0, to_, 0, 0, kW, kH, kWaterRamp[k - 32]);
  TLuRGBBits* source = k <= 38 ? from_ : to_;
  // The amplitude climbs from 1 to 31, holds through the cross-over and falls from 31 at step 39
  // to 1 at step 69, so the new picture comes to rest before step 70 draws it plainly.
  const int amplitude = k <= 31 ? k : k <= 38 ? 31 : 70 - k;
  Locked screen(dst), picture(source);
  if (!screen || !picture) return false;
  (dst->BitDepth() == bd24 ? WaterRipple24 : WaterRipple32)(
      water_, picture.At(0, 0), picture.Pitch(), screen.At(0, y), screen.Pitch(), amplitude,
      (8 * k) & 255);
  return true;
}

bool TEffectMan::HalationStep(TLuRGBBits* dst, int y, int k) {
  if (!Ready(dst, y)) return false;
  if (k <= 0) return DrawOld(dst, y);
  if (k >= 37 || !halation_.Loaded()) return DrawNew(dst, y);
  // The tone change and the added backdrop alter the old picture permanently, so they run once;
  // steps 2 to 36 reuse the result.
  if (k == 1) {
    from_->ToneChange(0, 0, kW - 1, kH - 1, 0x404040);
    TLuRGBBits* back = halation_.Back();
    if (back->Created()) from_->SaturationAdd(0, 0, back, 0, 0, back->Width(), back->Height());
  }
  if (k <= 4) {
    dst->AlphaBlend(0, y, from_, 0, 0, kW, kH, HalationAlphaRamp[k]);
    return true;
  }
  // The strength runs from 0 at step 5 to 124 at step 36, and step 37 completes the change.
  dst->AlphaBlend(0, y, from_, 0, 0, to_, 0, 0, kW, kH, 4 * k - 20);
  // Each glow travels from the top-left corner down the diagonal at its own
  // speed; what lies outside the picture's rows is cut off, so that the
  // letterbox bars stay as they are.
  const RvRect screen(0, y, kW, y + kH);
  for (int g = 0; g < kHaloGlowCount; ++g) {
    TLuRGBBits* glow = halation_.Glow(g);
    if (!glow->Created()) continue;
    // At k = 36 the speed 240 gives b = 31 * 240 / 32 = 232. Columns advance by 4/3 of that, and
    // half the glow's size is taken off so that the path is that of its centre.
    const int b = (k - 5) * kHaloGlowSpeeds[g] / 32;
    const int gx = b * 4 / 3 - glow->Width() / 2, gy = y + b - glow->Height() / 2;
    RvRect r(gx, gy, gx + glow->Width(), gy + glow->Height());
    if (!r.IntersectRect(screen)) continue;
    // The source corner moves with the clipping: a glow at gx = -60 is drawn from screen column 0
    // with its own column 60.
    dst->SaturationAdd(r.left, r.top, glow, r.left - gx, r.top - gy, r.Width(), r.Height());
  }
  return true;
}

bool TEffectMan::RuleFadeStep(TLuRGBBits* dst, int y, int v) {
  if (!Ready(dst, y)) return false;
  if (v <= 0) return DrawOld(dst, y);
  if (v > 510 || !rule_.Loaded()) return DrawNew(dst, y);
  TLuAlpha* plane = rule_.Work();
  // Bright parts of the rule change first. At v = 16 the values are lowered by 239, at 256 the
  // rule is used as it is, and at 496 the values are raised by 240, so dark parts follow last.
  if (v < 255)
    rule_.Sub(255 - v);
  else if (v <= 256)
    plane = rule_.Rule();
  else
    rule_.Add(v - 256);
  dst->DrawAlphaMask(0, y, from_, 0, 0, to_, 0, 0, kW, kH, plane);
  return true;
}

bool TEffectMan::RuleWipeStep(TLuRGBBits* dst, int y, int v) {
  if (!Ready(dst, y)) return false;
  if (v <= 0) return DrawOld(dst, y);
  if (v > 254 || !rule_.Loaded()) return DrawNew(dst, y);
  rule_.Extract(v);
  dst->DrawAlphaMask(0, y, from_, 0, 0, to_, 0, 0, kW, kH, rule_.Work());
  return true;
}

// ---------------------------------------------------------------------------

TLuRGBBits* CreateScreenBits() {
  if (MemMan == nullptr) RaiseGameErr();
  TLuRGBBits* bits = nullptr;
  try {
    bits = RvMemCreateVCL<TLuRGBBits>(MemMan, nullptr);
  } catch (const std::bad_alloc&) {
    bits = nullptr;
  }
  if (bits == nullptr) RaiseGameErr();
  bits->SetBitDepth(GameBitDepth);
  if (!bits->Resize(kW, kH) || !bits->Create()) {
    // The object must be freed before raising, as nobody else holds the pointer yet.
    RvMemDelete(MemMan, bits);
    RaiseGameErr();
  }
  return bits;
}
