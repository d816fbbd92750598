#include "screens/Ustage.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvstrlist.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "platform/Exception.h"
#include "platform/Formreader.h"
#include "widgets/Lurgbreg.h"

VN_DECLARE_FORM(Ustage)

namespace {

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

constexpr int kPictureBlack = 999;
constexpr int kPictureWhite = 998;
constexpr int kFirstAlbumPicture = 500;
constexpr int kLastAlbumPicture = 699;
constexpr int kFirstUnsearchedPicture = 900;

// The sprite tone by tone index (5 for rain, snow and cloud, else 0, plus
// the time of day).
constexpr int kToneTable[10] = {0, 3, 5, 5, 0, 1, 1, 5, 5, 1};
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

template <class T>
void MemDelete(T*& p) {
  if (p && MemMan) RvMemDelete(MemMan, p);
  p = nullptr;
}

int Clamp(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

// An int from a 64-bit value, saturated.
int Saturate(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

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

void PartsOff(TCharStat& r) {
  for (TCharPart& p : r.part) {
    p.imgId = -1;
    p.animId = -1;
  }
}

}  // namespace

// ---- Position codes ------------------------------------------------------------

TStagePosUnits GetStagePosUnits(int p) {
  TStagePosUnits u;
  const int column = (p % 10) * 2 + 2;
  if (p >= -7 && p <= 13) {
    u.hx = 2 * p + 2;
  } else if (p >= 20 && p <= 26) {
    u.hx = column;
    u.fade = 1;
  } else if ((p >= 27 && p <= 29) || (p >= 37 && p <= 39)) {
    u.hx = column;
  } else if (p >= 30 && p <= 36) {
    u.hx = column;
    u.vy = -2;
  } else if (p >= 40 && p <= 46) {
    u.hx = column;
    u.vy = 2;
  } else if (p >= 50 && p <= 55) {
    // Beside the stage (50, 53), the two between-slots (51, 52) and those
    // two fading (54, 55).
    constexpr TStagePosUnits kSides[6] = {{-1, 0, 0}, {5, 0, 0}, {11, 0, 0},
                                          {17, 0, 0}, {5, 0, 1}, {11, 0, 1}};
    u = kSides[p - 50];
  }
  return u;
}

void GetStagePos(int code, int& x, int& y) {
  const TStagePosUnits u = GetStagePosUnits(code);
  x = u.hx * 64;
  y = u.vy * 288;
}

int SlotPosition(int slot) {
  return slot >= 0 && slot < kStageSlots ? avgchar::SlotPosition(slot) : slot;
}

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

TStageUnit::TStageUnit(TComponent* owner) : TDataModule(owner) {
  RegisterPanelClasses();
  platform::ReadForm(this, VN_FORM(Ustage));
  for (TLuRGBPanel* p : {StagePanel, BGPanel, CharBase, OutCharBase, WeatherBack, WeatherFront,
                         BGPanel2, CharBase2, WeatherBack2, WeatherFront2}) {
    p->SetSizeX(kStageWidth);
    p->SetSizeY(kStageHeight);
  }
  TLuRGBPanel* const chars[] = {Char1, Char2, Char3, Char4, Char5, Char6, Char7, Char8, Char9};
  TLuRGBPanel* const outs[] = {OutChar1, OutChar2, OutChar3, OutChar4, OutChar5,
                               OutChar6, OutChar7, OutChar8, OutChar9};
  TLuRGBPanel* const chars2[] = {Char12, Char22, Char32, Char42, Char52,
                                 Char62, Char72, Char82, Char92};
  for (int i = 0; i < kStageSlots; ++i) {
    charPanel_[i] = chars[i];
    outPanel_[i] = outs[i];
    char2Panel_[i] = chars2[i];
    shownId_[i] = -1;
    moveFrom_[i] = kNoStagePos;
    moveTo_[i] = kNoStagePos;
    charLevel_[i] = kLevelOpaque;
    outCharLevel_[i] = kLevelOpaque;
  }
  wanted_.Clear();
}

TStageUnit::~TStageUnit() {
  if (made_) Release();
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
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TDataModule> b("TStageUnit");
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
    b.Handler("PanelCreate", &T::PanelCreate)
        .Handler("PanelRelease", &T::PanelRelease)
        .Handler("StagePanelMouseDown", &T::StagePanelMouseDown)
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
  return chars_[Clamp(group, 0, kGroups - 1)][Clamp(slot, 0, kStageSlots - 1)];
}

TCharStat& TStageUnit::Chars(int group, int slot) {
  return chars_[Clamp(group, 0, kGroups - 1)][Clamp(slot, 0, kStageSlots - 1)];
}

TLuRGBBits* TStageUnit::StageImage() const {
  TLuRGBBits* image = StagePanel->GetImage();
  return image && image->Created() ? image : nullptr;
}

// ---- Life cycle, attachment and the owner's callback -------------------------------

bool TStageUnit::Init(RvFileMan* data) {
  try {
    dataFiles_ = data;
    if (MemMan) {
      if (!bgFiles_) bgFiles_ = MemMan->Create<RvFileMan>();
      if (!charFiles_) charFiles_ = MemMan->Create<RvFileMan>();
    }
    if (!bgFiles_ || !charFiles_) {
      if (!made_) Release();
      return false;
    }
    if (!bgFiles_->InitPack(kBGPackName)) bgFiles_->InitDir(kBGFolderName);
    if (!charFiles_->InitPack(kCharPackName)) charFiles_->InitDir(kCharFolderName);

    BGPanel->AllCreate();
    BGPanel2->AllCreate();
    StagePanel->AllCreate();
    bool ok = CreatePanelImage(StagePanel, kStageWidth, kStageHeight, mmOpaque);
    if (ok) {
      BGStatCreate(&bg_[0], 1);
      BGPanel->SetMaskMode(mmOpaque);
      BGPanel2->SetMaskMode(mmOpaque);
      for (TLuRGBPanel* p : {WeatherBack, WeatherFront, WeatherBack2, WeatherFront2})
        p->SetMaskMode(mmCustom);
      for (int i = 0; i < kStageSlots; ++i)
        for (TLuRGBPanel* p : {charPanel_[i], outPanel_[i], char2Panel_[i]})
          p->SetMaskMode(mmCustom);
      for (TLuRGBPanel* p : {BGMaskTop, BGMaskBtm, BGMaskTop2, BGMaskBtm2}) p->Hide();

      MemDelete(snow_);
      ok = LoadImageFile(&snow_, nullptr, dataFiles_, kSnowFileName) && snow_;
    }
    if (ok) {
      MemDelete(work_);
      work_ = MemMan->CreateVCL<TLuRGBBits>(nullptr);
      if (work_) {
        work_->SetBitDepth(GameBitDepth);
        work_->Resize(10, 10);
      }
      ok = work_ && work_->Create();
    }
    if (!ok) {
      if (!made_) Release();
      return false;
    }
    effect_.Clear();
    state_ = 1;
    made_ = 1;
    return true;
  } catch (...) {
    if (!made_) Release();
    throw;
  }
}

void TStageUnit::Release() {
  ReleasePanelImage(StagePanel);
  for (TBGStat& b : bg_) BGStatRelease(&b);
  for (auto& group : chars_)
    for (TCharStat& r : group) CharStatRelease(&r);
  MemDelete(snow_);
  MemDelete(work_);
  effect_.Clear();
  DeleteFrames();
  StagePanel->AllRelease();
  BGPanel->AllRelease();
  BGPanel2->AllRelease();
  MemDelete(bgFiles_);
  MemDelete(charFiles_);
  state_ = 0;
  made_ = 0;
}

void TStageUnit::DeleteFrames() {
  MemDelete(oldFrame_);
  MemDelete(newFrame_);
}

void TStageUnit::Attach(TLuRGBPanel* parent) {
  StagePanel->SetParent(parent);
}

void TStageUnit::Detach() {
  StagePanel->SetParent(nullptr);
}

void TStageUnit::SetCallback(const RvBaseCallback1<bool, int>& callback) {
  callback_ = callback;
}

void TStageUnit::PanelCreate(TObject* sender) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    LoadPanelImage(panel, dataFiles_, panel->GetText());
}

void TStageUnit::PanelRelease(TObject* sender) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender)) ReleasePanelImage(panel);
}

