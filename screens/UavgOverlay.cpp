// The adventure scene's overlays: the hidden windows and the backlog (level
// 1), the system menu and the confirmations (level 2), the options,
// glossary and save screens swapped in with a rule-image transition (level
// 3), and the quick save and load into slot 0.
#include <algorithm>

#include "devices/Dinputu.h"
#include "devices/Luddraw.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Gameeffect.h"
#include "game/Gamef.h"
#include "game/Gamesave.h"
#include "game/Maint.h"
#include "graphics/Luscale.h"
#include "platform/Exception.h"
#include "screens/Commont.h"
#include "screens/Uavg.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udialog.h"
#include "screens/Udict.h"
#include "screens/Uexsel.h"
#include "screens/Usavemenu.h"
#include "screens/Ustage.h"
#include "screens/Usubwin.h"

namespace {

// The swaps' rule image and speed in percent.
constexpr const char* kSwapMask = "FadeMask07_Swirl.bmp";
constexpr int kSwapSpeed = 200;

// The notices of the quick save and load, in code page 932.
const char kQuickSaved[] =
    "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
const char kQuickSaveFailed[] =
    "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x5a\x81\x5b\x83\x75\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd";
const char kQuickLoadFailed[] =
    "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x8d\x81\x5b\x83\x68\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd";

constexpr int kSeError = 2;
constexpr int kSeFocus = 3;
constexpr int kSeMenuOpen = 4;

// Confirmation kinds: the dialog's message and the request on Yes.
struct TConfirmKind {
  int message;
  int request;
};
// AskConfirm indexes this table by its kind, so the row order is fixed by the callers: menu entry
// 8 asks kind 0 (title), entry 9 kind 1 (quit) and entry 5 kind 2 (jump). A further row also needs
// the range check in AskConfirm widened.
constexpr TConfirmKind kConfirmKinds[] = {
    {2, srTitle},  // "DlgMesTitle.png"
    {0, srQuit},   // "DlgMesExit.png"
    {4, srJump},   // "DlgMesAskJump.png"
};

// The screen frames of a swap until the transition engine takes them.
struct TSwapFrames {
  // Both pointers go back to null once StartSwap hands the bitmaps over, so the destructor frees
  // just what was never handed over, on whatever path the scope is left.
  TLuRGBBits* from = nullptr;
  TLuRGBBits* to = nullptr;
  TSwapFrames() = default;
  // A copy would free the same bitmaps a second time.
  TSwapFrames(const TSwapFrames&) = delete;
  TSwapFrames& operator=(const TSwapFrames&) = delete;
  ~TSwapFrames() {
    if (from && MemMan) RvMemDelete(MemMan, from);
    if (to && MemMan) RvMemDelete(MemMan, to);
  }
};

// The thumbnail MakeThumbnail made, freed with the scope.
struct TThumbnail {
  // May stay null: QuickSave then saves without a picture and there is nothing to free.
  TLuRGBBits* bits = nullptr;
  TThumbnail() = default;
  TThumbnail(const TThumbnail&) = delete;
  TThumbnail& operator=(const TThumbnail&) = delete;
  ~TThumbnail() {
    if (bits && MemMan) RvMemDelete(MemMan, bits);
  }
};

}  // namespace

// ---- Hidden windows ----------------------------------------------------------------------

bool TAvgUnit::HideWindows() {
  // Level 0 means that no overlay is open, so hiding never starts on top of the backlog, a menu or
  // a screen.
  if (!hideAllowed_ || overlayLevel_ != 0) return false;
  fastSkip_ = 0;
  if (subWin_->IsMesWinShown()) subWin_->HideMesWin(false);
  if (subWin_->IsNovelWinShown()) subWin_->HideNovelWin(false);
  if (subWin_->IsLogWinShown()) subWin_->HideLogWin(false);
  if (subWin_->IsSelWinShown()) subWin_->HideSelWin(false);
  // A holding date or time would stay over the picture the player asked
  // to see until its hold ran out: it slides out with the rest.
  if (subWin_->IsDateShown()) subWin_->FadeOutDate();
  if (subWin_->IsTimeShown()) subWin_->FadeOutTime();
  subWin_->HidePlace();
  subWin_->HideInfo();
  // hiddenState_ runs 1 (fading out), 2 (hidden), 3 (coming back), 0 (normal).
  // UpdateWindowOverlays makes the steps 1 to 2 and 3 to 0 when the fades end; backlogState_
  // follows the same scheme.
  hiddenState_ = 1;
  UpdateOverlayLevel();
  return true;
}

