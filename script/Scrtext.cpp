// The script engine's commands for text, waits, choices, movies, the cursor
// and story control, and the text step that hands a pending message to the
// scene piece by piece.
//
// Every command pops its arguments (the last one first), changes the game
// state, and calls the scene only while the engine runs visibly, so that a
// silent run leaves the same state as a visible one.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "script/Scripte.h"
#include "script/Scripthost.h"

namespace {

constexpr int kMaxTextSpeed = 3000;
// The album flags of the movies: the opening, the ending, then movie n at
// n + 181.
constexpr int kOpeningFlag = 180;
constexpr int kEndingFlag = 181;
// The album ids 500..699 of SetAlbum are flags 0..199.
constexpr int kAlbumIdFirst = 500;
constexpr int kAlbumIdLast = 699;

constexpr int kDictEvery = 0;
constexpr int kDictNew = 1;

// "【" in code page 932: a piece that starts with it is a speaker's name.
constexpr char kNameBracket[] = "\x81\x79";

}  // namespace

int TScriptEngine::Pop() {
  return ctx_.game->Pop();
}

void TScriptEngine::Push(int value) {
  ctx_.game->Push(value);
}

void TScriptEngine::AddTextCommands(HandlerTable& t) {
  t[0x40] = &TScriptEngine::CmdText;
  t[0x41] = &TScriptEngine::CmdNewLine;
  t[0x42] = &TScriptEngine::CmdNewPage;
  t[0x43] = &TScriptEngine::CmdTextShow;
  t[0x44] = &TScriptEngine::CmdTextHide;
  t[0x45] = &TScriptEngine::CmdTextSpeed;
  t[0x46] = &TScriptEngine::CmdNovelMode;
  t[0x47] = &TScriptEngine::CmdLocate;
  t[0x48] = &TScriptEngine::CmdRuby;
  t[0x49] = &TScriptEngine::CmdTextSize;
  t[0x4C] = &TScriptEngine::CmdWait;
  t[0x4D] = &TScriptEngine::CmdKeyWait;
  t[0x4E] = &TScriptEngine::CmdPageWait;
  t[0x4F] = &TScriptEngine::CmdGoTitle;
  t[0x50] = &TScriptEngine::CmdGoBattle;
  t[0x51] = &TScriptEngine::CmdSelect;
  t[0x52] = &TScriptEngine::CmdExSelect;
  t[0x55] = &TScriptEngine::CmdSkipDisable;
  t[0x56] = &TScriptEngine::CmdSetStage;
  t[0x57] = &TScriptEngine::CmdRandom;
  t[0x58] = &TScriptEngine::CmdSetAlbum;
  t[0x59] = &TScriptEngine::CmdShowCursor;
  t[0x5A] = &TScriptEngine::CmdHideCursor;
  t[0x5B] = &TScriptEngine::CmdShowMovie;
  t[0x5C] = &TScriptEngine::CmdShowOpening;
  t[0x5D] = &TScriptEngine::CmdShowEnding;
  t[0x5E] = &TScriptEngine::CmdBacklogClear;
  t[0x70] = &TScriptEngine::CmdShowPlace;
  t[0xBB] = &TScriptEngine::CmdDict;
}

// ---- Text ------------------------------------------------------------------------

void TScriptEngine::ShowTextWindow() {
  TGameStat& g = *ctx_.game;
  if (g.FTextShown) return;
  g.FTextShown = 1;
  if (Visible()) host_->UpdateTextWindow();
  yield_ = true;
}

void TScriptEngine::LineBreak() {
  ctx_.game->NewPageLine();
  if (Visible()) host_->NewLine();
}

void TScriptEngine::PageBreak() {
  ctx_.game->ClearPage();
  if (Visible()) host_->NewPage();
}

void TScriptEngine::CmdText() {
  TGameStat& g = *ctx_.game;
  const int ref = Pop();
  g.SetMessage(ref, ExpandText(GetStringRef(static_cast<std::uint32_t>(ref))));
  // A hidden window is shown first; the text goes out at the next run.
  ShowTextWindow();
}

