#pragma once
// Points and rectangles in the editor's base units (a 1000 x 614 design).
namespace orq::qelm {

struct PointF {
  float x = 0.0f;
  float y = 0.0f;

  bool operator==(const PointF&) const = default;
};

struct RectF {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  [[nodiscard]] float right() const { return x + width; }
  [[nodiscard]] float bottom() const { return y + height; }
  // Left and top edges inside, right and bottom outside.
  [[nodiscard]] bool contains(PointF p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  [[nodiscard]] bool empty() const { return !(width > 0.0f && height > 0.0f); }
  [[nodiscard]] bool intersects(const RectF& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  [[nodiscard]] RectF united(const RectF& o) const {
    if (o.empty()) return *this;
    if (empty()) return o;
    const float left = x < o.x ? x : o.x;
    const float top = y < o.y ? y : o.y;
    const float r = right() > o.right() ? right() : o.right();
    const float b = bottom() > o.bottom() ? bottom() : o.bottom();
    return {left, top, r - left, b - top};
  }
  [[nodiscard]] RectF inflated(float dx, float dy) const {
    return {x - dx, y - dy, width + 2 * dx, height + 2 * dy};
  }

  bool operator==(const RectF&) const = default;
};

}  // namespace orq::qelm
