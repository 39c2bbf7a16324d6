#pragma once
// Where a canvas's drawing lands on the device: its transform, mirrored from the calls that set
// it, and its clip while that stays a rectangle. A back end uses them to skip shapes that fall
// wholly outside the clip and to copy pixels it already holds instead of drawing them again.
#include <cstdint>
#include <span>

#include "editor/geometry.h"
#include "editor/pixel_layers.h"

namespace orq::design::win {

using qelm::PointF;
using qelm::RectF;

// The smallest rectangle holding every point; empty for no points.
RectF pointBounds(std::span<const PointF> points);

// x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy, as GDI+ keeps its matrices; each call
// applies before the transform so far.
struct DeviceTransform {
  float m11 = 1.0f;
  float m12 = 0.0f;
  float m21 = 0.0f;
  float m22 = 1.0f;
  float dx = 0.0f;
  float dy = 0.0f;

  void translate(float x, float y);
  void scale(float sx, float sy);
  void rotate(float degrees);
  [[nodiscard]] PointF map(PointF p) const;
  // Neither rotated nor mirrored: rectangles stay rectangles with their corners in order.
  [[nodiscard]] bool upright() const;
  // The smallest device rectangle holding the rectangle's four corners.
  [[nodiscard]] RectF bounds(const RectF& r) const;
};

// The clip on the device while it is a rectangle; after a clip by a path or under a rotation it
// is no longer known and nothing may be skipped.
struct DeviceClip {
  bool known = true;
  RectF rect{-1.0e9f, -1.0e9f, 2.0e9f, 2.0e9f};

  void narrow(const DeviceTransform& transform, const RectF& r);
  void forget() { known = false; }
  // True when device bounds lie wholly outside the clip.
  [[nodiscard]] bool excludes(const RectF& deviceBounds) const;
  // The clip as whole pixels inside a target, false unless its edges lie on pixel edges.
  [[nodiscard]] bool wholePixels(int targetWidth, int targetHeight, int& left, int& top,
                                 int& right, int& bottom) const;
};

// Pixels copied where a source lands on whole device pixels at (x, y), inside the clip's whole
// pixels: true when done, false (nothing written) when any pixel the source covers already holds
// something, where only a real blend gives the right result. `landed` holds the source's pixels
// as the back end leaves them on a transparent target; its transparent pixels leave the target as
// it is.
bool copyOntoTransparent(qelm::ConstPixelRows landed, qelm::PixelRows target, int x, int y,
                         int clipLeft, int clipTop, int clipRight, int clipBottom);

// The same for an image laid on whatever lies there: each pixel is the source laid over the
// target (premultiplied source over), which is a copy onto a transparent pixel.
void layOnto(qelm::ConstPixelRows landed, qelm::PixelRows target, int x, int y, int clipLeft,
             int clipTop, int clipRight, int clipBottom);

}  // namespace orq::design::win
