// The script engine: the bytecode interpreter of the story. It loads the
// scene table and the compiled scripts ("Scene.tbl", "scr%05d.jvx" from the
// script archive, "SpeakTbl.csv" from the main data), starts scenes and runs
// the script until it shows something, waits or ends. Everything a save must
// keep lives in the game-state record; the engine holds only the loaded
// script and the scene table, so a loaded game resumes by reloading the
// script the record names.
//
// Files are checked whole when they load, so the run loop stays a fetch and
// a dispatch; what the code or the running state supplies (jump targets,
// call entries, label offsets, string references, a pc or a frame from a
// save) is checked where it is used, in constant time. Every failure while
// running is EGameErr.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Rvhash.h"
#include "foundation/Rvstring.h"
#include "game/Gamedata.h"

class RvFileMan;
class TScriptHost;

// The records and file managers the engine works on; Globals() gives the
// game's own.
struct TScriptContext {
  TGameStat* game = nullptr;
  TGameStat* backup = nullptr;  // the snapshot taken when a scene starts
  TSystemStat* system = nullptr;
  TReadMesTable* readMes = nullptr;
  RvFileMan* scripts = nullptr;             // "Scene.tbl" and the compiled scripts
  RvFileMan* data = nullptr;                // "SpeakTbl.csv"; null: no speaker table
  const TUserConfig* config = &UserConfig;  // the glossary sign's setting
  RvRandom* random = &GameRandom;           // the script's Random

  static TScriptContext Globals();
};

class TScriptEngine {
 public:
  static constexpr int kHandlerSlots = 192;
  static constexpr int kMaxScenes = 1024;
  static constexpr int kSpeakerCount = 1000;
  // What a scene table may ask for each script buffer: larger maxima are
  // held to these, and a script larger than the buffers is refused.
  static constexpr std::uint32_t kMaxSectionBytes = 16u << 20;
  static constexpr std::uint32_t kMaxStringCount = 1000000;
  // Instructions and text steps one Run may take before the script counts
  // as hung.
  static constexpr std::int64_t kDefaultStepBudget = 10000000;

  // The host may be null: then nothing is shown, as while silent.
  TScriptEngine(const TScriptContext& context, TScriptHost* host);
  ~TScriptEngine();
  TScriptEngine(const TScriptEngine&) = delete;
  TScriptEngine& operator=(const TScriptEngine&) = delete;

  // --- for the adventure scene ---
  // Reads the scene table and the speaker table and sizes the script
  // buffers. A missing or malformed table raises EGameErr and leaves the
  // engine unloaded.
  bool LoadSceneTable();
  void Release();
  bool IsLoaded() const { return loaded_; }
  // Begins a scene from its first instruction; false (and the state as it
  // was, but for the backup) for an unknown scene or one whose script does
  // not load.
  bool StartScene(const RvString& name);
  // After a slot save was loaded into the game state and its backup: goes
  // on where it was saved, or restarts the scene when a script changed.
  void ResumeAfterLoad();
  bool ReloadScript();
  void SetResult(int value);
  void SetSilent(bool on) { silent_ = on; }
  bool IsSilent() const { return silent_; }
  // Runs until the script yields, waits for a result or ends; returns the
  // end flag.
  bool Run();
  void SetStepBudget(std::int64_t steps) { stepBudget_ = steps; }
  std::int64_t GetStepBudget() const { return stepBudget_; }
  // The instructions and text steps the last Run took.
  std::int64_t GetLastRunSteps() const { return lastRunSteps_; }
  // Where and why the last EGameErr was raised, for the log.
  std::string GetErrorDetail() const;

  // --- for the commands ---
  RvString GetStringRef(std::uint32_t ref) const;
  RvString ExpandText(const RvString& text) const;
  // Hands the next piece of the pending message to the scene, or takes the
  // line or page break at its start; Run calls it while a message is
  // pending.
  void TextStep();
  // The speaker of a character graphic 0..999; -1 for none.
  int GetSpeaker(int graphic) const;

