// The input script: its parser, the thread that plays it, and the gate
// through which frame steps take its ticks (headless) or through which it
// sees them pass (the real clock).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Applicationcore.h"
#include "platform/Audioout.h"
#include "platform/Display.h"
#include "platform/Displaysdl.h"
#include "platform/Keystate.h"
#include "platform/Replacefile.h"
#include "platform/Tickcount.h"
#include "platform/Timerscript.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultUntilTicks = 3000;
// Ticks that may still pass after the last step before the program must
// have ended.
constexpr int kTicksToEnd = 900;
// How long a given tick waits for a frame step to take it; past that the
// game is busy without frames (loading, or waiting for a voice), and that
// much time passes for the sound.
constexpr int kTakeWaitMs = 50;
constexpr auto kTakeWait = std::chrono::milliseconds(kTakeWaitMs);
// How long the loop gets to handle a queued event.
constexpr int kHandleWaitMs = 10000;
// On the real clock: how long a tick waits for a frame step before it
// passes without one, and how long the loop gets to read the picture.
constexpr auto kFrameWait = std::chrono::milliseconds(100);
constexpr int kReadWaitMs = 5000;
// Frames a "shot ... match" reads by default before it gives up.
constexpr int kDefaultMatchFrames = 300;

enum class Op {
  kTick,
  kUntil,
  kMove,
  kDown,
  kUp,
  kClick,
  kWheel,
  kKeyDown,
  kKeyUp,
  kKey,
  kClose,
  kAnswer,
  kShot,
  kSay,
  kFree
};

struct Step {
  Op op = Op::kTick;
  int line = 0;
  int count = 1;  // tick, until (the bound), wheel
  int x = 0;
  int y = 0;
  TMouseButton button = mbLeft;
  int key = 0;
  std::string text;      // until: the condition; shot: the file
  std::string ref;       // shot: the picture it must match, or empty
  bool weather = false;  // shot: the rain's light may differ
};

struct KeyName {
  const char* name;
  int key;
};
const KeyName kKeys[] = {
    {"RETURN", VK_RETURN},   {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE}, {"TAB", VK_TAB},
    {"BACK", VK_BACK},       {"PRIOR", VK_PRIOR},   {"NEXT", VK_NEXT},   {"LEFT", VK_LEFT},
    {"RIGHT", VK_RIGHT},     {"UP", VK_UP},         {"DOWN", VK_DOWN},   {"SHIFT", VK_SHIFT},
    {"CONTROL", VK_CONTROL}, {"MENU", VK_MENU},
};

std::optional<int> KeyOf(const std::string& name) {
  for (const KeyName& k : kKeys)
    if (name == k.name) return k.key;
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
    return name[0];
  if (name.size() >= 2 && name[0] == 'F') {
    char* end = nullptr;
    const long n = std::strtol(name.c_str() + 1, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 12) return VK_F1 + static_cast<int>(n) - 1;
  }
  return std::nullopt;
}

std::optional<TMouseButton> ButtonOf(const std::string& name) {
  if (name.empty() || name == "left") return mbLeft;
  if (name == "right") return mbRight;
  if (name == "middle") return mbMiddle;
  return std::nullopt;
}

bool IntOf(const std::string& word, int* out) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < -1000000 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

