/*
 * Builds the common machinery that every screen runs on: tick conversion, focus walking, system
 * sounds and the module life cycle. Init makes the panel trees, whose create handlers pull
 * pictures through RunLoader, which counts failures and keeps the first exception for Init to
 * raise again. Release undoes this in reverse. Trees reach a parent by two routes, Show through
 * the main window or Attach under a given panel, and shownOn_ is set only on the first route.
 */
#include "screens/Uscreen.h"

#include <atomic>
#include <climits>

#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbbtn.h"
#include "widgets/Lurgbreg.h"

bool SendScreenEvent(const TScreenCallback& callback, int code) {
  // An empty callback object raises when called: the test comes first.
  return callback.IsValid() ? callback(code) : false;
}

int MsToTicks(std::int64_t ms) {
  // The division cuts fractions off: 100 ms gives 3 ticks, 1050 ms gives 31, and 20 ms gives 0,
  // which the test below raises to 1. The value used for a huge ms is still far above INT_MAX, so
  // it ends at that limit.
  if (ms <= 0) return 1;
  // ms x 30 overflows 64 bits only above INT64_MAX / 30.
  const std::int64_t ticks = ms > INT64_MAX / 30 ? INT64_MAX / 1000 : ms * 30 / 1000;
  if (ticks < 1) return 1;
  return ticks > INT_MAX ? INT_MAX : static_cast<int>(ticks);
}

bool IsPanelUsable(const TLuRGBPanel* panel) {
  if (!panel || !panel->GetVisible()) return false;
  // Each button kind is asked separately for its enabled flag. A panel that is none of them counts
  // as usable once it is visible.
  if (const auto* b = dynamic_cast<const TLuRGBBtn*>(panel)) return b->GetEnabled();
  if (const auto* b = dynamic_cast<const TLuRGBPBtn*>(panel)) return b->GetEnabled();
  if (const auto* b = dynamic_cast<const TLuRGBSBtn*>(panel)) return b->GetEnabled();
  return true;
}

int WalkFocus(int focus, TLuRGBPanel* const* buttons, int count, int dir) {
  return WalkFocus(focus, count, dir, [buttons](int i) { return IsPanelUsable(buttons[i]); });
}

namespace {
std::atomic<TSystemSePlayer> g_sePlayer{nullptr};
}

void PlaySystemSe(int index) {
  // The pointer is loaded once, so the player that was tested is the one called even if another
  // thread replaces it meanwhile.
  if (TSystemSePlayer player = g_sePlayer.load()) {
    player(index);
  } else if (GameForm) {
    GameForm->PlaySystemSe(index);
  }
}

void SetSystemSePlayer(TSystemSePlayer player) {
  g_sePlayer.store(player);
}

// ---- The module base ---------------------------------------------------------------

TScreenModule::TScreenModule(TComponent* owner) : TDataModule(owner) {
  RegisterPanelClasses();
}

TScreenModule::~TScreenModule() {
  // The derived class released its parts (its handlers are gone by now);
  // the trees only leave the main window, and the panels go with the module.
  Hide();
}

const platform::TClassInfo& TScreenModule::StaticClass() {
  using T = TScreenModule;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TDataModule> b("TScreenModule");
    b.Handler("PanelCreate", &T::PanelCreate)
        .Handler("PanelRelease", &T::PanelRelease)
        .Handler("PgPanelCreate", &T::PgPanelCreate)
        .Handler("PgPanelRelease", &T::PgPanelRelease)
        .Handler("ProgramCreate", &T::ProgramCreate)
        .Handler("ProgramRelease", &T::ProgramRelease);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TScreenModule)

void TScreenModule::SetRootPanel(TLuRGBPanel* panel) {
  if (!panel) return;
  panel->SetSizeX(kScreenWidth);
  panel->SetSizeY(kScreenHeight);
  root_ = panel;
  AddTree(panel, true);
}

void TScreenModule::AddTree(TLuRGBPanel* panel, bool attached) {
  if (!panel) return;
  // A panel already listed keeps its first attached flag. A second entry would have AllCreate and
  // AllRelease run twice on one tree.
  for (const TTree& t : trees_)
    if (t.panel == panel) return;
  trees_.push_back({panel, attached});
}

