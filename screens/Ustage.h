// The stage of the adventure scene: the background picture, up to nine
// character sprites in nine slots, their drawing order, the colour tone that
// the time of day and the weather put on them, and the weather layers.
//
// Two off-screen panel trees hold the stage: BGPanel is layer 1, the stage as
// it is now; BGPanel2 is layer 2, the stage as it was while a transition runs.
// Neither is shown: layer 1 (or the transition) is composed into the picture
// of StagePanel, the one panel the owner attaches and the player sees, by
// whole redraws or by the dirty rectangles of layer 1.
//
// Backgrounds come from "EvBG.pak" and sprites from "EvCG.pak" (or the
// folders "EvBG_Pak" and "EvCG_Pak" standing in for them); both are outside
// data, so every picture is clipped to the record it lands in and every
// sprite rectangle to the picture it reads.
//
// Everything runs on the game thread; the stage takes no lock.
#pragma once

#include <cstdint>

#include "foundation/Rvcallback.h"
#include "foundation/Rvrect.h"
#include "foundation/Rvstring.h"
#include "game/Gamedata.h"
#include "game/Gameeffect.h"
#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "script/Scrchar.h"
#include "widgets/Lurgbpanel.h"

class RvFileMan;
class RvStream;
class TLuAlpha;
class TLuRGBBits;

inline constexpr int kStageWidth = 1024;
inline constexpr int kStageHeight = 576;
inline constexpr int kStageSlots = TAvgCharTable::Slots;
// The position code that stands for no position.
inline constexpr int kNoStagePos = avgchar::kNoPosition;

// ---- Position codes ----------------------------------------------------------

// The units of a position code: horizontal hx (64 pixels each), vertical vy
// (288 pixels each) and the fade flag.
struct TStagePosUnits {
  int hx = 0;
  int vy = 0;
  int fade = 0;
};
TStagePosUnits GetStagePosUnits(int code);
// The point of a code: x = 64 hx, y = 288 vy.
void GetStagePos(int code, int& x, int& y);
// A slot's own stand position: the slot for 0..6, 51 for slot 7, 52 for 8
// (the planner's mapping); any other number stands for itself.
int SlotPosition(int slot);

// ---- Records -------------------------------------------------------------------

// A background: a picture of `frames` frames of 1024 x 576 one below the
// other, its weather mask and the state of its weather.
struct TBGStat {
  static constexpr int kParticles = 205;

  std::uint8_t made = 0;        // picture and alpha objects exist
  TLuRGBBits* image = nullptr;  // 1024 x (frames x 576), the game's depth
  TLuAlpha* alpha = nullptr;    // the weather mask when one is loaded, else released
  std::int32_t weatherType = 0;
  std::int32_t weatherTick = 0;
  std::int16_t partX[kParticles] = {};
  std::int16_t partY[kParticles] = {};
  std::int32_t drift[4] = {};
  std::int32_t rainLevel = 4;
  std::int32_t frames = 1;
  std::int32_t frameWait = 1;
  std::int32_t frameTick = 0;
  std::int32_t frame = 0;
};

// A sprite image: its source rectangle in the sprite picture; width 0 none.
struct TCharImg {
  std::int32_t posX = 0;
  std::int32_t posY = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

inline constexpr int kCharStepEnd = -1;
inline constexpr int kCharStepLoop = -2;

// One step of a sprite animation: image img (kCharStepEnd, kCharStepLoop)
// shown for wait ticks.
struct TCharAnimStep {
  std::int32_t img = kCharStepEnd;
  std::int32_t wait = 1;
};

// A part of a sprite, drawn in part order: its place in the sprite and what
// it shows (an image, else the current step of an animation).
struct TCharPart {
  std::int32_t posX = 0;
  std::int32_t posY = 0;
  std::int32_t imgId = -1;
  std::int32_t animId = -1;
  std::int32_t timer = 0;  // -1 stopped
  std::int32_t step = 0;
};

// A character sprite: one picture holding all its images, drawn as up to
// four parts (part 0 and 3 always run, 1 is the blink, 2 the mouth).
struct TCharStat {
  static constexpr int kImages = 16;
  static constexpr int kAnims = 4;
  static constexpr int kSteps = 16;
  static constexpr int kParts = 4;
  // The largest sprite size a definition may give.
  static constexpr int kMaxSide = 4096;

