/*
 * Draws the editor's buttons and knobs as stacks of plain canvas shapes, from the bottom layer up,
 * so the order of the calls makes the look. A knob is laid out around the origin in fixed design
 * units and fitted to its place by one translate and one scale; knobAngle and the tick loop share
 * the same 270 degree scale, so pointer and ticks agree. The face is drawn before the pointer,
 * which lies on top of it.
 */
#include "editor/design/drawing_kit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orq::design::win {
namespace {

using qelm::Paint;
using qelm::Stroke;

constexpr double kDegree = std::numbers::pi / 180.0;

// A point at angle degrees (counter-clockwise, y down) and radius r from the origin.
PointF polar(double degrees, double r) {
  // The sine is negated because y grows downward: polar(90, 10) is about (0, -10), straight up.
  return {static_cast<float>(r * std::cos(degrees * kDegree)),
          static_cast<float>(-r * std::sin(degrees * kDegree))};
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

// Roles other than Amber and Magenta, Red and Green among them, get the cyan ring.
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

void roundLine(Canvas& canvas, PointF from, PointF to, std::uint32_t color, float width) {
  canvas.line(from, to, Stroke::round(color, width));
}

void drawText(Canvas& canvas, std::wstring_view text, const RectF& rect, float size,
              std::uint32_t color, bool light, bool bold) {
  // Bold wins when both flags are set.
  const qelm::FontWeight weight = bold    ? qelm::FontWeight::Bold
                                  : light ? qelm::FontWeight::Light
                                          : qelm::FontWeight::Regular;
  canvas.text(text, rect, {size, color, weight, qelm::TextAlign::Centre});
}

void drawButton(Canvas& canvas, const RectF& rect, std::wstring_view label, ColorRole role,
                bool active) {
  const float x = rect.x;
  const float y = rect.y;
  const float w = rect.width;
  const float h = rect.height;
  // Written as a negation so that a size that is not a number also returns here.
  if (!(w >= 16.0f && h >= 16.0f)) return;
  const Canvas::Saved saved(canvas);
  // Leaves room for the glow: its widest line reaches 4.5 below its middle at h - 1.8, so 2.7
  // beyond the bottom edge.
  canvas.clipRect({x - 5, y - 5, w + 10, h + 10});

  // At the 16 unit minimum the body is 15 high and half of that is 7.5, so 7 applies; the
  // half-side limit matters only if the minimum is lowered.
  const float radius = std::min(7.0f, std::min(h - 1.0f, w) / 2.0f);
  // Shadow: the body moved down by one.
  canvas.fillRoundedRect({x, y + 1.0f, w, h - 1.0f}, radius, Paint::solid(buttonShadow));
  const ButtonColors body = active ? activeBody(role) : ButtonColors{buttonTop, buttonBottom};
  canvas.fillRoundedRect({x, y, w, h - 1.0f}, radius,
                         Paint::linear({x, y}, {x, y + h - 1.0f}, body.top, body.bottom));

  const Argb accent = roleColor(role);
  const PointF from{x + 6.0f, y + h - 1.8f};
  const PointF to{x + w - 6.0f, y + h - 1.8f};
  // The glow is built from the widest, faintest line to the narrow opaque one; in another order
  // the wide lines would tint the bright core.
  if (active) {
    roundLine(canvas, from, to, withAlpha(accent, 0x2E), 9.0f);
    roundLine(canvas, from, to, withAlpha(accent, 0x57), 6.0f);
    roundLine(canvas, from, to, withAlpha(accent, 0x8C), 3.8f);
    roundLine(canvas, from, to, withAlpha(accent, 0xFF), 2.0f);
  } else {
    roundLine(canvas, from, to, withAlpha(accent, 0x78), 1.3f);
  }
  drawText(canvas, label, {x + 3.0f, y + 1.0f, w - 6.0f, h - 4.0f}, 14.0f,
           active ? white : buttonLabel, false, active);
}

// Maps 0 to 225, 0.5 to 90 (straight up) and 1 to -45 degrees. Values beyond 1 stop at -45, but
// infinity is caught first and gives 225.
double knobAngle(double value) {
  if (!std::isfinite(value)) value = 0.0;
  if (value < 0.0) return 225.0;
  return 225.0 - 270.0 * std::min(value, 1.0);
}

namespace {

// Knobs are designed around the origin with a design radius of 60 (large) or 40, drawn translated
// to their centre and scaled to their radius.
float designRadius(bool large) { return large ? 60.0f : 40.0f; }

void enterKnobSpace(Canvas& canvas, float cx, float cy, float radius, float b) {
  // Translating first keeps the centre unscaled. A large knob of radius 30 is then scaled by 0.5,
  // so design radius 60 lands on 30.
  canvas.translate(cx, cy);
  canvas.scale(radius / b, radius / b);
}

}  // namespace

// Draws beyond the radius, so an image that caches the face needs a margin: the large shadow
// reaches down to 82 and the ticks out to 78, for a design radius of 60.
void drawKnobFace(Canvas& canvas, float cx, float cy, float radius, ColorRole role, bool large) {
  if (!(radius > 0.0f)) return;
  const float b = designRadius(large);
  const Canvas::Saved saved(canvas);
  enterKnobSpace(canvas, cx, cy, radius, b);

  detail::softEllipse(canvas, {-9.0f - b, 4.0f - b, 2.0f * b + 18.0f, 2.0f * b + 18.0f},
                      knobShadow, transparent, {2.0f, 8.0f});
  canvas.fillEllipse({-1.0f - b, -1.0f - b, 2.0f * b + 2.0f, 2.0f * b + 2.0f},
                     Paint::linear({-b, -b}, {b, b}, knobBezelStart, knobBezelEnd));
  const RectF face{-b, -b, 2.0f * b, 2.0f * b};
  const qelm::GradientStop body[] = {
      {0.0f, knobBody0}, {0.28f, knobBody1}, {0.72f, knobBody2}, {1.0f, knobBody3}};
  canvas.fillEllipse(face, Paint::linear({-0.7f * b, -b}, {0.5f * b, b}, body));
  const ButtonColors ring = knobRing(role);
  canvas.strokeEllipse(face, {Paint::linear({-b, -b}, {b, b}, ring.top, ring.bottom),
                              large ? 2.35f : 1.75f});
  // Arc angles run clockwise, unlike those of polar: 195 to 305 passes from the left over the top
  // to the upper right.
  canvas.strokeArc({2.0f - b, 2.0f - b, 2.0f * b - 4.0f, 2.0f * b - 4.0f}, 195.0f, 110.0f,
                   Stroke::solid(knobHighlight, 0.65f));
  const double outer = large ? 78.0 : 55.0;
  for (int i = 0; i <= 10; ++i) {
    const bool major = i == 0 || i == 5 || i == 10;
    // Tick i stands where knobAngle puts the value i / 10: for i = 3 both give 144 degrees. Change
    // the two together.
    const double angle = 225.0 - 27.0 * i;
    roundLine(canvas, polar(angle, outer - (major ? 10.0 : 6.0)), polar(angle, outer),
              major ? knobMajorTick : knobMinorTick, major ? 1.7f : 1.25f);
  }
}

void drawKnobPointer(Canvas& canvas, float cx, float cy, float radius, double value, bool large) {
  if (!(radius > 0.0f)) return;
  const float b = designRadius(large);
  const Canvas::Saved saved(canvas);
  enterKnobSpace(canvas, cx, cy, radius, b);
  const double angle = knobAngle(value);
  const PointF inner = polar(angle, 0.57 * static_cast<double>(b));
  const PointF tip = polar(angle, static_cast<double>(b) - 5.0);
  // The shadow goes first and is 1.4 wider on a large knob, so 0.7 shows on either side of the
  // pointer.
  roundLine(canvas, inner, tip, pointerShadow, large ? 4.9f : 3.8f);
  roundLine(canvas, inner, tip, pointer, large ? 3.5f : 2.6f);
}

void drawKnob(Canvas& canvas, float cx, float cy, float radius, double value, ColorRole role,
              bool large) {
  drawKnobFace(canvas, cx, cy, radius, role, large);
  drawKnobPointer(canvas, cx, cy, radius, value, large);
}

namespace detail {

void softEllipse(Canvas& canvas, const RectF& rect, std::uint32_t centreColour,
                 std::uint32_t edgeColour, PointF centrePoint) {
  canvas.fillEllipse(rect, Paint::radial(rect, centrePoint, centreColour, edgeColour));
}

}  // namespace detail
}  // namespace orq::design::win
