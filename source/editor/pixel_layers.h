#pragma once
// The per-frame pixel work of the editor, done on premultiplied 0xAARRGGBB pixels without GDI+:
// laying a cached layer over a frame, and filling the gain-reduction area under its outline with
// an anti-aliased edge and a vertical gradient. Drawing these two through GDI+ every frame cost
// most of a frame's time under a software rasteriser; here they cost a few milliseconds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "editor/geometry.h"

namespace orq::qelm {

// A block of premultiplied pixels, rows `stride` pixels apart.
template <typename Pixel>
struct BasicPixelRows {
  Pixel* first = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;

  [[nodiscard]] Pixel* row(int y) const { return first + static_cast<std::ptrdiff_t>(y) * stride; }
  [[nodiscard]] bool sameSize(int w, int h) const { return width == w && height == h; }
  // The pixels of a rectangle inside, which the caller keeps within bounds.
  [[nodiscard]] BasicPixelRows part(int x, int y, int w, int h) const {
    return {row(y) + x, w, h, stride};
  }
};
using PixelRows = BasicPixelRows<std::uint32_t>;
using ConstPixelRows = BasicPixelRows<const std::uint32_t>;

// Sets every pixel to transparent.
void clearLayer(PixelRows target);

// Copies from into to; false (nothing copied) when the sizes differ.
bool copyLayer(ConstPixelRows from, PixelRows to);

// Lays overlay over target, pixel for pixel (source over, premultiplied); false (nothing drawn)
// when the sizes differ.
bool layOver(ConstPixelRows overlay, PixelRows target);

// One pixel of overlay laid over one of target.
std::uint32_t overPixel(std::uint32_t overlay, std::uint32_t target);

// The reduction area: everything between the outline and a bottom edge, inside a clip rectangle,
// in base units drawn at `scale` device pixels per unit (device pixel centres at +0.5). The
// outline is a chain of cubic Bezier segments (start point, then two control points and an end
// point per segment) whose control points lie at thirds of each segment's x span, so x runs
// linearly along each segment, as the display's outline does. The fill is opaque, its colour
// running from topColor at gradientTop to bottomColor at gradientBottom (clamped beyond).
struct ReductionArea {
  std::span<const PointF> outline;
  float bottom = 0.0f;
  RectF clip;
  float scale = 1.0f;
  std::uint32_t topColor = 0xFF000000u;
  std::uint32_t bottomColor = 0xFF000000u;
  float gradientTop = 0.0f;
  float gradientBottom = 1.0f;
};

// Fills the area into a frame that holds the overlay laid over the background: each pixel of the
// area becomes the overlay over the fill over the background, edge pixels weighting the fill by
// their covered fraction (four samples across each column, exact coverage down it). Returns the
// number of pixels touched; nothing is drawn for an outline of fewer than four points, a scale
// that is not positive and finite, or layers of another size than the frame.
std::size_t fillReductionArea(const ReductionArea& area, ConstPixelRows background,
                              ConstPixelRows overlay, PixelRows frame);

}  // namespace orq::qelm