// ---- Setters and applying them -------------------------------------------------------

void TStageUnit::SetCharTable(const TAvgCharTable* table) {
  if (table) wanted_ = *table;
}

void TStageUnit::SetPriority(int row) {
  if (row >= 0 && row <= 3) wantedPriority_ = row;
}

void TStageUnit::SetRainLevel(int level) {
  if (level >= 0 && level <= 4) rainLevel_ = level;
}

void TStageUnit::Clear() {
  layer2BG_ = 0;
  BGPanel->Show();
  BGStatRelease(&bg_[1]);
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
  ApplyPriority(1, 0);
  dayTime_ = 0;
  weather_ = 0;
  toneKind_ = 0;
  rainLevel_ = 4;
  for (TLuRGBPanel* p : {WeatherBack, WeatherFront, WeatherBack2, WeatherFront2}) p->Hide();
  bg_[0].weatherType = 0;
  bg_[0].rainLevel = 4;
  state_ = 1;
  RedrawStage();
}

bool TStageUnit::ChangeStage(int effect, int /*speed*/) {
  simpleDisplay_ = UserConfig.SimpleDisplay;
  // Transitions are not run yet: every effect is applied as effect 0 is, on
  // layer 1 alone.
  (void)effect;
  const bool twoLayers = false;

  BGStatRelease(&bg_[1]);
  for (TCharStat& r : chars_[1]) CharStatRelease(&r);

  const int oldTone = tone_;
  const int oldToneKind = toneKind_;
  UpdateBG(twoLayers);

  bool keep = twoLayers;
  if (tone_ != oldTone || toneKind_ != oldToneKind) {
    // The tone is baked into the pictures: every shown sprite is loaded anew.
    std::int32_t ids[kStageSlots];
    for (int i = 0; i < kStageSlots; ++i) {
      ids[i] = wanted_.FShowId[i];
      wanted_.FShowId[i] = -1;
    }
    for (int i = 0; i < kStageSlots; ++i) UpdateChar(i, twoLayers);
    for (int i = 0; i < kStageSlots; ++i) wanted_.FShowId[i] = ids[i];
    keep = false;
  }
  for (int i = 0; i < kStageSlots; ++i) UpdateChar(i, keep);
  UpdatePriority(twoLayers);

  effectType_ = etIdle;
  state_ = 1;
  RedrawStage();
  return IsBusy();
}