// One line into a step; false with why.
bool ParseLine(const std::vector<std::string>& w, const std::filesystem::path& folder, Step* s,
               std::string* why) {
  const std::string& op = w[0];
  const std::size_t n = w.size();
  auto need = [&](std::size_t lo, std::size_t hi) {
    if (n >= lo && n <= hi) return true;
    *why = "'" + op + "' takes " + std::to_string(lo - 1) +
           (hi > lo ? " to " + std::to_string(hi - 1) : "") + " arguments";
    return false;
  };
  auto number = [&](std::size_t i, int* out) {
    if (IntOf(w[i], out)) return true;
    *why = "'" + w[i] + "' is not a number";
    return false;
  };
  auto point = [&]() { return number(1, &s->x) && number(2, &s->y); };
  if (op == "tick") {
    s->op = Op::kTick;
    if (!need(1, 2)) return false;
    if (n == 2 && !number(1, &s->count)) return false;
    if (s->count < 0) return *why = "a tick count below 0", false;
    return true;
  }
  if (op == "until") {
    s->op = Op::kUntil;
    s->count = kDefaultUntilTicks;
    if (!need(2, 3)) return false;
    s->text = w[1];
    return n == 2 || number(2, &s->count);
  }
  if (op == "move") {
    s->op = Op::kMove;
    return need(3, 3) && point();
  }
  if (op == "down" || op == "up" || op == "click") {
    s->op = op == "down" ? Op::kDown : op == "up" ? Op::kUp : Op::kClick;
    if (!need(3, 4) || !point()) return false;
    const auto b = ButtonOf(n == 4 ? w[3] : "");
    if (!b) return *why = "no mouse button '" + w[3] + "'", false;
    s->button = *b;
    return true;
  }
  if (op == "wheel") {
    s->op = Op::kWheel;
    return need(2, 2) && number(1, &s->count);
  }
  if (op == "key" || op == "keydown" || op == "keyup") {
    s->op = op == "key" ? Op::kKey : op == "keydown" ? Op::kKeyDown : Op::kKeyUp;
    if (!need(2, 2)) return false;
    const auto k = KeyOf(w[1]);
    if (!k) return *why = "no key '" + w[1] + "'", false;
    s->key = *k;
    return true;
  }
  if (op == "close") {
    s->op = Op::kClose;
    return need(1, 1);
  }
  if (op == "answer") {
    s->op = Op::kAnswer;
    if (!need(2, 2)) return false;
    if (w[1] != "ok" && w[1] != "cancel") return *why = "an answer is ok or cancel", false;
    s->count = w[1] == "ok" ? IDOK : IDCANCEL;
    return true;
  }
  if (op == "shot") {
    s->op = Op::kShot;
    if (!need(2, 6)) return false;
    s->text = (folder / w[1]).string();
    if (n == 2) return true;
    if (w[2] != "match" || n < 4)
      return *why = "a shot is 'shot FILE [match REF [N] [weather]]'", false;
    s->ref = (folder / w[3]).string();
    s->count = kDefaultMatchFrames;
    std::size_t next = 4;
    if (n > next && w[next] != "weather" && !number(next++, &s->count)) return false;
    if (n > next && w[next] == "weather") {
      s->weather = true;
      ++next;
    }
    if (n > next) return *why = "a shot is 'shot FILE [match REF [N] [weather]]'", false;
    if (s->count < 1) return *why = "a match takes at least 1 frame", false;
    return true;
  }
  if (op == "say") {
    s->op = Op::kSay;
    if (!need(2, 1000)) return false;
    for (std::size_t i = 1; i < n; ++i) s->text += (i > 1 ? " " : "") + w[i];
    return true;
  }
  if (op == "free") {
    s->op = Op::kFree;
    return need(1, 1);
  }
  *why = "no step '" + op + "'";
  return false;
}

// ---- The gate between the script and the frame steps ----

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;  // a script plays: frame steps wait for its ticks
  bool stop = false;
  int given = 0;               // ticks given and not yet taken (0 or 1)
  std::uint64_t arrivals = 0;  // frame waits begun
  std::uint64_t takes = 0;     // ticks taken
  std::uint64_t takenAt = 0;   // the frame wait that took the last tick
  // Evaluated at each frame start while set; a frame start that finds it
  // holding takes no tick, so the game stays where it held.
  std::string condition;
  std::optional<bool> holds;
  bool evaluated = false;         // holds is an answer since the condition was set
  std::uint64_t evaluatedAt = 0;  // the frame wait that asked last
  std::uint64_t serial = 0;       // of the tick given last
  std::uint64_t evaluatedSerial = 0;
  // The real clock: frame steps run at the game's own pace; the script
  // counts their starts and has its condition asked at the next one.
  bool realClock = false;
  std::uint64_t frames = 0;  // frame starts seen
};

Gate& TheGate() {
  static Gate gate;
  return gate;
}

ScriptedTimerService& TheTimer() {
  static ScriptedTimerService timer({1, 1000000});
  return timer;
}

std::atomic<std::uint32_t> g_clockMs{0x10000};
std::uint32_t ScriptClock() {
  return g_clockMs.load();
}

struct Player {
  std::vector<Step> steps;
  std::string file;
  InputConditionFn condition;
  std::function<bool()> attach;
  std::function<void()> detach;
  std::thread thread;
  bool freed = false;
  std::atomic<bool> failed{false};
};

Player& ThePlayer() {
  static Player player;
  return player;
}

