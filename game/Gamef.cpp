/*
 * Runs the game window: it builds the subsystems, steps frames, draws them, queues input and
 * forwards sound calls. A timer counts ticks; FrameStep consumes them, UpdateFrame feeds input,
 * animation and hooks, and a full, dirty or movie redraw presents the result. Window events are
 * queued and handled inside that step. The draw state steers everything up to dsShutdown: quitting
 * terminates the game thread, which then closes the window through Shutdown. Where both are held,
 * the state lock is taken before the draw lock, and the frame step holds the frame lock around
 * them.
 */
#include "game/Gamef.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/Rvfileman.h"
#include "devices/Getdxver.h"
#include "foundation/Rvcpuid.h"
#include "foundation/Rvmemman.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvsys.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "game/Maint.h"
#include "graphics/Lurgbdib.h"
#include "graphics/Rvpng.h"
#include "platform/Codepage.h"
#include "platform/Display.h"
#include "platform/Exception.h"
#include "platform/Joystick.h"
#include "platform/Process.h"
#include "platform/Replacefile.h"
#include "platform/Tickcount.h"
#include "platform/Ticker.h"

using DirectX::TDDraw;
using DirectX::TDSurface;

namespace {

// Holds a lock that may not exist yet (before FormCreate made it).
class Hold {
 public:
  // Nested holds of one mutex occur on one thread (StartTransition calls SetDrawState, PopCursor
  // calls SetCursorKind), so RvMutex has to allow the owning thread to lock it again. A null mutex
  // makes both ends do nothing, which lets code shared with start-up and teardown run without
  // locks.
  explicit Hold(RvMutex* m) : m_(m) {
    if (m_) m_->Lock();
  }
  ~Hold() {
    if (m_) m_->Unlock();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  RvMutex* m_;
};

// Guards the process-wide settings that may be set before any window exists: the timer service,
// the thread hooks and the data folder. Readers copy the value out under it and use the copy after
// releasing it.
std::mutex g_seamMutex;
platform::TimerService* g_timerService = nullptr;
// The plain threads until the game installs its own.
TGameThreadHooks g_threadHooks = PlainGameThreadHooks();

// The program keeps its texts in code page 932.
AnsiString Cp932(const char* utf8) {
  // When the text cannot be converted, the UTF-8 bytes are used as they are, so a message still
  // appears even if its characters may look wrong.
  return AnsiString(platform::Utf8ToCp932(utf8).value_or(utf8));
}

constexpr const char* kFontName = "ＭＳ Ｐゴシック";
constexpr const char* kInitFailed = "初期化に失敗しました。";
constexpr const char* kGameError = "Game Error";
constexpr const char* kError = "Error";
constexpr const char* kAskQuit = "ゲームを終了しますか？";

// Deletes an object whether or not the memory manager has it registered. The manager is tried
// first and a pointer it has cleared is finished; what is left is deleted directly. The caller's
// pointer ends up null, so a second call on the same variable does nothing.
template <class T>
void Free(T*& p) {
  if (!p) return;
  if (MemMan) {
    RvMemDelete(MemMan, p);
    if (!p) return;
  }
  // One the manager does not hold is still ours.
  delete p;
  p = nullptr;
}

// The screen modules the window still owns when it goes: the game thread
// stops without releasing its screens when the program terminates. They go
// here, while the window, its locks, its root panel and the memory manager
// still exist, oldest first: a module made before the modules it uses (a
// scene and the sub-units it made) releases and deletes them itself, where
// the owner's newest-first sweep would free them under it.
void FreeLeftModules(TComponent& owner) {
  // The search starts again from index 0 after each deletion, because a module may delete others
  // with it and so shift or shorten the list. The loop depends on a deleted component leaving its
  // owner's list; otherwise it would find the same one again.
  for (;;) {
    TDataModule* oldest = nullptr;
    for (int i = 0; i < owner.ComponentCount() && !oldest; ++i)
      oldest = dynamic_cast<TDataModule*>(owner.Components(i));
    if (!oldest) return;
    Free(oldest);
  }
}

// (x, y, 32, 32) clipped to the surface.
RvRect ClipToSurface(const RvRect& r, const TLuRGBBits* s) {
  // A null surface and a rectangle wholly outside both give an empty rectangle, which the callers
  // test before they copy. For a cursor at x = -5 the span -5..27 becomes 0..27, and box.left - x
  // = 5 is then the column of the save-under where the visible part begins.
  RvRect c;
  if (!s || !c.IntersectRect(r, RvRect(0, 0, s->Width(), s->Height()))) return RvRect();
  return c;
}

}  // namespace

// Goes through the rectangles from left to right and joins each one with the last piece when
// copying their common bounds costs no more than copying both. A piece may therefore cover pixels
// that were not in the set, so the source of the copy must hold valid pixels there too.
std::vector<RvRect> MergeForCopy(const RvRectSet& set) {
  std::vector<RvRect> in(set.begin(), set.end());
  std::sort(in.begin(), in.end(), [](const RvRect& a, const RvRect& b) { return a.left < b.left; });
  // The cost of copying a rectangle row by row, in pixels: a row's call
  // costs about as much as copying kRowCost pixels of a wide row.
  constexpr long long kRowCost = 64;
  // Two streaks 1 wide and 20 high at x = 10 and x = 12 cost 20 x 65 = 1300 each; their bounds, 3
  // wide, cost 20 x 67 = 1340, less than 2600, so they are joined. At x = 10 and x = 110 the
  // bounds cost 20 x 165 = 3300 and they stay apart.
  auto cost = [](const RvRect& r) {
    return static_cast<long long>(r.Height()) * (kRowCost + r.Width());
  };
  std::vector<RvRect> out;
  for (const RvRect& r : in) {
    if (!out.empty()) {
      RvRect& last = out.back();
      const RvRect both(std::min(last.left, r.left), std::min(last.top, r.top),
                        std::max(last.right, r.right), std::max(last.bottom, r.bottom));
      if (cost(both) <= cost(last) + cost(r)) {
        last = both;
        continue;
      }
    }
    out.push_back(r);
  }
  return out;
}

void SetGameThreadHooks(const TGameThreadHooks& hooks) {
  std::lock_guard<std::mutex> hold(g_seamMutex);
  g_threadHooks = hooks;
}

// Returns a copy, so the caller runs the hooks after the mutex is released and a hook may itself
// set or read hooks without blocking.
TGameThreadHooks GetGameThreadHooks() {
  std::lock_guard<std::mutex> hold(g_seamMutex);
  return g_threadHooks;
}

namespace {
std::string g_dataFolder;
std::atomic<bool> g_stepTrace{false};
}  // namespace

void SetProgramDataFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_seamMutex);
  g_dataFolder = folder;
}

void SetStepTraceEnabled(bool on) {
  g_stepTrace.store(on);
}

void TraceStep(const char* step) {
  if (g_stepTrace.load()) std::fprintf(stderr, "veldatrial: step: %s\n", step);
}

void ReportStartupFailure(const std::string& text) {
  std::fprintf(stderr, "veldatrial: %s\n", text.c_str());
}

// An archive that is there but does not open (cut short, damaged) is named,
// so that the player knows which file to replace; the folder beside it is
// tried as before.
static void ReportUnreadablePack(const std::string& where, const std::string& pack) {
  // The error code overload keeps a failing file system query from throwing; such a query simply
  // reports nothing. A pack that is absent is no error here, because the folder form of the data
  // may stand in for it.
  std::error_code error;
  if (std::filesystem::exists(pack, error))
    ReportStartupFailure(where + "/" + pack + " cannot be read: it is cut short or damaged");
}

// Picks the working directory, which the relative names of packs and data folders depend on: a
// folder set by the program first, then VN_DATA_DIR when it is set and not empty, then the folder
// of the executable. The first source present decides the result; if that folder cannot be
// entered, the later ones are not tried.
bool SetProgramFolder() {
  std::string given;
  {
    std::lock_guard<std::mutex> hold(g_seamMutex);
    given = g_dataFolder;
  }
  if (!given.empty()) return platform::SetCurrentDirectory(given);
  if (const char* dir = std::getenv("VN_DATA_DIR"); dir && *dir)
    return platform::SetCurrentDirectory(dir);
  const std::string exe = platform::ExecutablePath();
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return false;
  // An executable directly under the root has its only slash at index 0, where substr(0, 0) would
  // give an empty path, so "/" is named explicitly.
  return platform::SetCurrentDirectory(slash == 0 ? "/" : exe.substr(0, slash));
}

// Takes effect for windows made afterwards: Initialize copies the pointer once, and CreateParts
// hands that copy to the timer.
void TGameForm::SetTimerServiceForTesting(platform::TimerService* service) {
  std::lock_guard<std::mutex> hold(g_seamMutex);
  g_timerService = service;
}

// While such a function is set, FrameStep calls it in every mode in place of its tick wait and
// skips its own pacing, so a test decides when each frame runs.
void TGameForm::SetFrameWaitForTesting(std::function<void(int)> wait) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  FFrameWait = std::move(wait);
}

RvRectSet TGameForm::LastDirtySetForTesting() const {
  Hold draw(FDrawLock);
  return FLastDirty;
}

// ---------------------------------------------------------------------------
// TFpsMeter

void TFpsMeter::Reset() {
  for (Bucket& b : buckets_) b = Bucket{};
  index_ = 0;
  rate_ = 0;
}

int TFpsMeter::Frame() {
  return Frame(platform::GetTickCount());
}

// Counts frames in a ring of time buckets. A frame inside the current bucket raises its count, a
// later one opens the next bucket, and the rate is the sum of the buckets other than the one just
// opened, which is still incomplete.
int TFpsMeter::Frame(std::uint32_t now) {
  Bucket& cur = buckets_[index_];
  // After a gap of a second or more the older counts say nothing about the present, so counting
  // starts again here and the rate reads 0 until a bucket is finished.
  if (now >= cur.start + 1000u) {
    cur.start = now;
    cur.count = 1;
    rate_ = 0;
  } else if (now < cur.start + kBucketMs) {
    ++cur.count;
  } else {
    const int next = (index_ + 1) % kBuckets;
    // The new bucket starts where the old one ended and not at the current time, so late frames do
    // not stretch the buckets and bend the rate. The rate is capped at 999.
    buckets_[next].start = cur.start + kBucketMs;
    buckets_[next].count = 1;
    index_ = next;
    int sum = 0;
    for (int i = 0; i < kBuckets; ++i)
      if (i != index_) sum += buckets_[i].count;
    rate_ = std::min(sum, 999);
  }
  return rate_;
}

// ---------------------------------------------------------------------------
// Construction and destruction

TGameForm::TGameForm(TComponent* owner, TForm* ownerWindow, bool hosted,
                     const RvString& dataPackName, const RvString& scriptPackName)
    : TForm(owner) {
  // Must run before FormCreate: Initialize makes the window handle, which triggers the display
  // probe, and the probe sets the GameBitDepth that CreateParts checks.
  Initialize(ownerWindow, hosted, dataPackName, scriptPackName);
  FormCreate(this);
}

TGameForm::TGameForm(TComponent* owner)
    : TGameForm(owner, nullptr, false, DataPackName, ScriptPackName) {}

// FormDestroy ignores a second call, so it does not matter whether the form's own destruction has
// already run it.
TGameForm::~TGameForm() {
  FormDestroy(this);
  if (GameForm == this) GameForm = nullptr;
}

void TGameForm::Initialize(TForm* ownerWindow, bool hosted, const RvString& dataPackName,
                           const RvString& scriptPackName) {
  {
    std::lock_guard<std::mutex> hold(g_seamMutex);
    FTimerService = g_timerService;
  }
  SetCaption(Application->Title());
  FHosted = hosted;
  FOwnerWindow = ownerWindow;
  FDataPackName = dataPackName;
  FScriptPackName = scriptPackName;
  // The window is made here, and with it the display probe (CreateParams).
  SetClientSize(kPictureWidth, kPictureHeight);
  Handle();
  FSoundUnit.Reset();
  BindEvents();
  // The game draws its own cursor.
  platform::SetSystemCursorVisible(false);
  // The first window becomes the global one; a further window leaves it alone, and the destructor
  // clears the global only when it points to the window being destroyed.
  if (!GameForm) GameForm = this;
  LoadSettings();
}

// The mouse and key handlers bound here merely append records to the input queue. The panels see
// them later, when DispatchInput runs in a frame step, so panel code is not entered from the
// window's event handling.
void TGameForm::BindEvents() {
  OnShow = TNotifyEvent(this, &TGameForm::FormShow);
  OnHide = TNotifyEvent(this, &TGameForm::FormHide);
  OnCloseQuery = TCloseQueryEvent(this, &TGameForm::FormCloseQuery);
  OnMouseMove = TFormMouseMoveEvent(this, &TGameForm::FormMouseMove);
  OnMouseDown = TFormMouseEvent(this, &TGameForm::FormMouseDown);
  OnMouseUp = TFormMouseEvent(this, &TGameForm::FormMouseUp);
  OnMouseWheel = TFormMouseWheelEvent(this, &TGameForm::FormMouseWheel);
  OnKeyDown = TFormKeyEvent(this, &TGameForm::FormKeyDown);
  OnKeyUp = TFormKeyEvent(this, &TGameForm::FormKeyUp);
  OnKeyPress = TFormKeyPressEvent(this, &TGameForm::FormKeyPress);
  OnMouseEnter = TNotifyEvent(this, &TGameForm::QueueMouseEnter);
  OnMouseLeave = TNotifyEvent(this, &TGameForm::QueueMouseLeave);
}

