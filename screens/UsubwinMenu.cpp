// The system menu of the sub-window unit: ten picture buttons over a
// darkened screen, faded in and out in eight steps, with a keyboard focus
// the owner moves and one notification per choice or cancel.
#include "game/Gamefunc.h"
#include "graphics/Lurgbbits.h"
#include "screens/Usubwin.h"

namespace {

// The darkening at rest, and its change and the buttons' per fade step.
constexpr int kMenuRestTone = 64;
// In eight steps the tone covers 8 * 8 = 64, from 64 to 128, and the opacity 8 * 16 = 128. Both
// ramps end exactly at their limits, so these steps and kMenuFadeSteps have to change together.
constexpr int kMenuToneStep = 8;
constexpr int kMenuOpacityStep = 16;
constexpr int kMenuFullOpacity = 128;

}  // namespace

// Hidden buttons are unusable as well as disabled ones, so the focus keys pass over both.
bool TSubWinUnit::MenuEntryUsable(int entry) const {
  const TLuRGBPBtn* b = MenuButton(entry);
  return b && b->GetVisible() && b->GetEnabled();
}

int TSubWinUnit::MenuEntryOf(TObject* sender) const {
  for (int i = 0; i < kMenuButtons; ++i)
    if (sender == menuBtn_[i]) return i;
  return -1;
}

// Disabling the focused entry leaves the focus on it; MenuChoose then does nothing, as it tests
// the entry again.
void TSubWinUnit::SetMenuEnabled(int entry, bool on) {
  if (entry < 0 || entry >= kMenuButtons) return;
  menuEnabled_[entry] = on;
  menuBtn_[entry]->SetEnabled(on);
}

// Takes effect at the next opening, not at once. An entry out of range means that the menu opens
// without a focus.
void TSubWinUnit::SetMenuDefaultFocus(int entry) {
  menuDefaultFocus_ = entry >= 0 && entry < kMenuButtons ? entry : -1;
}

// An entry out of range clears the focus, but one that is in range and unusable leaves the old
// focus standing. Every button is then told its state, so at most one holds the focus.
void TSubWinUnit::SetMenuFocus(int entry) {
  if (entry < 0 || entry >= kMenuButtons)
    menuFocus_ = -1;
  else if (MenuEntryUsable(entry))
    menuFocus_ = entry;
  for (int i = 0; i < kMenuButtons; ++i) menuBtn_[i]->SetFocus(i == menuFocus_);
}

void TSubWinUnit::MenuFocusUp() {
  if (menuState_ != wsIdle) return;
  // From no focus or entry 0 the search starts at the last button; from entry 4 it starts at 3.
  // The loop makes one full round at most, so it ends even when no button is usable.
  int candidate =
      menuFocus_ < 1 || menuFocus_ > kMenuButtons - 1 ? kMenuButtons - 1 : menuFocus_ - 1;
  for (int n = 0; n < kMenuButtons; ++n) {
    if (MenuEntryUsable(candidate)) {
      SetMenuFocus(candidate);
      return;
    }
    if (--candidate < 0) candidate = kMenuButtons - 1;
  }
}

void TSubWinUnit::MenuFocusDown() {
  if (menuState_ != wsIdle) return;
  // The mirror of MenuFocusUp: no focus or the last button starts the search at 0.
  int candidate = menuFocus_ < 0 || menuFocus_ > kMenuButtons - 2 ? 0 : menuFocus_ + 1;
  for (int n = 0; n < kMenuButtons; ++n) {
    if (MenuEntryUsable(candidate)) {
      SetMenuFocus(candidate);
      return;
    }
    if (++candidate >= kMenuButtons) candidate = 0;
  }
}

void TSubWinUnit::MenuChoose() {
  if (menuState_ != wsIdle || !MenuEntryUsable(menuFocus_)) return;
  PlaySystemSe(0);
  // The result is stored before the callback runs, so that the callback can read it. The menu
  // stays open until the owner calls HideMenu.
  menuResult_ = menuFocus_;
  if (menuCallback_.IsValid()) menuCallback_();
}

