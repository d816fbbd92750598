#include "screens/Umovie.h"

#include "devices/Dinputu.h"
#include "foundation/Rvsync.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "game/Maint.h"
#include "platform/Formreader.h"

VN_DECLARE_FORM(Umovie)

TMovieUnit* MovieUnit = nullptr;

namespace {

// Holds one of the main window's locks for a scope; none without a window.
class HoldLock {
 public:
  explicit HoldLock(RvMutex* m) : m_(m) {
    if (m_) m_->Lock();
  }
  ~HoldLock() {
    if (m_) m_->Unlock();
  }
  HoldLock(const HoldLock&) = delete;
  HoldLock& operator=(const HoldLock&) = delete;

 private:
  RvMutex* m_;
};

RvMutex* StateLock() {
  return GameForm ? GameForm->GetStateLock() : nullptr;
}
RvMutex* DrawLock() {
  return GameForm ? GameForm->GetDrawLock() : nullptr;
}

void SetMovieHook(const TMovieDrawHook& hook) {
  if (GameForm) GameForm->SetMovieDrawHook(hook);
}

}  // namespace

TMovieUnit::TMovieUnit(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Umovie));
  // Not the screen's size: the movie sizes it when it opens.
  AddTree(MoviePanel, true);
}

TMovieUnit::~TMovieUnit() {
  Release();
  if (MovieUnit == this) MovieUnit = nullptr;
}

const platform::TClassInfo& TMovieUnit::StaticClass() {
  using T = TMovieUnit;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TMovieUnit");
    b.Field("MoviePanel", &T::MoviePanel);
    b.Handler("MoviePanelMouseDown", &T::MoviePanelMouseDown);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TMovieUnit)

// ---- Life cycle -------------------------------------------------------------------

bool TMovieUnit::Init(RvFileMan* fileMan, bool toPanel, int endRequest) {
  toPanel_ = toPanel ? 1 : 0;
  endRequest_ = endRequest;
  return TScreenModule::Init(fileMan);
}

bool TMovieUnit::InitModule() {
  if (!toPanel_) {
    SetMovieHook(RvMethodCallback2<TMovieUnit, void, DirectX::TDSurface*, int>(
        this, &TMovieUnit::DrawFrame));
    hookInstalled_ = true;
  }
  return true;
}

void TMovieUnit::ReleaseModule() {
  if (open_) Close();
  // The hook is bound to this module: it never outlives it.
  if (hookInstalled_) SetMovieHook(TMovieDrawHook());
  hookInstalled_ = false;
}

// ---- The movie -------------------------------------------------------------------

// Opening, playing, stopping and closing hold the state lock, which the
// window holds while it rebuilds the display and tells the player, and which
// the redraws hold while the draw hook reads the frame; the game thread may
// hold it already (it is recursive).

bool TMovieUnit::Open(const RvString& name) {
  HoldLock state(StateLock());
  // What was open goes, and with it the screen's own flags: a name that
  // does not open leaves the screen closed, not showing the last movie as
  // open.
  if (player_.IsOpen()) player_.Close();
  open_ = 0;
  playing_ = 0;
  skipAllowed_ = 0;
  const RvString path = RvString("Movie\\") + name;
  if (toPanel_) {
    player_.Open(path, MoviePanel, true);
  } else {
    player_.Open(path, true);
    // Unseen, it covers the picture to take the clicks.
    MoviePanel->SetSizeX(TGameForm::kPictureWidth);
    MoviePanel->SetSizeY(TGameForm::kPictureHeight);
  }
  if (player_.IsOpen()) {
    open_ = 1;
    playing_ = 0;
    skipAllowed_ = 0;
    skipDelay_ = kSkipDelay;
  }
  return true;
}

void TMovieUnit::Play() {
  HoldLock state(StateLock());
  player_.Play();
  playing_ = 1;
}

bool TMovieUnit::IsPlaying() const {
  return player_.IsPlay();
}

void TMovieUnit::Close() {
  HoldLock state(StateLock());
  // The silent buffer keeps the sound device going while the movie's
  // voice leaves it.
  if (open_ && GameForm) GameForm->PlayMuteBuffer();
  player_.Close();
  open_ = 0;
  playing_ = 0;
  skipAllowed_ = 0;
}

void TMovieUnit::Finish() {
  HoldLock state(StateLock());
  player_.Stop();
  if (endRequest_ >= 0) EndMainWait(endRequest_);
  playing_ = 0;
  skipAllowed_ = 0;
}

// ---- Drawing ---------------------------------------------------------------------

void TMovieUnit::DrawFrame(DirectX::TDSurface* target, int offsetY) {
  if (open_) player_.Draw(target, 0, offsetY);
}

void TMovieUnit::DrawPanel() {
  if (open_) player_.DrawPanel();
}

// ---- Hooks -----------------------------------------------------------------------

void TMovieUnit::UpdateProc(int ticks) {
  if (!open_ || !playing_) return;
  if (skipDelay_ > 0) {
    skipDelay_ -= ticks;
    if (skipDelay_ <= 0) skipAllowed_ = 1;
  }
  HoldLock state(StateLock());
  HoldLock draw(DrawLock());
  if (player_.IsFrameReady()) {
    if (toPanel_) {
      DrawPanel();
    } else if (GameForm) {
      GameForm->MovieRedraw();
    }
    player_.Update();
  }
  if (player_.IsEnd()) Finish();
}

void TMovieUnit::InputProc(int, TDInputUnit* input) {
  if (!skippable_ || !skipAllowed_ || input == nullptr) return;
  for (int button : kSkipButtons) {
    if (input->IsButtonPush(button)) {
      Finish();
      return;
    }
  }
}

void TMovieUnit::MoviePanelMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  if (skippable_ && skipAllowed_) Finish();
}
