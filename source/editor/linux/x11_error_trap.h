#pragma once
// Catches the X errors of the calls made on one connection while it lives, so that a parent
// window the host has already destroyed fails a call instead of ending the host's process.
// Xlib's error handler is process-wide: errors on other connections go on to the handler that
// was set before, which is restored at the end.
#include <X11/Xlib.h>

namespace orq::qelm {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits for the server to answer every call made so far; true when one of them failed.
  [[nodiscard]] bool failed();

 private:
  Display* display_;
  Display* outerDisplay_;
  bool outerError_;
  XErrorHandler previous_;
};

}  // namespace orq::qelm
