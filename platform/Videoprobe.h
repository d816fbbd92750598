// Whether the display layer's backend starts, asked once before the main
// window opens its display: the headless backend always does; the real one
// when SDL's video subsystem opens (platform/Display.h), which it closes
// again at once unless a display holds it. Main thread.
#pragma once

#include <string>

namespace platform {

// False with SDL's reason in reason (when given) when the backend does not
// start.
bool DisplayBackendStarts(std::string* reason);

}  // namespace platform