void TGameForm::LoadSettings() {
  TFormSettings s;
  LoadFormSettings(s);
  // A stored mode outside 0..3 is dropped and the member keeps the value it had, so a damaged
  // settings file cannot select a mode that FrameStep does not know.
  if (s.FPSMode >= 0 && s.FPSMode <= 3) FFpsMode.store(s.FPSMode);
  // No other thread runs yet: the setters are called without the lock.
  FSoundUnit.SetSysVolume(s.VolumeSys);
  FSoundUnit.SetBgmVolume(s.VolumeBGM);
  FSoundUnit.SetSeVolume(s.VolumeSE);
  FSoundUnit.SetVoiceVolume(s.VolumeVoice);
  FSoundUnit.SetRearVolume(s.VolumeRear);
}

void TGameForm::SaveSettings() {
  TFormSettings s;
  s.FPSMode = FFpsMode.load();
  s.VolumeSys = FSoundUnit.GetSysVolume();
  s.VolumeBGM = FSoundUnit.GetBgmVolume();
  s.VolumeSE = FSoundUnit.GetSeVolume();
  s.VolumeVoice = FSoundUnit.GetVoiceVolume();
  s.VolumeRear = FSoundUnit.GetRearVolume();
  SaveFormSettings(s);
}

int TGameForm::Ask(const char* utf8Text, const char* utf8Caption, int flags) {
  return Application->MessageBox(Cp932(utf8Text), Cp932(utf8Caption), flags);
}

void TGameForm::Fail(const char* utf8Text, const char* utf8Caption) {
  Ask(utf8Text, utf8Caption, platform::MB_OK | platform::MB_ICONERROR);
}

void TGameForm::FormCreate(TObject*) {
  if (!CreateParts()) RequestClose();
}

// Builds the subsystems in the order they depend on each other and stops at the first failure.
// Nothing is undone here: FormCreate requests the close, and FormDestroy later frees whatever was
// made, since its steps accept null pointers.
bool TGameForm::CreateParts() {
  if (!CPUID().IsMmxSupport()) {
    Fail("CPUがMMXに対応していません。", kGameError);
    return false;
  }
  // The probe leaves another depth when the deepest full-screen depth it found is below 32 bits or
  // no 32-bit bitmap could be made; the game does not start then.
  if (GameBitDepth != bd32) {
    Fail("1024x576,32bitカラー以上の環境が必要です。", kError);
    return false;
  }
  Application->OnMessage = TMessageEvent(this, &TGameForm::AppMessage);
  // The ids are the WParam values AppMessage switches on: 0 is Print Screen, 1 is Alt+Print Screen
  // and 2 is Alt+Enter. FormDestroy unregisters the same three.
  Application->RegisterHotKey(0, 0, platform::VK_SNAPSHOT);
  Application->RegisterHotKey(1, platform::MOD_ALT, platform::VK_SNAPSHOT);
  Application->RegisterHotKey(2, platform::MOD_ALT, platform::VK_RETURN);
  FTickEvent = new (std::nothrow) TPulseEvent;
  if (!FTickEvent) {
    Fail(kInitFailed, kGameError);
    return false;
  }
  if (ScreenMode == 2) {
    platform::DisplayMode desktop;
    auto display = platform::DisplayDevice::Create();
    if (display && display->GetDesktopMode(desktop) && Handle())
      Handle()->SetPosition((desktop.width - ClientWidth()) / 2,
                            (desktop.height - ClientHeight()) / 2);
  }
  // Must come before any pack or folder is opened, because their names are relative to the current
  // directory.
  SetProgramFolder();
  MemMan = new (std::nothrow) RvMemMan;
  FileMan = new (std::nothrow) RvFileMan;
  BgmFileMan = new (std::nothrow) RvFileMan;
  ScriptFileMan = new (std::nothrow) RvFileMan;
  if (!MemMan || !FileMan || !BgmFileMan || !ScriptFileMan) {
    Fail(kInitFailed, kGameError);
    return false;
  }
  // A guard overrun found when a buffer is given back is not the player's
  // concern.
  SetOnBitsBufferOverRun(TNotifyEvent(this, std::function<void(TObject*)>([](TObject*) {})));
  SetOnAlphaBufferOverRun(TNotifyEvent(this, std::function<void(TObject*)>([](TObject*) {})));
  {
    // Without its data the game could show nothing at all: say what was
    // looked for, and where.
    const std::string pack = std::string(FDataPackName.c_str()) + ".pak";
    const std::string folder = std::string(FDataPackName.c_str()) + "_Pak";
    const std::string where = platform::CurrentDirectory();
    // The pack is preferred over the folder. When it does not open, the folder is used, and only
    // if that is missing too does the start fail. FDataSource keeps the place that was chosen for
    // later messages about missing pictures.
    if (FileMan->InitPack(FDataPackName + ".pak")) {
      FDataSource = where + "/" + pack;
    } else {
      ReportUnreadablePack(where, pack);
      FileMan->InitDir(FDataPackName + "_Pak");
      FDataSource = where + "/" + folder;
      std::error_code error;
      if (!std::filesystem::is_directory(folder, error)) {
        ReportStartupFailure("no game data: neither \"" + pack + "\" nor the folder \"" + folder +
                             "\" is in " + where);
        return false;
      }
    }
  }
  BgmFileMan->InitDir("BGM");
  if (!FScriptPackName.IsEmpty()) {
    // A hosted window goes straight to the script folder without trying a pack. Otherwise the pack
    // comes first, and unlike the main data a missing script source is not fatal here.
    if (FHosted || !ScriptFileMan->InitPack(FScriptPackName + ".pak")) {
      if (!FHosted)
        ReportUnreadablePack(platform::CurrentDirectory(),
                             std::string(FScriptPackName.c_str()) + ".pak");
      ScriptFileMan->InitDir(FScriptPackName + "_Pak");
    }
  }
  FTimer = new (std::nothrow) RvTimer(FTimerService);
  if (!FTimer) {
    Fail(kInitFailed, kGameError);
    return false;
  }
  // Registering the timer with the manager lets Free release it like the objects that were made
  // through the manager.
  MemMan->AddPtr(FTimer);
  // Starts with the coarse period; FormShow lowers it to 5 ms when the timer supports that, and
  // keeps FTimerPeriod in step so that TimerTick counts the right number of milliseconds.
  FTimer->SetInterval(10);
  FTimer->SetOnTimer(RvMethodCallback1<TGameForm, void, void*>(this, &TGameForm::TimerTick));
  if (!CreateSound() || !CreateDisplay() || !CreateInput()) {
    Fail(kInitFailed, kGameError);
    return false;
  }
  SetDisplayHost(this);
  FRootPanel = RvMemCreateVCL<TLuRGBPanel>(MemMan, nullptr);
  if (!FRootPanel) {
    Fail(kInitFailed, kGameError);
    return false;
  }
  FRootPanel->SetSizeX(kPictureWidth);
  FRootPanel->SetSizeY(kPictureHeight);
  // The locks exist from here on. Code that runs earlier, or after a failure above, finds null
  // pointers, which Hold accepts.
  FStateLock = RvMemCreate<RvMutex>(MemMan);
  FDrawLock = RvMemCreate<RvMutex>(MemMan);
  FFrameLock = RvMemCreate<RvMutex>(MemMan);
  FRenderLock = RvMemCreate<RvMutex>(MemMan);
  FSoundLock = RvMemCreate<RvMutex>(MemMan);
  FInputLock = RvMemCreate<RvMutex>(MemMan);
  // The meter's font only where the meter shows (it is switched on before
  // the window is made): a font made here would read fontconfig's
  // configuration before the first frame.
  if (ShowFps) FFpsFont = RvMemCreate<RvFont>(MemMan);
  if (FFpsFont) {
    FFpsFont->SetName(RvString(Cp932(kFontName)));
    FFpsFont->SetHeight(-24);
    FFpsFont->Create();
  }
  // Two sound sets of eight streams are opened once and kept open until FormDestroy. The slot is
  // set x 8 + index, so index 3 of set 1 lies in slot 11, the same formula PlaySystemSe uses.
  for (int set = 0; set < 2; ++set) {
    for (int j = 0; j < 8; ++j) {
      RvString name;
      name.sprintf(SysSeFormat[j], set);
      FSysSeStreams[set * 8 + j] = FileMan->Open(name + ".ogg");
    }
  }
  // The story's random numbers start at a point that varies from run to run.
  const std::uint32_t draws = (platform::GetTickCount() & 0xFFF) + 1;
  for (std::uint32_t i = 0; i < draws; ++i) GameRandom.Rnd();
  platform::SetTextInputEnabled(false);
  return true;
}

bool TGameForm::CreateSound() {
  if (!FDSound) FDSound = RvMemCreateVCL<DirectX::TDSound>(MemMan, this);
  if (!FDSound) return false;
  FDSound->SetSamplesPerSec(48000);
  FDSound->SetBitsPerSample(16);
  FDSound->SetChannels(2);
  FDSound->SetUse3D(true);
  return true;
}

bool TGameForm::CreateDisplay() {
  if (!FDDraw) FDDraw = RvMemCreateVCL<TDDraw>(MemMan, this);
  return FDDraw != nullptr;
}

// Calling it again when the unit exists changes nothing. When the unit cannot attach to the
// window, ReleaseInput undoes the joystick start and frees the unit, so FInput is either null or
// usable.
bool TGameForm::CreateInput() {
  if (FInput) return true;
  FInput = RvMemCreate<TDInputUnit>(MemMan);
  if (!FInput) return false;
  // SDL delivers joystick events only once its joystick part runs.
  if (!platform::HeadlessDisplayBackend()) platform::StartJoystickInput();
  if (!FInput->DInputCreate(Handle())) {
    ReleaseInput();
    return false;
  }
  FInput->LoadJoypadConfig(GetSettingsFileName(), &LoadJoypadButtons);
  if (FJoystickWanted) FInput->SetJoystickEnabled(true);
  return true;
}

// The early return keeps the joystick stop paired with the start made in CreateInput, because
// FInput exists between the two.
void TGameForm::ReleaseInput() {
  if (!FInput) return;
  FInput->DInputRelease();
  Free(FInput);
  if (!platform::HeadlessDisplayBackend()) platform::StopJoystickInput();
}

// The wish is kept even when there is no input unit yet; CreateInput applies it, and FrameStep
// tries again later if the joystick could not be enabled at once.
void TGameForm::SetJoystickEnabled(bool on) {
  FJoystickWanted = on;
  if (FInput) FInput->SetJoystickEnabled(on);
}

RvStream* TGameForm::GetSysSeStream(int slot) const {
  return slot >= 0 && slot < kSysSeSlots ? FSysSeStreams[slot] : nullptr;
}

