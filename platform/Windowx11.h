// The X server's own word on a window of SDL's X11 driver, and the few
// requests the display makes past SDL. SDL 2.26 asks the window manager for
// full screen; where none runs the request is lost, yet SDL reports the size
// it asked for while the window keeps its old one. With these the display
// checks what really happened and does itself what no window manager will.
//
// Main thread only, like every SDL video call. Each function answers false
// for a window of another driver (dummy, Wayland), whose own figures hold.
#pragma once

#include <SDL.h>

#include "platform/Display.h"

namespace platform::x11 {

// The window belongs to SDL's X11 driver.
bool IsX11(SDL_Window* window);

// The window's client area in screen coordinates, and whether the server
// shows it (mapped, with its parents).
bool WindowRect(SDL_Window* window, SDL_Rect& out, bool& viewable);

// A window manager that keeps the desktop standard's check window (as SDL
// itself looks for one before it sends a full-screen request) runs on the
// window's screen.
bool HasWindowManager(SDL_Window* window);

// Puts the window's client area at `rect` (screen coordinates), above its
// siblings. Without a window manager the server does this at once.
bool MoveResize(SDL_Window* window, const SDL_Rect& rect);

// The whole screen of the window as the server shows it, 0x00RRGGBB.
bool ReadScreen(SDL_Window* window, ShownImage& out);

}  // namespace platform::x11
