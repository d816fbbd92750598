// A still picture in a window that no display device draws on (the splash
// form's): the real backend copies it to the window's own surface; the
// headless backend keeps it for tests.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class Window;

// Pixels 0x00RRGGBB, rows top-down, width x height; the window's client
// area shows them from its top left. Main thread. False when the window
// cannot show a picture.
bool ShowWindowPicture(Window* window, const std::uint32_t* pixels, int width, int height);

// The last picture the headless backend was given (empty when none).
struct WindowPictureRecord {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
WindowPictureRecord LastWindowPictureForTesting();

}  // namespace platform
