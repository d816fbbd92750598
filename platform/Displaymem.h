// The headless display: a screen in memory for tests and --headless runs.
// Its desktop and mode list are given (by default a 1920 x 1080 32-bit
// desktop that also lists 1024 x 768 and 1024 x 576 32-bit modes). The
// picture on its screen is a memory front image, brought up to date at a
// simulated vertical blank: 60 times a second by the clock, or only when a
// test steps it. A write into the page on the screen, and a flip without
// vertical sync, show at once. Windows are client areas that keep their
// figures.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Display.h"

namespace platform {

DisplayMode HeadlessDefaultDesktop();
std::vector<DisplayMode> HeadlessDefaultModes();

// Take effect for displays opened afterwards.
void SetHeadlessDesktop(const DisplayMode& desktop);
void SetHeadlessDisplayModes(std::vector<DisplayMode> modes);
// The default desktop and modes, the clock-driven vertical blank.
void ResetHeadlessDisplay();

// With manual on, the vertical blank comes only from StepHeadlessVBlank; a
// flip that waits then waits for a step from another thread, at most two
// refresh periods.
void SetHeadlessVBlankManual(bool manual);
// One vertical blank: shows what is pending; false when nothing was.
bool StepHeadlessVBlank();
// Presentations of the current screen's primary since it was made.
std::uint64_t HeadlessPresentCount();

// A headless window shrunk to the task bar or back, as a player's click
// does to a real one; other windows are left as they are.
class Window;
void SetHeadlessWindowMinimized(Window* window, bool minimized);

}  // namespace platform
