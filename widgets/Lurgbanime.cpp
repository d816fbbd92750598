/*
 * Steps animated panels, and the buttons built on them, through the blocks of one picture. A tick
 * enters CallOnAnime, which moves the frame index and hands the matching block to SetBlockIndex;
 * TLuRGBSimple works that block out from its group counts, TLuRGBProgram takes it from an
 * RvAnimeStat. Changes from outside go through SetGroupIndex and SetFrameIndex into the virtual
 * ChangedGroup and ChangedFrame. Buttons turn their flags into a group number in StateGroup, which
 * ChangedState applies. Counts must be set before ChangedState and ChangedGroup run, as both the
 * group choice and the block depend on them.
 */
#include "widgets/Lurgbanime.h"

#include <algorithm>
#include <cstdint>
#include <limits>

const platform::TEnumNames kPanelAnimeTypeNames{
    {{"patLoop", patLoop}, {"patTurn", patTurn}, {"patStop", patStop}}};

namespace {

// Blocks of the first n counts plus extra, capped at what an int holds (the
// counts themselves are never negative).
int BlockSum(const int* counts, int n, int extra = 0) {
  std::int64_t sum = extra;
  for (int i = 0; i < n; ++i) sum += counts[i];
  return static_cast<int>(std::min<std::int64_t>(sum, std::numeric_limits<int>::max()));
}

}  // namespace

// ---- Class tables -------------------------------------------------------------------

const platform::TClassInfo& TLuRGBAnime::StaticClass() {
  // The local static makes Register run once, on the first call; later calls return the same
  // entry.
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TLuRGBAnime, TLuRGBPanel>("TLuRGBAnime").Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBAnime)

const platform::TClassInfo& TLuRGBSimple::StaticClass() {
  using T = TLuRGBSimple;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    static const char* const kCountNames[kGroups] = {"G1FrameNum", "G2FrameNum", "G3FrameNum",
                                                     "G4FrameNum", "G5FrameNum", "G6FrameNum",
                                                     "G7FrameNum", "G8FrameNum"};
    platform::TClassBuilder<T, TLuRGBAnime> builder("TLuRGBSimple");
    // The accessors capture g by value because the loop variable is gone by the time a property is
    // read or written.
    for (int g = 0; g < kGroups; ++g)
      builder.Int(
          kCountNames[g], [g](T* p) { return p->GetFrameNum(g); },
          [g](T* p, int n) { p->SetFrameNum(g, n); });
    return builder.Int("AnimeWait", &T::GetAnimeWait, &T::SetAnimeWait)
        .Enum("AnimeType", kPanelAnimeTypeNames, &T::GetAnimeType, &T::SetAnimeType)
        .Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TLuRGBSimple)

const platform::TClassInfo& TLuRGBSBtn::StaticClass() {
  using T = TLuRGBSBtn;
  // The Pat names are aliases of the first seven group counts; definitions
  // store the counts under the G names.
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T, TLuRGBSimple>("TLuRGBSBtn")
          .Bool("Enabled", &T::GetEnabled, &T::SetEnabled)
          .Bool("Selected", &T::GetSelected, &T::SetSelected)
          .Bool("AutoFocus", &T::GetAutoFocus, &T::SetAutoFocus)
          .Int("PatNormal", &T::GetPatNormal, &T::SetPatNormal)
          .Int("PatFocus", &T::GetPatFocus, &T::SetPatFocus)
          .Int("PatSelected", &T::GetPatSelected, &T::SetPatSelected)
          .Int("PatDown", &T::GetPatDown, &T::SetPatDown)
          .Int("PatDisable", &T::GetPatDisable, &T::SetPatDisable)
          .Int("PatSelFocus", &T::GetPatSelFocus, &T::SetPatSelFocus)
          .Int("PatSelDown", &T::GetPatSelDown, &T::SetPatSelDown)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBSBtn)