void TAvgUnit::ShowTextWindow() {
  // The game state's flag decides, not what the window shows at the moment: closing an overlay
  // must not bring up a text window that was not out in the story. ShowWindows and CloseBacklog
  // both rely on this.
  if (!GameStat.FTextShown) return;
  if (NovelMode())
    subWin_->ShowNovelWin(false);
  else
    subWin_->ShowMesWin(false);
}

void TAvgUnit::ShowWindows() {
  // A request that comes during the fade out (state 1), or with a confirmation on top (level 2),
  // is dropped rather than queued.
  if (overlayLevel_ > 1 || hiddenState_ != 2) return;
  ShowTextWindow();
  if (mode_ == avg::amChoice) subWin_->ShowSelWin(false);
  // The date and time panels do not come back.
  ClearDate(false);
  ClearTime(false);
  // The overlay still counts as open in state 3; the level is worked out again when the windows
  // have come to rest.
  hiddenState_ = 3;
  UpdateCursor();
}

// ---- Backlog -------------------------------------------------------------------------------

bool TAvgUnit::OpenBacklog() {
  if (!backlogAllowed_ || overlayLevel_ != 0) return false;
  fastSkip_ = 0;
  if (subWin_->IsMesWinShown()) subWin_->HideMesWin(false);
  if (subWin_->IsNovelWinShown()) subWin_->HideNovelWin(false);
  if (subWin_->IsSelWinShown()) subWin_->HideSelWin(false);
  backlogCount_ = GameStat.GetBacklogCount();
  // Three entries of four lines show at a time.
  backlogLastTop_ = backlogCount_ < 13 ? 0 : (backlogCount_ + 3) / 4 - 3;
  subWin_->SetLogRange(backlogLastTop_);
  // Opens on the newest entries. backlogCount_ and backlogLastTop_ must be set by now, as
  // ShowBacklogAt clamps and reads with them.
  ShowBacklogAt(backlogLastTop_);
  // -1 means that nothing was replayed in this opening, so that CloseBacklog leaves voice 1 alone.
  replayedEntry_ = -1;
  subWin_->ShowLogWin(false);
  backlogState_ = 1;
  UpdateOverlayLevel();
  return true;
}

void TAvgUnit::CloseBacklog() {
  if (overlayLevel_ > 1 || backlogState_ != 2) return;
  ShowTextWindow();
  subWin_->HideLogWin(false);
  if (mode_ == avg::amChoice) subWin_->ShowSelWin(false);
  // Stops voice 1 just when an entry was replayed from here; a voice that was already running when
  // the backlog opened, and was not replaced, plays on.
  if (replayedEntry_ >= 0) GameForm->StopVoice(1);
  backlogState_ = 3;
  UpdateCursor();
}

// Rebuilds the whole page from the entry top on. It does not move the window's scroll position:
// ScrollBacklog sets that itself, and OnBacklogPosition has just read it from the window.
void TAvgUnit::ShowBacklogAt(int top) {
  top = std::clamp(top, 0, backlogLastTop_);
  backlogTop_ = top;
  subWin_->ClearLogText();
  const TGameStat& g = GameStat;
  for (int i = 0; i < TSubWinUnit::kLogLines && top * 4 + i < backlogCount_; ++i) {
    const RvString line = g.GetBacklogLine(top * 4 + i);
    // An empty line adds no text but still gets its line break below. Entries thus keep their four
    // rows each, which the voice rows count on.
    if (!line.IsEmpty()) subWin_->AddLogText(line);
    if (i < TSubWinUnit::kLogLines - 1) subWin_->LogNewLine();
  }
  UpdateBacklogVoiceMark();
}

bool TAvgUnit::ScrollBacklog(int delta) {
  // Summed in 64 bits, so that a large delta cannot overflow before the clamp.
  const long long wanted = static_cast<long long>(backlogTop_) + delta;
  const int top = static_cast<int>(std::clamp<long long>(wanted, 0, backlogLastTop_));
  // False at either end of the log, which keeps the focus sound silent. From top 1 a delta of -3
  // still moves, to 0; the next one does not.
  if (top == backlogTop_) return false;
  ShowBacklogAt(top);
  subWin_->SetLogPos(top);
  return true;
}

