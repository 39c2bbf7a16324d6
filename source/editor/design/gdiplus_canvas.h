#pragma once
// The editor's canvas on GDI+: images are 32-bit premultiplied bitmaps, canvases GDI+ graphics
// objects on them with anti-aliasing, high-quality pixel offsets and anti-aliased grid-fit text.
#include <map>
#include <memory>
#include <utility>

#include "editor/canvas.h"
#include "editor/design/gdiplus_objects.h"

namespace orq::design::win {

class GdiplusImage final : public qelm::Image {
 public:
  GdiplusImage(Bitmap bitmap, int width, int height)
      : bitmap_(std::move(bitmap)), width_(width), height_(height) {}
  [[nodiscard]] int width() const override { return width_; }
  [[nodiscard]] int height() const override { return height_; }
  [[nodiscard]] Gdiplus::GpBitmap* bitmap() const { return bitmap_.get(); }

 protected:
  qelm::PixelRows lockPixels(bool write) override;
  void unlockPixels() override;

 private:
  Bitmap bitmap_;
  int width_;
  int height_;
  Gdiplus::BitmapData locked_{};
};

// Fonts and string formats kept between drawing calls: making them is most of the cost of a
// short text under a software rasteriser.
class GdiplusTextCache {
 public:
  // Null when GDI+ refuses.
  Gdiplus::GpFont* font(qelm::FontWeight weight, float size);
  Gdiplus::GpStringFormat* format(int flags);
  // Frees everything; call before GDI+ shuts down.
  void clear();

 private:
  std::map<std::pair<int, float>, Font> fonts_;
  std::map<int, StringFormat> formats_;
};

class GdiplusCanvasFactory final : public qelm::CanvasFactory {
 public:
  [[nodiscard]] std::unique_ptr<qelm::Image> createImage(int width, int height) override;
  [[nodiscard]] std::unique_ptr<qelm::Canvas> canvasOn(qelm::Image& image) override;
  // Frees the cached fonts and formats; call before GDI+ shuts down.
  void releaseCaches() { text_.clear(); }

 private:
  GdiplusTextCache text_;
};

// A canvas on any GDI+ graphics object, which it does not own; its settings are changed.
std::unique_ptr<qelm::Canvas> canvasOnGraphics(Gdiplus::GpGraphics* graphics);

}  // namespace orq::design::win