const platform::TClassInfo& TLuRGBProgram::StaticClass() {
  static const platform::TClassInfo& info =
      platform::TClassBuilder<TLuRGBProgram, TLuRGBAnime>("TLuRGBProgram").Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBProgram)

const platform::TClassInfo& TLuRGBPBtn::StaticClass() {
  using T = TLuRGBPBtn;
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T, TLuRGBProgram>("TLuRGBPBtn")
          .Bool("Enabled", &T::GetEnabled, &T::SetEnabled)
          .Bool("Selected", &T::GetSelected, &T::SetSelected)
          .Bool("AutoFocus", &T::GetAutoFocus, &T::SetAutoFocus)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBPBtn)

// ---- TLuRGBAnime -------------------------------------------------------------------

TLuRGBAnime::TLuRGBAnime(TComponent* owner) : TLuRGBPanel(owner) {
  SetSizeX(16);
  SetSizeY(16);
}

TLuRGBAnime::TLuRGBAnime(TComponent* owner, TLuRGBPanel* parent) : TLuRGBPanel(owner, parent) {}

// An index past the last group is stored as well; TLuRGBSimple then counts 0 frames for it and
// shows block 0.
void TLuRGBAnime::SetGroupIndex(int g) {
  if (g < 0 || g == groupIndex_) return;
  groupIndex_ = g;
  ChangedGroup();
}

void TLuRGBAnime::SetFrameIndex(int f) {
  if (f < 0 || f == frameIndex_) return;
  frameIndex_ = f;
  ChangedFrame();
}

// ---- TLuRGBSimple ------------------------------------------------------------------

TLuRGBSimple::TLuRGBSimple(TComponent* owner) : TLuRGBAnime(owner) {}

TLuRGBSimple::TLuRGBSimple(TComponent* owner, TLuRGBPanel* parent) : TLuRGBAnime(owner, parent) {}

bool TLuRGBSimple::IsGroupEnable(int group) const {
  return GetFrameMax(group) > 0;
}

int TLuRGBSimple::GetFrameMax(int group) const {
  return group >= 0 && group < kGroups ? frameNum_[group] : 0;
}

// With counts 2, 3, 1, frame 2 of group 1 is block 2 + 2 = 4. Frame 3 is out of range and gives
// block 0, not group 2's first block, 5.
int TLuRGBSimple::GetFrameBlock() const {
  if (groupIndex_ < 0 || groupIndex_ >= kGroups) return 0;
  if (frameIndex_ < 0 || frameIndex_ >= frameNum_[groupIndex_]) return 0;
  return BlockSum(frameNum_, groupIndex_, frameIndex_);
}

// Sets frameIndex_ directly, since SetFrameIndex(0) is ignored when the frame is already 0 and the
// block would stay in the old group.
void TLuRGBSimple::ChangedGroup() {
  ResetAnimeStep();
  frameIndex_ = 0;
  ChangedFrame();
}

void TLuRGBSimple::ChangedFrame() {
  SetBlockIndex(GetFrameBlock());
}

void TLuRGBSimple::ChangedState() {
  ResetAnimeStep();
  SetFrameIndex(0);
  SetModify();
}

// With counts 2, 3, 1, raising group 1 to 4 makes NumBlock 7 and moves group 2's first block from
// 5 to 6. ChangedState is virtual and lets a button pick its group from the new counts;
// ChangedGroup must follow because a button whose group stays the same would keep the old block.
void TLuRGBSimple::SetFrameNum(int g, int n) {
  if (g < 0 || g >= kGroups || n < 0 || (g == 0 && n <= 0) || n == frameNum_[g]) return;
  frameNum_[g] = n;
  SetNumBlock(BlockSum(frameNum_, kGroups));
  ChangedState();
  ChangedGroup();
}

void TLuRGBSimple::SetAnimeWait(int n) {
  if (n < 0 || n == animeWait_) return;
  animeWait_ = n;
}