// Frame steps pass freely from now on: nothing gives ticks any more, and
// the program's stop must not wait for them.
void ReleaseGate() {
  Gate& g = TheGate();
  {
    std::lock_guard<std::mutex> hold(g.mutex);
    g.running = false;
  }
  g.changed.notify_all();
}

bool RealClock() {
  Gate& g = TheGate();
  std::lock_guard<std::mutex> hold(g.mutex);
  return g.realClock;
}

// The event into the loop of the backend that plays.
void Queue(const InputEvent& e) {
  if (!RealClock()) return ScriptInputEvent(e);
  app::LoopItem item;
  item.kind = app::LoopItem::kInput;
  item.input = e;
  app::QueueSdlScriptItem(item);
}

void QueueWindowEvent(InputEventKind kind) {
  InputEvent e;
  e.kind = kind;
  Queue(e);
}

bool WaitQueueHandled(int timeoutMs) {
  return RealClock() ? app::WaitSdlScriptQueueHandled(timeoutMs)
                     : app::WaitHeadlessQueueHandled(timeoutMs);
}

void Fail(const Step* step, const std::string& what) {
  Player& p = ThePlayer();
  if (step)
    std::fprintf(stderr, "veldatrial: input script %s:%d: %s\n", p.file.c_str(), step->line,
                 what.c_str());
  else
    std::fprintf(stderr, "veldatrial: input script %s: %s\n", p.file.c_str(), what.c_str());
  std::fflush(stderr);
  p.failed = true;
  ReleaseGate();
  // The program ends as when the system asks it to: its normal stop.
  QueueWindowEvent(InputEventKind::EndSession);
}

bool Stopping() {
  Gate& g = TheGate();
  std::lock_guard<std::mutex> hold(g.mutex);
  return g.stop;
}

// ms milliseconds of the manual-clock sound device.
void RenderSound(int ms) {
  auto* out = dynamic_cast<ManualAudioOutput*>(ActiveAudioOutput());
  if (!out) return;
  const int frames = static_cast<int>(out->Format().rate * static_cast<unsigned>(ms) / 1000);
  if (frames > 0) out->Advance(frames);
}

enum class Given { kTaken, kNotTaken, kStopped };

// Gives one tick and waits until a frame step took it and the next one
// began (so the frame that took it has finished); with a condition, the
// result that frame start found. A tick taken renders a tick's worth of
// sound (1/30 s); one that nobody took in the moment given stays given, and
// the moment passes for the sound.
Given GiveTick(const std::string& condition, bool* evaluated, std::optional<bool>* holds) {
  Gate& g = TheGate();
  std::unique_lock<std::mutex> hold(g.mutex);
  if (g.stop) return Given::kStopped;
  g.given = 1;
  g.condition = condition;
  g.holds.reset();
  g.evaluated = false;
  const std::uint64_t serial = ++g.serial;
  const std::uint64_t takesBefore = g.takes;
  g.changed.notify_all();
  // Done when the condition answered other than false at a frame start,
  // or when a frame took the tick and the next frame start is there (and,
  // with a condition, has asked it).
  auto answered = [&] { return g.evaluated && g.holds != std::optional<bool>(false); };
  auto back = [&] {
    return g.takes > takesBefore && g.arrivals > g.takenAt &&
           (condition.empty() || (g.evaluatedAt == g.arrivals && g.evaluatedSerial == serial));
  };
  g.changed.wait_for(hold, kTakeWait, [&] { return g.stop || answered() || back(); });
  // A frame that took the tick may still be running.
  if (g.takes > takesBefore && !answered())
    g.changed.wait_for(hold, kTakeWait, [&] { return g.stop || answered() || back(); });
  const bool taken = g.takes > takesBefore;
  const bool held = answered();
  if (evaluated) *evaluated = g.evaluated;
  if (holds) *holds = g.holds;
  g.condition.clear();
  g.evaluated = false;
  const bool stopped = g.stop;
  hold.unlock();
  if (stopped) return Given::kStopped;
  // A tick taken is a tick of sound; a condition found holding took no
  // time; a moment nobody took passed for the sound.
  if (!held) RenderSound(taken ? 1000 / 30 : kTakeWaitMs);
  return taken ? Given::kTaken : Given::kNotTaken;
}