// Brings up sound, display, pictures and panel, draws the first frame and then lets the threads
// run. Most failures are collected in one flag instead of returning at once, so several missing
// parts can be reported in one start. A window whose creation already failed is in dsClose and
// does nothing here.
void TGameForm::FormShow(TObject*) {
  if (GetDrawState() == dsClose) return;
  bool failed = false;
  try {
    FDSound->SetEnabled(true);
    if (FDSound->GetEnabled()) {
      StartGameSound(FDSound);
      FMuteBuffer = MuteBuffer;
    }
    if (!FDSound->GetEnabled() || !FMuteBuffer) {
      Fail("DirectSoundの初期化に失敗しました。", kError);
      failed = true;
    }
    if (!SetScreenMode(ScreenMode)) {
      Fail("DirectDrawの初期化に失敗しました。", kError);
      failed = true;
    } else {
      FCursorSheet = RvMemCreateVCL<TLuRGBBits>(MemMan, nullptr);
      FCursorAlpha = RvMemCreateVCL<TLuAlpha>(MemMan, nullptr);
      if (FCursorSheet && FCursorAlpha) {
        FCursorSheet->SetBitDepth(GameBitDepth);
        // The cursor sheet is a single row of square cells; kind k is taken from x = kCursorCell x
        // k, with its transparency in the mask of the same size.
        FCursorSheet->Resize(kCursorCell * kCursorCells, kCursorCell);
        FCursorAlpha->Resize(kCursorCell * kCursorCells, kCursorCell);
        if (FCursorSheet->Create() && FCursorAlpha->Create()) {
          // What a smaller picture leaves out stays transparent.
          FCursorAlpha->Fill(0);
          if (RvStream* png = FileMan->Open("Cursor.png")) {
            FCursorSheet->DrawPngStream(png, 0, 0, FCursorAlpha);
            FileMan->Close(png);
          } else {
            // A missing picture is reported together with the place the data was read from, and
            // marks the start as failed, but the remaining parts are still tried.
            ReportStartupFailure("\"Cursor.png\" is missing from " + FDataSource);
            failed = true;
          }
        }
      }
      if (!FCursorSheet || !FCursorAlpha || !FCursorSheet->Created() || !FCursorAlpha->Created())
        failed = true;
      FCursorKind.store(0);
      FCursorDepth = 0;
      int mx = 0, my = 0;
      GetMousePos(mx, my);
      UpdateCursorPos(mx, my);
      // These two buffers hold the screen pixels under the cursor and the frame meter. Each redraw
      // saves into them before drawing and puts the pixels back after presenting, so the drawing
      // surface keeps the bare picture.
      FCursorSave = RvMemCreateVCL<TLuRGBBits>(MemMan, nullptr);
      FFpsSave = RvMemCreateVCL<TLuRGBBits>(MemMan, nullptr);
      if (FCursorSave && FFpsSave) {
        FCursorSave->SetBitDepth(GameBitDepth);
        FCursorSave->Resize(kCursorCell, kCursorCell);
        FFpsSave->SetBitDepth(GameBitDepth);
        FFpsSave->Resize(kFpsBox.Width(), kFpsBox.Height());
      }
      if (!FCursorSave || !FFpsSave || !FCursorSave->Create() || !FFpsSave->Create()) {
        ReportStartupFailure("the save-unders of the cursor and the frame meter could not be made");
        failed = true;
      }
      FWaitPicture = RvMemCreateVCL<TLuRGBBits>(MemMan, nullptr);
      if (FWaitPicture) {
        FWaitPicture->SetBitDepth(GameBitDepth);
        if (RvStream* bmp = FileMan->Open("Wait.bmp")) {
          FWaitPicture->DrawBmpStream(bmp, 0, 0);
          FileMan->Close(bmp);
        } else {
          ReportStartupFailure("\"Wait.bmp\" is missing from " + FDataSource);
          failed = true;
        }
      } else {
        failed = true;
      }
    }
    FRootPanel->SetCreated(true);
    if (!FRootPanel->GetCreated()) {
      ReportStartupFailure("the root panel could not be made");
      failed = true;
    }
    if (FTimer->GetCaps().periodMin <= 5) {
      FTimer->SetInterval(5);
      FTimerPeriod.store(5);
    }
  } catch (...) {
    failed = true;
  }
  if (failed) {
    RequestClose();
    return;
  }
  // The state has to leave its initial value before the timer and the threads start, because
  // TimerTick counts nothing in the states before dsClose.
  SetDrawState(dsIdle);
  FFpsMeter.Reset();
  const TGameThreadHooks hooks = GetGameThreadHooks();
  if (hooks.createWaitThread) FWaitThread = hooks.createWaitThread();
  WaitThread = dynamic_cast<TWaitThread*>(FWaitThread);
  try {
    FTimer->SetEnabled(true);
  } catch (...) {
    // No timer, no game: the program ends the way a failed start does.
    RequestClose();
    return;
  }
  // Drawn while neither thread has been resumed, so a picture is on the screen before the game
  // logic runs.
  FullRedraw();
  TraceStep("the first frame is drawn");
  if (hooks.createGameThread) {
    // The thread pointer is guarded because Quit may look at it from another thread.
    std::lock_guard<std::mutex> hold(FThreadMutex);
    FGameThread = hooks.createGameThread();
    MainThread = dynamic_cast<TMainThread*>(FGameThread);
  }
  if (FWaitThread) FWaitThread->Resume();
  if (FGameThread) FGameThread->Resume();
  // From here on a change of screen mode by message or hot key is accepted; it is held off until
  // the threads run, and again while a switch is in progress.
  FDisplayReady.store(true);
  TraceStep("the game window is shown and its threads run");
}

// Ends a thread in three steps: ask it to terminate, wake it from a suspension or a tick wait so
// that it can notice, then join and delete it. The pointer is a reference and is null afterwards,
// so a second call returns at once.
void TGameForm::StopThread(TThread*& thread, bool underStateLock) {
  if (!thread) return;
  thread->Terminate();
  {
    // The lock is held only to wake the thread: a thread that finishes its
    // game logic takes the state lock again, so it must be free while the
    // thread is joined.
    Hold state(underStateLock ? FStateLock : nullptr);
    if (thread->Started() && thread->Suspended()) thread->Resume();
    PulseTick();
  }
  thread->WaitFor();
  // Quit may look at the game thread from a frame-pump thread meanwhile.
  std::lock_guard<std::mutex> hold(FThreadMutex);
  delete thread;
  thread = nullptr;
}

// Order matters: the sound unit and the system effects give up their buffers first, then the sound
// manager lets go of the device, and only then is the device switched off.
void TGameForm::ReleaseSound() {
  Hold sound(FSoundLock);
  FSoundUnit.ReleaseAll();
  for (int c = 0; c < kSysSeChannels; ++c) {
    if (!FSysSeBuffers[c]) continue;
    FSysSeBuffers[c]->Stop();
    Free(FSysSeBuffers[c]);
    FSysSeNames[c] = RvString();
  }
  // The silent buffer goes with the sound manager's hold on the device.
  EndGameSound();
  FMuteBuffer = nullptr;
  if (FDSound) FDSound->SetEnabled(false);
}

// Takes the running game down but leaves the window and its locks in place. Both FormHide and
// FormDestroy call it, and the flag makes the second call do nothing.
void TGameForm::StopGame() {
  if (FGameStopped) return;
  FGameStopped = true;
  FDisplayReady.store(false);
  // Stored without the state lock, which the game thread may hold while it
  // works: every frame step and timer tick stops at state 10.
  FDrawState.store(dsShutdown);
  if (FTimer) {
    try {
      FTimer->SetEnabled(false);
    } catch (...) {
    }
  }
  // The threads are joined before the panel, pictures and surfaces below are freed, since both use
  // them. The game thread goes first and under the state lock for its wake-up; the frame-pump
  // thread follows without it.
  StopThread(FGameThread, true);
  MainThread = nullptr;
  StopThread(FWaitThread, false);
  WaitThread = nullptr;
  // No movie player outlives the threads; none reaches into the window now.
  if (DisplayHost() == this) SetDisplayHost(nullptr);
  {
    Hold state(FStateLock);
    if (FRootPanel) FRootPanel->SetCreated(false);
  }
  // Freed under the draw lock, so a redraw or a screenshot from another thread cannot be using the
  // surfaces at that moment. The transition frames go too, because the window owns them.
  Hold draw(FDrawLock);
  Free(FCursorSheet);
  Free(FCursorAlpha);
  Free(FCursorSave);
  Free(FFpsSave);
  Free(FWaitPicture);
  FreeTransitionFrames();
  ReleaseDisplay();
  ReleaseSound();
}

void TGameForm::FormHide(TObject*) {
  if (GetDrawState() == dsClose) return;
  TraceStep("the window hides");
  StopGame();
  TraceStep("the threads are joined and the devices released");
  RequestClose();
}

// Final teardown, done once. It first makes sure the threads are stopped, then frees what was
// registered with the memory manager, then the file managers and last the manager itself, since
// each step uses the later ones.
void TGameForm::FormDestroy(TObject*) {
  if (FDestroyed) return;
  FDestroyed = true;
  // A form destroyed without hiding (an error on the way out) still stops
  // its threads before what they use goes.
  StopGame();
  FreeLeftModules(*this);
  for (int id = 0; id < 3; ++id) Application->UnregisterHotKey(id);
  // Another handler may have been installed meanwhile, so the hook is cleared only when it still
  // points to this window.
  if (Application->OnMessage.Object() == this) Application->OnMessage = nullptr;
  SaveSettings();
  TraceStep("the window is destroyed and its settings written");
  if (MemMan && FileMan) {
    if (FDSound) {
      Hold sound(FSoundLock);
      FSoundUnit.StopAllBgm(false);
    }
    // The streams are closed while the file manager that opened them still exists.
    for (RvStream*& s : FSysSeStreams)
      if (s) FileMan->Close(s);
    Free(FFpsFont);
    Free(FStateLock);
    Free(FDrawLock);
    Free(FFrameLock);
    Free(FRenderLock);
    Free(FSoundLock);
    Free(FInputLock);
    Free(FRootPanel);
    Free(FDSound);
    Free(FDDraw);
    ReleaseInput();
    Free(FTimer);
  }
  delete ScriptFileMan;
  delete BgmFileMan;
  delete FileMan;
  delete MemMan;
  ScriptFileMan = nullptr;
  BgmFileMan = nullptr;
  FileMan = nullptr;
  MemMan = nullptr;
  delete FTickEvent;
  FTickEvent = nullptr;
  SetOnBitsBufferOverRun(nullptr);
  SetOnAlphaBufferOverRun(nullptr);
}

// ---------------------------------------------------------------------------
// Closing

void TGameForm::PostCloseToSelf() {
  PostMessage(platform::WM_CLOSE);
}

// Moves a window that has not started (dsNone) to dsClose and asks for the end. When hosted, only
// the call that makes this change posts a close, so repeated failures give one message. Otherwise
// the owner window gets the close, or the application is told to quit.
void TGameForm::RequestClose() {
  if (FHosted) {
    std::uint8_t none = dsNone;
    if (!FDrawState.compare_exchange_strong(none, dsClose)) return;
    PostCloseToSelf();
    return;
  }
  std::uint8_t none = dsNone;
  FDrawState.compare_exchange_strong(none, dsClose);
  if (FOwnerWindow)
    FOwnerWindow->PostMessage(platform::WM_CLOSE);
  else
    Application->PostQuitMessage(0);
}

// With a game thread running, quitting means terminating that thread and letting it close the
// window through Shutdown. Without one the window closes itself. The question is asked only in
// window mode and only when the caller wants it.
void TGameForm::Quit(bool ask) {
  bool hasGameThread;
  {
    std::lock_guard<std::mutex> hold(FThreadMutex);
    hasGameThread = FGameThread != nullptr;
  }
  if (hasGameThread) {
    if (ask && ScreenMode == 2 &&
        Application->MessageBox(Cp932(kAskQuit), Application->Title(), platform::MB_OKCANCEL) !=
            platform::IDOK)
      return;
    // The mutex was released while the message box was open, so the thread may have been deleted
    // meanwhile and the pointer is checked again.
    std::lock_guard<std::mutex> hold(FThreadMutex);
    if (FGameThread) FGameThread->Terminate();
    return;
  }
  FDrawState.store(dsShutdown);
  PostCloseToSelf();
}

// Called from the game thread, so the window is closed by a posted message and not directly. The
// state is set first, because FormCloseQuery lets the window close without a question in
// dsShutdown.
void TGameForm::Shutdown() {
  TraceStep("the game thread shuts the window down");
  FDrawState.store(dsShutdown);
  PostCloseToSelf();
}

// The first close request with a game thread is refused and only terminates that thread. The
// thread later calls Shutdown, whose posted close arrives here in dsShutdown and is let through.
// Without a thread the window closes at once.
void TGameForm::FormCloseQuery(TObject*, bool& canClose) {
  if (GetDrawState() == dsShutdown) {
    canClose = true;
    return;
  }
  if (FGameThread) {
    // The game thread saves and closes the window itself.
    canClose = false;
    if (ScreenMode == 2 && Application->MessageBox(Cp932(kAskQuit), Application->Title(),
                                                   platform::MB_OKCANCEL) != platform::IDOK)
      return;
    FGameThread->Terminate();
    return;
  }
  FDrawState.store(dsShutdown);
  canClose = true;
}

void TGameForm::Dispatch(platform::TMessage& message) {
  switch (message.Msg) {
    case platform::WM_USER: {
      // The low byte of WParam is the wanted screen mode: 0 is the 576-line full screen, 1 the
      // letterboxed one, 2 the window. A mode that does not exist, is already active, or comes
      // while the display is not ready is ignored. A failed switch ends the game, as there is
      // nothing left to draw on.
      const unsigned mode = static_cast<unsigned>(message.WParam & 0xFF);
      if (mode > 2) return;
      const bool exists = mode == 2 || (mode == 0 && Has576Mode) || (mode == 1 && HasLetterboxMode);
      if (!exists || !FDisplayReady.load() || mode == ScreenMode) return;
      if (!SwitchScreenMode(static_cast<unsigned char>(mode))) Quit(false);
      return;
    }
    case platform::WM_QUERYENDSESSION:
      message.Result = 1;
      return;
    case platform::WM_ENDSESSION:
      if (message.WParam == 1) {
        Quit(false);
        message.Result = 0;
      }
      return;
    default:
      TForm::Dispatch(message);
  }
}

