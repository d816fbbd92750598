/*
 * Draws the visual novel's stage (a background, nine sprite slots and the weather) into
 * StagePanel's image and steps its animations. Setters only store what is wanted; ChangeStage and
 * MoveChars compare that with what is shown, load the difference and begin a transition (state 2)
 * or a move (state 3), while StartEffect begins a quake or flash (state 4). Update then advances
 * everything until state 1, rest, returns. Layer 1 shows bg_[0] and chars_[0]; during a transition
 * layer 2 shows the old stage from bg_[1] and chars_[1], falling back to layer 1's records for
 * what did not change; chars_[2] holds leaving sprites. Pictures pass between records by move, so
 * one record frees them, except a background shared with layer 2.
 */
#include "screens/Ustage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvstrlist.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Luscale.h"
#include "platform/Exception.h"
#include "platform/Formreader.h"
#include "widgets/Lurgbreg.h"

VN_DECLARE_FORM(Ustage)

namespace {

// InitModule tries the pack first and opens the folder only when InitPack fails.
constexpr const char* kBGPackName = "EvBG.pak";
constexpr const char* kBGFolderName = "EvBG_Pak";
constexpr const char* kCharPackName = "EvCG.pak";
constexpr const char* kCharFolderName = "EvCG_Pak";
constexpr const char* kSnowFileName = "Snow.bmp";
// What an animation descriptor stands for until descriptors are read.
constexpr const char* kBGAnimePicture = "Dammy.jpg";
constexpr int kBGAnimeWait = 4;
// The plain picture's extensions, in the order they are searched.
constexpr const char* kBGExtensions[] = {".bmp", ".jpg", ".png", ".lzh"};
// The weather mask after the picture's base name.
constexpr const char* kBGMaskSuffix = "a.bmp";

// 998 and 999 are filled with plain white or black and need no file. Pictures 500 to 899 are
// searched by extension but get no weather and no tone; 500 to 699 also set album flag n - 500, so
// picture 512 sets flag 12. From 900 on no file is looked for.
constexpr int kPictureBlack = 999;
constexpr int kPictureWhite = 998;
constexpr int kFirstAlbumPicture = 500;
constexpr int kLastAlbumPicture = 699;
constexpr int kFirstUnsearchedPicture = 900;

// The sprite tone by tone index (5 for rain, snow and cloud, else 0, plus
// the time of day).
constexpr int kToneTable[10] = {0, 3, 5, 5, 0, 1, 1, 5, 5, 1};
// Indexed by the values of kToneTable. Entry 0 means no change, because BakeCharTone skips a zero
// colour.
constexpr std::uint32_t kToneColours[6] = {0, 0x6D6D6D, 0x777777, 0x80705C, 0x808070, 0x5E5E6D};

// Priority rows: the slots from the bottom to the top.
constexpr int kPriorityRows[4][kStageSlots] = {
    {0, 6, 1, 5, 7, 8, 2, 4, 3},
    {3, 4, 2, 8, 7, 5, 1, 6, 0},
    {6, 5, 8, 4, 3, 2, 7, 1, 0},
    {0, 1, 7, 2, 3, 4, 8, 5, 6},
};

// Raises the class library's exception with a stage text.
[[noreturn]] void Fail(const char* text) {
  throw Exception(text);
}

// Nulls the pointer afterwards, so a second release of the same field does nothing. Without MemMan
// the pointer is dropped and nothing is freed.
template <class T>
void MemDelete(T*& p) {
  if (p && MemMan) RvMemDelete(MemMan, p);
  p = nullptr;
}

// When lo is above hi the result is hi, so callers keep the upper bound at least as large as the
// lower one; DrawBG does it with max(0, frames - 1).
int Clamp(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

// An int from a 64-bit value, saturated.
int Saturate(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// A timer of -1 is the mark of a stopped part, which StepPartAnime, StepBlink and SetLipSync all
// test. Going back to step 0 makes the part show its first image while it waits.
void StopPart(TCharPart& p) {
  p.timer = -1;
  p.step = 0;
}

void StartPart(TCharPart& p) {
  p.timer = 0;
  p.step = 0;
}

void DropPictures(TCharStat& r) {
  MemDelete(r.image);
  MemDelete(r.alpha);
}

// With both ids at -1 GetPartRect gives an empty rectangle, so the part is neither drawn nor
// marked for redrawing.
void PartsOff(TCharStat& r) {
  for (TCharPart& p : r.part) {
    p.imgId = -1;
    p.animId = -1;
  }
}

}  // namespace

// ---- Position codes ------------------------------------------------------------

TStagePosUnits GetStagePosUnits(int p) {
  // Splits a position code into half-column units of 64 pixels, vertical units of 288 pixels and a
  // fade unit. StepMove derives the length of a move from the differences between two such
  // results. A code outside every range below leaves the default units.
  TStagePosUnits u;
  // For codes from 20 on the last digit is the column: 23 gives 3 * 2 + 2 = 8, which is x = 512,
  // the same place as plain code 3.
  const int column = (p % 10) * 2 + 2;
  if (p >= -7 && p <= 13) {
    // Codes run past both edges so that sprites can enter and leave sideways: -7 gives hx -12 (x =
    // -768) and 13 gives hx 28 (x = 1792).
    u.hx = 2 * p + 2;
  } else if (p >= 20 && p <= 26) {
    u.hx = column;
    // Same place as the plain column, but the fade unit differs from a resting code, which makes
    // StepMove spend two ticks on it.
    u.fade = 1;
  } else if ((p >= 27 && p <= 29) || (p >= 37 && p <= 39)) {
    // These continue the columns to the right of 26 and 36 without a fade or a vertical offset: 27
    // and 37 both give hx 16.
    u.hx = column;
  } else if (p >= 30 && p <= 36) {
    u.hx = column;
    // Two units of 288 put the sprite 576 pixels higher than at rest; the 40s below put it as far
    // down.
    u.vy = -2;
  } else if (p >= 40 && p <= 46) {
    u.hx = column;
    u.vy = 2;
  } else if (p >= 50 && p <= 55) {
    // Beside the stage (50, 53), the two between-slots (51, 52) and those
    // two fading (54, 55).
    constexpr TStagePosUnits kSides[6] = {{-1, 0, 0}, {5, 0, 0}, {11, 0, 0},
                                          {17, 0, 0}, {5, 0, 1}, {11, 0, 1}};
    // Codes 51 and 52 give hx 5 and 11, x = 320 and 704, which lie between the columns of the
    // plain codes.
    u = kSides[p - 50];
  }
  return u;
}

// x is the sprite's horizontal centre and y an offset from the stage's bottom edge, so callers
// subtract half the width from x and add kStageHeight minus the sprite's height to y.
void GetStagePos(int code, int& x, int& y) {
  const TStagePosUnits u = GetStagePosUnits(code);
  x = u.hx * 64;
  y = u.vy * 288;
}

// A number that is not a slot comes back unchanged instead of being mapped.
int SlotPosition(int slot) {
  return slot >= 0 && slot < kStageSlots ? avgchar::SlotPosition(slot) : slot;
}

// Resets the definition only; image, alpha and made are untouched. CharStatCreate therefore
// releases the record before it calls this.
void TCharStat::ClearContent() {
  width = 0;
  height = 0;
  for (TCharImg& i : img) i = TCharImg{};
  for (auto& a : anim)
    for (TCharAnimStep& s : a) s = TCharAnimStep{};
  for (TCharPart& p : part) p = TCharPart{};
  blinkCount = 0;
}

// ---- Construction and class table -------------------------------------------------

TStageUnit::TStageUnit(TComponent* owner) : TScreenModule(owner) {
  // Has to come first: the panel pointers used in the rest of the constructor are read from the
  // form.
  platform::ReadForm(this, VN_FORM(Ustage));
  // StagePanel is what the owner shows; the two layers are drawn into it
  // and never attached.
  SetRootPanel(StagePanel);
  AddTree(BGPanel);
  AddTree(BGPanel2);
  // All of these share the stage's size, so a coordinate means the same place in the backgrounds,
  // the sprite bases and the weather panels.
  for (TLuRGBPanel* p : {StagePanel, BGPanel, CharBase, OutCharBase, WeatherBack, WeatherFront,
                         BGPanel2, CharBase2, WeatherBack2, WeatherFront2}) {
    p->SetSizeX(kStageWidth);
    p->SetSizeY(kStageHeight);
  }
  // The arrays are in slot order and must stay so, because the draw handlers are bound by slot
  // number: Char1 is charPanel_[0] and is drawn by CharDraw<0>.
  TLuRGBPanel* const chars[] = {Char1, Char2, Char3, Char4, Char5, Char6, Char7, Char8, Char9};
  TLuRGBPanel* const outs[] = {OutChar1, OutChar2, OutChar3, OutChar4, OutChar5,
                               OutChar6, OutChar7, OutChar8, OutChar9};
  TLuRGBPanel* const chars2[] = {Char12, Char22, Char32, Char42, Char52,
                                 Char62, Char72, Char82, Char92};
  for (int i = 0; i < kStageSlots; ++i) {
    charPanel_[i] = chars[i];
    outPanel_[i] = outs[i];
    char2Panel_[i] = chars2[i];
    // -1 stands for no sprite shown, and kNoStagePos for no movement; StepMove skips slots whose
    // code is kNoStagePos.
    shownId_[i] = -1;
    moveFrom_[i] = kNoStagePos;
    moveTo_[i] = kNoStagePos;
    charLevel_[i] = kLevelOpaque;
    outCharLevel_[i] = kLevelOpaque;
  }
  wanted_.Clear();
}

TStageUnit::~TStageUnit() {
  Release();
  // What a failed Init or a record never released may still hold.
  for (TBGStat& b : bg_) BGStatRelease(&b);
  for (auto& group : chars_)
    for (TCharStat& r : group) CharStatRelease(&r);
  MemDelete(snow_);
  MemDelete(work_);
  DeleteFrames();
  MemDelete(bgFiles_);
  MemDelete(charFiles_);
}

const platform::TClassInfo& TStageUnit::StaticClass() {
  using T = TStageUnit;
  // The function-local static runs the registration once, on the first call; later calls return
  // the same reference.
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TStageUnit");
    b.Field("StagePanel", &T::StagePanel)
        .Field("BGPanel", &T::BGPanel)
        .Field("CharBase", &T::CharBase)
        .Field("Char1", &T::Char1)
        .Field("Char2", &T::Char2)
        .Field("Char3", &T::Char3)
        .Field("Char4", &T::Char4)
        .Field("Char5", &T::Char5)
        .Field("Char6", &T::Char6)
        .Field("Char7", &T::Char7)
        .Field("Char8", &T::Char8)
        .Field("Char9", &T::Char9)
        .Field("OutCharBase", &T::OutCharBase)
        .Field("OutChar1", &T::OutChar1)
        .Field("OutChar2", &T::OutChar2)
        .Field("OutChar3", &T::OutChar3)
        .Field("OutChar4", &T::OutChar4)
        .Field("OutChar5", &T::OutChar5)
        .Field("OutChar6", &T::OutChar6)
        .Field("OutChar7", &T::OutChar7)
        .Field("OutChar8", &T::OutChar8)
        .Field("OutChar9", &T::OutChar9)
        .Field("WeatherBack", &T::WeatherBack)
        .Field("WeatherFront", &T::WeatherFront)
        .Field("BGMaskTop", &T::BGMaskTop)
        .Field("BGMaskBtm", &T::BGMaskBtm)
        .Field("BGPanel2", &T::BGPanel2)
        .Field("CharBase2", &T::CharBase2)
        .Field("Char12", &T::Char12)
        .Field("Char22", &T::Char22)
        .Field("Char32", &T::Char32)
        .Field("Char42", &T::Char42)
        .Field("Char52", &T::Char52)
        .Field("Char62", &T::Char62)
        .Field("Char72", &T::Char72)
        .Field("Char82", &T::Char82)
        .Field("Char92", &T::Char92)
        .Field("WeatherBack2", &T::WeatherBack2)
        .Field("WeatherFront2", &T::WeatherFront2)
        .Field("BGMaskTop2", &T::BGMaskTop2)
        .Field("BGMaskBtm2", &T::BGMaskBtm2);
    // The template argument is the slot, one less than the panel's number. In the names of layer 2
    // the final 2 is the layer: Char12Draw draws slot 0, Char92Draw slot 8.
    b.Handler("StagePanelMouseDown", &T::StagePanelMouseDown)
        .Handler("StagePanelDraw", &T::StagePanelDraw)
        .Handler("BGPanelDraw", &T::BGPanelDraw)
        .Handler("BGPanel2Draw", &T::BGPanel2Draw)
        .Handler("WeatherBackDraw", &T::WeatherBackDraw)
        .Handler("WeatherFrontDraw", &T::WeatherFrontDraw)
        .Handler("WeatherBack2Draw", &T::WeatherBack2Draw)
        .Handler("WeatherFront2Draw", &T::WeatherFront2Draw)
        .Handler("Char1Draw", &T::CharDraw<0>)
        .Handler("Char2Draw", &T::CharDraw<1>)
        .Handler("Char3Draw", &T::CharDraw<2>)
        .Handler("Char4Draw", &T::CharDraw<3>)
        .Handler("Char5Draw", &T::CharDraw<4>)
        .Handler("Char6Draw", &T::CharDraw<5>)
        .Handler("Char7Draw", &T::CharDraw<6>)
        .Handler("Char8Draw", &T::CharDraw<7>)
        .Handler("Char9Draw", &T::CharDraw<8>)
        .Handler("OutChar1Draw", &T::OutCharDraw<0>)
        .Handler("OutChar2Draw", &T::OutCharDraw<1>)
        .Handler("OutChar3Draw", &T::OutCharDraw<2>)
        .Handler("OutChar4Draw", &T::OutCharDraw<3>)
        .Handler("OutChar5Draw", &T::OutCharDraw<4>)
        .Handler("OutChar6Draw", &T::OutCharDraw<5>)
        .Handler("OutChar7Draw", &T::OutCharDraw<6>)
        .Handler("OutChar8Draw", &T::OutCharDraw<7>)
        .Handler("OutChar9Draw", &T::OutCharDraw<8>)
        .Handler("Char12Draw", &T::Char2Draw<0>)
        .Handler("Char22Draw", &T::Char2Draw<1>)
        .Handler("Char32Draw", &T::Char2Draw<2>)
        .Handler("Char42Draw", &T::Char2Draw<3>)
        .Handler("Char52Draw", &T::Char2Draw<4>)
        .Handler("Char62Draw", &T::Char2Draw<5>)
        .Handler("Char72Draw", &T::Char2Draw<6>)
        .Handler("Char82Draw", &T::Char2Draw<7>)
        .Handler("Char92Draw", &T::Char2Draw<8>);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TStageUnit)

const TCharStat& TStageUnit::Chars(int group, int slot) const {
  // Indices are clamped, not rejected: a slot of 12 yields the record of slot 8, and a negative
  // group yields group 0.
  return chars_[Clamp(group, 0, kGroups - 1)][Clamp(slot, 0, kStageSlots - 1)];
}

TCharStat& TStageUnit::Chars(int group, int slot) {
  return chars_[Clamp(group, 0, kGroups - 1)][Clamp(slot, 0, kStageSlots - 1)];
}

TLuRGBBits* TStageUnit::StageImage() const {
  // A picture that exists but is not created counts as none, so the redraw functions and the quake
  // drawing have one null test to make.
  TLuRGBBits* image = StagePanel->GetImage();
  return image && image->Created() ? image : nullptr;
}

// ---- Life cycle, attachment and the owner's callback -------------------------------

bool TStageUnit::InitModule() {
  dataFiles_ = Files();
  if (MemMan) {
    // Managers left from an earlier attempt are reused, so a repeated init does not allocate them
    // twice.
    if (!bgFiles_) bgFiles_ = MemMan->Create<RvFileMan>();
    if (!charFiles_) charFiles_ = MemMan->Create<RvFileMan>();
  }
  if (!bgFiles_ || !charFiles_) return false;
  // InitDir's result is not looked at: when pack and folder are both absent the stage still
  // starts, and pictures are then treated as not found.
  if (!bgFiles_->InitPack(kBGPackName)) bgFiles_->InitDir(kBGFolderName);
  if (!charFiles_->InitPack(kCharPackName)) charFiles_->InitDir(kCharFolderName);

  if (!CreatePanelImage(StagePanel, kStageWidth, kStageHeight, mmOpaque)) return false;
  // Gives the background a one-frame picture from the start, so drawing and Clear have something
  // to work on before the first ChangeStage.
  BGStatCreate(&bg_[0], 1);
  BGPanel->SetMaskMode(mmOpaque);
  BGPanel2->SetMaskMode(mmOpaque);
  for (TLuRGBPanel* p : {WeatherBack, WeatherFront, WeatherBack2, WeatherFront2})
    p->SetMaskMode(mmCustom);
  for (int i = 0; i < kStageSlots; ++i)
    for (TLuRGBPanel* p : {charPanel_[i], outPanel_[i], char2Panel_[i]}) p->SetMaskMode(mmCustom);
  for (TLuRGBPanel* p : {BGMaskTop, BGMaskBtm, BGMaskTop2, BGMaskBtm2}) p->Hide();

  MemDelete(snow_);
  // A snow picture that does not load fails the whole module, whereas one that is merely too small
  // only clears snowReady_ and switches the snow off.
  if (!LoadImageFile(&snow_, nullptr, dataFiles_, kSnowFileName) || !snow_) return false;
  // The four flake cells lie side by side in the first 44 x 14 pixels.
  snowReady_ =
      snow_->Created() && snow_->Width() >= kSnowMinWidth && snow_->Height() >= kSnowMinHeight;
  if (!snowReady_)
    std::fprintf(stderr, "stage: \"%s\" is %d x %d, smaller than %d x %d: no snow is drawn\n",
                 kSnowFileName, snow_->Width(), snow_->Height(), kSnowMinWidth, kSnowMinHeight);

  MemDelete(work_);
  // Scratch buffer for flakes drawn through a mask. Only snow groups 0 and 1 pass through it, in
  // DrawWeatherBack, so their cells must not exceed its 10 pixels a side.
  work_ = MemMan->CreateVCL<TLuRGBBits>(nullptr);
  if (!work_) return false;
  work_->SetBitDepth(GameBitDepth);
  work_->Resize(10, 10);
  if (!work_->Create()) return false;
  effect_.Clear();
  return true;
}

void TStageUnit::ReleaseModule() {
  // Every release below tolerates empty records and null pointers, so this also works after an
  // init that stopped halfway. The destructor repeats most of it for the same reason.
  ReleasePanelImage(StagePanel);
  for (TBGStat& b : bg_) BGStatRelease(&b);
  for (auto& group : chars_)
    for (TCharStat& r : group) CharStatRelease(&r);
  MemDelete(snow_);
  MemDelete(work_);
  snowReady_ = false;
  DropTransition();
  MemDelete(bgFiles_);
  MemDelete(charFiles_);
}

// The transition engine borrows these frames. While it runs, go through StopTransition, which
// clears the engine before the frames are freed.
void TStageUnit::DeleteFrames() {
  MemDelete(oldFrame_);
  MemDelete(newFrame_);
}

// ---- Setters and applying them -------------------------------------------------------

void TStageUnit::SetCharTable(const TAvgCharTable* table) {
  // Copies the table, so the caller may change or free its own afterwards. Null keeps the previous
  // wishes, and nothing is visible until ChangeStage or MoveChars applies them.
  if (table) wanted_ = *table;
}

void TStageUnit::SetPriority(int row) {
  if (row >= 0 && row <= 3) wantedPriority_ = row;
}

void TStageUnit::SetRainLevel(int level) {
  // An unknown level leaves the old one. UpdateBG copies the level into the background record,
  // even when nothing else changed.
  if (level >= 0 && level <= 4) rainLevel_ = level;
}

void TStageUnit::Clear() {
  // Goes before any record is released, so that the engine has let go of its frames and effect
  // tables first.
  DropTransition();
  layer2BG_ = 0;
  BGPanel->Show();
  BGStatRelease(&bg_[1]);
  // The picture is kept and only cleared. With bgNo_ and pendingBG_ both black, the next UpdateBG
  // finds no change and does not rebuild it.
  if (bg_[0].image && bg_[0].image->Created()) bg_[0].image->Cls();
  bgNo_ = kPictureBlack;
  pendingBG_ = kPictureBlack;
  bgVariant_ = -1;
  tone_ = 0;
  for (int i = 0; i < kStageSlots; ++i) {
    layer2Old_[i] = 0;
    charPanel_[i]->Hide();
    outPanel_[i]->Hide();
    char2Panel_[i]->Hide();
    shownId_[i] = -1;
  }
  for (auto& group : chars_)
    for (TCharStat& r : group) CharStatRelease(&r);
  wanted_.Clear();
  priority_ = 0;
  wantedPriority_ = 0;
  // Called directly because UpdatePriority acts only on a difference, and both priority values
  // have just been set to 0.
  ApplyPriority(1, 0);
  dayTime_ = 0;
  weather_ = 0;
  toneKind_ = 0;
  rainLevel_ = 4;
  for (TLuRGBPanel* p : {WeatherBack, WeatherFront, WeatherBack2, WeatherFront2}) p->Hide();
  // Has to agree with weather_ = 0 above; otherwise the next UpdateBG would see a weather change
  // that never happened.
  bg_[0].weatherType = 0;
  bg_[0].rainLevel = 4;
  // The state is set before the redraw because RedrawStage uses it to choose between the
  // transition engine and BGPanel.
  SetState(1);
  RedrawStage();
}

// Applies the wanted background, sprites and priority. With a nonzero effect it photographs the
// stage before and after and lets the engine blend the two; with effect 0 the result appears at
// once. The return value tells whether the stage is still busy.
bool TStageUnit::ChangeStage(int effect, int speed) {
  // Stored for the whole transition, so Update takes the same path for updating its frames to the
  // end even if the setting changes meanwhile.
  simpleDisplay_ = UserConfig.SimpleDisplay ? 1 : 0;
  const bool twoLayers = effect != 0 && !simpleDisplay_;

  // What an earlier transition left.
  DropTransition();
  DropLayer2();

  if (effect != 0) {
    // The old stage is drawn now, before UpdateBG and UpdateChar replace the pictures it is made
    // of. The new frame stays empty until they are done.
    oldFrame_ = Layer1Frame();
    newFrame_ = CreateScreenBits();
  }

  // UpdateBG overwrites both values, and the comparison further down decides whether the sprites
  // have to be loaded again.
  const int oldTone = tone_;
  const int oldToneKind = toneKind_;
  if (twoLayers) {
    // With 0 layer 2 draws layer 1's background; UpdateBG switches it to 1 if it sets the old
    // record aside. The weather panels take the old type here, while bg_[0] still has it.
    layer2BG_ = 0;
    ShowWeatherPanels(WeatherBack2, WeatherFront2, bg_[0].weatherType);
    BGPanel2->SetModify();
  }
  UpdateBG(twoLayers);

  if (twoLayers) {
    // Layer 2 shows the old sprites where they stood.
    for (int i = 0; i < kStageSlots; ++i) {
      // Until UpdateChar moves an old sprite away, layer 2 draws the sprite from layer 1. The
      // place is copied now because loading a new sprite resizes and moves the layer 1 panel.
      layer2Old_[i] = 0;
      SetPanelPlace(char2Panel_[i], GetPanelPlace(charPanel_[i]));
      char2Panel_[i]->SetModify();
    }
  }

  bool keep = twoLayers;
  if (tone_ != oldTone || toneKind_ != oldToneKind) {
    // The tone is baked into the pictures: every shown sprite is loaded anew.
    std::int32_t ids[kStageSlots];
    // Two passes: asking for -1 everywhere unloads the sprites, moving the old ones to layer 2
    // when there is one, and the pass after the ids are restored loads them with the new tone. A
    // single pass would skip each slot whose id did not change.
    for (int i = 0; i < kStageSlots; ++i) {
      ids[i] = wanted_.FShowId[i];
      wanted_.FShowId[i] = -1;
    }
    for (int i = 0; i < kStageSlots; ++i) UpdateChar(i, twoLayers);
    for (int i = 0; i < kStageSlots; ++i) wanted_.FShowId[i] = ids[i];
    // The old sprites already lie in chars_[1]. Keeping again would move the now empty layer 1
    // records over them.
    keep = false;
  }
  for (int i = 0; i < kStageSlots; ++i) UpdateChar(i, keep);
  UpdatePriority(twoLayers);

  effectType_ = etIdle;
  if (effect != 0) {
    // Drawn only after background, sprites and priority are final, since this frame is what the
    // effect ends on.
    BGPanel->Draw(newFrame_, 0, 0);
    try {
      // Loads the effect's files and may throw. The handler then shows the new stage without a
      // transition, at rest, and passes the exception on, so a failed effect leaves no half-begun
      // state behind.
      effectType_ = SelectEffect(effect);
    } catch (...) {
      DeleteFrames();
      DropLayer2();
      effectType_ = etIdle;
      SetState(1);
      RedrawStage();
      throw;
    }
    // When the engine refuses to start, the tables, the frames and layer 2 go, and etIdle sends
    // the code into the branch that shows the new stage at once.
    if (!StartTransition(effectType_, oldFrame_, newFrame_, speed)) {
      ReleaseEffect(effectType_);
      DeleteFrames();
      DropLayer2();
      effectType_ = etIdle;
    }
  }
  if (effectType_ == etIdle) {
    SetState(1);
    RedrawStage();
  } else {
    SetState(2);
    StagePanel->SetModify();
  }
  return IsBusy();
}

// The caller takes over the frame; here it ends up in oldFrame_ or newFrame_, which DeleteFrames
// frees.
TLuRGBBits* TStageUnit::Layer1Frame() {
  TLuRGBBits* frame = CreateScreenBits();
  BGPanel->Draw(frame, 0, 0);
  return frame;
}

TLuRGBBits* TStageUnit::WhiteFrame() {
  TLuRGBBits* frame = CreateScreenBits();
  frame->BoxFill(0, 0, kStageWidth - 1, kStageHeight - 1,
                 frame->TLuRGBtoPixel(RvRGB(255, 255, 255)));
  return frame;
}

void TStageUnit::DropLayer2() {
  // The flags layer2BG_ and layer2Old_ are left as they are. The made fields, now 0, keep Update
  // from stepping the records, and without pictures nothing is drawn from them.
  BGStatRelease(&bg_[1]);
  for (TCharStat& r : chars_[1]) CharStatRelease(&r);
}

// Clears the engine first and releases the effect's tables second, as a running effect may read
// them. Calling it with no transition does nothing.
void TStageUnit::DropTransition() {
  if (!effect_.IsIdle() || oldFrame_ || newFrame_) StopTransition();
  if (effectType_ != etIdle) ReleaseEffect(effectType_);
  effectType_ = etIdle;
}

// Turns a script's effect number into an engine type and loads what that type needs. A number with
// no mapping, such as 1 or 3, gives the plain cross-fade.
std::uint8_t TStageUnit::SelectEffect(int code) {
  // The stage's codes 4..7 and 16..30 run the rule images in an order of
  // their own: 4..7 are rules 2, 3, 0, 1, and 16..30 rules 4..18.
  int rule = -1;
  if (code >= 4 && code <= 7) {
    constexpr int kFirstRules[4] = {2, 3, 0, 1};
    rule = kFirstRules[code - 4];
  } else if (code >= 16 && code <= 30) {
    // 16 becomes rule 4 and 30 becomes rule 18; the count test below still guards the table.
    rule = code - 12;
  }
  std::uint8_t type = etCrossFade;
  // The files a failure may come from, for the line on stderr.
  std::string what;
  try {
    if (code == 2) {
      type = etCrossFadeFast;
    } else if (code >= 8 && code <= 11) {
      // Relies on the order of the engine's enumeration: codes 8 to 11 become types 3 to 6.
      type = static_cast<std::uint8_t>(code - 5);
    } else if (code == 12) {
      type = etZoomOldIn;
    } else if (code == 13) {
      type = etZoomOldOut;
    } else if (code == 14) {
      type = etWater;
      // The inner quotes close and reopen around each name, because the message below puts one
      // pair of quotes around the whole text.
      what = std::string(kWaterDistanceFile) + "\", \"" + kWaterWaveFile + "\", \"" +
             kWaterAmplitudeFile;
      effect_.WaterTable().Load(dataFiles_);
    } else if (code == 15) {
      type = etHalation;
      what = kHaloBackFile;
      for (const char* glow : kHaloGlowFiles) what = what + "\", \"" + glow;
      effect_.HalationImage().Load(dataFiles_, GameBitDepth);
    } else if (rule >= 0 && rule < kRuleImageCount) {
      type = kRuleImages[rule].type;
      what = kRuleImages[rule].name;
      effect_.FadeMask().Load(dataFiles_, kRuleImages[rule].name);
    }
  } catch (const EGameErr&) {
    // Only reports which files were involved; the cleaning up is left to ChangeStage's handler.
    std::fprintf(stderr, "stage transition %d: \"%s\" could not be loaded\n", code, what.c_str());
    throw;
  }
  return type;
}

// Counterpart of the loads in SelectEffect. The types that load nothing, etIdle among them, fall
// through without effect.
void TStageUnit::ReleaseEffect(int type) {
  if (type == etWater) {
    effect_.WaterTable().Release();
  } else if (type == etHalation) {
    effect_.HalationImage().Release();
  } else if (type == etRuleFade || type == etRuleWipe) {
    effect_.FadeMask().Release();
  }
}

bool TStageUnit::StartTransition(int type, TLuRGBBits* from, TLuRGBBits* to, int speed) {
  return effect_.Start(static_cast<TEffectType>(type), from, to, speed);
}

void TStageUnit::StopTransition() {
  // The engine only borrows the frames; they are the stage's to free.
  effect_.Clear();
  DeleteFrames();
}

// Size, offset and visibility travel this way; the picture is moved separately with CharStatMove.
TStageUnit::TPanelPlace TStageUnit::GetPanelPlace(const TLuRGBPanel* panel) {
  TPanelPlace p;
  p.sizeX = panel->GetSizeX();
  p.sizeY = panel->GetSizeY();
  p.offsetX = panel->GetOffsetX();
  p.offsetY = panel->GetOffsetY();
  p.visible = panel->GetVisible();
  return p;
}

void TStageUnit::SetPanelPlace(TLuRGBPanel* panel, const TPanelPlace& place) {
  panel->SetSizeX(place.sizeX);
  panel->SetSizeY(place.sizeY);
  panel->SetOffsetX(place.offsetX);
  panel->SetOffsetY(place.offsetY);
  panel->SetVisible(place.visible);
}

// Rearranges sprites that are already on stage without loading them again. All are lifted into
// temporaries, the leaving ones go to group 2, the others are put into their new slots, and
// UpdateChar loads whatever is still missing. State 3 then lets Update move them step by step.
bool TStageUnit::MoveChars() {
  ResetMotion();
  for (int i = 0; i < kStageSlots; ++i) {
    CharStatRelease(&chars_[2][i]);
    outPanel_[i]->Hide();
  }
  // Every shown sprite is lifted off its slot, to be put down where the
  // move wants it.
  struct Lifted {
    TCharStat record;
    TPanelPlace place;
    int id = -1;
  };
  Lifted lifted[kStageSlots];
  for (int i = 0; i < kStageSlots; ++i) {
    // Every slot is emptied before any is filled, so two sprites can trade places without one
    // overwriting the other.
    CharStatMove(&lifted[i].record, &chars_[0][i]);
    lifted[i].place = GetPanelPlace(charPanel_[i]);
    lifted[i].id = shownId_[i];
  }
  auto release = [this](TCharStat& r) { CharStatRelease(&r); };
  try {
    for (int i = 0; i < kStageSlots; ++i) {
      const int leaving = wanted_.FLeaveId[i];
      if (leaving < 0) continue;
      // The sprite on show takes its picture and place along. Any other leaving id is loaded from
      // file into the outgoing panel.
      if (lifted[i].record.made && leaving == shownId_[i]) {
        CharStatMove(&chars_[2][i], &lifted[i].record);
        SetPanelPlace(outPanel_[i], lifted[i].place);
        outPanel_[i]->SetModify();
      } else {
        LoadChar(&chars_[2][i], outPanel_[i], i, leaving);
      }
      // Marks the slot as empty, so UpdateChar loads it again if the same id is also wanted there
      // and no lifted sprite fills it.
      shownId_[i] = -1;
      charPanel_[i]->Hide();
      moveTo_[i] = wanted_.FLeavePos[i];
      leaveFade_[i] = wanted_.FLeaveFlag[i];
    }
    for (int i = 0; i < kStageSlots; ++i) {
      if (wanted_.FShowId[i] < 0) continue;
      const int from = wanted_.FShowPos[i];
      // The starting position doubles as the slot to take the sprite from: no code means the same
      // slot, 0 to 6 are slots 0 to 6, and 51 and 52 are slots 7 and 8. Any other code, such as
      // one beside the stage, leaves -1, and the sprite is loaded.
      int source = -1;
      if (from == kNoStagePos) {
        source = i;
      } else if (from >= 0 && from <= 6) {
        source = from;
      } else if (from == 51) {
        source = 7;
      } else if (from == 52) {
        source = 8;
      }
      // made is 0 once a record has been taken, so a sprite that left or already went to an
      // earlier slot cannot be used twice.
      if (source >= 0 && lifted[source].record.made) {
        CharStatMove(&chars_[0][i], &lifted[source].record);
        SetPanelPlace(charPanel_[i], lifted[source].place);
        // Takes over the id of the lifted sprite, not the wanted one. UpdateChar below compares
        // the two and loads only where they differ.
        shownId_[i] = lifted[source].id;
        charPanel_[i]->SetModify();
      }
      moveFrom_[i] = from;
      enterFade_[i] = wanted_.FShowFlag[i];
    }
    // A slot whose sprite went elsewhere shows nothing until it is loaded.
    for (int i = 0; i < kStageSlots; ++i) {
      if (chars_[0][i].made) continue;
      if (charPanel_[i]->GetVisible()) charPanel_[i]->Hide();
      shownId_[i] = -1;
    }
    for (int i = 0; i < kStageSlots; ++i) UpdateChar(i, false);
  } catch (...) {
    // Temporaries that found no slot still own their pictures, so they are released here as well
    // as on the normal path.
    for (Lifted& l : lifted) release(l.record);
    throw;
  }
  for (Lifted& l : lifted) release(l.record);
  UpdatePriority(false);
  // Comes before StepMove, which in any other state would put the sprites at rest and hide the
  // leaving ones.
  SetState(3);
  moveCount_ = 0;
  moving_ = 1;
  // Places everything at count 0, the start of the way, so the first redraw does not show the
  // sprites at their goal.
  StepMove();
  return IsBusy();
}

void TStageUnit::StepMove() {
  if (State() != 3) {
    for (int i = 0; i < kStageSlots; ++i) {
      // The move is over or was skipped: sprites go straight to their slots at full level,
      // wherever the slide had got to.
      PlaceAtRest(i);
      outPanel_[i]->Hide();
    }
    return;
  }
  moving_ = 0;
  const int count = moveCount_;
  // One sprite from code `from` to code `to`: two ticks per unit of each
  // distance; a fade lasts at least two. False when it already arrived
  // (and keeps its last place); else it stands where count puts it and
  // level is its draw level.
  auto slide = [&](TLuRGBPanel* panel, int from, int to, bool fade, bool entering, int& level) {
    const TStagePosUnits uf = GetStagePosUnits(from), ut = GetStagePosUnits(to);
    // From code 0 (hx 2) to code 3 (hx 8) is six units, so 12 ticks. At count 3 the centre is at
    // 128 + 3 * 384 / 12 = 224 on its way to 512.
    const int a = 2 * std::abs(uf.hx - ut.hx);
    const int b = 2 * std::abs(uf.vy - ut.vy);
    const int d = 2 * std::abs(uf.fade - ut.fade);
    // The longest part of the motion sets the duration; a shorter part reaches its end earlier and
    // waits there.
    int m = std::max({a, b, d});
    if (fade && m < 2) m = 2;
    if (m < count) return;
    int xFrom = 0, yFrom = 0, xTo = 0, yTo = 0;
    GetStagePos(from, xFrom, yFrom);
    GetStagePos(to, xTo, yTo);
    // The test against a also prevents a division by zero, since a is 0 when the sprite does not
    // move sideways; b does the same for the vertical part.
    const int x = count < a ? xFrom + count * (xTo - xFrom) / a : xTo;
    const int y = count < b ? yFrom + (yTo - yFrom) * count / b : yTo;
    // Marked here at the old place and again after the offsets have changed, so that both areas
    // are redrawn.
    panel->SetModify();
    panel->SetOffsetX(x - panel->GetSizeX() / 2);
    panel->SetOffsetY(y - panel->GetSizeY() + kStageHeight);
    if (entering) {
      // A sprite that fades in has level 0 at count 0, 64 at count 1 and is opaque from count 2
      // on, even if it is still sliding.
      level = fade && count < 2 ? count * 64 : kLevelOpaque;
    } else {
      // Leaving fades over the last ticks of the way: with m = 6 the level is 128 at count 4, 64
      // at count 5 and 0 at count 6.
      level = fade && count >= m - 2 ? (m - count) * 64 : kLevelOpaque;
    }
    // One sprite short of its end keeps the whole move going; Update reads this flag at its next
    // call.
    if (count < m) moving_ = 1;
    panel->SetModify();
  };
  for (int i = 0; i < kStageSlots; ++i) {
    if (charPanel_[i]->GetVisible() && moveFrom_[i] != kNoStagePos)
      slide(charPanel_[i], moveFrom_[i], SlotPosition(i), enterFade_[i] != 0, true, charLevel_[i]);
  }
  for (int i = 0; i < kStageSlots; ++i) {
    if (outPanel_[i]->GetVisible() && moveTo_[i] != kNoStagePos)
      slide(outPanel_[i], SlotPosition(i), moveTo_[i], leaveFade_[i] != 0, false, outCharLevel_[i]);
  }
}

// Gives the shift of one quake step. False means that the step lies outside the kind's run, with
// both offsets left at 0.
bool TStageUnit::QuakeOffset(int kind, int step, int& x, int& y) {
  x = 0;
  y = 0;
  const int sign = step % 2 == 1 ? 25 : -25;
  switch (kind) {
    case 0:
      if (step < 0 || step > 8) return false;
      y = sign;
      return true;
    case 1:
      if (step < 0 || step > 8) return false;
      x = sign;
      return true;
    case 2:
      if (step < 0 || step > 8) return false;
      x = 25 * GameRandom.Random(3) - 25;
      y = 25 * GameRandom.Random(3) - 25;
      return true;
    case 3:
      if (step < 0 || step > 5) return false;
      // Kind 3 climbs slowly through -6, -12, -18 and -24, then jumps to -50 and to +50 before
      // step 6 ends it.
      y = step <= 3 ? -6 * step - 6 : step == 4 ? -50 : 50;
      return true;
    default:
      return false;
  }
}

bool TStageUnit::StepQuake(int step) {
  return QuakeOffset(quakeKind_, step, quakeX_, quakeY_);
}

// Kinds 0 to 3 shake the finished stage image. Kind 4 is a flash: a fast fade to white here and a
// second one back to the stage, which Update starts when the first is done. Other kinds leave the
// state alone.
bool TStageUnit::StartEffect(int kind) {
  quakeKind_ = kind;
  quakeCount_ = 0;
  if (kind >= 0 && kind <= 3) {
    SetState(4);
    StepQuake(0);
    StagePanel->SetModify();
  } else if (kind == 4) {
    simpleDisplay_ = UserConfig.SimpleDisplay ? 1 : 0;
    // The engine may still hold an earlier transition's frames.
    DropTransition();
    DropLayer2();
    oldFrame_ = Layer1Frame();
    newFrame_ = WhiteFrame();
    if (StartTransition(etCrossFadeFast, oldFrame_, newFrame_, 100)) {
      SetState(4);
    } else {
      // Without a running fade state 4 is not entered, so the game does not wait for a flash that
      // cannot end.
      DeleteFrames();
    }
  }
  return IsBusy();
}

// One step of the stage. Idle animations come first, because the transition and the redraw below
// use what they marked. skip finishes the current state at once. The return value tells whether
// the stage is still busy.
bool TStageUnit::Update(int ticks, bool skip) {
  if (ticks == 0) return IsBusy();

  // With the simple display, background frames, weather, blinking and part animations stand still.
  if (!UserConfig.SimpleDisplay) {
    StepBGAnime(0);
    StepWeather(ticks, 0);
    // Layer 2 is stepped only where it has records of its own; otherwise it shows the layer 1
    // records, which would be stepped twice.
    if (layer2BG_ == 1 && bg_[1].made) {
      StepBGAnime(1);
      StepWeather(ticks, 1);
    }
    for (int i = 0; i < kStageSlots; ++i) {
      StepBlink(i);
      for (int p = 0; p < TCharStat::kParts; ++p) StepPartAnime(0, i, p);
      if (layer2Old_[i] == 1 && chars_[1][i].made)
        for (int p = 0; p < TCharStat::kParts; ++p) StepPartAnime(1, i, p);
      if (chars_[2][i].made)
        for (int p = 0; p < TCharStat::kParts; ++p) StepPartAnime(2, i, p);
    }
  }

  bool whole = false;
  if (State() == 2) {
    if (IsTransitionIdle() || skip) {
      // The engine lets go before the tables and the old layer are freed, and the state changes
      // last, so that the redraw below already draws layer 1 directly.
      StopTransition();
      ReleaseEffect(effectType_);
      effectType_ = etIdle;
      DropLayer2();
      SetState(1);
    } else {
      if (!simpleDisplay_) {
        // Both stages keep moving under the transition.
        BGPanel->Update(newFrame_, 0, 0);
        BGPanel2->Update(oldFrame_, 0, 0);
      }
      AdvanceTransition(ticks);
    }
    whole = true;
  } else if (State() == 3) {
    ++moveCount_;
    // The flag is the result of the previous StepMove. Once it is 0 the state changes first, and
    // the StepMove that follows puts the sprites at rest instead of sliding them.
    if (skip) moving_ = 0;
    if (!moving_) SetState(1);
    StepMove();
    whole = State() == 1;
  } else if (State() == 4 && quakeKind_ >= 0 && quakeKind_ <= 3) {
    ++quakeCount_;
    // The offset changes at every second call: count 2 plays step 1, and for kinds 0 to 2 count 18
    // asks for step 9, which does not exist and ends the quake.
    if (quakeCount_ % 2 == 0 || skip) {
      if (!StepQuake(quakeCount_ / 2) || skip) SetState(1);
    }
    StagePanel->SetModify();
  } else if (State() == 4 && quakeKind_ == 4) {
    if (!IsTransitionIdle() && !skip) {
      // quakeCount_ tells the halves of the flash apart: at 0 the stage is the frame faded from,
      // at 1 the frame faded to. Only that frame is kept moving; the other is plain white.
      if (!simpleDisplay_) BGPanel->Update(quakeCount_ == 0 ? oldFrame_ : newFrame_, 0, 0);
      AdvanceTransition(ticks);
    } else if (quakeCount_ != 0 || skip) {
      StopTransition();
      SetState(1);
      BGPanel->SetModify();
    } else {
      // Back from white to the stage.
      StopTransition();
      oldFrame_ = WhiteFrame();
      newFrame_ = Layer1Frame();
      if (!StartTransition(etCrossFadeFast, oldFrame_, newFrame_, 100)) {
        DeleteFrames();
        SetState(1);
        BGPanel->SetModify();
      }
      // Set to 1 even when the second fade did not start; the state is then already 1, and
      // StartEffect resets the count.
      ++quakeCount_;
    }
    whole = true;
  } else if (State() == 4) {
    // Another kind stored over a running quake or flash: nothing would
    // ever end it, and the scene would wait for good.
    StopTransition();
    SetState(1);
    whole = true;
  }

  if (whole) {
    RedrawStage();
  } else if (BGPanel->GetModified()) {
    // At rest, and during a move, only the rectangles marked in layer 1 are drawn again; the other
    // cases redrew the whole stage above.
    RedrawStageRect();
  }
  return IsBusy();
}

// Part 2 is the mouth. A request for the state it already has is ignored, so repeated calls while
// a voice plays do not restart the animation.
void TStageUnit::SetLipSync(int slot, bool on) {
  if (!InSlot(slot)) return;
  TCharPart& mouth = chars_[0][slot].part[2];
  if ((mouth.timer != -1) == on) return;
  // Marked before and after the change, because the image shown before and the one shown after may
  // differ in size.
  ModifyPart(0, slot, 2);
  if (on) {
    StartPart(mouth);
  } else {
    StopPart(mouth);
  }
  ModifyPart(0, slot, 2);
}

// Prepares a move: codes and fades are cleared and the shown sprites' parts reset. Parts 0 and 3
// run by themselves; the eyes (1) wait for StepBlink and the mouth (2) for SetLipSync.
void TStageUnit::ResetMotion() {
  for (int i = 0; i < kStageSlots; ++i) {
    moveFrom_[i] = kNoStagePos;
    moveTo_[i] = kNoStagePos;
    enterFade_[i] = 0;
    leaveFade_[i] = 0;
    TCharStat& r = chars_[0][i];
    for (int p = 0; p < TCharStat::kParts; ++p) {
      ModifyPart(0, i, p);
      if (p == 0 || p == 3) {
        StartPart(r.part[p]);
      } else {
        StopPart(r.part[p]);
      }
      ModifyPart(0, i, p);
    }
  }
}

// Sets a visible sprite on its slot, centred and with its lower edge on the stage's bottom, the
// same arithmetic as in LoadChar and StepMove.
void TStageUnit::PlaceAtRest(int slot) {
  TLuRGBPanel* panel = charPanel_[slot];
  if (!panel->GetVisible()) return;
  charLevel_[slot] = kLevelOpaque;
  int x = 0, y = 0;
  GetStagePos(SlotPosition(slot), x, y);
  panel->SetOffsetX(x - panel->GetSizeX() / 2);
  panel->SetOffsetY(y - panel->GetSizeY() + kStageHeight);
  panel->SetModify();
}

// ---- Backgrounds -------------------------------------------------------------------

int TStageUnit::ToneOfDay() const {
  // dayTime comes unchecked from scripts and saves.
  const std::int64_t index = std::int64_t{weather_ >= 1 && weather_ <= 3 ? 5 : 0} + dayTime_;
  // Time of day 1 gives tone 3 in clear weather (entry 1) but tone 1 in rain (entry 6). Anything
  // outside the table means no tone.
  return index >= 0 && index <= 9 ? kToneTable[index] : 0;
}

void TStageUnit::ShowWeatherPanels(TLuRGBPanel* back, TLuRGBPanel* front, int weatherType) {
  // Types 1 and 2 use both panels, so sprites stand between the two halves of the rain or snow.
  // Type 3 lies in front only, 5 to 8 behind only, and 4 has nothing to draw.
  const bool showBack =
      weatherType == 1 || weatherType == 2 || (weatherType >= 5 && weatherType <= 8);
  const bool showFront = weatherType >= 1 && weatherType <= 3;
  back->SetVisible(showBack);
  if (showBack) back->SetModify();
  front->SetVisible(showFront);
  if (showFront) front->SetModify();
}

void TStageUnit::LoadWeatherMask(TBGStat* record, int picture) {
  // Picture 12 has its mask in bg012a.bmp. Without that file the alpha plane stays uncreated,
  // which the rest of the code reads as no mask.
  const RvString name = RvString().sprintf("bg%03d%s", picture, kBGMaskSuffix);
  if (!bgFiles_ || !bgFiles_->FileIsExist(name) || !record->alpha || !record->image) return;
  // The mask plane always has the picture's size, so that a mask of another
  // size is cut to it (and reads 255 where it does not reach).
  TLuAlpha* alpha = record->alpha;
  alpha->Release();
  alpha->Resize(record->image->Width(), record->image->Height());
  if (!alpha->Create()) return;
  bool loaded = false;
  try {
    loaded = DrawAlphaFile(alpha, 0, 0, bgFiles_, name);
  } catch (...) {
    // An uncreated plane means no mask, so one that was only partly filled must not stay behind.
    alpha->Release();
    throw;
  }
  if (!loaded) alpha->Release();
}

void TStageUnit::DrawBGPicture(const RvString& name) {
  TLuRGBBits* image = bg_[0].image;
  // A picture of another size is cut to the record; what it leaves is black.
  image->Cls();
  SelectZbmTable(0);
  // A failed load may have drawn part of the picture, so the image is cleared once more.
  if (!DrawImageFile(image, nullptr, 0, 0, bgFiles_, name)) image->Cls();
}

// Works out what the wanted number, the weather and the time of day mean, compares that with
// bg_[0], and rebuilds the record only where they differ. With keepOld the previous background is
// kept for layer 2.
void TStageUnit::UpdateBG(bool keepOld) {
  // The number carries a display kind in its thousands: 4123 is picture 123 of kind 4, masked and
  // spreading.
  int n = pendingBG_ % 1000;
  int kind = pendingBG_ / 1000;
  if (n == 997) {
    n = kPictureBlack;
    kind = 0;
  }
  const bool masked = kind == 1 || kind == 4 || kind == 5;
  const bool spread = kind == 2 || kind == 4;
  const bool converge = kind == 3 || kind == 5;

  int variant = -1;
  int tone = 0;
  int toneKind = 0;
  int weatherType = 0;
  int frames = 1;
  int frameWait = 1;
  bool found = false;
  RvString name;
  auto exists = [this](const RvString& file) { return bgFiles_ && bgFiles_->FileIsExist(file); };
  auto findPicture = [&](int picture) {
    for (const char* ext : kBGExtensions) {
      const RvString file = RvString().sprintf("bg%03d%s", picture, ext);
      if (exists(file)) {
        name = file;
        return true;
      }
    }
    return false;
  };

  if (n >= kFirstAlbumPicture) {
    if (n < kFirstUnsearchedPicture) found = findPicture(n);
  } else {
    if (weather_ == 2) {
      // The order matters because kinds 4 and 5 are masked as well: spreading and converging rain
      // are decided first, and only kind 1 gets type 5.
      weatherType = spread ? 6 : converge ? 7 : masked ? 5 : 1;
    } else if (weather_ == 3) {
      weatherType = masked ? 8 : 2;
    } else if (weather_ == 4) {
      weatherType = 3;
    } else if (weather_ == 5) {
      weatherType = 4;
    }
    if (n >= 0) {
      // Rain looks for its own descriptor (letter b) first and then for the ordinary one (a);
      // other weather looks for a only. A plain picture is searched when neither exists.
      const int first = weather_ == 2 ? 1 : 0;
      for (int v = first; v >= 0 && !found; --v) {
        const RvString descriptor = RvString().sprintf("an%03d%c.ini", n, v == 1 ? 'b' : 'a');
        if (exists(descriptor)) {
          found = true;
          variant = v;
        }
      }
      if (!found) found = findPicture(n);
    }
    // A masked picture gets tone 0, and so do the sprites in front of it, since ApplyCharTone uses
    // the same value.
    if (found) tone = masked ? 0 : ToneOfDay();
    toneKind = weather_ == 4 ? 1 : weather_ == 5 ? 2 : 0;
  }

  // Has to be computed before the members below take the new values.
  const bool changed = n != bgNo_ || variant != bgVariant_ || toneKind != toneKind_;
  bgNo_ = n;
  bgVariant_ = static_cast<std::int8_t>(variant);
  toneKind_ = toneKind;
  tone_ = tone;

  TBGStat& b = bg_[0];
  // Same picture and same weather: the particles go on undisturbed, and only a new rain level is
  // taken over, which changes how many drops are drawn.
  if (!changed && weatherType == b.weatherType) {
    b.rainLevel = rainLevel_;
    return;
  }
  if (n >= kFirstAlbumPicture && n <= kLastAlbumPicture)
    SystemStat.SetAlbumFlag(n - kFirstAlbumPicture);
  if (variant != -1) {
    // An animated background: its descriptor is not read; it stands for
    // one still picture.
    if (!exists(kBGAnimePicture)) found = false;
    name = kBGAnimePicture;
    frames = 1;
    frameWait = kBGAnimeWait;
  }

  if (keepOld) {
    if (changed) {
      // A new picture: the old record moves to layer 2 with its pictures and particles, and layer
      // 1 gets a fresh one.
      BGStatMove(&bg_[1], &b);
      BGStatCreate(&b, frames);
    } else {
      // Only the weather changed: layer 2 borrows the same pictures and gets its own copy of the
      // particles, so old and new weather can run side by side.
      BGStatShare(&bg_[1], &b);
    }
    layer2BG_ = 1;
  } else if (!b.made || b.frames != frames) {
    // Without a second layer the record is reused as long as its frame count fits, which saves a
    // new allocation for each change of picture.
    BGStatRelease(&b);
    BGStatCreate(&b, frames);
  }

  if (changed) {
    b.frameWait = variant == -1 ? 0 : frameWait;
    // The mask belongs to the previous picture. It is loaded again below only for rain or snow.
    if (b.alpha) b.alpha->Release();
    if (n == kPictureBlack) {
      b.image->BoxFill(0, 0, b.image->Width() - 1, b.image->Height() - 1,
                       b.image->TLuRGBtoPixel(RvRGB(0, 0, 0)));
    } else if (n == kPictureWhite) {
      b.image->BoxFill(0, 0, b.image->Width() - 1, b.image->Height() - 1,
                       b.image->TLuRGBtoPixel(RvRGB(255, 255, 255)));
    } else if (found) {
      DrawBGPicture(name);
      if (weather_ == 2 || weather_ == 3) LoadWeatherMask(&b, n);
      // Sepia and negative are worked into the pixels, which is why a change of toneKind counts as
      // a changed picture above.
      if (toneKind == 1) {
        b.image->Sepia(0, 0, b.image->Width() - 1, b.image->Height() - 1);
      } else if (toneKind == 2) {
        b.image->Monochrome(0, 0, b.image->Width() - 1, b.image->Height() - 1);
        b.image->Negative(0, 0, b.image->Width() - 1, b.image->Height() - 1);
      }
    } else {
      b.image->Cls();
    }
  } else if (found && (weather_ == 2 || weather_ == 3) && b.alpha && !b.alpha->Created()) {
    // Rain or snow that starts over the same picture needs its mask too.
    LoadWeatherMask(&b, n);
  }

  // Weather behind a masked picture would cover all of it if the mask were missing, so it is
  // switched off instead.
  const bool maskless =
      masked && (weather_ == 2 || weather_ == 3) && !(b.alpha && b.alpha->Created());
  b.weatherType = maskless ? 0 : weatherType;
  b.rainLevel = rainLevel_;

  ShowWeatherPanels(WeatherBack, WeatherFront, b.weatherType);
  BGPanel->SetModify();
  // Types 0 and 4 have no particles. For the others the particles start anew here, as the weather
  // or the picture has changed.
  if (b.weatherType != 0 && b.weatherType != 4) InitWeather();
}

// Builds an empty record with all frames stacked in one tall picture; frame f begins at row f *
// kStageHeight, where DrawBG reads it. Any old content is released first, and fewer than one frame
// counts as one.
void TStageUnit::BGStatCreate(TBGStat* record, int frames) {
  BGStatRelease(record);
  if (frames < 1) frames = 1;
  TLuRGBBits* image = MemMan ? MemMan->CreateVCL<TLuRGBBits>(nullptr) : nullptr;
  TLuAlpha* alpha = MemMan ? MemMan->CreateVCL<TLuAlpha>(nullptr) : nullptr;
  if (!image || !alpha) {
    MemDelete(image);
    MemDelete(alpha);
    Fail("TStageUnit::BGStatCreate Alloc Error");
  }
  const std::int64_t height = std::int64_t{frames} * kStageHeight;
  image->SetBitDepth(GameBitDepth);
  // The height is computed in 64 bits and checked against the largest side before it is narrowed
  // to int.
  const bool sized = height <= kLuMaxSide && image->Resize(kStageWidth, static_cast<int>(height));
  if (!sized || !image->Create()) {
    // The record does not own the two objects yet, so they must be freed here before the exception
    // leaves.
    MemDelete(image);
    MemDelete(alpha);
    Fail("TStageUnit::BGStatCreate Create Error");
  }
  // Sized but not created: Created() is the sign that a mask has been loaded.
  alpha->Resize(kStageWidth, static_cast<int>(height));
  record->image = image;
  record->alpha = alpha;
  record->frames = frames;
  record->frameWait = 1;
  record->frameTick = 0;
  record->frame = 0;
  record->made = 1;
}

void TStageUnit::BGStatRelease(TBGStat* record) {
  // A shared bg_[1] only forgets its pointers; the pictures belong to bg_[0]. While they are
  // shared, drop layer 2 before replacing bg_[0]'s pictures, as ChangeStage does.
  if (record == &bg_[1] && bgShared_) {
    record->image = nullptr;
    record->alpha = nullptr;
    bgShared_ = 0;
  } else {
    MemDelete(record->image);
    MemDelete(record->alpha);
  }
  record->made = 0;
}

// Copies the record and empties the source, so that the pictures have one owner. Moving a record
// onto itself must do nothing, since the release would destroy it.
void TStageUnit::BGStatMove(TBGStat* dst, TBGStat* src) {
  if (dst == src) return;
  BGStatRelease(dst);
  *dst = *src;
  src->image = nullptr;
  src->alpha = nullptr;
  src->made = 0;
}

void TStageUnit::BGStatShare(TBGStat* dst, TBGStat* src) {
  if (dst == src) return;
  BGStatRelease(dst);
  *dst = *src;
  // This flag is what keeps BGStatRelease from freeing the same pictures twice.
  if (dst == &bg_[1]) bgShared_ = 1;
}

// ---- Sprites -----------------------------------------------------------------------

void TStageUnit::CharStatCreate(TCharStat* record) {
  // Released before the content is cleared, because ClearContent does not free pictures. The new
  // image has a depth but no size until LoadChar sizes it or draws a file into it.
  CharStatRelease(record);
  record->ClearContent();
  TLuRGBBits* image = MemMan ? MemMan->CreateVCL<TLuRGBBits>(nullptr) : nullptr;
  TLuAlpha* alpha = MemMan ? MemMan->CreateVCL<TLuAlpha>(nullptr) : nullptr;
  if (!image || !alpha) {
    MemDelete(image);
    MemDelete(alpha);
    Fail("TStageUnit::CharStatCreate Alloc Error");
  }
  image->SetBitDepth(GameBitDepth);
  record->image = image;
  record->alpha = alpha;
  record->made = 1;
}

void TStageUnit::CharStatRelease(TCharStat* record) {
  DropPictures(*record);
  PartsOff(*record);
  record->made = 0;
}

// Whatever dst held is freed, and src is left empty with its parts off, so neither drawing nor a
// later release touches the moved pictures.
void TStageUnit::CharStatMove(TCharStat* dst, TCharStat* src) {
  if (dst == src) return;
  CharStatRelease(dst);
  *dst = *src;
  src->image = nullptr;
  src->alpha = nullptr;
  PartsOff(*src);
  src->made = 0;
}

// Fills a record from its files and sets the panel to fit. Visibility is the result: a negative id
// or a missing picture hides the panel, and UpdateChar reads that to learn whether the sprite is
// there.
void TStageUnit::LoadChar(TCharStat* record, TLuRGBPanel* panel, int slot, int id) {
  CharStatCreate(record);
  bool shown = false;
  if (id == 999) {
    // An empty sprite: a transparent square that still counts as shown.
    record->image->Resize(16, 16);
    record->alpha->Resize(16, 16);
    if (record->image->Create() && record->alpha->Create()) {
      record->alpha->Fill(0);
      record->width = 16;
      record->height = 16;
      record->img[0] = TCharImg{0, 0, 16, 16};
      record->part[0].imgId = 0;
      shown = true;
    }
  } else if (id >= 0) {
    const RvString picture = RvString().sprintf("chr%03d.png", id);
    if (charFiles_ && charFiles_->FileIsExist(picture)) {
      DrawImageFile(record->image, record->alpha, 0, 0, charFiles_, picture);
      const RvString ini = RvString().sprintf("chr%03d.ini", id);
      if (charFiles_->FileIsExist(ini)) {
        LoadCharIni(record, ini);
      } else {
        // Without a definition file the whole picture becomes image 0, shown by part 0 as a still.
        record->width = record->image->Width();
        record->height = record->image->Height();
        record->img[0] = TCharImg{0, 0, record->width, record->height};
        record->part[0].imgId = 0;
      }
      ApplyCharTone(record);
      shown = true;
    }
  }
  if (shown) {
    panel->SetSizeX(record->width);
    panel->SetSizeY(record->height);
    int x = 0, y = 0;
    GetStagePos(SlotPosition(slot), x, y);
    // A sprite 400 pixels wide at code 3 begins at 512 - 200 = 312; its lower edge meets the
    // bottom of the stage.
    panel->SetOffsetX(x - record->width / 2);
    panel->SetOffsetY(y - record->height + kStageHeight);
    panel->Show();
  } else {
    panel->Hide();
  }
  // Zero makes StepBlink choose a new waiting time; eyes and mouth begin stopped, whatever the
  // definition said.
  record->blinkCount = 0;
  StopPart(record->part[1]);
  StopPart(record->part[2]);
  panel->SetModify();
}

void TStageUnit::LoadCharIni(TCharStat* record, const RvString& name) {
  RvMemoryStream* s = charFiles_ ? charFiles_->Load(name) : nullptr;
  if (!s) throw EResourceError("FileOpen Error", name);
  ReadCharIni(record, s);
  charFiles_->Release(s);
}

void TStageUnit::ApplyCharTone(TCharStat* record) {
  BakeCharTone(record, tone_, toneKind_);
}

std::uint32_t TStageUnit::CharToneColour(int tone) {
  return tone >= 1 && tone <= 5 ? kToneColours[tone] : 0;
}

// Changes the sprite's pixels for good, so another tone needs a fresh load; ChangeStage arranges
// that. The day's tone is applied before sepia or negative.
void TStageUnit::BakeCharTone(TCharStat* record, int tone, int toneKind) {
  TLuRGBBits* image = record->image;
  if (!record->made || !image || !image->Created()) return;
  const int x2 = image->Width() - 1, y2 = image->Height() - 1;
  if (const std::uint32_t colour = CharToneColour(tone)) image->ToneChange(0, 0, x2, y2, colour);
  if (toneKind == 1) {
    image->Sepia(0, 0, x2, y2);
  } else if (toneKind == 2) {
    image->Monochrome(0, 0, x2, y2);
    image->Negative(0, 0, x2, y2);
  }
}

void TStageUnit::ApplyPriority(int layer, int row) {
  if (row < 0 || row > 3) return;
  for (int slot : kPriorityRows[row]) {
    if (layer == 1) {
      // Raising the slots one after another leaves the last of the row on top: with row 0 that is
      // slot 3. Leaving sprites get the same order as the standing ones.
      CharBase->RaiseOrder(charPanel_[slot]);
      OutCharBase->RaiseOrder(outPanel_[slot]);
      // The order changes what covers what, so the panels are drawn again.
      charPanel_[slot]->SetModify();
      outPanel_[slot]->SetModify();
    } else if (layer == 2) {
      CharBase2->RaiseOrder(char2Panel_[slot]);
      char2Panel_[slot]->SetModify();
    }
  }
}

// Brings one slot of layer 1 to its wanted id. With keep, the old sprite is moved to layer 2
// first, since LoadChar would release it.
void TStageUnit::UpdateChar(int slot, bool keep) {
  if (!InSlot(slot)) return;
  const int id = wanted_.FShowId[slot];
  if (shownId_[slot] == id) return;
  if (keep) {
    CharStatMove(&chars_[1][slot], &chars_[0][slot]);
    layer2Old_[slot] = 1;
  }
  LoadChar(&chars_[0][slot], charPanel_[slot], slot, id);
  if (charPanel_[slot]->GetVisible()) {
    shownId_[slot] = id;
    charLevel_[slot] = kLevelOpaque;
  } else {
    // A sprite that could not be shown is remembered as none, so the next update with the same
    // wish tries to load it again.
    shownId_[slot] = -1;
  }
}

void TStageUnit::UpdatePriority(bool keep) {
  // Layer 2 takes the old order and must do so before priority_ is replaced below.
  if (keep) ApplyPriority(2, priority_);
  if (wantedPriority_ != priority_) {
    priority_ = wantedPriority_;
    ApplyPriority(1, priority_);
  }
}

// ---- Sprite definitions -------------------------------------------------------------

namespace {

enum class IniSection { None, Base, Img, Anim, Entry };

// A sprite size from a definition: 0..kMaxSide.
int SpriteSide(const RvString& value) {
  // Text that is not a number gives 0, and negative or oversized numbers are brought into the
  // range.
  return Clamp(value.ToIntDef(0), 0, TCharStat::kMaxSide);
}

// The steps of an ANIMATION value: "<img,wait>", "<LOOP>" and "<END>" one
// after another; parsing stops at the first step that is not well formed,
// keeping the steps before it.
void ReadAnimation(TCharAnimStep (&steps)[TCharStat::kSteps], RvString rest) {
  // "<0,10><1,4><LOOP>" fills step 0 with image 0 for 10 updates and step 1 with image 1 for 4,
  // and step 2 sends the animation back to step 0. Steps beyond the record's room are ignored.
  for (int n = 0; n < TCharStat::kSteps; ++n) {
    const int open = rest.Pos("<");
    const int close = rest.Pos(">");
    // The shortest valid steps, such as "<0,1>" or "<END>", have their brackets exactly 4 apart;
    // anything closer is malformed.
    if (open == 0 || close == 0 || close - open < 4) return;
    const RvString inner = rest.SubString(open + 1, close - open - 1);
    rest = rest.SubString(close + 1, rest.Length() - close);
    if (inner == "LOOP") {
      steps[n].img = kCharStepLoop;
      continue;
    }
    if (inner == "END") {
      steps[n].img = kCharStepEnd;
      continue;
    }
    const int comma = inner.Pos(",");
    if (comma <= 1 || comma == inner.Length()) return;
    int img = inner.SubString(1, comma - 1).ToIntDef(-1);
    // The record holds 16 images: a step beyond them ends the animation.
    if (img >= TCharStat::kImages) img = kCharStepEnd;
    steps[n].img = img;
    // At least 1, so each step lasts one update or more.
    steps[n].wait = std::max(1, inner.SubString(comma + 1, inner.Length() - comma).ToIntDef(1));
  }
}

}  // namespace

// Reads the sprite's text definition line by line into the record. Unknown keys are skipped and
// numbers that do not parse get defaults, so a flawed file gives a sprite with gaps, not an error.
void TStageUnit::ReadCharIni(TCharStat* record, RvStream* stream) {
  if (!record || !stream) return;
  RvStringList lines;
  lines.LoadFromStream(stream);
  IniSection section = IniSection::None;
  int id = -1;
  for (int i = 0; i < lines.GetCount(); ++i) {
    // Upper-cased character by character, so that no trail byte changes.
    const RvString line = lines.GetString(i).UpperCase();
    if (line.IsEmpty() || line[1] == '#') continue;
    if (line == "[BASE]" || line == "[IMG]" || line == "[ANIM]" || line == "[ENTRY]") {
      section = line == "[BASE]"   ? IniSection::Base
                : line == "[IMG]"  ? IniSection::Img
                : line == "[ANIM]" ? IniSection::Anim
                                   : IniSection::Entry;
      // Each header starts a new entry, so several images or parts are written as repeated
      // sections, each with an ID line of its own.
      id = -1;
      continue;
    }
    if (section == IniSection::None) continue;
    const int eq = line.Pos("=");
    if (eq <= 1) continue;
    const RvString key = line.SubString(1, eq - 1).Trim();
    const RvString value = line.SubString(eq + 1, line.Length() - eq).Trim();
    if (key.IsEmpty()) continue;

    if (section == IniSection::Base) {
      if (key == "WIDTH") record->width = SpriteSide(value);
      if (key == "HEIGHT") record->height = SpriteSide(value);
      continue;
    }
    const int limit = section == IniSection::Img ? TCharStat::kImages : TCharStat::kParts;
    // Until a valid ID has been read there is no entry to store into, so other keys are ignored. A
    // further ID in the same section changes nothing.
    if (id < 0) {
      if (key == "ID") {
        const int v = value.ToIntDef(-1);
        if (v >= 0 && v < limit) id = v;
      }
      continue;
    }
    if (section == IniSection::Img) {
      TCharImg& img = record->img[id];
      if (key == "POSX") img.posX = value.ToIntDef(0);
      if (key == "POSY") img.posY = value.ToIntDef(0);
      if (key == "WIDTH") img.width = value.ToIntDef(0);
      if (key == "HEIGHT") img.height = value.ToIntDef(0);
    } else if (section == IniSection::Anim) {
      if (key == "ANIMATION") ReadAnimation(record->anim[id], value);
    } else {
      TCharPart& part = record->part[id];
      if (key == "POSX") part.posX = value.ToIntDef(0);
      if (key == "POSY") part.posY = value.ToIntDef(0);
      if (key == "IMG_ID") {
        // An index beyond the record's images becomes -1, no image, and so cannot reach past the
        // array later.
        const int v = value.ToIntDef(-1);
        part.imgId = v >= 0 && v < TCharStat::kImages ? v : -1;
      }
      if (key == "ANIM_ID") {
        const int v = value.ToIntDef(-1);
        part.animId = v >= 0 && v < TCharStat::kAnims ? v : -1;
      }
    }
  }
}

// ---- Sprite rectangles and drawing ---------------------------------------------------

RvRect TStageUnit::GetImageRect(const TCharStat* record, int i) {
  // Bad indices and images without an area give an empty rectangle, which callers treat as nothing
  // to draw. The far edges are added in 64 bits and saturated, as the numbers come from a file.
  if (!record || i < 0 || i >= TCharStat::kImages) return RvRect();
  const TCharImg& img = record->img[i];
  if (img.width <= 0 || img.height <= 0) return RvRect();
  return RvRect(img.posX, img.posY, Saturate(std::int64_t{img.posX} + img.width),
                Saturate(std::int64_t{img.posY} + img.height));
}

RvRect TStageUnit::GetAnimeRect(const TCharStat* record, int anim, int step) {
  if (!record || anim < 0 || anim >= TCharStat::kAnims || step < 0 || step >= TCharStat::kSteps)
    return RvRect();
  const int img = record->anim[anim][step].img;
  return img < 0 ? RvRect() : GetImageRect(record, img);
}

RvRect TStageUnit::GetPartRect(const TCharStat* record, int part) {
  if (!record || part < 0 || part >= TCharStat::kParts) return RvRect();
  const TCharPart& p = record->part[part];
  // A fixed image takes precedence; the animation is consulted only when imgId is negative.
  if (p.imgId >= 0) return GetImageRect(record, p.imgId);
  if (p.animId >= 0) return GetAnimeRect(record, p.animId, p.step);
  return RvRect();
}

// Cuts a part down to pixels that exist in both the picture and its alpha plane. DrawPart and
// ModifyPart both use the result, so the area marked is the area drawn.
bool TStageUnit::CutPart(const TCharStat* record, int part, TCharPartCut& out) {
  if (!record || !record->image || !record->image->Created()) return false;
  const RvRect src = GetPartRect(record, part);
  if (src.IsRectEmpty()) return false;
  std::int64_t right = record->image->Width(), bottom = record->image->Height();
  if (record->alpha && record->alpha->Created()) {
    right = std::min<std::int64_t>(right, record->alpha->Width());
    bottom = std::min<std::int64_t>(bottom, record->alpha->Height());
  }
  const std::int64_t left = std::max<std::int64_t>(src.left, 0),
                     top = std::max<std::int64_t>(src.top, 0);
  right = std::min<std::int64_t>(right, src.right);
  bottom = std::min<std::int64_t>(bottom, src.bottom);
  if (left >= right || top >= bottom) return false;
  const TCharPart& p = record->part[part];
  // The place moves with what the clip cut off; a place beyond any panel
  // is nothing to draw.
  const std::int64_t px = std::int64_t{p.posX} + (left - src.left);
  const std::int64_t py = std::int64_t{p.posY} + (top - src.top);
  constexpr std::int64_t kFar = std::int64_t{1} << 30;
  // Staying within 2^30 either way lets callers add the width and height in plain int without
  // overflow.
  if (px < -kFar || px > kFar || py < -kFar || py > kFar) return false;
  out.sx = static_cast<int>(left);
  out.sy = static_cast<int>(top);
  out.px = static_cast<int>(px);
  out.py = static_cast<int>(py);
  out.w = static_cast<int>(right - left);
  out.h = static_cast<int>(bottom - top);
  return true;
}

// Draws the area (sx, sy, dx, dy) of the sprite's panel at (x, y) of dest, part by part, so a
// later part covers an earlier one. A record without pictures or a level of 0 draws nothing.
void TStageUnit::DrawPart(const TCharStat* record, TLuRGBBits* dest, int x, int y, int sx, int sy,
                          int dx, int dy, int level) {
  if (!record || !dest || level <= 0 || !record->alpha) return;
  level = std::min(level, kLevelOpaque);
  TLuRGBBits* image = record->image;
  TLuAlpha* alpha = record->alpha->Created() ? record->alpha : nullptr;
  const RvRect area(sx, sy, Saturate(std::int64_t{sx} + dx), Saturate(std::int64_t{sy} + dy));
  for (int part = 0; part < TCharStat::kParts; ++part) {
    const TCharPart& p = record->part[part];
    if (p.imgId < 0 && p.animId < 0) continue;
    TCharPartCut cut;
    if (!CutPart(record, part, cut)) continue;
    RvRect r(cut.px, cut.py, cut.px + cut.w, cut.py + cut.h);
    if (!r.IntersectRect(area)) continue;
    // The part of the cut outside the requested area is skipped by the same amount in the source
    // and in the target.
    const int srcX = cut.sx + (r.left - cut.px), srcY = cut.sy + (r.top - cut.py);
    const int toX = Saturate(std::int64_t{x} + r.left - sx),
              toY = Saturate(std::int64_t{y} + r.top - sy);
    const int w = r.Width(), h = r.Height();
    if (alpha) {
      // An opaque sprite needs only its own alpha plane; a fading one has the level applied on
      // top. Without a plane the same choice falls between a plain copy and a blend.
      if (level >= kLevelOpaque) {
        dest->DrawAlphaMask(toX, toY, image, srcX, srcY, w, h, alpha);
      } else {
        dest->DrawDoubleAlphaMask(toX, toY, image, srcX, srcY, w, h, alpha, level);
      }
    } else if (level >= kLevelOpaque) {
      dest->Draw(toX, toY, image, srcX, srcY, w, h);
    } else {
      dest->AlphaBlend(toX, toY, image, srcX, srcY, w, h, level);
    }
  }
}

// ---- Drawing -------------------------------------------------------------------------

void TStageUnit::RedrawStage() {
  TLuRGBBits* image = StageImage();
  if (!image) return;
  // During a transition or flash the picture comes from the engine's two frames, not from BGPanel.
  if (State() == 2 || (State() == 4 && quakeKind_ == 4)) {
    effect_.Draw(image, 0, nullptr);
  } else {
    BGPanel->Draw(image, 0, 0);
  }
  StagePanel->SetModify();
}

void TStageUnit::RedrawStageRect() {
  TLuRGBBits* image = StageImage();
  if (!image) return;
  RvRectSet dirty;
  if (State() == 2 || (State() == 4 && quakeKind_ == 4)) {
    effect_.Draw(image, 0, &dirty);
  } else {
    // The marked rectangles are collected before Update redraws them, then passed on to StagePanel
    // so that only these areas are shown anew.
    BGPanel->GetModifiedRectSet(&dirty);
    BGPanel->Update(image, 0, 0);
  }
  for (const RvRect& r : dirty) StagePanel->SetModifyRect(r);
}

void TStageUnit::ModifyRecordPanels(int record, TLuRGBPanel* layer1, TLuRGBPanel* layer2) {
  // Layer 2 shows record 0 too as long as it has no background of its own, so both panels have to
  // be marked then.
  if (record == 0) {
    layer1->SetModify();
    if (layer2BG_ == 0 && bg_[0].made) layer2->SetModify();
  } else if (record == 1 && layer2BG_ == 1 && bg_[1].made) {
    layer2->SetModify();
  }
}

void TStageUnit::ModifyBG(int record) {
  ModifyRecordPanels(record, BGPanel, BGPanel2);
}

void TStageUnit::ModifyWeatherBack(int record) {
  ModifyRecordPanels(record, WeatherBack, WeatherBack2);
}

void TStageUnit::ModifyWeatherFront(int record) {
  ModifyRecordPanels(record, WeatherFront, WeatherFront2);
}

// Marks the area a part covers now. Callers changing the image shown call it before and after the
// change, so that the old and the new area are both redrawn.
void TStageUnit::ModifyPart(int group, int slot, int part) {
  if (!InSlot(slot) || group < 0 || group >= kGroups) return;
  TCharPartCut cut;
  if (!CutPart(&chars_[group][slot], part, cut)) return;
  const RvRect r(cut.px, cut.py, cut.px + cut.w, cut.py + cut.h);
  if (group == 0) {
    charPanel_[slot]->SetModifyRect(r);
    // Layer 2 draws this same record while the slot has no old sprite of its own.
    if (layer2Old_[slot] == 0 && chars_[0][slot].made) char2Panel_[slot]->SetModifyRect(r);
  } else if (group == 1) {
    if (layer2Old_[slot] == 1 && chars_[1][slot].made) char2Panel_[slot]->SetModifyRect(r);
  } else {
    outPanel_[slot]->SetModifyRect(r);
  }
}

// ---- Animations ------------------------------------------------------------------------

void TStageUnit::StepPartAnime(int group, int slot, int part) {
  if (!InSlot(slot) || group < 0 || group >= kGroups || part < 0 || part >= TCharStat::kParts)
    return;
  // Advances one part by one update. A step with wait 10 stays for 10 calls; then the next image
  // follows, a loop mark returns to step 0, and an end mark or the last step stops the part.
  TCharStat& r = chars_[group][slot];
  TCharPart& p = r.part[part];
  if (p.animId < 0 || p.animId >= TCharStat::kAnims || p.timer == -1) return;
  if (p.step < 0 || p.step >= TCharStat::kSteps) return;
  const TCharAnimStep(&steps)[TCharStat::kSteps] = r.anim[p.animId];
  // A step without an image holds the animation where it is.
  if (steps[p.step].img < 0) return;
  if (++p.timer < steps[p.step].wait) return;
  p.timer = 0;
  // The image changes between the two marks, and its size may change with it.
  ModifyPart(group, slot, part);
  ++p.step;
  if (p.step < TCharStat::kSteps && steps[p.step].img != kCharStepEnd) {
    if (steps[p.step].img == kCharStepLoop) p.step = 0;
    ModifyPart(group, slot, part);
  } else {
    // The end: the last image shown stays, the part stops.
    --p.step;
    p.timer = -1;
    ModifyPart(group, slot, part);
  }
}

// Part 1 is the eyes. While they are stopped a counter runs down; at its end the animation plays
// once, and when StepPartAnime stops it a new count is drawn.
void TStageUnit::StepBlink(int slot) {
  if (!InSlot(slot)) return;
  TCharStat& r = chars_[0][slot];
  TCharPart& eyes = r.part[1];
  if (eyes.animId < 0 || eyes.timer != -1) return;
  if (r.blinkCount == 0) {
    r.blinkCount = 120 + GameRandom.Random(60);
    return;
  }
  if (--r.blinkCount != 0) return;
  ModifyPart(0, slot, 1);
  StartPart(eyes);
  ModifyPart(0, slot, 1);
}

// Frames advance in a circle. A background with a single frame returns before its wait is looked
// at.
void TStageUnit::StepBGAnime(int record) {
  if (record != 0 && record != 1) return;
  TBGStat& b = bg_[record];
  if (!b.made || b.frames < 2) return;
  if (++b.frameTick < b.frameWait) return;
  b.frameTick = 0;
  b.frame = b.frame + 1 >= b.frames ? 0 : b.frame + 1;
  ModifyBG(record);
}

// ---- Weather -----------------------------------------------------------------------------

namespace {

// In ordinary rain the first 77 drops belong to the back panel and the other 77 to the front one;
// spreading and converging rain may use all 154 on the back.
constexpr int kDrops = 154;
constexpr int kFrontDrops = 77;
constexpr int kScratches = 4;
constexpr int kDropLength = 288;
constexpr unsigned long kRainColour = 0x202020;
constexpr unsigned long kScratchColour = 0x202020;

bool IsRain(int type) {
  return type == 1 || type == 5 || type == 6 || type == 7;
}
bool IsSnow(int type) {
  return type == 2 || type == 8;
}

// Particle coordinates are 16-bit and wrap as such.
std::int16_t Wrap16(int v) {
  return static_cast<std::int16_t>(v);
}

void PlaceDrops(TBGStat& b) {
  for (int i = 0; i < kDrops; ++i) {
    b.partX[i] = Wrap16(GameRandom.Random(kStageWidth));
    // The shift of -144 is half a drop's length, so the middle of each line, not its top, is
    // spread over the stage's height.
    b.partY[i] = Wrap16(GameRandom.Random(kStageHeight) - 144);
  }
}

// The two ends of a drop's line.
void DropLine(int type, int x, int y, int& x1, int& y1, int& x2, int& y2) {
  x1 = x;
  y1 = y;
  x2 = x;
  y2 = y + kDropLength;
  const std::int64_t dx = std::int64_t{x} - 512;
  // Spreading rain follows rays from (512, -576). A drop at x = 612, y = 0 ends at 512 + 100 * 864
  // / 576 = 662. The test avoids a division by zero, where the line stays vertical.
  if (type == 6 && y + 576 != 0) {
    x2 = static_cast<int>(512 + dx * (std::int64_t{y} + 864) / (std::int64_t{y} + 576));
  } else if (type == 7 && y - 864 != 0) {
    x1 = static_cast<int>(512 + dx * (std::int64_t{y} - 1152) / (std::int64_t{y} - 864));
  }
}

// The drops a painter draws: [first, first + count) on the back or front.
struct DropRange {
  int first = 0;
  int count = 0;
};
// The drawing and the marking both ask this function, so they agree on which drops are visible.
// Weather other than rain gives an empty range.
DropRange DrawnDrops(const TBGStat& b, bool front) {
  const int level = Clamp(b.rainLevel, 0, 4);
  switch (b.weatherType) {
    case 1:
      return {front ? kFrontDrops : 0, TStageUnit::RainCount(level)};
    case 5:
      return front ? DropRange{} : DropRange{0, TStageUnit::RainCount(level)};
    case 6:
    case 7:
      return front ? DropRange{} : DropRange{0, TStageUnit::WideRainCount(level)};
    default:
      return {};
  }
}

// The flake groups a painter draws: [first, last).
struct GroupRange {
  int first = 0;
  int last = 0;
};
GroupRange DrawnGroups(const TBGStat& b, bool front) {
  if (b.weatherType == 2) return front ? GroupRange{2, 4} : GroupRange{0, 2};
  if (b.weatherType == 8) return front ? GroupRange{} : GroupRange{0, 2};
  return {};
}

RvRect FlakeBox(const TBGStat& b, int group, int i) {
  const int s = TStageUnit::kSnowCell[group];
  return RvRect(b.partX[i], b.partY[i], b.partX[i] + s, b.partY[i] + s);
}

// Each colour channel of the w x h top left of work times the mask value
// where that pixel lands (mask at (mx, my) onward), over 256.
void MultiplyByMask(TLuRGBBits* work, int w, int h, const TLuAlpha* mask, int mx, int my) {
  // BitDepth is used as the bytes per pixel here; with a depth other than 3 or 4, or a failed
  // lock, the flake stays unweighted. Only the three colour bytes change.
  const int bytes = work->BitDepth();
  if ((bytes != 3 && bytes != 4) || !work->Lock()) return;
  for (int j = 0; j < h; ++j) {
    unsigned char* row = work->Bits() + static_cast<std::ptrdiff_t>(j) * work->Pitch();
    for (int i = 0; i < w; ++i) {
      const int a = mask->PGet(mx + i, my + j);
      unsigned char* px = row + static_cast<std::ptrdiff_t>(i) * bytes;
      for (int c = 0; c < 3; ++c) px[c] = static_cast<unsigned char>(px[c] * a >> 8);
    }
  }
  work->Unlock();
}

}  // namespace

int TStageUnit::RainCount(int level) {
  // Level 0 still draws 15 drops and level 4 all 77 of a panel's share.
  return (77 * level + 77) / 5;
}

int TStageUnit::WideRainCount(int level) {
  // From 30 drops at level 0 to all 154 at level 4.
  return (154 * level + 154) / 5;
}

RvRect TStageUnit::DropBox(int weatherType, int x, int y) {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  DropLine(weatherType, x, y, x1, y1, x2, y2);
  // The ends of the line belong to it, hence the + 1 on the exclusive right and bottom edges.
  return RvRect(std::min(x1, x2), y1, std::max(x1, x2) + 1, y2 + 1);
}

// Gives bg_[0] fresh particles for its weather type; layer 2 keeps those it received with its
// record.
void TStageUnit::InitWeather() {
  TBGStat& b = bg_[0];
  const int type = b.weatherType;
  if (IsRain(type)) {
    PlaceDrops(b);
  } else if (IsSnow(type)) {
    for (int i = 0; i < TBGStat::kParticles; ++i) {
      b.partX[i] = Wrap16(GameRandom.Random(1088) - 32);
      // Flakes begin above the stage, so snow drifts in from the top instead of filling the
      // picture at once.
      b.partY[i] = Wrap16(GameRandom.Random(kStageHeight) - kStageHeight);
    }
    constexpr std::int32_t kDrift[4] = {0, 1, 2, 1};
    std::copy(std::begin(kDrift), std::end(kDrift), std::begin(b.drift));
  } else if (type == 3) {
    for (int i = 0; i < kScratches; ++i) {
      b.partX[i] = Wrap16(GameRandom.Random(kStageWidth));
      b.drift[i] = 0;
    }
  }
  b.weatherTick = 0;
}

void TStageUnit::ModifyWeatherRect(int record, bool front, const RvRect& r) {
  TLuRGBPanel* layer1 = front ? WeatherFront : WeatherBack;
  TLuRGBPanel* layer2 = front ? WeatherFront2 : WeatherBack2;
  // Layer 2 is drawn only during a transition, which first marks it whole;
  // outside one it is marked whole as well, so that its dirty set stays one
  // rectangle instead of gathering every drop the rain ever drew.
  auto mark2 = [&]() {
    if (State() == 2) {
      layer2->SetModifyRect(r);
    } else {
      layer2->SetModify();
    }
  };
  if (record == 0) {
    layer1->SetModifyRect(r);
    if (layer2BG_ == 0 && bg_[0].made) mark2();
  } else if (record == 1 && layer2BG_ == 1 && bg_[1].made) {
    mark2();
  }
}

void TStageUnit::ModifyParticles(int record) {
  const TBGStat& b = bg_[record];
  for (const bool front : {false, true}) {
    // Marks the places the particles have at this moment, so StepWeather calls it before moving
    // them and again afterwards.
    if (IsRain(b.weatherType)) {
      const DropRange d = DrawnDrops(b, front);
      for (int i = d.first; i < d.first + d.count; ++i)
        ModifyWeatherRect(record, front, DropBox(b.weatherType, b.partX[i], b.partY[i]));
    } else if (IsSnow(b.weatherType) && snowReady_) {
      const GroupRange g = DrawnGroups(b, front);
      for (int group = g.first; group < g.last; ++group)
        for (int i = kSnowFirst[group]; i < kSnowFirst[group + 1]; ++i)
          ModifyWeatherRect(record, front, FlakeBox(b, group, i));
    }
  }
}

void TStageUnit::StepWeather(int ticks, int record) {
  if (record != 0 && record != 1) return;
  TBGStat& b = bg_[record];
  if (!b.made) return;
  const int type = b.weatherType;
  if (IsRain(type)) {
    b.weatherTick = Saturate(std::int64_t{b.weatherTick} + ticks);
    // Rain counts ticks, not calls: the drops change once two ticks have gathered, and any surplus
    // is dropped.
    if (b.weatherTick < 2) return;
    b.weatherTick = 0;
    // Rain does not fall: it flickers, every drop placed anew.
    ModifyParticles(record);
    PlaceDrops(b);
    ModifyParticles(record);
  } else if (IsSnow(type)) {
    // Kept below 2^30 so that it never overflows; the cycles below are
    // 32 calls long, which divides it.
    b.weatherTick = (b.weatherTick + 1) & 0x3FFFFFFF;
    // Flakes move at every second call; unlike the rain, snow ignores the number of ticks.
    if (b.weatherTick % 2 == 0) return;
    if ((b.weatherTick / 2) % 4 == 0) {
      // At calls 1, 9, 17 and 25 of each 32 one drift value is renewed: the first three take their
      // neighbour's, and the last is formed from three of them. From 0, 1, 2, 1 one round gives 1,
      // 2, 1, 0, so the wind swings gradually and passes from group to group.
      const int j = (b.weatherTick / 8) % 4;
      if (j < 3) {
        b.drift[j] = b.drift[j + 1];
      } else {
        std::int32_t d = Saturate(std::int64_t{b.drift[3]} + b.drift[2] - b.drift[1]);
        // Folding 3 back to 1, and -3 to -1, keeps the wind from growing without end.
        if (d == -3) d = -1;
        if (d == 3) d = 1;
        b.drift[3] = d;
      }
    }
    ModifyParticles(record);
    for (int group = 0; group < kSnowGroups; ++group) {
      for (int i = kSnowFirst[group]; i < kSnowFirst[group + 1]; ++i) {
        int fall = 0, drift = 0;
        switch (group) {
          case 0:
            fall = 4;
            drift = b.drift[0];
            break;
          case 1:
            fall = 5;
            drift = b.drift[1];
            break;
          case 2:
            // Groups 2 and 3 fall 6 to 9 and 6 to 13 pixels a step and drift twice as far as the
            // wind value, against a steady 4 and 5 for groups 0 and 1.
            fall = 6 + (GameRandom.Rnd() & 3);
            drift = 2 * b.drift[2];
            break;
          default:
            fall = 6 + (GameRandom.Rnd() & 7);
            drift = 2 * b.drift[3];
            break;
        }
        b.partX[i] = Wrap16(b.partX[i] + drift);
        b.partY[i] = Wrap16(b.partY[i] + fall);
      }
    }
    for (int i = 0; i < TBGStat::kParticles; ++i) {
      // A flake that has left the bottom returns just above the top edge at a new random column.
      if (b.partY[i] > 590) {
        b.partX[i] = Wrap16(GameRandom.Random(1088) - 32);
        b.partY[i] = -14;
      }
    }
    ModifyParticles(record);
  } else if (type == 3) {
    b.weatherTick = Saturate(std::int64_t{b.weatherTick} + ticks);
    if (b.weatherTick < 2) return;
    b.weatherTick = 0;
    for (int i = 0; i < kScratches; ++i) {
      // Each scratch now and then jumps to a new column and otherwise trembles by up to two pixels
      // around its own.
      if (GameRandom.Random(60) == 0) {
        b.partX[i] = Wrap16(GameRandom.Random(kStageWidth));
        b.drift[i] = 0;
      } else {
        b.drift[i] = GameRandom.Random(5) - 2;
      }
    }
    ModifyWeatherFront(record);
  }
}

void TStageUnit::DrawWeatherBack(int record, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                                 int dy) {
  if ((record != 0 && record != 1) || !dest) return;
  const TBGStat& b = bg_[record];
  if (!b.made) return;
  const RvRect clip(x, y, Saturate(std::int64_t{x} + dx), Saturate(std::int64_t{y} + dy));
  // The panel lies at its layer's origin: a particle at (px, py) of the
  // panel lands at (px + ox, py + oy) of dest.
  const int ox = x - sx, oy = y - sy;
  TLuAlpha* mask = b.alpha && b.alpha->Created() ? b.alpha : nullptr;
  if (IsRain(b.weatherType)) {
    // Drops are added to the picture's colours, so they brighten it. The quick box test skips
    // lines that do not touch the clip.
    const DropRange d = DrawnDrops(b, false);
    for (int i = d.first; i < d.first + d.count; ++i) {
      int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      DropLine(b.weatherType, b.partX[i], b.partY[i], x1, y1, x2, y2);
      const RvRect box(std::min(x1, x2) + ox, y1 + oy, std::max(x1, x2) + ox + 1, y2 + oy + 1);
      if (!box.IsCross(clip)) continue;
      if (mask) {
        SaturationAddLineMask(dest, x1 + ox, y1 + oy, x2 + ox, y2 + oy, kRainColour, clip, mask);
      } else {
        SaturationAddLine(dest, x1 + ox, y1 + oy, x2 + ox, y2 + oy, kRainColour, clip);
      }
    }
    return;
  }
  if (!IsSnow(b.weatherType) || !snowReady_) return;
  const GroupRange g = DrawnGroups(b, false);
  for (int group = g.first; group < g.last; ++group) {
    const int cell = kSnowCell[group];
    for (int i = kSnowFirst[group]; i < kSnowFirst[group + 1]; ++i) {
      RvRect r(b.partX[i] + ox, b.partY[i] + oy, b.partX[i] + ox + cell, b.partY[i] + oy + cell);
      const int left = r.left, top = r.top;
      if (!r.IntersectRect(clip)) continue;
      // When the clip cuts a flake on the left or top, the source moves by the same amount inside
      // its cell.
      const int cx = kSnowCellX[group] + (r.left - left), cy = r.top - top;
      if (!mask) {
        dest->SaturationAdd(r.left, r.top, snow_, cx, cy, r.Width(), r.Height());
        continue;
      }
      // Through the 10 x 10 work buffer, weighted by the mask where each
      // pixel lands.
      work_->Draw(0, 0, snow_, cx, cy, r.Width(), r.Height());
      MultiplyByMask(work_, r.Width(), r.Height(), mask, r.left - ox, r.top - oy);
      dest->SaturationAdd(r.left, r.top, work_, 0, 0, r.Width(), r.Height());
    }
  }
}

void TStageUnit::DrawWeatherFront(int record, TLuRGBBits* dest, int x, int y, int sx, int sy,
                                  int dx, int dy) {
  if ((record != 0 && record != 1) || !dest) return;
  const TBGStat& b = bg_[record];
  if (!b.made) return;
  const RvRect clip(x, y, Saturate(std::int64_t{x} + dx), Saturate(std::int64_t{y} + dy));
  const int ox = x - sx, oy = y - sy;
  if (b.weatherType == 1) {
    // Only ordinary rain has drops in front, so the lines are vertical, and the background's mask
    // plays no part here.
    const DropRange d = DrawnDrops(b, true);
    for (int i = d.first; i < d.first + d.count; ++i) {
      const int px = b.partX[i] + ox, py = b.partY[i] + oy;
      if (!RvRect(px, py, px + 1, py + kDropLength + 1).IsCross(clip)) continue;
      SaturationAddLine(dest, px, py, px, py + kDropLength, kRainColour, clip);
    }
  } else if (b.weatherType == 2 && snowReady_) {
    for (int group = 2; group < kSnowGroups; ++group) {
      const int cell = kSnowCell[group];
      for (int i = kSnowFirst[group]; i < kSnowFirst[group + 1]; ++i) {
        RvRect r(b.partX[i] + ox, b.partY[i] + oy, b.partX[i] + ox + cell, b.partY[i] + oy + cell);
        const int left = r.left, top = r.top;
        if (!r.IntersectRect(clip)) continue;
        dest->SaturationAdd(r.left, r.top, snow_, kSnowCellX[group] + (r.left - left), r.top - top,
                            r.Width(), r.Height());
      }
    }
  } else if (b.weatherType == 3) {
    for (int i = 0; i < kScratches; ++i) {
      // A scratch is two columns wide and as high as the stage; it darkens the picture by
      // subtracting.
      const int col = b.partX[i] + b.drift[i] + ox;
      for (int c : {col, col + 1})
        SaturationSubLine(dest, c, oy, c, oy + kStageHeight - 1, kScratchColour, clip);
    }
  }
}

// ---- Panel handlers --------------------------------------------------------------------

void TStageUnit::StagePanelMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  // The owner receives 1 for the left, 2 for the right and 3 for the middle button; any other
  // button sends nothing.
  const int code = button == mbLeft ? 1 : button == mbRight ? 2 : button == mbMiddle ? 3 : 0;
  if (code != 0) SendEvent(code);
}

bool TStageUnit::StagePanelDraw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                                int dy) {
  // Takes over the drawing only while a quake of kind 0 to 3 runs; the offsets are ignored in
  // every other state.
  if (State() != 4 || quakeKind_ < 0 || quakeKind_ > 3 || !StageImage() || !dest) return false;
  DrawQuake(dest, x, y, sx, sy, dx, dy);
  return true;
}

