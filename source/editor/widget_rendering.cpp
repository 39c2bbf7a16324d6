// Drawing one widget of any kind but nodes and menu entries, with the knob-face cache and the
// keyboard focus bar.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/editor_drawing.h"
#include "editor/native_editor.h"

namespace orq::qelm {

namespace dw = design::win;
namespace flat = Gdiplus::DllExports;
using Gdiplus::GpGraphics;

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

PointF around(PointF centre, double degrees, double r) {
  return {static_cast<float>(static_cast<double>(centre.x) + r * std::cos(degrees * kDegree)),
          static_cast<float>(static_cast<double>(centre.y) - r * std::sin(degrees * kDegree))};
}

void roundLine(GpGraphics* g, PointF from, PointF to, std::uint32_t color, float width) {
  dw::roundLine(g, toGdiplus(from), toGdiplus(to), color, width);
}

void disc(GpGraphics* g, PointF c, float r, std::uint32_t color) {
  if (const dw::SolidBrush brush = dw::solidBrush(color)) {
    flat::GdipFillEllipse(g, brush.get(), c.x - r, c.y - r, 2 * r, 2 * r);
  }
}

// A 24 x 24 pictogram box inside rect, drawn with round-capped pens of width 1.8.
class Pictogram {
 public:
  Pictogram(GpGraphics* g, const RectF& rect, std::uint32_t color)
      : g_(g), saved_(g), pen_(dw::roundPen(color, 1.8f)) {
    flat::GdipTranslateWorldTransform(g, rect.x + 2, rect.y + 2, Gdiplus::MatrixOrderPrepend);
    flat::GdipScaleWorldTransform(g, (rect.width - 4) / 24, (rect.height - 4) / 24,
                                  Gdiplus::MatrixOrderPrepend);
  }
  void line(float x1, float y1, float x2, float y2) {
    if (pen_) flat::GdipDrawLine(g_, pen_.get(), x1, y1, x2, y2);
  }
  void arc(float x, float y, float w, float h, float start, float sweep) {
    if (pen_) flat::GdipDrawArc(g_, pen_.get(), x, y, w, h, start, sweep);
  }
  void roundedOutline(const RectF& r, float radius) {
    const dw::Path path = dw::path();
    if (!pen_ || !path) return;
    roundedPath(path.get(), r, radius);
    flat::GdipDrawPath(g_, pen_.get(), path.get());
  }

 private:
  GpGraphics* g_;
  dw::SavedState saved_;
  dw::Pen pen_;
};

double valueAngle(double v) {
  if (!std::isfinite(v)) v = 0.0;
  return v < 0.0 ? 225.0 : 225.0 - 270.0 * std::min(v, 1.0);
}

}  // namespace

int NativeEditor::focusedNode() const {
  if (!focusVisible) return -1;
  for (const Widget& w : widgets) {
    if (w.kind == WidgetKind::Node && w.id == focusedWidget) return w.node;
  }
  return -1;
}

bool NativeEditor::darkContext(const Widget& w) const {
  if (selectedNode < 0 || popup != 0) return false;
  if (w.nodeStyle || w.parameter == layout_parameter::bandSoloOn) return true;
  if (w.parameter == nodeOn[static_cast<std::size_t>(selectedNode)]) return true;
  if (w.kind != WidgetKind::Dropdown) return false;
  if (w.parameter == kLowCutSlope || w.parameter == kHighCutSlope) return true;
  return std::find(bandType.begin(), bandType.end(), w.parameter) != bandType.end();
}

