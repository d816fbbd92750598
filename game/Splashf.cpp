/*
 * Brings up the game window from the event loop and takes it down again. The constructor hangs
 * AppIdle on the application's idle event; that call makes the game form with this form as its
 * owner and swaps the two windows. Closing, destruction and the session messages all look at the
 * global GameForm: null means that no game window exists, so the loop is ended instead of the
 * game.
 */
#include "game/Splashf.h"

#include <cstdint>
#include <vector>

#include "foundation/Rvstream.h"
#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "graphics/Lurgbbits.h"
#include "platform/Backend.h"
#include "platform/Resource.h"
#include "platform/Windowpicture.h"

// The picture drawn at build time (generated/splash/Splashpicture.cpp).
extern const platform::ResourceModule SplashResources;

TSplashForm* SplashForm = nullptr;

TSplashForm::TSplashForm(TComponent* owner) : TForm(owner) {
  SetCaption(AnsiString("Splash"));
  SetClientSize(kWidth, kHeight);
  OnCloseQuery = TCloseQueryEvent(this, &TSplashForm::FormClose);
  // Only the first form made becomes the global one, and the destructor clears the pointer only if
  // it still names this form.
  if (!SplashForm) SplashForm = this;
  FormCreate(this);
}

TSplashForm::~TSplashForm() {
  FormDestroy(this);
  if (SplashForm == this) SplashForm = nullptr;
}

void TSplashForm::CreateParams(platform::WindowParams& params) {
  TForm::CreateParams(params);
  params.captioned = false;
  params.x = platform::WindowParams::kCentered;
  params.y = platform::WindowParams::kCentered;
  params.clientWidth = kWidth;
  params.clientHeight = kHeight;
}

void TSplashForm::FormCreate(TObject*) {
  Application->OnIdle = TIdleEvent(this, &TSplashForm::AppIdle);
  // The headless backend has no screen to show the splash form on.
  if (!platform::HeadlessBackends()) {
    Show();
    ShowPicture();
  }
}

void TSplashForm::ShowPicture() {
  RvResourceStream bmp(&SplashResources, "SPLASH", "BMP");
  TLuRGBBits picture(nullptr);
  picture.SetBitDepth(bd32);
  // Without a readable picture the window stays empty and the start goes on.
  if (!bmp.IsOpen() || !picture.DrawBmpStream(&bmp, 0, 0)) return;
  const int w = picture.Width(), h = picture.Height();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y) * w + x] = picture.PGet(x, y);
  platform::ShowWindowPicture(Handle(), pixels.data(), w, h);
}

void TSplashForm::AppIdle(TObject*, bool&) {
  // Unhooked before anything else, so that a failed start is not tried again at the next idle
  // moment.
  Application->OnIdle = nullptr;
  TGameForm* form = nullptr;
  try {
    form = new TGameForm(this, this, false, DataPackName, ScriptPackName);
  } catch (...) {
    // An exception while the form is made counts as having no form and ends the loop below.
    form = nullptr;
  }
  if (!form) {
    FStartFailed.store(true);
    Application->PostQuitMessage(0);
    return;
  }
  GameForm = form;
  form->Show();
  Hide();
  if (form->GetDrawState() == dsClose) FStartFailed.store(true);
}

void TSplashForm::FormClose(TObject*, bool& canClose) {
  TraceStep("the splash form closes");
  if (GameForm && GameForm->Visible()) GameForm->Quit(false);
  canClose = true;
}

void TSplashForm::FormDestroy(TObject*) {
  // The method is public and the destructor calls it too; the flag makes a second call do nothing.
  if (FDestroyed) return;
  FDestroyed = true;
  // The idle event must not keep pointing at a form that is going away.
  if (Application->OnIdle.Object() == this) Application->OnIdle = nullptr;
  if (GameForm) {
    if (GameForm->GetDrawState() == dsClose) FStartFailed.store(true);
    TraceStep("the splash form destroys the game window");
    delete GameForm;  // unlinks itself from this form's components
    GameForm = nullptr;
  }
}

void TSplashForm::Dispatch(platform::TMessage& message) {
  switch (message.Msg) {
    case platform::WM_QUERYENDSESSION:
      message.Result = 1;
      return;
    case platform::WM_ENDSESSION:
      if (message.WParam == 1 && !GameForm) Application->PostQuitMessage(0);
      message.Result = 0;
      return;
    case WM_SIGNALENDSESSION:
      if (GameForm) {
        platform::TMessage end;
        end.Msg = platform::WM_ENDSESSION;
        end.WParam = 1;
        GameForm->Dispatch(end);
      } else {
        Application->PostQuitMessage(0);
      }
      return;
    default:
      TForm::Dispatch(message);
  }
}