void TStageUnit::DrawQuake(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) {
  TLuRGBBits* image = StageImage();
  // Area column c shows stage column c - quakeX (row likewise), black where
  // that lies outside the stage. For the whole stage this is the picture
  // shifted with black strips on the side it leaves; a part of the stage
  // gets the same pixels as the whole would.
  const std::int64_t ax = sx, ay = sy, aw = dx, ah = dy;
  // With quakeX_ = 25 the picture starts at column 25 and the first 25 columns turn black; with
  // -25 it ends 25 columns early and the strip is on the right.
  const std::int64_t left = std::max<std::int64_t>(ax, std::int64_t{0} + quakeX_);
  const std::int64_t right =
      std::min<std::int64_t>(ax + aw, std::int64_t{image->Width()} + quakeX_);
  const std::int64_t top = std::max<std::int64_t>(ay, std::int64_t{0} + quakeY_);
  const std::int64_t bottom =
      std::min<std::int64_t>(ay + ah, std::int64_t{image->Height()} + quakeY_);
  const std::uint32_t black = 0;
  auto fill = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    if (l >= r || t >= b) return;
    // The edges given are exclusive, but BoxFill takes the last pixel itself, hence the - 1.
    dest->BoxFill(Saturate(x + l - ax), Saturate(y + t - ay), Saturate(x + r - ax - 1),
                  Saturate(y + b - ay - 1), black);
  };
  if (left < right && top < bottom) {
    dest->Draw(Saturate(x + left - ax), Saturate(y + top - ay), image,
               static_cast<int>(left - quakeX_), static_cast<int>(top - quakeY_),
               static_cast<int>(right - left), static_cast<int>(bottom - top));
    // The strips above and below take the full width and the side strips only the rows between
    // them, so no pixel is filled twice.
    fill(ax, ay, ax + aw, top);          // above
    fill(ax, bottom, ax + aw, ay + ah);  // below
    fill(ax, top, left, bottom);         // left
    fill(right, top, ax + aw, bottom);   // right
  } else {
    fill(ax, ay, ax + aw, ay + ah);
  }
}

