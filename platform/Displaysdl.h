// What the main loop (and tests of the real display) need of the SDL
// display backend. Only platform/ and tests include it: it brings in SDL.
#pragma once

#include <SDL.h>

#include "platform/Display.h"
#include "platform/Window.h"

namespace platform {

// The main loop hands every event here first. The display's wake event
// presents what is pending and is consumed (true); an exposed, resized or
// restored window is presented again and the event is left to the caller
// (false), as is every other event.
bool HandleDisplayEvent(const SDL_Event& event);

// The SDL window behind a window of the real backend, else null.
SDL_Window* SdlWindowOf(Window* window);

// The renderer of the screen's primary (null without one), and the upload
// of its whole mailbox image to the texture, as a full frame's presentation
// does it but without presenting: for measuring the upload against SDL's
// own. Main thread.
SDL_Renderer* SdlRendererForTesting();
bool UploadMailboxForTesting();

// Tests on an X server, main thread: the whole screen of the window as the
// server shows it (other windows and the desktop included), and where the
// window's client area is on it by the server's figures. False for a window
// of another driver.
bool ReadScreenForTesting(Window* window, ShownImage& out);
bool ScreenRectForTesting(Window* window, SDL_Rect& out);

// Main thread: the screen's picture at its own size (the primary's, 1024 x
// 576), as the renderer draws it into the window: read back from the window
// (SDL_RenderReadPixels) where it shows the picture unscaled, else drawn
// once more into a target of that size. False without a renderer.
bool ReadPictureForTesting(ShownImage& out);

}  // namespace platform