void TGameForm::AppMessage(platform::TMessage& message, bool& handled) {
  if (message.Msg != platform::WM_HOTKEY) return;
  switch (message.WParam) {
    case 0:
    case 1:
      if (!HotKeysUsable()) return;
      SaveScreenshot(message.WParam == 1);
      handled = true;
      return;
    case 2: {
      if (!HotKeysUsable()) return;
      handled = true;
      if (!FDisplayReady.load()) return;
      // -1 means that no full-screen mode exists; the key is then swallowed without effect. From
      // the window the letterboxed mode is preferred to the 576-line one, and from either full
      // screen the key leads back to the window.
      int target = -1;
      if (ScreenMode == 2) {
        if (HasLetterboxMode)
          target = 1;
        else if (Has576Mode)
          target = 0;
      } else {
        target = 2;
      }
      if (target >= 0 && !SwitchScreenMode(static_cast<unsigned char>(target))) Quit(false);
      return;
    }
    default:
      return;
  }
}

// The hot keys count only while the application is active and the window is not minimized. A
// window without a handle is not treated as minimized.
bool TGameForm::HotKeysUsable() {
  if (!Application->Active()) return false;
  return !HandleAllocated() || !Handle()->Minimized();
}

// ---------------------------------------------------------------------------
// Screenshots

std::string TGameForm::NextScreenshotPath() {
  const RvWideStr folder = GetUserFolder();
  const std::u16string base(folder.c_wstr());
  for (int n = 0; n < 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, SnapFileFormat, n);
    std::u16string path = base;
    for (const char* c = name; *c; ++c) path.push_back(static_cast<char16_t>(*c));
    if (!RvFileIsExistW(path.c_str())) return platform::Utf16ToUtf8(path);
  }
  return {};
}

bool TGameForm::CopyScreenshot(TLuRGBBits* dst, bool withCursor) {
  if (!dst) return false;
  Hold draw(FDrawLock);
  TDSurface* s = DrawingSurface();
  if (!s) return false;
  const int offset = PictureOffset();
  // The cursor goes in at the last frame's position, over a save-under of
  // its own: the frame's save-under (FCursorSaved) belongs to the redraws.
  const int kind = FCursorKind.load();
  // Stays empty when no cursor is wanted or visible. The same rectangle decides after the copy
  // whether saved pixels have to be put back, so drawing and restoring stay paired.
  RvRect box;
  int x = 0, y = 0;
  if (withCursor && kind >= 0 && FCursorSheet && FCursorSave && FCursorSave->Created()) {
    x = FCursorX.load();
    y = FCursorY.load() + offset;
    box = ClipToSurface(RvRect(x, y, x + kCursorCell, y + kCursorCell), s);
    if (!box.IsRectEmpty()) {
      FCursorSave->ConvertCopy(box.left - x, box.top - y, s, box.left, box.top, box.Width(),
                               box.Height());
      s->DrawAlphaMask(x, y, FCursorSheet, kCursorCell * kind, 0, kCursorCell, kCursorCell,
                       FCursorAlpha);
    }
  }
  const bool copied = dst->ConvertCopy(0, 0, s, 0, offset, kPictureWidth, kPictureHeight);
  if (!box.IsRectEmpty())
    s->ConvertCopy(box.left, box.top, FCursorSave, box.left - x, box.top - y, box.Width(),
                   box.Height());
  return copied;
}

// The picture is encoded completely in memory before the file is touched, so a failure to read or
// encode it leaves nothing on disk.
bool TGameForm::WriteScreenshot(TLuRGBBits* shot, const std::string& path) {
  if (!shot || !shot->Created() || path.empty()) return false;
  const int w = shot->Width(), h = shot->Height(), bytes = shot->BitDepth();
  std::vector<unsigned char> rows(static_cast<std::size_t>(w) * h * bytes);
  if (!shot->GetPat(0, 0, w, h, rows.data())) return false;
  RvMemoryStream png;
  if (!SavePng(&png, rows.data(), w, h, shot->PixFormat())) return false;
  const std::string_view file(static_cast<const char*>(png.GetMemory()),
                              static_cast<std::size_t>(png.GetSize()));
  return platform::ReplaceFileContents(path, file);
}