void TScriptEngine::CmdNewLine() {
  LineBreak();
}

void TScriptEngine::CmdNewPage() {
  PageBreak();
}

void TScriptEngine::CmdTextShow() {
  ShowTextWindow();
}

void TScriptEngine::CmdTextHide() {
  TGameStat& g = *ctx_.game;
  if (!g.FTextShown) return;
  g.FTextShown = 0;
  if (Visible()) host_->UpdateTextWindow();
  yield_ = true;
}

void TScriptEngine::CmdTextSpeed() {
  const int speed = Pop();
  if (speed >= 0 && speed <= kMaxTextSpeed) ctx_.game->FTextSpeed = speed;
}

void TScriptEngine::CmdNovelMode() {
  TGameStat& g = *ctx_.game;
  const bool on = Pop() != 0;
  if (on == (g.FNovelMode != 0)) return;
  g.ClearPage();
  g.FNovelMode = on ? 1 : 0;
  if (Visible()) host_->SwitchNovelMode();
  yield_ = true;
}

void TScriptEngine::CmdLocate() {
  const int line = Pop();
  const int column = Pop();
  ctx_.game->LocatePage(column, line);
  if (Visible()) host_->RestoreText();
}

void TScriptEngine::CmdRuby() {
  const int count = Pop();
  const int ref = Pop();
  const RvString ruby = ExpandText(GetStringRef(static_cast<std::uint32_t>(ref)));
  const int index = ctx_.game->AddRuby(ruby, count);
  if (index < 0) return;  // the page has all its rubies
  if (Visible()) host_->AddRuby(index);
  yield_ = true;
}

void TScriptEngine::CmdTextSize() {
  ctx_.game->FTextSize = Pop();
}

// ---- Waits and control -------------------------------------------------------------

void TScriptEngine::CmdWait() {
  const int ms = Pop();
  if (Visible()) host_->Wait(ms);
  yield_ = true;
}

// The scene waits for a click: a key wait, or a page wait with its own mark.
void TScriptEngine::WaitForClick(bool page) {
  TGameStat& g = *ctx_.game;
  g.FSkipDisabled = 0;
  g.FPageWait = page ? 1 : 0;
  g.FWaitType = 1;
  if (Visible()) host_->KeyWait();
  yield_ = true;
}

void TScriptEngine::CmdKeyWait() {
  WaitForClick(false);
}

void TScriptEngine::CmdPageWait() {
  WaitForClick(true);
}

void TScriptEngine::CmdGoTitle() {
  ctx_.game->FEnd = 1;
}

void TScriptEngine::CmdGoBattle() {
  TGameStat& g = *ctx_.game;
  g.FMovieArg = Pop();
  g.FWaitType = 4;
  g.FWaitResult = 1;
  if (Visible()) host_->GoBattle();
  yield_ = true;
}

void TScriptEngine::CmdSelect() {
  TGameStat& g = *ctx_.game;
  std::int32_t refs[TGameStat::SelectCount];
  for (int i = TGameStat::SelectCount - 1; i >= 0; --i) refs[i] = Pop();
  // In the novel window the choices open on a line of their own.
  if (g.FNovelMode && !g.GetPageLine(g.FPageLine).IsEmpty()) LineBreak();
  g.ClearSelectTexts();
  for (int i = 0; i < TGameStat::SelectCount; ++i) {
    g.SetSelectText(i, ExpandText(GetStringRef(static_cast<std::uint32_t>(refs[i]))));
  }
  if (Visible()) host_->OpenChoice();
  g.FWaitType = 2;
  g.FWaitResult = 1;
  yield_ = true;
}

void TScriptEngine::CmdExSelect() {
  ctx_.game->FExSelect = Pop();
  Push(0);
}

void TScriptEngine::CmdSkipDisable() {
  ctx_.game->FSkipDisabled = Pop() != 0 ? 1 : 0;
}

void TScriptEngine::CmdSetStage() {
  ctx_.game->SetStage(Pop());
}

