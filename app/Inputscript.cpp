#include "app/Inputscript.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/Rvsync.h"
#include "game/Gamedata.h"
#include "game/Gamef.h"
#include "game/Gamesound.h"
#include "game/Maint.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/Timerscript.h"
#include "screens/Ualbummenu.h"
#include "screens/Uavg.h"
#include "screens/Ubonusmenu.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udialog.h"
#include "screens/Udict.h"
#include "screens/Ulogounit.h"
#include "screens/Umovie.h"
#include "screens/Usavemenu.h"
#include "screens/Uscreen.h"
#include "screens/Usoundmenu.h"
#include "screens/Utitlemenu.h"

namespace app {
namespace {

// The name of the screen whose wait this frame step runs in; empty outside
// a wait of the game thread.
std::string WaitingIn() {
  if (!MainThread || !GameForm || GameForm->GetHooksSuspended()) return {};
  const TDrawState state = GameForm->GetDrawState();
  if (state == dsLoading || state == dsBusy || state == dsTransition) return {};
  const TUpdateHook update = MainThread->GetUpdateHook();
  const TInputHook input = MainThread->GetInputHook();
  if (DlgUnit && update == UpdateHookOf(DlgUnit)) return "dialog";
  if (MovieUnit && update == UpdateHookOf(MovieUnit)) return "movie";
  if (AvgUnit && update == UpdateHookOf(AvgUnit)) return "scene";
  if (LogoUnit && update == UpdateHookOf(LogoUnit)) return "logo";
  if (TitleMenu && input == InputHookOf(TitleMenu)) return "title";
  if (ConfigMenu && input == InputHookOf(ConfigMenu)) return "options";
  if (SaveMenu && input == InputHookOf(SaveMenu)) return "load";
  if (AlbumMenu && input == InputHookOf(AlbumMenu)) return "album";
  if (SoundMenu && input == InputHookOf(SoundMenu)) return "sound";
  if (BonusMenu && input == InputHookOf(BonusMenu)) return "bonus";
  if (DictUnit && input == InputHookOf(DictUnit)) return "dict";
  return {};
}

// Timer events until the window counted one more tick.
void CountOneTick(TGameForm* form) {
  const unsigned period = static_cast<unsigned>(std::max(1, form->GetTimerPeriod()));
  const int before = form->PendingTicks();
  for (int i = 0; i < 100; ++i) {
    platform::AdvanceInputScriptClock(period);
    if (platform::InputScriptTimer().Fire() == 0) break;
    if (form->PendingTicks() > before) break;
  }
}

// The frame wait. Inside a wait of the game thread (its hooks running) a
// frame step takes one of the script's ticks. Outside one (loading, the
// program's stop, or once the script is over) frames pass at the real rate
// of the ticks, so that loading takes the time it takes and none of the
// script's ticks.
void FrameWait(int) {
  TGameForm* form = GameForm;
  if (!form) return;
  if (!form->GetHooksSuspended() && platform::AwaitInputScriptTick()) {
    CountOneTick(form);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 30));
  // A wait that began meanwhile (the frame-pump thread's last loading
  // frame meeting the game thread's first wait) runs its hooks in this
  // frame: it takes a script tick like any other.
  if (!form->GetHooksSuspended()) platform::AwaitInputScriptTick();
  CountOneTick(form);
}

bool g_realClock = false;

// The frame wait on the real clock: the step waits as the game's own wait
// does (for the timer's next tick at the fixed rates, for the screen in
// "Full"), then the script sees it begin, with the timer's ticks it takes
// or none.
void RealClockFrameWait(int mode) {
  TGameForm* form = GameForm;
  if (!form) return;
  if (mode >= 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (mode == 2) platform::WaitScreenShown(20);
  } else {
    const int before = form->PendingTicks();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (form->PendingTicks() <= before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::InputScriptFrameStart(form->PendingTicks() > 0);
}

bool Attach() {
  TGameForm* form = GameForm;
  if (!form) return false;
  if (g_realClock)
    form->SetFrameWaitForTesting(&RealClockFrameWait);
  else
    form->SetFrameWaitForTesting(&FrameWait);
  return true;
}

void Detach() {
  if (TGameForm* form = GameForm) form->SetFrameWaitForTesting({});
}

}  // namespace

std::string TakeInputSwitch(int& argc, char** argv) {
  std::string file;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
      file = argv[++i];
    } else if (std::strncmp(argv[i], "--input=", 8) == 0) {
      file = argv[i] + 8;
    } else {
      argv[out++] = argv[i];
    }
  }
  argv[out] = nullptr;
  argc = out;
  return file;
}

bool PrepareInputScript(const std::string& path, bool realClock) {
  std::string why;
  if (!platform::LoadInputScript(path, &why)) {
    std::fprintf(stderr, "veldatrial: %s\n", why.c_str());
    return false;
  }
  g_realClock = realClock;
  if (!realClock) TGameForm::SetTimerServiceForTesting(&platform::InputScriptTimer());
  return true;
}

void StartInputScript() {
  platform::StartInputScript(&InputCondition, &Attach, &Detach, g_realClock);
}

int FinishInputScript(int status) {
  platform::StopInputScript();
  TGameForm::SetTimerServiceForTesting(nullptr);
  return status == 0 && platform::InputScriptFailed() ? 1 : status;
}

std::optional<bool> InputCondition(const std::string& c) {
  if (c.rfind("screen=", 0) == 0) return WaitingIn() == c.substr(7);
  if (c.rfind("scene.mode=", 0) == 0) {
    char* end = nullptr;
    const long mode = std::strtol(c.c_str() + 11, &end, 10);
    if (*end != '\0' || end == c.c_str() + 11) return std::nullopt;
    return AvgUnit && AvgUnit->IsMade() && WaitingIn() == "scene" && AvgUnit->GetMode() == mode;
  }
  if (c == "dialog") return DlgUnit && DlgUnit->State() == wsActive;
  if (c == "savescreen")
    return SaveMenu && SaveMenu->SaveMenuWin && SaveMenu->SaveMenuWin->GetParent() != nullptr;
  if (c == "novoice") return !GameForm || !GameForm->IsAnyVoicePlaying();
  if (c.rfind("scene.skip=", 0) == 0 || c.rfind("scene.auto=", 0) == 0) {
    const std::string value = c.substr(11);
    if (value != "0" && value != "1") return std::nullopt;
    if (!AvgUnit || !AvgUnit->IsMade()) return false;
    const bool on = c[6] == 's' ? AvgUnit->IsSkipOn() : AvgUnit->IsAutoOn();
    return on == (value == "1");
  }
  if (c.rfind("backlog=", 0) == 0) {
    char* end = nullptr;
    const long lines = std::strtol(c.c_str() + 8, &end, 10);
    if (*end != '\0' || end == c.c_str() + 8) return std::nullopt;
    return GameStat.GetBacklogCount() == lines;
  }
  if (c.rfind("voice1=", 0) == 0) {
    if (c.size() == 7) return std::nullopt;
    if (!GameForm) return false;
    // The sound manager's own slot, not the scene's idea of it: the voice
    // must really play there.
    const RvString name = RvString(c.c_str() + 7).UpperCase();
    RvMutex* lock = GameForm->GetSoundLock();
    if (lock) lock->Lock();
    const TSEStat& slot = GameForm->GetSoundUnit().Voice[1];
    const bool playing = slot.IsPlaying() && slot.Name.UpperCase() == name;
    if (lock) lock->Unlock();
    return playing;
  }
  return std::nullopt;
}

}  // namespace app
