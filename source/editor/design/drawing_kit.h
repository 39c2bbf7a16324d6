#pragma once
// The editor's drawing primitives on a GDI+ graphics object, in its current world transform:
// round-capped lines, centred text, a button with a coloured accent bar and a dark glossy knob
// with a scale. Each creates and deletes its own brushes, pens, paths and fonts; failing GDI+ calls
// leave their status in the graphics object and drawing goes on.
#include "editor/design/gdiplus_objects.h"
#include "editor/design/palette.h"

namespace orq::design::win {

// Saves the graphics state and restores it when it goes.
class SavedState {
 public:
  explicit SavedState(Gdiplus::GpGraphics* graphics);
  ~SavedState();
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  Gdiplus::GpGraphics* graphics_;
  Gdiplus::GraphicsState state_ = 0;
};

// Anti-aliasing, high-quality pixel offset and anti-aliased grid-fit text.
void setQualityRendering(Gdiplus::GpGraphics* graphics);

void roundLine(Gdiplus::GpGraphics* graphics, Gdiplus::PointF from, Gdiplus::PointF to,
               std::uint32_t color, float width);

// Text centred both ways in rect, without wrapping; a null text draws nothing visible.
void drawText(Gdiplus::GpGraphics* graphics, const wchar_t* text, const Gdiplus::RectF& rect,
              float size, std::uint32_t color, bool light, bool bold);

// Nothing is drawn below 16 x 16.
void drawButton(Gdiplus::GpGraphics* graphics, const Gdiplus::RectF& rect, const wchar_t* label,
                ColorRole role, bool active);

// value 0...1 turns the pointer from 225 degrees (lower left) clockwise to -45 degrees; a value
// that is not finite counts as 0. Nothing is drawn for a radius of 0 or less.
void drawKnob(Gdiplus::GpGraphics* graphics, float cx, float cy, float radius, double value,
              ColorRole role, bool large);
// The knob in two parts, so a cached face serves every value: everything but the pointer, and
// the pointer alone. drawKnob draws the one over the other.
void drawKnobFace(Gdiplus::GpGraphics* graphics, float cx, float cy, float radius, ColorRole role,
                  bool large);
void drawKnobPointer(Gdiplus::GpGraphics* graphics, float cx, float cy, float radius, double value,
                     bool large);

// The pointer angle of a knob value in degrees, counter-clockwise from the positive x axis.
double knobAngle(double value);

namespace detail {
// The ellipse inscribed in rect, shaded from centreColour at centrePoint to edgeColour.
void softEllipse(Gdiplus::GpGraphics* graphics, const Gdiplus::RectF& rect,
                 std::uint32_t centreColour, std::uint32_t edgeColour,
                 Gdiplus::PointF centrePoint);
}  // namespace detail

}  // namespace orq::design::win
