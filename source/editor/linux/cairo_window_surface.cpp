/*
 * Binds a cairo surface to an X11 window and copies finished frames onto it. open begins by
 * closing, so it can be called again, and without a bound window resize and present do nothing.
 */
#include "editor/linux/cairo_window_surface.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>

namespace orq::qelm {

bool CairoWindowSurface::open(Display* display, ::Window window, int width, int height) {
  close();
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  window_ = cairo_xlib_surface_create(display, window, attributes.visual, width, height);
  if (cairo_surface_status(window_) != CAIRO_STATUS_SUCCESS) {
    close();
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void CairoWindowSurface::close() {
  if (window_) cairo_surface_destroy(window_);
  window_ = nullptr;
  width_ = height_ = 0;
}

// cairo does not follow the window's size by itself; without this call drawing would stay cut to
// the old size.
void CairoWindowSurface::resize(int width, int height) {
  if (!window_) return;
  cairo_xlib_surface_set_size(window_, width, height);
  width_ = width;
  height_ = height;
}

void CairoWindowSurface::present(cairo_surface_t* frame, std::span<const DeviceRect> rectangles) {
  if (!window_ || !frame || rectangles.empty()) return;
  cairo_surface_flush(frame);
  cairo_t* context = cairo_create(window_);
  // Overwrites the window's pixels instead of blending the frame's alpha over what was there.
  cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(context, frame, 0, 0);
  for (const DeviceRect& r : rectangles) cairo_rectangle(context, r.x, r.y, r.width, r.height);
  cairo_clip(context);
  cairo_paint(context);
  cairo_destroy(context);
  cairo_surface_flush(window_);
}

}  // namespace orq::qelm
