// The story state: the game-state record of a game in progress with its
// operations, the system record that lasts across games, the table of text
// already read, the player's settings and the settings file, and the story
// layer's error.
//
// The records are plain structs without pointers, stored as raw
// little-endian bytes in the saves: the field order, the widths and the
// padding are binding, and the layout is checked below. Constructors zero
// the whole record first, so padding is zero and two records made alike are
// equal byte for byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>

#include "foundation/Rvrect.h"
#include "foundation/Rvstd.h"
#include "foundation/Rvstring.h"

// ---- Error -------------------------------------------------------------------

// Broken data or state in the story layer: the records' guards, the script
// engine and the screens raise it. Its text is always "GameErr".
class EGameErr : public std::exception {
 public:
  const char* what() const noexcept override { return "GameErr"; }
};

// ---- Parts of the game-state record -----------------------------------------

struct TSystemStat;

// One call frame of the script.
struct TScriptCallFrame {
  std::int32_t FScript;
  std::int32_t FStamp;
  std::int32_t FReturnPc;
  std::int32_t FStackBase;
  std::int32_t FStackTop;
  std::int32_t FResult;
  std::int32_t FArg;
};

// A text of up to 52 bytes of code page 932 and its terminating zero, the
// rest zero.
struct TTextCell {
  static constexpr int MaxBytes = 52;
  char FText[MaxBytes + 1];

  // The text cut to its first 52 bytes, even inside a double-byte character;
  // an empty text leaves the cell all zero.
  void Assign(const RvString& text);
  void Clear();
  RvString GetText() const;  // up to the first zero
  bool IsEmpty() const { return FText[0] == '\0'; }
};

// The characters of the stage's nine slots (0..6 on the stage, 7 and 8 the
// two side positions): who is shown and who is leaving.
struct TAvgCharTable {
  static constexpr int Slots = 9;
  std::int32_t FShowId[Slots];     // -1 empty
  std::int32_t FShowPos[Slots];    // entry position code; -100 none
  std::uint8_t FShowFlag[Slots];   // the slot byte of the character
  std::int32_t FLeaveId[Slots];    // -1 none
  std::int32_t FLeavePos[Slots];   // exit position code; -100 none
  std::uint8_t FLeaveFlag[Slots];  // the slot byte of the leaving character

  TAvgCharTable();
  // Every slot of both halves to the cleared values.
  void Clear();
  // Keeps the shown ids; shown positions -100, shown flags 0, the leaving
  // half cleared.
  void ClearMoves();
};

// -1, 0 or 1 as the first point of the calendar is earlier than, equal to or
// later than the second. A month of 0 or less counts 12 more.
int CompareDateTime(int month1, int day1, int hour1, int minute1, int month2, int day2, int hour2,
                    int minute2);

// The time-of-day class of an hour: 0 for 10..16, 1 for 17..18, 2 for
// 19..23, 3 for 0..5, 4 for 6..9.
int DayTimeOfHour(int hour);

// ---- Game-state record -------------------------------------------------------

// The whole story state of a game in progress. Index arguments are tested
// against their ranges: setters ignore a bad one, getters give 0, false or
// the empty text. Only overflows of the strings, the scene name, the value
// stack and the call frames raise EGameErr.
struct TGameStat {
  static constexpr int FlagCount = 512;
  static constexpr int SysFlagCount = 64;
  static constexpr int VarCount = 64;
  static constexpr int SysVarCount = 8;
  static constexpr int StringCount = 16;
  static constexpr int StringSize = 128;
  static constexpr int SceneNameSize = 64;
  static constexpr int StackSize = 256;
  static constexpr int MaxFrames = 64;
  static constexpr int MessageSize = 256;
  static constexpr int PageLines = 9;
  static constexpr int PageColumns = 26;
  static constexpr int MaxRubies = 16;
  static constexpr int RubySize = 33;
  static constexpr int BacklogSize = 1000;
  static constexpr int BacklogBlocks = BacklogSize / 4;
  static constexpr int SelectCount = 4;

