// The adventure scene: the screen in which the story plays. It owns the
// script engine, the stage, the extra selection, the sub-windows, the
// glossary and two file managers of its own (the event sound effects and the
// voice archives). The game thread makes one scene for an adventure, starts
// it with StartScene, StartLoaded or Resume and installs UpdateProc and
// InputProc as its hooks; the scene drives the script through its mode
// machine in UpdateProc and ends the game thread's wait with a request when
// the script ends (0) or a battle begins (1); the player's own requests (the
// title 0, a load 4, the jump to the next stop 5, quitting 6) come from the
// overlays over the story.
//
// The script's commands reach the scene through TScriptHost (never while the
// engine runs silently); everything they show is read from the game state.
//
// Everything runs on the game thread: the start entries while it holds the
// state lock, the hooks and the sub-units' events inside its waits.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/Rvcallback.h"
#include "foundation/Rvrect.h"
#include "foundation/Rvstring.h"
#include "game/Gamedata.h"
#include "screens/Uscreen.h"
#include "script/Scripthost.h"
#include "widgets/Lurgbpanel.h"

class RvFileMan;
class TDInputUnit;
class TDictUnit;
class TExSelUnit;
class TLuRGBBits;
class TScriptEngine;
class TStageUnit;
class TSubWinUnit;
namespace DirectX {
class TDSurface;
}

// ---- What the scene computes from script values and settings ------------------
// Products of script values and settings are taken in 64 bits and saturate,
// so that no value a script or a settings file holds can wrap.
namespace avg {

// The scene's modes.
enum TAvgMode : std::uint8_t {
  amNone = 0,         // not started
  amRun = 1,          // the script executes
  amTimedWait = 2,    // wait counter below 0 -> run
  amClickWait = 3,    // key or page wait
  amStageWait = 4,    // a transition, move, quake or flash runs
  amTextWait = 5,     // a window types or fades
  amChoiceOpen = 6,   // choice window opening -> 8
  amChoiceClose = 7,  // choice window closing -> 1
  amChoice = 8,       // choice shown, waiting for the player
  amReserved = 9,     // nothing sets it
  amExSelReturn = 10,
  amExSel = 11,
  amExSelChosen = 12,
  amMovie = 13,
};

// The lip-sync timer's ticks: 0 for ms <= 0, else MsToTicks.
int SpeakTicks(long long ms);
// A text speed scaled by the player's text speed in percent: speed x user /
// 100, at least 1; a user speed of 0 (or below) makes it 0, so the text
// shows at once. A speed of 0 or below stays as it is.
int ScaleTextSpeed(int speed, int userSpeed);
// A voice's category (id / 1000 mod 100) and whether the player's eight
// switches let it play: 1..6 the first six, 10 the seventh, any other the
// eighth.
int VoiceCategory(unsigned id);
bool VoiceEnabled(unsigned id, const std::uint8_t (&switches)[8]);
// The archive a voice lies in (id / 100000), its path "Voice\ev%05d.pak"
// and its entry "%010u" (without ".ogg").
int VoiceArchive(unsigned id);
RvString VoiceArchivePath(int archive);
RvString VoiceEntryName(unsigned id);
// The movie files: "VeldaOP.mpg", "VeldaED%d.mpg", "Velda%02d.mpg".
RvString OpeningMovieName();
RvString EndingMovieName(int ending);
RvString MovieName(unsigned number);

// Where skipping stops at a text: whether the text counts as read (its read
// flag, or system flag 60 with game flag 210) and whether skipping goes on
// over it by AllTextSkip and SkipMode (0 READ: read texts only, 1 ALL,
// 2 OFF and anything else: none).
bool TextCountsRead(const TGameStat& game, const TSystemStat& system);
bool SkipGoesOn(bool read, const TUserConfig& config);

// What a mode allows.
struct TModeAllows {
  bool hide = false;
  bool backlog = false;
  bool options = false;
  bool save = false;
  bool menu = false;
  bool glossary = false;
};
TModeAllows AllowsOfMode(int mode);

// The overlay level (0..3) and bits of the overlay states (0 closed).
struct TOverlayStates {
  int hidden = 0;
  int backlog = 0;
  int menu = 0;
  int dialog = 0;
  int options = 0;
  int glossary = 0;
  int save = 0;
  int movie = 0;
};
int OverlayLevel(const TOverlayStates& s, int* bits = nullptr);

}  // namespace avg

// ---- The scene ---------------------------------------------------------------------

class TAvgUnit : public TScreenModule, public TScriptHost {
 public:
  // The budget of instructions and text steps the jump to the next stop may
  // spend over all its runs before it gives up as on a script that ended.
  static constexpr std::int64_t kJumpStepBudget = 100000000;