// Copies the screen under the draw lock and encodes it afterwards. The kept buffer is read after
// the lock is released, so two shots must not run at the same time; the hot keys arrive one after
// another through AppMessage.
bool TGameForm::SaveScreenshot(bool withCursor) {
  const std::string path = NextScreenshotPath();
  if (path.empty()) return false;
  {
    Hold draw(FDrawLock);
    TDSurface* s = DrawingSurface();
    if (!s) return false;
    // The copy under the lock is a plain one in the surface's own format;
    // the PNG writer takes any format to its 8-bit RGB rows afterwards. The
    // buffer is kept for the next shot.
    if (!FScreenshot) FScreenshot = std::make_unique<TLuRGBBits>(nullptr);
    TLuRGBBits& shot = *FScreenshot;
    // The surface can change its format between shots, for example after a switch between window
    // and full screen; the buffer is then made anew.
    if (!shot.Created() || shot.BitDepth() != s->BitDepth() || shot.PixFormat() != s->PixFormat()) {
      shot.Release();
      shot.SetBitDepth(s->BitDepth());
      shot.SetPixFormat(s->PixFormat());
      shot.Resize(kPictureWidth, kPictureHeight);
      if (!shot.Create()) return false;
    }
    if (!CopyScreenshot(&shot, withCursor)) return false;
  }
  // Encoded and written after the draw lock is given back: only the copy
  // holds up the frames.
  if (!WriteScreenshot(FScreenshot.get(), path)) return false;
  std::fprintf(stderr, "screenshot: %s\n", path.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// Display probe and screen modes

void TGameForm::CreateParams(platform::WindowParams& params) {
  // The probe must run first: it may change ScreenMode and FullScreenHeight, and the window style
  // and size below are chosen from them.
  ProbeDisplay();
  TWinControl::CreateParams(params);
  if (ScreenMode == 2) {
    params.captioned = true;
    params.clientWidth = kPictureWidth;
    params.clientHeight = kPictureHeight;
  } else {
    params.captioned = false;
    params.x = 0;
    params.y = 0;
    params.clientWidth = kPictureWidth;
    params.clientHeight = ScreenMode == 1 ? FullScreenHeight : kPictureHeight;
  }
}

// Finds out which full-screen sizes exist and at what depth, and sets the globals the rest of the
// window relies on: the letterbox size and offset, the available modes, FullScreenDepth and
// GameBitDepth. It may also change ScreenMode to a mode that exists.
bool TGameForm::ProbeDisplay() {
  if (GetDXVersion() < 0x800) {
    Fail("DirectX8以上が必要です。", kError);
    return false;
  }
  auto* probe = new (std::nothrow) TDDraw(nullptr);
  if (!probe) return false;
  RvScreenSize letterbox;
  // A configured height that matches no known screen size is replaced by 768, so the letterbox
  // values below are derived from a real mode.
  if (!PixelToScreenSize(kPictureWidth, FullScreenHeight, letterbox)) {
    FullScreenHeight = 768;
    letterbox = ss1024x768;
  }
  LetterboxScreenSize = letterbox;
  LetterboxOffset = LetterboxOffsetFor(FullScreenHeight);
  if (auto display = platform::DisplayDevice::Create()) {
    platform::DisplayMode desktop;
    if (display->GetDesktopMode(desktop)) FStartDesktop = desktop;
  }
  rv_vector<DirectX::TDisplayMode> modes;
  probe->ENumDisplayModes(&modes, true);
  delete probe;
  // [size][16, 24, 32 bits]
  bool flags[2][3] = {};
  auto mark = [&](int which, RvScreenSize size) {
    for (const DirectX::TDisplayMode& m : modes) {
      if (m.size != size || m.format == pfNone) continue;
      if (m.depth == bd16) flags[which][0] = true;
      if (m.depth == bd24) flags[which][1] = true;
      if (m.depth == bd32) flags[which][2] = true;
    }
  };
  mark(0, ss1024x576);
  if (letterbox != ss1024x576) mark(1, letterbox);
  FullScreenDepth = bdNone;
  Has576Mode = false;
  HasLetterboxMode = false;
  const RvBitDepth depths[3] = {bd16, bd24, bd32};
  // Goes from 32 bits down and stops at the deepest depth that offers either size, so both flags
  // describe the same depth. If the 576-line mode exists only at 16 bits and the letterboxed one
  // at 32, the result is 32 bits with only the letterboxed mode available.
  for (int d = 2; d >= 0; --d) {
    if (flags[0][d] || flags[1][d]) {
      FullScreenDepth = depths[d];
      Has576Mode = flags[0][d];
      HasLetterboxMode = flags[1][d];
      break;
    }
  }
  if (FullScreenDepth == bdNone) ScreenMode = 2;
  if (FullScreenDepth == bd32 || FullScreenDepth == bdNone) {
    TLuRGBDib dib(nullptr);
    dib.SetBitDepth(bd32);
    const bool ok = dib.Create();
    GameBitDepth = ok ? bd32 : bd24;
    if (!ok) {
      Fail("32bitのDibに対応していません。", kError);
      return false;
    }
  } else {
    GameBitDepth = bd24;
  }
  // When both full-screen sizes exist, the letterboxed one is used even if the 576-line one was
  // configured.
  if (ScreenMode == 0 && HasLetterboxMode) ScreenMode = 1;
  return true;
}

// Switches window style, device and drawing surface to one mode. A mode that does not exist
// becomes window mode, so the result may differ from what was asked; callers read ScreenMode
// afterwards. False means that no display or no drawing surface could be had.
bool TGameForm::SetScreenMode(unsigned char mode) {
  if ((mode == 0 && !Has576Mode) || (mode == 1 && !HasLetterboxMode)) mode = 2;
  if (mode > 2) mode = 2;
  platform::Window* window = Handle();
  platform::DisplayMode desktop;
  bool haveDesktop = false;
  if (auto display = platform::DisplayDevice::Create())
    haveDesktop = display->GetDesktopMode(desktop);
  // Right after an exclusive full-screen mode the display may still report
  // that mode as the desktop; the desktop's size is the one the probe saw.
  if (FStartDesktop.width > 0) {
    desktop.width = FStartDesktop.width;
    desktop.height = FStartDesktop.height;
    if (!haveDesktop) desktop.format = FStartDesktop.format;
    haveDesktop = true;
  }
  if (mode != ScreenMode) {
    ScreenMode = mode;
    if (window) {
      if (mode == 2) {
        window->SetCaptioned(true);
        SetClientSize(kPictureWidth, kPictureHeight);
        if (haveDesktop)
          window->SetPosition((desktop.width - kPictureWidth) / 2,
                              (desktop.height - kPictureHeight) / 2);
      } else {
        window->SetCaptioned(false);
        window->SetPosition(0, 0);
        SetClientSize(kPictureWidth, mode == 1 ? FullScreenHeight : kPictureHeight);
      }
    }
  }
  RvBitDepth depth = bdNone;
  if (mode != 2) {
    // In window mode the desktop must be larger than the picture in both directions. On a 1024 x
    // 768 desktop the width is not greater than 1024, so the depth stays bdNone, the device is not
    // enabled and the player is asked below about full screen.
    depth = FullScreenDepth;
  } else if (haveDesktop && desktop.width > kPictureWidth && desktop.height > kPictureHeight) {
    switch (desktop.format.bitCount) {
      case 16:
        depth = bd16;
        break;
      case 24:
        depth = bd24;
        break;
      case 32:
        depth = bd32;
        break;
      default:
        break;
    }
  }
  if (!FDDraw) return false;
  FDDraw->SetScreenSize(mode == 1 ? LetterboxScreenSize : ss1024x576);
  FDDraw->SetFullScreen(mode != 2);
  FDDraw->SetBackType(DirectX::btSystem);
  FDDraw->SetTripleBuffer(true);
  FDDraw->SetNoVSync(FFpsMode.load() == 3);
  // A depth the display cannot give (a desktop too small for the picture)
  // leaves the device off.
  if (depth != bdNone) {
    FDDraw->SetBitDepth(depth);
    FDDraw->SetEnabled(true);
  }
  if (!FDDraw->Enabled()) {
    if (mode == 2 && (Has576Mode || HasLetterboxMode) &&
        Ask("ウィンドウモードでの初期化に失敗しました。\nフルスクリーンにしますか？", kError,
            platform::MB_OKCANCEL | platform::MB_ICONERROR) == platform::IDOK)
      return SetScreenMode(Has576Mode ? 0 : 1);
    return false;
  }
  FFullRedraw.store(true);
  Free(FOffscreen);
  // Drawing goes to a separate surface in a window, or when the device's depth differs from the
  // game's. Otherwise FOffscreen stays null and DrawingSurface hands out the back surface itself.
  if (mode == 2 || FDDraw->BitDepth() != GameBitDepth) {
    FOffscreen = GameBitDepth == bd32
                     ? FDDraw->CreateSurface(bd32, pf32_888, kPictureWidth, kPictureHeight, false)
                     : FDDraw->CreateSurface(bd24, pf24_888, kPictureWidth, kPictureHeight, false);
    if (!FOffscreen) return false;
    if (MemMan) MemMan->AddPtr(FOffscreen);
  }
  return true;
}

void TGameForm::ReleaseDisplay() {
  Free(FOffscreen);
  if (FDDraw) FDDraw->SetEnabled(false);
}

// Holds the state and the draw lock over the whole change, so no frame is drawn on surfaces that
// are going away. Listeners hear phase 1 before the release and phase 0 after it, whether or not
// the new mode works. The callers quit the game on false.
bool TGameForm::SwitchScreenMode(unsigned char mode) {
  FDisplayReady.store(false);
  bool result = false;
  {
    Hold state(FStateLock);
    Hold draw(FDrawLock);
    if (FDDraw && FDDraw->Enabled()) {
      NotifyDisplayListeners(1);
      ReleaseDisplay();
      SetScreenMode(mode);
      if (FDDraw->Enabled()) {
        // The new surfaces hold none of the old picture, so the whole panel tree and the whole
        // screen area are marked as changed.
        if (FRootPanel) FRootPanel->SetModify();
        FDDraw->SetModifyRect(
            RvRect(0, 0, kPictureWidth, ScreenMode == 1 ? FullScreenHeight : kPictureHeight));
        result = true;
      }
      NotifyDisplayListeners(0);
    }
  }
  FDisplayReady.store(true);
  return result;
}

void TGameForm::AddDisplayListener(RvDDrawNotifyEvent listener) {
  if (!listener.IsValid()) return;
  std::lock_guard<std::mutex> hold(FHookMutex);
  FDisplayListeners.push_back(listener);
}

void TGameForm::RemoveDisplayListener(RvDDrawNotifyEvent listener) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  auto it = std::find(FDisplayListeners.begin(), FDisplayListeners.end(), listener);
  if (it != FDisplayListeners.end()) FDisplayListeners.erase(it);
}

void TGameForm::NotifyDisplayListeners(int phase) {
  // The list is copied so that a listener may add or remove listeners while it is called; the hook
  // mutex is a std::mutex, and locking it again on the same thread is not allowed.
  std::vector<RvDDrawNotifyEvent> listeners;
  {
    std::lock_guard<std::mutex> hold(FHookMutex);
    listeners = FDisplayListeners;
  }
  for (const RvDDrawNotifyEvent& l : listeners)
    if (l.IsValid()) l(FDDraw, phase);
}

// ---------------------------------------------------------------------------
// Tick timer and frame step

void TGameForm::TimerTick(void*) {
  const TDrawState state = GetDrawState();
  if (state < dsClose || state > dsTransition) return;
  const int period = FTimerPeriod.load();
  FMsCount.fetch_add(period);
  const int sub = FTimerSubCount.fetch_add(1) + 1;
  // The calls that make the ticks: three in each run of 10 (or 20).
  const std::array<int, 3> ticksAt = period == 10 ? std::array{3, 6, 10} : std::array{6, 13, 20};
  const bool tick = sub == ticksAt[0] || sub == ticksAt[1] || sub >= ticksAt[2];
  if (sub >= ticksAt[2]) FTimerSubCount.store(0);
  if (tick) {
    FTickCount.fetch_add(1);
    PulseTick();
  }
  // The calls before the next tick only count milliseconds (for the play
  // time), so they may come late, together with it: the timer then wakes
  // about once a tick instead of every period. ResetTicks may start the run
  // again meanwhile, which brings the next tick no nearer than the run's
  // first, so the promise never reaches past that.
  const int done = sub >= ticksAt[2] ? 0 : sub;
  // done is below the last entry, so a later entry is found in every case. With a 10 ms period and
  // done = 6 the next tick is call 10, four calls away; the promise is cut to the first entry, 3,
  // and less one gives 2 calls that may come late.
  const int next = *std::upper_bound(ticksAt.begin(), ticksAt.end(), done);
  platform::DeferTimerCalls(static_cast<unsigned>(std::min(next - done, ticksAt[0]) - 1));
}

int TGameForm::PendingTicks() const {
  return std::max(0, FTickCount.load() - FTicksDone.load());
}

void TGameForm::PulseTick() {
  if (FTickEvent) FTickEvent->Pulse();
}

// Makes the next frame step treat the time up to now as consumed, without touching the done
// counters from another thread. Ticks counted after this call still reach the game.
void TGameForm::ResetTicks() {
  std::lock_guard<std::mutex> hold(FResetMutex);
  FTimerSubCount.store(0);
  FResetTicks = FTickCount.load();
  FResetMs = FMsCount.load();
  FResetRequested = true;
}

// Runs inside the frame step, so the done counters are not moved while that step computes with
// them.
void TGameForm::ApplyResetRequest() {
  std::lock_guard<std::mutex> hold(FResetMutex);
  if (FResetRequested) {
    FTicksDone.store(FResetTicks);
    FMsDone.store(FResetMs);
    FResetRequested = false;
  }
  // The counters are kept small; a request taken meanwhile moves with them.
  const std::int32_t msDone = FMsDone.load();
  if (msDone > 100000000) {
    // Both counters of a pair drop by the same amount, so the pending time is unchanged: count
    // 1000005 and done 1000001 become 4 and 0, still four ticks.
    FMsCount.fetch_sub(msDone);
    FMsDone.store(0);
  }
  const std::int32_t ticksDone = FTicksDone.load();
  if (ticksDone > 1000000) {
    FTickCount.fetch_sub(ticksDone);
    FTicksDone.store(0);
  }
}

// Blocks until the next tick pulse or for at most 100 ms, so a frame step looks at the draw state
// regularly even when no tick comes. Modes 2 and 3 pace themselves and return at once.
void TGameForm::WaitForFrame(int mode) {
  std::function<void(int)> wait;
  {
    std::lock_guard<std::mutex> hold(FHookMutex);
    wait = FFrameWait;
  }
  if (wait) {
    wait(mode);
  } else if (mode < 2 && FTickEvent) {
    FTickEvent->Wait(100);
  }
}

// One pass of the frame pump: wait according to the mode, take the ticks and milliseconds counted
// since the last pass, update, then redraw. A failure in a game frame is caught here and quits the
// game instead of ending the pump thread with an exception.
void TGameForm::FrameStep(TThread*) {
  const int mode = GetFpsMode();
  bool scripted;
  {
    std::lock_guard<std::mutex> hold(FHookMutex);
    scripted = static_cast<bool>(FFrameWait);
  }
  // "Full" with a still screen: what the previous pass showed is still on
  // the screen, and only a tick or input can change it, so the pass waits
  // for the one or the other (inside the frame lock, as the tick waits of
  // the other modes do) instead of pacing by the refresh.
  const bool still = !scripted && mode == 2 && FStillScreen.load() && GetDrawState() != dsMovie;
  if (!scripted && mode >= 2 && !still) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (mode == 2) {
      // "Full" runs at the display's rate: it waits, outside every lock,
      // until the last page is on the screen, and passes at most once a
      // refresh, also when the screen had nothing new to show.
      using Clock = std::chrono::steady_clock;
      const auto start = Clock::now();
      platform::WaitScreenShown(20);
      const auto next = Clock::time_point(Clock::duration(FLastFullPass.load())) + kRefreshPeriod;
      // The sleep is skipped when the next slot lies 20 ms or more after the start of this pass,
      // so an odd stored time cannot hold the pump up.
      if (next > Clock::now() && next < start + std::chrono::milliseconds(20))
        std::this_thread::sleep_until(next);
      FLastFullPass.store(Clock::now().time_since_epoch().count());
    }
  }
  Hold frame(FFrameLock);
  if (mode < 2 || scripted) {
    WaitForFrame(mode);
  } else if (still && FTickEvent && PendingTicks() == 0 && QueuedInputCount() == 0) {
    FTickEvent->Wait(100);
    FLastFullPass.store(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  const TDrawState state = GetDrawState();
  if (state == dsShutdown) return;
  ApplyResetRequest();
  const std::int32_t ticks = std::max(0, FTickCount.load() - FTicksDone.load());
  const std::int32_t ms = std::max(0, FMsCount.load() - FMsDone.load());
  // Mode 0 runs once two ticks have gathered, mode 1 on each tick, and modes 2 and 3 on every
  // pass, even with no tick. At about 30 ticks a second this gives some 15 and 30 frames. Ticks
  // that do not yet start a frame stay pending, so the game speed is the same in all modes.
  const bool run =
      state == dsMovie || mode >= 2 || (mode == 1 && ticks != 0) || (mode == 0 && ticks > 1);
  if (!run) return;
  // What was counted is consumed; a tick that came meanwhile waits for the
  // next pass.
  FTicksDone.fetch_add(ticks);
  FMsDone.fetch_add(ms);
  SystemStat.AddPlayTime(ms);
  FRetryTicks += ticks;
  // At about 30 ticks a second this looks for a wanted but missing joystick roughly once a second,
  // so one plugged in later is picked up without searching on every frame.
  if (FRetryTicks > 30) {
    FRetryTicks = 0;
    if (FJoystickWanted && FInput && !FInput->IsJoystickEnabled() && FInput->JoystickExists())
      FInput->SetJoystickEnabled(true);
  }
  try {
    if (GetDrawState() == dsShutdown) return;
    UpdateFrame(ticks);
    const TDrawState now = GetDrawState();
    if (now == dsMovie)
      MovieRedraw();
    else if (FFullRedraw.load())
      FullRedraw();
    else
      DirtyRedraw(ticks);
  } catch (...) {
    if (GetDrawState() != dsShutdown) Quit(false);
  }
}

// Advances the game by the given ticks in a fixed order: queued input, panel animation, hooks,
// transition, sound fades. The draw state is read again between the steps, because handlers and
// hooks may change it.
void TGameForm::UpdateFrame(int ticks) {
  if (GetDrawState() != dsTransition) DispatchInput();
  TDrawState state = GetDrawState();
  if (state >= dsPanel && state <= dsScene && !GetHooksSuspended() && ticks > 0 && FRootPanel) {
    Hold lock(FStateLock);
    // The animation runs once for every tick and not once a frame, so a slow frame that carries
    // two ticks moves the panels two steps.
    for (int t = 0; t < ticks; ++t) FRootPanel->Anime();
  }
  if (GetDrawState() != dsTransition) {
    TInputHook input;
    TUpdateHook update;
    {
      std::lock_guard<std::mutex> hold(FHookMutex);
      input = FInputHook;
      update = FUpdateHook;
    }
    if (!GetHooksSuspended() && ticks > 0) {
      // The input hook runs only when time has passed, after the input unit is updated; the update
      // hook below also runs in passes without a tick and gets 0. Both are copied out first, so
      // they may replace themselves.
      if (FInput) FInput->Update(ticks);
      try {
        if (input.IsValid()) input(ticks, FInput);
      } catch (const Exception&) {
        // That call is lost; the frame goes on.
      }
    }
    if (!GetHooksSuspended()) {
      try {
        if (update.IsValid()) update(ticks);
      } catch (const Exception&) {
      }
    }
  }
  if (GetDrawState() == dsTransition && !GetHooksSuspended()) {
    if (IsTransitionIdle()) {
      const TGameThreadHooks hooks = GetGameThreadHooks();
      // The transition has reached the new picture, so the waiting game thread is released. It
      // then ends the transition itself; the frames stay owned until that happens.
      if (hooks.endMainWait) hooks.endMainWait(0);
    } else {
      AdvanceTransition(ticks);
    }
  }
  if (ticks > 0) {
    Hold sound(FSoundLock);
    FSoundUnit.UpdateFade(ticks);
  }
}

void TGameForm::SetUpdateHook(const TUpdateHook& hook) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  FUpdateHook = hook;
}

void TGameForm::SetInputHook(const TInputHook& hook) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  FInputHook = hook;
}

// ---------------------------------------------------------------------------
// Draw states

void TGameForm::SetDrawState(TDrawState state) {
  Hold lock(FStateLock);
  FDrawState.store(state);
}

// Common entry into a state: shows the root panel, and when the state really changes forgets old
// hover and button states, queued input and elapsed time, so that nothing left from the previous
// state acts on the new one. False means the state was already active, and the callers then skip
// their redraw.
bool TGameForm::EnterState(TDrawState target) {
  Hold lock(FStateLock);
  SetPanelVisible(true);
  if (GetDrawState() == target) return false;
  if (FRootPanel) {
    FRootPanel->StatusClear();
    FRootPanel->MouseEnter(FCursorX.load(), FCursorY.load());
  }
  ClearInput();
  ResetTicks();
  SetDrawState(target);
  return true;
}

void TGameForm::ResumeFramePump() {
  if (FWaitThread) FWaitThread->Resume();
}

void TGameForm::EnterPanelState() {
  if (EnterState(dsPanel)) FullRedraw();
}

void TGameForm::EnterSceneState() {
  if (EnterState(dsScene)) FullRedraw();
}