  // What the script stopped for: 0 nothing, 1 key or page wait, 2 choice,
  // 3 extra selection, 4 battle.
  std::uint8_t FWaitType;
  std::uint8_t FFlags[FlagCount / 8];  // flag n is bit (n & 7) of byte n / 8
  std::uint8_t FSysFlags[SysFlagCount / 8];
  std::int32_t FVars[VarCount];
  std::int32_t FSysVars[SysVarCount];
  char FStrings[StringCount][StringSize];
  std::int32_t FResult;
  std::int32_t FArg;  // survives Reset
  std::int32_t FStage;
  std::uint8_t FMonth;   // 1..12
  std::uint8_t FDay;     // 1..31 (a day the month lacks is reachable through SetDate)
  std::uint8_t FHour;    // 0..23
  std::uint8_t FMinute;  // 0..59
  std::int32_t FMilliSec;
  std::int32_t FDayTime;     // DayTimeOfHour(FHour)
  std::uint8_t FLimitMonth;  // 0: no limit
  std::uint8_t FLimitDay;
  std::uint8_t FLimitHour;
  std::uint8_t FLimitMinute;
  std::int32_t FRainPower;  // 0..255
  char FSceneName[SceneNameSize];
  std::int32_t FStack[StackSize];
  std::int32_t FStackBase;
  std::int32_t FStackTop;
  std::int32_t FScript;
  std::int32_t FStamp;  // survives Reset
  std::int32_t FPc;
  std::uint8_t FEnd;
  std::uint8_t FWaitResult;
  TScriptCallFrame FFrames[MaxFrames];  // stamps, results and arguments survive Reset
  std::int32_t FFrameCount;
  std::int32_t FWeather;  // 0..5
  std::int32_t FBgNow;    // 998 white, 999 black
  std::int32_t FBgNext;
  std::int32_t FFadeSpeed;
  TAvgCharTable FCharNow;
  TAvgCharTable FCharNext;
  std::uint8_t FSpeakNow[TAvgCharTable::Slots];
  std::uint8_t FSpeakNext[TAvgCharTable::Slots];
  std::int32_t FPriorityNow;  // 0..3
  std::int32_t FPriorityNext;
  std::uint8_t FNovelMode;
  std::uint8_t FTextShown;
  std::uint8_t FReserved[2];  // set to 1 by ResetStage, read by nothing
  std::uint8_t FCursorShown;
  std::uint8_t FSkipDisabled;
  std::int32_t FPlace;
  std::int32_t FPageWait;  // 0 key wait, 1 page wait
  char FMessage[MessageSize];
  std::int32_t FMessageId;  // -1 none
  std::uint8_t FMessageRead;
  TTextCell FPage[PageLines];
  std::uint8_t FPageAttr[PageLines][PageColumns];  // text size of each full-width column
  std::int32_t FPageLine;                          // 0..8 in use; NewPageLine has no upper bound
  std::int32_t FTextSpeed;
  std::int32_t FTextSize;
  char FRubyText[MaxRubies][RubySize];
  std::int32_t FRubyCount;              // 0..16
  std::int32_t FRubyColumn[MaxRubies];  // the ruby positions survive Reset
  std::int32_t FRubyLine[MaxRubies];
  std::int32_t FRubyLength[MaxRubies];
  TTextCell FBacklog[BacklogSize];            // ring; line 0 is cell FBacklogHead
  std::int32_t FBacklogHead;                  // 0..999, the oldest line
  std::int32_t FBacklogTail;                  // 0..999, the newest (current) line
  std::int32_t FBacklogVoice[BacklogBlocks];  // per block of 4 cells; -1 none
  TTextCell FSelectText[SelectCount];
  std::int32_t FBgmTrack;  // -1 none
  std::int32_t FBgmVolume;
  std::int32_t FVoiceVolume;
  RvPoint FVoicePos;
  std::int32_t FSeVolume[4];
  RvPoint FSePos[4];
  std::int32_t FEnvId[4];  // -1 none
  std::int32_t FEnvVolume[4];
  RvPoint FEnvPos[4];
  RvPoint FEnvPosNext[4];
  std::int32_t FRainSound;  // -1 none
  std::int32_t FRainVolume;
  std::int32_t FExSelect;
  std::int32_t FDictEntry;  // -1 none
  std::int32_t FDictPrev;
  std::int32_t FMovieArg;
  std::int32_t FBattleResult;

