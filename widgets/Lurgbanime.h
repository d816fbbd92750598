// Animated panels: the shown block follows an animation organised in groups
// of frames.
//
//   TLuRGBAnime    the abstract base: a group and a frame index
//   TLuRGBSimple   up to eight groups of consecutive blocks, stepped every
//                  AnimeWait ticks (loop, forth and back, or stop at the end)
//   TLuRGBProgram  plays an anime file through an RvAnimeStat
//   TLuRGBSBtn, TLuRGBPBtn
//                  buttons over those two: their state picks the group
//                  (0 normal, 1 focus, 2 selected, 3 down, 4 disabled,
//                  5 selected with focus, 6 selected and down)
//
// The one-argument constructors (the ones screen definitions use) make a
// 16 x 16 panel; the two-argument ones keep the panel's 640 x 480.
#pragma once

#include "widgets/Lurgbpanel.h"
#include "widgets/Rvanimestat.h"

class TLuRGBAnime : public TLuRGBPanel {
 public:
  explicit TLuRGBAnime(TComponent* owner);
  TLuRGBAnime(TComponent* owner, TLuRGBPanel* parent);

  static const platform::TClassInfo& StaticClass();

  int GetGroupIndex() const { return groupIndex_; }
  // Ignored when negative or unchanged; otherwise ChangedGroup.
  void SetGroupIndex(int g);
  int GetFrameIndex() const { return frameIndex_; }
  // Ignored when negative or unchanged; otherwise ChangedFrame.
  void SetFrameIndex(int f);

  // The group exists and has at least one frame.
  virtual bool IsGroupEnable(int group) const = 0;
  // Frames of the group; 0 when it does not exist.
  virtual int GetFrameMax(int group) const = 0;
  // The picture block of the current group and frame.
  virtual int GetFrameBlock() const = 0;
  virtual void ChangedGroup() = 0;
  virtual void ChangedFrame() = 0;

 protected:
  int groupIndex_ = 0;
  int frameIndex_ = 0;
};

enum TPanelAnimeType : unsigned char {
  patLoop = 0,  // after the last frame comes the first
  patTurn = 1,  // forward to the last frame, backward to the first, and again
  patStop = 2,  // stop on the last frame
};
extern const platform::TEnumNames kPanelAnimeTypeNames;

class TLuRGBSimple : public TLuRGBAnime {
 public:
  static constexpr int kGroups = 8;

  // Group 0 of one frame; a step every tick, looping.
  explicit TLuRGBSimple(TComponent* owner);
  TLuRGBSimple(TComponent* owner, TLuRGBPanel* parent);

  static const platform::TClassInfo& StaticClass();

  // Frames of group g (0 .. 7); group g shows the blocks after those of
  // groups 0 .. g - 1, one a frame.
  int GetFrameNum(int g) const { return GetFrameMax(g); }
  // Ignored for g outside 0 .. 7, n < 0, n <= 0 for group 0, or no change;
  // otherwise NumBlock becomes the sum of the counts and the current group
  // starts again.
  void SetFrameNum(int g, int n);
  int GetAnimeWait() const { return animeWait_; }
  // Ticks a step; 0 and 1 step every tick. Negative values are ignored.
  void SetAnimeWait(int n);
  TPanelAnimeType GetAnimeType() const { return animeType_; }
  void SetAnimeType(TPanelAnimeType t);
  // 0 forward, 1 backward, 2 stopped.
  int GetAnimeState() const { return animeState_; }

  bool IsGroupEnable(int group) const override;
  int GetFrameMax(int group) const override;
  int GetFrameBlock() const override;
  void ChangedGroup() override;
  void ChangedFrame() override;
  // Starts the current group's animation again from its first frame.
  virtual void ChangedState();

  // One step every AnimeWait ticks while visible and not stopped; OnAnime
  // fires in any case.
  void CallOnAnime() override;

 protected:
  // Restarts the step count in the forward direction.
  void ResetAnimeStep() {
    animeCount_ = 0;
    animeState_ = 0;
  }

 private:
  int frameNum_[kGroups] = {1, 0, 0, 0, 0, 0, 0, 0};
  int animeWait_ = 1;
  TPanelAnimeType animeType_ = patLoop;
  int animeCount_ = 0;
  unsigned char animeState_ = 0;
};