  std::uint8_t made = 0;
  std::int32_t width = 0;  // the slot panel's size
  std::int32_t height = 0;
  TLuRGBBits* image = nullptr;
  TLuAlpha* alpha = nullptr;
  TCharImg img[kImages];
  TCharAnimStep anim[kAnims][kSteps];
  TCharPart part[kParts];
  std::int32_t blinkCount = 0;

  // Size 0, no image, every step an end, every part off (running from step
  // 0); the picture objects stay.
  void ClearContent();
};

// Where a part lies: its source rectangle within the picture (and alpha
// plane) and its place on the slot panel, both of size w x h.
struct TCharPartCut {
  int sx = 0;
  int sy = 0;
  int px = 0;
  int py = 0;
  int w = 0;
  int h = 0;
};

// ---- The stage -------------------------------------------------------------------

class TStageUnit : public TScreenModule {
 public:
  static constexpr int kGroups = 3;  // 0 shown, 1 kept for layer 2, 2 leaving
  static constexpr int kLevelOpaque = 128;

  explicit TStageUnit(TComponent* owner);
  ~TStageUnit() override;
  TStageUnit(const TStageUnit&) = delete;
  TStageUnit& operator=(const TStageUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // ---- Life cycle, attachment and the owner's callback -------------------------
  // The module base's: Init (the main data) opens the event archives,
  // creates the trees and the stage picture and loads "Snow.bmp"; false
  // when something cannot be made, Release having run. Release frees all
  // of it. Attach puts StagePanel on top of the owner's panel. The owner's
  // callback gets 1, 2 or 3 for a left, right or middle click on the stage.
  // State() is the stage's: 0 not made, 1 idle, 2 transition, 3 move, 4
  // quake or flash; IsBusy() while it is not 1.

  // ---- What the scene sets and applies -----------------------------------------

  // A black stage without sprites, weather or tone.
  void Clear();
  void SetDayTime(int dayTime) { dayTime_ = dayTime; }
  void SetWeather(int weather) { weather_ = weather; }
  void SetBG(int code) { pendingBG_ = code; }
  void SetCharTable(const TAvgCharTable* table);
  void SetPriority(int row);     // 0..3, else ignored
  void SetRainLevel(int level);  // 0..4, else ignored
  // Applies the pending background, sprites and priority: effect 0 at
  // once, else through the stage transition of that code at speed percent
  // (the old stage on layer 2 keeps moving under it unless SimpleDisplay is
  // on). The result is IsBusy(). A rule image, water table or halation
  // image that cannot be loaded raises EGameErr (the file named on stderr).
  bool ChangeStage(int effect, int speed);
  bool ChangeStage(int effect) { return ChangeStage(effect, 100); }
  // Starts the moves of the wanted table: entering characters slide or fade
  // in from their positions, leaving ones to theirs.
  bool MoveChars();
  // 0..3 a quake, 4 a white flash; other kinds only store the kind.
  bool StartEffect(int kind);
  // Part 2 (the mouth) of the slot's sprite runs or stops at step 0.
  void SetLipSync(int slot, bool on);
  // No moves, no fades; parts 0 and 3 running from step 0, 1 and 2 stopped.
  void ResetMotion();
  // The per-tick step: animations, weather, and the running transition,
  // move, quake or flash, which skip ends at once; 0 ticks do nothing.
  bool Update(int ticks, bool skip);

  // ---- Backgrounds -------------------------------------------------------------

  // Chooses, loads and tones the background of the pending code.
  void UpdateBG(bool keepOld);
  // The record freed and made anew: picture 1024 x (frames x 576) in the
  // game's depth, an empty alpha. Raises Exception with "TStageUnit::
  // BGStatCreate Alloc Error" or "... Create Error", the record then empty.
  void BGStatCreate(TBGStat* record, int frames);
  // Frees picture and alpha (only forgets them while record 1 shares them).
  void BGStatRelease(TBGStat* record);
  // dst takes over src's content; src is left empty.
  void BGStatMove(TBGStat* dst, TBGStat* src);
  // dst shows src's picture without owning it.
  void BGStatShare(TBGStat* dst, TBGStat* src);

  // ---- Sprites -----------------------------------------------------------------

  // A fresh record with new, not yet created picture objects. Raises
  // Exception "TStageUnit::CharStatCreate Alloc Error" when they cannot be
  // made, the record then empty.
  void CharStatCreate(TCharStat* record);
  void CharStatRelease(TCharStat* record);
  void CharStatMove(TCharStat* dst, TCharStat* src);
  // Sprite id into the record, the panel sized, placed at the slot's stand
  // position and shown; hidden for a negative id or a missing picture.
  void LoadChar(TCharStat* record, TLuRGBPanel* panel, int slot, int id);
  // The sprite definition file of that name from the sprite archive.
  void LoadCharIni(TCharStat* record, const RvString& name);
  // Bakes the stage's tone and tone kind into the picture.
  void ApplyCharTone(TCharStat* record);
  // Restacks the slot panels of layer 1 or 2 by priority row 0..3.
  void ApplyPriority(int layer, int row);
  // Loads the wanted id of the slot when it differs from the one shown; with
  // keep the shown sprite stays for layer 2.
  void UpdateChar(int slot, bool keep);
  void UpdatePriority(bool keep);

  // A sprite definition (the lines of a "chr%03d.ini") into the record.
  static void ReadCharIni(TCharStat* record, RvStream* stream);
  // Source rectangles: of image i, of step s of animation a, of part p;
  // empty when there is none.
  static RvRect GetImageRect(const TCharStat* record, int i);
  static RvRect GetAnimeRect(const TCharStat* record, int anim, int step);
  static RvRect GetPartRect(const TCharStat* record, int part);
  // The part's source rectangle clipped to the picture and its alpha plane,
  // with its place on the panel; false when nothing of it is left.
  static bool CutPart(const TCharStat* record, int part, TCharPartCut& out);
  // Draws the parts inside the panel area (sx, sy, dx, dy) at (x, y) of
  // dest, at level 0..128 (128 opaque, 0 nothing).
  static void DrawPart(const TCharStat* record, TLuRGBBits* dest, int x, int y, int sx, int sy,
                       int dx, int dy, int level);
  // Tone 1..5 (0 none) and then tone kind 1 sepia, 2 negative monochrome.
  static void BakeCharTone(TCharStat* record, int tone, int toneKind);
  // The colour of a tone for ToneChange; 0 for tone 0 and unknown tones.
  static std::uint32_t CharToneColour(int tone);

  // ---- Drawing -----------------------------------------------------------------

  // The stage picture redrawn whole / only where layer 1 is dirty; what was
  // redrawn is marked dirty on StagePanel.
  void RedrawStage();
  void RedrawStageRect();
  void ModifyBG(int record);
  void ModifyWeatherBack(int record);
  void ModifyWeatherFront(int record);
  void ModifyPart(int group, int slot, int part);
  // The particles of record 0's weather placed anew.
  void InitWeather();
  // One weather step of a record (rain flickers every two ticks, snow falls
  // on every second call, scratches jitter); only the boxes of the drops
  // and flakes drawn before and after are marked dirty.
  void StepWeather(int ticks, int record);
  // The weather of a record behind and in front of the sprites, inside the
  // panel area (sx, sy, dx, dy) drawn at (x, y) of dest.
  void DrawWeatherBack(int record, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  void DrawWeatherFront(int record, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  // Drops drawn per panel at a rain level (types 1 and 5 / 6 and 7).
  static int RainCount(int level);
  static int WideRainCount(int level);
  // The box a drop's line covers, for the weather type.
  static RvRect DropBox(int weatherType, int x, int y);
  // The snow flake groups: the first flake, the cell size and its left edge
  // in "Snow.bmp".
  static constexpr int kSnowGroups = 4;
  static constexpr int kSnowFirst[kSnowGroups + 1] = {0, 67, 125, 170, 205};
  static constexpr int kSnowCell[kSnowGroups] = {8, 10, 12, 14};
  static constexpr int kSnowCellX[kSnowGroups] = {36, 26, 14, 0};
  static constexpr int kSnowMinWidth = 44;
  static constexpr int kSnowMinHeight = 14;
  // "Snow.bmp" holds the four cells.
  bool SnowReady() const { return snowReady_; }

  // ---- Panel handlers ----------------------------------------------------------
  void StagePanelMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  bool StagePanelDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                      int dy);
  bool BGPanelDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  bool BGPanel2Draw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                    int dy);
  bool WeatherBackDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                       int dy);
  bool WeatherFrontDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                        int dy);
  bool WeatherBack2Draw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                        int dy);
  bool WeatherFront2Draw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
                         int dy);
  // Char1Draw .. Char9Draw, OutChar1Draw .. OutChar9Draw, Char12Draw ..
  // Char92Draw: the sprite of the slot on its panel.
  template <int Slot>
  bool CharDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  template <int Slot>
  bool OutCharDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  template <int Slot>
  bool Char2Draw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);

  // ---- Published panels --------------------------------------------------------
  TLuRGBPanel* StagePanel = nullptr;
  TLuRGBPanel* BGPanel = nullptr;
  TLuRGBPanel* CharBase = nullptr;
  TLuRGBPanel *Char1 = nullptr, *Char2 = nullptr, *Char3 = nullptr, *Char4 = nullptr,
              *Char5 = nullptr, *Char6 = nullptr, *Char7 = nullptr, *Char8 = nullptr,
              *Char9 = nullptr;
  TLuRGBPanel* OutCharBase = nullptr;
  TLuRGBPanel *OutChar1 = nullptr, *OutChar2 = nullptr, *OutChar3 = nullptr, *OutChar4 = nullptr,
              *OutChar5 = nullptr, *OutChar6 = nullptr, *OutChar7 = nullptr, *OutChar8 = nullptr,
              *OutChar9 = nullptr;
  TLuRGBPanel* WeatherBack = nullptr;
  TLuRGBPanel* WeatherFront = nullptr;
  TLuRGBPanel* BGMaskTop = nullptr;
  TLuRGBPanel* BGMaskBtm = nullptr;
  TLuRGBPanel* BGPanel2 = nullptr;
  TLuRGBPanel* CharBase2 = nullptr;
  TLuRGBPanel *Char12 = nullptr, *Char22 = nullptr, *Char32 = nullptr, *Char42 = nullptr,
              *Char52 = nullptr, *Char62 = nullptr, *Char72 = nullptr, *Char82 = nullptr,
              *Char92 = nullptr;
  TLuRGBPanel* WeatherBack2 = nullptr;
  TLuRGBPanel* WeatherFront2 = nullptr;
  TLuRGBPanel* BGMaskTop2 = nullptr;
  TLuRGBPanel* BGMaskBtm2 = nullptr;

  // ---- State, for the scene and for tests --------------------------------------
  int BGNo() const { return bgNo_; }
  int BGVariant() const { return bgVariant_; }
  int Tone() const { return tone_; }
  int ToneKind() const { return toneKind_; }
  int Priority() const { return priority_; }
  int ShownId(int slot) const { return InSlot(slot) ? shownId_[slot] : -1; }
  int CharLevel(int slot) const { return InSlot(slot) ? charLevel_[slot] : 0; }
  int Layer2BG() const { return layer2BG_; }
  bool BGShared() const { return bgShared_ != 0; }
  const TBGStat& BG(int record) const { return bg_[record == 1 ? 1 : 0]; }
  TBGStat& BG(int record) { return bg_[record == 1 ? 1 : 0]; }
  const TCharStat& Chars(int group, int slot) const;
  TCharStat& Chars(int group, int slot);
  TLuRGBPanel* CharPanel(int slot) const { return InSlot(slot) ? charPanel_[slot] : nullptr; }
  TLuRGBPanel* OutPanel(int slot) const { return InSlot(slot) ? outPanel_[slot] : nullptr; }
  TLuRGBPanel* Char2Panel(int slot) const { return InSlot(slot) ? char2Panel_[slot] : nullptr; }
  TLuRGBBits* StageImage() const;
  RvFileMan* BGFiles() const { return bgFiles_; }
  RvFileMan* CharFiles() const { return charFiles_; }
  TEffectMan& Effect() { return effect_; }
  int EffectType() const { return effectType_; }
  TLuRGBBits* OldFrame() const { return oldFrame_; }
  TLuRGBBits* NewFrame() const { return newFrame_; }
  int QuakeKind() const { return quakeKind_; }
  int QuakeCount() const { return quakeCount_; }
  int QuakeX() const { return quakeX_; }
  int QuakeY() const { return quakeY_; }
  int MoveCount() const { return moveCount_; }
  int OutCharLevel(int slot) const { return InSlot(slot) ? outCharLevel_[slot] : 0; }
  int Layer2Old(int slot) const { return InSlot(slot) ? layer2Old_[slot] : 0; }
  // The offset of a quake at step s of kind k: false past the kind's last
  // step and for unknown kinds (the offset then 0, 0).
  static bool QuakeOffset(int kind, int step, int& x, int& y);

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  static bool InSlot(int slot) { return slot >= 0 && slot < kStageSlots; }
  // The tone table's entry for the stage's weather and time of day.
  int ToneOfDay() const;
  // Shows or hides a layer's weather panels for a weather effect type.
  static void ShowWeatherPanels(TLuRGBPanel* back, TLuRGBPanel* front, int weatherType);
  // Loads "bg%03da.bmp" into the record's alpha when it exists.
  void LoadWeatherMask(TBGStat* record, int picture);
  // Decodes the background picture into record 0, black where it does not
  // reach.
  void DrawBGPicture(const RvString& name);
  bool DrawBG(const TBGStat& record, TLuRGBBits* dest, int x, int y, int sx, int sy, int dx,
              int dy);
  // Marks a background record's panel of layer 1 (for record 0) and of
  // layer 2 (while that layer draws the record) dirty.
  void ModifyRecordPanels(int record, TLuRGBPanel* layer1, TLuRGBPanel* layer2);
  // The shown sprite panel at rest: level 128 at its stand position.
  void PlaceAtRest(int slot);
  void DeleteFrames();

  // Where a panel stands and whether it is shown.
  struct TPanelPlace {
    int sizeX = 0, sizeY = 0, offsetX = 0, offsetY = 0;
    bool visible = false;
  };
  static TPanelPlace GetPanelPlace(const TLuRGBPanel* panel);
  static void SetPanelPlace(TLuRGBPanel* panel, const TPanelPlace& place);

  // Transitions: the engine's type for a code (loading what it needs), and
  // freeing that again.
  std::uint8_t SelectEffect(int code);
  void ReleaseEffect(int type);
  bool StartTransition(int type, TLuRGBBits* from, TLuRGBBits* to, int speed);
  // The engine idle and both frames freed.
  void StopTransition();
  void AdvanceTransition(int ticks) { effect_.Advance(ticks); }
  bool IsTransitionIdle() const { return effect_.IsIdle(); }
  // Ends a running transition or flash at once and drops what it kept.
  void DropTransition();
  // Record 1 and the group-1 sprites released.
  void DropLayer2();
  // A new frame filled white / holding layer 1 drawn whole.
  TLuRGBBits* WhiteFrame();
  TLuRGBBits* Layer1Frame();

  void StepMove();
  bool StepQuake(int step);
  void StepPartAnime(int group, int slot, int part);
  void StepBlink(int slot);
  void StepBGAnime(int record);
  // The stage picture shifted by the quake, black where it leaves the area.
  void DrawQuake(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  // A rectangle of a record's weather panel dirty, as ModifyWeatherBack and
  // ModifyWeatherFront mark the whole panel.
  void ModifyWeatherRect(int record, bool front, const RvRect& r);
  // The boxes of the drops and flakes the record's painters draw.
  void ModifyParticles(int record);

  RvFileMan* dataFiles_ = nullptr;
  RvFileMan* bgFiles_ = nullptr;
  RvFileMan* charFiles_ = nullptr;
  std::int32_t bgNo_ = 999;
  std::int8_t bgVariant_ = -1;
  std::int32_t pendingBG_ = 999;
  std::int32_t shownId_[kStageSlots];
  TAvgCharTable wanted_;
  std::int32_t priority_ = 0;
  std::int32_t wantedPriority_ = 0;
  std::int32_t tone_ = 0;
  std::uint8_t effectType_ = etIdle;
  std::uint8_t simpleDisplay_ = 0;
  TLuRGBBits* oldFrame_ = nullptr;
  TLuRGBBits* newFrame_ = nullptr;
  std::int32_t moveFrom_[kStageSlots];
  std::int32_t moveTo_[kStageSlots];
  std::uint8_t enterFade_[kStageSlots] = {};
  std::uint8_t leaveFade_[kStageSlots] = {};
  std::int32_t charLevel_[kStageSlots];
  std::int32_t outCharLevel_[kStageSlots];
  std::int32_t moveCount_ = 0;
  std::uint8_t moving_ = 0;
  TEffectMan effect_;
  std::int32_t quakeKind_ = 0;
  std::int32_t quakeCount_ = 0;
  std::int32_t quakeX_ = 0;
  std::int32_t quakeY_ = 0;
  std::int32_t dayTime_ = 0;
  std::int32_t weather_ = 0;
  std::int32_t toneKind_ = 0;
  TLuRGBBits* snow_ = nullptr;
  TLuRGBBits* work_ = nullptr;
  bool snowReady_ = false;
  std::int32_t rainLevel_ = 4;
  TBGStat bg_[2];
  std::uint8_t bgShared_ = 0;
  TCharStat chars_[kGroups][kStageSlots];
  std::int32_t layer2BG_ = 0;
  std::int32_t layer2Old_[kStageSlots] = {};
  TLuRGBPanel* charPanel_[kStageSlots] = {};
  TLuRGBPanel* outPanel_[kStageSlots] = {};
  TLuRGBPanel* char2Panel_[kStageSlots] = {};
};