// The real clock: until n frame steps have run whole (the first one to
// begin after this call, up to the start of the one after the n-th), each
// passing without a frame step after a moment; false once stopped.
bool RealTicks(int n) {
  if (n <= 0) return true;
  Gate& g = TheGate();
  std::unique_lock<std::mutex> hold(g.mutex);
  std::uint64_t seen = g.frames;
  std::int64_t left = static_cast<std::int64_t>(n) + 1;
  while (left > 0) {
    if (g.stop || Application->Terminated()) return false;
    if (!g.changed.wait_for(hold, kFrameWait, [&] { return g.stop || g.frames > seen; })) {
      --left;
      continue;
    }
    left -= static_cast<std::int64_t>(g.frames - seen);
    seen = g.frames;
  }
  return !g.stop;
}

// The real clock: the condition's answer at the next frame start, nullopt
// in *holds for a name it does not know; false in *evaluated when no frame
// began within a moment. False once stopped.
bool RealAsk(const std::string& condition, bool* evaluated, std::optional<bool>* holds) {
  Gate& g = TheGate();
  std::unique_lock<std::mutex> hold(g.mutex);
  if (g.stop) return false;
  g.condition = condition;
  g.evaluated = false;
  g.holds.reset();
  const std::uint64_t serial = ++g.serial;
  g.changed.wait_for(hold, kFrameWait,
                     [&] { return g.stop || (g.evaluated && g.evaluatedSerial == serial); });
  *evaluated = g.evaluated && g.evaluatedSerial == serial;
  *holds = g.holds;
  g.condition.clear();
  return !g.stop;
}

// n ticks: each taken by a frame step or, while none comes (loading), the
// moment given passed.
bool Ticks(int n) {
  if (RealClock()) return RealTicks(n);
  for (int i = 0; i < n; ++i) {
    if (GiveTick({}, nullptr, nullptr) == Given::kStopped || Application->Terminated())
      return false;
  }
  return true;
}

// Queues the event and waits until the loop handled it. A loop that needs
// frames to finish with it (a stop that joins the game thread) gets ticks
// after a moment.
bool Send(const Step& s, const InputEvent& e) {
  if (RealClock()) {
    Queue(e);
    const auto end = Clock::now() + std::chrono::milliseconds(kHandleWaitMs);
    while (Clock::now() < end) {
      if (Stopping() || Application->Terminated()) return false;
      if (app::WaitSdlScriptQueueHandled(50)) return true;
    }
    Fail(&s, "the event loop did not take the event");
    return false;
  }
  ScriptInputEvent(e);
  if (app::WaitHeadlessQueueHandled(500)) return true;
  const auto end = Clock::now() + std::chrono::milliseconds(kHandleWaitMs);
  while (Clock::now() < end) {
    if (Application->Terminated()) return false;
    if (GiveTick({}, nullptr, nullptr) == Given::kStopped) return false;
    if (app::WaitHeadlessQueueHandled(0)) return true;
  }
  Fail(&s, "the event loop did not take the event");
  return false;
}

InputEvent MouseEvent(InputEventKind kind, const Step& s) {
  InputEvent e;
  e.kind = kind;
  e.x = s.x;
  e.y = s.y;
  e.button = s.button;
  return e;
}

InputEvent KeyEventOf(bool down, int key) {
  InputEvent e;
  e.kind = down ? InputEventKind::KeyDown : InputEventKind::KeyUp;
  e.key = key;
  if (down) e.character = KeyPressCharacter(key, {});
  return e;
}

// The presented picture as a binary PPM: the headless front page, or on
// the real backend the window's picture read back by the loop.
bool ReadShot(std::string* bytes, std::string* why) {
  ShownImage img;
  bool read = false;
  if (RealClock()) {
    if (!app::RunOnSdlLoop([&] { read = ReadPictureForTesting(img); }, kReadWaitMs)) {
      *why = "the event loop did not read the picture";
      return false;
    }
  } else {
    if (!WaitScreenShown(2000)) {
      *why = "the last picture never reached the screen";
      return false;
    }
    read = ReadShownImageForTesting(img);
  }
  if (!read || img.width <= 0 || img.height <= 0) {
    *why = "no picture is shown";
    return false;
  }
  *bytes = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  bytes->reserve(bytes->size() + img.pixels.size() * 3);
  for (std::uint32_t p : img.pixels) {
    bytes->push_back(static_cast<char>((p >> 16) & 0xFF));
    bytes->push_back(static_cast<char>((p >> 8) & 0xFF));
    bytes->push_back(static_cast<char>(p & 0xFF));
  }
  return true;
}