  explicit TAvgUnit(TComponent* owner);
  ~TAvgUnit() override;
  TAvgUnit(const TAvgUnit&) = delete;
  TAvgUnit& operator=(const TAvgUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // ---- For the game thread --------------------------------------------------------
  // Init (the module's) makes the file managers, the script engine with its
  // scene table and the sub-units over the main data: false when a file
  // manager cannot be made, EGameErr when the engine, its scene table or a
  // sub-unit cannot be made; on the way out what was made is released.
  bool StartScene(const RvString& name);
  bool StartLoaded();
  bool Resume();
  // Runs the script silently to its next choice, extra selection or battle;
  // false (and the game and system state as they were) when the script ends
  // first, the budget runs out, or the rollback images cannot be made.
  bool JumpToNextStop();
  void SetRunning() { running_ = 1; }
  bool IsRunning() const { return running_ != 0; }
  void UpdateProc(int ticks);
  void InputProc(int ticks, TDInputUnit* input);
  // The owner handlers of the options and save screens.
  bool ConfigMenuEvent(int code);
  bool SaveMenuEvent(int code);

  // ---- Sub-unit events --------------------------------------------------------------
  bool StageEvent(int code);
  bool MesWinEvent(int code);
  bool NovelWinEvent(int code);
  // The choice window's events: its clicks, and 5 when a choice is taken.
  bool SelWinEvent(int code);
  void OnChoiceDecided();

  // ---- Click actions ----------------------------------------------------------------
  void Advance();
  void SetClickSkip();
  void OnLeftClick();
  void OnRightClick();
  void OnMiddleClick();
  void OnMesLook();
  void OnMesAuto();
  void OnMesSkip();
  void OnMesJump();
  void OnMesLog();
  void OnMesSave();
  void OnMesLoad();
  void OnMesConfig();
  void OnMesDict();
  void DecideChoice();
  // The extra selection: its decision goes to the script (mode 12), then the
  // window fades out and the story goes on (mode 10 while anything still
  // moves, else 1).
  void ChooseExSelect();
  void EndExSelect();
  void RestartAutoTimer();

  // ---- Overlays ----------------------------------------------------------------------
  // Each answers whether it acted: false when the mode or an open overlay
  // does not allow it, and the action that asked then advances instead.
  bool HideWindows();
  bool OpenBacklog();
  bool OpenSystemMenu();
  bool AskConfirm(int kind);
  bool OpenOptions();
  bool OpenDictionary();
  bool OpenSaveLoad(int mode);
  bool QuickSave();
  bool QuickLoad();

  // ---- Overlays over the story: the hidden windows, the backlog, the system
  // menu, the confirmations, the options, glossary and save screens swapped
  // in, and the quick save and load ----
  void ShowWindows();
  void CloseBacklog();
  void ShowBacklogAt(int top);
  bool ScrollBacklog(int delta);
  void ReplayBacklogVoice(int entry);
  void UpdateBacklogVoiceMark();
  void CloseSystemMenu();
  void UpdateMenuEntries();
  void ConfirmClosed();
  void CloseOptions(bool immediate);
  void CloseDictionary(bool immediate);
  void CloseSaveLoad(bool immediate);
  void FinishLoad();
  void ShowNotice(const RvString& text);
  bool LogWinEvent(int code);
  bool ExSelEvent(int code);
  bool DlgEvent(int code);
  bool DictEvent(int code);
  void MenuWinEvent();
  void OnBacklogPosition();
  void OnBacklogClose();
  void OnExSelChosen();
  void OnExSelDone();
  void OnExSelSave();
  void OnExSelLoad();
  void OnExSelOptions();
  // While a swap runs, the transition is drawn in place of the panel tree.
  void TransitionDraw(DirectX::TDSurface* surface, int y);
  void TransitionDrawRect(DirectX::TDSurface* surface, int y, RvRectSet* dirty);

  // The overlay states (0 closed, 1 opening, 2 shown, 3 closing), for tests.
  int GetHiddenState() const { return hiddenState_; }
  int GetBacklogState() const { return backlogState_; }
  int GetMenuState() const { return menuState_; }
  int GetDialogState() const { return dialogState_; }
  int GetDialogKind() const { return dialogKind_; }
  int GetOptionsState() const { return optionsState_; }
  int GetGlossaryState() const { return glossaryState_; }
  int GetSaveState() const { return saveState_; }
  int GetSaveMode() const { return saveMode_; }
  int GetBacklogTop() const { return backlogTop_; }
  int GetBacklogLastTop() const { return backlogLastTop_; }
  int GetReplayedEntry() const { return replayedEntry_; }
  const RvString& GetLastNotice() const { return lastNotice_; }

  // ---- TScriptHost ---------------------------------------------------------------------
  void ShowText(int speed, const RvString& text) override;
  void NewLine() override;
  void NewPage() override;
  void UpdateTextWindow() override;
  void RestoreText() override;
  void SwitchNovelMode() override;
  void AddRuby(int index) override;
  void Wait(int ms) override;
  void KeyWait() override;
  void PlayBgm(int number, bool loop, bool fade) override;
  void StopBgm(bool fade) override;
  void ApplyBgmVolume() override;
  void PlayVoice(unsigned id, int positionA, int positionB) override;
  void ApplyVoiceVolume() override;
  void PlaySe(int channel, int number, int positionA, int positionB) override;
  void StopSe(int channel) override;
  void ApplySeVolume(int channel) override;
  void PlayEnvSe(int channel, int number, int positionA, int positionB, bool quick) override;
  void StopEnvSe(int channel, bool quick) override;
  void ApplyEnvSeVolume(int channel) override;
  void UpdateRain() override;
  void UpdateRainSound() override;
  void ApplyRainVolume() override;
  void FadeStage(int effect) override;
  void ActionChar() override;
  void StartEffect(unsigned kind) override;
  void SpeakOn(int ms) override;
  void SpeakOff() override;
  void ShowDate(bool animate) override;
  void HideDate(bool animate) override;
  void ShowTime(bool animate) override;
  void HideTime(bool animate) override;
  void SyncClock() override;
  void OpenChoice() override;
  void ShowPlace() override;
  void PlayOpening() override;
  void PlayEnding() override;
  void PlayMovie(unsigned number) override;
  void GoBattle() override;
  void SetDictSign() override;
  void UpdateCursor() override;
  void SceneChanged() override;

  // Plays voice id on voice slot 0 or 1 from its archive; a missing archive
  // or entry plays nothing.
  void PlayVoiceFile(int slot, unsigned id, int positionA, int positionB);

  // ---- Panel handlers ---------------------------------------------------------------
  void AvgPanelMouseWheel(TObject* sender, TShiftState shift, int delta, const TPoint& pos,
                          bool& handled);
  void AvgPanelKeyDown(TObject* sender, std::uint16_t& key, TShiftState shift);
  void AvgPanelKeyUp(TObject* sender, std::uint16_t& key, TShiftState shift);

  // ---- Published panel ------------------------------------------------------------------
  TLuRGBPanel* AvgPanel = nullptr;

  // ---- State, for the game thread and for tests ------------------------------------------
  int GetMode() const { return mode_; }
  int GetOverlayLevel() const { return overlayLevel_; }
  bool IsSkipOn() const { return skip_ != 0; }
  bool IsAutoOn() const { return auto_ != 0; }
  bool IsFastSkip() const { return fastSkip_ != 0; }
  int GetClickSkip() const { return clickSkip_; }
  int GetWaitCounter() const { return waitCounter_; }
  int GetVoiceArchive() const { return voiceArchive_; }
  unsigned GetDeferredVoice() const { return static_cast<unsigned>(deferredVoice_); }
  bool HasDeferredVoice() const { return deferredVoice_ >= 0; }
  bool IsMoviePlaying() const { return movieState_ != 0; }
  bool AreMouthsMoving() const { return mouthsMoving_ != 0; }
  bool IsDictSignPending() const { return dictSignPending_ != 0; }
  void SetSkip(bool on);
  void SetAuto(bool on);
  TScriptEngine* GetEngine() const { return engine_; }
  TStageUnit* GetStage() const { return stage_; }
  TSubWinUnit* GetSubWin() const { return subWin_; }
  TExSelUnit* GetExSel() const { return exSel_; }
  TDictUnit* GetDict() const { return dict_; }
  // The jump's budget, for tests.
  void SetJumpStepBudget(std::int64_t steps) { jumpBudget_ = steps; }

  RvFileMan* GetSeFiles() const { return seFiles_; }
  RvFileMan* GetVoiceFiles() const { return voiceFiles_; }

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  // Choice window: fills it from the game state's choices, placed by the
  // text mode, and opens it; whether it is busy.
  bool FillChoices(bool atOnce);

  void CreateSubUnits();
  void ReleaseSubUnits();
  void EnterScene();
  void RestoreDisplay();
  void RestoreSound();
  void SetMode(std::uint8_t mode);
  void UpdateOverlayLevel();
  void EndKeyWait();
  // Runs the script while the mode is 1 and the scene runs; the script's end
  // posts request 0.
  void RunScript();
  // Ends the game thread's wait with the request; the scene stops running.
  void Post(int request);
  // The movie's end, in the level-3 step of the update.
  void UpdateMovie(int ticks);
  // The movie's panel off the window and the scene's back on it, the movie
  // closed.
  void EndMovie();
  void UpdateMesButtons();
  // The wait mark of the text window in use.
  void ShowWaitMark(bool on);
  bool VoicePlaying() const;
  void PushStage();
  bool ApplyStageEnvironment();
  void RememberStageEnvironment();
  void UpdateLipSync();
  void ApplyMouths();
  void ClearDate(bool immediate);
  void ClearTime(bool immediate);
  bool StartMovie(const RvString& name);
  bool Skipping() const { return skip_ != 0 || fastSkip_ != 0; }
  bool SkipDisabled() const;
  bool NovelMode() const;
  // Overlay level 0, skip not disabled, and skipping.
  bool Fast() const;
  // Fast, and the player lets the stage's effects be skipped.
  bool StageFast() const;
  void ResetSceneFields();

  std::uint8_t mode_ = 0;
  RvFileMan* seFiles_ = nullptr;
  RvFileMan* voiceFiles_ = nullptr;
  std::int32_t voiceArchive_ = -1;
  TScriptEngine* engine_ = nullptr;
  TStageUnit* stage_ = nullptr;
  TExSelUnit* exSel_ = nullptr;
  TSubWinUnit* subWin_ = nullptr;
  TDictUnit* dict_ = nullptr;
  std::uint8_t running_ = 0;
  std::int32_t appliedDayTime_ = 0;
  std::int32_t appliedWeather_ = 0;
  std::int32_t appliedRainLevel_ = 0;
  std::uint8_t lipSync_ = 0;
  std::int32_t lipSyncTicks_ = 0;
  std::uint8_t mouthsMoving_ = 0;
  std::uint8_t clickSkip_ = 0;
  std::uint8_t skip_ = 0;
  std::uint8_t auto_ = 0;
  std::uint8_t fastSkip_ = 0;
  std::int64_t deferredVoice_ = -1;  // a voice id, -1 none
  std::int32_t deferredVoiceA_ = 0;
  std::int32_t deferredVoiceB_ = 0;
  std::int32_t overlayLevel_ = 0;
  std::int32_t overlayBits_ = 0;
  std::uint8_t hideAllowed_ = 0;
  std::uint8_t hiddenState_ = 0;
  std::uint8_t backlogAllowed_ = 0;
  std::uint8_t backlogState_ = 0;
  std::uint8_t menuAllowed_ = 0;
  std::uint8_t menuState_ = 0;
  std::uint8_t dialogState_ = 0;
  std::uint8_t optionsAllowed_ = 0;
  std::uint8_t optionsState_ = 0;
  std::uint8_t glossaryAllowed_ = 0;
  std::uint8_t glossaryState_ = 0;
  std::uint8_t dictSignPending_ = 0;
  std::uint8_t saveAllowed_ = 0;
  std::uint8_t saveState_ = 0;
  std::int32_t saveMode_ = 0;
  std::uint8_t movieState_ = 0;
  std::int32_t waitCounter_ = 0;
  std::uint8_t clicked_ = 0;
  std::int64_t jumpBudget_ = kJumpStepBudget;

  // ---- Overlays (the system menu, confirmations, swaps, quick save) ----
  // The update steps at levels 3, 2 and 1.
  void UpdateSwaps(int ticks);
  void UpdateMenuOverlay();
  void UpdateWindowOverlays();
  // Input at levels 2 and 1.
  void MenuInput(TDInputUnit* input);
  void WindowOverlayInput(TDInputUnit* input);
  // The action of a system-menu entry once the menu has closed.
  void MenuAction(int entry);
  // Takes the overlays' screens, draw hooks and callbacks off the window
  // when the scene goes with them open.
  void EndOverlays();
  // The text window of the story's mode fades in when its text is shown.
  void ShowTextWindow();
  // One update of a swap that runs (state 1 or 3): its end once the
  // transition is idle, `shown` being the panel that came in.
  void StepSwap(std::uint8_t& state, TLuRGBPanel* shown, int ticks);
  // A swap of one of the three screens in or out: `change` takes the old
  // screen's panel away and puts the new one on; a swap that cannot start
  // its transition ends at once.
  void SwapIn(std::uint8_t& state, const std::function<void()>& change);
  void SwapOut(std::uint8_t& state, bool immediate, const std::function<void()>& change);
  TLuRGBBits* ThumbnailSource() const;
  std::int32_t dialogKind_ = 0;
  std::int32_t backlogTop_ = 0;
  std::int32_t backlogLastTop_ = 0;
  std::int32_t backlogCount_ = 0;
  std::int32_t replayedEntry_ = -1;
  RvString lastNotice_;
};

// The scene while it exists; null otherwise.
extern TAvgUnit* AvgUnit;
