// The script engine's commands for the stage: the background, the
// characters, who speaks, and the stage effects.
//
// The script prepares a pending stage with any number of Set commands and
// commits it in one step: Fade and its kin with a transition of the whole
// stage, ActionChar and the commands that end in it with the characters'
// own moves. The character planner turns each character command into moves
// on the pending table; the shown stage changes only at a commit.
#include <algorithm>
#include <iterator>

#include "script/Scrchar.h"
#include "script/Scripte.h"
#include "script/Scripthost.h"

namespace {

using avgchar::IsModeCode;
using avgchar::IsMotionCode;
using avgchar::IsSelectorCode;
using avgchar::IsSlotCode;
using avgchar::kModeFixed;
using avgchar::kModeRelayout;

constexpr int kWhite = 998;
constexpr int kBlack = 999;
constexpr int kChangeEffect = 2;
constexpr int kAutoEnter = 0x260;
constexpr int kAutoLeave = 0x270;
constexpr int kSpeakers = TScriptEngine::kSpeakerCount;

// A motion's low byte, whatever lies above bit 15.
int MotionLow(int code) {
  return code & 0xFF;
}

// The motions that a Show accepts: not the ones that only leave.
bool IsEnteringMotion(int code) {
  const int low = MotionLow(code);
  return IsMotionCode(code) && low != 0x08 && low != 0x18 && low != 0x30 && low != 0x70;
}

// The motions that Hide, Move and MoveAll accept: not the ones that only
// enter.
bool IsLeavingMotion(int code) {
  const int low = MotionLow(code);
  return IsMotionCode(code) && low != 0x20 && low != 0x60;
}

}  // namespace

void TScriptEngine::AddStageCommands(HandlerTable& t) {
  t[0x99] = &TScriptEngine::CmdSetBg;
  t[0x9A] = &TScriptEngine::CmdSetWhite;
  t[0x9B] = &TScriptEngine::CmdSetBlack;
  t[0x9C] = &TScriptEngine::CmdFade;
  t[0x9D] = &TScriptEngine::CmdFadeBg;
  t[0x9E] = &TScriptEngine::CmdWhiteOut;
  t[0x9F] = &TScriptEngine::CmdBlackOut;
  t[0xA0] = &TScriptEngine::CmdFadeSpeed;
  t[0xA1] = &TScriptEngine::CmdActionChar;
  t[0xA2] = &TScriptEngine::CmdSetShowChar;
  t[0xA3] = &TScriptEngine::CmdShowCharLK;
  t[0xA4] = &TScriptEngine::CmdShowCharUL;
  t[0xA5] = &TScriptEngine::CmdSetHideChar;
  t[0xA6] = &TScriptEngine::CmdHideCharLK;
  t[0xA7] = &TScriptEngine::CmdHideCharUL;
  t[0xA8] = &TScriptEngine::CmdSetMoveChar;
  t[0xA9] = &TScriptEngine::CmdMoveCharLK;
  t[0xAA] = &TScriptEngine::CmdMoveCharUL;
  t[0xAB] = &TScriptEngine::CmdAllMoveChar;
  t[0xAC] = &TScriptEngine::CmdAllHideChar;
  t[0xAD] = &TScriptEngine::CmdSetChangeChar;
  t[0xAE] = &TScriptEngine::CmdChangeChar;
  t[0xAF] = &TScriptEngine::CmdSetPriority;
  t[0xB0] = &TScriptEngine::CmdEffect;
  t[0xB5] = &TScriptEngine::CmdSpeakPos;
  t[0xB6] = &TScriptEngine::CmdSpeakPosAll;
  t[0xB7] = &TScriptEngine::CmdSpeakClear;
  t[0xB8] = &TScriptEngine::CmdSpeakOn;
  t[0xB9] = &TScriptEngine::CmdSpeakOff;
  t[0xBA] = &TScriptEngine::CmdSpeakChar;
}

// ---- Commits -----------------------------------------------------------------------

template <class Operation>
void TScriptEngine::PlanChars(Operation operation) {
  TGameStat& g = *ctx_.game;
  TAvgCharPlan plan(g.FCharNext, g.FSpeakNext);
  if (operation(plan)) plan.Apply(g.FCharNext, g.FSpeakNext);
}