bool WriteShot(const std::string& path, std::string* why) {
  std::string bytes;
  if (!ReadShot(&bytes, why)) return false;
  if (!ReplaceFileContents(path, bytes)) {
    *why = "cannot write " + path;
    return false;
  }
  return true;
}

// The pixels two PPMs of one size differ in (every pixel for two sizes).
// With weather a pixel may also be lighter or darker by a grey of up to two
// rain drops' light (0x20 each, blended or not): on the real clock the
// drops are placed at random.
std::size_t PixelsApart(const std::string& a, const std::string& b, bool weather) {
  // The header: "P6", the size and the depth, each ended by a newline.
  std::size_t header = 0;
  for (int line = 0; line < 3 && header != std::string::npos; ++line)
    header = a.find('\n', header == 0 ? 0 : header + 1);
  if (header == std::string::npos || a.size() != b.size() || a.compare(0, header, b, 0, header))
    return std::max(a.size(), b.size()) / 3;
  ++header;
  std::size_t n = 0;
  for (std::size_t i = header; i + 2 < a.size(); i += 3) {
    if (a.compare(i, 3, b, i, 3) == 0) continue;
    int d[3];
    for (int c = 0; c < 3; ++c)
      d[c] = static_cast<unsigned char>(a[i + c]) - static_cast<unsigned char>(b[i + c]);
    const int lo = std::min({d[0], d[1], d[2]});
    const int hi = std::max({d[0], d[1], d[2]});
    const bool grey = hi - lo <= 2 && lo >= -0x40 && hi <= 0x40;
    if (!weather || !grey) ++n;
  }
  return n;
}

// A picture read once a frame until it is the reference's, for at most
// the step's count of frames; the last one read is written either way.
// Ok on the real clock, where a still point is a moment of animations
// (the wait mark, blinking eyes) that only come round to the same frame.
bool MatchShot(const Step& s, std::string* why) {
  std::ifstream in(s.ref, std::ios::binary);
  if (!in) {
    *why = "cannot read the reference " + s.ref;
    return false;
  }
  const std::string ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string bytes;
  std::size_t apart = 0;
  for (int i = 0; i < s.count; ++i) {
    if (i > 0 && !Ticks(1)) return *why = "stopped", false;
    if (!ReadShot(&bytes, why)) return false;
    apart = PixelsApart(bytes, ref, s.weather);
    if (std::getenv("VN_INPUT_TRACE")) {
      std::fprintf(stderr, "veldatrial: input script %s:%d: frame %d, %zu pixels apart\n",
                   ThePlayer().file.c_str(), s.line, i, apart);
      std::fflush(stderr);
    }
    if (apart == 0) break;
  }
  if (!ReplaceFileContents(s.text, bytes)) {
    *why = "cannot write " + s.text;
    return false;
  }
  if (apart == 0) return true;
  *why = "the picture never matched " + s.ref + " in " + std::to_string(s.count) + " frames (" +
         std::to_string(apart) + " pixels differ at the last)";
  return false;
}

bool Play(const Step& s) {
  switch (s.op) {
    case Op::kTick:
      return Ticks(s.count);
    case Op::kUntil: {
      const bool real = RealClock();
      for (int i = 0; i < s.count; ++i) {
        bool evaluated = false;
        std::optional<bool> holds;
        if (real) {
          if (!RealAsk(s.text, &evaluated, &holds) || Application->Terminated()) return false;
        } else {
          const Given r = GiveTick(s.text, &evaluated, &holds);
          if (r == Given::kStopped || Application->Terminated()) return false;
        }
        if (!evaluated) continue;  // no frame step began in the moment given
        if (!holds.has_value()) {
          Fail(&s, "no condition '" + s.text + "'");
          return false;
        }
        if (*holds) return true;
      }
      Fail(&s, "'" + s.text + "' did not hold within " + std::to_string(s.count) + " ticks");
      return false;
    }
    case Op::kMove:
      return Send(s, MouseEvent(InputEventKind::MouseMove, s));
    case Op::kDown:
      return Send(s, MouseEvent(InputEventKind::MouseDown, s));
    case Op::kUp:
      return Send(s, MouseEvent(InputEventKind::MouseUp, s));
    case Op::kClick:
      return Send(s, MouseEvent(InputEventKind::MouseMove, s)) &&
             Send(s, MouseEvent(InputEventKind::MouseDown, s)) && Ticks(1) &&
             Send(s, MouseEvent(InputEventKind::MouseUp, s)) && Ticks(1);
    case Op::kWheel: {
      InputEvent e;
      e.kind = InputEventKind::MouseWheel;
      e.wheel = s.count;
      return Send(s, e);
    }
    case Op::kKeyDown:
      return Send(s, KeyEventOf(true, s.key));
    case Op::kKeyUp:
      return Send(s, KeyEventOf(false, s.key));
    case Op::kKey:
      return Send(s, KeyEventOf(true, s.key)) && Ticks(1) && Send(s, KeyEventOf(false, s.key)) &&
             Ticks(1);
    case Op::kClose: {
      InputEvent e;
      e.kind = InputEventKind::Close;
      return Send(s, e);
    }
    case Op::kAnswer:
      ScriptMessageBoxAnswers({s.count});
      return true;
    case Op::kSay:
      std::fprintf(stderr, "veldatrial: input script says: %s\n", s.text.c_str());
      std::fflush(stderr);
      return true;
    case Op::kFree:
      ThePlayer().freed = true;
      ReleaseGate();
      if (ThePlayer().detach) ThePlayer().detach();
      return true;
    case Op::kShot: {
      std::string why;
      if (!(s.ref.empty() ? WriteShot(s.text, &why) : MatchShot(s, &why))) {
        Fail(&s, why);
        return false;
      }
      return true;
    }
  }
  return false;
}

