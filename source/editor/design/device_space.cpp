/*
 * Follows a canvas's matrix and clip in plain arithmetic and moves finished pixels by hand.
 * DeviceTransform puts each call in front of the matrix so far; DeviceClip maps a clip rectangle
 * through it, intersects, and gives up once the transform is not upright. wholePixels turns that
 * clip into integer limits inside the target, and these limits bound the loops of
 * copyOntoTransparent and layOnto, which do not check the target's size themselves.
 */
#include "editor/design/device_space.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orq::design::win {
namespace {

bool onPixelEdge(float v) { return std::fabs(v - std::round(v)) < 1e-3f; }

}  // namespace

void DeviceTransform::translate(float x, float y) {
  // The offset is in current units, so it passes through the linear part: after scale(2, 2),
  // translate(5, 0) adds 10 to dx.
  dx += m11 * x + m21 * y;
  dy += m12 * x + m22 * y;
}

void DeviceTransform::scale(float sx, float sy) {
  m11 *= sx;
  m12 *= sx;
  m21 *= sy;
  m22 *= sy;
}

void DeviceTransform::rotate(float degrees) {
  const double r = static_cast<double>(degrees) * std::numbers::pi / 180.0;
  const auto c = static_cast<float>(std::cos(r));
  const auto s = static_cast<float>(std::sin(r));
  // Each new element mixes two old ones, so the old matrix is copied before the first is
  // overwritten.
  const DeviceTransform t = *this;
  m11 = c * t.m11 + s * t.m21;
  m12 = c * t.m12 + s * t.m22;
  m21 = -s * t.m11 + c * t.m21;
  m22 = -s * t.m12 + c * t.m22;
}

PointF DeviceTransform::map(PointF p) const {
  return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy};
}

bool DeviceTransform::upright() const {
  // Exact zeros are required: rotate(360) leaves a tiny sine in m12, and the canvas then counts as
  // rotated, which costs speed but no correctness.
  return m12 == 0.0f && m21 == 0.0f && m11 > 0.0f && m22 > 0.0f;
}

RectF pointBounds(std::span<const PointF> points) {
  if (points.empty()) return {};
  float left = points[0].x;
  float right = left;
  float top = points[0].y;
  float bottom = top;
  for (const PointF& p : points) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return {left, top, right - left, bottom - top};
}

RectF DeviceTransform::bounds(const RectF& r) const {
  const PointF corners[] = {map({r.x, r.y}), map({r.right(), r.y}), map({r.x, r.bottom()}),
                            map({r.right(), r.bottom()})};
  return pointBounds(corners);
}

void DeviceClip::narrow(const DeviceTransform& transform, const RectF& r) {
  if (!known) return;
  if (!transform.upright()) {
    forget();
    return;
  }
  const RectF d = transform.bounds(r);
  const float left = std::max(rect.x, d.x);
  const float top = std::max(rect.y, d.y);
  const float right = std::min(rect.right(), d.right());
  const float bottom = std::min(rect.bottom(), d.bottom());
  // Rectangles that do not meet get size 0, never a negative one: 0 to 10 against 20 to 30 gives
  // left 20 and width 0.
  rect = {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

bool DeviceClip::excludes(const RectF& b) const {
  if (!known) return false;
  // Bounds that are infinite or not a number prove nothing, so the shape is not skipped.
  if (!std::isfinite(b.x + b.y + b.width + b.height)) return false;
  return b.right() <= rect.x || b.x >= rect.right() || b.bottom() <= rect.y || b.y >= rect.bottom();
}

bool DeviceClip::wholePixels(int width, int height, int& left, int& top, int& right,
                             int& bottom) const {
  if (!known) return false;
  // Limiting to the target first lets an untouched clip pass: on 100 pixels, -1e9 to 1e9 becomes 0
  // to 100.
  const float l = std::max(rect.x, 0.0f);
  const float t = std::max(rect.y, 0.0f);
  const float r = std::min(rect.right(), static_cast<float>(width));
  const float b = std::min(rect.bottom(), static_cast<float>(height));
  if (!onPixelEdge(l) || !onPixelEdge(t) || !onPixelEdge(r) || !onPixelEdge(b)) return false;
  left = static_cast<int>(std::lround(l));
  top = static_cast<int>(std::lround(t));
  right = std::max(left, static_cast<int>(std::lround(r)));
  bottom = std::max(top, static_cast<int>(std::lround(b)));
  return true;
}

bool copyOntoTransparent(qelm::ConstPixelRows landed, qelm::PixelRows target, int x, int y,
                         int clipLeft, int clipTop, int clipRight, int clipBottom) {
  const int left = std::max(x, clipLeft);
  const int top = std::max(y, clipTop);
  const int right = std::min(x + landed.width, clipRight);
  const int bottom = std::min(y + landed.height, clipBottom);
  // No overlap counts as done, so the caller does not draw again.
  if (left >= right || top >= bottom) return true;
  // Every pixel is checked before one is written, because on false the caller draws the whole
  // source itself.
  for (int row = top; row < bottom; ++row) {
    // A source at x = -3 with the clip starting at 0 is read from its column 3.
    const std::uint32_t* from = landed.row(row - y) + (left - x);
    const std::uint32_t* onto = target.row(row) + left;
    for (int k = 0; k < right - left; ++k) {
      if ((from[k] >> 24) != 0 && onto[k] != 0) return false;
    }
  }
  for (int row = top; row < bottom; ++row) {
    const std::uint32_t* from = landed.row(row - y) + (left - x);
    std::uint32_t* onto = target.row(row) + left;
    for (int k = 0; k < right - left; ++k) {
      if ((from[k] >> 24) != 0) onto[k] = from[k];
    }
  }
  return true;
}

void layOnto(qelm::ConstPixelRows landed, qelm::PixelRows target, int x, int y, int clipLeft,
             int clipTop, int clipRight, int clipBottom) {
  const int left = std::max(x, clipLeft);
  const int top = std::max(y, clipTop);
  const int right = std::min(x + landed.width, clipRight);
  const int bottom = std::min(y + landed.height, clipBottom);
  for (int row = top; row < bottom; ++row) {
    const std::uint32_t* from = landed.row(row - y) + (left - x);
    std::uint32_t* onto = target.row(row) + left;
    for (int k = 0; k < right - left; ++k) {
      if ((from[k] >> 24) != 0) onto[k] = onto[k] == 0 ? from[k] : qelm::overPixel(from[k], onto[k]);
    }
  }
}

}  // namespace orq::design::win
