#pragma once
// The editor's drawing primitives on a canvas, in its current transform: round-capped lines,
// centred text, a button with a coloured accent bar and a dark glossy knob with a scale. They
// draw through the canvas only, so every back end shows the same look.
#include <string_view>

#include "editor/canvas.h"
#include "editor/design/palette.h"

namespace orq::design::win {

using qelm::Canvas;
using qelm::PointF;
using qelm::RectF;

void roundLine(Canvas& canvas, PointF from, PointF to, std::uint32_t color, float width);

// Text centred both ways in rect, without wrapping.
void drawText(Canvas& canvas, std::wstring_view text, const RectF& rect, float size,
              std::uint32_t color, bool light, bool bold);

// Nothing is drawn below 16 x 16.
void drawButton(Canvas& canvas, const RectF& rect, std::wstring_view label, ColorRole role,
                bool active);

// value 0...1 turns the pointer from 225 degrees (lower left) clockwise to -45 degrees; a value
// that is not finite counts as 0. Nothing is drawn for a radius of 0 or less.
void drawKnob(Canvas& canvas, float cx, float cy, float radius, double value, ColorRole role,
              bool large);
// The knob in two parts, so a cached face serves every value: everything but the pointer, and
// the pointer alone. drawKnob draws the one over the other.
void drawKnobFace(Canvas& canvas, float cx, float cy, float radius, ColorRole role, bool large);
void drawKnobPointer(Canvas& canvas, float cx, float cy, float radius, double value, bool large);

// The pointer angle of a knob value in degrees, counter-clockwise from the positive x axis.
double knobAngle(double value);

namespace detail {
// The ellipse inscribed in rect, shaded from centreColour at centrePoint to edgeColour.
void softEllipse(Canvas& canvas, const RectF& rect, std::uint32_t centreColour,
                 std::uint32_t edgeColour, PointF centrePoint);
}  // namespace detail

}  // namespace orq::design::win
