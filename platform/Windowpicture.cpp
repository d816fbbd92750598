/*
 * Shows a picture by copying it to the SDL window's surface, or into a record under g_lock when
 * the window is headless.
 */
#include "platform/Windowpicture.h"

#include <SDL.h>

#include <mutex>

#include "platform/Window.h"

namespace platform {

namespace {

std::mutex g_lock;
WindowPictureRecord g_last;

}  // namespace

bool ShowWindowPicture(Window* window, const std::uint32_t* pixels, int width, int height) {
  if (!window || !pixels || width <= 0 || height <= 0) return false;
  if (window->Headless()) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_last.width = width;
    g_last.height = height;
    // The width is widened before the multiplication, so a large picture cannot overflow int.
    g_last.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    return true;
  }
  SDL_Window* w = SDL_GetWindowFromID(window->Id());
  if (!w) return false;
  SDL_Surface* target = SDL_GetWindowSurface(w);
  if (!target) return false;
  // The surface borrows the caller's pixels, at 4 bytes each and without padding between rows, so
  // it must be freed before the caller lets them go. The blit only reads them, despite the cast.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_XRGB8888);
  if (!source) return false;
  const bool ok =
      SDL_BlitSurface(source, nullptr, target, nullptr) == 0 && SDL_UpdateWindowSurface(w) == 0;
  SDL_FreeSurface(source);
  return ok;
}

WindowPictureRecord LastWindowPictureForTesting() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_last;
}

}  // namespace platform