  // Zeroes the whole record, then Reset.
  TGameStat();
  // The state of a new game.
  void Reset();
  // What a scene change resets.
  void ResetStage();

  // True when the record can be taken from outside (a save, a snapshot):
  // the wait type 0..4, the pc not negative, the stack and every frame in use satisfy 0 <= base <= top <= 256, at most
  // 64 frames, the backlog head and tail 0..999, the calendar and its limit
  // in range, the day-time class, weather, ruby count and priorities in
  // range, and every text field has its terminating zero. FPageLine has no
  // upper bound and is not tested.
  bool Validate() const;

  // Flags, ints, strings, registers.
  void SetFlag(int n, bool on);
  bool GetFlag(int n) const;
  bool GetSystemFlag(int n) const;
  void CopySystemFlags(const TSystemStat& system);
  void SetVar(int n, int v);
  int GetVar(int n) const;
  int GetSystemVar(int n) const;
  void CopySystemVars(const TSystemStat& system);
  // A text of 128 bytes or more raises EGameErr (the slot is left empty).
  void SetString(int slot, const RvString& text);
  RvString GetString(int slot) const;
  void SetResult(int v) { FResult = v; }
  int GetResult() const { return FResult; }
  void SetArg(int v) { FArg = v; }
  int GetArg() const { return FArg; }
  void SetStage(int v) { FStage = v; }
  void SetWaitType(std::uint8_t v) { FWaitType = v; }
  int GetWaitType() const { return FWaitType; }
  // A name of 64 bytes or more raises EGameErr before anything changes.
  void SetSceneName(const RvString& name);
  RvString GetSceneName() const;

  // Value stack: Push raises on a full stack, Pop and Peek on an empty
  // frame (top at the base).
  void ClearStack();
  int Push(int v);  // the index used
  int Pop();
  int Peek() const;
  // Call frames: PushFrame raises when 64 are in use, PopFrame when none is.
  void ClearCallFrames();
  void PushFrame(const TScriptCallFrame& frame);
  TScriptCallFrame PopFrame();

  // Calendar. SetDate takes mmdd, SetTime hhmm; each part is taken only when
  // it is in range. AddDays and AddMinutes do nothing outside the limit and
  // stop at the limit point.
  void SetDate(int mmdd);
  void SetTime(int hhmm);
  void SetLimitDate(int mmdd);
  void SetLimitTime(int hhmm);
  void AddDays(int n);
  void AddMinutes(int n);
  int GetWeekday() const;  // 0 is the weekday of 1 January

  void SetWeather(int weather);  // 0..5, else ignored
  int GetWeather() const { return FWeather; }
  void SetRainPower(int power);  // clamped to 0..255
  int GetRainPower() const { return FRainPower; }
  int GetRainLevel() const;  // power / 50, 0..4

  // The pending message. SetMessage also looks its read mark up in
  // ReadMesTable; MarkMessageRead records it there.
  void SetMessage(int id, const RvString& text);
  // 256 bytes or more are cut to 255, or to 254 when the 255th byte starts a
  // double-byte character.
  void SetMessageText(const RvString& text);
  RvString GetMessageText() const;
  bool IsMessageEmpty() const { return FMessage[0] == '\0'; }
  void MarkMessageRead();

  // The message page of 9 lines of 26 full-width columns.
  RvString GetPageLine(int line) const;
  void AppendPageText(const RvString& text);
  void NewPageLine();
  void ClearPage();
  void LocatePage(int column, int line);

  // Rubies of the page: AddRuby puts one over the last `length` columns of
  // the current line; -1 when 16 are in use.
  int AddRuby(const RvString& ruby, int length);
  int GetRubyCount() const { return FRubyCount; }
  RvString GetRubyText(int i) const;
  int GetRubyPos(int i) const;
  int GetRubyLine(int i) const;
  int GetRubyLength(int i) const;