// Copies the requested area from the current frame of the record. It answers true even when there
// is nothing to copy.
bool TStageUnit::DrawBG(const TBGStat& record, TLuRGBBits* dest, int x, int y, int sx, int sy,
                        int dx, int dy) {
  TLuRGBBits* image = record.image;
  if (!record.made || !image || !image->Created() || !dest) return true;
  const int frame = Clamp(record.frame, 0, std::max(0, record.frames - 1));
  std::int64_t left = sx, top = std::int64_t{sy} + std::int64_t{frame} * kStageHeight;
  std::int64_t toX = x, toY = y, w = dx, h = dy;
  // What the clip removes on the left or top moves the target by the same amount, so the remaining
  // pixels keep their place.
  if (left < 0) toX -= left, w += left, left = 0;
  if (top < 0) toY -= top, h += top, top = 0;
  w = std::min<std::int64_t>(w, image->Width() - left);
  h = std::min<std::int64_t>(h, image->Height() - top);
  if (w <= 0 || h <= 0) return true;
  dest->Draw(Saturate(toX), Saturate(toY), image, static_cast<int>(left), static_cast<int>(top),
             static_cast<int>(w), static_cast<int>(h));
  return true;
}

bool TStageUnit::BGPanelDraw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                             int dy) {
  return DrawBG(bg_[0], dest, x, y, sx, sy, dx, dy);
}

