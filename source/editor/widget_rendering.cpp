// Drawing one widget of any kind but nodes and menu entries, with the knob-face cache and the
// keyboard focus ring.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/design/drawing_kit.h"
#include "editor/editor_bridge.h"
#include "editor/editor_drawing.h"
#include "editor/editor_model.h"
#include "editor/editor_renderer.h"

namespace orq::qelm {

namespace dw = design::win;

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Angles run anticlockwise from three o'clock, because the sine is subtracted while y grows
// downwards: 225 is the lower left, 90 straight up and -45 the lower right.
PointF around(PointF centre, double degrees, double r) {
  return {static_cast<float>(static_cast<double>(centre.x) + r * std::cos(degrees * kDegree)),
          static_cast<float>(static_cast<double>(centre.y) - r * std::sin(degrees * kDegree))};
}

// A 24 x 24 pictogram box inside rect, drawn with round-capped strokes of width 1.8.
class Pictogram {
 public:
  // The save is taken before the transform, since members are initialised before this body runs,
  // so the canvas gets its old transform back when the Pictogram goes out of scope. The box is
  // inset by 2 on each side: a 28 x 28 rect gives scale 1, and a larger one thickens the strokes
  // along with the shape.
  Pictogram(Canvas& c, const RectF& rect, std::uint32_t color)
      : c_(c), saved_(c), stroke_(Stroke::round(color, 1.8f)) {
    c.translate(rect.x + 2, rect.y + 2);
    c.scale((rect.width - 4) / 24, (rect.height - 4) / 24);
  }
  void line(float x1, float y1, float x2, float y2) { c_.line({x1, y1}, {x2, y2}, stroke_); }
  // Start and sweep are in degrees and run clockwise from three o'clock, the opposite sense to
  // around(): 180 with a sweep of 180 is the upper half of the box.
  void arc(float x, float y, float w, float h, float start, float sweep) {
    c_.strokeArc({x, y, w, h}, start, sweep, stroke_);
  }
  void roundedOutline(const RectF& r, float radius) { c_.strokeRoundedRect(r, radius, stroke_); }

 private:
  Canvas& c_;
  Canvas::Saved saved_;
  Stroke stroke_;
};

// Maps a normalized value to a pointer angle over a 270 degree sweep: 0 gives 225, 0.5 gives 90
// and 1 gives -45. NaN and infinities count as 0 and values outside 0...1 stop at the ends.
double valueAngle(double v) {
  if (!std::isfinite(v)) v = 0.0;
  return v < 0.0 ? 225.0 : 225.0 - 270.0 * std::min(v, 1.0);
}

// The face of a knob without its pointer, drawn into an image of its own at scale, the image's
// top left at origin (base units).
void drawFace(Canvas& c, const Widget& w, float scale, PointF origin) {
  const float r = w.radius;
  c.clear(dw::transparent);
  // A point p lands at (p - origin) * scale, so the code below can use the same base units as the
  // widget itself.
  c.scale(scale, scale);
  c.translate(-origin.x, -origin.y);
  c.clipRect({w.centre.x - 1.9f * r, w.centre.y - 1.9f * r, 3.8f * r, 3.8f * r});
  dw::drawKnobFace(c, w.centre.x, w.centre.y, r, w.role, w.large);
  {
    // Gloss over the upper left of the face.
    const Canvas::Saved saved(c);
    const RectF glossy{w.centre.x - 0.91f * r, w.centre.y - 0.91f * r, 1.82f * r, 1.82f * r};
    Path ellipse;
    ellipse.ellipse(glossy);
    c.clipPath(ellipse);
    c.fillEllipse(glossy, Paint::radial(glossy, {w.centre.x - 0.36f * r, w.centre.y - 0.55f * r},
                                        dw::knobGloss, dw::knobGlossEdge, 0.12f, 0.08f));
    // The arc starts just above the left edge and runs over the top to the upper right. The 0.55
    // floor keeps the line visible and applies up to a radius of about 61.
    c.strokeArc({w.centre.x - 0.9f * r, w.centre.y - 0.9f * r, 1.8f * r, 1.8f * r}, 190, 110,
                Stroke::solid(dw::knobSheen, std::max(0.009f * r, 0.55f)));
  }
  // Tick lengths are given for a radius of 60 (large) or 40 and scaled to r. A large knob of
  // radius 60 has ticks ending at 78 and starting at 68 (major) or 72. The outer end stays within
  // 1.375 r, inside the clip of 1.9 r.
  const float b = w.large ? 60.0f : 40.0f;
  const float outer = (w.large ? 78.0f : 55.0f) * r / b;
  for (int i = 0; i <= 10; ++i) {
    const bool major = i == 0 || i == 5 || i == 10;
    // Ten steps of 27 degrees cover the same 270 degrees as valueAngle, so tick 5 points straight
    // up at the value 0.5.
    const double a = 225.0 - 27.0 * i;
    const float inner = outer - r * (major ? 10.0f : 6.0f) / b;
    dw::roundLine(c, around(w.centre, a, inner), around(w.centre, a, outer), dw::knobTick,
                  major ? 1.1f : 0.8f);
  }
}

}  // namespace