void TGameForm::EnterMovieState() {
  if (EnterState(dsMovie)) MovieRedraw();
}

void TGameForm::EnterBusyState() {
  if (EnterState(dsBusy)) ResumeFramePump();
}

// Resets the waiting indicator and blanks the surfaces before the first frame, so the old picture
// cannot show through while the indicator fades in. The draw lock is released before FullRedraw,
// which takes the locks in its own order.
void TGameForm::EnterLoadingState() {
  if (!EnterState(dsLoading)) return;
  {
    Hold draw(FDrawLock);
    FWaitLevel = 0;
    FWaitCount = 0;
    FWaitFrame = 0;
    WaitDrawReady();
    if (FDDraw && FDDraw->Enabled()) {
      if (TDSurface* back = FDDraw->BackSurface()) back->Clear();
      if (ScreenMode == 1) {
        DrawLetterbox();
        FDDraw->SetModifyRect(RvRect(0, 0, kPictureWidth, FullScreenHeight));
      } else {
        FDDraw->SetModifyRect(RvRect(0, 0, kPictureWidth, kPictureHeight));
      }
    }
    if (FOffscreen) FOffscreen->Clear();
  }
  FullRedraw();
  ResumeFramePump();
}

// For panels that changed under a resting mouse: without a move event the hover state would
// otherwise stay that of the old layout.
void TGameForm::RefreshPanelStatus() {
  if (GetDrawState() != dsPanel || !FRootPanel) return;
  FRootPanel->StatusClear();
  FRootPanel->MouseEnter(FCursorX.load(), FCursorY.load());
}

void TGameForm::SetPanelVisible(bool visible) {
  if (FRootPanel) FRootPanel->SetVisible(visible);
}

void TGameForm::AttachPanel(TLuRGBPanel* panel) {
  if (!panel || !FRootPanel) return;
  Hold lock(FStateLock);
  panel->SetParent(FRootPanel);
}

void TGameForm::DetachPanel(TLuRGBPanel* panel) {
  if (!panel) return;
  Hold lock(FStateLock);
  panel->SetParent(nullptr);
}

void TGameForm::SetFullDrawHook(const TFullDrawHook& hook) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  FFullDrawHook = hook;
}

void TGameForm::SetDirtyDrawHook(const TDirtyDrawHook& hook) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  FDirtyDrawHook = hook;
}

void TGameForm::SetMovieDrawHook(const TMovieDrawHook& hook) {
  std::lock_guard<std::mutex> hold(FHookMutex);
  FMovieDrawHook = hook;
}

// Copies the current picture without the cursor and the frame meter, since a redraw puts back the
// pixels under both after presenting. The letterbox offset is left out, so dst receives the
// picture from its own row 0.
void TGameForm::CaptureScreen(TLuRGBBits* dst) {
  if (!dst) return;
  Hold state(FStateLock);
  Hold draw(FDrawLock);
  WaitDrawReady();
  if (TDSurface* s = DrawingSurface())
    dst->ConvertCopy(0, 0, s, 0, PictureOffset(), kPictureWidth, kPictureHeight);
}

void TGameForm::CapturePanels(TLuRGBBits* dst) {
  if (!dst || !FRootPanel) return;
  Hold state(FStateLock);
  FRootPanel->Draw(dst);
}

void TGameForm::ClearBits(TLuRGBBits* dst) {
  if (!dst) return;
  Hold state(FStateLock);
  Hold draw(FDrawLock);
  dst->Cls();
}

// ---------------------------------------------------------------------------
// Transitions

void TGameForm::LoadWaterTable() {
  FEffectMan.WaterTable().Load(FileMan);
}

void TGameForm::ReleaseWaterTable() {
  FEffectMan.WaterTable().Release();
}

void TGameForm::LoadHalation() {
  FEffectMan.HalationImage().Load(FileMan, GameBitDepth);
}

void TGameForm::ReleaseHalation() {
  FEffectMan.HalationImage().Release();
}

void TGameForm::LoadFadeMask(const RvString& name) {
  FEffectMan.FadeMask().Load(FileMan, name);
}

void TGameForm::ReleaseFadeMask() {
  FEffectMan.FadeMask().Release();
}

void TGameForm::FreeFrame(TLuRGBBits*& frame) {
  Free(frame);
}

// Both frames belong to the window, and one picture may serve as both; it is then freed only once.
void TGameForm::FreeTransitionFrames() {
  TLuRGBBits* from = FEffectMan.From();
  TLuRGBBits* to = FEffectMan.To();
  // The engine forgets them first, so that it never holds a freed frame.
  FEffectMan.Clear();
  if (to == from) to = nullptr;
  FreeFrame(from);
  FreeFrame(to);
}

// Takes over both frames whatever the result, so the caller must not free them afterwards. The
// frames of the previous transition are freed first, so the new ones must not be those the engine
// still holds.
bool TGameForm::PrepareTransition(TEffectType type, TLuRGBBits* from, TLuRGBBits* to, int speed) {
  Hold lock(FStateLock);
  FreeTransitionFrames();
  if (FEffectMan.Start(type, from, to, speed)) return true;
  // Refused frames are ours all the same: they go now.
  if (to == from) to = nullptr;
  FreeFrame(from);
  FreeFrame(to);
  return false;
}

int TGameForm::AdvanceTransition(int ticks) {
  return FEffectMan.Advance(ticks);
}

void TGameForm::ClearTransition() {
  Hold lock(FStateLock);
  FreeTransitionFrames();
}

bool TGameForm::IsTransitionIdle() const {
  return FEffectMan.IsIdle();
}

void TGameForm::StopTransition() {
  FEffectMan.Stop();
}

void TGameForm::DrawTransition(TLuRGBBits* dst, int y, RvRectSet* dirty) {
  FEffectMan.Draw(dst, y, dirty);
}

// The state is changed and the engine started under one hold of the state lock, so a frame step
// that needs the lock sees both or neither. A refused start goes back to dsIdle with the frames
// already freed.
bool TGameForm::StartTransition(TEffectType type, TLuRGBBits* from, TLuRGBBits* to, int speed) {
  Hold lock(FStateLock);
  SetDrawState(dsTransition);
  if (!PrepareTransition(type, from, to, speed)) {
    SetDrawState(dsIdle);
    return false;
  }
  // Loading the pictures may have taken many ticks; dropping them lets the transition begin at its
  // first step instead of jumping ahead.
  ResetTicks();
  FullRedraw();
  return true;
}

void TGameForm::EndTransition() {
  ClearTransition();
  SetDrawState(dsIdle);
}

// ---------------------------------------------------------------------------
// Frame drawing

TDSurface* TGameForm::DrawingSurface() const {
  if (FOffscreen) return FOffscreen;
  return FDDraw ? FDDraw->BackSurface() : nullptr;
}

int TGameForm::PictureOffset() const {
  return ScreenMode == 1 ? LetterboxOffset : 0;
}

bool TGameForm::Presentable() const {
  return ScreenMode == 2 || Application->Active();
}

