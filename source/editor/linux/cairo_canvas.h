#pragma once
// The editor's canvas drawn with cairo: images are cairo image surfaces of premultiplied
// 0xAARRGGBB pixels (the pixel layers' layout), text comes from fontconfig through cairo in the
// first family of the Windows list this system has ("Segoe UI", "Tahoma", "Liberation Sans",
// "DejaVu Sans"; "Segoe UI Light" first for the light weight).
#include <cairo.h>

#include <memory>

#include "editor/canvas.h"

namespace orq::qelm {

class CairoImage final : public Image {
 public:
  // Takes the surface's reference.
  explicit CairoImage(cairo_surface_t* surface) : surface_(surface) {}
  ~CairoImage() override { cairo_surface_destroy(surface_); }
  CairoImage(const CairoImage&) = delete;
  CairoImage& operator=(const CairoImage&) = delete;

  [[nodiscard]] int width() const override { return cairo_image_surface_get_width(surface_); }
  [[nodiscard]] int height() const override { return cairo_image_surface_get_height(surface_); }
  [[nodiscard]] cairo_surface_t* surface() const { return surface_; }

 protected:
  PixelRows lockPixels(bool write) override;
  void unlockPixels() override;

 private:
  cairo_surface_t* surface_;
  bool writing_ = false;
};

class CairoCanvasFactory final : public CanvasFactory {
 public:
  [[nodiscard]] std::unique_ptr<Image> createImage(int width, int height) override;
  [[nodiscard]] std::unique_ptr<Canvas> canvasOn(Image& image) override;
};

// The family text of a weight is drawn in on this system (the first of its list that exists).
[[nodiscard]] const char* fontFamilyFor(FontWeight weight);

}  // namespace orq::qelm