// Returns the cached face for the widget's parameter, redrawing it when scale, radius, role or
// size class differ. The cache keeps ownership, so the pointer is for immediate use. The parameter
// indexes the cache and must be a known one, which the caller checks. size needs no comparison of
// its own because the caller derives it from radius and scale.
Image* EditorRenderer::knobFace(const Widget& w, double scale, int size, PointF origin) {
  KnobFace& face = knobFaces_[to_index(w.parameter)];
  // The face is rendered once per size and look; the pointer is drawn over it live.
  if (face.image && face.scale == scale && face.radius == w.radius && face.role == w.role &&
      face.large == w.large) {
    return face.image.get();
  }
  face.image = factory_.createImage(size, size);
  face.scale = scale;
  face.radius = w.radius;
  face.role = w.role;
  face.large = w.large;
  // The key is already stored here, but a hit also needs an image, so a failed creation is tried
  // again at the next draw.
  if (!face.image) return nullptr;
  ++stats_.knobFaceRenders;
  if (const std::unique_ptr<Canvas> canvas = factory_.canvasOn(*face.image)) {
    drawFace(*canvas, w, static_cast<float>(scale), origin);
  }
  return face.image.get();
}

void EditorRenderer::drawKnobWidget(const EditorModel& model, Canvas& c, const Widget& w, bool dark) {
  const float r = w.radius;
  const double normalized = model.bridge().getNormalized(w.parameter);
  if (w.nodeStyle) {
    // With no node selected the index is -1; the clamp keeps the colour lookup inside the table.
    const auto node = static_cast<std::size_t>(std::clamp(model.state().selectedNode, 0, 5));
    disc(c, w.centre, 17.2f, dw::white);
    disc(c, w.centre, 15.8f, nodeColors[node]);
    for (int i = 0; i <= 10; ++i) {
      const bool major = i == 0 || i == 5 || i == 10;
      const double a = 225.0 - 27.0 * i;
      // Node-style knobs have fixed dimensions and ignore w.radius: the ticks lie between 18 and
      // 22, outside the white disc of 17.2, and the pointer ends at 14.8, inside the coloured disc
      // of 15.8.
      dw::roundLine(c, around(w.centre, a, major ? 18.0 : 19.6), around(w.centre, a, 22.0),
                    dw::smallKnobTick, major ? 0.68f : 0.5f);
    }
    const double a = valueAngle(normalized);
    dw::roundLine(c, around(w.centre, a, 9.2), around(w.centre, a, 14.8), dw::white, 2.0f);
  } else if (is_known(w.parameter) && r > 0.0f) {
    // Finiteness is tested first because std::clamp would let a NaN through.
    const double v = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    // Pixels per base unit, with the overlay taken as 1000 units wide.
    const double z = overlayWidth_ / 1000.0;
    const auto zf = static_cast<float>(z);
    // The face covers 3.8 r, and two spare pixels make up for the origin being rounded down to a
    // whole pixel. Radius 21 at scale 1.5 needs 119.7 pixels, so 120 + 2 = 122. Dividing n by the
    // scale again below makes one image pixel cover one overlay pixel.
    const int n = static_cast<int>(std::ceil(3.8 * static_cast<double>(r) * z)) + 2;
    const PointF o{std::floor((w.centre.x - 1.9f * r) * zf) / zf,
                   std::floor((w.centre.y - 1.9f * r) * zf) / zf};
    if (Image* face = knobFace(w, z, n, o)) {
      const float size = static_cast<float>(n) / zf;
      c.drawImage(*face, {o.x, o.y, size, size});
    }
    // Drawn outside the test for the face, so the value stays readable even when no image could be
    // made.
    dw::drawKnobPointer(c, w.centre.x, w.centre.y, r, v, w.large);
  }

  const bool left = w.parameter == layout_parameter::mix || w.parameter == layout_parameter::trim;
  const TextAlign align = left ? TextAlign::Near : TextAlign::Centre;
  // Other knobs get only their value text from this method.
  if (w.nodeStyle || w.parameter == layout_parameter::stereoLink ||
      w.parameter == layout_parameter::stereoBalance) {
    text(c, w.label, w.labelRect, w.large ? 14.0f : 10.0f, dark ? dw::white : dw::caption, false,
         false, align);
  }
  const float size = w.large ? 20.0f : w.nodeStyle ? 11.0f : r <= 14.0f ? 12.0f : 13.0f;
  text(c, model.display(w.parameter), w.valueRect, size, dark ? dw::white : dw::valueText, false,
       w.large, align);
}

