#pragma once
// The editor's pixels on X11: a back buffer (a cairo image surface) that a frame is drawn into,
// and the window's own cairo surface it is copied to, once per frame.
#include <X11/Xlib.h>
#include <cairo.h>

namespace orq::qelm {

class CairoWindowSurface {
 public:
  CairoWindowSurface() = default;
  ~CairoWindowSurface() { close(); }
  CairoWindowSurface(const CairoWindowSurface&) = delete;
  CairoWindowSurface& operator=(const CairoWindowSurface&) = delete;

  // Binds to a window of this size; false when cairo cannot make a surface for it.
  bool open(Display* display, ::Window window, Visual* visual, int width, int height);
  void close();
  // The window's new size; the back buffer is made again at the next frame.
  void resize(int width, int height);

  // The back buffer, at the window's size; null when it cannot be made.
  cairo_surface_t* backBuffer();
  // Copies the back buffer to the window.
  void present();

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

 private:
  cairo_surface_t* window_ = nullptr;
  cairo_surface_t* back_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace orq::qelm