void NativeEditor::drawKnobWidget(GpGraphics* g, const Widget& w, bool dark) {
  const float r = w.radius;
  if (w.nodeStyle) {
    const auto node = static_cast<std::size_t>(std::clamp(selectedNode, 0, 5));
    disc(g, w.centre, 17.2f, dw::white);
    disc(g, w.centre, 15.8f, nodeColors[node]);
    for (int i = 0; i <= 10; ++i) {
      const bool major = i == 0 || i == 5 || i == 10;
      const double a = 225.0 - 27.0 * i;
      roundLine(g, around(w.centre, a, major ? 18.0 : 19.6), around(w.centre, a, 22.0), dw::smallKnobTick,
                major ? 0.68f : 0.5f);
    }
    const double a = valueAngle(bridge.getNormalized(w.parameter));
    roundLine(g, around(w.centre, a, 9.2), around(w.centre, a, 14.8), dw::white, 2.0f);
  } else if (w.parameter < kParameterCount && r > 0.0f) {
    double v = bridge.getNormalized(w.parameter);
    v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    const double z = overlayWidth / 1000.0;
    const auto zf = static_cast<float>(z);
    const int n = static_cast<int>(std::ceil(3.8 * static_cast<double>(r) * z)) + 2;
    const PointF o{std::floor((w.centre.x - 1.9f * r) * zf) / zf,
                   std::floor((w.centre.y - 1.9f * r) * zf) / zf};
    KnobFace& face = parameterCache[w.parameter];
    // The face is rendered once per size and look; the pointer is drawn over it live.
    if (!face.bitmap || face.scale != z || face.radius != r || face.role != w.role ||
        face.large != w.large) {
      face.bitmap = dw::bitmap(n, n);
      face.scale = z;
      face.radius = r;
      face.role = w.role;
      face.large = w.large;
      if (face.bitmap) {
        ++knobFaceRenders;
        if (const dw::Graphics faceGraphics = dw::graphicsOn(face.bitmap.get())) {
          GpGraphics* fg = faceGraphics.get();
          flat::GdipSetCompositingMode(fg, Gdiplus::CompositingModeSourceCopy);
          flat::GdipGraphicsClear(fg, dw::transparent);
          flat::GdipSetCompositingMode(fg, Gdiplus::CompositingModeSourceOver);
          flat::GdipSetSmoothingMode(fg, Gdiplus::SmoothingModeAntiAlias);
          flat::GdipSetPixelOffsetMode(fg, Gdiplus::PixelOffsetModeHighQuality);
          flat::GdipScaleWorldTransform(fg, zf, zf, Gdiplus::MatrixOrderPrepend);
          flat::GdipTranslateWorldTransform(fg, -o.x, -o.y, Gdiplus::MatrixOrderPrepend);
          flat::GdipSetClipRect(fg, w.centre.x - 1.9f * r, w.centre.y - 1.9f * r, 3.8f * r,
                                3.8f * r, Gdiplus::CombineModeIntersect);
          dw::drawKnobFace(fg, w.centre.x, w.centre.y, r, w.role, w.large);
          {
            // Gloss over the upper left of the face.
            dw::SavedState saved(fg);
            const dw::Path ellipse = dw::path();
            if (ellipse) {
              flat::GdipAddPathEllipse(ellipse.get(), w.centre.x - 0.91f * r,
                                       w.centre.y - 0.91f * r, 1.82f * r, 1.82f * r);
              flat::GdipSetClipPath(fg, ellipse.get(), Gdiplus::CombineModeIntersect);
              if (const dw::PathBrush gloss = dw::pathBrush(ellipse)) {
                Gdiplus::PointF centre(w.centre.x - 0.36f * r, w.centre.y - 0.55f * r);
                flat::GdipSetPathGradientCenterPoint(gloss.get(), &centre);
                flat::GdipSetPathGradientCenterColor(gloss.get(), dw::knobGloss);
                Gdiplus::ARGB surround = dw::knobGlossEdge;
                INT count = 1;
                flat::GdipSetPathGradientSurroundColorsWithCount(gloss.get(), &surround, &count);
                flat::GdipSetPathGradientFocusScales(gloss.get(), 0.12f, 0.08f);
                flat::GdipFillPath(fg, gloss.get(), ellipse.get());
              }
            }
            if (const dw::Pen sheen = dw::pen(dw::knobSheen, std::max(0.009f * r, 0.55f))) {
              flat::GdipDrawArc(fg, sheen.get(), w.centre.x - 0.9f * r, w.centre.y - 0.9f * r,
                                1.8f * r, 1.8f * r, 190, 110);
            }
          }
          const float b = w.large ? 60.0f : 40.0f;
          const float outer = (w.large ? 78.0f : 55.0f) * r / b;
          for (int i = 0; i <= 10; ++i) {
            const bool major = i == 0 || i == 5 || i == 10;
            const double a = 225.0 - 27.0 * i;
            const float inner = outer - r * (major ? 10.0f : 6.0f) / b;
            roundLine(fg, around(w.centre, a, inner), around(w.centre, a, outer), dw::knobTick,
                      major ? 1.1f : 0.8f);
          }
        }
      }
    }
    if (face.bitmap) {
      const float size = static_cast<float>(n) / zf;
      flat::GdipDrawImageRectRect(g, face.bitmap.get(), o.x, o.y, size, size, 0, 0,
                                  static_cast<float>(n), static_cast<float>(n), Gdiplus::UnitPixel,
                                  nullptr, nullptr, nullptr);
    }
    dw::drawKnobPointer(g, w.centre.x, w.centre.y, r, v, w.large);
  }

  const bool left = w.parameter == layout_parameter::mix || w.parameter == layout_parameter::trim;
  const TextAlign align = left ? TextAlign::Near : TextAlign::Centre;
  if (w.nodeStyle || w.parameter == layout_parameter::stereoLink ||
      w.parameter == layout_parameter::stereoBalance) {
    text(g, w.label, w.labelRect, w.large ? 14.0f : 10.0f, dark ? dw::white : dw::caption, false,
         false, align);
  }
  const float size = w.large ? 20.0f : w.nodeStyle ? 11.0f : r <= 14.0f ? 12.0f : 13.0f;
  text(g, display(w.parameter), w.valueRect, size, dark ? dw::white : dw::valueText, false, w.large,
       align);
}

