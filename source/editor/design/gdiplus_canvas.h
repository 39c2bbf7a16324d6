#pragma once
// The editor's canvas on GDI+: images are 32-bit premultiplied bitmaps, canvases GDI+ graphics
// objects on them with anti-aliasing, high-quality pixel offsets and anti-aliased grid-fit text.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/canvas.h"
#include "editor/design/gdiplus_objects.h"

namespace orq::design::win {

class GdiplusImage final : public qelm::Image {
 public:
  // A transparent image whose pixels this object holds, so a canvas can read and write them
  // beside GDI+; null when GDI+ refuses or a side is below 1.
  static std::unique_ptr<GdiplusImage> make(int width, int height);

  [[nodiscard]] int width() const override { return width_; }
  [[nodiscard]] int height() const override { return height_; }
  [[nodiscard]] Gdiplus::GpBitmap* bitmap() const { return bitmap_.get(); }
  // The pixels, valid as long as the image; GDI+ draws on the same memory.
  [[nodiscard]] qelm::PixelRows pixels() { return {pixels_.data(), width_, height_, width_}; }

  // The pixels as GDI+ leaves them when it draws the image one to one on a transparent target,
  // which may differ from the image's own in the last bit; made again after the image changed.
  [[nodiscard]] qelm::ConstPixelRows landed();
  // Called when the image may change: a canvas on it or its pixels taken for writing.
  void changed() { landedValid_ = false; }

 protected:
  qelm::PixelRows lockPixels(bool write) override;
  void unlockPixels() override {}

 private:
  GdiplusImage(int width, int height);

  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;  // before bitmap_, which draws on them and goes first
  Bitmap bitmap_;
  std::vector<std::uint32_t> landed_;
  bool landedValid_ = false;
};

// Fonts and string formats kept between drawing calls: making them is most of the cost of a
// short text under a software rasteriser.
// Also lines of text as GDI+ leaves them on transparent pixels, so a value text shown again (a
// knob turned back and forth) is copied instead of laid out and rasterised again.
class GdiplusTextCache {
 public:
  // Everything the pixels of a line of text depend on, its place on the device only by the
  // fraction of a pixel its box starts at.
  struct TextKey {
    std::wstring text;
    float size = 0.0f;
    int weight = 0;
    qelm::Argb color = 0;
    int align = 0;
    float scale = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float phaseX = 0.0f;
    float phaseY = 0.0f;

    bool operator<(const TextKey& o) const;
  };
  struct RenderedText {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    int left = 0;  // the pixels' top left from the whole device pixel the box starts in
    int top = 0;
    unsigned long lastUse = 0;
  };
  static constexpr std::size_t kTextCapacity = 160;

  // Null when GDI+ refuses.
  Gdiplus::GpFont* font(qelm::FontWeight weight, float size);
  Gdiplus::GpStringFormat* format(int flags);
  // Null when not kept.
  const RenderedText* findText(const TextKey& key);
  // Keeps a rendered text, forgetting the one used longest ago when full.
  const RenderedText& keepText(TextKey key, RenderedText text);
  // Frees everything; call before GDI+ shuts down.
  void clear();

 private:
  std::map<std::pair<int, float>, Font> fonts_;
  std::map<int, StringFormat> formats_;
  std::map<TextKey, RenderedText> texts_;
  unsigned long uses_ = 0;
};

class GdiplusCanvasFactory final : public qelm::CanvasFactory {
 public:
  [[nodiscard]] std::unique_ptr<qelm::Image> createImage(int width, int height) override;
  [[nodiscard]] std::unique_ptr<qelm::Canvas> canvasOn(qelm::Image& image) override;
  // GDI+ covers each pixel of a clipped shape as it covers it drawn whole, and strokes a line's
  // segments apart (the editor's frame tests hold it to that).
  [[nodiscard]] bool drawsLocally() const override { return true; }
  // Frees the cached fonts and formats; call before GDI+ shuts down.
  void releaseCaches() { text_.clear(); }

 private:
  GdiplusTextCache text_;
};

// A canvas on any GDI+ graphics object, which it does not own; its settings are changed.
std::unique_ptr<qelm::Canvas> canvasOnGraphics(Gdiplus::GpGraphics* graphics);

}  // namespace orq::design::win