  // --- the machine ---
  bool LoadScript(int script);
  // The stamp in the header of the compiled script, when its number field
  // matches; -1 otherwise. The loaded script is not touched.
  int GetScriptStamp(int script);
  int GetCurrentScript() const { return current_; }
  int FindLabel(const RvString& name) const;
  // The first pc of the label block at this code offset; -1 for an offset
  // that is no block's start.
  int LabelToPc(int offset) const;
  bool ParseFarCall(const RvString& text, int& script, RvString& label) const;
  void Step();
  static constexpr int InstrLength(std::uint16_t op) {
    return op == 0x01 || op == 0x03 || op == 0x04 || op == 0x05 ? 6 : 2;
  }

 private:
  using Handler = void (TScriptEngine::*)();
  using HandlerTable = std::array<Handler, kHandlerSlots>;
  static const HandlerTable& Handlers();
  static void AddInstructions(HandlerTable& table);
  static void AddTextCommands(HandlerTable& table);   // text, waits and control
  static void AddSoundCommands(HandlerTable& table);  // sound, calendar and weather
  static void AddStageCommands(HandlerTable& table);  // stage and characters

  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t capacity = 0;  // bytes the scene table allows
    std::uint32_t size = 0;      // bytes of the loaded section; a zero byte follows
  };

  [[noreturn]] void Fail(const char* why) const;
  void LoadSceneTableOrRaise();
  bool ReadScript(int script);
  // The stamp of a compiled script whose number field matches.
  bool ReadStamp(int script, int& stamp);
  void ResetScene();
  std::uint16_t ReadOpcode(std::int32_t pc) const;
  std::int32_t ReadOperand(std::int32_t pc) const;
  std::int32_t JumpTarget() const;
  std::uint32_t Read32(const Buffer& b, std::uint32_t at) const;
  // The NUL-ended name at offset `at` of the call table; raises when it has
  // no NUL inside the table.
  const char* CallEntryText(std::int64_t at) const;
  bool IsBlockStart(std::int64_t offset) const;
  void PushFrame();

  // Instructions 0x00..0x3F.
  void OpNop();
  void OpPush();
  void OpPop();
  void OpJmp();
  void OpJz();
  void OpJnz();
  void OpCall();
  void OpDup();
  void OpSwap();
  void OpDup2();
  void OpSwap2();
  void OpRet();
  void OpExit();
  void OpLnot();
  void OpMul();
  void OpDiv();
  void OpRem();
  void OpAdd();
  void OpSub();
  void OpLt();
  void OpLe();
  void OpGt();
  void OpGe();
  void OpEq();
  void OpNe();
  void OpLand();
  void OpLor();
  void OpSetf();
  void OpGetf();
  void OpSetsf();
  void OpGetsf();
  void OpSetv();
  void OpGetv();
  void OpSetsv();
  void OpIncsv();
  void OpSetstr();
  void OpGetstr();
  void OpSetres();
  void OpGetres();
  void OpGetcf();
  void OpGetcv();
  void OpGetarg();
  void OpScnchg();

  // What the commands share.
  // The scene is called only while the engine runs visibly.
  bool Visible() const { return !silent_ && host_ != nullptr; }
  int Pop();
  void Push(int value);
  void ShowTextWindow();  // TextShow
  void LineBreak();       // NewLine
  void PageBreak();       // NewPage
  void WaitForClick(bool page);
  void SetRain(long long power);
  // The rain-sound kind that the weather, the background and the rain level
  // call for; the scene hears of a change.
  void RefreshRainSound();
  // Plans one character operation on the pending stage: the operation gets
  // the move list and answers whether it accepted its arguments.
  template <class Operation>
  void PlanChars(Operation operation);
  void CommitStage(int effect);  // the whole stage, with a transition
  void CommitChars();            // the characters, with their own moves

  // Text, waits and control (0x40..0x5E, 0x70, 0xBB).
  void CmdText();
  void CmdNewLine();
  void CmdNewPage();
  void CmdTextShow();
  void CmdTextHide();
  void CmdTextSpeed();
  void CmdNovelMode();
  void CmdLocate();
  void CmdRuby();
  void CmdTextSize();
  void CmdWait();
  void CmdKeyWait();
  void CmdPageWait();
  void CmdGoTitle();
  void CmdGoBattle();
  void CmdSelect();
  void CmdExSelect();
  void CmdSkipDisable();
  void CmdSetStage();
  void CmdRandom();
  void CmdSetAlbum();
  void CmdShowCursor();
  void CmdHideCursor();
  void CmdShowMovie();
  void CmdShowOpening();
  void CmdShowEnding();
  void CmdBacklogClear();
  void CmdShowPlace();
  void CmdDict();

  // Sound, calendar and weather (0x5F..0x6F, 0x75..0x94).
  void CmdSetWeather();
  void CmdGetWeather();
  void CmdSetDate();
  void CmdGetDate();
  void CmdGetMonth();
  void CmdGetDay();
  void CmdGetWeek();
  void CmdSetTime();
  void CmdGetTime();
  void CmdGetHour();
  void CmdGetMin();
  void CmdAddDay();
  void CmdAddMin();
  void CmdDateShow();
  void CmdDateHide();
  void CmdTimeShow();
  void CmdTimeHide();
  void CmdVoice();
  void CmdVoiceVol();
  void CmdVoicePos();
  void CmdBgmPlay();
  void CmdBgmStop();
  void CmdBgmPlayQ();
  void CmdBgmStopQ();
  void CmdBgmVol();
  void CmdSongPlay();
  void CmdSongStop();
  void CmdSongPlayQ();
  void CmdSongStopQ();
  void CmdSongVol();
  void CmdSePlay();
  void CmdSeStop();
  void CmdSeVol();
  void CmdSePos();
  void CmdEnvPlay();
  void CmdEnvStop();
  void CmdEnvPlayQ();
  void CmdEnvStopQ();
  void CmdEnvVol();
  void CmdEnvPos();
  void CmdRainVol();
  void CmdSetRainPower();
  void CmdGetRainPower();
  void CmdSetRainLevel();
  void CmdGetRainLevel();
  void CmdAddRainPower();
  void CmdSubRainPower();
  void CmdAddRainPowLv();
  void CmdSubRainPowLv();
  void PlayBgm(bool remembered, bool fade);
  void StopBgm(bool fade);
  void PlayEnv(bool quick);
  void StopEnv(bool quick);

  // Stage and characters (0x99..0xBA).
  void CmdSetBg();
  void CmdSetWhite();
  void CmdSetBlack();
  void CmdFade();
  void CmdFadeBg();
  void CmdWhiteOut();
  void CmdBlackOut();
  void CmdFadeSpeed();
  void CmdActionChar();
  void CmdSetShowChar();
  void CmdShowCharLK();
  void CmdShowCharUL();
  void CmdSetHideChar();
  void CmdHideCharLK();
  void CmdHideCharUL();
  void CmdSetMoveChar();
  void CmdMoveCharLK();
  void CmdMoveCharUL();
  void CmdAllMoveChar();
  void CmdAllHideChar();
  void CmdSetChangeChar();
  void CmdChangeChar();
  void CmdSetPriority();
  void CmdEffect();
  void CmdSpeakPos();
  void CmdSpeakPosAll();
  void CmdSpeakClear();
  void CmdSpeakOn();
  void CmdSpeakOff();
  void CmdSpeakChar();
  void ShowChar(int mode);
  void HideChar(int mode);
  void MoveChar(int mode);
  void SetSpeakFlags(const bool (&on)[TAvgCharTable::Slots]);

  TScriptContext ctx_;
  TScriptHost* host_;
  const HandlerTable* handlers_;
  bool loaded_ = false;
  bool silent_ = false;
  std::unique_ptr<std::uint8_t[]> sceneRecords_;
  std::uint32_t sceneBytes_ = 0;
  RvHashTable sceneNames_;
  int current_ = -1;
  std::uint8_t header_[64] = {};
  Buffer code_;
  Buffer calls_;
  Buffer strings_;
  std::unique_ptr<std::uint32_t[]> stringOffsets_;
  std::uint32_t stringCount_ = 0;
  std::uint32_t stringCapacity_ = 0;
  std::uint32_t blockCount_ = 0;
  // One bit per code byte: a label block starts there.
  std::unique_ptr<std::uint64_t[]> blockStarts_;
  bool yield_ = false;
  std::int32_t nextPc_ = 0;
  std::array<std::int32_t, kSpeakerCount> speakers_;
  std::int64_t stepBudget_ = kDefaultStepBudget;
  std::int64_t lastRunSteps_ = 0;

  // The instruction being run, and what went wrong, for GetErrorDetail.
  std::int32_t runPc_ = -1;
  std::uint16_t runOp_ = 0;
  mutable std::string lastError_;
  mutable bool failed_ = false;  // lastError_ says why the running instruction failed
};