// The entry is counted from the start of the backlog, not from the top of the page.
void TAvgUnit::ReplayBacklogVoice(int entry) {
  if (entry < 0 || entry >= TGameStat::BacklogBlocks) return;
  const int id = GameStat.GetBacklogVoice(entry * 4);
  // An entry without a voice leaves the current replay and its mark as they are.
  if (id < 0) return;
  replayedEntry_ = entry;
  GameForm->StopVoice(1);
  // The player asked for it: the voice switches are not consulted.
  PlayVoiceFile(1, static_cast<unsigned>(id), 0, 0);
  UpdateBacklogVoiceMark();
}

void TAvgUnit::UpdateBacklogVoiceMark() {
  // Turns the entry into a row of the visible page: entry 5 with top 4 is row 1. With top 6 it is
  // -1, scrolled out, and the icon is hidden though the voice plays on. ShowBacklogAt calls this
  // again after each change of page for that reason.
  const int row = replayedEntry_ - backlogTop_;
  if (replayedEntry_ >= 0 && row >= 0 && row < TSubWinUnit::kLogEntries &&
      GameForm->IsVoicePlaying(1))
    subWin_->ShowLogVoiceIcon(row);
  else
    subWin_->HideLogVoiceIcon();
}

void TAvgUnit::OnBacklogPosition() {
  // Positions reported while the backlog is still fading, or under a higher overlay, are ignored.
  if (overlayLevel_ <= 1 && backlogState_ == 2) ShowBacklogAt(subWin_->GetLogPos());
}

void TAvgUnit::OnBacklogClose() {
  if (overlayLevel_ == 1 && backlogState_ == 2) CloseBacklog();
}

bool TAvgUnit::LogWinEvent(int code) {
  switch (code) {
    case seLeftClick:
      OnLeftClick();
      return true;
    case seRightClick:
      OnRightClick();
      return true;
    case seMiddleClick:
      OnMiddleClick();
      return true;
    case seLogScroll:
      OnBacklogPosition();
      return true;
    case seClosed:
      OnBacklogClose();
      return true;
    case seLogVoice0:
    case seLogVoice1:
    case seLogVoice2:
      // The three voice codes must be consecutive, as their distance from seLogVoice0 is the row:
      // seLogVoice1 with top 4 replays entry 5.
      ReplayBacklogVoice(code - seLogVoice0 + backlogTop_);
      return true;
    default:
      return false;
  }
}

// The hidden windows and the backlog end their fades once every text
// window is idle.
void TAvgUnit::UpdateWindowOverlays() {
  // One busy window holds back both states, since opening and closing an overlay fade several
  // windows at once.
  const bool idle = !subWin_->IsMesWinBusy() && !subWin_->IsNovelWinBusy() &&
                    !subWin_->IsLogWinBusy() && !subWin_->IsSelWinBusy();
  if (!idle) return;
  for (std::uint8_t* state : {&hiddenState_, &backlogState_}) {
    // States 0 and 2 are at rest and pass through unchanged. The cursor changes on arriving at 2,
    // the overlay level on arriving back at 0.
    if (*state == 1) {
      *state = 2;
      UpdateCursor();
    } else if (*state == 3) {
      *state = 0;
      UpdateOverlayLevel();
    }
  }
}

void TAvgUnit::WindowOverlayInput(TDInputUnit* input) {
  // Just the settled state 2 takes input; keys pressed during a fade do nothing here.
  if (hiddenState_ == 0 && backlogState_ == 2) {
    if (input->IsButtonPush(1) || input->IsButtonPush(3) || input->IsButtonPush(8)) {
      CloseBacklog();
      return;
    }
    int delta = 0;
    const int dir = input->GetDirRepeat();
    // Buttons 4 and 5 move by a full page of three entries and win over a direction held at the
    // same time, which moves by one.
    if (input->IsButtonRepeat(4))
      delta = -3;
    else if (input->IsButtonRepeat(5))
      delta = 3;
    else if (dir == kDirUp)
      delta = -1;
    else if (dir == kDirDown)
      delta = 1;
    // The sound follows a real move, so holding a direction at the end of the log stays quiet.
    if (delta != 0 && ScrollBacklog(delta)) PlaySystemSe(kSeFocus);
  } else if (hiddenState_ == 2) {
    if (input->IsButtonPush(1) || input->IsButtonPush(2) || input->IsButtonPush(8) ||
        input->IsButtonPush(7))
      ShowWindows();
  }
}

// ---- System menu -------------------------------------------------------------------------

