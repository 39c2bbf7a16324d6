#pragma once
// The window's own cairo surface: each frame, drawn elsewhere into an image, is copied to the
// window, the rectangles that changed only.
#include <cairo.h>

#include <span>

#include "editor/pixel_layers.h"

struct _XDisplay;

namespace orq::qelm {

class CairoWindowSurface {
 public:
  CairoWindowSurface() = default;
  ~CairoWindowSurface() { close(); }
  CairoWindowSurface(const CairoWindowSurface&) = delete;
  CairoWindowSurface& operator=(const CairoWindowSurface&) = delete;

  // Binds to a window of this size; false when cairo cannot make a surface for it.
  bool open(_XDisplay* display, unsigned long window, int width, int height);
  void close();
  // The window's new size.
  void resize(int width, int height);

  // Copies the frame to the window's top-left corner: the given rectangles of it.
  void present(cairo_surface_t* frame, std::span<const DeviceRect> rectangles);

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

 private:
  cairo_surface_t* window_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace orq::qelm