void TLuRGBSimple::SetAnimeType(TPanelAnimeType t) {
  if (t == animeType_) return;
  animeType_ = t;
  if (t == patTurn) {
    // A stopped panel turns back; a moving one keeps its direction.
    if (animeState_ == 2) animeState_ = 1;
  } else {
    // Loop and stop only run forward, so a backward or stopped panel moves forward again from its
    // current frame.
    animeState_ = 0;
  }
}

// The counter is tested last, so it stands still while the panel is hidden or stopped. With three
// frames patLoop shows 0, 1, 2, 0; patTurn 0, 1, 2, 1, 0, 1; patStop 0, 1, 2 and stays there.
void TLuRGBSimple::CallOnAnime() {
  if (GetVisible() && animeState_ != 2 && ++animeCount_ >= animeWait_) {
    animeCount_ = 0;
    const int n = GetFrameMax(groupIndex_);
    // A single frame leaves nothing to step, so the panel rests until ResetAnimeStep or a change
    // of type.
    if (n == 1) animeState_ = 2;
    int f = frameIndex_;
    if (animeState_ == 0) {
      ++f;
      if (f >= n) {
        switch (animeType_) {
          case patLoop:
            f = 0;
            break;
          case patTurn:
            animeState_ = 1;
            // The last frame has already been shown, so the turn goes to the one before it.
            f = n - 2;
            break;
          case patStop:
            animeState_ = 2;
            f = n - 1;
            break;
        }
      }
    } else if (animeState_ == 1) {
      --f;
      if (f < 0) {
        animeState_ = 0;
        f = 1;
      }
    }
    // A group without frames stays on frame 0.
    if (f >= n) f = n - 1;
    if (f < 0) f = 0;
    if (f != frameIndex_) {
      frameIndex_ = f;
      SetBlockIndex(GetFrameBlock());
    }
  }
  TLuRGBPanel::CallOnAnime();
}

// ---- TLuRGBProgram -----------------------------------------------------------------

TLuRGBProgram::TLuRGBProgram(TComponent* owner) : TLuRGBAnime(owner) {}

TLuRGBProgram::TLuRGBProgram(TComponent* owner, TLuRGBPanel* parent) : TLuRGBAnime(owner, parent) {}

bool TLuRGBProgram::IsGroupEnable(int group) const {
  return GetFrameMax(group) > 0;
}

int TLuRGBProgram::GetFrameMax(int group) const {
  if (group < 0 || group >= animeStat_.GetGroupMax() || !animeStat_.IsEnable()) return 0;
  return animeStat_.GetAnimeCount(group);
}

int TLuRGBProgram::GetFrameBlock() const {
  return animeStat_.GetPattern();
}

// The sequencer decides the starting frame, and frameIndex_ is read back so that both agree.
void TLuRGBProgram::ChangedGroup() {
  animeStat_.StartGroup(groupIndex_);
  frameIndex_ = animeStat_.GetFrame();
  SetBlockIndex(GetFrameBlock());
}

void TLuRGBProgram::ChangedFrame() {
  animeStat_.StartFrame(frameIndex_);
  SetBlockIndex(GetFrameBlock());
}

void TLuRGBProgram::ChangedState() {
  SetFrameIndex(0);
  SetModify();
}

// NumBlock comes before the size, because a block's height is the picture's height divided by it:
// 320 with 8 patterns gives 40. The final ChangedGroup starts the new data even when the group
// index is unchanged. Null or disabled data leaves NumBlock and the size as they were.
bool TLuRGBProgram::SetAnimeData(RvAnimeData* data) {
  animeStat_.SetAnimeData(data);
  if (data && data->IsEnable()) {
    SetNumBlock(data->GetPatCount());
    TLuRGBBits* picture = GetImage();
    if (GetAutoSize() && picture && picture->Created()) {
      SetSizeX(picture->Width());
      SetSizeY(picture->Height() / GetNumBlock());
    }
  }
  ChangedState();
  ChangedGroup();
  return true;
}