void NativeEditor::drawWidget(GpGraphics* g, const Widget& w) {
  const bool dark = darkContext(w);
  switch (w.kind) {
    case WidgetKind::Knob:
      drawKnobWidget(g, w, dark);
      break;
    case WidgetKind::Button: {
      dw::SavedState saved(g);
      flat::GdipTranslateWorldTransform(g, w.rect.x, w.rect.y, Gdiplus::MatrixOrderPrepend);
      flat::GdipScaleWorldTransform(g, w.scale, w.scale, Gdiplus::MatrixOrderPrepend);
      dw::drawButton(g, Gdiplus::RectF(0, 0, w.rect.width / w.scale, 34), w.label.c_str(), w.role,
                     w.active);
      break;
    }
    case WidgetKind::SymbolButton: {
      std::uint32_t color;
      if (dark) {
        color = w.active ? dw::cyan : dw::symbolOffDark;
      } else if (w.active) {
        color = w.parameter == layout_parameter::sidechain ? dw::sidechainOn : dw::symbolOn;
      } else {
        color = dw::symbolOff;
      }
      Pictogram p(g, w.rect, color);
      if (w.symbol == Symbol::Power) {
        p.arc(3.5f, 3.5f, 17, 17, -48, 276);
        p.line(12, 2, 12, 12);
      } else if (w.symbol == Symbol::Headphones) {
        p.arc(4, 3, 16, 16, 180, 180);
        p.line(4, 11, 4, 14);
        p.line(20, 11, 20, 14);
        p.roundedOutline({3, 12, 4, 9}, 1.8f);
        p.roundedOutline({17, 12, 4, 9}, 1.8f);
      }
      break;
    }
    case WidgetKind::Tab: {
      const bool sidechain =
          w.value == 3.0f && bridge.getRaw(layout_parameter::sidechain) >= 0.5f;
      const bool hovered = w.rect.contains(mouse);
      std::uint32_t color = sidechain ? dw::sidechainTab : dw::muted;
      if (hovered || w.active) {
        fill(g, w.rect, sidechain ? dw::sidechainTabFill : dw::tabFill);
        color = sidechain ? dw::sidechainTab : dw::teal;
      }
      dw::SavedState saved(g);
      flat::GdipTranslateWorldTransform(g, w.rect.x + w.rect.width / 2, w.rect.y + w.rect.height / 2,
                                        Gdiplus::MatrixOrderPrepend);
      flat::GdipRotateWorldTransform(g, -90, Gdiplus::MatrixOrderPrepend);
      const bool boldLabel = sidechain || hovered || w.active;
      text(g, w.label, {-w.rect.height / 2, -w.rect.width / 2, w.rect.height, w.rect.width}, 11,
           color, boldLabel, false, TextAlign::Centre);
      float textWidth = 0;
      {
        const dw::Font f = dw::font(sidechain || w.active, false, 11);
        const dw::StringFormat format = dw::stringFormat(0);
        if (f && format) {
          const Gdiplus::RectF layout(0, 0, 1000, 100);
          Gdiplus::RectF bounds;
          flat::GdipMeasureString(g, w.label.c_str(), static_cast<INT>(w.label.size()), f.get(),
                                  &layout, format.get(), &bounds, nullptr, nullptr);
          textWidth = bounds.Width;
        }
      }
      const float half = std::min(0.46f * textWidth, 0.43f * w.rect.height);
      roundLine(g, {-half, 8.5f}, {half, 8.5f}, color, w.active || sidechain ? 1.5f : 1.0f);
      break;
    }
    case WidgetKind::Dropdown: {
      rounded(g, w.rect, dark ? dw::darkControlFill : dw::white, 3);
      outline(g, w.rect, dark ? dw::darkControlOutline : dw::dropdownOutline, 3);
      text(g, display(w.parameter), {w.rect.x + 6, w.rect.y, w.rect.width - 24, w.rect.height},
           dark ? 10.0f : 11.0f, dark ? dw::white : dw::ink, false, false, TextAlign::Near);
      const float cx = w.rect.x + w.rect.width - 12;
      const float cy = w.rect.y + w.rect.height / 2;
      const std::uint32_t chevron = dark ? dw::white : dw::muted;
      roundLine(g, {cx - 3, cy - 2}, {cx, cy + 1}, chevron, 1.3f);
      roundLine(g, {cx, cy + 1}, {cx + 3, cy - 2}, chevron, 1.3f);
      break;
    }
    case WidgetKind::Undo:
    case WidgetKind::Redo: {
      Pictogram p(g, w.rect, w.enabled ? dw::historyIcon : dw::historyIconDisabled);
      if (w.kind == WidgetKind::Undo) {
        p.line(8, 2, 3, 7);
        p.line(3, 7, 8, 12);
        p.line(3, 7, 13, 7);
        p.arc(6, 7, 14, 14, -90, 180);
      } else {
        p.line(16, 2, 21, 7);
        p.line(21, 7, 16, 12);
        p.line(21, 7, 11, 7);
        p.arc(4, 7, 14, 14, 90, 180);
      }
      break;
    }
    case WidgetKind::Node:
    case WidgetKind::MenuItem:
      return;
  }

  // The focus ring: around a knob's face, around every other control's box.
  if (focusVisible && focusedWidget == w.id && w.enabled) {
    const std::uint32_t color = dark ? dw::focusRingDark : dw::focusRing;
    if (w.kind == WidgetKind::Knob) {
      ring(g, w.centre, 1.5f * w.radius + 2.0f, color, 2.0f);
    } else {
      outline(g, w.rect.inflated(3.0f, 3.0f), color, 5.0f, 2.0f);
    }
  }
}

}  // namespace orq::qelm
