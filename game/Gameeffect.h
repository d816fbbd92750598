// Screen transitions: the engine that turns the old screen into the new one
// over a number of frames (cross-fades, slides, zooms, a water ripple, a glow
// and fades driven by a rule image), the data three of them read from the
// main archive, and the screen-sized pictures the callers hand it.
//
// The engine holds two 1024 x 576 pictures it does not own: "from", the old
// screen, and "to", the new one. Each frame the caller advances it by the
// elapsed ticks and lets it draw the current step into the screen buffer
// until it reaches the new picture and goes idle. The zoom, water and glow
// types use "from" as their work buffer and overwrite it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Rvrect.h"
#include "foundation/Rvstring.h"
#include "graphics/Lurgbbits.h"

class RvFileMan;

// The size of every transition picture.
constexpr int kEffectWidth = 1024;
constexpr int kEffectHeight = 576;

// One byte: the kind of transition, or idle. Any value not named here draws
// the new picture and ends at once.
enum TEffectType : std::uint8_t {
  etCrossFade = 0,      // 32 units of scaled time
  etCrossFadeFast = 1,  // 16
  etCrossFadeSlow = 2,  // 64
  etSlideUp = 3,        // the new picture rises from below
  etSlideDown = 4,      // descends from above
  etSlideRight = 5,     // enters from the left
  etSlideLeft = 6,      // enters from the right
  etZoomOldIn = 7,      // zooms into the old picture while the new one fades in
  etZoomNewGrow = 8,    // the new picture grows from the centre
  etZoomOldOut = 9,     // the old picture shrinks away
  etZoomNewIn = 10,     // a close-up of the new picture widens to full
  etWater = 11,
  etHalation = 12,
  etRuleFade = 13,  // soft fade through a rule image
  etRuleWipe = 14,  // hard-edged wipe through a rule image
  etIdle = 255,
};

// Data file names in the main archive.
extern const char* const kWaterDistanceFile;   // "WaterDistTbl.bin"
extern const char* const kWaterWaveFile;       // "WaterSinTbl.bin"
extern const char* const kWaterAmplitudeFile;  // "WaterMultiTbl.bin"
extern const char* const kHaloBackFile;        // "HaloBack.bmp"
constexpr int kHaloGlowCount = 5;
extern const char* const kHaloGlowFiles[kHaloGlowCount];
// How fast each glow travels down the screen, in the order of the files.
extern const int kHaloGlowSpeeds[kHaloGlowCount];

// The rule images by the main thread's transition code, from code 13 on,
// with the type each is run with.
struct TRuleImage {
  const char* name;
  TEffectType type;
};
constexpr int kFirstRuleCode = 13;
constexpr int kRuleImageCount = 19;
extern const TRuleImage kRuleImages[kRuleImageCount];

// The three tables of the water ripple. For a screen pixel r rows and q
// columns away from the centre (one quadrant, mirrored into the other three)
// the distance table gives its wave distance; the wave table gives, for each
// of 256 phase steps, a wave value 0..254 (127 at rest); the amplitude table
// gives, for amplitude 0..31 and wave value 0..254, 127 plus the displacement
// in pixels.
class TLUWaterTable {
 public:
  static constexpr int kRows = 288;
  static constexpr int kColumns = 512;
  static constexpr int kPhases = 256;
  static constexpr int kAmplitudes = 32;
  static constexpr int kWaveValues = 255;
  static constexpr std::uint8_t kRestWave = 127;
  static constexpr std::uint8_t kRestAmplitude = 127;

  TLUWaterTable() = default;
  TLUWaterTable(const TLUWaterTable&) = delete;
  TLUWaterTable& operator=(const TLUWaterTable&) = delete;

  // Nothing when loaded. Each file gives at most its table's size; entries
  // a missing or short file leaves unread keep their rest values (distance
  // 0, wave 127, amplitude 127), so that no data shows an undistorted
  // picture. A wave value of 255 is taken as 254. Raises EGameErr when the
  // tables cannot be had.
  void Load(RvFileMan* fileMan);
  void Release();
  bool Loaded() const { return loaded_; }

