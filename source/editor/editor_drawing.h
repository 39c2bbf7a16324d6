#pragma once
// The editor's own drawing helpers over the drawing kit, in base units: solid fills, rounded
// panels and outlines, and text in a rectangle with a horizontal alignment.
#include <string>

#include "editor/canvas.h"
#include "editor/design/drawing_kit.h"
#include "editor/geometry.h"

namespace orq::qelm {

inline Gdiplus::RectF toGdiplus(const RectF& r) { return {r.x, r.y, r.width, r.height}; }
inline Gdiplus::PointF toGdiplus(PointF p) { return {p.x, p.y}; }

void fill(Gdiplus::GpGraphics* graphics, const RectF& rect, std::uint32_t color);
// Four quarter arcs of the given radius and a closed figure; radius 0 gives a plain rectangle.
void roundedPath(Gdiplus::GpPath* path, const RectF& rect, float radius);
void rounded(Gdiplus::GpGraphics* graphics, const RectF& rect, std::uint32_t color, float radius);
void outline(Gdiplus::GpGraphics* graphics, const RectF& rect, std::uint32_t color, float radius,
             float width = 1.0f);
// A circle's outline.
void ring(Gdiplus::GpGraphics* graphics, PointF centre, float radius, std::uint32_t color, float width);
// "Segoe UI Light" when light and not bold, else "Segoe UI" (with their fallbacks); size in
// pixels of the world space; centred vertically; no wrapping or trimming.
void text(Gdiplus::GpGraphics* graphics, const std::wstring& string, const RectF& rect, float size,
          std::uint32_t color, bool bold, bool light, TextAlign alignment);

}  // namespace orq::qelm
