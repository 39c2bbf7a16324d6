#include "editor/linux/x11_error_trap.h"

namespace orq::qelm {
namespace {

// The view's calls all run on the host's UI thread; traps nest through the saved outer state.
Display* trappedDisplay = nullptr;
bool trappedError = false;
XErrorHandler handlerBefore = nullptr;

int trapHandler(Display* display, XErrorEvent* error) {
  if (display == trappedDisplay) {
    trappedError = true;
    return 0;
  }
  return handlerBefore ? handlerBefore(display, error) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : display_(display), outerDisplay_(trappedDisplay), outerError_(trappedError) {
  XSync(display_, False);  // errors of earlier calls are not this trap's
  trappedDisplay = display_;
  trappedError = false;
  previous_ = XSetErrorHandler(trapHandler);
  if (previous_ != trapHandler) handlerBefore = previous_;
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display_, False);
  trappedDisplay = outerDisplay_;
  trappedError = outerError_;
  XSetErrorHandler(previous_);
}

bool X11ErrorTrap::failed() {
  XSync(display_, False);
  return trappedError;
}

}  // namespace orq::qelm
