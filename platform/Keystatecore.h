// The key tables' writers, shared by the SDL backend and the script
// (platform/Keystate.h). Main thread only.
#pragma once

namespace platform::detail {

// Sets or clears a virtual key and a scan code (0: none of that kind).
void SetKey(int virtualKey, int directKey, bool down);
// Losing the focus releases every key.
void SetFocus(bool active);

}  // namespace platform::detail