// After "free": the timer's events at their interval in real time, and the
// sound rendered as the time passes, until the program ends.
void RunFree() {
  if (RealClock()) {
    // The game's own timer and frame wait run already.
    while (!Stopping() && !Application->Terminated())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }
  // The timer's calls and the sound follow the clock a slice at a time
  // (about a game tick), the thread sleeping between: one wake-up per
  // timer period would cost an idle game more than the game itself.
  constexpr unsigned kFreeSliceMs = 30;
  ScriptedTimerService& timer = TheTimer();
  auto next = Clock::now();
  while (!Stopping() && !Application->Terminated()) {
    const unsigned interval = std::max(1u, timer.Interval());
    const unsigned calls = std::max(1u, kFreeSliceMs / interval);
    next += std::chrono::milliseconds(interval * calls);
    std::this_thread::sleep_until(next);
    for (unsigned i = 0; i < calls; ++i) {
      g_clockMs.fetch_add(interval);
      timer.Fire();
    }
    RenderSound(static_cast<int>(interval * calls));
  }
}

void Run() {
  Player& p = ThePlayer();
  struct Release {
    ~Release() { ReleaseGate(); }
  } release;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (p.attach && !p.attach()) {
    if (Stopping() || Application->Terminated()) return;
    if (Clock::now() > deadline) return Fail(nullptr, "the game window never came");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The window has the keyboard focus, as a new window gets it from the
  // desktop.
  QueueWindowEvent(InputEventKind::FocusGained);
  WaitQueueHandled(kHandleWaitMs);
  const bool trace = std::getenv("VN_INPUT_TRACE") != nullptr;
  for (const Step& s : p.steps) {
    if (Stopping() || Application->Terminated()) return;
    if (trace) {
      std::fprintf(stderr, "veldatrial: input script %s:%d\n", p.file.c_str(), s.line);
      std::fflush(stderr);
    }
    if (!Play(s)) return;
  }
  if (p.freed) return RunFree();
  // The program ends on its own after the last step, on further ticks.
  for (int i = 0; i < kTicksToEnd; ++i) {
    if (Stopping() || Application->Terminated()) return;
    if (RealClock() ? !RealTicks(1) : GiveTick({}, nullptr, nullptr) == Given::kStopped) return;
  }
  if (!Stopping() && !Application->Terminated())
    Fail(nullptr, "the program did not end after the last step");
}

}  // namespace

namespace {

// The steps of a whole script; false with why naming the line.
bool ParseScript(const std::string& text, const std::string& name,
                 const std::filesystem::path& folder, std::vector<Step>* steps, std::string* why) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    Step s;
    s.line = number;
    std::string what;
    if (!ParseLine(w, folder, &s, &what)) {
      *why = name + ":" + std::to_string(number) + ": " + what;
      return false;
    }
    if (!steps->empty() && steps->back().op == Op::kFree) {
      *why = name + ":" + std::to_string(number) + ": nothing may follow 'free'";
      return false;
    }
    steps->push_back(std::move(s));
  }
  return true;
}

}  // namespace