void TSubWinUnit::MenuCancel() {
  if (menuState_ != wsIdle) return;
  // -1 tells a cancel from a choice, since entries count from 0.
  menuResult_ = -1;
  PlaySystemSe(1);
  if (menuCallback_.IsValid()) menuCallback_();
}

// The focus is cleared first so that no button is highlighted during the fade. The default focus
// comes with wsIdle, the only state in which the menu takes input.
bool TSubWinUnit::ShowMenu(bool atOnce) {
  SetMenuFocus(-1);
  MenuWin->Show();
  if (atOnce) {
    menuState_ = wsIdle;
    SetMenuFocus(menuDefaultFocus_);
  } else {
    menuState_ = wsOpening;
    menuStep_ = 0;
  }
  MenuWin->SetModify();
  return IsMenuBusy();
}

bool TSubWinUnit::HideMenu(bool atOnce) {
  SetMenuFocus(-1);
  if (atOnce) {
    MenuWin->Hide();
    menuState_ = wsIdle;
  } else {
    menuState_ = wsClosing;
    menuStep_ = 0;
  }
  MenuWin->SetModify();
  return IsMenuBusy();
}

bool TSubWinUnit::MenuUpdate() {
  switch (menuState_) {
    case wsOpening:
      // menuStep_ counts up, and the state changes on the call after the last step, so eight steps
      // take nine updates.
      if (menuStep_ >= kMenuFadeSteps) {
        menuState_ = wsIdle;
        SetMenuFocus(menuDefaultFocus_);
      } else {
        ++menuStep_;
      }
      MenuWin->SetModify();
      break;
    case wsClosing:
      if (menuStep_ >= kMenuFadeSteps) {
        MenuWin->Hide();
        menuState_ = wsIdle;
      } else {
        ++menuStep_;
      }
      MenuWin->SetModify();
      break;
    default:
      break;
  }
  return IsMenuBusy();
}

// At step 4 of either fade the tone is 96, as 128 - 32 or 64 + 32, while the buttons stand at 64.
int TSubWinUnit::MenuTone() const {
  switch (menuState_) {
    case wsOpening:
      return kMenuFullOpacity - kMenuToneStep * menuStep_;
    case wsClosing:
      return kMenuRestTone + kMenuToneStep * menuStep_;
    default:
      return kMenuRestTone;
  }
}

int TSubWinUnit::MenuButtonOpacity() const {
  switch (menuState_) {
    case wsOpening:
      return kMenuOpacityStep * menuStep_;
    case wsClosing:
      return kMenuFullOpacity - kMenuOpacityStep * menuStep_;
    default:
      return kMenuFullOpacity;
  }
}

bool TSubWinUnit::MenuWinDraw(TObject*, TLuRGBBits* dest, int x, int y, int, int, int dx, int dy) {
  if (dest && dx > 0 && dy > 0) {
    // One tone goes into all three colour bytes, so 96 becomes 0x606060. The rectangle's far
    // corner is inclusive, hence the - 1.
    const unsigned long f = static_cast<unsigned long>(MenuTone());
    dest->ToneChange(x, y, x + dx - 1, y + dy - 1, f << 16 | f << 8 | f);
  }
  return true;
}

bool TSubWinUnit::MenuPanelDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                                int dx, int dy) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    DrawPanelBlock(panel, dest, x, y, sx, sy, dx, dy, MenuButtonOpacity());
  return true;
}

void TSubWinUnit::MenuBtnEnter(TObject* sender) {
  const int entry = MenuEntryOf(sender);
  if (menuState_ != wsIdle || !IsMenuEnabled(entry)) return;
  PlaySystemSe(3);
  SetMenuFocus(entry);
}

void TSubWinUnit::MenuBtnClick(TObject* sender) {
  const int entry = MenuEntryOf(sender);
  if (menuState_ != wsIdle || !IsMenuEnabled(entry)) return;
  // The focus must move first, because MenuChoose takes its result from menuFocus_.
  SetMenuFocus(entry);
  MenuChoose();
}

void TSubWinUnit::MenuMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  if (menuState_ == wsIdle && button == mbRight) MenuCancel();
}
