#pragma once
// The editor's own drawing helpers over the canvas, in base units: solid fills, rounded panels
// and outlines, rings, and text in a rectangle with a horizontal alignment.
#include <string_view>

#include "editor/canvas.h"
#include "editor/geometry.h"

namespace orq::qelm {

void fill(Canvas& canvas, const RectF& rect, std::uint32_t color);
// Four quarter arcs of the given radius and a closed figure; radius 0 gives a plain rectangle.
void roundedPath(Path& path, const RectF& rect, float radius);
void rounded(Canvas& canvas, const RectF& rect, std::uint32_t color, float radius);
void outline(Canvas& canvas, const RectF& rect, std::uint32_t color, float radius,
             float width = 1.0f);
// A filled circle.
void disc(Canvas& canvas, PointF centre, float radius, std::uint32_t color);
// A circle's outline.
void ring(Canvas& canvas, PointF centre, float radius, std::uint32_t color, float width);
// The light face when light and not bold, else the regular one (bold when asked); size in base
// units; centred vertically; no wrapping or trimming.
void text(Canvas& canvas, std::wstring_view string, const RectF& rect, float size,
          std::uint32_t color, bool bold, bool light, TextAlign alignment);

}  // namespace orq::qelm