// Polls the device for up to one second until it can draw and flip. False leads a redraw to drop
// its frame, so a busy or lost display delays the pump but does not stop it for good.
bool TGameForm::WaitDrawReady() {
  Hold draw(FDrawLock);
  // Only a switch of the screen mode, which needs the draw lock, enables a
  // display that is off: waiting for that here would be in vain.
  if (!FDDraw || !FDDraw->Enabled()) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  while (!(FDDraw->CanDraw() && FDDraw->CanFlip())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Blackens the strips above and below the picture. With an offset of 96 and a screen height of 768
// these are rows 0 to 95 and rows 672 to 767; an empty strip is skipped.
void TGameForm::DrawLetterbox() {
  if (ScreenMode != 1 || !FDDraw) return;
  TDSurface* back = FDDraw->BackSurface();
  if (!back || !back->Surface()) return;
  const platform::DisplayRect top{0, 0, kPictureWidth, LetterboxOffset};
  const platform::DisplayRect bottom{0, LetterboxOffset + kPictureHeight, kPictureWidth,
                                     FullScreenHeight};
  if (!top.Empty()) back->Surface()->ColorFill(&top, 0);
  if (!bottom.Empty()) back->Surface()->ColorFill(&bottom, 0);
}

// The frame around all three redraws: it takes the locks, checks the state and the device, counts
// the frame and runs the body. The render lock is only tried, so a caller that already holds the
// state lock, such as StartTransition, cannot deadlock with a redraw that holds the render lock
// and waits for the state lock.
template <class Body>
void TGameForm::Redraw(Body body) {
  if (!FRenderLock || !FStateLock || !FDrawLock) return;
  if (!FRenderLock->Lock(0)) return;  // another redraw runs: this frame is skipped
  struct Release {
    RvMutex* m;
    ~Release() { m->Unlock(); }
  } render{FRenderLock};
  // Read once: in states 7 and 8 the state lock is not taken, and the body
  // must not draw the panel tree of a state that came meanwhile.
  const TDrawState state = GetDrawState();
  Hold stateHold(state == dsLoading || state == dsBusy ? nullptr : FStateLock);
  Hold draw(FDrawLock);
  // The state is checked again because shutdown may have begun while this thread waited for the
  // locks.
  if (state == dsShutdown || GetDrawState() == dsShutdown) return;
  if (!WaitDrawReady()) return;
  FFpsMeter.Frame();
  body(state);
}

// Saves the box, darkens it and writes the rate right-aligned, first in black one pixel right and
// down as a shadow, then in white. For a text 70 pixels wide the white copy starts at x = 948 and
// the shadow at 949. The box is saved even when no font exists, so RestoreFpsBox can undo the
// darkening.
void TGameForm::DrawFpsText(TDSurface* s) {
  FFpsSaved = false;
  if (!FFpsSave || !FFpsSave->Created()) return;
  FFpsSave->ConvertCopy(0, 0, s, kFpsBox.left, kFpsBox.top, kFpsBox.Width(), kFpsBox.Height());
  FFpsSaved = true;
  s->ToneChange(kFpsBox.left, kFpsBox.top, kFpsBox.right - 1, kFpsBox.bottom - 1, 0x404040);
  if (!FFpsFont || !FFpsFont->IsCreated()) return;
  RvString text;
  text.sprintf("%2d FPS", FFpsMeter.GetFps());
  void* dc = nullptr;
  if (!s->GetDC(&dc)) return;
  if (FFpsFont->StartTextOut(static_cast<platform::DrawContext*>(dc), 0x000000)) {
    RvSize size;
    int w = FFpsFont->GetExtentPoint(text, &size) ? size.cx : 0;
    w = std::min(w, kFpsBox.Width());
    FFpsFont->Write(1019 - w, 1, text);
    FFpsFont->SetColor(0xFFFFFF);
    FFpsFont->Write(1018 - w, 0, text);
    FFpsFont->EndTextOut();
  }
  s->ReleaseDC(dc);
}

void TGameForm::RestoreFpsBox(TDSurface* s) {
  if (!FFpsSaved) return;
  s->ConvertCopy(kFpsBox.left, kFpsBox.top, FFpsSave, 0, 0, kFpsBox.Width(), kFpsBox.Height());
  FFpsSaved = false;
}

// Reads the mouse as late as possible, so the cursor is drawn where it is now and not where it was
// when the frame began. Only the visible part is saved. True means a cursor is shown, even if it
// lies wholly outside; the caller clips its rectangle.
bool TGameForm::DrawCursor(TDSurface* s, int offset) {
  int mx = 0, my = 0;
  GetMousePos(mx, my);
  UpdateCursorPos(mx, my);
  FCursorSaved = RvRect();
  const int kind = FCursorKind.load();
  if (kind < 0 || !FCursorSheet || !FCursorSave || !FCursorSave->Created()) return false;
  const int x = FCursorX.load(), y = FCursorY.load() + offset;
  const RvRect box = ClipToSurface(RvRect(x, y, x + kCursorCell, y + kCursorCell), s);
  if (!box.IsRectEmpty()) {
    FCursorSave->ConvertCopy(box.left - x, box.top - y, s, box.left, box.top, box.Width(),
                             box.Height());
    FCursorSaved = box;
    FCursorSavedX = x;
    FCursorSavedY = y;
    s->DrawAlphaMask(x, y, FCursorSheet, kCursorCell * kind, 0, kCursorCell, kCursorCell,
                     FCursorAlpha);
  }
  return true;
}

void TGameForm::RememberShownCursor() {
  FCursorShown = true;
  FShownCursorKind = FCursorKind.load();
  FShownCursorX = FCursorX.load();
  FShownCursorY = FCursorY.load();
}

bool TGameForm::CursorRestsAsShown() {
  int mx = 0, my = 0;
  GetMousePos(mx, my);
  UpdateCursorPos(mx, my);
  return FCursorShown && FShownCursorKind == FCursorKind.load() &&
         FShownCursorX == FCursorX.load() && FShownCursorY == FCursorY.load();
}

// Puts back what DrawCursor saved, using the position of that draw and not the current one, which
// may have moved. Emptying the rectangle keeps the same pixels from being restored twice.
void TGameForm::RestoreCursor(TDSurface* s) {
  if (FCursorSaved.IsRectEmpty()) return;
  const RvRect& box = FCursorSaved;
  s->ConvertCopy(box.left, box.top, FCursorSave, box.left - FCursorSavedX, box.top - FCursorSavedY,
                 box.Width(), box.Height());
  FCursorSaved = RvRect();
}

// Steps the waiting indicator and tells whether it must be redrawn. At level 0 nothing shows until
// kWaitShowAfter calls have passed, so short waits stay without an indicator; after that the level
// rises with every second call up to kWaitFullLevel.
bool TGameForm::AdvanceIndicator() {
  ++FWaitCount;
  bool changed = false;
  if (FWaitLevel == 0) {
    if (FWaitCount >= kWaitShowAfter) {
      FWaitLevel = 1;
      FWaitCount = 0;
      changed = true;
    }
  } else if (FWaitCount >= 2) {
    if (FWaitLevel < kWaitFullLevel) ++FWaitLevel;
    FWaitCount = 0;
    ++FWaitFrame;
    changed = true;
  }
  if (changed) {
    FWaitCount = 0;
    if (++FWaitFrame >= kWaitFrames) FWaitFrame = 0;
  }
  return changed;
}

void TGameForm::DrawIndicator(TDSurface* s, int offset) {
  if (FWaitLevel < 1 || !FWaitPicture || !FWaitPicture->Created()) return;
  const int frame = std::max(0, FWaitFrame);
  // Only what the picture holds of the frame is drawn.
  const int sy = kWaitFrameHeight * frame;
  const int w = std::min(kWaitFrameWidth, FWaitPicture->Width());
  const int h = std::min(kWaitFrameHeight, FWaitPicture->Height() - sy);
  if (w < 1 || h < 1) return;
  // Each level adds 4 of 128 to the strength, so level 8 blends at 32, a quarter; from the full
  // level on the picture is drawn opaque.
  const int strength = FWaitLevel >= kWaitFullLevel ? 128 : FWaitLevel * 4;
  s->AlphaBlend(kWaitX, kWaitY + offset, FWaitPicture, 0, sy, w, h, strength);
}

// Composes the whole picture and presents it with a flip. A hook, when set, draws in place of the
// panels, the indicator and the transition; the meter and the cursor are laid over the result in
// either case.
void TGameForm::FullRedraw() {
  Redraw([this](TDrawState state) {
    TDSurface* s = DrawingSurface();
    if (!s) return;
    const int offset = PictureOffset();
    TFullDrawHook hook;
    {
      std::lock_guard<std::mutex> hold(FHookMutex);
      hook = FFullDrawHook;
    }
    if (hook.IsValid()) {
      s->Lock();
      hook(s, offset);
      s->Unlock();
    } else if (state >= dsPanel && state <= dsScene) {
      if (FRootPanel) FRootPanel->Draw(s, 0, offset);
    } else if (state == dsLoading) {
      s->Clear();
      DrawIndicator(s, offset);
    } else if (state == dsTransition) {
      s->Lock();
      DrawTransition(s, offset, nullptr);
      s->Unlock();
    }
    if (ShowFps) DrawFpsText(s);
    DrawCursor(s, offset);
    TDSurface* back = FDDraw->BackSurface();
    if (FOffscreen && back)
      back->ConvertCopy(0, 0, FOffscreen, 0, 0, kPictureWidth, kPictureHeight);
    if (Presentable()) {
      if (ScreenMode == 1) DrawLetterbox();
      FDDraw->Flip();
      // Cleared only when the frame was really presented. In a full-screen mode without focus the
      // request stays, so the pump draws everything again until the picture can be shown.
      FFullRedraw.store(false);
      RememberShownCursor();
    } else {
      FCursorShown = false;
    }
    FStillScreen.store(false);
    // The cursor was drawn last and its save-under may contain meter pixels, so it must be
    // restored first; the other order would leave parts of the meter in the picture.
    RestoreCursor(s);
    RestoreFpsBox(s);
  });
}

// Draws only what changed and presents only that. The dirty set gathers the cursor's old place,
// what the state drew, the meter and the cursor's new place, and is then clipped to the surface.
void TGameForm::DirtyRedraw(int ticks) {
  Redraw([this, ticks](TDrawState state) {
    TDSurface* s = DrawingSurface();
    if (!s) return;
    const int offset = PictureOffset();
    RvRectSet dirty;
    const int cx = FCursorX.load(), cy = FCursorY.load();
    // The place where the cursor was last put is marked so that it disappears from there. The cell
    // is 32 pixels wide, so at x = -31 one column is still visible and at x = -32 none; the same
    // holds for the rows.
    if (cx >= -31 && cx <= 1023 && cy >= -31 && cy <= 575)
      dirty.UnionRect(RvRect(cx, cy + offset, cx + kCursorCell, cy + kCursorCell + offset));
    TDirtyDrawHook hook;
    {
      std::lock_guard<std::mutex> hold(FHookMutex);
      hook = FDirtyDrawHook;
    }
    // Whether anything but the cursor may have changed on the surface.
    bool drew = true;
    if (hook.IsValid()) {
      s->Lock();
      hook(s, offset, &dirty);
      s->Unlock();
    } else if (state >= dsPanel && state <= dsScene) {
      if (FRootPanel) {
        RvRectSet changed;
        FRootPanel->GetModifiedRectSet(&changed);
        drew = !changed.IsRectEmpty();
        if (drew) {
          s->Lock();
          FRootPanel->Update(s, 0, offset);
          s->Unlock();
          changed.OffsetRect(0, offset);
          dirty.UnionRectSet(changed);
        }
      } else {
        drew = false;
      }
    } else if (state == dsLoading) {
      drew = ticks >= 1 && AdvanceIndicator();
      if (drew) {
        // Below full strength the indicator is blended, so it needs a cleared surface each time;
        // otherwise the steps would add up on the earlier ones.
        if (FWaitLevel < kWaitFullLevel) s->Clear();
        DrawIndicator(s, offset);
        dirty.UnionRect(RvRect(0, offset, kPictureWidth, kPictureHeight + offset));
      }
    } else if (state == dsTransition) {
      s->Lock();
      DrawTransition(s, offset, &dirty);
      s->Unlock();
    } else {
      drew = false;
    }
    // Nothing drew but the cursor: when it rests where the screen already
    // shows it, the screen stays as it is and nothing is presented.
    if (!drew && !ShowFps && CursorRestsAsShown()) {
      const int x = FCursorX.load(), y = FCursorY.load() + offset;
      if (FCursorKind.load() >= 0) dirty.UnionRect(RvRect(x, y, x + kCursorCell, y + kCursorCell));
      dirty.IntersectRect(RvRect(0, 0, s->Width(), s->Height()));
      FLastDirty = dirty;
      // Tells FrameStep that the screen cannot change before a tick or an input arrives, so mode 2
      // may wait for one of them instead of running at the refresh rate.
      FStillScreen.store(true);
      return;
    }
    FStillScreen.store(false);
    if (ShowFps) {
      DrawFpsText(s);
      dirty.UnionRect(kFpsBox);
    }
    if (DrawCursor(s, offset)) {
      const int x = FCursorX.load(), y = FCursorY.load() + offset;
      dirty.UnionRect(RvRect(x, y, x + kCursorCell, y + kCursorCell));
    }
    // The cursor may hang over the edge: only the surface is presented.
    dirty.IntersectRect(RvRect(0, 0, s->Width(), s->Height()));
    TDSurface* back = FDDraw->BackSurface();
    // Copied and presented in fewer, wider pieces: rain, for one, marks
    // dozens of streaks one pixel wide.
    const std::vector<RvRect> pieces = MergeForCopy(dirty);
    if (FOffscreen && back && !dirty.IsRectEmpty()) {
      back->Lock();
      for (const RvRect& r : pieces)
        back->ConvertCopy(r.left, r.top, FOffscreen, r.left, r.top, r.Width(), r.Height());
      back->Unlock();
    }
    FLastDirty = dirty;
    if (ScreenMode == 2 && back) {
      // In the window only the dirty set goes to the client area: what the
      // device's presentation would copy besides is already there.
      for (const RvRect& r : pieces)
        FDDraw->DrawPrimary(r.left, r.top, back, r.left, r.top, r.Width(), r.Height());
      RememberShownCursor();
    } else if (Presentable()) {
      FDDraw->FlipModifyRect(dirty);
      RememberShownCursor();
    } else {
      FCursorShown = false;
    }
    // The same order as in a full redraw: the cursor, drawn last, comes off before the meter.
    RestoreCursor(s);
    RestoreFpsBox(s);
  });
}

// Lets the movie hook draw straight into the back surface, bypassing the separate drawing surface,
// and flips it. No cursor is drawn, so the remembered one is dropped; the first dirty redraw
// afterwards then has to present it again.
void TGameForm::MovieRedraw() {
  Redraw([this](TDrawState) {
    TDSurface* back = FDDraw->BackSurface();
    if (!back) return;
    TMovieDrawHook hook;
    {
      std::lock_guard<std::mutex> hold(FHookMutex);
      hook = FMovieDrawHook;
    }
    if (hook.IsValid()) hook(back, PictureOffset());
    FCursorShown = false;
    FStillScreen.store(false);
    if (Presentable()) {
      if (ScreenMode == 1) DrawLetterbox();
      FDDraw->Flip();
    }
  });
}

// ---------------------------------------------------------------------------
// Input queue and cursor

namespace {

// A mouse record at window coordinates (x, y): y loses the letterbox offset.
TMesQueue MouseRecord(std::uint8_t kind, TMouseButton button, TShiftState shift, int x, int y,
                      int offset) {
  TMesQueue r;
  r.kind = kind;
  r.x = x;
  r.y = y - offset;
  r.shift = shift;
  r.button = button;
  return r;
}

}  // namespace

void TGameForm::FormMouseMove(TObject*, TShiftState shift, int x, int y) {
  PushInput(MouseRecord(TMesQueue::kMouseMove, mbLeft, shift, x, y, PictureOffset()));
}

void TGameForm::FormMouseDown(TObject*, TMouseButton button, TShiftState shift, int x, int y) {
  PushInput(MouseRecord(TMesQueue::kMouseDown, button, shift, x, y, PictureOffset()));
}

void TGameForm::FormMouseUp(TObject*, TMouseButton button, TShiftState shift, int x, int y) {
  PushInput(MouseRecord(TMesQueue::kMouseUp, button, shift, x, y, PictureOffset()));
}

void TGameForm::FormMouseWheel(TObject*, TShiftState shift, int delta, const TPoint&,
                               bool& handled) {
  TMesQueue r;
  r.kind = TMesQueue::kMouseWheel;
  // Where the mouse is now, not where the system saw the turn.
  GetMousePos(r.x, r.y);
  r.shift = shift;
  r.wheel = delta;
  PushInput(r);
  handled = true;
}

void TGameForm::FormKeyDown(TObject*, std::uint16_t& key, TShiftState shift) {
  TMesQueue r;
  r.kind = TMesQueue::kKeyDown;
  r.key = key;
  r.shift = shift;
  PushInput(r);
}

void TGameForm::FormKeyUp(TObject*, std::uint16_t& key, TShiftState shift) {
  TMesQueue r;
  r.kind = TMesQueue::kKeyUp;
  r.key = key;
  r.shift = shift;
  PushInput(r);
}

void TGameForm::FormKeyPress(TObject*, char& key) {
  TMesQueue r;
  r.kind = TMesQueue::kKeyPress;
  // Going through unsigned char keeps codes above 127 positive in the queue; DispatchInput casts
  // them back to char.
  r.key = static_cast<unsigned char>(key);
  PushInput(r);
}

void TGameForm::QueueMouseEnter(TObject*) {
  TMesQueue r;
  r.kind = TMesQueue::kMouseEnter;
  GetMousePos(r.x, r.y);
  PushInput(r);
}

void TGameForm::QueueMouseLeave(TObject*) {
  TMesQueue r;
  r.kind = TMesQueue::kMouseLeave;
  PushInput(r);
}

// The input lock is released before the pulse, so the woken frame step can take the record without
// waiting for this thread.
void TGameForm::PushInput(const TMesQueue& record) {
  {
    Hold lock(FInputLock);
    FInputQueue.push_back(record);
  }
  // A "Full" frame step waiting out a still screen takes the input now.
  if (FStillScreen.load() && GetFpsMode() == 2) PulseTick();
}

void TGameForm::ClearInput() {
  Hold lock(FInputLock);
  FInputQueue.clear();
}

int TGameForm::QueuedInputCount() const {
  Hold lock(FInputLock);
  return static_cast<int>(FInputQueue.size());
}

// Hands the queued records to the root panel in the order they came. Each record is taken out
// singly, so a handler that clears the queue also drops the records behind it. When the hooks
// become suspended midway, the rest stays queued for a later frame.
void TGameForm::DispatchInput() {
  if (!FRootPanel) return;
  while (!GetHooksSuspended()) {
    TMesQueue r;
    {
      Hold lock(FInputLock);
      if (FInputQueue.empty()) return;
      r = FInputQueue.front();
      FInputQueue.pop_front();
    }
    // The handlers run without a lock: they may queue, clear or end the wait.
    const bool mouse = r.kind <= TMesQueue::kMouseLeave;
    if (mouse && GetCursorKind() < -1) continue;
    switch (r.kind) {
      case TMesQueue::kMouseMove:
        FRootPanel->MouseMove(r.shift, r.x, r.y);
        break;
      case TMesQueue::kMouseDown:
        FRootPanel->MouseDown(r.button, r.shift, r.x, r.y);
        break;
      case TMesQueue::kMouseUp:
        FRootPanel->MouseUp(r.button, r.shift, r.x, r.y);
        break;
      case TMesQueue::kMouseWheel: {
        bool handled = false;
        FRootPanel->MouseWheel(r.shift, r.wheel, TPoint{r.x, r.y}, handled);
        break;
      }
      case TMesQueue::kMouseEnter:
        FRootPanel->MouseEnter(r.x, r.y);
        break;
      case TMesQueue::kMouseLeave:
        FRootPanel->MouseLeave();
        break;
      case TMesQueue::kKeyDown:
        FRootPanel->KeyDown(r.key, r.shift);
        break;
      case TMesQueue::kKeyUp:
        FRootPanel->KeyUp(r.key, r.shift);
        break;
      case TMesQueue::kKeyPress: {
        char c = static_cast<char>(r.key);
        FRootPanel->KeyPress(c);
        break;
      }
      default:
        break;
    }
  }
}

// Kinds 0 to 7 select a cell of the cursor sheet, -1 hides the cursor but leaves the mouse
// working, and -2 also drops the mouse input. Other values are ignored.
void TGameForm::SetCursorKind(int kind) {
  if (kind < -2 || kind > 7) return;
  Hold lock(FDrawLock);
  FCursorKind.store(kind);
}

bool TGameForm::PushCursor() {
  Hold lock(FDrawLock);
  const bool stored = FCursorDepth < kCursorStackSize;
  if (stored) FCursorStack[FCursorDepth] = FCursorKind.load();
  // The depth also grows when the stack is full, so every later PopCursor still matches its own
  // push; a pop that matches an unstored push leaves the cursor as it is and returns false.
  ++FCursorDepth;
  return stored;
}

bool TGameForm::PopCursor() {
  Hold lock(FDrawLock);
  if (FCursorDepth < 1) return false;
  --FCursorDepth;
  if (FCursorDepth >= kCursorStackSize) return false;  // that push was not stored
  SetCursorKind(FCursorStack[FCursorDepth]);
  return true;
}

// Gives the mouse in picture coordinates, with the letterbox offset taken off. In full screen the
// position is kept inside 0..1023 and 0..575, so a mouse on a black bar counts as the picture's
// edge. In window mode it may lie outside.
void TGameForm::GetMousePos(int& x, int& y) const {
  LastMousePos(x, y);
  if (ScreenMode == 1) y -= LetterboxOffset;
  if (ScreenMode != 2) {
    x = std::clamp(x, 0, kPictureWidth - 1);
    y = std::clamp(y, 0, kPictureHeight - 1);
  }
}

void TGameForm::UpdateCursorPos(int x, int y) {
  // Kinds 4 and up have their hot spot near the middle of the 32-pixel cell, the others at its top
  // left corner. With the mouse at (100, 100), kind 4 is drawn from (85, 85) and kind 0 from (100,
  // 100).
  const int h = FCursorKind.load() >= 4 ? 15 : 0;
  FCursorX.store(x - h);
  FCursorY.store(y - h);
}

// ---------------------------------------------------------------------------
// Sound facade

const std::int32_t GameTitleVoices[14][4] = {
    {1, 2, 3, 4},
    {1001, 1002, 1003, 1004},
    {2001, 2002, 2003, 2004},
    {3001, 3002, 3003, 3004},
    {1, 2, 3, 4004},
    {1001, 1002, 1003, 5004},
    {2001, 2002, 2003, 6004},
    {3001, 3002, 3003, 7004},
    {8001, 8002, 8003, 8004},
    {9001, 9002, 9003, 9004},
    {10001, 10002, 10003, 10004},
    {8001, 8002, 8003, 11004},
    {9001, 9002, 9003, 12004},
    {10001, 10002, 10003, 13004},
};

namespace {

RvString SeName(int number) {
  RvString name;
  name.sprintf(SeFileFormat, number);
  return name;
}

}  // namespace

// The calls from here on pass on to the sound unit. Those that change or query playback take the
// sound lock, because UpdateFrame runs the fades on the frame-pump thread; the simple getters read
// without it.
void TGameForm::SetSysVolume(int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetSysVolume(percent);
}

void TGameForm::SetBgmVolume(int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetBgmVolume(percent);
}

int TGameForm::GetBgmVolume() const {
  return FSoundUnit.GetBgmVolume();
}

void TGameForm::SetVoiceVolume(int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetVoiceVolume(percent);
}

int TGameForm::GetVoiceVolume() const {
  return FSoundUnit.GetVoiceVolume();
}

void TGameForm::SetSeVolume(int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetSeVolume(percent);
}

int TGameForm::GetSeVolume() const {
  return FSoundUnit.GetSeVolume();
}

void TGameForm::SetRearVolume(int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetRearVolume(percent);
}

void TGameForm::SetBgmChannelVolume(int channel, int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetBgmChannelVolume(channel, percent);
}

bool TGameForm::PlayBgm(int channel, int track, bool loop, bool crossfade) {
  Hold sound(FSoundLock);
  return FSoundUnit.PlayBgm(channel, track, loop, crossfade);
}

void TGameForm::StopBgm(int channel, bool fade) {
  Hold sound(FSoundLock);
  FSoundUnit.StopBgm(channel, fade);
}

void TGameForm::StopAllBgm(bool fade) {
  Hold sound(FSoundLock);
  FSoundUnit.StopAllBgm(fade);
}

int TGameForm::GetBgmTrack(int channel) const {
  return FSoundUnit.GetBgmTrack(channel);
}

bool TGameForm::IsBgmPlaying(int channel) {
  Hold sound(FSoundLock);
  return FSoundUnit.IsBgmPlaying(channel);
}

int TGameForm::GetBgmPosition(int channel) {
  Hold sound(FSoundLock);
  return FSoundUnit.GetBgmPosition(channel);
}

void TGameForm::SetVoiceChannelVolume(int slot, int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetVoiceChannelVolume(slot, percent);
}

bool TGameForm::PlayVoice(int slot, RvFileMan* files, const RvString& name, RvPoint pos) {
  Hold sound(FSoundLock);
  return FSoundUnit.PlayVoice(slot, files, name, pos);
}

void TGameForm::StopVoice(int slot) {
  Hold sound(FSoundLock);
  FSoundUnit.StopVoice(slot);
}

bool TGameForm::IsVoicePlaying(int slot) {
  Hold sound(FSoundLock);
  return FSoundUnit.IsVoicePlaying(slot);
}

bool TGameForm::IsAnyVoicePlaying() {
  Hold sound(FSoundLock);
  return FSoundUnit.IsAnyVoicePlaying();
}

void TGameForm::SetSeChannelVolume(int slot, int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetSeChannelVolume(slot, percent);
}

bool TGameForm::PlaySe(int slot, RvFileMan* files, const RvString& name, RvPoint pos) {
  Hold sound(FSoundLock);
  return FSoundUnit.PlaySe(slot, files, name, pos);
}

// Turns the number into a file name and calls the overload above, which takes the lock; PlayEnvSe
// by number works the same way.
bool TGameForm::PlaySe(int slot, int number, RvFileMan* files, RvPoint pos) {
  return PlaySe(slot, files, SeName(number), pos);
}

void TGameForm::StopSe(int slot) {
  Hold sound(FSoundLock);
  FSoundUnit.StopSe(slot);
}

void TGameForm::StopAllSe() {
  Hold sound(FSoundLock);
  FSoundUnit.StopAllSe();
}

bool TGameForm::IsAnySePlaying() {
  Hold sound(FSoundLock);
  return FSoundUnit.IsAnySePlaying();
}

void TGameForm::SetEnvSeChannelVolume(int slot, int percent) {
  Hold sound(FSoundLock);
  FSoundUnit.SetEnvSeChannelVolume(slot, percent);
}

bool TGameForm::PlayEnvSe(int slot, RvFileMan* files, const RvString& name, RvPoint pos,
                          bool fadeIn) {
  Hold sound(FSoundLock);
  return FSoundUnit.PlayEnvSe(slot, files, name, pos, fadeIn);
}

bool TGameForm::PlayEnvSe(int slot, int number, RvFileMan* files, RvPoint pos, bool fadeIn) {
  return PlayEnvSe(slot, files, SeName(number), pos, fadeIn);
}

void TGameForm::StopEnvSe(int slot, bool fade) {
  Hold sound(FSoundLock);
  FSoundUnit.StopEnvSe(slot, fade);
}

bool TGameForm::IsEnvSePlaying(int slot) {
  Hold sound(FSoundLock);
  return FSoundUnit.IsEnvSePlaying(slot);
}

void TGameForm::PlayMuteBuffer() {
  if (FMuteBuffer) FMuteBuffer->Play(false);
}

// Plays one of the eight interface sounds of the configured set. True without a sound device, so
// callers do not take silence for an error; false for an index outside 0..7, a missing stream or a
// buffer that cannot be made.
bool TGameForm::PlaySystemSe(int index) {
  if (!FDSound) return true;
  if (index < 0 || index > 7) return false;
  const int volume = FSoundUnit.GetSysVolume();
  const int set = UserConfig.SysSoundType;
  RvString name;
  name.sprintf(SysSeFormat[index], set);
  // Set 1 maps index 3 to slot 11, as the streams were stored in CreateParts. Set 0 and any set
  // outside 1..7 use the slots of the first set.
  const int slot = set >= 1 && set <= 7 ? index + 8 * set : index;
  Hold sound(FSoundLock);
  int& c = FSysSeChannel;
  // A channel still sounding is left to finish and the next one is taken, so quick successive
  // sounds overlap. If that channel is busy as well, its old sound is replaced.
  if (FSysSeBuffers[c] && FSysSeBuffers[c]->IsPlay()) c = (c + 1) % kSysSeChannels;
  DirectX::TDSoundBuffer*& buffer = FSysSeBuffers[c];
  // The channel already holds this sound, so its buffer is played again without decoding the
  // stream; only the volume is refreshed, as the setting may have changed since.
  if (buffer && FSysSeNames[c] == name) {
    buffer->SetVolume(VolumeToAttenuation(volume));
    return buffer->Play(false);
  }
  if (buffer) StopSystemSe(c);
  RvStream* stream = GetSysSeStream(slot);
  if (!stream) return false;
  // The stream stays open between plays and stands wherever the last decoding left it, so it is
  // rewound first.
  stream->SetPosition(0);
  DirectX::TDSoundBuffer* made = FDSound->CreateBufferFromOgg(stream);
  if (!made) return false;
  if (MemMan) MemMan->AddPtr(made);
  buffer = made;
  buffer->SetVolume(VolumeToAttenuation(volume));
  FSysSeNames[c] = name;
  return buffer->Play(false);
}

// Stops and frees the buffer of one channel. The remembered name is cleared with it, so the next
// PlaySystemSe does not take the channel for one that still holds that sound.
void TGameForm::StopSystemSe(int channel) {
  if (!FDSound || channel < 0 || channel >= kSysSeChannels) return;
  Hold sound(FSoundLock);
  DirectX::TDSoundBuffer*& buffer = FSysSeBuffers[channel];
  if (!buffer) return;
  PlayMuteBuffer();
  buffer->Stop();
  Free(buffer);
  FSysSeNames[channel] = RvString();
}

void TGameForm::PlayTitleVoice(int index) {
  // The variable selects a row of the voice table, 0 to 13, and the index a column; column 0 is
  // not reachable here because the index starts at 1. Row 4 with index 3 gives voice 4004, played
  // in voice slot 0. Values outside these ranges play nothing.
  const int v = SystemStat.GetVar(7);
  if (index < 1 || index > 3 || v < 0 || v > 13) return;
  RvString name;
  name.sprintf(TitleVoiceFormat, GameTitleVoices[v][index]);
  PlayVoice(0, FileMan, name);
}

void TGameForm::SetRainVolume(int percent) {
  // A value outside 0..100 is ignored and the previous volume stays.
  if (percent >= 0 && percent <= 100) FRainVolume = percent;
}

bool TGameForm::PlayRainSound(int, bool) {
  return true;
}

void TGameForm::StopRainSound(bool) {}

bool TGameForm::IsRainSoundPlaying() const {
  return false;
}