  // Backlog ring of 1000 lines in blocks of 4, one voice id per block.
  int GetBacklogCount() const;
  RvString GetBacklogLine(int i) const;  // 0 is the oldest
  void AddBacklogLine();
  void AlignBacklog();
  void ClearBacklog();
  void SetBacklogVoice(int id);  // for the current line's block
  int GetBacklogVoice(int i) const;

  void SetSelectText(int i, const RvString& text);
  RvString GetSelectText(int i) const;
  void ClearSelectTexts();
  void SetDictEntry(int n);

 private:
  bool IsWithinLimit() const;
  void ToLimitPoint();
  void NextDay();
  void PreviousDay();
  void StepDays(long long n);
  void AddHours(long long n);
  bool PageHasText() const;
  void SetPageLine(int line, const RvString& text);
  void SetRuby(int index, int column, int length, int line, const RvString& text);
  void SetBacklogLine(int i, const RvString& text);
  void AddBacklogText(const RvString& text);
  void ClearRubies();
};

// ---- System record -----------------------------------------------------------

// What lasts across games; stored byte for byte in the system save.
struct TSystemStat {
  static constexpr int FlagCount = 64;
  static constexpr int VarCount = 8;
  static constexpr int AlbumCount = 200;
  static constexpr int DictCount = 200;

  std::uint8_t FFlags[FlagCount / 8];  // flag n is bit (n & 7) of byte n / 8
  std::int32_t FVars[VarCount];
  std::uint8_t FAlbumFlags[AlbumCount / 8];
  std::uint8_t FDictFlags[DictCount / 8];
  std::uint8_t FPadding[6];
  // Milliseconds. The frame step adds to it from whichever thread pumps
  // frames while the game thread may copy the record, so it is touched only
  // atomically: AddPlayTime, GetPlayTime, CopyTo and CopyFrom.
  alignas(8) std::uint64_t FPlayTime;

  TSystemStat();  // every field 0

  void SetFlag(int n, bool on);
  bool GetFlag(int n) const;
  void SetVar(int n, int v);
  int GetVar(int n) const;
  void SetAlbumFlag(int n);  // sets only; there is no clear
  bool GetAlbumFlag(int n) const;
  void SetDictFlag(int n, bool on);
  bool GetDictFlag(int n) const;
  // Adds t when it is at most 9999; a negative t subtracts, down to 0.
  void AddPlayTime(int t);
  std::uint64_t GetPlayTime() const;

  // The record's bytes, for the system save, with the play time read or
  // written atomically; sizeof(TSystemStat) bytes each.
  void CopyTo(void* bytes) const;
  void CopyFrom(const void* bytes);
};

// ---- Read-message table --------------------------------------------------------

// The message key of the read-message table: the message id in the low 16
// bits, the script number in the high 16.
constexpr int ReadMesKey(int script, int id) {
  return static_cast<int>((static_cast<std::uint32_t>(script) << 16) |
                          (static_cast<std::uint32_t>(id) & 0xFFFFu));
}

// Every message read, by script, in one buffer of 65,536 bytes that the
// system save stores as it is: {used bytes, record count}, then records
// {payload bytes, script, stamp, (first, last) u16 ranges}. A script whose
// stamp changes starts again with nothing read. A table that would pass
// 65,535 used bytes stops recording new scripts and new ranges.
class TReadMesTable {
 public:
  static constexpr int BufferSize = 65536;
  static constexpr int HeaderSize = 8;
  static constexpr int RecordHeaderSize = 12;

  TReadMesTable();
  TReadMesTable(const TReadMesTable&) = delete;
  TReadMesTable& operator=(const TReadMesTable&) = delete;

  // Called whenever a script is loaded.
  void SelectScript(int script, int stamp);
  void MarkRead(int key);
  bool IsRead(int key) const;

  int GetSize() const;  // used bytes
  const unsigned char* GetData() const { return buffer_.get(); }
  // Takes a stored image of `size` bytes. It must be a whole, consistent
  // table: used bytes 8..65,535 and equal to the size; records inside them,
  // each with a payload that is a multiple of 4, ending exactly there; ranges
  // with first <= last, ascending, never touching. Otherwise false, and the
  // table stays as it was.
  bool Load(const void* data, int size);