void TScriptEngine::CmdRandom() {
  const int n = Pop();
  Push(n <= 0 || !ctx_.random ? 0 : ctx_.random->Random(n));
}

void TScriptEngine::CmdSetAlbum() {
  const int m = Pop() % 1000;
  if (m >= kAlbumIdFirst && m <= kAlbumIdLast) ctx_.system->SetAlbumFlag(m - kAlbumIdFirst);
}

void TScriptEngine::CmdShowCursor() {
  TGameStat& g = *ctx_.game;
  if (g.FCursorShown) return;
  g.FCursorShown = 1;
  if (Visible()) host_->UpdateCursor();
}

void TScriptEngine::CmdHideCursor() {
  TGameStat& g = *ctx_.game;
  if (!g.FCursorShown) return;
  g.FCursorShown = 0;
  if (Visible()) host_->UpdateCursor();
}

void TScriptEngine::CmdShowMovie() {
  const int n = Pop();
  ctx_.game->FMovieArg = n;
  // In 64 bits: a number near the top of the range names no flag rather
  // than wrapping onto one.
  const long long flag = static_cast<long long>(n) + kEndingFlag;
  if (flag >= 0 && flag <= INT_MAX) ctx_.system->SetAlbumFlag(static_cast<int>(flag));
  if (Visible()) host_->PlayMovie(static_cast<unsigned>(n));
  yield_ = true;
}

void TScriptEngine::CmdShowOpening() {
  ctx_.system->SetAlbumFlag(kOpeningFlag);
  if (Visible()) host_->PlayOpening();
  yield_ = true;
}

void TScriptEngine::CmdShowEnding() {
  ctx_.game->FMovieArg = Pop();
  ctx_.system->SetAlbumFlag(kEndingFlag);
  if (Visible()) host_->PlayEnding();
  yield_ = true;
}

void TScriptEngine::CmdBacklogClear() {
  ctx_.game->ClearBacklog();
}

void TScriptEngine::CmdShowPlace() {
  ctx_.game->FPlace = Pop();
  if (Visible()) host_->ShowPlace();
}

void TScriptEngine::CmdDict() {
  TGameStat& g = *ctx_.game;
  const int n = Pop();
  g.SetDictEntry(n);
  const int mode = ctx_.config ? ctx_.config->DPopMode : kDictEvery;
  const bool sign = mode == kDictEvery || (mode == kDictNew && !ctx_.system->GetDictFlag(n));
  if (sign && Visible()) host_->SetDictSign();
}

// ---- Text step -------------------------------------------------------------------

void TScriptEngine::TextStep() {
  TGameStat& g = *ctx_.game;
  if (g.IsMessageEmpty()) return;
  const RvString pending = g.GetMessageText();
  const std::string& text = pending.GetConstStr();
  // Markers found on character starts only: a backslash can be the second
  // byte of a double-byte character.
  const int line = pending.AnsiPos("\\n");
  const int page = pending.AnsiPos("\\p");

  std::size_t rest = 0;
  if (line == 1 || page == 1) {
    // A break at the start shows nothing, and the run goes on.
    if (line == 1) {
      LineBreak();
    } else {
      PageBreak();
    }
    rest = 2;
  } else {
    // The piece runs to the earlier marker, which stays for the next step.
    std::size_t cut = text.size();
    if (line > 0) cut = static_cast<std::size_t>(line - 1);
    if (page > 0) cut = std::min(cut, static_cast<std::size_t>(page - 1));
    const RvString piece(text.data(), static_cast<unsigned>(cut));
    g.AppendPageText(piece);
    int speed = g.FTextSpeed;
    if (cut >= 2 && text.compare(0, 2, kNameBracket) == 0) speed = 0;  // a name line, at once
    speed = speed > 0 ? 30000 / speed : 0;
    if (Visible()) host_->ShowText(speed, piece);
    // The text shows its window itself.
    g.FTextShown = 1;
    yield_ = true;
    rest = cut;
  }
  g.SetMessageText(RvString(text.data() + rest, static_cast<unsigned>(text.size() - rest)));
}