bool TStageUnit::MoveChars() {
  // Moves are not run yet: every character stands at once where the move
  // would end, and the leaving ones are gone.
  ResetMotion();
  for (int i = 0; i < kStageSlots; ++i) {
    CharStatRelease(&chars_[2][i]);
    outPanel_[i]->Hide();
  }
  for (int i = 0; i < kStageSlots; ++i) UpdateChar(i, false);
  UpdatePriority(false);
  for (int i = 0; i < kStageSlots; ++i) PlaceAtRest(i);
  state_ = 1;
  RedrawStage();
  return IsBusy();
}

bool TStageUnit::StartEffect(int kind) {
  // Quakes and flashes are not run yet.
  quakeKind_ = kind;
  quakeCount_ = 0;
  return IsBusy();
}

bool TStageUnit::Update(int /*ticks*/, bool /*skip*/) {
  // Nothing runs over ticks yet: no transition, move, quake, flash or
  // animation is ever under way.
  return IsBusy();
}

void TStageUnit::SetLipSync(int slot, bool on) {
  if (!InSlot(slot)) return;
  TCharPart& mouth = chars_[0][slot].part[2];
  if ((mouth.timer != -1) == on) return;
  ModifyPart(0, slot, 2);
  if (on) {
    StartPart(mouth);
  } else {
    StopPart(mouth);
  }
  ModifyPart(0, slot, 2);
}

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
  return index >= 0 && index <= 9 ? kToneTable[index] : 0;
}

void TStageUnit::ShowWeatherPanels(TLuRGBPanel* back, TLuRGBPanel* front, int weatherType) {
  const bool showBack =
      weatherType == 1 || weatherType == 2 || (weatherType >= 5 && weatherType <= 8);
  const bool showFront = weatherType >= 1 && weatherType <= 3;
  back->SetVisible(showBack);
  if (showBack) back->SetModify();
  front->SetVisible(showFront);
  if (showFront) front->SetModify();
}

