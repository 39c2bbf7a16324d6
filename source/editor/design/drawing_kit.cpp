#include "editor/design/drawing_kit.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <numbers>

namespace orq::design::win {
namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;

constexpr double kDegree = std::numbers::pi / 180.0;

// A point at angle degrees (counter-clockwise, y down) and radius r from the origin.
PointF polar(double degrees, double r) {
  return {static_cast<float>(r * std::cos(degrees * kDegree)),
          static_cast<float>(-r * std::sin(degrees * kDegree))};
}

void fillEllipse(Gdiplus::GpGraphics* g, Gdiplus::GpBrush* brush, const RectF& r) {
  flat::GdipFillEllipse(g, brush, r.X, r.Y, r.Width, r.Height);
}

void addRoundedRect(Gdiplus::GpPath* p, const RectF& r, float radius) {
  const float d = 2.0f * radius;
  flat::GdipAddPathArc(p, r.X, r.Y, d, d, 180, 90);
  flat::GdipAddPathArc(p, r.X + r.Width - d, r.Y, d, d, 270, 90);
  flat::GdipAddPathArc(p, r.X + r.Width - d, r.Y + r.Height - d, d, d, 0, 90);
  flat::GdipAddPathArc(p, r.X, r.Y + r.Height - d, d, d, 90, 90);
  flat::GdipClosePathFigure(p);
}

struct ButtonColors {
  Argb top;
  Argb bottom;
};

ButtonColors activeBody(ColorRole role) {
  switch (role) {
    case ColorRole::Amber:
      return {buttonAmberTop, buttonAmberBottom};
    case ColorRole::Magenta:
      return {buttonMagentaTop, buttonMagentaBottom};
    case ColorRole::Red:
      return {buttonRedTop, buttonRedBottom};
    case ColorRole::Green:
      return {buttonGreenTop, buttonGreenBottom};
    case ColorRole::Cyan:
      break;
  }
  return {buttonCyanTop, buttonCyanBottom};
}

ButtonColors knobRing(ColorRole role) {
  switch (role) {
    case ColorRole::Amber:
      return {knobRingAmberStart, knobRingAmberEnd};
    case ColorRole::Magenta:
      return {knobRingMagentaStart, knobRingMagentaEnd};
    default:
      return {knobRingCyanStart, knobRingCyanEnd};
  }
}

}  // namespace

SavedState::SavedState(Gdiplus::GpGraphics* graphics) : graphics_(graphics) {
  flat::GdipSaveGraphics(graphics_, &state_);
}

SavedState::~SavedState() { flat::GdipRestoreGraphics(graphics_, state_); }

void setQualityRendering(Gdiplus::GpGraphics* graphics) {
  flat::GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeAntiAlias);
  flat::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHighQuality);
  flat::GdipSetTextRenderingHint(graphics, Gdiplus::TextRenderingHintAntiAliasGridFit);
}

void roundLine(Gdiplus::GpGraphics* graphics, PointF from, PointF to, std::uint32_t color,
               float width) {
  const Pen p = roundPen(color, width);
  if (p) flat::GdipDrawLine(graphics, p.get(), from.X, from.Y, to.X, to.Y);
}

void drawText(Gdiplus::GpGraphics* graphics, const wchar_t* text, const RectF& rect, float size,
              std::uint32_t color, bool light, bool bold) {
  SavedState saved(graphics);
  setQualityRendering(graphics);
  const Font f = font(bold, light, size);
  const StringFormat format = stringFormat(Gdiplus::StringFormatFlagsNoWrap);
  const SolidBrush brush = solidBrush(color);
  if (!f || !format || !brush) return;
  flat::GdipSetStringFormatAlign(format.get(), Gdiplus::StringAlignmentCenter);
  flat::GdipSetStringFormatLineAlign(format.get(), Gdiplus::StringAlignmentCenter);
  flat::GdipSetStringFormatTrimming(format.get(), Gdiplus::StringTrimmingNone);
  const wchar_t* shown = text ? text : L"";
  flat::GdipDrawString(graphics, shown, static_cast<INT>(std::wcslen(shown)), f.get(), &rect,
                       format.get(), brush.get());
}