class TLuRGBProgram : public TLuRGBAnime {
 public:
  explicit TLuRGBProgram(TComponent* owner);
  TLuRGBProgram(TComponent* owner, TLuRGBPanel* parent);

  static const platform::TClassInfo& StaticClass();

  // Binds the data (not owned): NumBlock becomes its pattern count, the size
  // follows the picture when AutoSize is on, and the current group starts
  // again. Always true.
  bool SetAnimeData(RvAnimeData* data);
  RvAnimeData* GetAnimeData() const { return animeStat_.GetAnimeData(); }
  RvAnimeStat& GetAnimeStat() { return animeStat_; }
  const RvAnimeStat& GetAnimeStat() const { return animeStat_; }

  bool IsGroupEnable(int group) const override;
  int GetFrameMax(int group) const override;
  // The pattern of the sequencer's current frame.
  int GetFrameBlock() const override;
  void ChangedGroup() override;
  void ChangedFrame() override;
  // Back to frame 0 of the current group.
  virtual void ChangedState();

  // One sequencer tick while visible; OnAnime fires in any case.
  void CallOnAnime() override;

 protected:
  // The sequencer keeps its own time; nothing to restart here.
  void ResetAnimeStep() {}

 private:
  RvAnimeStat animeStat_;
};

// The button behaviour over either animated panel.
template <class Base>
class TLuAnimeButton : public Base {
 public:
  using Base::Base;

  bool GetEnabled() const { return enabled_; }
  // A disabled button gives no click and shows group 4 when it has frames.
  void SetEnabled(bool v);
  bool GetSelected() const { return selected_; }
  void SetSelected(bool v);
  bool GetAutoFocus() const { return autoFocus_; }
  // Focus follows the pointer while on; setting it (even unchanged) drops
  // the focus.
  void SetAutoFocus(bool v);
  bool GetFocus() const { return focus_; }
  // Ignored while AutoFocus is on.
  void SetFocus(bool v);

  // Picks the group of the current state; its animation restarts only when
  // the group changes.
  void ChangedState() override;

  void CallOnClick() override;
  void CallOnMouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void CallOnMouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void CallOnMouseEnter() override;
  void CallOnMouseLeave() override;
  // Drops the focus (with AutoFocus) and shows the state at once.
  void StatusClear() override;

 private:
  // Whether focus or pressing can change what the button shows.
  bool FocusShows() const {
    return this->IsGroupEnable(1) || (selected_ && this->IsGroupEnable(5));
  }
  bool DownShows() const { return this->IsGroupEnable(3) || (selected_ && this->IsGroupEnable(6)); }
  int StateGroup() const;

  bool enabled_ = true;
  bool selected_ = false;
  bool autoFocus_ = true;
  bool focus_ = false;
};

class TLuRGBSBtn : public TLuAnimeButton<TLuRGBSimple> {
 public:
  using TLuAnimeButton<TLuRGBSimple>::TLuAnimeButton;

  static const platform::TClassInfo& StaticClass();

  // Frame counts of the state groups (the counts of groups 0 .. 6).
  int GetPatNormal() const { return GetFrameNum(0); }
  void SetPatNormal(int n) { SetFrameNum(0, n); }
  int GetPatFocus() const { return GetFrameNum(1); }
  void SetPatFocus(int n) { SetFrameNum(1, n); }
  int GetPatSelected() const { return GetFrameNum(2); }
  void SetPatSelected(int n) { SetFrameNum(2, n); }
  int GetPatDown() const { return GetFrameNum(3); }
  void SetPatDown(int n) { SetFrameNum(3, n); }
  int GetPatDisable() const { return GetFrameNum(4); }
  void SetPatDisable(int n) { SetFrameNum(4, n); }
  int GetPatSelFocus() const { return GetFrameNum(5); }
  void SetPatSelFocus(int n) { SetFrameNum(5, n); }
  int GetPatSelDown() const { return GetFrameNum(6); }
  void SetPatSelDown(int n) { SetFrameNum(6, n); }
};

class TLuRGBPBtn : public TLuAnimeButton<TLuRGBProgram> {
 public:
  using TLuAnimeButton<TLuRGBProgram>::TLuAnimeButton;

  static const platform::TClassInfo& StaticClass();
};

extern template class TLuAnimeButton<TLuRGBSimple>;
extern template class TLuAnimeButton<TLuRGBProgram>;
