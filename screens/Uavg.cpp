/*
 * Runs the scene screen: a script engine drives a stage, text windows, a choice window, a glossary
 * and sounds, and a mode says what the script is waiting for. A start entry ends in EnterScene,
 * which rebuilds picture, text and sound from the global GameStat and resumes at its recorded
 * wait. RunScript then runs the engine until a call such as KeyWait or FadeStage sets another
 * mode, and UpdateProc brings the mode back to amRun when the wait is over. Input and window
 * events meet in Advance and its neighbours, which only set flags or modes for the next update. An
 * overlay level above these modes decides who gets input and whether the scene moves at all.
 */
#include "screens/Uavg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "archive/Rvfileman.h"
#include "devices/Dinputu.h"
#include "foundation/Rvmemman.h"
#include "foundation/Rvsys.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "game/Gamefunc.h"
#include "game/Gamesave.h"
#include "game/Maint.h"
#include "platform/Formreader.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udict.h"
#include "screens/Uexsel.h"
#include "screens/Umovie.h"
#include "screens/Usavemenu.h"
#include "screens/Ustage.h"
#include "screens/Usubwin.h"
#include "script/Scripte.h"

VN_DECLARE_FORM(Uavg)

TAvgUnit* AvgUnit = nullptr;

namespace {

constexpr const char* kSePackName = "EvSE.pak";
constexpr const char* kSeFolderName = "EvSE_Pak";
constexpr int kSlots = TAvgCharTable::Slots;

// Requests to the game thread.
constexpr int kRequestEnd = 0;  // the script ended, or the title
constexpr int kRequestBattle = 1;

// Takes the pointer by reference and clears it even when MemMan is already gone, so a second
// release finds null and does nothing.
template <class T>
void MemDelete(T*& p) {
  if (p && MemMan) RvMemDelete(MemMan, p);
  p = nullptr;
}

// Makes a sub-unit with GameForm as its owner. A missing memory manager and a failed creation both
// end in EGameErr, so callers use the result without a null check.
template <class T>
T* MakeUnit() {
  T* unit = MemMan ? MemMan->CreateVCL<T>(GameForm) : nullptr;
  if (!unit) throw EGameErr();
  return unit;
}

RvPoint Pos(int a, int b) {
  return RvPoint{a, b};
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------

TAvgUnit::TAvgUnit(TComponent* owner) : TScreenModule(owner) {
  // The form is read first because AvgPanel is a published field, registered in StaticClass, and
  // the next line hands it on as the root panel.
  platform::ReadForm(this, VN_FORM(Uavg));
  SetRootPanel(AvgPanel);
}

TAvgUnit::~TAvgUnit() {
  // Released here and not left to the base destructor, where virtual calls no longer reach this
  // class's overrides.
  Release();
  // The global is cleared only when it still points to this object, so a newer unit stored there
  // stays reachable.
  if (AvgUnit == this) AvgUnit = nullptr;
}

const platform::TClassInfo& TAvgUnit::StaticClass() {
  using T = TAvgUnit;
  // The function-local static runs the lambda once, at the first call; later calls return the same
  // registered description.
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TAvgUnit");
    b.Field("AvgPanel", &T::AvgPanel);
    b.Handler("AvgPanelMouseWheel", &T::AvgPanelMouseWheel)
        .Handler("AvgPanelKeyDown", &T::AvgPanelKeyDown)
        .Handler("AvgPanelKeyUp", &T::AvgPanelKeyUp);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TAvgUnit)

// ---- Life cycle ---------------------------------------------------------------------------

bool TAvgUnit::InitModule() {
  // Existing file managers are kept, so a repeated call makes no second one. Missing managers
  // answer false, while a failed scene table or sub-unit throws EGameErr.
  if (MemMan) {
    if (!seFiles_) seFiles_ = MemMan->Create<RvFileMan>();
    if (!voiceFiles_) voiceFiles_ = MemMan->Create<RvFileMan>();
  }
  if (!seFiles_ || !voiceFiles_) return false;
  if (!seFiles_->InitPack(kSePackName)) seFiles_->InitDir(kSeFolderName);
  // -1 means that no voice archive is bound. The first voice therefore differs from it in
  // PlayVoiceFile and opens its pack.
  voiceArchive_ = -1;

  // The engine gets this unit as its host and must have its scene table before the sub-units are
  // made, since without the table no scene can start.
  if (!engine_) engine_ = new (std::nothrow) TScriptEngine(TScriptContext::Globals(), this);
  if (!engine_ || !engine_->LoadSceneTable()) throw EGameErr();
  CreateSubUnits();
  return true;
}

// Each unit is stored in its member before its Init is checked. When a later step throws,
// ReleaseSubUnits still finds the units made so far.
void TAvgUnit::CreateSubUnits() {
  RvFileMan* const files = Files();
  stage_ = MakeUnit<TStageUnit>();
  if (!stage_->Init(files)) throw EGameErr();
  stage_->Clear();
  stage_->Attach(AvgPanel);
  // The stage and the windows report through callbacks that answer whether the code was taken;
  // clicks from them end in OnLeftClick, OnRightClick and OnMiddleClick.
  stage_->SetCallback(RvMethodCallback1<TAvgUnit, bool, int>(this, &TAvgUnit::StageEvent));

  exSel_ = MakeUnit<TExSelUnit>();
  if (!exSel_->Init(files)) throw EGameErr();
  exSel_->Attach(AvgPanel);

  subWin_ = MakeUnit<TSubWinUnit>();
  if (!subWin_->Init(files)) throw EGameErr();
  subWin_->AttachCalendar(AvgPanel);
  subWin_->AttachPlaceWin(AvgPanel);
  subWin_->AttachInfoWin(AvgPanel);
  subWin_->SetMesTrans(UserConfig.MesBoxTrans);
  subWin_->AttachMesWin(AvgPanel);
  subWin_->SetMesWinCallback(RvMethodCallback1<TAvgUnit, bool, int>(this, &TAvgUnit::MesWinEvent));
  subWin_->AttachNovelWin(AvgPanel);
  subWin_->SetNovelWinCallback(
      RvMethodCallback1<TAvgUnit, bool, int>(this, &TAvgUnit::NovelWinEvent));
  subWin_->AttachSigns(AvgPanel);
  subWin_->SetLogRange(0);
  subWin_->AttachLogWin(AvgPanel);
  subWin_->SetLogWinCallback(RvMethodCallback1<TAvgUnit, bool, int>(this, &TAvgUnit::LogWinEvent));
  subWin_->AttachSelWin(AvgPanel);
  subWin_->SetSelWinCallback(RvMethodCallback1<TAvgUnit, bool, int>(this, &TAvgUnit::SelWinEvent));
  subWin_->AttachMenuWin(AvgPanel);
  subWin_->SetMenuWinCallback(RvMethodCallback0<TAvgUnit, void>(this, &TAvgUnit::MenuWinEvent));
  exSel_->SetCallback(RvMethodCallback1<TAvgUnit, bool, int>(this, &TAvgUnit::ExSelEvent));

  dict_ = MakeUnit<TDictUnit>();
  if (!dict_->Init(files)) throw EGameErr();
  dict_->SetCallback(RvMethodCallback1<TAvgUnit, bool, int>(this, &TAvgUnit::DictEvent));
}

// Each unit leaves its panels before it is released and deleted. The null checks let this run
// after a start that stopped halfway, and MemDelete's clearing lets it run twice.
void TAvgUnit::ReleaseSubUnits() {
  if (stage_) {
    stage_->Detach();
    stage_->Release();
    MemDelete(stage_);
  }
  if (exSel_) {
    exSel_->Detach();
    exSel_->Release();
    MemDelete(exSel_);
  }
  if (subWin_) {
    subWin_->DetachCalendar();
    subWin_->DetachPlaceWin();
    subWin_->DetachInfoWin();
    subWin_->DetachMesWin();
    subWin_->DetachNovelWin();
    subWin_->DetachSigns();
    subWin_->DetachLogWin();
    subWin_->DetachSelWin();
    subWin_->DetachMenuWin();
    subWin_->Release();
    MemDelete(subWin_);
  }
  if (dict_) {
    dict_->Release();
    MemDelete(dict_);
  }
}

void TAvgUnit::ReleaseModule() {
  // A movie over the scene goes with it.
  if (movieState_ != 0 && MovieUnit) {
    if (GameForm) GameForm->DetachPanel(MovieUnit->MoviePanel);
    MovieUnit->Close();
    movieState_ = 0;
  }
  // Overlays and sub-units go before the engine and the file managers, because the sub-units were
  // set up while those existed and sounds are played from seFiles_ and voiceFiles_.
  EndOverlays();
  ReleaseSubUnits();
  // A plain delete matches the new in InitModule. The file managers come from MemMan and go back
  // through MemDelete.
  delete engine_;
  engine_ = nullptr;
  MemDelete(seFiles_);
  MemDelete(voiceFiles_);
  voiceArchive_ = -1;
  running_ = 0;
  mode_ = avg::amNone;
}

// ---- Start entries ----------------------------------------------------------------------

bool TAvgUnit::StartScene(const RvString& name) {
  // Before the unit is made there is nothing to start, and the call still answers true.
  // StartLoaded and Resume do the same; the three differ only in how the engine gets its script
  // before EnterScene.
  if (!IsMade()) return true;
  engine_->StartScene(name);
  EnterScene();
  return true;
}

bool TAvgUnit::StartLoaded() {
  if (!IsMade()) return true;
  engine_->ResumeAfterLoad();
  EnterScene();
  return true;
}

bool TAvgUnit::Resume() {
  if (!IsMade()) return true;
  engine_->ReloadScript();
  EnterScene();
  return true;
}

namespace {

// What the jump to the next stop puts back when it fails: the system save
// image of the system record with its read table, and the slot image of the
// game state with its scene snapshot, both kept in memory. Records that
// would not read back from their image (a damaged state) count as images
// that cannot be made, so a made image always puts back.
class TRollbackImages {
 public:
  TRollbackImages() = default;
  // Copying is barred because the destructor frees both images, and a copy would free them a
  // second time.
  TRollbackImages(const TRollbackImages&) = delete;
  TRollbackImages& operator=(const TRollbackImages&) = delete;
  ~TRollbackImages() {
    Free(system_);
    Free(slot_);
  }

  // Both images must be made. If the system image succeeds and the slot image fails, the answer is
  // false and the destructor frees the first one.
  bool Make() {
    if (!GameStat.Validate() || !GameStatBackup.Validate()) return false;
    return MakeSystemSaveData(&system_, &systemSize_) &&
           MakeSlotSaveData(&GameStat, &GameStatBackup, nullptr, 0, &slot_, &slotSize_);
  }
  // Valid only after Make has answered true. The system record and the game state go back
  // together, so the read table and the scene position belong to the same moment.
  void PutBack() const {
    ReadSystemSaveData(system_, systemSize_);
    ReadSlotSaveData(&GameStat, &GameStatBackup, nullptr, nullptr, slot_, slotSize_);
  }

 private:
  static void Free(unsigned char*& image) {
    if (image != nullptr && MemMan != nullptr) RvMemFree(MemMan, image);
    image = nullptr;
  }

  unsigned char* system_ = nullptr;
  int systemSize_ = 0;
  unsigned char* slot_ = nullptr;
  int slotSize_ = 0;
};

// Types 2 and 3 are the choice and the extra selection, and 4 is the wait for a battle result, as
// EnterScene treats them. Type 1, a plain key wait, is no stop, so a jump runs through it.
bool IsStop(int waitType) {
  return waitType >= 2 && waitType <= 4;
}

}  // namespace

// Runs the script silently from the current place to the next stop, then rebuilds the scene there.
// When no stop comes, the records are put back and the scene is re-entered where it was, with the
// answer false. A scene already at a stop is only rebuilt and answers true.
bool TAvgUnit::JumpToNextStop() {
  if (!IsMade()) return true;
  bool result = true;
  if (!IsStop(GameStat.FWaitType)) {
    TRollbackImages images;
    // This return comes before the script has moved, so a failure here leaves the records and the
    // display untouched.
    if (!images.Make()) return false;
    std::int64_t left = jumpBudget_;
    bool ended = false;
    engine_->SetSilent(true);
    try {
      for (;;) {
        if (engine_->Run()) {
          ended = true;
          break;
        }
        if (IsStop(GameStat.FWaitType)) break;
        // A run costs at least one step, so runs that report 0 still use up the budget. With 3
        // left and runs of 0, 0 and 5 steps, left goes 3, 2, 1, -4 and the jump ends.
        left -= std::max<std::int64_t>(1, engine_->GetLastRunSteps());
        // A script that never reaches a stop (a key wait in a loop) ends
        // the jump as a script that ended would.
        if (left <= 0) {
          ended = true;
          break;
        }
      }
    } catch (...) {
      // A script that fails while silent leaves the records as they were.
      engine_->SetSilent(false);
      // Silence is lifted and the records are restored before the exception goes on. The scene is
      // not re-entered on this path; that is left to whoever catches it.
      images.PutBack();
      throw;
    }
    engine_->SetSilent(false);
    if (ended) {
      images.PutBack();
      result = false;
    }
  }
  // Needed after success and after a put-back alike: the silent run has moved the engine, and the
  // script must match the records before EnterScene reads them. Resume uses the same pair of
  // calls.
  engine_->ReloadScript();
  EnterScene();
  return result;
}

// Clears what belongs to the running scene and not to the saved state. It must come before
// RestoreDisplay, which reads the skip, auto and overlay fields for the buttons and the cursor.
// The permission flags cleared here are filled again by the SetMode at the end of EnterScene.
void TAvgUnit::ResetSceneFields() {
  lipSync_ = 0;
  lipSyncTicks_ = 0;
  mouthsMoving_ = 0;
  clickSkip_ = 0;
  skip_ = 0;
  auto_ = 0;
  fastSkip_ = 0;
  overlayLevel_ = 0;
  overlayBits_ = 0;
  hiddenState_ = backlogState_ = menuState_ = dialogState_ = 0;
  optionsState_ = glossaryState_ = saveState_ = 0;
  hideAllowed_ = backlogAllowed_ = menuAllowed_ = 0;
  optionsAllowed_ = glossaryAllowed_ = saveAllowed_ = 0;
  dictSignPending_ = 0;
  movieState_ = 0;
}

// The order matters: fields, picture and text, windows, sound, the pending result and last the
// mode. With the default case the script may already run on before this returns.
void TAvgUnit::EnterScene() {
  if (!IsMade()) return;
  ResetSceneFields();
  RestoreDisplay();
  TGameStat& g = GameStat;
  const int wait = g.FWaitType;
  // A choice that waits is shown again at once.
  if (wait == 2)
    FillChoices(true);
  else
    subWin_->HideSelWin(true);
  if (wait == 3) {
    exSel_->SetKind(g.FExSelect);
    exSel_->Open(true);
  } else {
    exSel_->Close(true);
  }
  subWin_->HideMenu(true);
  subWin_->HidePlace();
  subWin_->HideInfo();
  RestoreSound();
  if (wait == 4) {
    // The scene comes back from a battle, so the recorded outcome becomes the result the script
    // was waiting for.
    engine_->SetResult(g.FBattleResult);
  } else if (g.FWaitResult && wait != 2 && wait != 3) {
    // A result asked for by anything other than the choice or the extra selection has no window
    // left to give it after a restore, so it is answered with 0.
    engine_->SetResult(0);
  }
  // Must be set before RunScript, whose loop ends at once while running_ is 0.
  running_ = 1;
  switch (wait) {
    case 1:
      ShowWaitMark(true);
      // A click left from before would otherwise end the restored wait in the first update.
      clicked_ = 0;
      SetMode(avg::amClickWait);
      break;
    case 2:
      SetMode(avg::amChoice);
      break;
    case 3:
      // The immediate opening above has decided already; the window's next
      // report takes the decision (OnExSelDone).
      SetMode(avg::amExSel);
      break;
    default:
      SetMode(avg::amRun);
      RunScript();
      break;
  }
}

void TAvgUnit::RestoreDisplay() {
  if (!IsMade()) return;
  TGameStat& g = GameStat;
  PushStage();
  // Effect 0 is the one FadeStage uses while skipping: the picture is put up without a transition.
  stage_->ChangeStage(0, 100);
  // The day time, weather and rain just shown are recorded as applied. Without this the next text
  // would see them as a change and start another stage change.
  RememberStageEnvironment();
  for (int i = 0; i < kSlots; ++i) stage_->SetLipSync(i, false);
  subWin_->SetMesWaitMark(false);
  subWin_->SetNovelWaitMark(false, 0);
  // The text window of the story's mode shows while its text is shown;
  // the extra selection hides both.
  const bool shown = g.FWaitType != 3 && g.FTextShown;
  if (shown && !g.FNovelMode)
    subWin_->ShowMesWin(true);
  else
    subWin_->HideMesWin(true);
  if (shown && g.FNovelMode)
    subWin_->ShowNovelWin(true);
  else
    subWin_->HideNovelWin(true);
  subWin_->HideLogWin(true);
  RestoreText();
  UpdateMesButtons();
  // The glossary sign and the wait marks are taken down here; only a key wait puts them up again.
  subWin_->SetDictSign(false);
  subWin_->SyncCalendar();
  ClearDate(true);
  ClearTime(true);
  UpdateCursor();
}

void TAvgUnit::SceneChanged() {
  RestoreDisplay();
}

void TAvgUnit::RestoreSound() {
  const TGameStat& g = GameStat;
  {
    TGameForm* sound = GameForm;
    // Volumes are set before the sounds start, so a restored sound does not begin at the level of
    // the scene before.
    sound->SetBgmChannelVolume(0, g.FBgmVolume);
    // A negative track means no music. The recorded track is started looped and without a fade;
    // the environment sounds below follow the same rule with their own ids.
    if (g.FBgmTrack >= 0)
      sound->PlayBgm(0, g.FBgmTrack, true, false);
    else
      sound->StopBgm(0, true);
    for (int slot = 0; slot < 2; ++slot) sound->SetVoiceChannelVolume(slot, g.FVoiceVolume);
    for (int ch = 0; ch < 4; ++ch) sound->SetSeChannelVolume(ch, g.FSeVolume[ch]);
    for (int ch = 0; ch < 4; ++ch) {
      sound->SetEnvSeChannelVolume(ch, g.FEnvVolume[ch]);
      if (g.FEnvId[ch] >= 0)
        sound->PlayEnvSe(ch, g.FEnvId[ch], seFiles_, g.FEnvPos[ch], false);
      else
        sound->StopEnvSe(ch, true);
    }
  }
  ApplyRainVolume();
  UpdateRainSound();
}

// ---- Modes, overlays and the cursor -----------------------------------------------------

void TAvgUnit::SetMode(std::uint8_t mode) {
  // The mode decides which overlays may open, so the flags, an open menu's entries and the cursor
  // are refreshed together. Mode changes go through here to keep the four in step.
  mode_ = mode;
  const avg::TModeAllows a = avg::AllowsOfMode(mode);
  hideAllowed_ = a.hide;
  backlogAllowed_ = a.backlog;
  optionsAllowed_ = a.options;
  saveAllowed_ = a.save;
  menuAllowed_ = a.menu;
  glossaryAllowed_ = a.glossary;
  if (menuState_ != 0) UpdateMenuEntries();
  UpdateCursor();
}

void TAvgUnit::UpdateOverlayLevel() {
  avg::TOverlayStates s;
  s.hidden = hiddenState_;
  s.backlog = backlogState_;
  s.menu = menuState_;
  s.dialog = dialogState_;
  s.options = optionsState_;
  s.glossary = glossaryState_;
  s.save = saveState_;
  s.movie = movieState_;
  // Level 0 leaves the scene in control. Levels 1, 2 and 3 send input to the window overlays, the
  // menu, and the options, glossary, save screen or movie. This must be called after a state field
  // changes, because other code reads only the level.
  overlayLevel_ = avg::OverlayLevel(s, &overlayBits_);
  // InputProc returns early at levels above 0 and would not recompute this flag, so a held key
  // would still count as skipping after the overlay closed.
  if (overlayLevel_ > 0) fastSkip_ = 0;
  if (menuState_ != 0) UpdateMenuEntries();
}

// An overlay in state 2 wins over a movie, and a movie over the mode: options open above a movie
// show the cursor, the movie alone hides it. The form is told only when the kind differs.
void TAvgUnit::UpdateCursor() {
  int kind = -1;
  const bool overlayShown = menuState_ == 2 || dialogState_ == 2 || backlogState_ == 2 ||
                            optionsState_ == 2 || glossaryState_ == 2 || saveState_ == 2 ||
                            hiddenState_ == 2;
  if (overlayShown)
    kind = 0;
  else if (movieState_ != 0)
    kind = -1;
  else if (mode_ == avg::amChoice || mode_ == avg::amExSel || GameStat.FCursorShown)
    kind = 0;
  if (GameForm && GameForm->GetCursorKind() != kind) GameForm->SetCursorKind(kind);
}

bool TAvgUnit::SkipDisabled() const {
  return GameStat.FSkipDisabled != 0;
}

bool TAvgUnit::NovelMode() const {
  return GameStat.FNovelMode != 0;
}

bool TAvgUnit::Fast() const {
  return overlayLevel_ == 0 && !SkipDisabled() && Skipping();
}

// Skipping passes the stage's effects only when the player lets it.
bool TAvgUnit::StageFast() const {
  return Fast() && UserConfig.EffectCanSkip != 0;
}

void TAvgUnit::Post(int request) {
  // Ends the game thread's wait with the request. Clearing running_ then stops RunScript's loop
  // and the later steps of UpdateProc, so no script step follows the request.
  EndMainWait(request);
  running_ = 0;
}

void TAvgUnit::RunScript() {
  // Each Run stops at the script's next piece of text or wait; a script
  // that shows text at once forever would keep this loop from returning, so
  // the runs of one call share the engine's budget for one run.
  std::int64_t left = engine_->GetStepBudget();
  // A call made during Run, such as ShowText, KeyWait or FadeStage, ends the loop by setting
  // another mode. Several runs may happen in one update as long as the mode stays amRun.
  while (mode_ == avg::amRun && running_) {
    if (engine_->Run()) {
      Post(kRequestEnd);
      return;
    }
    // Waiting for a result that no window of this mode will give.
    if (GameStat.FWaitResult && mode_ == avg::amRun) return;
    // Runs of 4, 4 and 4 steps on a budget of 10 leave 6, 2 and -2, and the third throws. Exactly
    // 0 left still goes on, unlike in JumpToNextStop.
    left -= std::max<std::int64_t>(1, engine_->GetLastRunSteps());
    if (left < 0) throw EGameErr();
  }
}

// ---- The hooks -------------------------------------------------------------------------

void TAvgUnit::UpdateProc(int ticks) {
  // One frame goes in this order: skip state, animation of stage and windows, overlays from level
  // 3 down to 1, and last the mode. Calls without elapsed ticks are dropped.
  if (ticks <= 0 || !IsMade()) return;
  bool fast = false;
  if (overlayLevel_ == 0 && !SkipDisabled()) {
    fast = clickSkip_ > 0 || skip_ || fastSkip_;
    if (Skipping()) {
      // Skipping silences the voice and the sound effects already playing; PlayVoice and PlaySe
      // hold back new ones.
      if (GameForm->IsVoicePlaying(0)) GameForm->StopVoice(0);
      if (GameForm->IsAnySePlaying()) GameForm->StopAllSe();
    }
  }
  // Stage and windows keep moving under the levels 1 and 2 and stand still at level 3, where
  // another screen or a movie covers the scene.
  if (overlayLevel_ < 3) {
    if (lipSync_) {
      lipSyncTicks_ = std::max(0, lipSyncTicks_ - ticks);
      UpdateLipSync();
    }
    // The stage gets its own flag: text may be skipped at full speed while its effects still play,
    // unless the player allows skipping them too.
    stage_->Update(ticks, fast && UserConfig.EffectCanSkip);
    subWin_->MesWinUpdate(ticks, fast);
    subWin_->NovelWinUpdate(ticks, fast);
    subWin_->LogWinUpdate(ticks, fast);
    subWin_->CalendarUpdate(ticks, fast);
    subWin_->SelWinUpdate(ticks, fast);
    subWin_->PlaceUpdate(ticks, fast);
    subWin_->InfoUpdate(ticks, fast);
    subWin_->MenuUpdate();
    exSel_->UpdateProc(ticks, fast);
  }
  // Each level is read anew: an overlay that closes lets the later steps
  // and the mode machine run in the same update.
  if (overlayLevel_ == 3) {
    UpdateSwaps(ticks);
    UpdateMovie(ticks);
    // An overlay may have posted a request, which clears running_; the scene must then do nothing
    // more in this frame.
    if (!running_) return;
  }
  if (overlayLevel_ == 2) {
    UpdateMenuOverlay();
    if (!running_) return;
  }
  if (overlayLevel_ == 1) {
    UpdateWindowOverlays();
    if (!running_) return;
  }
  if (overlayLevel_ > 0) return;

  switch (mode_) {
    case avg::amRun:
      RunScript();
      break;
    case avg::amTimedWait:
      waitCounter_ -= ticks;
      if (fast) waitCounter_ = -1;
      // The wait ends below 0, not at 0. A counter of 1 with updates of one tick goes to 0, then
      // to -1, and the script runs on in the second update; skipping ends it in the first.
      if (waitCounter_ < 0) SetMode(avg::amRun);
      break;
    case avg::amClickWait:
      // The auto delay counts only while no voice plays, so a delay of 60 ticks starts to run down
      // when a long voice has ended.
      if (auto_ && !VoicePlaying()) waitCounter_ -= ticks;
      if (clicked_ || fast || (auto_ && waitCounter_ < 0)) EndKeyWait();
      break;
    case avg::amStageWait:
      if (!stage_->IsBusy()) {
        // A click that hurried this effect is used up here and does not carry over into the next
        // text. The text wait below leaves the flag alone, since KeyWait still needs it.
        clickSkip_ = 0;
        SetMode(avg::amRun);
      }
      break;
    case avg::amTextWait:
      // The stage is waited for as well, because ShowText may have started a change of weather or
      // day time while the text was still appearing.
      if (!subWin_->IsMesWinBusy() && !subWin_->IsNovelWinBusy() && !stage_->IsBusy())
        SetMode(avg::amRun);
      break;
    case avg::amChoiceOpen:
      if (!subWin_->IsSelWinBusy()) SetMode(avg::amChoice);
      break;
    case avg::amChoiceClose:
      if (!subWin_->IsSelWinBusy()) SetMode(avg::amRun);
      break;
    case avg::amExSelReturn:
      if (!stage_->IsBusy() && !subWin_->IsMesWinBusy() && !subWin_->IsNovelWinBusy() &&
          !exSel_->IsBusy())
        SetMode(avg::amRun);
      break;
    // The remaining modes, such as amChoice and amExSelChosen, are not timed: an input or a window
    // event moves them on.
    default:
      break;
  }
}

void TAvgUnit::UpdateMovie(int ticks) {
  if (movieState_ != 2) return;
  if (MovieUnit) {
    MovieUnit->UpdateProc(ticks);
    // A movie drawn into its panel reaches the page with the panel tree; a
    // redraw here would present a page nothing was drawn on.
    if (!MovieUnit->GetToPanel()) GameForm->MovieRedraw();
    if (MovieUnit->IsPlaying()) return;
  }
  // Reached when the movie has ended or there is no movie unit. EndMovie clears movieState_ before
  // the level is worked out again, so the level falls and the script can go on in this same
  // update.
  EndMovie();
  SetMode(avg::amRun);
  UpdateOverlayLevel();
  AvgPanel->SetModify();
}

// Undoes the panel swap of StartMovie. It leaves mode and overlay level alone, so a caller that
// goes on with the scene must set both.
void TAvgUnit::EndMovie() {
  if (MovieUnit) GameForm->DetachPanel(MovieUnit->MoviePanel);
  GameForm->AttachPanel(AvgPanel);
  if (MovieUnit) MovieUnit->Close();
  movieState_ = 0;
}

void TAvgUnit::EndKeyWait() {
  subWin_->SyncCalendar();
  GameForm->StopVoice(0);
  ShowWaitMark(false);
  subWin_->SetDictSign(false);
  // Weather or day time changed during the text is shown only now, at the click, and the script
  // waits until the stage is done. Without a change it goes on at once.
  if (ApplyStageEnvironment()) {
    GameForm->ResetTicks();
    SetMode(avg::amStageWait);
  } else {
    SetMode(avg::amRun);
  }
}

void TAvgUnit::InputProc(int ticks, TDInputUnit* input) {
  // Input goes to one receiver only. Each overlay level returns early, so a button that works in a
  // menu does not also advance the text below it.
  if (!IsMade() || !input) return;
  if (overlayLevel_ == 3) {
    // The screens are tried in a fixed order, with the movie last. A movie under an open options
    // screen therefore gets no input, nor does one that plays while skipping is disabled.
    if (optionsState_ == 2 && ConfigMenu)
      ConfigMenu->InputProc(ticks, input);
    else if (glossaryState_ == 2)
      dict_->InputProc(ticks, input);
    else if (saveState_ == 2 && SaveMenu)
      SaveMenu->InputProc(ticks, input);
    else if (movieState_ == 2 && MovieUnit && !SkipDisabled())
      MovieUnit->InputProc(ticks, input);
    return;
  }
  if (overlayLevel_ == 2) {
    MenuInput(input);
    return;
  }
  if (overlayLevel_ == 1) {
    WindowOverlayInput(input);
    return;
  }

  // The chain acts on one button a call: when several are pushed together, the first one tested
  // wins.
  if (input->IsButtonPush(0) || input->IsButtonPush(4)) {
    if (mode_ == avg::amChoice) {
      PlaySystemSe(0);
      DecideChoice();
    } else {
      Advance();
    }
  } else if (input->IsButtonPush(1) || input->IsButtonPush(5)) {
    OnRightClick();
  } else if (input->IsButtonPush(2)) {
    SetSkip(false);
    SetAuto(false);
    // The glossary opens only when the mode allows both it and the menu. If it may not or does not
    // open, the button counts as a plain click; quick save and quick load below work the same way.
    if (!(glossaryAllowed_ && menuAllowed_ && OpenDictionary())) Advance();
  } else if (input->IsButtonPush(3)) {
    SetSkip(false);
    SetAuto(false);
    HideWindows();
  } else if (input->IsButtonPush(6)) {
    SetSkip(!skip_);
  } else if (input->IsButtonPush(7)) {
    SetAuto(!auto_);
  } else if (input->IsButtonPush(8)) {
    if (!(menuAllowed_ && saveAllowed_ && QuickSave())) Advance();
  } else if (input->IsButtonPush(9)) {
    if (!(menuAllowed_ && saveAllowed_ && QuickLoad())) Advance();
  } else if (mode_ == avg::amChoice) {
    // Reached only when no button was pushed, so a decision and a move of the focus cannot fall
    // into the same call.
    const int dir = input->GetDirRepeat();
    if (dir == kDirUp) {
      PlaySystemSe(3);
      subWin_->ChoiceFocusUp();
    } else if (dir == kDirDown) {
      PlaySystemSe(3);
      subWin_->ChoiceFocusDown();
    }
  }
  // Computed anew at each call from keys that are held, so releasing them ends the fast skip. The
  // level is tested again because a button above may have opened an overlay.
  fastSkip_ = overlayLevel_ == 0 &&
              (input->IsCtrlDown() || (input->IsButtonDown(6) && input->IsButtonDown(7)));
}

void TAvgUnit::AvgPanelMouseWheel(TObject*, TShiftState, int delta, const TPoint&, bool& handled) {
  if (overlayLevel_ == 1 && backlogState_ == 2) {
    // Wheel up gives -1 and wheel down 1. The sound is played only when ScrollBacklog answers
    // true.
    if (delta != 0 && ScrollBacklog(delta > 0 ? -1 : 1)) PlaySystemSe(3);
  } else if (overlayLevel_ == 0) {
    OpenBacklog();
  }
  handled = true;
}

void TAvgUnit::AvgPanelKeyDown(TObject*, std::uint16_t&, TShiftState) {}
void TAvgUnit::AvgPanelKeyUp(TObject*, std::uint16_t&, TShiftState) {}

// ---- Skip and auto ----------------------------------------------------------------------

void TAvgUnit::UpdateMesButtons() {
  subWin_->SetMesButtonsSelected(auto_ != 0, skip_ != 0);
  subWin_->SetAutoSign(auto_ != 0);
  subWin_->SetSkipSign(skip_ != 0);
}

// Skip and auto exclude each other, so switching one on clears the other while switching it off
// leaves the other alone. The null check allows a call while no sub-units exist.
void TAvgUnit::SetSkip(bool on) {
  skip_ = on;
  if (on) auto_ = 0;
  if (subWin_) UpdateMesButtons();
}

void TAvgUnit::SetAuto(bool on) {
  auto_ = on;
  if (on) skip_ = 0;
  if (subWin_) UpdateMesButtons();
  RestartAutoTimer();
}

void TAvgUnit::RestartAutoTimer() {
  // Does nothing unless auto is on and a key wait runs, so callers need not check. The mode must
  // be set before the call, as KeyWait does.
  if (auto_ && mode_ == avg::amClickWait) waitCounter_ = MsToTicks(UserConfig.AutoPlayWait);
}

// ---- Click actions --------------------------------------------------------------------------

void TAvgUnit::Advance() {
  if (overlayLevel_ > 1) return;
  // At level 1 only the hidden windows come back on a click; the backlog
  // closes by its own controls.
  if (overlayLevel_ == 1) {
    if (hiddenState_ == 2) ShowWindows();
    return;
  }
  // A click stops skip and auto, but not at a choice or the extra selection, so skipping can go on
  // after the decision.
  if (mode_ != avg::amChoice && mode_ != avg::amExSel) {
    skip_ = 0;
    auto_ = 0;
    UpdateMesButtons();
  }
  if (mode_ == avg::amClickWait) {
    // The click that ends a wait asks for no sound of its own: index -1,
    // which the sound facade refuses.
    if (UserConfig.AvgClickSound) PlaySystemSe(-1);
    // The click is only noted; UpdateProc ends the wait through EndKeyWait in its next step.
    clicked_ = 1;
  } else {
    SetClickSkip();
  }
}

void TAvgUnit::SetClickSkip() {
  switch (mode_) {
    case avg::amTimedWait:
    case avg::amClickWait:
    case avg::amStageWait:
    case avg::amTextWait:
    case avg::amExSelChosen:
      // Raised only from 0, so a second click does not turn the 2 of a waiting right click back
      // into 1 and lose the menu.
      if (clickSkip_ == 0) clickSkip_ = 1;
      break;
    default:
      break;
  }
}

void TAvgUnit::OnLeftClick() {
  if (overlayLevel_ <= 1) Advance();
}

// The player's setting picks the action. When the chosen overlay does not open, the click counts
// as a left one, so it is not lost.
void TAvgUnit::OnRightClick() {
  if (overlayLevel_ > 1) return;
  bool acted = false;
  switch (UserConfig.RightClickType) {
    case 1:
      acted = HideWindows();
      break;
    case 2:
      acted = OpenOptions();
      break;
    case 3:
      acted = OpenSaveLoad(0);
      break;
    case 4:
      acted = OpenSaveLoad(1);
      break;
    default:
      subWin_->SetMenuDefaultFocus(-1);
      // A right click during appearing text finds no menu to open: Advance sets clickSkip_ to 1
      // and it is then raised to 2. The text finishes, KeyWait finds the 2 and opens the menu.
      // During a stage wait the flag is cleared at the end and the menu is not opened.
      if (!OpenSystemMenu()) {
        Advance();
        // The menu opens at the next key wait.
        if (clickSkip_) clickSkip_ = 2;
      }
      acted = true;
      break;
  }
  if (!acted) Advance();
}

void TAvgUnit::OnMiddleClick() {
  if (overlayLevel_ <= 1 && !HideWindows()) Advance();
}

namespace {

// The modes in which text is appearing or being read. In the others the auto, skip and jump
// buttons fall back to an ordinary click.
bool InTextModes(int mode) {
  return mode == avg::amTimedWait || mode == avg::amClickWait || mode == avg::amTextWait;
}

}  // namespace

void TAvgUnit::OnMesLook() {
  if (overlayLevel_ > 0) return;
  if (!HideWindows()) Advance();
}

void TAvgUnit::OnMesAuto() {
  if (overlayLevel_ > 0) return;
  if (InTextModes(mode_)) {
    skip_ = 0;
    // A toggle while text is up; elsewhere Advance has already cleared auto and skip where the
    // mode lets it. The two calls below then bring the buttons and the timer in line.
    auto_ = !auto_;
  } else {
    Advance();
  }
  UpdateMesButtons();
  RestartAutoTimer();
}

void TAvgUnit::OnMesSkip() {
  if (overlayLevel_ > 0) return;
  if (InTextModes(mode_)) {
    skip_ = !skip_;
    auto_ = 0;
  } else {
    Advance();
  }
  UpdateMesButtons();
}

void TAvgUnit::OnMesJump() {
  if (overlayLevel_ > 0) return;
  if (InTextModes(mode_))
    AskConfirm(2);
  else
    Advance();
}

void TAvgUnit::OnMesLog() {
  if (overlayLevel_ > 0) return;
  if (!(menuAllowed_ && backlogAllowed_ && OpenBacklog())) Advance();
}

void TAvgUnit::OnMesSave() {
  if (overlayLevel_ > 0) return;
  if (!(menuAllowed_ && saveAllowed_ && QuickSave())) Advance();
}

void TAvgUnit::OnMesLoad() {
  if (overlayLevel_ > 0) return;
  if (!(menuAllowed_ && saveAllowed_ && QuickLoad())) Advance();
}

void TAvgUnit::OnMesConfig() {
  if (overlayLevel_ > 0) return;
  if (!(menuAllowed_ && optionsAllowed_ && OpenOptions())) Advance();
}

void TAvgUnit::OnMesDict() {
  if (overlayLevel_ > 0) return;
  if (!(menuAllowed_ && glossaryAllowed_ && OpenDictionary())) Advance();
}

// ---- Events ------------------------------------------------------------------------------

namespace {

// Left, right and middle clicks, which the stage and the text windows send.
bool ClickEvent(TAvgUnit& scene, int code) {
  switch (code) {
    case 1:
      scene.OnLeftClick();
      return true;
    case 2:
      scene.OnRightClick();
      return true;
    case 3:
      scene.OnMiddleClick();
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TAvgUnit::StageEvent(int code) {
  return ClickEvent(*this, code);
}

bool TAvgUnit::NovelWinEvent(int code) {
  return ClickEvent(*this, code);
}

bool TAvgUnit::MesWinEvent(int code) {
  // Plain clicks are tried first, then the window's buttons 16 to 24. A false answer tells the
  // sender that the code was not taken.
  if (ClickEvent(*this, code)) return true;
  switch (code) {
    case 16:
      OnMesLook();
      return true;
    case 17:
      OnMesAuto();
      return true;
    case 18:
      OnMesSkip();
      return true;
    case 19:
      OnMesJump();
      return true;
    case 20:
      OnMesLog();
      return true;
    case 21:
      OnMesSave();
      return true;
    case 22:
      OnMesLoad();
      return true;
    case 23:
      OnMesConfig();
      return true;
    case 24:
      OnMesDict();
      return true;
    default:
      return false;
  }
}

// ---- Text ---------------------------------------------------------------------------------

void TAvgUnit::ShowText(int speed, const RvString& text) {
  if (!IsMade()) return;
  const TUserConfig& c = UserConfig;
  // Skipping stops at the first text that the read table and the player's settings do not let it
  // pass. This is tested before the text is added, so that text already appears at normal speed.
  if (skip_ && !avg::SkipGoesOn(avg::TextCountsRead(GameStat, SystemStat), c)) {
    skip_ = 0;
    UpdateMesButtons();
    if (deferredVoice_ >= 0) {
      const unsigned id = static_cast<unsigned>(deferredVoice_);
      // Cleared first, together with skip_ above: with skip_ still on, PlayVoice would store the
      // voice again and return.
      deferredVoice_ = -1;
      PlayVoice(id, deferredVoiceA_, deferredVoiceB_);
    }
  }
  // Skipping shows the text and the calendar's value at once.
  if (!SkipDisabled() && Skipping()) {
    subWin_->SyncCalendar();
    speed = 0;
  }
  // Only the voice of the text at which skipping stops is played.
  if (skip_) deferredVoice_ = -1;
  // A speed of 0 means at once and stays 0. While skipping is disabled the script's own speed
  // holds and the player's setting is left out.
  if (speed > 0 && !SkipDisabled()) speed = avg::ScaleTextSpeed(speed, c.UserTextSpeed);
  const bool typing =
      NovelMode() ? subWin_->AddNovelText(speed, text) : subWin_->AddMesText(speed, text);
  if (typing) SetMode(avg::amTextWait);
  // The order of the test matters: ApplyStageEnvironment must run even when the text set
  // amTextWait. The stage wait is set only when the mode is still amRun, because the text wait
  // watches the stage too.
  if (ApplyStageEnvironment() && mode_ == avg::amRun) {
    GameForm->ResetTicks();
    SetMode(avg::amStageWait);
  }
}

void TAvgUnit::NewLine() {
  if (NovelMode())
    subWin_->NovelNewLine();
  else
    subWin_->MesNewLine();
}

void TAvgUnit::NewPage() {
  if (NovelMode())
    subWin_->ClearNovelText();
  else
    subWin_->ClearMesText();
}

void TAvgUnit::UpdateTextWindow() {
  const bool immediate = !SkipDisabled() && Skipping();
  const bool shown = GameStat.FTextShown != 0;
  bool busy;
  if (NovelMode())
    busy = shown ? subWin_->ShowNovelWin(immediate) : subWin_->HideNovelWin(immediate);
  else
    busy = shown ? subWin_->ShowMesWin(immediate) : subWin_->HideMesWin(immediate);
  // A window that moves holds the script in the text wait until it stands; one that changed at
  // once lets the script go on.
  if (busy) SetMode(avg::amTextWait);
}

void TAvgUnit::RestoreText() {
  const TGameStat& g = GameStat;
  const bool novel = NovelMode();
  if (novel)
    subWin_->ClearNovelText();
  else
    subWin_->ClearMesText();
  const int last = std::min(g.FPageLine, TGameStat::PageLines - 1);
  for (int line = 0; line <= last; ++line) {
    const RvString text = g.GetPageLine(line);
    if (!text.IsEmpty()) novel ? subWin_->AddNovelText(0, text) : subWin_->AddMesText(0, text);
    // Empty lines still advance, so later lines keep their rows. No new line follows the last one,
    // since the script's next text continues there.
    if (line < last) NewLine();
  }
  if (!novel) return;
  // The count comes from a record that may have been loaded, so it is held within the stored array
  // before it bounds the loop.
  const int rubies = std::clamp(g.GetRubyCount(), 0, TGameStat::MaxRubies);
  for (int i = 0; i < rubies; ++i)
    subWin_->AddNovelRuby(g.GetRubyPos(i), g.GetRubyLine(i), g.GetRubyText(i), g.GetRubyLength(i));
}

// Called after the mode flag in GameStat has changed: the window of the new mode comes in while
// the other leaves. With the text hidden, only the contents are cleared.
void TAvgUnit::SwitchNovelMode() {
  const bool immediate = !SkipDisabled() && Skipping();
  subWin_->ClearMesText();
  subWin_->ClearNovelText();
  if (GameStat.FTextShown) {
    bool busy;
    if (NovelMode()) {
      busy = subWin_->HideMesWin(immediate);
      // The call stands before the || so that it runs in any case; the other way round a busy
      // first window would keep the second from being shown.
      busy = subWin_->ShowNovelWin(immediate) || busy;
    } else {
      busy = subWin_->ShowMesWin(immediate);
      busy = subWin_->HideNovelWin(immediate) || busy;
    }
    if (busy) SetMode(avg::amTextWait);
  }
  ClearDate(immediate);
  ClearTime(immediate);
}

void TAvgUnit::AddRuby(int index) {
  if (!NovelMode()) return;
  const TGameStat& g = GameStat;
  // The index must lie below both the recorded count and the array's size.
  if (index < 0 || index >= std::min(g.GetRubyCount(), static_cast<int>(TGameStat::MaxRubies)))
    return;
  subWin_->AddNovelRuby(g.GetRubyPos(index), g.GetRubyLine(index), g.GetRubyText(index),
                        g.GetRubyLength(index));
}

void TAvgUnit::ShowWaitMark(bool on) {
  if (NovelMode())
    subWin_->SetNovelWaitMark(on, on ? GameStat.FPageWait : 0);
  else
    subWin_->SetMesWaitMark(on);
}

// ---- Waits ---------------------------------------------------------------------------------

void TAvgUnit::Wait(int ms) {
  int ticks = MsToTicks(ms);
  // While skipping, the length given by the script is replaced by one tick. The script still stops
  // for an update instead of running through in one call.
  if (Fast()) {
    subWin_->SyncCalendar();
    ticks = 1;
  }
  waitCounter_ = ticks;
  SetMode(avg::amTimedWait);
}

void TAvgUnit::KeyWait() {
  // The old value is kept to recognise a waiting right click, then cleared. A flag left above 0
  // would make UpdateProc see a fast step and end the new wait unread.
  const int kept = clickSkip_;
  clickSkip_ = 0;
  if (!SkipDisabled() && Skipping()) {
    dictSignPending_ = 0;
    subWin_->SetDictSign(false);
    // Skipping turns the key wait into the shortest timed wait: no mark is shown and no click is
    // asked for.
    Wait(1);
    return;
  }
  if (dictSignPending_) {
    dictSignPending_ = 0;
    subWin_->SetDictSign(true);
  }
  ShowWaitMark(true);
  clicked_ = 0;
  SetMode(avg::amClickWait);
  // Comes after SetMode because the timer starts only in the click wait.
  RestartAutoTimer();
  // A right click came while the text was shown: the system menu opens now.
  if (kept == 2) OpenSystemMenu();
}

// ---- Sound ---------------------------------------------------------------------------------

void TAvgUnit::PlayBgm(int number, bool loop, bool fade) {
  GameForm->PlayBgm(0, number, loop, fade);
}

void TAvgUnit::StopBgm(bool fade) {
  GameForm->StopBgm(0, fade);
}

void TAvgUnit::ApplyBgmVolume() {
  GameForm->SetBgmChannelVolume(0, GameStat.FBgmVolume);
}

bool TAvgUnit::VoicePlaying() const {
  return GameForm->IsVoicePlaying(0);
}

void TAvgUnit::PlayVoice(unsigned id, int positionA, int positionB) {
  if (overlayLevel_ == 0 && !SkipDisabled()) {
    // While skipping, the voice is only remembered. It comes before its text, and only ShowText
    // can tell whether skipping stops there and the voice is to be heard after all.
    if (skip_) {
      deferredVoice_ = id;
      deferredVoiceA_ = positionA;
      deferredVoiceB_ = positionB;
    }
    if (Skipping()) return;
  }
  if (!avg::VoiceEnabled(id, UserConfig.VoiceEnable)) return;
  PlayVoiceFile(0, id, positionA, positionB);
  // Called even when no voice file was found; the mouths then still move while the text is being
  // typed.
  SpeakOn(0);
}

void TAvgUnit::PlayVoiceFile(int slot, unsigned id, int positionA, int positionB) {
  if (!voiceFiles_) return;
  const int archive = avg::VoiceArchive(id);
  // The pack is changed only when the voice lies in another archive than the last one, so a run of
  // voices from one archive opens it once.
  if (archive != voiceArchive_) {
    const RvString path = avg::VoiceArchivePath(archive);
    // A missing pack leaves the one before bound, and voiceArchive_ still names it correctly.
    if (!RvFileIsExistA(path.c_str())) return;
    // A pack that does not open leaves no archive bound, so the next voice
    // of it tries again.
    if (!voiceFiles_->InitPack(path)) {
      voiceArchive_ = -1;
      return;
    }
    voiceArchive_ = archive;
  }
  const RvString entry = avg::VoiceEntryName(id);
  if (voiceFiles_->FileIsExist(entry + VoiceExt))
    GameForm->PlayVoice(slot, voiceFiles_, entry, Pos(positionA, positionB));
}

void TAvgUnit::ApplyVoiceVolume() {
  GameForm->SetVoiceChannelVolume(0, GameStat.FVoiceVolume);
}

void TAvgUnit::PlaySe(int channel, int number, int positionA, int positionB) {
  // Left out only when the scene is in control, skipping is allowed and the player skips. A sound
  // asked for under an overlay is played.
  if (overlayLevel_ > 0 || SkipDisabled() || !Skipping())
    GameForm->PlaySe(channel, number, seFiles_, Pos(positionA, positionB));
}

void TAvgUnit::StopSe(int channel) {
  GameForm->StopSe(channel);
}

void TAvgUnit::ApplySeVolume(int channel) {
  // The channel indexes the array of four volumes, so numbers outside 0 to 3 are ignored.
  if (channel >= 0 && channel < 4)
    GameForm->SetSeChannelVolume(channel, GameStat.FSeVolume[channel]);
}

// A quick environment sound starts and stops without a fade.
void TAvgUnit::PlayEnvSe(int channel, int number, int positionA, int positionB, bool quick) {
  GameForm->PlayEnvSe(channel, number, seFiles_, Pos(positionA, positionB), !quick);
}

void TAvgUnit::StopEnvSe(int channel, bool quick) {
  GameForm->StopEnvSe(channel, !quick);
}

void TAvgUnit::ApplyEnvSeVolume(int channel) {
  if (channel >= 0 && channel < 4)
    GameForm->SetEnvSeChannelVolume(channel, GameStat.FEnvVolume[channel]);
}

// The rain power and level show through the stage at the next text or
// click.
void TAvgUnit::UpdateRain() {}

void TAvgUnit::UpdateRainSound() {
  if (GameStat.FRainSound < 0)
    GameForm->StopRainSound(true);
  else
    GameForm->PlayRainSound(GameStat.FRainSound, true);
}

void TAvgUnit::ApplyRainVolume() {
  GameForm->SetRainVolume(GameStat.FRainVolume);
}

// ---- Stage ---------------------------------------------------------------------------------

void TAvgUnit::PushStage() {
  // Hands the recorded state to the stage without showing it; ChangeStage or MoveChars does that
  // afterwards. Each of those calls needs this first, or the stage would work from older values.
  const TGameStat& g = GameStat;
  stage_->SetDayTime(g.FDayTime);
  stage_->SetWeather(g.FWeather);
  stage_->SetRainLevel(g.GetRainLevel());
  stage_->SetBG(g.FBgNow);
  stage_->SetCharTable(&g.FCharNow);
  stage_->SetPriority(g.FPriorityNow);
}

void TAvgUnit::FadeStage(int effect) {
  // Taken once at the start, so the transition, the date and the clock agree on whether this
  // change is skipped.
  const bool stageFast = StageFast();
  PushStage();
  if (stage_->ChangeStage(stageFast ? 0 : effect, GameStat.FFadeSpeed)) {
    GameForm->ResetTicks();
    SetMode(avg::amStageWait);
  } else {
    // Nothing to animate: a short timed wait still ends the current script run, so the new picture
    // gets an update before the script moves on.
    Wait(1);
  }
  // The characters in the slots may have changed, so the mouth state is applied to the new ones.
  ApplyMouths();
  GameForm->FullRedraw();
  RememberStageEnvironment();
  ClearDate(stageFast);
  ClearTime(stageFast);
  if (subWin_->IsPlaceShown()) subWin_->HidePlace();
  if (subWin_->IsInfoShown()) subWin_->HideInfo();
}

// Moves the characters over an unchanged background. While effects are skipped it becomes an
// immediate stage change, which puts them at their final places.
void TAvgUnit::ActionChar() {
  if (StageFast()) {
    FadeStage(0);
    return;
  }
  PushStage();
  if (stage_->MoveChars()) {
    GameForm->ResetTicks();
    SetMode(avg::amStageWait);
  } else {
    Wait(1);
  }
  ApplyMouths();
  GameForm->FullRedraw();
}

void TAvgUnit::StartEffect(unsigned kind) {
  // Kinds 0 to 4 exist. As the type is unsigned, a negative number from the script arrives as a
  // large one and is ignored too.
  if (StageFast() || kind > 4) return;
  if (stage_->StartEffect(static_cast<int>(kind))) {
    GameForm->ResetTicks();
    SetMode(avg::amStageWait);
    GameForm->FullRedraw();
  }
}

// Brings a changed day time, weather or rain level onto the stage and answers whether there was a
// change, not whether the stage is busy. A caller may set the stage wait either way: it ends at
// the next update when nothing moves.
bool TAvgUnit::ApplyStageEnvironment() {
  const TGameStat& g = GameStat;
  const bool changed = g.FDayTime != appliedDayTime_ || g.FWeather != appliedWeather_ ||
                       g.GetRainLevel() != appliedRainLevel_;
  if (changed) {
    PushStage();
    stage_->ChangeStage(StageFast() ? 0 : 1, 100);
    GameForm->FullRedraw();
    // Without this the same difference would be found at the next text or click, and the change
    // would play again.
    RememberStageEnvironment();
  }
  return changed;
}

void TAvgUnit::RememberStageEnvironment() {
  appliedDayTime_ = GameStat.FDayTime;
  appliedWeather_ = GameStat.FWeather;
  appliedRainLevel_ = GameStat.GetRainLevel();
}

// ---- Lip sync -------------------------------------------------------------------------------

void TAvgUnit::SpeakOn(int ms) {
  lipSync_ = 1;
  lipSyncTicks_ = avg::SpeakTicks(ms);
  UpdateLipSync();
}

void TAvgUnit::SpeakOff() {
  lipSync_ = 0;
  lipSyncTicks_ = 0;
  UpdateLipSync();
}

void TAvgUnit::UpdateLipSync() {
  if (!IsMade()) return;
  // Once speech is on, the mouths move as long as time is left, the voice plays or text is being
  // typed. When the voice ends before the text, they go on until the typing is done.
  const bool moving = lipSync_ && (lipSyncTicks_ > 0 || VoicePlaying() ||
                                   subWin_->IsMesWinTyping() || subWin_->IsNovelWinTyping());
  // The stage is told only when moving turns on or off, not in each update.
  if (moving != (mouthsMoving_ != 0)) {
    mouthsMoving_ = moving;
    ApplyMouths();
  }
}

// A mouth moves only in slots marked as speaking, so others on the stage stay still. The other
// slots are set to off here, which also ends a former speaker's movement.
void TAvgUnit::ApplyMouths() {
  for (int i = 0; i < kSlots; ++i)
    stage_->SetLipSync(i, mouthsMoving_ && GameStat.FSpeakNow[i] != 0);
}

// ---- Calendar, choice, place ------------------------------------------------------------

// The date and the clock slide in only over the message window; the novel
// window covers their corners.
void TAvgUnit::ShowDate(bool atOnce) {
  if (!NovelMode()) subWin_->ShowDate(atOnce);
}
void TAvgUnit::HideDate(bool atOnce) {
  subWin_->HideDate(atOnce);
}
void TAvgUnit::ShowTime(bool atOnce) {
  if (!NovelMode()) subWin_->ShowTime(atOnce);
}
void TAvgUnit::HideTime(bool atOnce) {
  subWin_->HideTime(atOnce);
}
void TAvgUnit::SyncClock() {
  subWin_->SyncCalendar();
}
void TAvgUnit::ClearDate(bool immediate) {
  // In novel mode the date always goes, sliding out unless immediate. Over the message window it
  // goes only when immediate is true, so an ordinary fade leaves it in place. ClearTime follows
  // the same rule.
  if (NovelMode())
    subWin_->HideDate(immediate);
  else if (immediate)
    subWin_->HideDate(true);
}
void TAvgUnit::ClearTime(bool immediate) {
  if (NovelMode())
    subWin_->HideTime(immediate);
  else if (immediate)
    subWin_->HideTime(true);
}

void TAvgUnit::OpenChoice() {
  // The choice takes no decision while its window is still opening; amChoiceOpen leads to amChoice
  // once it stands.
  SetMode(FillChoices(false) ? avg::amChoiceOpen : avg::amChoice);
}

void TAvgUnit::DecideChoice() {
  const int i = subWin_->GetChoiceFocus();
  // A negative focus means that no row is chosen, and the choice stays open.
  if (i < 0) return;
  // The result is stored before the mode changes, because with a window that closes at once the
  // script runs on in amRun and needs it.
  engine_->SetResult(i);
  SetMode(subWin_->HideSelWin(false) ? avg::amChoiceClose : avg::amRun);
}

void TAvgUnit::ChooseExSelect() {
  // The result is given now, but the script stays held in amExSelChosen until EndExSelect has
  // closed the window.
  engine_->SetResult(exSel_->GetResult());
  SetMode(avg::amExSelChosen);
}

void TAvgUnit::EndExSelect() {
  // SetClickSkip accepts clicks in amExSelChosen, so one made there is dropped and does not hurry
  // the next text.
  clickSkip_ = 0;
  exSel_->Close(false);
  if (GameStat.FTextShown) {
    if (NovelMode())
      subWin_->ShowNovelWin(true);
    else
      subWin_->ShowMesWin(true);
  }
  if (stage_->IsBusy() || subWin_->IsMesWinBusy() || subWin_->IsNovelWinBusy() ||
      exSel_->IsBusy()) {
    GameForm->ResetTicks();
    SetMode(avg::amExSelReturn);
  } else {
    SetMode(avg::amRun);
  }
  GameForm->FullRedraw();
}

void TAvgUnit::ShowPlace() {
  if (UserConfig.ShowPlaceName) subWin_->ShowPlace(GameStat.FPlace);
}

// Choice window.
bool TAvgUnit::FillChoices(bool atOnce) {
  const TGameStat& g = GameStat;
  subWin_->ClearChoices();
  for (int i = 0; i < TSubWinUnit::kSelRows; ++i) subWin_->SetChoice(i, g.GetSelectText(i));
  // In novel mode the window is placed by the current page line; -1 stands for no line in message
  // mode.
  subWin_->SetSelWinPosition(g.FNovelMode ? g.FPageLine : -1);
  subWin_->SetSelFrameVisible(false);
  // The answer says whether the window is still moving, which OpenChoice turns into a mode.
  // EnterScene shows it at once and ignores the answer.
  return subWin_->ShowSelWin(atOnce);
}

bool TAvgUnit::SelWinEvent(int code) {
  if (ClickEvent(*this, code)) return true;
  if (code != seDecided) return false;
  OnChoiceDecided();
  return true;
}

void TAvgUnit::OnChoiceDecided() {
  // A report that comes while the window opens or closes, or under an overlay, is ignored, so one
  // choice gives the script one result.
  if (overlayLevel_ == 0 && mode_ == avg::amChoice) DecideChoice();
}

// ---- Movies, battle, glossary sign ----------------------------------------------------------

bool TAvgUnit::StartMovie(const RvString& name) {
  // Only in the scene's draw state and below the options, glossary and save
  // overlays.
  if (!MovieUnit || GameForm->GetDrawState() != dsScene || overlayLevel_ >= 3) return false;
  // Set before the movie opens, from the state of the scene at this moment; InputProc tests the
  // same flag again while it plays.
  MovieUnit->SetSkippable(!SkipDisabled());
  // Open answers true whatever happened; a movie that did not open is
  // skipped and the script goes on.
  MovieUnit->Open(name);
  if (!MovieUnit->IsOpen()) return false;
  GameForm->DetachPanel(AvgPanel);
  GameForm->AttachPanel(MovieUnit->MoviePanel);
  GameForm->ResetTicks();
  MovieUnit->Play();
  // Set before SetMode, whose cursor update reads it, and before the level is worked out, which
  // rises through it and stops the scene's own input.
  movieState_ = 2;
  SetMode(avg::amMovie);
  UpdateOverlayLevel();
  return true;
}

void TAvgUnit::PlayOpening() {
  StartMovie(avg::OpeningMovieName());
}

void TAvgUnit::PlayEnding() {
  StartMovie(avg::EndingMovieName(GameStat.FMovieArg));
}

void TAvgUnit::PlayMovie(unsigned number) {
  StartMovie(avg::MovieName(number));
}

void TAvgUnit::GoBattle() {
  // Stops the script here. When the scene is entered again with wait type 4, EnterScene gives it
  // the battle's result.
  Post(kRequestBattle);
}

void TAvgUnit::SetDictSign() {
  // Only noted here. KeyWait shows the sign at the next wait for a click, or drops it when the
  // player is skipping.
  dictSignPending_ = 1;
}