 private:
  // The byte offset of the script's record, or -1.
  int FindRecord(int script) const;
  int Get32(int offset) const;
  void Put32(int offset, int value);
  unsigned Get16(int offset) const;
  void Put16(int offset, unsigned value);
  // Opens (positive n) or closes (negative n) a gap of |n| bytes at offset,
  // moving the bytes up to the used end.
  void Shift(int offset, int n);

  std::unique_ptr<unsigned char[]> buffer_;
  mutable bool cached_ = false;
  mutable int cachedScript_ = 0;
  mutable int cachedOffset_ = 0;
};

// ---- User settings -------------------------------------------------------------

// The player's options, kept in section "Game" under the field names.
struct TUserConfig {
  std::int32_t MesBoxTrans = 30;     // 0..100
  std::int32_t UserTextSpeed = 100;  // 0..1000
  std::int32_t AutoPlayWait = 1250;  // 0..5000 ms
  std::uint8_t SimpleDisplay = 0;
  std::uint8_t ShowPlaceName = 0;
  std::uint8_t AllTextSkip = 0;
  std::uint8_t EffectCanSkip = 1;
  std::uint8_t SkipMode = 0;        // 0 "READ", 1 "ALL", 2 "OFF"
  std::int32_t RightClickType = 0;  // 0..4
  std::uint8_t ExitConfirm = 1;
  std::uint8_t SaveConfirm = 1;
  std::uint8_t LoadConfirm = 0;
  std::uint8_t AvgClickSound = 1;
  std::int32_t LastSavePos = 0;                            // no range
  std::int32_t SysSoundType = 0;                           // 0..7
  std::uint8_t DPopMode = 0;                               // 0 "EVERY", 1 "NEW", 2 "OFF"
  std::uint8_t VoiceEnable[8] = {1, 1, 1, 1, 1, 1, 1, 1};  // "VoiceEnable1".."VoiceEnable8"

  bool operator==(const TUserConfig&) const = default;
};

// The main window's keys in section "Game": the frame-rate mode (0 "15fps",
// 1 "30fps", 2 "Full", 3 "NoSync") and the five volumes in percent. The
// volumes are read as numbers only; the sound manager's setters keep a
// volume outside 0..100 unchanged.
struct TFormSettings {
  int FPSMode = 2;
  int VolumeSys = 100;
  int VolumeBGM = 60;
  int VolumeSE = 100;
  int VolumeVoice = 100;
  int VolumeRear = 100;

  bool operator==(const TFormSettings&) const = default;
};
inline constexpr const char* FpsModeNames[4] = {"15fps", "30fps", "Full", "NoSync"};

// Joystick button of each of the first ten logical buttons: [Joypad]
// "Button1".."Button10".
inline constexpr int JoypadKeyCount = 10;

// The per-user folder with its final '/': $XDG_DATA_HOME (or, when that is
// unset or not absolute, $HOME/.local/share) followed by UserFolderName,
// created with its parents when missing. Empty without any home, so that
// per-user files go to the working folder.
RvWideStr GetUserFolder();
// GetUserFolder() + IniFileName.
RvWideStr GetSettingsFileName();

// Every reader leaves a value as it is when the file, the key or its text is
// missing, gives a number that does not read its key's default, and keeps a
// word that is none of the allowed ones; a number outside its range becomes
// the key's default. Nothing raises and nothing is reported.
//
// [Game] WindowMode, [Game Debug] ShowFPS and CapEnable, [Fullscreen] Height
// into ScreenMode, ShowFps, CaptureEnable and FullScreenHeight.
void LoadStartupSettings();
// [Game] WindowMode: "ON" in the window, else "OFF".
void SaveStartupSettings();
void LoadUserConfig(TUserConfig& config);
void SaveUserConfig(const TUserConfig& config);
void LoadFormSettings(TFormSettings& settings);
// A frame-rate mode outside 0..3 is not written.
void SaveFormSettings(const TFormSettings& settings);
// Reads the [Joypad] keys of the given settings file into buttons; a value
// that is not a number gives the key's own default, button N - 1.
void LoadJoypadButtons(const RvWideStr& iniPath, int (&buttons)[JoypadKeyCount]);