bool TAvgUnit::OpenSystemMenu() {
  if (!menuAllowed_ || overlayLevel_ != 0) return false;
  fastSkip_ = 0;
  // Refreshed before the menu shows, while overlayLevel_ is still 0: the entries depend on the
  // level and on the overlay bits.
  UpdateMenuEntries();
  subWin_->ShowMenu(false);
  PlaySystemSe(kSeMenuOpen);
  menuState_ = 1;
  UpdateOverlayLevel();
  return true;
}

void TAvgUnit::UpdateMenuEntries() {
  if (!subWin_) return;
  // Bits 0 and 2: an overlay of level 1 or of level 3 is open.
  const bool story =
      (mode_ == avg::amTimedWait || mode_ == avg::amClickWait || mode_ == avg::amTextWait) &&
      (overlayBits_ & 0x5) == 0;
  // Saving and options do not need the story to be waiting: in a choice, entries 0 and 3 to 6 are
  // off while 1, 2 and 7 follow their own permission flags.
  const bool belowScreens = overlayLevel_ < 3;
  for (int entry : {0, 3, 4, 5, 6}) subWin_->SetMenuEnabled(entry, story);
  subWin_->SetMenuEnabled(1, saveAllowed_ && belowScreens);
  subWin_->SetMenuEnabled(2, saveAllowed_ && belowScreens);
  subWin_->SetMenuEnabled(7, optionsAllowed_ && belowScreens);
  subWin_->SetMenuEnabled(8, true);
  subWin_->SetMenuEnabled(9, true);
}

void TAvgUnit::CloseSystemMenu() {
  if (overlayLevel_ > 2 || menuState_ != 2) return;
  subWin_->HideMenu(false);
  menuState_ = 3;
  UpdateCursor();
}

// Whatever the event, the menu just starts to close. The chosen entry is read later, in
// UpdateMenuOverlay, when the fade has ended.
void TAvgUnit::MenuWinEvent() {
  CloseSystemMenu();
}

void TAvgUnit::UpdateMenuOverlay() {
  if (subWin_->IsMenuBusy()) return;
  if (menuState_ == 1) {
    GameForm->RefreshPanelStatus();
    menuState_ = 2;
    UpdateCursor();
  } else if (menuState_ == 3) {
    // The menu must be off the overlay level before its action runs: HideWindows and OpenBacklog
    // demand level 0 and AskConfirm a level below 2, so they would refuse while the menu still
    // counted.
    menuState_ = 0;
    UpdateOverlayLevel();
    MenuAction(subWin_->GetMenuResult());
  }
}

void TAvgUnit::MenuAction(int entry) {
  switch (entry) {
    case 0:
      HideWindows();
      break;
    case 1:
      OpenSaveLoad(0);
      break;
    case 2:
      OpenSaveLoad(1);
      break;
    case 3:
      // Auto and skip exclude each other: toggling either one clears the other, even when the
      // toggle switches its own mode off.
      skip_ = 0;
      auto_ = !auto_;
      UpdateMesButtons();
      RestartAutoTimer();
      break;
    case 4:
      skip_ = !skip_;
      auto_ = 0;
      UpdateMesButtons();
      break;
    case 5:
      AskConfirm(2);
      break;
    case 6:
      OpenBacklog();
      break;
    case 7:
      OpenOptions();
      break;
    case 8:
      AskConfirm(0);
      break;
    case 9:
      AskConfirm(1);
      break;
    default:  // a cancel
      break;
  }
}

void TAvgUnit::MenuInput(TDInputUnit* input) {
  if (menuState_ != 2) return;
  if (input->IsButtonPush(0)) {
    subWin_->MenuChoose();
  } else if (input->IsButtonPush(1) || input->IsButtonPush(8)) {
    subWin_->MenuCancel();
  } else {
    const int dir = input->GetDirRepeat();
    if (dir == kDirUp) {
      PlaySystemSe(kSeFocus);
      subWin_->MenuFocusUp();
    } else if (dir == kDirDown) {
      PlaySystemSe(kSeFocus);
      subWin_->MenuFocusDown();
    }
  }
}

// ---- Confirmations -----------------------------------------------------------------------