bool TStageUnit::BGPanel2Draw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                              int dy) {
  // Layer 2 shows its own background only when one was set aside; otherwise it repeats layer 1's.
  return DrawBG(bg_[layer2BG_ == 1 ? 1 : 0], dest, x, y, sx, sy, dx, dy);
}

bool TStageUnit::WeatherBackDraw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                                 int dy) {
  DrawWeatherBack(0, dest, x, y, sx, sy, dx, dy);
  return true;
}
bool TStageUnit::WeatherFrontDraw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                                  int dy) {
  DrawWeatherFront(0, dest, x, y, sx, sy, dx, dy);
  return true;
}
bool TStageUnit::WeatherBack2Draw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                                  int dy) {
  // The same fallback as for the background, so the old weather stays with the old picture.
  DrawWeatherBack(layer2BG_ == 1 ? 1 : 0, dest, x, y, sx, sy, dx, dy);
  return true;
}
bool TStageUnit::WeatherFront2Draw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                                   int dy) {
  DrawWeatherFront(layer2BG_ == 1 ? 1 : 0, dest, x, y, sx, sy, dx, dy);
  return true;
}

// The slot is a template argument because each panel needs a handler of its own with the same
// signature. The definitions must stay in this source file, where StaticClass takes their
// addresses.
template <int Slot>
bool TStageUnit::CharDraw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                          int dy) {
  DrawPart(&chars_[0][Slot], dest, x, y, sx, sy, dx, dy, charLevel_[Slot]);
  return true;
}

template <int Slot>
bool TStageUnit::OutCharDraw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                             int dy) {
  // Leaving characters are drawn only while they leave.
  if (State() != 3) return false;
  // Uses a level of its own, so a sprite leaving a slot can fade while its successor in the same
  // slot fades in.
  DrawPart(&chars_[2][Slot], dest, x, y, sx, sy, dx, dy, outCharLevel_[Slot]);
  return true;
}

template <int Slot>
bool TStageUnit::Char2Draw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                           int dy) {
  // An old sprite is used where UpdateChar kept one; an unchanged slot draws the layer 1 record,
  // so the sprite looks the same in both frames of the transition.
  const TCharStat& record = layer2Old_[Slot] == 1 ? chars_[1][Slot] : chars_[0][Slot];
  DrawPart(&record, dest, x, y, sx, sy, dx, dy, charLevel_[Slot]);
  return true;
}
