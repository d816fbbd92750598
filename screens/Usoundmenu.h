// The sound room of the title: up to 18 music tracks named by "SoundTbl.csv",
// a cursor row that follows the pointer, a flag beside the track that plays,
// the track's number and elapsed time, back, play, stop and next buttons,
// and a play mode (stop after the track, repeat it, play on to the end of
// the list, repeat the list). Mouse only: its input hook does nothing, and
// it ticks through its root panel's OnAnime handler. The close button or a
// right click ends the game thread's wait with request 0.
//
// Game thread only; the sound facade takes its own lock.
#pragma once

#include <cstdint>

#include "platform/Component.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbnum.h"
#include "widgets/Lurgbpanel.h"

class RvStream;
class TDInputUnit;

class TSoundMenu : public TScreenModule {
 public:
  static constexpr int kRows = 18;
  static constexpr int kAreas = 20;  // the last two rows of the form take no part
  // The play modes.
  enum TPlayMode : int {
    pmStopAfter = 0,
    pmRepeatTrack = 1,
    pmPlayOn = 2,
    pmRepeatList = 3,
    kPlayModes = 4,
  };

  explicit TSoundMenu(TComponent* owner);
  ~TSoundMenu() override;
  TSoundMenu(const TSoundMenu&) = delete;
  TSoundMenu& operator=(const TSoundMenu&) = delete;

  static const platform::TClassInfo& StaticClass();

  // The music track of each row from a marked table (column 0 of data rows
  // 0..17); rows the table lacks, or every row when it does not read, get 0.
  static void ReadTable(RvStream* stream, std::int32_t (&tracks)[kRows]);

  // Once: the table read, no cursor, row 0 stopped, mode 2.
  void Open();
  // Before each showing: no cursor, the current row kept but stopped.
  void ResetFocus();
  // A row outside 0..17 means none.
  void SetCursor(int row);
  void SetTrack(int row, bool playing);
  void SetPlayMode(int mode);
  void SetTime(int minutes, int seconds);
  // The row's track from its start on music channel 0, once; false for a
  // row outside 0..17 or a track that does not start (the row is then
  // shown stopped, with the error sound).
  bool PlayTrack(int row);
  void StopTrack();
  // The hook: keys and joystick do nothing here.
  void InputProc(int ticks, TDInputUnit* input);

  // ---- Published handlers (besides the module base's) ----
  void SoundPanelAnime(TObject* sender);
  void CloseBtnClick(TObject* sender);
  void DefaultMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void SoundAreaMouseEnter(TObject* sender);
  void SoundAreaClick(TObject* sender);
  void BackBtnClick(TObject* sender);
  void PlayBtnClick(TObject* sender);
  void StopBtnClick(TObject* sender);
  void NextBtnClick(TObject* sender);
  void ModeBtnClick(TObject* sender);

  // ---- Published panels ----
  TLuRGBPanel* SoundPanel = nullptr;
  TLuRGBPanel* SoundArea1 = nullptr;
  TLuRGBPanel* SoundArea2 = nullptr;
  TLuRGBPanel* SoundArea3 = nullptr;
  TLuRGBPanel* SoundArea4 = nullptr;
  TLuRGBPanel* SoundArea5 = nullptr;
  TLuRGBPanel* SoundArea6 = nullptr;
  TLuRGBPanel* SoundArea7 = nullptr;
  TLuRGBPanel* SoundArea8 = nullptr;
  TLuRGBPanel* SoundArea9 = nullptr;
  TLuRGBPanel* SoundArea10 = nullptr;
  TLuRGBPanel* SoundArea11 = nullptr;
  TLuRGBPanel* SoundArea12 = nullptr;
  TLuRGBPanel* SoundArea13 = nullptr;
  TLuRGBPanel* SoundArea14 = nullptr;
  TLuRGBPanel* SoundArea15 = nullptr;
  TLuRGBPanel* SoundArea16 = nullptr;
  TLuRGBPanel* SoundArea17 = nullptr;
  TLuRGBPanel* SoundArea18 = nullptr;
  TLuRGBPanel* SoundArea19 = nullptr;
  TLuRGBPanel* SoundArea20 = nullptr;
  TLuRGBProgram* FlagPanel = nullptr;
  TLuRGBSimple* CursorPanel = nullptr;
  TLuRGBPBtn* BackBtn = nullptr;
  TLuRGBPBtn* PlayBtn = nullptr;
  TLuRGBPBtn* StopBtn = nullptr;
  TLuRGBPBtn* NextBtn = nullptr;
  TLuRGBPBtn* ModeBtn = nullptr;
  TLuRGBPanel* ModeIcon = nullptr;
  TLuRGBPBtn* CloseBtn = nullptr;
  TLuRGBNum* TrackNum = nullptr;
  TLuRGBNum* MinNum = nullptr;
  TLuRGBNum* SecNum = nullptr;

  // ---- State, for tests ----
  int GetPlayMode() const { return playMode_; }
  int GetCursor() const { return cursor_; }
  int GetCurrent() const { return current_; }
  bool GetPlaying() const { return playing_ != 0; }
  int GetTrackNumber(int row) const { return row >= 0 && row < kRows ? tracks_[row] : 0; }

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  std::uint8_t playMode_ = pmPlayOn;
  std::int32_t cursor_ = -1;
  std::int32_t current_ = -1;
  std::uint8_t playing_ = 0;
  std::int32_t tracks_[kRows] = {};
  TLuRGBPanel* areas_[kAreas] = {};
};

extern TSoundMenu* SoundMenu;