bool TAvgUnit::AskConfirm(int kind) {
  if (kind < 0 || kind > 2) return false;
  // The dialog is shared, so one that is already active is left to its user. Level 1 is accepted:
  // a confirmation can open over the backlog or the hidden windows.
  if (!menuAllowed_ || overlayLevel_ >= 2 || !DlgUnit || DlgUnit->IsActive()) return false;
  fastSkip_ = 0;
  dialogKind_ = kind;
  DlgUnit->Setup(TDlgUnit::kModeNoFocus, kConfirmKinds[kind].message);
  DlgUnit->SetCallback(RvMethodCallback1<TAvgUnit, bool, int>(this, &TAvgUnit::DlgEvent));
  DlgUnit->Show();
  // The dialog goes straight to the open state; unlike the menu it has no fade states to wait for
  // here.
  dialogState_ = 2;
  UpdateOverlayLevel();
  return true;
}

bool TAvgUnit::DlgEvent(int code) {
  // Other codes are reported as handled without doing anything.
  if (code == seClosed) ConfirmClosed();
  return true;
}

void TAvgUnit::ConfirmClosed() {
  if (overlayLevel_ > 2 || dialogState_ != 2 || !DlgUnit) return;
  DlgUnit->Hide();
  // The callback is taken off so that later events of the shared dialog no longer reach this
  // scene.
  DlgUnit->SetCallback({});
  dialogState_ = 0;
  UpdateOverlayLevel();
  // Posted after the state is back to 0, so the confirmation no longer counts as an overlay. Yes
  // on kind 1 posts srQuit; No posts nothing and the scene goes on.
  if (DlgUnit->GetResult()) Post(kConfirmKinds[dialogKind_].request);
  UpdateCursor();
}

// ---- Swaps of the options, glossary and save screens --------------------------------------

namespace {

// The old picture of a swap: the screen as it shows now.
void CaptureOld(TSwapFrames& frames) {
  // Both bitmaps are made here, but this one alone is filled now; the other waits for StartSwap,
  // after the panels have changed.
  frames.from = CreateScreenBits();
  frames.to = CreateScreenBits();
  GameForm->FullRedraw();
  GameForm->CaptureScreen(frames.from);
}

// The new picture from the panels, and the transition between the two
// started with the scene's draw hooks in place of the panel tree; false
// (the frames and the rule freed) when it cannot start.
bool StartSwap(TSwapFrames& frames, TAvgUnit* scene) {
  // Must run after the caller has attached and detached its panels, as it draws the tree as it
  // stands.
  GameForm->CapturePanels(frames.to);
  try {
    GameForm->LoadFadeMask(kSwapMask);
  } catch (const Exception&) {
    // A rule image that cannot be read swaps without the effect.
  } catch (const EGameErr&) {
  }
  // Catches both ways of failing: an exception swallowed above and a load that ended without a
  // mask. The frames still belong to the caller's TSwapFrames, which frees them.
  if (!GameForm->GetEffectMan().FadeMask().Loaded()) {
    GameForm->ReleaseFadeMask();
    return false;
  }
  TLuRGBBits* const from = frames.from;
  TLuRGBBits* const to = frames.to;
  frames.from = frames.to = nullptr;  // the form's from here, whatever it answers
  if (!GameForm->PrepareTransition(etRuleWipe, from, to, kSwapSpeed)) {
    GameForm->ReleaseFadeMask();
    return false;
  }
  // From here the hooks draw the screen. Whatever ends the transition has to undo this: StepSwap
  // in the normal course, EndOverlays when the scene breaks off.
  GameForm->SetPanelVisible(false);
  GameForm->SetFullDrawHook(RvMethodCallback2<TAvgUnit, void, DirectX::TDSurface*, int>(
      scene, &TAvgUnit::TransitionDraw));
  GameForm->SetDirtyDrawHook(
      RvMethodCallback3<TAvgUnit, void, DirectX::TDSurface*, int, RvRectSet*>(
          scene, &TAvgUnit::TransitionDrawRect));
  GameForm->ResetTicks();
  return true;
}

}  // namespace

void TAvgUnit::TransitionDraw(DirectX::TDSurface* surface, int y) {
  // No dirty list: the full draw covers the whole surface, while the hook below hands on the list
  // it is given.
  GameForm->DrawTransition(surface, y, nullptr);
}

void TAvgUnit::TransitionDrawRect(DirectX::TDSurface* surface, int y, RvRectSet* dirty) {
  GameForm->DrawTransition(surface, y, dirty);
}