void TScriptEngine::CommitChars() {
  TGameStat& g = *ctx_.game;
  g.FCharNow = g.FCharNext;
  std::copy(std::begin(g.FSpeakNext), std::end(g.FSpeakNext), g.FSpeakNow);
  g.FPriorityNow = g.FPriorityNext;
  if (Visible()) host_->ActionChar();
  g.FCharNext.ClearMoves();
  yield_ = true;
}

void TScriptEngine::CommitStage(int effect) {
  TGameStat& g = *ctx_.game;
  g.FBgNow = g.FBgNext;
  g.FCharNow = g.FCharNext;
  std::copy(std::begin(g.FSpeakNext), std::end(g.FSpeakNext), g.FSpeakNow);
  g.FPriorityNow = g.FPriorityNext;
  // Event pictures 500..699 open their album entries.
  const int picture = g.FBgNow % 1000;
  if (picture >= 500 && picture <= 699) ctx_.system->SetAlbumFlag(picture - 500);
  if (Visible()) host_->FadeStage(effect);
  g.FCharNext.ClearMoves();
  g.FFadeSpeed = 100;
  RefreshRainSound();
  yield_ = true;
}

// ---- Background --------------------------------------------------------------------

void TScriptEngine::CmdSetBg() {
  ctx_.game->FBgNext = Pop();
}
void TScriptEngine::CmdSetWhite() {
  ctx_.game->FBgNext = kWhite;
}
void TScriptEngine::CmdSetBlack() {
  ctx_.game->FBgNext = kBlack;
}
void TScriptEngine::CmdFade() {
  CommitStage(Pop());
}
void TScriptEngine::CmdFadeBg() {
  const int effect = Pop();
  ctx_.game->FBgNext = Pop();
  CommitStage(effect);
}
void TScriptEngine::CmdWhiteOut() {
  const int effect = Pop();
  ctx_.game->FBgNext = kWhite;
  CommitStage(effect);
}
void TScriptEngine::CmdBlackOut() {
  const int effect = Pop();
  ctx_.game->FBgNext = kBlack;
  CommitStage(effect);
}
void TScriptEngine::CmdFadeSpeed() {
  const int v = Pop();
  ctx_.game->FFadeSpeed = v <= 0 ? 1 : v;
}

// ---- Characters --------------------------------------------------------------------

void TScriptEngine::CmdActionChar() {
  CommitChars();
}

// SetShowChar is written (id, slot, motion, mode); the planner's Show takes
// the mode before the motion.
void TScriptEngine::CmdSetShowChar() {
  const int mode = Pop();
  const int motion = Pop();
  const int slot = Pop();
  const int id = Pop();
  if (id < 0 || !IsSlotCode(slot) || !IsEnteringMotion(motion) || !IsModeCode(mode)) return;
  PlanChars([&](TAvgCharPlan& plan) { return plan.Show(id, slot, mode, motion); });
}

void TScriptEngine::ShowChar(int mode) {
  const int slot = Pop();
  const int id = Pop();
  if (id >= 0 && IsSlotCode(slot)) {
    PlanChars([&](TAvgCharPlan& plan) { return plan.Show(id, slot, mode, kAutoEnter); });
  }
  // The moves planned before are carried out whatever this one did.
  CommitChars();
}
void TScriptEngine::CmdShowCharLK() {
  ShowChar(kModeRelayout);
}
void TScriptEngine::CmdShowCharUL() {
  ShowChar(kModeFixed);
}

void TScriptEngine::CmdSetHideChar() {
  const int mode = Pop();
  const int motion = Pop();
  const int selector = Pop();
  if (!IsSelectorCode(selector) || !IsLeavingMotion(motion) || !IsModeCode(mode)) return;
  PlanChars([&](TAvgCharPlan& plan) { return plan.Hide(selector, motion, mode); });
}

void TScriptEngine::HideChar(int mode) {
  const int selector = Pop();
  if (IsSelectorCode(selector)) {
    PlanChars([&](TAvgCharPlan& plan) { return plan.Hide(selector, kAutoLeave, mode); });
  }
  CommitChars();
}
void TScriptEngine::CmdHideCharLK() {
  HideChar(kModeRelayout);
}
void TScriptEngine::CmdHideCharUL() {
  HideChar(kModeFixed);
}

namespace {

bool IsMoveTarget(int target) {
  return IsSlotCode(target) || IsLeavingMotion(target);
}

}  // namespace

