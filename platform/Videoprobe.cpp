#include "platform/Videoprobe.h"

#include <SDL.h>

#include "platform/Display.h"

namespace platform {

bool DisplayBackendStarts(std::string* reason) {
  // A display object is the backend started; letting it go closes it again.
  if (DisplayDevice::Create()) return true;
  if (reason) *reason = SDL_GetError();
  return false;
}

}  // namespace platform