// Drives one swap in either direction; state 1 is a screen coming in, 3 one going out. In the
// resting states 0 and 2 it returns at once, so UpdateSwaps can call it for all three screens.
void TAvgUnit::StepSwap(std::uint8_t& state, TLuRGBPanel* shown, int ticks) {
  if (state != 1 && state != 3) return;
  if (!GameForm->IsTransitionIdle()) {
    GameForm->AdvanceTransition(ticks);
    return;
  }
  // Takes back what StartSwap set up: the panel tree draws again before the transition and its
  // rule image are dropped.
  GameForm->SetPanelVisible(true);
  GameForm->SetFullDrawHook({});
  GameForm->SetDirtyDrawHook({});
  GameForm->ClearTransition();
  GameForm->ReleaseFadeMask();
  if (state == 1) {
    // The panel now at the front is marked as changed so that it is drawn anew after the
    // transition's last picture. The save screen passes null and skips this.
    if (shown) shown->SetModify();
    state = 2;
    UpdateCursor();
  } else {
    state = 0;
    UpdateOverlayLevel();
    AvgPanel->SetModify();
  }
}

// Breaks off the swaps, the screens and the confirmation at once, with no effect and no request
// posted. It does not put AvgPanel back, and the hidden, backlog and menu states are not touched.
void TAvgUnit::EndOverlays() {
  if (!GameForm) return;
  // Just states 1 and 3 have a transition and hooks in place; a screen at rest has none to remove.
  if (optionsState_ == 1 || optionsState_ == 3 || glossaryState_ == 1 || glossaryState_ == 3 ||
      saveState_ == 1 || saveState_ == 3) {
    GameForm->SetFullDrawHook({});
    GameForm->SetDirtyDrawHook({});
    GameForm->ClearTransition();
    GameForm->ReleaseFadeMask();
    GameForm->SetPanelVisible(true);
  }
  if (optionsState_ != 0 && ConfigMenu) GameForm->DetachPanel(ConfigMenu->ConfigPanel);
  if (glossaryState_ != 0 && dict_) GameForm->DetachPanel(dict_->DictWin);
  if (saveState_ != 0 && SaveMenu) {
    GameForm->DetachPanel(SaveMenu->SaveMenuWin);
    SaveMenu->Close();
  }
  if (dialogState_ != 0 && DlgUnit) DlgUnit->SetCallback({});
  optionsState_ = glossaryState_ = saveState_ = dialogState_ = 0;
}

void TAvgUnit::UpdateSwaps(int ticks) {
  StepSwap(optionsState_, ConfigMenu ? ConfigMenu->ConfigPanel : nullptr, ticks);
  StepSwap(glossaryState_, dict_->DictWin, ticks);
  StepSwap(saveState_, nullptr, ticks);
}

// The state must be one of the members that UpdateOverlayLevel reads. The order is fixed: picture
// of the old screen, change of panels, picture of the new one, transition.
void TAvgUnit::SwapIn(std::uint8_t& state, const std::function<void()>& change) {
  state = 0;
  UpdateOverlayLevel();
  fastSkip_ = 0;
  TSwapFrames frames;
  CaptureOld(frames);
  change();
  if (StartSwap(frames, this)) {
    state = 1;
    UpdateOverlayLevel();
  } else {
    // Without a transition the screen counts as fully open at once, and no later StepSwap is
    // needed.
    state = 2;
    UpdateOverlayLevel();
    UpdateCursor();
  }
}

// With immediate set the panels change without the effect and the state is 0 on return, so the
// caller can open another screen straight away.
void TAvgUnit::SwapOut(std::uint8_t& state, bool immediate, const std::function<void()>& change) {
  if (overlayLevel_ >= 4 || state != 2) return;
  TSwapFrames frames;
  if (!immediate) CaptureOld(frames);
  // Runs on both paths, and before StartSwap, which captures its result.
  change();
  // With immediate set the frames are still null; the short circuit keeps them from StartSwap. A
  // transition that fails to start ends like an immediate close.
  if (!immediate && StartSwap(frames, this)) {
    state = 3;
    UpdateCursor();
    return;
  }
  state = 0;
  UpdateOverlayLevel();
  UpdateCursor();
}

bool TAvgUnit::OpenOptions() {
  if (!optionsAllowed_ || overlayLevel_ > 2 || !ConfigMenu) return false;
  SwapIn(optionsState_, [this] {
    // The options replace the scene's panel, so CloseOptions has to attach it again. The menu is
    // opened before its panel joins the tree and is captured.
    GameForm->DetachPanel(AvgPanel);
    ConfigMenu->Open();
    GameForm->AttachPanel(ConfigMenu->ConfigPanel);
  });
  return true;
}