  // Valid while loaded.
  const std::uint16_t* Distance() const { return distance_.data(); }   // kRows x kColumns
  const std::uint8_t* Wave() const { return wave_.data(); }            // kPhases
  const std::uint8_t* Amplitude() const { return amplitude_.data(); }  // kAmplitudes x kWaveValues
  // (4 x distance) mod 256 of every table entry: the phase offset of each
  // pixel, kept beside the distances so that the ripple reads one byte a
  // pixel.
  const std::uint8_t* PhaseOffset() const { return phase_.data(); }

 private:
  bool loaded_ = false;
  std::vector<std::uint16_t> distance_;
  std::vector<std::uint8_t> wave_;
  std::vector<std::uint8_t> amplitude_;
  std::vector<std::uint8_t> phase_;
};

// The ripple of a 1024 x 576 source onto a 1024 x 576 destination (rows
// pitch bytes apart, 3 or 4 bytes a pixel): every destination pixel (i, j)
// is copied from the source at (i + e, j + e), clamped to the picture, where
// e = amplitude table[amplitude][wave table[(phase + 4 x distance) mod 256]]
// - 127 for the pixel's distance from the centre (512, 288). The amplitude
// is clamped to 0..31. Nothing is done unless the table is loaded. Source and
// destination must not overlap.
void WaterRipple24(const TLUWaterTable& water, const unsigned char* src, int srcPitch,
                   unsigned char* dst, int dstPitch, int amplitude, int phase);
void WaterRipple32(const TLUWaterTable& water, const unsigned char* src, int srcPitch,
                   unsigned char* dst, int dstPitch, int amplitude, int phase);
// Lets this thread's 32-bit ripples use their 128-bit vector form (SSE2,
// the default) or keeps them to the plain pixel-by-pixel one; true when the
// vector form will run. Both give the same bytes.
bool SetRippleVectors(bool allow);

// A rule image (an 8-bit picture read as grey values) and a work plane of
// its size that each rule step fills from it.
class TLUFadeAlphaMask {
 public:
  TLUFadeAlphaMask() = default;
  ~TLUFadeAlphaMask();
  TLUFadeAlphaMask(const TLUFadeAlphaMask&) = delete;
  TLUFadeAlphaMask& operator=(const TLUFadeAlphaMask&) = delete;

  // Releases a loaded rule first. A missing file, or a picture smaller than
  // 1024 x 576 (which would leave part of the screen without a rule),
  // leaves the mask not loaded without error. Raises EGameErr when the file
  // exists but is no 8-bit picture, or the planes cannot be made; nothing
  // is kept then.
  void Load(RvFileMan* fileMan, const RvString& name);
  void Release();
  bool Loaded() const { return loaded_; }

  // The work plane from the rule over the rule's whole size: the rule-wipe
  // values at offset (TLuAlpha::Extract), rule + v saturated at 255, rule
  // - v saturated at 0. Nothing when not loaded.
  void Extract(int offset);
  void Add(int v);
  void Sub(int v);

  // Null while not loaded.
  TLuAlpha* Rule() const { return rule_.get(); }
  TLuAlpha* Work() const { return work_.get(); }

 private:
  bool loaded_ = false;
  std::unique_ptr<TLuAlpha> rule_;
  std::unique_ptr<TLuAlpha> work_;
};

// The pictures of the glow: a background added over the darkened old screen
// and five glows that travel down the screen.
class TLUHalationImage {
 public:
  TLUHalationImage() = default;
  ~TLUHalationImage();
  TLUHalationImage(const TLUHalationImage&) = delete;
  TLUHalationImage& operator=(const TLUHalationImage&) = delete;

  // Releases loaded pictures first and reads all six at the given depth; a
  // missing file leaves its picture empty (not created) without error.
  // Raises EGameErr when a picture that exists cannot be decoded or made;
  // nothing is kept then.
  void Load(RvFileMan* fileMan, RvBitDepth depth);
  void Release();
  bool Loaded() const { return loaded_; }

  // Null while not loaded; not created when its file was missing.
  TLuRGBBits* Back() const { return back_.get(); }
  TLuRGBBits* Glow(int g) const { return g >= 0 && g < kHaloGlowCount ? glows_[g].get() : nullptr; }

