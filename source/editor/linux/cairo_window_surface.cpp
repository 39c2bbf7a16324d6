#include "editor/linux/cairo_window_surface.h"

#include <cairo-xlib.h>

namespace orq::qelm {

bool CairoWindowSurface::open(Display* display, ::Window window, Visual* visual, int width,
                              int height) {
  close();
  window_ = cairo_xlib_surface_create(display, window, visual, width, height);
  if (cairo_surface_status(window_) != CAIRO_STATUS_SUCCESS) {
    close();
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void CairoWindowSurface::close() {
  if (back_) cairo_surface_destroy(back_);
  if (window_) cairo_surface_destroy(window_);
  back_ = window_ = nullptr;
  width_ = height_ = 0;
}

void CairoWindowSurface::resize(int width, int height) {
  if (!window_) return;
  cairo_xlib_surface_set_size(window_, width, height);
  width_ = width;
  height_ = height;
  if (back_) cairo_surface_destroy(back_);
  back_ = nullptr;
}

cairo_surface_t* CairoWindowSurface::backBuffer() {
  if (!window_ || width_ < 1 || height_ < 1) return nullptr;
  if (!back_) {
    back_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    if (cairo_surface_status(back_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(back_);
      back_ = nullptr;
    }
  }
  return back_;
}

void CairoWindowSurface::present() {
  if (!window_ || !back_) return;
  cairo_surface_flush(back_);
  cairo_t* context = cairo_create(window_);
  cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(context, back_, 0, 0);
  cairo_paint(context);
  cairo_destroy(context);
  cairo_surface_flush(window_);
}

}  // namespace orq::qelm
