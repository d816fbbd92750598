/*
 * Asks the X server directly about an SDL window and sends it the few requests SDL does not make.
 * Each call first gets the display connection and window id through NativeOf, which turns away
 * windows of other drivers. The server requests then run under an ErrorTrap, whose flag g_failed
 * turns a protocol error into a false answer. Since such errors arrive late, a result counts only
 * after Failed has been asked.
 */
#include "platform/Windowx11.h"

#include <SDL_syswm.h>

#include <cstdint>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif

namespace platform::x11 {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct Native {
  ::Display* display = nullptr;
  ::Window window = 0;
};

bool NativeOf(SDL_Window* window, Native& out) {
  if (!window) return false;
  SDL_SysWMinfo info;
  // SDL reads the version from the structure and refuses the call when it is not filled in.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  out.display = info.info.x11.display;
  out.window = info.info.x11.window;
  return out.display != nullptr && out.window != 0;
}

// Xlib's default answer to a protocol error ends the program; a window that
// went away under us (a window manager's check window, say) is only a "no".
// The handler is the process's, so it is set only around our own requests,
// which run on the main thread like SDL's.
bool g_failed = false;

int NoteError(::Display*, XErrorEvent*) {
  g_failed = true;
  return 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* display) : display_(display) {
    // Waits until the server has dealt with earlier requests, so that their errors go to the
    // handler they belong to and not to this trap.
    XSync(display_, False);
    g_failed = false;
    previous_ = XSetErrorHandler(NoteError);
  }
  ~ErrorTrap() {
    // Late errors of the trapped requests must arrive while NoteError is still in place.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  bool Failed() {
    // Requests are buffered and answered later; without this round trip the flag could still be
    // false for one that fails.
    XSync(display_, False);
    return g_failed;
  }

 private:
  ::Display* display_;
  int (*previous_)(::Display*, XErrorEvent*) = nullptr;
};

bool WindowProperty(::Display* display, ::Window window, Atom property, ::Window& out) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data);
  // A property of another type also comes back with Success, only without its data, so the type,
  // format and count are checked before the value is read.
  const bool ok = status == Success && type == XA_WINDOW && format == 32 && count == 1 && data;
  // Xlib hands 32-bit items back as longs.
  if (ok) out = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return ok;
}

int Shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// A channel of a pixel scaled to 8 bits.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
  // An empty mask would make the maximum below 0 and the division fail.
  if (mask == 0) return 0;
  const int shift = Shift(mask);
  // For a green mask of 0x7E0 the shift is 5 and the maximum 63, so a full 63 becomes 255 and 32
  // becomes 32 * 255 / 63 = 129.
  const unsigned long max = mask >> shift;
  const unsigned long v = (pixel & mask) >> shift;
  return static_cast<std::uint32_t>(max == 255 ? v : v * 255 / max);
}

}  // namespace

bool IsX11(SDL_Window* window) {
  Native n;
  return NativeOf(window, n);
}

bool WindowRect(SDL_Window* window, SDL_Rect& out, bool& viewable) {
  Native n;
  if (!NativeOf(window, n)) return false;
  ErrorTrap trap(n.display);
  XWindowAttributes a;
  if (!XGetWindowAttributes(n.display, n.window, &a)) return false;
  int x = 0, y = 0;
  ::Window child = 0;
  // The attributes give a position relative to the parent, which under a window manager is often
  // its frame. Translating the window's own origin to the root gives screen coordinates.
  if (!XTranslateCoordinates(n.display, n.window, a.root, 0, 0, &x, &y, &child)) return false;
  // Asked before the results are written, so a failure leaves the caller's values as they were.
  if (trap.Failed()) return false;
  out = SDL_Rect{x, y, a.width, a.height};
  viewable = a.map_state == IsViewable;
  return true;
}

bool HasWindowManager(SDL_Window* window) {
  Native n;
  if (!NativeOf(window, n)) return false;
  // True asks only for an existing atom: when no client has ever named it, no window manager can
  // have set the property.
  const Atom check = XInternAtom(n.display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  ErrorTrap trap(n.display);
  // The root names a child window that names itself: a stale name left by
  // a window manager that has gone does not.
  ::Window wm = 0, self = 0;
  if (!WindowProperty(n.display, DefaultRootWindow(n.display), check, wm)) return false;
  const bool named = WindowProperty(n.display, wm, check, self);
  return !trap.Failed() && named && self == wm;
}

bool MoveResize(SDL_Window* window, const SDL_Rect& rect) {
  Native n;
  // X refuses a width or height of 0, and a negative one would turn into a huge number in the
  // casts below.
  if (!NativeOf(window, n) || rect.w < 1 || rect.h < 1) return false;
  ErrorTrap trap(n.display);
  XMoveResizeWindow(n.display, n.window, rect.x, rect.y, static_cast<unsigned>(rect.w),
                    static_cast<unsigned>(rect.h));
  XRaiseWindow(n.display, n.window);
  return !trap.Failed();
}

bool ReadScreen(SDL_Window* window, ShownImage& out) {
  Native n;
  if (!NativeOf(window, n)) return false;
  ErrorTrap trap(n.display);
  XWindowAttributes root;
  if (!XGetWindowAttributes(n.display, DefaultRootWindow(n.display), &root)) return false;
  XImage* image =
      XGetImage(n.display, DefaultRootWindow(n.display), 0, 0, static_cast<unsigned>(root.width),
                static_cast<unsigned>(root.height), AllPlanes, ZPixmap);
  if (!image) return false;
  out.width = root.width;
  out.height = root.height;
  out.pixels.assign(static_cast<std::size_t>(root.width) * static_cast<std::size_t>(root.height),
                    0);
  for (int y = 0; y < root.height; ++y)
    for (int x = 0; x < root.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      out.pixels[static_cast<std::size_t>(y) * root.width + x] =
          Channel(p, image->red_mask) << 16 | Channel(p, image->green_mask) << 8 |
          Channel(p, image->blue_mask);
    }
  // Frees the pixel data together with the image structure.
  XDestroyImage(image);
  return !trap.Failed();
}

#else  // SDL without its X11 driver

// Without the driver no window can belong to it, so these answer false and leave their results
// untouched.
bool IsX11(SDL_Window*) {
  return false;
}
bool WindowRect(SDL_Window*, SDL_Rect&, bool&) {
  return false;
}
bool HasWindowManager(SDL_Window*) {
  return false;
}
bool MoveResize(SDL_Window*, const SDL_Rect&) {
  return false;
}
bool ReadScreen(SDL_Window*, ShownImage&) {
  return false;
}

#endif

}  // namespace platform::x11