void TScriptEngine::CmdSetMoveChar() {
  const int mode = Pop();
  const int target = Pop();
  const int selector = Pop();
  if (!IsSelectorCode(selector) || !IsMoveTarget(target) || !IsModeCode(mode)) return;
  PlanChars([&](TAvgCharPlan& plan) { return plan.Move(selector, target, mode); });
}

void TScriptEngine::MoveChar(int mode) {
  const int target = Pop();
  const int selector = Pop();
  if (IsSelectorCode(selector) && IsMoveTarget(target)) {
    PlanChars([&](TAvgCharPlan& plan) { return plan.Move(selector, target, mode); });
  }
  CommitChars();
}
void TScriptEngine::CmdMoveCharLK() {
  MoveChar(kModeRelayout);
}
void TScriptEngine::CmdMoveCharUL() {
  MoveChar(kModeFixed);
}

void TScriptEngine::CmdAllMoveChar() {
  const int motion = Pop();
  if (IsLeavingMotion(motion)) {
    PlanChars([&](TAvgCharPlan& plan) { return plan.MoveAll(motion); });
  }
  CommitChars();
}

void TScriptEngine::CmdAllHideChar() {
  PlanChars([](TAvgCharPlan& plan) { return plan.HideAll(); });
  CommitChars();
}

void TScriptEngine::CmdSetChangeChar() {
  const int id = Pop();
  const int selector = Pop();
  if (!IsSelectorCode(selector) || id < 0) return;
  PlanChars([&](TAvgCharPlan& plan) { return plan.Change(selector, id); });
}

void TScriptEngine::CmdChangeChar() {
  const int id = Pop();
  const int selector = Pop();
  if (IsSelectorCode(selector) && id >= 0) {
    PlanChars([&](TAvgCharPlan& plan) { return plan.Change(selector, id); });
  }
  CommitStage(kChangeEffect);
}

void TScriptEngine::CmdSetPriority() {
  const int p = Pop();
  if (p >= 0 && p <= 3) ctx_.game->FPriorityNext = p;
}

void TScriptEngine::CmdEffect() {
  const int kind = Pop();
  if (Visible()) host_->StartEffect(static_cast<unsigned>(kind));
  yield_ = true;
}

// ---- Speakers ----------------------------------------------------------------------

// Both the committed and the pending flags, then the scene re-applies the
// mouths.
void TScriptEngine::SetSpeakFlags(const bool (&on)[TAvgCharTable::Slots]) {
  TGameStat& g = *ctx_.game;
  for (int i = 0; i < TAvgCharTable::Slots; ++i) g.FSpeakNow[i] = g.FSpeakNext[i] = on[i] ? 1 : 0;
  if (Visible()) host_->SpeakOff();
}

// One flag per slot compared with the slot's low four bits: 9..15 match no
// slot and clear them all.
void TScriptEngine::CmdSpeakPos() {
  const int slot = Pop() & 0xF;
  bool on[TAvgCharTable::Slots];
  for (int i = 0; i < TAvgCharTable::Slots; ++i) on[i] = i == slot;
  SetSpeakFlags(on);
}

void TScriptEngine::CmdSpeakPosAll() {
  bool on[TAvgCharTable::Slots];
  std::fill(std::begin(on), std::end(on), true);
  SetSpeakFlags(on);
}

void TScriptEngine::CmdSpeakClear() {
  const bool on[TAvgCharTable::Slots] = {};
  SetSpeakFlags(on);
}

void TScriptEngine::CmdSpeakOn() {
  const int ms = Pop();
  if (Visible()) host_->SpeakOn(ms < 0 ? 0 : ms);
}

void TScriptEngine::CmdSpeakOff() {
  if (Visible()) host_->SpeakOff();
}

// Every shown slot whose character graphic belongs to the speaker.
void TScriptEngine::CmdSpeakChar() {
  const TGameStat& g = *ctx_.game;
  const int speaker = Pop();
  bool on[TAvgCharTable::Slots];
  for (int i = 0; i < TAvgCharTable::Slots; ++i) {
    const int id = g.FCharNow.FShowId[i];
    on[i] = speaker >= 0 && id >= 0 && id < kSpeakers && GetSpeaker(id) == speaker;
  }
  SetSpeakFlags(on);
}