void TAvgUnit::CloseOptions(bool immediate) {
  SwapOut(optionsState_, immediate, [this] {
    if (ConfigMenu) GameForm->DetachPanel(ConfigMenu->ConfigPanel);
    GameForm->AttachPanel(AvgPanel);
  });
}

bool TAvgUnit::OpenDictionary() {
  if (!glossaryAllowed_ || overlayLevel_ > 2) return false;
  // Put out before SwapIn, so that the old picture of the transition is already without the sign.
  subWin_->SetDictSign(false);
  SwapIn(glossaryState_, [this] {
    const TGameStat& g = GameStat;
    dict_->Open(1, g.FDictEntry, g.FDictPrev);
    // The two terms count as seen.
    SystemStat.SetDictFlag(g.FDictEntry, true);
    SystemStat.SetDictFlag(g.FDictPrev, true);
    GameForm->DetachPanel(AvgPanel);
    GameForm->AttachPanel(dict_->DictWin);
  });
  return true;
}

void TAvgUnit::CloseDictionary(bool immediate) {
  SwapOut(glossaryState_, immediate, [this] {
    GameForm->DetachPanel(dict_->DictWin);
    GameForm->AttachPanel(AvgPanel);
  });
}

TLuRGBBits* TAvgUnit::ThumbnailSource() const {
  // The stage without the windows, or the extra selection's picture.
  TLuRGBPanel* panel = mode_ == avg::amExSel ? exSel_->ExSelWin : stage_->StagePanel;
  // Null when there is no panel; QuickSave hands that on to MakeThumbnail and copes with getting
  // no thumbnail.
  return panel ? panel->GetImage() : nullptr;
}

bool TAvgUnit::OpenSaveLoad(int mode) {
  if (!saveAllowed_ || overlayLevel_ > 2 || !SaveMenu) return false;
  // 0 saves and 1 loads. FinishLoad and SaveMenuEvent read it later to tell which of the two
  // screens is open.
  saveMode_ = mode;
  SwapIn(saveState_, [this, mode] {
    // The scene stays under the save screen.
    SaveMenu->Open(mode, mode == 1 ? nullptr : ThumbnailSource());
    GameForm->AttachPanel(SaveMenu->SaveMenuWin);
  });
  return true;
}

void TAvgUnit::CloseSaveLoad(bool immediate) {
  SwapOut(saveState_, immediate, [] {
    if (!SaveMenu) return;
    GameForm->DetachPanel(SaveMenu->SaveMenuWin);
    SaveMenu->Close();
  });
}

void TAvgUnit::FinishLoad() {
  // A decision on the save screen leaves it open; just a load goes on from here.
  if (saveMode_ != 1) return;
  // Closed without the effect, so the save panel is already detached when the request is posted.
  CloseSaveLoad(true);
  Post(srLoaded);
}

// ---- The screens' events ------------------------------------------------------------------

bool TAvgUnit::ConfigMenuEvent(int code) {
  // Events during a swap, in either direction, are turned down.
  if (optionsState_ != 2) return false;
  // The settings are stored and applied on every accepted event, before the code is looked at, so
  // leaving by any button keeps the changes.
  SaveUserConfig(UserConfig);
  subWin_->SetMesTrans(UserConfig.MesBoxTrans);
  if (mode_ == avg::amClickWait && auto_) RestartAutoTimer();
  if (UserConfig.SimpleDisplay) stage_->ResetMotion();
  if (!UserConfig.ShowPlaceName) subWin_->HidePlace();
  switch (code) {
    case seClosed:
      CloseOptions(false);
      break;
    case seGoSave:
    case seGoLoad:
      // Tested before closing: OpenSaveLoad would refuse otherwise, and the options would be gone
      // with nothing in their place.
      if (saveAllowed_) {
        // The immediate close brings the options' state to 0 first, as OpenSaveLoad turns down a
        // level above 2. SaveMenuEvent changes screens in the same way.
        CloseOptions(true);
        OpenSaveLoad(code == seGoSave ? 0 : 1);
      }
      break;
    case seGoTitle:
      Post(srTitle);
      break;
    case seQuit:
      Post(srQuit);
      break;
    default:
      break;
  }
  return true;
}

