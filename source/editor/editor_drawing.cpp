#include "editor/editor_drawing.h"

namespace orq::qelm {

namespace dw = design::win;
namespace flat = Gdiplus::DllExports;

void fill(Gdiplus::GpGraphics* graphics, const RectF& rect, std::uint32_t color) {
  if (const dw::SolidBrush brush = dw::solidBrush(color)) {
    flat::GdipFillRectangle(graphics, brush.get(), rect.x, rect.y, rect.width, rect.height);
  }
}

void roundedPath(Gdiplus::GpPath* path, const RectF& r, float radius) {
  const float d = 2.0f * radius;
  flat::GdipAddPathArc(path, r.x, r.y, d, d, 180, 90);
  flat::GdipAddPathArc(path, r.x + r.width - d, r.y, d, d, 270, 90);
  flat::GdipAddPathArc(path, r.x + r.width - d, r.y + r.height - d, d, d, 0, 90);
  flat::GdipAddPathArc(path, r.x, r.y + r.height - d, d, d, 90, 90);
  flat::GdipClosePathFigure(path);
}

void rounded(Gdiplus::GpGraphics* graphics, const RectF& rect, std::uint32_t color, float radius) {
  const dw::Path path = dw::path();
  const dw::SolidBrush brush = dw::solidBrush(color);
  if (!path || !brush) return;
  roundedPath(path.get(), rect, radius);
  flat::GdipFillPath(graphics, brush.get(), path.get());
}

void ring(Gdiplus::GpGraphics* graphics, PointF centre, float radius, std::uint32_t color, float width) {
  if (const dw::Pen pen = dw::pen(color, width)) {
    flat::GdipDrawEllipse(graphics, pen.get(), centre.x - radius, centre.y - radius, 2 * radius,
                          2 * radius);
  }
}

void outline(Gdiplus::GpGraphics* graphics, const RectF& rect, std::uint32_t color, float radius,
             float width) {
  const dw::Path path = dw::path();
  const dw::Pen pen = dw::pen(color, width);
  if (!path || !pen) return;
  roundedPath(path.get(), rect, radius);
  flat::GdipDrawPath(graphics, pen.get(), path.get());
}

void text(Gdiplus::GpGraphics* graphics, const std::wstring& string, const RectF& rect, float size,
          std::uint32_t color, bool bold, bool light, TextAlign alignment) {
  const dw::Font font = dw::font(bold, light, size);
  const dw::StringFormat format = dw::stringFormat(Gdiplus::StringFormatFlagsNoWrap);
  const dw::SolidBrush brush = dw::solidBrush(color);
  if (!font || !format || !brush) return;
  flat::GdipSetStringFormatAlign(format.get(), static_cast<Gdiplus::StringAlignment>(alignment));
  flat::GdipSetStringFormatLineAlign(format.get(), Gdiplus::StringAlignmentCenter);
  flat::GdipSetStringFormatTrimming(format.get(), Gdiplus::StringTrimmingNone);
  const Gdiplus::RectF layout = toGdiplus(rect);
  flat::GdipDrawString(graphics, string.c_str(), static_cast<INT>(string.size()), font.get(),
                       &layout, format.get(), brush.get());
}

}  // namespace orq::qelm
