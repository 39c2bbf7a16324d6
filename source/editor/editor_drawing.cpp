/*
 * Thin helpers that turn colours, centres and radii into the paints, strokes and rectangles that
 * Canvas takes; they hold no state, and each drawing call makes exactly one canvas call.
 */
#include "editor/editor_drawing.h"

namespace orq::qelm {

void fill(Canvas& canvas, const RectF& rect, std::uint32_t color) {
  canvas.fillRect(rect, Paint::solid(color));
}

void roundedPath(Path& path, const RectF& rect, float radius) { path.roundedRect(rect, radius); }

void rounded(Canvas& canvas, const RectF& rect, std::uint32_t color, float radius) {
  canvas.fillRoundedRect(rect, radius, Paint::solid(color));
}

void disc(Canvas& canvas, PointF centre, float radius, std::uint32_t color) {
  // The canvas takes a bounding box: centre (100, 50) with radius 4 becomes x 96, y 46 and size 8
  // x 8.
  canvas.fillEllipse({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius},
                     Paint::solid(color));
}

void ring(Canvas& canvas, PointF centre, float radius, std::uint32_t color, float width) {
  canvas.strokeEllipse({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius},
                       Stroke::solid(color, width));
}

void outline(Canvas& canvas, const RectF& rect, std::uint32_t color, float radius, float width) {
  canvas.strokeRoundedRect(rect, radius, Stroke::solid(color, width));
}

void text(Canvas& canvas, std::wstring_view string, const RectF& rect, float size,
          std::uint32_t color, bool bold, bool light, TextAlign alignment) {
  // Bold wins when both flags are set, so light matters only for text that is not bold.
  const FontWeight weight = bold    ? FontWeight::Bold
                            : light ? FontWeight::Light
                                    : FontWeight::Regular;
  canvas.text(string, rect, {size, color, weight, alignment});
}

}  // namespace orq::qelm