bool TAvgUnit::SaveMenuEvent(int code) {
  if (saveState_ != 2) return false;
  switch (code) {
    case seDecided:
      FinishLoad();
      break;
    case seClosed:
      CloseSaveLoad(false);
      break;
    case seGoSave:
      // A request for the mode that is already open does nothing; the other mode closes the screen
      // and opens it anew.
      if (saveMode_ == 1) {
        CloseSaveLoad(true);
        OpenSaveLoad(0);
      }
      break;
    case seGoLoad:
      if (saveMode_ == 0) {
        CloseSaveLoad(true);
        OpenSaveLoad(1);
      }
      break;
    case seGoOptions:
      if (optionsAllowed_) {
        CloseSaveLoad(true);
        OpenOptions();
      }
      break;
    case seGoTitle:
      Post(srTitle);
      break;
    case seQuit:
      Post(srQuit);
      break;
    default:
      break;
  }
  return true;
}

bool TAvgUnit::DictEvent(int code) {
  if (glossaryState_ != 2) return false;
  if (code == seClosed) CloseDictionary(false);
  return true;
}

bool TAvgUnit::ExSelEvent(int code) {
  switch (code) {
    case seLeftClick:
      OnLeftClick();
      return true;
    case seRightClick:
      OnRightClick();
      return true;
    case seDecided:
      OnExSelChosen();
      return true;
    case seClosed:
      OnExSelDone();
      return true;
    case seGoSave:
      OnExSelSave();
      return true;
    case seGoLoad:
      OnExSelLoad();
      return true;
    case seGoOptions:
      OnExSelOptions();
      return true;
    default:
      return false;
  }
}

void TAvgUnit::OnExSelChosen() {
  // Accepted in amReserved as well as in the waiting mode, but not under an overlay.
  if (overlayLevel_ == 0 && (mode_ == avg::amReserved || mode_ == avg::amExSel)) ChooseExSelect();
}

void TAvgUnit::OnExSelDone() {
  if (overlayLevel_ != 0) return;
  // A decision reported before the scene waited on it (a restored wait opens
  // the window at once, before the mode is set) found no waiting mode: it
  // is taken now, or the window would report that it is done forever to a
  // scene that never chose.
  if (mode_ == avg::amExSel && exSel_->GetResult() >= 0) ChooseExSelect();
  // Not an else: if the choice above has already moved the mode to amExSelChosen, the selection
  // ends in this same call.
  if (mode_ == avg::amExSelChosen) EndExSelect();
}

void TAvgUnit::OnExSelSave() {
  if (overlayLevel_ == 0 && menuAllowed_ && saveAllowed_) QuickSave();
}

void TAvgUnit::OnExSelLoad() {
  if (overlayLevel_ == 0 && menuAllowed_ && saveAllowed_) QuickLoad();
}

void TAvgUnit::OnExSelOptions() {
  // Stricter than OpenOptions itself, which accepts up to level 2: from the selection no overlay
  // may be open.
  if (overlayLevel_ == 0 && menuAllowed_ && optionsAllowed_) OpenOptions();
}

// ---- Quick save and load ------------------------------------------------------------------

bool TAvgUnit::QuickSave() {
  if (overlayLevel_ != 0 || !menuAllowed_ || !saveAllowed_) return false;
  TThumbnail thumbnail;
  // Taken from the stage or the selection picture, so message windows do not appear in the slot's
  // thumbnail.
  thumbnail.bits = MakeThumbnail(ThumbnailSource());
  const bool saved = thumbnail.bits ? SaveGame(0, thumbnail.bits) : SaveGame(0);
  if (saved) {
    ShowNotice(RvString(kQuickSaved));
  } else {
    ShowNotice(RvString(kQuickSaveFailed));
    PlaySystemSe(kSeError);
  }
  // True means that the request was taken up, not that the save worked; the notice tells the
  // player which. QuickLoad answers in the same way.
  return true;
}

bool TAvgUnit::QuickLoad() {
  if (overlayLevel_ != 0 || !menuAllowed_ || !saveAllowed_) return false;
  if (LoadGame(0)) {
    // Posted just on success; a failed load shows its notice and the scene carries on.
    Post(srLoaded);
  } else {
    ShowNotice(RvString(kQuickLoadFailed));
    PlaySystemSe(kSeError);
  }
  return true;
}

void TAvgUnit::ShowNotice(const RvString& text) {
  // The text is kept besides being shown, so the last notice stays known after the panel has gone.
  lastNotice_ = text;
  subWin_->ShowInfo(text);
}