// Assigns frameIndex_ directly; SetFrameIndex would go through ChangedFrame and start the frame in
// the sequencer again.
void TLuRGBProgram::CallOnAnime() {
  if (GetVisible() && animeStat_.IsEnable() && !animeStat_.GetPause() && animeStat_.CallFrame(1)) {
    frameIndex_ = animeStat_.GetFrame();
    SetBlockIndex(GetFrameBlock());
  }
  TLuRGBPanel::CallOnAnime();
}

// ---- Buttons -----------------------------------------------------------------------

template <class Base>
int TLuAnimeButton<Base>::StateGroup() const {
  // Disabled outranks selected, and pressed is tested before focus. Groups without frames are
  // passed over: a selected, pressed, unfocused button with group 6 empty shows group 2, or group
  // 3 if 2 is empty too. Group 0 is the untested last resort.
  const bool pressed = this->GetPressed();
  if (!enabled_ && this->IsGroupEnable(4)) return 4;
  if (selected_) {
    if (pressed && this->IsGroupEnable(6)) return 6;
    if (focus_ && this->IsGroupEnable(5)) return 5;
    if (this->IsGroupEnable(2)) return 2;
    if (this->IsGroupEnable(3)) return 3;
    return 0;
  }
  if (pressed && this->IsGroupEnable(3)) return 3;
  if (focus_ && this->IsGroupEnable(1)) return 1;
  return 0;
}

template <class Base>
void TLuAnimeButton<Base>::ChangedState() {
  // This runs even when the group stays the same: a TLuRGBSimple then keeps its frame but counts
  // afresh and moves forward.
  this->ResetAnimeStep();
  this->SetGroupIndex(StateGroup());
  this->SetModify();
}

template <class Base>
void TLuAnimeButton<Base>::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  ChangedState();
}

template <class Base>
void TLuAnimeButton<Base>::SetSelected(bool v) {
  if (v == selected_) return;
  selected_ = v;
  ChangedState();
}

template <class Base>
void TLuAnimeButton<Base>::SetAutoFocus(bool v) {
  autoFocus_ = v;
  focus_ = false;
  if (FocusShows()) ChangedState();
}

template <class Base>
void TLuAnimeButton<Base>::SetFocus(bool v) {
  if (autoFocus_) return;
  focus_ = v;
  if (FocusShows()) ChangedState();
}

template <class Base>
void TLuAnimeButton<Base>::CallOnClick() {
  if (enabled_) Base::CallOnClick();
}

// GetPressed must already be true on entry for the press to show here, since the group is picked
// before Base handles the event.
template <class Base>
void TLuAnimeButton<Base>::CallOnMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (DownShows()) ChangedState();
  Base::CallOnMouseDown(button, shift, x, y);
}

template <class Base>
void TLuAnimeButton<Base>::CallOnMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (DownShows()) ChangedState();
  Base::CallOnMouseUp(button, shift, x, y);
}

// The focus is recorded even when no group can show it, so frames added later can still bring it
// up.
template <class Base>
void TLuAnimeButton<Base>::CallOnMouseEnter() {
  if (autoFocus_) {
    focus_ = true;
    if (FocusShows()) ChangedState();
  }
  Base::CallOnMouseEnter();
}

template <class Base>
void TLuAnimeButton<Base>::CallOnMouseLeave() {
  if (autoFocus_) {
    focus_ = false;
    if (FocusShows()) ChangedState();
  }
  Base::CallOnMouseLeave();
}

// The group is picked last, from the state that Base::StatusClear leaves behind.
template <class Base>
void TLuAnimeButton<Base>::StatusClear() {
  if (autoFocus_) focus_ = false;
  Base::StatusClear();
  ChangedState();
}

// The member bodies are in this file and the header declares these instantiations extern, so a
// button over another base needs its own line here.
template class TLuAnimeButton<TLuRGBSimple>;
template class TLuAnimeButton<TLuRGBProgram>;