void TStageUnit::LoadWeatherMask(TBGStat* record, int picture) {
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
  if (!DrawImageFile(image, nullptr, 0, 0, bgFiles_, name)) image->Cls();
}

void TStageUnit::UpdateBG(bool keepOld) {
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
      weatherType = spread ? 6 : converge ? 7 : masked ? 5 : 1;
    } else if (weather_ == 3) {
      weatherType = masked ? 8 : 2;
    } else if (weather_ == 4) {
      weatherType = 3;
    } else if (weather_ == 5) {
      weatherType = 4;
    }
    if (n >= 0) {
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
    if (found) tone = masked ? 0 : ToneOfDay();
    toneKind = weather_ == 4 ? 1 : weather_ == 5 ? 2 : 0;
  }

  const bool changed = n != bgNo_ || variant != bgVariant_ || toneKind != toneKind_;
  bgNo_ = n;
  bgVariant_ = static_cast<std::int8_t>(variant);
  toneKind_ = toneKind;
  tone_ = tone;

  TBGStat& b = bg_[0];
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
      BGStatMove(&bg_[1], &b);
      BGStatCreate(&b, frames);
    } else {
      BGStatShare(&bg_[1], &b);
    }
    layer2BG_ = 1;
  } else if (!b.made || b.frames != frames) {
    BGStatRelease(&b);
    BGStatCreate(&b, frames);
  }

  if (changed) {
    b.frameWait = variant == -1 ? 0 : frameWait;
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

  const bool maskless =
      masked && (weather_ == 2 || weather_ == 3) && !(b.alpha && b.alpha->Created());
  b.weatherType = maskless ? 0 : weatherType;
  b.rainLevel = rainLevel_;

  ShowWeatherPanels(WeatherBack, WeatherFront, b.weatherType);
  BGPanel->SetModify();
  if (b.weatherType != 0 && b.weatherType != 4) InitWeather();
}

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
  const bool sized = height <= kLuMaxSide && image->Resize(kStageWidth, static_cast<int>(height));
  if (!sized || !image->Create()) {
    MemDelete(image);
    MemDelete(alpha);
    Fail("TStageUnit::BGStatCreate Create Error");
  }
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
  if (dst == &bg_[1]) bgShared_ = 1;
}

// ---- Sprites -----------------------------------------------------------------------

void TStageUnit::CharStatCreate(TCharStat* record) {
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

void TStageUnit::CharStatMove(TCharStat* dst, TCharStat* src) {
  if (dst == src) return;
  CharStatRelease(dst);
  *dst = *src;
  src->image = nullptr;
  src->alpha = nullptr;
  PartsOff(*src);
  src->made = 0;
}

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
    panel->SetOffsetX(x - record->width / 2);
    panel->SetOffsetY(y - record->height + kStageHeight);
    panel->Show();
  } else {
    panel->Hide();
  }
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
    shownId_[slot] = -1;
  }
}

void TStageUnit::UpdatePriority(bool keep) {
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
  return Clamp(value.ToIntDef(0), 0, TCharStat::kMaxSide);
}