bool TScreenModule::Init(RvFileMan* files) {
  // Made once: a second Init would make every picture and plane again over
  // the ones it holds.
  if (made_) return true;
  // Set before the trees are made, because the create handlers read files_ while AllCreate runs.
  files_ = files;
  loadFailures_ = 0;
  loadError_ = nullptr;
  try {
    for (const TTree& t : trees_) t.panel->AllCreate();
    // The panel layer contains a handler's exception; a loader's goes on.
    if (loadError_) {
      std::exception_ptr e = loadError_;
      loadError_ = nullptr;
      std::rethrow_exception(e);
    }
    // Release also runs when InitModule answers false, so no half-made tree stays behind and Init
    // can be tried again.
    if (!InitModule()) {
      Release();
      return false;
    }
  } catch (...) {
    Release();
    throw;
  }
  // Set last, so a state that InitModule chose is overwritten and IsBusy stays true until the
  // set-up is complete.
  state_ = wsIdle;
  made_ = true;
  return true;
}

void TScreenModule::Release() {
  Hide();
  // Hide covers only the main window; Detach takes the trees from any other parent. ReleaseModule
  // comes next, while the panels still hold what AllRelease will free. The tree list itself is
  // kept for a later Init.
  Detach();
  ReleaseModule();
  for (auto it = trees_.rbegin(); it != trees_.rend(); ++it) it->panel->AllRelease();
  loadError_ = nullptr;
  state_ = wsNone;
  made_ = false;
}

void TScreenModule::Show(TGameForm& form) {
  // A module sits in one main window at a time, so it leaves the former one before shownOn_ is
  // replaced.
  if (shownOn_ && shownOn_ != &form) Hide();
  shownOn_ = &form;
  for (const TTree& t : trees_)
    if (t.attached) form.AttachPanel(t.panel);
}

void TScreenModule::Hide() {
  if (!shownOn_) return;
  // A tree without a parent left already (the main window's root panel
  // goes before the modules it owns).
  for (const TTree& t : trees_)
    if (t.attached && t.panel->GetParent()) shownOn_->DetachPanel(t.panel);
  shownOn_ = nullptr;
}

void TScreenModule::Attach(TLuRGBPanel* parent) {
  // This also clears shownOn_, so a later Hide does nothing to trees placed under the given
  // parent; Detach removes those.
  Hide();
  for (const TTree& t : trees_)
    if (t.attached) t.panel->SetParent(parent);
}

void TScreenModule::Detach() {
  for (const TTree& t : trees_)
    if (t.attached && t.panel->GetParent()) t.panel->SetParent(nullptr);
}

bool TScreenModule::IsShown() const {
  // Having a parent by either route is enough, whether or not the panel is visible.
  for (const TTree& t : trees_)
    if (t.attached && t.panel->GetParent()) return true;
  return false;
}

int TScreenModule::MoveFocus(TLuRGBPanel* const* buttons, int count, int dir) {
  const int next = WalkFocus(focus_, buttons, count, dir);
  // No sound when the walk ends where it began, as in a row with a single usable button.
  if (next != focus_) {
    focus_ = next;
    PlaySystemSe(3);
  }
  return focus_;
}

// ---- Picture handlers ------------------------------------------------------------

template <class Load>
void TScreenModule::RunLoader(Load load) {
  try {
    if (!load()) ++loadFailures_;
  } catch (...) {
    ++loadFailures_;
    // Only the first exception is kept, as Init can raise just one; later ones still count as
    // failures.
    if (!loadError_) loadError_ = std::current_exception();
  }
}

void TScreenModule::PanelCreate(TObject* sender) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    RunLoader([&] { return LoadPanelImage(panel, files_, panel->GetText()); });
}

void TScreenModule::PanelRelease(TObject* sender) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender)) ReleasePanelImage(panel);
}

void TScreenModule::PgPanelCreate(TObject* sender) {
  if (auto* panel = dynamic_cast<TLuRGBProgram*>(sender)) {
    // A Text of "menu" loads "menu.png" with "menu.anm".
    const RvString base = panel->GetText();
    RunLoader([&] { return LoadProgramImage(panel, files_, base + ".png", base + ".anm"); });
  }
}

void TScreenModule::PgPanelRelease(TObject* sender) {
  if (auto* panel = dynamic_cast<TLuRGBProgram*>(sender)) ReleaseProgramImage(panel);
}

void TScreenModule::ProgramCreate(TObject* sender) {
  if (auto* panel = dynamic_cast<TLuRGBPanel*>(sender))
    RunLoader([&] { return LoadProgramImage(panel, files_, panel->GetText()); });
}

void TScreenModule::ProgramRelease(TObject* sender) {
  if (auto* panel = dynamic_cast<TLuRGBProgram*>(sender)) ReleaseProgramImage(panel);
}