void EditorRenderer::drawWidget(const EditorModel& model, Canvas& c, const Widget& w) {
  const EditorState& s = model.state();
  const EditorBridge& bridge = model.bridge();
  const bool dark = model.darkContext(w);
  switch (w.kind) {
    case WidgetKind::Knob:
      drawKnobWidget(model, c, w, dark);
      break;
    case WidgetKind::Button: {
      // The braces of the case end this save, so the focus ring after the switch is drawn in the
      // widget's normal coordinates.
      const Canvas::Saved saved(c);
      c.translate(w.rect.x, w.rect.y);
      c.scale(w.scale, w.scale);
      // The width is divided by the scale that is about to multiply it, while the height is 34
      // before scaling. At scale 0.5 a rect 60 wide is drawn as 120 x 34 and appears as 60 x 17.
      dw::drawButton(c, {0, 0, w.rect.width / w.scale, 34}, w.label, w.role, w.active);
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
      Pictogram p(c, w.rect, color);
      if (w.symbol == Symbol::Power) {
        // The sweep from -48 to 228 leaves an 84 degree gap centred on the top, where the vertical
        // stroke passes through.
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
      // Value 3 is the sidechain tab. It takes its own colour while the sidechain parameter is on,
      // whether or not its panel is open.
      const bool sidechain = w.value == 3.0f && bridge.getRaw(layout_parameter::sidechain) >= 0.5f;
      const bool hovered = w.rect.contains(s.mouse);
      std::uint32_t color = sidechain ? dw::sidechainTab : dw::muted;
      if (hovered || w.active) {
        fill(c, w.rect, sidechain ? dw::sidechainTabFill : dw::tabFill);
        color = sidechain ? dw::sidechainTab : dw::teal;
      }
      const Canvas::Saved saved(c);
      c.translate(w.rect.x + w.rect.width / 2, w.rect.y + w.rect.height / 2);
      c.rotate(-90);
      const bool boldLabel = sidechain || hovered || w.active;
      // After the rotation about the tab's centre, width and height change places: a tab of 24 x
      // 120 gives the text a box of 120 x 24 around the origin.
      text(c, w.label, {-w.rect.height / 2, -w.rect.width / 2, w.rect.height, w.rect.width}, 11,
           color, boldLabel, false, TextAlign::Centre);
      const float textWidth = c.measureText(
          w.label, 11, sidechain || w.active ? FontWeight::Bold : FontWeight::Regular);
      // The underline spans 92% of the measured text, but at most 86% of the tab's length. With a
      // text width of 100 and a tab height of 100, half is 43 rather than 46.
      const float half = std::min(0.46f * textWidth, 0.43f * w.rect.height);
      dw::roundLine(c, {-half, 8.5f}, {half, 8.5f}, color, w.active || sidechain ? 1.5f : 1.0f);
      break;
    }
    case WidgetKind::Dropdown: {
      rounded(c, w.rect, dark ? dw::darkControlFill : dw::white, 3);
      outline(c, w.rect, dark ? dw::darkControlOutline : dw::dropdownOutline, 3);
      // The text starts 6 from the left and stops 18 short of the right edge, leaving room for the
      // chevron, which spans 15 to 9 from that edge.
      text(c, model.display(w.parameter), {w.rect.x + 6, w.rect.y, w.rect.width - 24, w.rect.height},
           dark ? 10.0f : 11.0f, dark ? dw::white : dw::ink, false, false, TextAlign::Near);
      const float cx = w.rect.x + w.rect.width - 12;
      const float cy = w.rect.y + w.rect.height / 2;
      const std::uint32_t chevron = dark ? dw::white : dw::muted;
      dw::roundLine(c, {cx - 3, cy - 2}, {cx, cy + 1}, chevron, 1.3f);
      dw::roundLine(c, {cx, cy + 1}, {cx + 3, cy - 2}, chevron, 1.3f);
      break;
    }
    case WidgetKind::Undo:
    case WidgetKind::Redo: {
      Pictogram p(c, w.rect, w.enabled ? dw::historyIcon : dw::historyIconDisabled);
      if (w.kind == WidgetKind::Undo) {
        p.line(8, 2, 3, 7);
        p.line(3, 7, 8, 12);
        p.line(3, 7, 13, 7);
        // The arc begins at the top of its box, (13, 7), exactly where the arrow's shaft ends.
        // Redo is the same figure mirrored about x = 12, so a change to one needs the mirrored
        // change in the other.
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
      // Returning rather than breaking also skips the focus ring for these kinds.
      return;
  }

  // The focus ring: around a knob's face, around every other control's box.
  if (s.focusVisible && s.focusedWidget == w.id && w.enabled) {
    const std::uint32_t color = dark ? dw::focusRingDark : dw::focusRing;
    if (w.kind == WidgetKind::Knob) {
      // For a cached face this lies outside the ticks, which reach at most 1.375 times the radius.
      ring(c, w.centre, 1.5f * w.radius + 2.0f, color, 2.0f);
    } else {
      outline(c, w.rect.inflated(3.0f, 3.0f), color, 5.0f, 2.0f);
    }
  }
}

}  // namespace orq::qelm
