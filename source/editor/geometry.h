#pragma once
// Points and rectangles in the editor's base units (a 1000 x 614 design).
namespace orq::qelm {

struct PointF {
  float x = 0.0f;
  float y = 0.0f;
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
};

}  // namespace orq::qelm
