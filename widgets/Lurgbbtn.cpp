/*
 * Shows a button as one run of blocks out of a picture strip and steps through that run on
 * animation ticks. Setters and mouse handlers store a flag or count and call ChangeState, which
 * jumps to the first block of the run StateRange works out. CallOnAnime asks StateRange again at
 * each step, so it also follows flags changed without ChangeState.
 */
#include "widgets/Lurgbbtn.h"

#include <algorithm>
#include <cstdint>
#include <limits>

const platform::TEnumNames kBtnAnimeTypeNames{
    {{"batWraparound", batWraparound}, {"batRoundtrip", batRoundtrip}}};

const platform::TClassInfo& TLuRGBBtn::StaticClass() {
  using T = TLuRGBBtn;
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T, TLuRGBPanel>("TLuRGBBtn")
          .Bool("Enabled", &T::GetEnabled, &T::SetEnabled)
          .Bool("Selected", &T::GetSelected, &T::SetSelected)
          .Int("PatNormal", &T::GetPatNormal, &T::SetPatNormal)
          .Int("PatFocus", &T::GetPatFocus, &T::SetPatFocus)
          .Int("PatSelected", &T::GetPatSelected, &T::SetPatSelected)
          .Int("PatDown", &T::GetPatDown, &T::SetPatDown)
          .Int("PatDisable", &T::GetPatDisable, &T::SetPatDisable)
          .Bool("AutoFocus", &T::GetAutoFocus, &T::SetAutoFocus)
          .Int("AnimeWait", &T::GetAnimeWait, &T::SetAnimeWait)
          .Enum("AnimeType", kBtnAnimeTypeNames, &T::GetAnimeType, &T::SetAnimeType)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBBtn)

TLuRGBBtn::TLuRGBBtn(TComponent* owner) : TLuRGBPanel(owner) {
  SetSizeX(98);
  SetSizeY(31);
}

TLuRGBBtn::TLuRGBBtn(TComponent* owner, TLuRGBPanel* parent) : TLuRGBPanel(owner, parent) {}

void TLuRGBBtn::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  ChangeState();
}

void TLuRGBBtn::SetSelected(bool v) {
  if (v == selected_) return;
  selected_ = v;
  ChangeState();
}

// Normal is the fallback in StateRange, so it has to keep at least one block.
void TLuRGBBtn::SetPatNormal(int n) {
  if (n <= 0) return;
  SetPat(kNormal, n);
}

void TLuRGBBtn::SetPat(int state, int n) {
  if (n < 0 || n == pat_[state]) return;
  pat_[state] = n;
  std::int64_t sum = 0;
  for (int p : pat_) sum += p;
  SetNumBlock(static_cast<int>(std::min<std::int64_t>(sum, std::numeric_limits<int>::max())));
  ChangeState();
}

void TLuRGBBtn::SetAutoFocus(bool v) {
  autoFocus_ = v;
  focus_ = false;
  if (pat_[kFocus] > 0) ChangeState();
}

void TLuRGBBtn::SetFocus(bool v) {
  if (autoFocus_) return;
  focus_ = v;
  if (pat_[kFocus] > 0) ChangeState();
}

void TLuRGBBtn::SetAnimeWait(int n) {
  if (n < 0 || n == animeWait_) return;
  animeWait_ = n;
}

void TLuRGBBtn::SetAnimeType(TBtnAnimeType t) {
  if (t == animeType_) return;
  animeType_ = t;
  // The backward branch of CallOnAnime does not look at the type, so without this a wraparound
  // button would first run back to its first block.
  if (t == batWraparound) animeForward_ = true;
}

// Disabled wins, then selected, down and focus; a selected button without selected blocks borrows
// the down run. The runs themselves lie in enum order: with counts 2, 3, 1, 1, 0 focus covers [2,
// 5) and down [6, 7).
void TLuRGBBtn::StateRange(int& start, int& end) const {
  int state = kNormal;
  if (!enabled_ && pat_[kDisable] > 0) {
    state = kDisable;
  } else if (selected_ && pat_[kSelected] > 0) {
    state = kSelected;
  } else if ((GetPressed() || selected_) && pat_[kDown] > 0) {
    state = kDown;
  } else if (focus_ && pat_[kFocus] > 0) {
    state = kFocus;
  }
  std::int64_t first = 0;
  for (int i = 0; i < state; ++i) first += pat_[i];
  const std::int64_t last = first + pat_[state];
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  start = static_cast<int>(std::min(first, kMax));
  end = static_cast<int>(std::min(last, kMax));
}

// animeForward_ may stay as it is: a leftover backward step from the first block falls below start
// and becomes start + 1, where a forward step would go too.
void TLuRGBBtn::ChangeState() {
  int start, end;
  StateRange(start, end);
  SetBlockIndex(start);
  animeCount_ = 0;
}

void TLuRGBBtn::CallOnClick() {
  if (enabled_) TLuRGBPanel::CallOnClick();
}

// GetPressed must already be true on entry for the down run to show here, as the state is read
// before the panel's handler runs.
void TLuRGBBtn::CallOnMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (pat_[kDown] > 0) ChangeState();
  TLuRGBPanel::CallOnMouseDown(button, shift, x, y);
}

void TLuRGBBtn::CallOnMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (pat_[kDown] > 0) ChangeState();
  TLuRGBPanel::CallOnMouseUp(button, shift, x, y);
}

// focus_ is kept even without focus blocks, so a PatFocus count set later shows it.
void TLuRGBBtn::CallOnMouseEnter() {
  if (autoFocus_) {
    focus_ = true;
    if (pat_[kFocus] > 0) ChangeState();
  }
  TLuRGBPanel::CallOnMouseEnter();
}

void TLuRGBBtn::CallOnMouseLeave() {
  if (autoFocus_) {
    focus_ = false;
    if (pat_[kFocus] > 0) ChangeState();
  }
  TLuRGBPanel::CallOnMouseLeave();
}

void TLuRGBBtn::StatusClear() {
  if (autoFocus_) focus_ = false;
  TLuRGBPanel::StatusClear();
}

void TLuRGBBtn::CallOnAnime() {
  if (!GetVisible()) return;
  if (++animeCount_ >= animeWait_) {
    animeCount_ = 0;
    int start, end;
    StateRange(start, end);
    int i;
    if (animeForward_) {
      i = GetBlockIndex() + 1;
      if (i >= end) {
        if (animeType_ == batWraparound) {
          i = start;
        } else {
          animeForward_ = false;
          // The last block is already on show, so the run [2, 5) plays 2, 3, 4, 3, 2, 3. A
          // one-block run gives start - 1 here, which the limits below bring back to start.
          i = end - 2;
        }
      }
    } else {
      i = GetBlockIndex() - 1;
      if (i < start) {
        animeForward_ = true;
        i = start + 1;
      }
    }
    // A state changed without ChangeState lands on its first block.
    if (i < start) i = start;
    if (i >= end) i = end - 1;
    if (i != GetBlockIndex()) SetBlockIndex(i);
  }
  TLuRGBPanel::CallOnAnime();
}
