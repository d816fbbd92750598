// What the devices that live on the game's display ask of the main window:
// its display device, the depth of the game's pixel buffers, and the list of
// display-change listeners. The main window sits above the devices, so it
// implements this and installs itself at start-up (SetDisplayHost); until it
// does, and after it is gone, there is no host.
//
// Around every rebuild of the display device (switching between window and
// full screen) the host calls each listener with (device, 1) before it
// releases the device and with (device, 0) after it has made it again, also
// when making it again failed (the device is then not enabled). The calls
// come on the window's thread with the game's state and draw locks held.
#pragma once

#include "foundation/Rvcallback.h"
#include "graphics/Rvrgbraw.h"

namespace DirectX {
class TDDraw;
}

class TDisplayHost {
 public:
  virtual ~TDisplayHost() = default;

  // The display device that game surfaces are made on; null when none.
  virtual DirectX::TDDraw* DisplayDevice() = 0;
  // The depth of every game pixel buffer: bd24 or bd32.
  virtual RvBitDepth GameDepth() = 0;
  // Appends a listener that is not empty; a listener added twice is called
  // twice.
  virtual void AddDisplayListener(RvDDrawNotifyEvent listener) = 0;
  // Removes the first stored listener bound to the same object and method;
  // nothing when there is none.
  virtual void RemoveDisplayListener(RvDDrawNotifyEvent listener) = 0;
};

// The host, or null. Set on the GUI thread before the game thread starts,
// and cleared after it has ended and before the host goes; a listener is
// removed only from the host still installed, so players that outlive the
// main window never reach into it.
TDisplayHost* DisplayHost();
void SetDisplayHost(TDisplayHost* host);