// ---- Globals ---------------------------------------------------------------------
// Made when the program starts, in this order, and living to its end.
extern RvRandom GameRandom;
extern TSystemStat SystemStat;
extern TReadMesTable ReadMesTable;
extern TGameStat GameStat;
extern TGameStat GameStatBackup;
extern TUserConfig UserConfig;

// ---- Layout --------------------------------------------------------------------
// The stored layouts, byte for byte.

static_assert(std::is_trivially_copyable_v<TScriptCallFrame>);
static_assert(std::is_trivially_copyable_v<TTextCell>);
static_assert(std::is_trivially_copyable_v<TAvgCharTable>);
static_assert(std::is_trivially_copyable_v<TGameStat>);
static_assert(std::is_trivially_copyable_v<TSystemStat>);
static_assert(std::is_standard_layout_v<TGameStat> && std::is_standard_layout_v<TSystemStat>);

static_assert(sizeof(RvPoint) == 8 && offsetof(RvPoint, y) == 4);
static_assert(sizeof(TScriptCallFrame) == 28);
static_assert(sizeof(TTextCell) == 53 && alignof(TTextCell) == 1);
static_assert(sizeof(TAvgCharTable) == 168);
static_assert(offsetof(TAvgCharTable, FShowId) == 0 && offsetof(TAvgCharTable, FShowPos) == 36 &&
              offsetof(TAvgCharTable, FShowFlag) == 72 && offsetof(TAvgCharTable, FLeaveId) == 84 &&
              offsetof(TAvgCharTable, FLeavePos) == 120 &&
              offsetof(TAvgCharTable, FLeaveFlag) == 156);