bool LoadInputScript(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot read the input script " + path;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Step> steps;
  if (!ParseScript(text, path, std::filesystem::absolute(path).parent_path(), &steps, why))
    return false;
  Player& p = ThePlayer();
  p.steps = std::move(steps);
  p.file = path;
  return true;
}

int CheckInputScript(const std::string& text, std::string* why) {
  std::vector<Step> steps;
  if (!ParseScript(text, "input", "/", &steps, why)) return -1;
  return static_cast<int>(steps.size());
}

void StartInputScript(InputConditionFn condition, std::function<bool()> attach,
                      std::function<void()> detach, bool realClock) {
  Player& p = ThePlayer();
  if (p.thread.joinable()) return;
  p.condition = std::move(condition);
  p.attach = std::move(attach);
  p.detach = std::move(detach);
  p.freed = false;
  p.failed = false;
  if (!realClock) SetTickCountSource(&ScriptClock);
  {
    Gate& g = TheGate();
    std::lock_guard<std::mutex> hold(g.mutex);
    g.running = !realClock;
    g.realClock = realClock;
    g.stop = false;
    g.given = 0;
    g.arrivals = 0;
    g.evaluatedAt = 0;
    g.frames = 0;
  }
  if (realClock) app::SetSdlScriptPlaying(true);
  p.thread = std::thread(Run);
}

void StopInputScript() {
  Gate& g = TheGate();
  {
    std::lock_guard<std::mutex> hold(g.mutex);
    g.stop = true;
    g.running = false;
  }
  g.changed.notify_all();
  Player& p = ThePlayer();
  if (p.thread.joinable()) p.thread.join();
  app::SetSdlScriptPlaying(false);
}

bool InputScriptRunning() {
  Gate& g = TheGate();
  std::lock_guard<std::mutex> hold(g.mutex);
  return g.running;
}

bool InputScriptFailed() {
  return ThePlayer().failed.load();
}

ScriptedTimerService& InputScriptTimer() {
  return TheTimer();
}

void AdvanceInputScriptClock(unsigned ms) {
  g_clockMs.fetch_add(ms);
}

void InputScriptFrameStart(bool ticking) {
  Gate& g = TheGate();
  std::unique_lock<std::mutex> hold(g.mutex);
  // A step without ticks handles no input and moves nothing on.
  if (!g.realClock || g.stop || !ticking) return;
  ++g.frames;
  if (!g.condition.empty() && !(g.evaluated && g.evaluatedSerial == g.serial)) {
    const std::string condition = g.condition;
    const std::uint64_t serial = g.serial;
    const InputConditionFn& ask = ThePlayer().condition;
    // As the headless gate asks it: between two frame steps, without the
    // gate's lock.
    hold.unlock();
    const std::optional<bool> answer = ask ? ask(condition) : std::nullopt;
    hold.lock();
    if (g.serial == serial) {
      g.holds = answer;
      g.evaluated = true;
      g.evaluatedSerial = serial;
    }
  }
  g.changed.notify_all();
}

bool AwaitInputScriptTick() {
  Gate& g = TheGate();
  std::unique_lock<std::mutex> hold(g.mutex);
  if (!g.running) return false;
  const std::uint64_t arrival = ++g.arrivals;
  g.changed.notify_all();
  for (;;) {
    if (!g.running || g.stop) return false;
    if (!g.condition.empty() && (g.evaluatedAt != arrival || g.evaluatedSerial != g.serial)) {
      const std::string condition = g.condition;
      const std::uint64_t serial = g.serial;
      const InputConditionFn& ask = ThePlayer().condition;
      // Asked here, between two frame steps, where the game's state is
      // still; without the gate's lock, since the question reads the game.
      hold.unlock();
      const std::optional<bool> answer = ask ? ask(condition) : std::nullopt;
      hold.lock();
      if (g.serial == serial) {
        g.holds = answer;
        g.evaluated = true;
        g.evaluatedAt = arrival;
        g.evaluatedSerial = serial;
        // Where it holds (or cannot be asked) the game waits for the next
        // step: the tick is not taken.
        if (answer != std::optional<bool>(false)) g.given = 0;
        g.changed.notify_all();
      }
      continue;
    }
    if (g.given > 0) {
      g.given = 0;
      ++g.takes;
      g.takenAt = arrival;
      g.changed.notify_all();
      return true;
    }
    g.changed.wait(hold);
  }
}

}  // namespace platform
