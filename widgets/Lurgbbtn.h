// TLuRGBBtn: a push button made from one picture, a vertical strip of
// blocks in which consecutive runs belong to the states normal, focus,
// selected, down and disabled (PatNormal, PatFocus, ... blocks each; NumBlock
// is kept at their sum). The button shows the first block of its state at
// once and steps through that state's blocks every AnimeWait ticks, round
// and round or forth and back. It clicks only while enabled.
#pragma once

#include "widgets/Lurgbpanel.h"

enum TBtnAnimeType : unsigned char {
  batWraparound = 0,  // after the state's last block comes its first
  batRoundtrip = 1,   // forward to the last block, back to the first, and again
};
extern const platform::TEnumNames kBtnAnimeTypeNames;

class TLuRGBBtn : public TLuRGBPanel {
 public:
  // 98 x 31 (the constructor screen definitions use).
  explicit TLuRGBBtn(TComponent* owner);
  // Keeps the panel's 640 x 480.
  TLuRGBBtn(TComponent* owner, TLuRGBPanel* parent);

  static const platform::TClassInfo& StaticClass();

  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool GetSelected() const { return selected_; }
  void SetSelected(bool v);
  // Block counts of the states; normal needs at least one, the others may
  // be 0. Each change keeps NumBlock at the sum and shows the state afresh.
  int GetPatNormal() const { return pat_[kNormal]; }
  void SetPatNormal(int n);
  int GetPatFocus() const { return pat_[kFocus]; }
  void SetPatFocus(int n) { SetPat(kFocus, n); }
  int GetPatSelected() const { return pat_[kSelected]; }
  void SetPatSelected(int n) { SetPat(kSelected, n); }
  int GetPatDown() const { return pat_[kDown]; }
  void SetPatDown(int n) { SetPat(kDown, n); }
  int GetPatDisable() const { return pat_[kDisable]; }
  void SetPatDisable(int n) { SetPat(kDisable, n); }
  bool GetAutoFocus() const { return autoFocus_; }
  // Focus follows the pointer while on; setting it (even unchanged) drops
  // the focus.
  void SetAutoFocus(bool v);
  bool GetFocus() const { return focus_; }
  // Ignored while AutoFocus is on.
  void SetFocus(bool v);
  int GetAnimeWait() const { return animeWait_; }
  // Ticks a step; 0 and 1 step every tick. Negative values are ignored.
  void SetAnimeWait(int n);
  TBtnAnimeType GetAnimeType() const { return animeType_; }
  void SetAnimeType(TBtnAnimeType t);
  int GetAnimeCount() const { return animeCount_; }
  bool GetAnimeForward() const { return animeForward_; }

  // Shows the first block of the current state and restarts the tick count.
  void ChangeState();

  void CallOnClick() override;
  void CallOnMouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void CallOnMouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void CallOnMouseEnter() override;
  void CallOnMouseLeave() override;
  // One step of the state's blocks every AnimeWait ticks; a hidden button
  // neither steps nor fires OnAnime.
  void CallOnAnime() override;
  // Drops the focus (with AutoFocus); the block follows at the next step.
  void StatusClear() override;

 private:
  enum { kNormal, kFocus, kSelected, kDown, kDisable, kStates };

  void SetPat(int state, int n);
  // The block range [start, end) of the current state.
  void StateRange(int& start, int& end) const;

  bool enabled_ = true;
  bool selected_ = false;
  int pat_[kStates] = {1, 0, 0, 0, 0};
  int animeWait_ = 1;
  bool autoFocus_ = true;
  TBtnAnimeType animeType_ = batWraparound;
  int animeCount_ = 0;
  bool animeForward_ = true;
  bool focus_ = false;
};