// The steps of an ANIMATION value: "<img,wait>", "<LOOP>" and "<END>" one
// after another; parsing stops at the first step that is not well formed,
// keeping the steps before it.
void ReadAnimation(TCharAnimStep (&steps)[TCharStat::kSteps], RvString rest) {
  for (int n = 0; n < TCharStat::kSteps; ++n) {
    const int open = rest.Pos("<");
    const int close = rest.Pos(">");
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
    steps[n].wait = std::max(1, inner.SubString(comma + 1, inner.Length() - comma).ToIntDef(1));
  }
}

}  // namespace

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
  if (p.imgId >= 0) return GetImageRect(record, p.imgId);
  if (p.animId >= 0) return GetAnimeRect(record, p.animId, p.step);
  return RvRect();
}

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
  if (px < -kFar || px > kFar || py < -kFar || py > kFar) return false;
  out.sx = static_cast<int>(left);
  out.sy = static_cast<int>(top);
  out.px = static_cast<int>(px);
  out.py = static_cast<int>(py);
  out.w = static_cast<int>(right - left);
  out.h = static_cast<int>(bottom - top);
  return true;
}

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
    const int srcX = cut.sx + (r.left - cut.px), srcY = cut.sy + (r.top - cut.py);
    const int toX = Saturate(std::int64_t{x} + r.left - sx),
              toY = Saturate(std::int64_t{y} + r.top - sy);
    const int w = r.Width(), h = r.Height();
    if (alpha) {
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
  if (state_ == 2 || (state_ == 4 && quakeKind_ == 4)) {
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
  if (state_ == 2 || (state_ == 4 && quakeKind_ == 4)) {
    effect_.Draw(image, 0, &dirty);
  } else {
    BGPanel->GetModifiedRectSet(&dirty);
    BGPanel->Update(image, 0, 0);
  }
  for (const RvRect& r : dirty) StagePanel->SetModifyRect(r);
}

void TStageUnit::ModifyRecordPanels(int record, TLuRGBPanel* layer1, TLuRGBPanel* layer2) {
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

void TStageUnit::ModifyPart(int group, int slot, int part) {
  if (!InSlot(slot) || group < 0 || group >= kGroups) return;
  TCharPartCut cut;
  if (!CutPart(&chars_[group][slot], part, cut)) return;
  const RvRect r(cut.px, cut.py, cut.px + cut.w, cut.py + cut.h);
  if (group == 0) {
    charPanel_[slot]->SetModifyRect(r);
    if (layer2Old_[slot] == 0 && chars_[0][slot].made) char2Panel_[slot]->SetModifyRect(r);
  } else if (group == 1) {
    if (layer2Old_[slot] == 1 && chars_[1][slot].made) char2Panel_[slot]->SetModifyRect(r);
  } else {
    outPanel_[slot]->SetModifyRect(r);
  }
}

void TStageUnit::InitWeather() {
  // No weather particles are made yet.
}

// ---- Panel handlers --------------------------------------------------------------------

void TStageUnit::StagePanelMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  const int code = button == mbLeft ? 1 : button == mbRight ? 2 : button == mbMiddle ? 3 : 0;
  if (code != 0 && callback_.IsValid()) callback_(code);
}

bool TStageUnit::StagePanelDraw(TObject*, TLuRGBBits*, int, int, int, int, int, int) {
  // The panel puts its own picture; the quake offset comes with the quakes.
  return false;
}

bool TStageUnit::DrawBG(const TBGStat& record, TLuRGBBits* dest, int x, int y, int sx, int sy,
                        int dx, int dy) {
  TLuRGBBits* image = record.image;
  if (!record.made || !image || !image->Created() || !dest) return true;
  const int frame = Clamp(record.frame, 0, std::max(0, record.frames - 1));
  std::int64_t left = sx, top = std::int64_t{sy} + std::int64_t{frame} * kStageHeight;
  std::int64_t toX = x, toY = y, w = dx, h = dy;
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
  return DrawBG(bg_[layer2BG_ == 1 ? 1 : 0], dest, x, y, sx, sy, dx, dy);
}

// The weather panels draw no particles yet.
bool TStageUnit::WeatherBackDraw(TObject*, TLuRGBBits*, int, int, int, int, int, int) {
  return true;
}
bool TStageUnit::WeatherFrontDraw(TObject*, TLuRGBBits*, int, int, int, int, int, int) {
  return true;
}
bool TStageUnit::WeatherBack2Draw(TObject*, TLuRGBBits*, int, int, int, int, int, int) {
  return true;
}
bool TStageUnit::WeatherFront2Draw(TObject*, TLuRGBBits*, int, int, int, int, int, int) {
  return true;
}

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
  if (state_ != 3) return false;
  DrawPart(&chars_[2][Slot], dest, x, y, sx, sy, dx, dy, outCharLevel_[Slot]);
  return true;
}

template <int Slot>
bool TStageUnit::Char2Draw(TObject*, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                           int dy) {
  const TCharStat& record = layer2Old_[Slot] == 1 ? chars_[1][Slot] : chars_[0][Slot];
  DrawPart(&record, dest, x, y, sx, sy, dx, dy, charLevel_[Slot]);
  return true;
}