void drawButton(Gdiplus::GpGraphics* graphics, const RectF& rect, const wchar_t* label,
                ColorRole role, bool active) {
  const float x = rect.X;
  const float y = rect.Y;
  const float w = rect.Width;
  const float h = rect.Height;
  if (!(w >= 16.0f && h >= 16.0f)) return;
  SavedState saved(graphics);
  setQualityRendering(graphics);
  flat::GdipSetClipRect(graphics, x - 5, y - 5, w + 10, h + 10, Gdiplus::CombineModeIntersect);

  const float radius = std::min(7.0f, std::min(h - 1.0f, w) / 2.0f);
  const RectF bodyRect(x, y, w, h - 1.0f);
  {
    // Shadow: the body moved down by one.
    const Path shadow = path();
    const SolidBrush shade = solidBrush(buttonShadow);
    if (shadow && shade) {
      addRoundedRect(shadow.get(), RectF(x, y + 1.0f, w, h - 1.0f), radius);
      flat::GdipFillPath(graphics, shade.get(), shadow.get());
    }
  }
  const ButtonColors body = active ? activeBody(role) : ButtonColors{buttonTop, buttonBottom};
  const Path shape = path();
  const LineBrush fill = lineBrush(PointF(x, y), PointF(x, y + h - 1.0f), body.top, body.bottom);
  if (shape && fill) {
    addRoundedRect(shape.get(), bodyRect, radius);
    flat::GdipFillPath(graphics, fill.get(), shape.get());
  }

  const Argb accent = roleColor(role);
  const PointF from(x + 6.0f, y + h - 1.8f);
  const PointF to(x + w - 6.0f, y + h - 1.8f);
  if (active) {
    roundLine(graphics, from, to, withAlpha(accent, 0x2E), 9.0f);
    roundLine(graphics, from, to, withAlpha(accent, 0x57), 6.0f);
    roundLine(graphics, from, to, withAlpha(accent, 0x8C), 3.8f);
    roundLine(graphics, from, to, withAlpha(accent, 0xFF), 2.0f);
  } else {
    roundLine(graphics, from, to, withAlpha(accent, 0x78), 1.3f);
  }
  drawText(graphics, label, RectF(x + 3.0f, y + 1.0f, w - 6.0f, h - 4.0f), 14.0f,
           active ? white : buttonLabel, false, active);
}

double knobAngle(double value) {
  if (!std::isfinite(value)) value = 0.0;
  if (value < 0.0) return 225.0;
  return 225.0 - 270.0 * std::min(value, 1.0);
}

namespace {

// Knobs are designed around the origin with a design radius of 60 (large) or 40, drawn translated
// to their centre and scaled to their radius.
float designRadius(bool large) { return large ? 60.0f : 40.0f; }

void enterKnobSpace(Gdiplus::GpGraphics* graphics, float cx, float cy, float radius, float b) {
  setQualityRendering(graphics);
  flat::GdipTranslateWorldTransform(graphics, cx, cy, Gdiplus::MatrixOrderPrepend);
  flat::GdipScaleWorldTransform(graphics, radius / b, radius / b, Gdiplus::MatrixOrderPrepend);
}

}  // namespace