 private:
  bool loaded_ = false;
  std::unique_ptr<TLuRGBBits> back_;
  std::unique_ptr<TLuRGBBits> glows_[kHaloGlowCount];
};

class TEffectMan {
 public:
  TEffectMan() = default;
  TEffectMan(const TEffectMan&) = delete;
  TEffectMan& operator=(const TEffectMan&) = delete;

  // False, changing nothing, unless both pictures are created and exactly
  // 1024 x 576; a transition already running then keeps running. A speed
  // below 1 is taken as 1, so that every transition ends.
  bool Start(TEffectType type, TLuRGBBits* from, TLuRGBBits* to, int speed = 100);
  // 255 and nothing counted when idle; else adds the ticks and returns the
  // scaled time, elapsed x speed / 100.
  int Advance(int elapsed);
  // Draws the current step into dst, whose row y is the top of the screen,
  // and adds (0, y, 1024, y + 576) to dirty (when given) for every step it
  // draws. The first Draw after Start shows the old picture; later ones draw
  // nothing while the scaled time stands still. Nothing is drawn unless dst
  // is created with the pictures' depth (24 or 32 bits), is at least 1024
  // wide and y + 576 high, and y >= 0.
  void Draw(TLuRGBBits* dst, int y, RvRectSet* dirty);
  bool IsIdle() const { return type_ == etIdle; }
  // Forgets both pictures (they stay the caller's) and goes idle.
  void Clear();
  // Goes idle, keeping the pictures.
  void Stop();

  TEffectType Type() const { return type_; }
  int Speed() const { return speed_; }
  int Elapsed() const { return elapsed_; }
  int ScaledTime() const { return scaledTime_; }
  int StepCount() const { return stepCount_; }
  TLuRGBBits* From() const { return from_; }
  TLuRGBBits* To() const { return to_; }

  // What the types need loaded before Start; the callers release it after.
  TLUWaterTable& WaterTable() { return water_; }
  TLUFadeAlphaMask& FadeMask() { return rule_; }
  TLUHalationImage& HalationImage() { return halation_; }

  // The steps of each family for step value k, drawn into dst at row y
  // under the same conditions as Draw; a final step draws the new picture
  // and makes the engine idle. True when something was drawn.
  bool CrossFadeStep(TLuRGBBits* dst, int y, int k);             // alpha k of 128
  bool SlideStep(TLuRGBBits* dst, int y, int direction, int k);  // 0..3 for types 3..6
  bool ZoomOldInStep(TLuRGBBits* dst, int y, int k);             // type 7
  bool ZoomNewGrowStep(TLuRGBBits* dst, int y, int k);           // type 8
  bool ZoomOldOutStep(TLuRGBBits* dst, int y, int k);            // type 9
  bool ZoomNewInStep(TLuRGBBits* dst, int y, int k);             // type 10
  bool WaterStep(TLuRGBBits* dst, int y, int k);
  bool HalationStep(TLuRGBBits* dst, int y, int k);
  bool RuleFadeStep(TLuRGBBits* dst, int y, int v);
  bool RuleWipeStep(TLuRGBBits* dst, int y, int v);

 private:
  bool Ready(TLuRGBBits* dst, int y) const;
  // Step 0 and the final step of every type.
  bool DrawOld(TLuRGBBits* dst, int y);
  bool DrawNew(TLuRGBBits* dst, int y);
  // The step the current time asks for; first is the first Draw after Start.
  bool DrawStep(TLuRGBBits* dst, int y, bool first);
  // The next step of a type that counts its steps.
  int NextCount(bool first);

  TLuRGBBits* from_ = nullptr;
  TLuRGBBits* to_ = nullptr;
  TEffectType type_ = etIdle;
  int speed_ = 100;
  int elapsed_ = 0;
  int scaledTime_ = 0;
  int previousScaledTime_ = -1;
  int stepCount_ = 0;
  TLUWaterTable water_;
  TLUFadeAlphaMask rule_;
  TLUHalationImage halation_;
};

// A new 1024 x 576 picture of GameBitDepth, made through MemMan (the caller
// deletes it there). Raises EGameErr when none can be made.
TLuRGBBits* CreateScreenBits();
