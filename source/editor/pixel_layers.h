#pragma once
// The per-frame pixel work of the editor, done on premultiplied 0xAARRGGBB pixels without GDI+:
// laying a cached layer over a frame, and filling the gain-reduction area under its outline with
// an anti-aliased edge and a vertical gradient. Drawing these two through GDI+ every frame cost
// most of a frame's time under a software rasteriser; here they cost a few milliseconds.
#include <cstddef>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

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

// A rectangle of device pixels.
struct DeviceRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
  [[nodiscard]] int right() const { return x + width; }
  [[nodiscard]] int bottom() const { return y + height; }
  // The part inside other.
  [[nodiscard]] DeviceRect within(const DeviceRect& other) const;
  // The smallest rectangle holding both; an empty one adds nothing.
  [[nodiscard]] DeviceRect united(const DeviceRect& other) const;
  bool operator==(const DeviceRect&) const = default;
};

// The reduction area laid onto device pixels for a frame of a given size: where its edge crosses
// each column, and each row's fill colour. Two shapes of the same geometry (size, clip, scale,
// bottom and colours) can be compared column by column, so a frame that shows one can be brought
// to the other by writing only the pixels between their edges.
class ReductionShape {
 public:
  // Lays the area out; an outline of fewer than four points or an unusable scale gives a shape
  // with nothing in it (of the same geometry when the scale is usable).
  void layOut(const ReductionArea& area, int frameWidth, int frameHeight);
  // No area at all: a frame showing this shape shows the layers alone.
  void clear();

  [[nodiscard]] bool empty() const { return firstRow_ >= rowEnd_; }
  // Laid out at all (not cleared).
  [[nodiscard]] bool laidOut() const { return width_ > 0; }
  // Whether the two differ only in where their edges lie.
  [[nodiscard]] bool sameGeometry(const ReductionShape& other) const;
  // Whether changedSince can compare the two: the same geometry, or either one cleared.
  [[nodiscard]] bool comparableWith(const ReductionShape& other) const {
    return !laidOut() || !other.laidOut() || sameGeometry(other);
  }

  // Writes the area into frame inside the window: a pixel the area covers becomes the overlay
  // over the fill over the background; with restore, a pixel it does not cover becomes the
  // overlay over the background, otherwise it is left. Returns the number of pixels covered.
  std::size_t paint(ConstPixelRows background, ConstPixelRows overlay, PixelRows frame,
                    const DeviceRect& window, bool restore) const;

  // The pixels whose look differs between a frame showing before and one showing this shape (of
  // the same geometry, or a cleared one): their rows [spanTop, spanBottom), by frame column (an
  // empty span for a column that does not change), and the rectangle that holds them all.
  DeviceRect changedSince(const ReductionShape& before, std::vector<int>& spanTop,
                          std::vector<int>& spanBottom) const;
  // Like paint with restore, only the rows of each column that a span from changedSince holds.
  void paintSpans(ConstPixelRows background, ConstPixelRows overlay, PixelRows frame,
                  const DeviceRect& window, std::span<const int> spanTop,
                  std::span<const int> spanBottom) const;

 private:
  static constexpr int kSamples = 4;
  struct Column {
    std::array<float, kSamples> top{};
    int first = 0;  // the first row the area reaches; rowEnd when it reaches none
    int solid = 0;  // rows solid...solidEnd are covered alike by every inside point
    std::uint32_t solidWeight = 0;
    bool operator==(const Column&) const = default;
  };
  [[nodiscard]] std::uint32_t weightAt(const Column& column, int row) const;
  [[nodiscard]] const Column* columnAt(int i) const;
  // One pixel of the frame from the layers, under the column's coverage (none when null).
  [[nodiscard]] std::uint32_t pixelAt(const Column* column, int row, std::uint32_t below,
                                      std::uint32_t above) const;

  int width_ = 0;
  int height_ = 0;
  ReductionArea geometry_;  // its outline is not kept
  int columnBegin_ = 0;
  int columnEnd_ = 0;
  int rowBegin_ = 0;
  int rowEnd_ = 0;
  int solidEnd_ = 0;
  int firstRow_ = 0;
  float bottom_ = 0.0f;
  std::vector<std::uint32_t> rowColour_;
  std::vector<Column> columns_;
};

}  // namespace orq::qelm