static_assert(sizeof(TGameStat) == 61868);
static_assert(offsetof(TGameStat, FWaitType) == 0);
static_assert(offsetof(TGameStat, FFlags) == 1);
static_assert(offsetof(TGameStat, FSysFlags) == 65);
static_assert(offsetof(TGameStat, FVars) == 76);
static_assert(offsetof(TGameStat, FSysVars) == 332);
static_assert(offsetof(TGameStat, FStrings) == 364);
static_assert(offsetof(TGameStat, FResult) == 2412);
static_assert(offsetof(TGameStat, FArg) == 2416);
static_assert(offsetof(TGameStat, FStage) == 2420);
static_assert(offsetof(TGameStat, FMonth) == 2424);
static_assert(offsetof(TGameStat, FDay) == 2425);
static_assert(offsetof(TGameStat, FHour) == 2426);
static_assert(offsetof(TGameStat, FMinute) == 2427);
static_assert(offsetof(TGameStat, FMilliSec) == 2428);
static_assert(offsetof(TGameStat, FDayTime) == 2432);
static_assert(offsetof(TGameStat, FLimitMonth) == 2436);
static_assert(offsetof(TGameStat, FLimitDay) == 2437);
static_assert(offsetof(TGameStat, FLimitHour) == 2438);
static_assert(offsetof(TGameStat, FLimitMinute) == 2439);
static_assert(offsetof(TGameStat, FRainPower) == 2440);
static_assert(offsetof(TGameStat, FSceneName) == 2444);
static_assert(offsetof(TGameStat, FStack) == 2508);
static_assert(offsetof(TGameStat, FStackBase) == 3532);
static_assert(offsetof(TGameStat, FStackTop) == 3536);
static_assert(offsetof(TGameStat, FScript) == 3540);
static_assert(offsetof(TGameStat, FStamp) == 3544);
static_assert(offsetof(TGameStat, FPc) == 3548);
static_assert(offsetof(TGameStat, FEnd) == 3552);
static_assert(offsetof(TGameStat, FWaitResult) == 3553);
static_assert(offsetof(TGameStat, FFrames) == 3556);
static_assert(offsetof(TGameStat, FFrameCount) == 5348);
static_assert(offsetof(TGameStat, FWeather) == 5352);
static_assert(offsetof(TGameStat, FBgNow) == 5356);
static_assert(offsetof(TGameStat, FBgNext) == 5360);
static_assert(offsetof(TGameStat, FFadeSpeed) == 5364);
static_assert(offsetof(TGameStat, FCharNow) == 5368);
static_assert(offsetof(TGameStat, FCharNext) == 5536);
static_assert(offsetof(TGameStat, FSpeakNow) == 5704);
static_assert(offsetof(TGameStat, FSpeakNext) == 5713);
static_assert(offsetof(TGameStat, FPriorityNow) == 5724);
static_assert(offsetof(TGameStat, FPriorityNext) == 5728);
static_assert(offsetof(TGameStat, FNovelMode) == 5732);
static_assert(offsetof(TGameStat, FTextShown) == 5733);
static_assert(offsetof(TGameStat, FReserved) == 5734);
static_assert(offsetof(TGameStat, FCursorShown) == 5736);
static_assert(offsetof(TGameStat, FSkipDisabled) == 5737);
static_assert(offsetof(TGameStat, FPlace) == 5740);
static_assert(offsetof(TGameStat, FPageWait) == 5744);
static_assert(offsetof(TGameStat, FMessage) == 5748);
static_assert(offsetof(TGameStat, FMessageId) == 6004);
static_assert(offsetof(TGameStat, FMessageRead) == 6008);
static_assert(offsetof(TGameStat, FPage) == 6009);
static_assert(offsetof(TGameStat, FPageAttr) == 6486);
static_assert(offsetof(TGameStat, FPageLine) == 6720);
static_assert(offsetof(TGameStat, FTextSpeed) == 6724);
static_assert(offsetof(TGameStat, FTextSize) == 6728);
static_assert(offsetof(TGameStat, FRubyText) == 6732);
static_assert(offsetof(TGameStat, FRubyCount) == 7260);
static_assert(offsetof(TGameStat, FRubyColumn) == 7264);
static_assert(offsetof(TGameStat, FRubyLine) == 7328);
static_assert(offsetof(TGameStat, FRubyLength) == 7392);
static_assert(offsetof(TGameStat, FBacklog) == 7456);
static_assert(offsetof(TGameStat, FBacklogHead) == 60456);
static_assert(offsetof(TGameStat, FBacklogTail) == 60460);
static_assert(offsetof(TGameStat, FBacklogVoice) == 60464);
static_assert(offsetof(TGameStat, FSelectText) == 61464);
static_assert(offsetof(TGameStat, FBgmTrack) == 61676);
static_assert(offsetof(TGameStat, FBgmVolume) == 61680);
static_assert(offsetof(TGameStat, FVoiceVolume) == 61684);
static_assert(offsetof(TGameStat, FVoicePos) == 61688);
static_assert(offsetof(TGameStat, FSeVolume) == 61696);
static_assert(offsetof(TGameStat, FSePos) == 61712);
static_assert(offsetof(TGameStat, FEnvId) == 61744);
static_assert(offsetof(TGameStat, FEnvVolume) == 61760);
static_assert(offsetof(TGameStat, FEnvPos) == 61776);
static_assert(offsetof(TGameStat, FEnvPosNext) == 61808);
static_assert(offsetof(TGameStat, FRainSound) == 61840);
static_assert(offsetof(TGameStat, FRainVolume) == 61844);
static_assert(offsetof(TGameStat, FExSelect) == 61848);
static_assert(offsetof(TGameStat, FDictEntry) == 61852);
static_assert(offsetof(TGameStat, FDictPrev) == 61856);
static_assert(offsetof(TGameStat, FMovieArg) == 61860);
static_assert(offsetof(TGameStat, FBattleResult) == 61864);

static_assert(sizeof(TSystemStat) == 104);
static_assert(offsetof(TSystemStat, FFlags) == 0);
static_assert(offsetof(TSystemStat, FVars) == 8);
static_assert(offsetof(TSystemStat, FAlbumFlags) == 40);
static_assert(offsetof(TSystemStat, FDictFlags) == 65);
static_assert(offsetof(TSystemStat, FPadding) == 90);
static_assert(offsetof(TSystemStat, FPlayTime) == 96);
static_assert(std::atomic_ref<std::uint64_t>::required_alignment <= 8 &&
              alignof(TSystemStat) >= std::atomic_ref<std::uint64_t>::required_alignment);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