void drawKnobFace(Gdiplus::GpGraphics* graphics, float cx, float cy, float radius, ColorRole role,
                  bool large) {
  if (!(radius > 0.0f)) return;
  const float b = designRadius(large);
  SavedState saved(graphics);
  enterKnobSpace(graphics, cx, cy, radius, b);

  detail::softEllipse(graphics, RectF(-9.0f - b, 4.0f - b, 2.0f * b + 18.0f, 2.0f * b + 18.0f),
                      knobShadow, transparent, PointF(2.0f, 8.0f));
  if (const LineBrush bezel = lineBrush(PointF(-b, -b), PointF(b, b), knobBezelStart, knobBezelEnd)) {
    fillEllipse(graphics, bezel.get(), RectF(-1.0f - b, -1.0f - b, 2.0f * b + 2.0f, 2.0f * b + 2.0f));
  }
  const RectF face(-b, -b, 2.0f * b, 2.0f * b);
  if (const LineBrush body =
          lineBrush(PointF(-0.7f * b, -b), PointF(0.5f * b, b), knobBody0, knobBody3)) {
    const Gdiplus::ARGB colors[] = {knobBody0, knobBody1, knobBody2, knobBody3};
    const float positions[] = {0.0f, 0.28f, 0.72f, 1.0f};
    flat::GdipSetLinePresetBlend(body.get(), colors, positions, 4);
    fillEllipse(graphics, body.get(), face);
  }
  const ButtonColors ring = knobRing(role);
  if (const LineBrush ringBrush = lineBrush(PointF(-b, -b), PointF(b, b), ring.top, ring.bottom)) {
    if (const Pen ringPen = brushPen(ringBrush.get(), large ? 2.35f : 1.75f)) {
      flat::GdipDrawEllipse(graphics, ringPen.get(), face.X, face.Y, face.Width, face.Height);
    }
  }
  if (const Pen highlight = pen(knobHighlight, 0.65f)) {
    flat::GdipDrawArc(graphics, highlight.get(), 2.0f - b, 2.0f - b, 2.0f * b - 4.0f,
                      2.0f * b - 4.0f, 195.0f, 110.0f);
  }
  const double outer = large ? 78.0 : 55.0;
  for (int i = 0; i <= 10; ++i) {
    const bool major = i == 0 || i == 5 || i == 10;
    const double angle = 225.0 - 27.0 * i;
    roundLine(graphics, polar(angle, outer - (major ? 10.0 : 6.0)), polar(angle, outer),
              major ? knobMajorTick : knobMinorTick, major ? 1.7f : 1.25f);
  }
}

void drawKnobPointer(Gdiplus::GpGraphics* graphics, float cx, float cy, float radius, double value,
                     bool large) {
  if (!(radius > 0.0f)) return;
  const float b = designRadius(large);
  SavedState saved(graphics);
  enterKnobSpace(graphics, cx, cy, radius, b);
  const double angle = knobAngle(value);
  const PointF inner = polar(angle, 0.57 * static_cast<double>(b));
  const PointF tip = polar(angle, static_cast<double>(b) - 5.0);
  roundLine(graphics, inner, tip, pointerShadow, large ? 4.9f : 3.8f);
  roundLine(graphics, inner, tip, pointer, large ? 3.5f : 2.6f);
}

void drawKnob(Gdiplus::GpGraphics* graphics, float cx, float cy, float radius, double value,
              ColorRole role, bool large) {
  drawKnobFace(graphics, cx, cy, radius, role, large);
  drawKnobPointer(graphics, cx, cy, radius, value, large);
}

namespace detail {

void softEllipse(Gdiplus::GpGraphics* graphics, const RectF& rect, std::uint32_t centreColour,
                 std::uint32_t edgeColour, PointF centrePoint) {
  const Path shape = path();
  if (!shape) return;
  flat::GdipAddPathEllipse(shape.get(), rect.X, rect.Y, rect.Width, rect.Height);
  const PathBrush brush = pathBrush(shape);
  if (!brush) return;
  flat::GdipSetPathGradientCenterPoint(brush.get(), &centrePoint);
  flat::GdipSetPathGradientCenterColor(brush.get(), centreColour);
  Gdiplus::ARGB surround = edgeColour;
  INT count = 1;
  flat::GdipSetPathGradientSurroundColorsWithCount(brush.get(), &surround, &count);
  flat::GdipFillPath(graphics, brush.get(), shape.get());
}

}  // namespace detail
}  // namespace orq::design::win
