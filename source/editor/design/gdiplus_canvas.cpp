/*
 * Implements the canvas on GDI+ and avoids its slow paths where the result is known beforehand.
 * GdiplusCanvas sends each transform and clip call both to GDI+ and to its own DeviceTransform and
 * DeviceClip; drawing calls ask these whether a shape can be seen before making brushes, pens or
 * paths. Text and images that land on whole pixels are copied from pixels GDI+ rendered once, held
 * by GdiplusTextCache and by GdiplusImage::landed, and go through GDI+ when a condition fails. A
 * canvas on a foreign graphics has neither cache nor target, so it draws everything through GDI+.
 */
#include "editor/design/gdiplus_canvas.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>
#include <vector>

#include "editor/design/device_space.h"

namespace orq::design::win {
namespace {

using qelm::FontWeight;
using qelm::Paint;
using qelm::PointF;
using qelm::RectF;
using qelm::Stroke;

// Any of the three brush kinds, held for one call.
struct AnyBrush {
  SolidBrush solid;
  LineBrush linear;
  PathBrush radial;
  Path radialShape;

  // Null when no brush could be made; callers test this and draw nothing.
  [[nodiscard]] Gdiplus::GpBrush* get() const {
    if (solid) return solid.get();
    if (linear) return linear.get();
    return radial.get();
  }
};

AnyBrush brushFor(const Paint& paint) {
  AnyBrush b;
  switch (paint.kind) {
    case Paint::Kind::Solid:
      b.solid = solidBrush(paint.color);
      break;
    case Paint::Kind::Linear: {
      // Without stops, last would wrap around and index far outside the array.
      if (paint.stopCount == 0) break;
      const std::size_t last = paint.stopCount - 1;
      b.linear = lineBrush({paint.from.x, paint.from.y}, {paint.to.x, paint.to.y},
                           paint.stops[0].color, paint.stops[last].color);
      // Two stops at 0 and 1 are just what the line brush already shades, so the blend is set for
      // other cases only.
      const bool plain =
          paint.stopCount == 2 && paint.stops[0].position == 0.0f && paint.stops[1].position == 1.0f;
      if (b.linear && !plain) {
        Gdiplus::ARGB colors[Paint::kMaxStops];
        float positions[Paint::kMaxStops];
        for (std::size_t k = 0; k < paint.stopCount; ++k) {
          colors[k] = paint.stops[k].color;
          positions[k] = paint.stops[k].position;
        }
        // GDI+ expects the positions to begin at 0 and end at 1, as the knob body's 0, 0.28, 0.72
        // and 1 do.
        flat::GdipSetLinePresetBlend(b.linear.get(), colors, positions,
                                     static_cast<INT>(paint.stopCount));
      }
      break;
    }
    case Paint::Kind::Radial: {
      b.radialShape = path();
      if (!b.radialShape) break;
      const RectF& e = paint.ellipse;
      flat::GdipAddPathEllipse(b.radialShape.get(), e.x, e.y, e.width, e.height);
      b.radial = pathBrush(b.radialShape);
      if (!b.radial) break;
      Gdiplus::PointF centre(paint.centre.x, paint.centre.y);
      flat::GdipSetPathGradientCenterPoint(b.radial.get(), &centre);
      flat::GdipSetPathGradientCenterColor(b.radial.get(), paint.centreColor);
      Gdiplus::ARGB surround = paint.edgeColor;
      // One surround colour serves the whole edge. GDI+ also writes to the count, so it must be a
      // variable.
      INT count = 1;
      flat::GdipSetPathGradientSurroundColorsWithCount(b.radial.get(), &surround, &count);
      if (paint.focusX > 0.0f || paint.focusY > 0.0f) {
        flat::GdipSetPathGradientFocusScales(b.radial.get(), paint.focusX, paint.focusY);
      }
      break;
    }
  }
  return b;
}

// A pen and the brush it may paint with, held for one call.
struct AnyPen {
  AnyBrush brush;
  Pen pen;
};

AnyPen penFor(const Stroke& stroke) {
  AnyPen p;
  // A width of 0, below 0 or not a number yields no pen, and the stroke calls then draw nothing.
  if (!(stroke.width > 0.0f)) return p;
  if (stroke.paint.kind == Paint::Kind::Solid) {
    p.pen = pen(stroke.paint.color, stroke.width);
  } else {
    p.brush = brushFor(stroke.paint);
    if (p.brush.get()) p.pen = brushPen(p.brush.get(), stroke.width);
  }
  // Other caps need no call, as a new GDI+ pen has flat ends.
  if (p.pen && stroke.cap == qelm::LineCap::Round) {
    flat::GdipSetPenStartCap(p.pen.get(), Gdiplus::LineCapRound);
    flat::GdipSetPenEndCap(p.pen.get(), Gdiplus::LineCapRound);
  }
  return p;
}

Font fontFor(FontWeight weight, float size) {
  return font(weight == FontWeight::Bold, weight == FontWeight::Light, size);
}

// The path's figures as a GDI+ path.
Path gdiplusPath(const qelm::Path& shape) {
  Path out = path();
  if (!out) return out;
  Gdiplus::GpPath* p = out.get();
  const std::span<const float> v = shape.numbers();
  Gdiplus::PointF start{};   // where the next line or curve starts
  bool figureHasPoints = false;
  // Once a figure has points, GDI+ is asked for its end, because an arc's end is not among the
  // stored numbers: a box of 10 by 10 at the origin with start 0 and sweep 90 ends at (5, 10).
  const auto current = [&]() {
    if (figureHasPoints) flat::GdipGetPathLastPoint(p, &start);
    return start;
  };
  for (const qelm::Path::Element& e : shape.elements()) {
    const float* n = v.data() + e.first;
    switch (e.verb) {
      case qelm::Path::Verb::Move:
        // Starts a new figure without closing the old one; otherwise GDI+ would join the next line
        // to the old figure.
        if (figureHasPoints) flat::GdipStartPathFigure(p);
        start = {n[0], n[1]};
        figureHasPoints = false;
        break;
      case qelm::Path::Verb::Line: {
        const Gdiplus::PointF from = current();
        flat::GdipAddPathLine(p, from.X, from.Y, n[0], n[1]);
        figureHasPoints = true;
        break;
      }
      case qelm::Path::Verb::Bezier: {
        const Gdiplus::PointF from = current();
        flat::GdipAddPathBezier(p, from.X, from.Y, n[0], n[1], n[2], n[3], n[4], n[5]);
        figureHasPoints = true;
        break;
      }
      case qelm::Path::Verb::Arc:
        // GDI+ itself joins an arc to the last point of an open figure with a straight line, so
        // current() is not needed.
        flat::GdipAddPathArc(p, n[0], n[1], n[2], n[3], n[4], n[5]);
        figureHasPoints = true;
        break;
      case qelm::Path::Verb::Close:
        if (figureHasPoints) {
          // Kept for a line that follows without a Move: figureHasPoints turns false below, and
          // current() then returns start.
          flat::GdipGetPathLastPoint(p, &start);
          flat::GdipClosePathFigure(p);
        }
        figureHasPoints = false;
        break;
      case qelm::Path::Verb::Text: {
        // The element's numbers are x, y, size and weight, the weight being an enum value stored
        // as a float.
        const auto weight = static_cast<FontWeight>(static_cast<int>(n[3]));
        const FontFamily family = fontFamily(weight == FontWeight::Light);
        StringFormat format = stringFormat(Gdiplus::StringFormatFlagsNoWrap |
                                           Gdiplus::StringFormatFlagsNoClip);
        if (!family || !format) break;
        // Trailing spaces count, and no padding before the first glyph.
        flat::GdipSetStringFormatFlags(format.get(), 0x5804);
        const std::wstring_view text = shape.textOf(e);
        // A box without size only anchors the text at its point; nothing is wrapped or fitted to
        // it.
        const Gdiplus::RectF origin(n[0], n[1], 0, 0);
        flat::GdipAddPathString(p, text.data(), static_cast<INT>(text.size()), family.get(),
                                weight == FontWeight::Bold ? Gdiplus::FontStyleBold
                                                           : Gdiplus::FontStyleRegular,
                                n[2], &origin, format.get());
        // Glyph outlines are figures of their own, so a following line must not continue from the
        // last glyph's end.
        figureHasPoints = false;
        break;
      }
    }
  }
  return out;
}

bool emptyRect(const RectF& r) { return r.empty(); }

// A device point of a point in world space.
Gdiplus::PointF onDevice(Gdiplus::GpGraphics* g, float x, float y) {
  // Asks GDI+ instead of the mirrored transform, which starts as identity even when the graphics
  // passed to canvasOnGraphics already carries a matrix.
  Gdiplus::GpPointF p(x, y);
  flat::GdipTransformPoints(g, Gdiplus::CoordinateSpaceDevice, Gdiplus::CoordinateSpaceWorld, &p, 1);
  return p;
}

// Same tolerance as onPixelEdge in device_space.cpp, so image position and clip edges are judged
// alike.
bool whole(float v) { return std::fabs(v - std::round(v)) < 1e-3f; }

// Device bounds of a shape's base-unit bounds with room for strokes, mitres and anti-aliasing.
RectF reach(const DeviceTransform& t, const RectF& bounds, float strokeWidth) {
  // Mitred joins reach up to ten half-widths from a joint.
  const float margin = strokeWidth > 0.0f ? 5.0f * strokeWidth : 0.0f;
  // The stroke margin is added before the transform because it scales with it, the 2 pixels after
  // because they do not: a stroke of 2 under scale 3 gets 10 units, so 30 pixels, plus 2.
  return t.bounds(bounds.inflated(margin, margin)).inflated(2.0f, 2.0f);
}

// The bounds of every point, arc box and control point of a path; false when it holds text,
// whose extent is not known without laying it out.
bool pointsOfPath(const qelm::Path& shape, RectF& out) {
  const std::span<const float> v = shape.numbers();
  bool any = false;
  const auto add = [&](RectF r) {
    // A bare point has neither width nor height, so it is grown a little before it is united with
    // the others.
    out = any ? out.united(r.inflated(0.0005f, 0.0005f)) : r;
    any = true;
  };
  for (const qelm::Path::Element& e : shape.elements()) {
    const float* n = v.data() + e.first;
    switch (e.verb) {
      case qelm::Path::Verb::Move:
      case qelm::Path::Verb::Line:
        add({n[0], n[1], 0, 0});
        break;
      case qelm::Path::Verb::Bezier:
        // A Bezier curve stays within the hull of its start and these three points, so the curve
        // itself need not be solved. The start was added by the element before.
        for (int k = 0; k < 3; ++k) add({n[2 * k], n[2 * k + 1], 0, 0});
        break;
      case qelm::Path::Verb::Arc:
        // The whole ellipse's box is taken even for a short sweep; bounds that are too large only
        // cost a skipped chance.
        add({n[0], n[1], n[2], n[3]});
        break;
      case qelm::Path::Verb::Close:
        break;
      case qelm::Path::Verb::Text:
        // The bounds may be half gathered here, so callers must look at the result before using
        // out; on false they draw without the skip test.
        return false;
    }
  }
  return any;
}

// Keeps transform_ and clip_ in step with the state inside g_. A method that changes one without
// the other makes outside() skip shapes that should be seen.
class GdiplusCanvas final : public qelm::Canvas {
 public:
  // When the canvas owns the graphics, the caller takes the raw pointer before moving the owner
  // in; when owned is empty, the graphics must outlive the canvas. Target is given only for a
  // canvas on an image, and without it nothing is copied.
  GdiplusCanvas(Graphics owned, Gdiplus::GpGraphics* graphics, GdiplusTextCache* cache,
                GdiplusImage* target = nullptr)
      : owned_(std::move(owned)), g_(graphics), cache_(cache), target_(target) {
    // GdiplusImage::landed sets the first three modes by hand to get the pixels a canvas would
    // leave. A change here must be made there too, or copied images will differ from drawn ones.
    flat::GdipSetCompositingMode(g_, Gdiplus::CompositingModeSourceOver);
    flat::GdipSetSmoothingMode(g_, Gdiplus::SmoothingModeAntiAlias);
    flat::GdipSetPixelOffsetMode(g_, Gdiplus::PixelOffsetModeHighQuality);
    // Grey anti-aliasing, unlike ClearType, leaves plain coverage in the alpha channel, so text
    // rendered on a transparent image can be copied elsewhere.
    flat::GdipSetTextRenderingHint(g_, Gdiplus::TextRenderingHintAntiAliasGridFit);
  }

  ~GdiplusCanvas() override {
    // Whatever this canvas drew is in the target now, after any landed copy made meanwhile.
    if (target_) target_->changed();
  }
  GdiplusCanvas(const GdiplusCanvas&) = delete;
  GdiplusCanvas& operator=(const GdiplusCanvas&) = delete;

  void save() override {
    // GDI+ keeps its own matrix and clip under this state; the mirrors are stored beside it so
    // that restore brings all three back together.
    Gdiplus::GraphicsState state = 0;
    flat::GdipSaveGraphics(g_, &state);
    saved_.push_back({state, transform_, clip_});
  }
  void restore() override {
    // A restore without a matching save is ignored.
    if (saved_.empty()) return;
    flat::GdipRestoreGraphics(g_, saved_.back().state);
    transform_ = saved_.back().transform;
    clip_ = saved_.back().clip;
    saved_.pop_back();
  }
  void translate(float dx, float dy) override {
    // Prepend gives the order in which DeviceTransform composes: the newest call applies to a
    // point first.
    flat::GdipTranslateWorldTransform(g_, dx, dy, Gdiplus::MatrixOrderPrepend);
    transform_.translate(dx, dy);
  }
  void scale(float sx, float sy) override {
    flat::GdipScaleWorldTransform(g_, sx, sy, Gdiplus::MatrixOrderPrepend);
    transform_.scale(sx, sy);
  }
  void rotate(float degrees) override {
    flat::GdipRotateWorldTransform(g_, degrees, Gdiplus::MatrixOrderPrepend);
    transform_.rotate(degrees);
  }
  void clipRect(const RectF& r) override {
    flat::GdipSetClipRect(g_, r.x, r.y, r.width, r.height, Gdiplus::CombineModeIntersect);
    clip_.narrow(transform_, r);
  }
  void clipPath(const qelm::Path& shape) override {
    if (const Path p = gdiplusPath(shape)) {
      flat::GdipSetClipPath(g_, p.get(), Gdiplus::CombineModeIntersect);
    }
    // Forgotten even when no path could be made. An unknown clip only turns skipping and copying
    // off, until a restore brings back a known one.
    clip_.forget();
  }
  void clear(qelm::Argb color) override {
    Gdiplus::CompositingMode mode = Gdiplus::CompositingModeSourceOver;
    flat::GdipGetCompositingMode(g_, &mode);
    // Source copy replaces pixels, alpha included, where source over with a transparent colour
    // would change nothing. The old mode is put back because the other calls blend.
    flat::GdipSetCompositingMode(g_, Gdiplus::CompositingModeSourceCopy);
    flat::GdipGraphicsClear(g_, color);
    flat::GdipSetCompositingMode(g_, mode);
  }

  void fillRect(const RectF& r, const Paint& paint) override {
    // Tested before the brush is made, so a shape that cannot be seen costs no GDI+ object.
    if (emptyRect(r) || outside(r, 0.0f)) return;
    const AnyBrush b = brushFor(paint);
    if (b.get()) flat::GdipFillRectangle(g_, b.get(), r.x, r.y, r.width, r.height);
  }
  void fillRoundedRect(const RectF& r, float radius, const Paint& paint) override {
    // The plain rectangle is tested here to save building the path; fillPath then tests the bounds
    // of the finished path again.
    if (emptyRect(r) || outside(r, 0.0f)) return;
    qelm::Path shape;
    shape.roundedRect(r, radius);
    fillPath(shape, paint);
  }
  void strokeRoundedRect(const RectF& r, float radius, const Stroke& stroke) override {
    if (emptyRect(r) || outside(r, stroke.width)) return;
    qelm::Path shape;
    shape.roundedRect(r, radius);
    strokePath(shape, stroke);
  }
  void fillEllipse(const RectF& r, const Paint& paint) override {
    if (emptyRect(r) || outside(r, 0.0f)) return;
    const AnyBrush b = brushFor(paint);
    if (!b.get()) return;
    if (paint.kind == Paint::Kind::Radial) {
      // The gradient's own ellipse, filled as GDI+ shades it.
      const Path shape = path();
      if (!shape) return;
      flat::GdipAddPathEllipse(shape.get(), r.x, r.y, r.width, r.height);
      flat::GdipFillPath(g_, b.get(), shape.get());
    } else {
      flat::GdipFillEllipse(g_, b.get(), r.x, r.y, r.width, r.height);
    }
  }
  void strokeEllipse(const RectF& r, const Stroke& stroke) override {
    if (emptyRect(r) || outside(r, stroke.width)) return;
    const AnyPen p = penFor(stroke);
    if (p.pen) flat::GdipDrawEllipse(g_, p.pen.get(), r.x, r.y, r.width, r.height);
  }
  void strokeArc(const RectF& r, float start, float sweep, const Stroke& stroke) override {
    if (emptyRect(r) || outside(r, stroke.width)) return;
    const AnyPen p = penFor(stroke);
    if (p.pen) flat::GdipDrawArc(g_, p.pen.get(), r.x, r.y, r.width, r.height, start, sweep);
  }
  void line(PointF from, PointF to, const Stroke& stroke) override {
    const PointF ends[] = {from, to};
    // A level or upright line has bounds without area, so emptyRect is not asked here as it is for
    // the other shapes.
    if (outside(pointBounds(ends), stroke.width)) return;
    const AnyPen p = penFor(stroke);
    if (p.pen) flat::GdipDrawLine(g_, p.pen.get(), from.x, from.y, to.x, to.y);
  }
  void polyline(std::span<const PointF> points, const Stroke& stroke) override {
    if (points.size() < 2 || outside(pointBounds(points), stroke.width)) return;
    // Cuts a long line down to what the clip can show. The result may be empty, hence the second
    // size check.
    points = partInsideClip(points, stroke.width);
    if (points.size() < 2) return;
    const AnyPen p = penFor(stroke);
    if (!p.pen) return;
    // The points are handed to GDI+ in place, without a copy, which needs both types to have the
    // same layout.
    static_assert(sizeof(PointF) == sizeof(Gdiplus::PointF));
    flat::GdipDrawLines(g_, p.pen.get(), reinterpret_cast<const Gdiplus::PointF*>(points.data()),
                        static_cast<INT>(points.size()));
  }
  void fillPath(const qelm::Path& shape, const Paint& paint) override {
    if (shape.empty()) return;
    // The skip is taken only when the bounds are known; a path that holds text is always drawn.
    if (RectF b; pointsOfPath(shape, b) && outside(b, 0.0f)) return;
    const AnyBrush b = brushFor(paint);
    const Path p = gdiplusPath(shape);
    if (b.get() && p) flat::GdipFillPath(g_, b.get(), p.get());
  }
  void strokePath(const qelm::Path& shape, const Stroke& stroke) override {
    if (shape.empty()) return;
    if (RectF b; pointsOfPath(shape, b) && outside(b, stroke.width)) return;
    const AnyPen pen = penFor(stroke);
    const Path p = gdiplusPath(shape);
    if (pen.pen && p) flat::GdipDrawPath(g_, pen.pen.get(), p.get());
  }

  void text(std::wstring_view string, const RectF& rect, const qelm::TextStyle& style) override {
    if (outside(textReach(string, rect, style.size), 0.0f)) return;
    // The copy is tried first; when it returns false it has written nothing, so drawing afterwards
    // cannot double the text.
    if (copyRenderedText(string, rect, style)) return;
    drawString(string, rect, style);
  }

  // Text is neither clipped to its box nor wrapped: room for an em and a half a character beyond
  // the box, and twice the font's size above and below.
  static RectF textReach(std::wstring_view string, const RectF& rect, float size) {
    // Ten characters at size 14 are given 210 units; in a box 100 wide the reach is 110 + 14 = 124
    // beyond either side, and 28 above and below.
    const float spill =
        std::max(0.0f, 1.5f * size * static_cast<float>(string.size()) - rect.width) + size;
    return rect.inflated(spill, 2.0f * size);
  }

  void drawString(std::wstring_view string, const RectF& rect, const qelm::TextStyle& style) {
    // Stays empty when the cache supplies the object. It is declared out here because f may point
    // into it until the text is drawn.
    Font ownFont;
    StringFormat ownFormat;
    Gdiplus::GpFont* f = textFont(style.weight, style.size, ownFont);
    Gdiplus::GpStringFormat* format = textFormat(Gdiplus::StringFormatFlagsNoWrap, ownFormat);
    const SolidBrush brush = solidBrush(style.color);
    if (!f || !format || !brush) return;
    // Set on each call because the cache shares one format per set of flags, and the last text may
    // have been aligned otherwise. The cast needs TextAlign to number its values as GDI+ does.
    flat::GdipSetStringFormatAlign(format, static_cast<Gdiplus::StringAlignment>(style.align));
    flat::GdipSetStringFormatLineAlign(format, Gdiplus::StringAlignmentCenter);
    flat::GdipSetStringFormatTrimming(format, Gdiplus::StringTrimmingNone);
    const Gdiplus::RectF layout(rect.x, rect.y, rect.width, rect.height);
    flat::GdipDrawString(g_, string.data(), static_cast<INT>(string.size()), f, &layout, format,
                         brush.get());
  }
  float measureText(std::wstring_view string, float size, FontWeight weight) override {
    Font ownFont;
    StringFormat ownFormat;
    Gdiplus::GpFont* f = textFont(weight, size, ownFont);
    Gdiplus::GpStringFormat* format = textFormat(0, ownFormat);
    if (!f || !format) return 0.0f;
    // The layout box limits the answer: the format is asked for without NoWrap, so a string wider
    // than 1000 units is broken into lines.
    const Gdiplus::RectF layout(0, 0, 1000, 100);
    Gdiplus::RectF bounds;
    flat::GdipMeasureString(g_, string.data(), static_cast<INT>(string.size()), f, &layout, format,
                            &bounds, nullptr, nullptr);
    return bounds.Width;
  }
  RectF pathBounds(const qelm::Path& shape) override {
    const Path p = gdiplusPath(shape);
    Gdiplus::RectF b;
    // An empty rectangle stands for failure as well as for an empty path.
    if (!p || flat::GdipGetPathWorldBounds(p.get(), &b, nullptr, nullptr) != Gdiplus::Ok) return {};
    return {b.X, b.Y, b.Width, b.Height};
  }

  void drawImage(qelm::Image& image, const RectF& d) override {
    // An image made by another back end gives null here and is not drawn.
    auto* source = dynamic_cast<GdiplusImage*>(&image);
    if (!source || !source->bitmap() || emptyRect(d) || outside(d, 0.0f)) return;
    // An image landing pixel for pixel on the device is copied, not resampled: the same pixels
    // as the smooth filter gives there, at a fraction of its cost.
    const Gdiplus::PointF topLeft = onDevice(g_, d.x, d.y);
    const Gdiplus::PointF bottomRight = onDevice(g_, d.right(), d.bottom());
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // The canvas's own target is left out because a canvas reports its drawing only at the start
    // and end of its life, so a landed copy of it could be out of date. The size test is on device
    // pixels: a 100 pixel image in a 50 unit box passes under scale 2.
    if (target_ && source != target_ && transform_.upright() && whole(topLeft.X) &&
        whole(topLeft.Y) &&
        std::fabs(bottomRight.X - topLeft.X - static_cast<float>(image.width())) < 1e-3f &&
        std::fabs(bottomRight.Y - topLeft.Y - static_cast<float>(image.height())) < 1e-3f &&
        clip_.wholePixels(target_->width(), target_->height(), left, top, right, bottom)) {
      // What GDI+ leaves of the image on any transparent target, laid over what lies there.
      const qelm::ConstPixelRows landed = source->landed();
      // Null when the copy could not be made; the image then goes through GDI+ below.
      if (landed.first) {
        layOnto(landed, target_->pixels(), static_cast<int>(std::lround(topLeft.X)),
                static_cast<int>(std::lround(topLeft.Y)), left, top, right, bottom);
        return;
      }
    }
    // Reached by a pixel-for-pixel image too, for instance when the clip is not whole pixels or
    // there is no target. Nearest neighbour then keeps its pixels unsmoothed.
    const bool oneToOne =
        whole(topLeft.X) && whole(topLeft.Y) &&
        std::fabs(bottomRight.X - topLeft.X - static_cast<float>(image.width())) < 1e-3f &&
        std::fabs(bottomRight.Y - topLeft.Y - static_cast<float>(image.height())) < 1e-3f;
    Gdiplus::InterpolationMode mode = Gdiplus::InterpolationModeDefault;
    if (oneToOne) {
      flat::GdipGetInterpolationMode(g_, &mode);
      flat::GdipSetInterpolationMode(g_, Gdiplus::InterpolationModeNearestNeighbor);
    }
    flat::GdipDrawImageRectRect(g_, source->bitmap(), d.x, d.y, d.width, d.height, 0, 0,
                                static_cast<float>(image.width()),
                                static_cast<float>(image.height()), Gdiplus::UnitPixel, nullptr,
                                nullptr, nullptr);
    // Put back so that a scaled image drawn later is smoothed as before.
    if (oneToOne) flat::GdipSetInterpolationMode(g_, mode);
  }

 private:
  // The cached object, or one made for this call and held in own.
  Gdiplus::GpFont* textFont(FontWeight weight, float size, Font& own) {
    // With a cache the pointer belongs to it and own stays empty; otherwise own must live as long
    // as the pointer is used.
    if (cache_) return cache_->font(weight, size);
    own = fontFor(weight, size);
    return own.get();
  }
  Gdiplus::GpStringFormat* textFormat(int flags, StringFormat& own) {
    if (cache_) return cache_->format(flags);
    own = stringFormat(flags);
    return own.get();
  }

  // Copies the text as GDI+ leaves it on transparent pixels, rendered once per look, scale and
  // sub-pixel phase: true when done, false when it must be drawn (a rotated or unevenly scaled
  // canvas, a clip that is not whole pixels, or pixels already under it).
  bool copyRenderedText(std::wstring_view string, const RectF& rect, const qelm::TextStyle& style) {
    // Without a cache there is nowhere to keep the pixels, and without a target none to write to.
    if (!cache_ || !target_ || string.empty()) return false;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (!clip_.wholePixels(target_->width(), target_->height(), left, top, right, bottom)) {
      return false;
    }
    // GDI+'s own matrix, which the scratch image's must equal but for whole pixels.
    const Matrix world = matrix(1, 0, 0, 1, 0, 0);
    float m[6] = {};
    if (!world || flat::GdipGetWorldTransform(g_, world.get()) != Gdiplus::Ok ||
        flat::GdipGetMatrixElements(world.get(), m) != Gdiplus::Ok) {
      return false;
    }
    const float s = m[0];
    // Compared exactly, so the cached pixels stand for one even, positive scale without rotation
    // or mirroring.
    if (m[1] != 0.0f || m[2] != 0.0f || m[3] != s || !(s > 0.0f)) return false;
    const float x = s * rect.x + m[4];
    const float y = s * rect.y + m[5];
    // Keeps the casts to int below in range; near a million a float still resolves sixteenths of a
    // pixel.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f) {
      return false;
    }
    // The whole part only moves the pixels and the rest is part of the look: text at 12.25 and at
    // 40.25 shares one rendering with phase 0.25. Floor keeps the phase positive, as -3.25 gives
    // -4 and 0.75.
    const float wholeX = std::floor(x);
    const float wholeY = std::floor(y);
    // Holds what decides the pixels, so whatever else comes to influence drawString's output must
    // be added here and to operator<.
    GdiplusTextCache::TextKey key{std::wstring(string), style.size, static_cast<int>(style.weight),
                                  style.color, static_cast<int>(style.align), s, rect.width,
                                  rect.height, x - wholeX, y - wholeY};
    const GdiplusTextCache::RenderedText* rendered = cache_->findText(key);
    if (!rendered) {
      GdiplusTextCache::RenderedText made;
      // Failure stores nothing, and the caller draws the text directly.
      if (!renderText(string, rect, style, m, wholeX, wholeY, made)) return false;
      rendered = &cache_->keepText(std::move(key), std::move(made));
    }
    // The pixels are placed by the whole position plus the entry's own offset, which is negative
    // by the margin. False comes back when a glyph pixel would fall on one already in use.
    return copyOntoTransparent({rendered->pixels.data(), rendered->width, rendered->height,
                                rendered->width},
                               target_->pixels(), static_cast<int>(wholeX) + rendered->left,
                               static_cast<int>(wholeY) + rendered->top, left, top, right, bottom);
  }

  // The text drawn on a transparent scratch image under the canvas's matrix moved by whole
  // pixels, with room for everything it may draw.
  bool renderText(std::wstring_view string, const RectF& rect, const qelm::TextStyle& style,
                  const float (&m)[6], float wholeX, float wholeY,
                  GdiplusTextCache::RenderedText& out) {
    const float s = m[0];
    const RectF reach = textReach(string, rect, style.size);
    // The reach in device pixels, plus 2 for rounding. A box of 100 by 20 at scale 1 with 5
    // characters of size 14 reaches 19 aside and 28 up, so the margins are 21 and 30 and the image
    // is 144 by 82.
    const int marginX = static_cast<int>(std::ceil((rect.x - reach.x) * s)) + 2;
    const int marginY = static_cast<int>(std::ceil((rect.y - reach.y) * s)) + 2;
    const int width = static_cast<int>(std::ceil(rect.width * s)) + 2 * marginX + 2;
    const int height = static_cast<int>(std::ceil(rect.height * s)) + 2 * marginY + 2;
    // Very large text is not cached but drawn directly each time.
    if (width > 4096 || height > 4096) return false;
    const std::unique_ptr<GdiplusImage> scratch = GdiplusImage::make(width, height);
    if (!scratch) return false;
    {
      // The inner block ends the canvas and its graphics before the scratch pixels are read.
      Graphics g = graphicsOn(scratch->bitmap());
      // Puts the box's corner at the margin plus the phase: for x = 12.25 and a margin of 21 it
      // lies at 21.25, so glyphs meet the pixel grid as they do on the target.
      const Matrix placed = matrix(s, 0, 0, s, m[4] - wholeX + static_cast<float>(marginX),
                                   m[5] - wholeY + static_cast<float>(marginY));
      if (!g || !placed) return false;
      Gdiplus::GpGraphics* raw = g.get();
      // Gets the cache for its fonts but no target, so it is a plain drawing canvas.
      GdiplusCanvas canvas(std::move(g), raw, cache_);
      // This matrix bypasses the mirrored transform. That works because drawString makes no skip
      // test; text() would judge by the wrong position.
      if (flat::GdipSetWorldTransform(raw, placed.get()) != Gdiplus::Ok) return false;
      canvas.drawString(string, rect, style);
    }
    const qelm::PixelRows pixels = scratch->pixels();
    // Takes the rows as one block, which relies on image rows lying one after another without
    // padding.
    out.pixels.assign(pixels.first, pixels.first + static_cast<std::ptrdiff_t>(width) * height);
    out.width = width;
    out.height = height;
    out.left = -marginX;
    out.top = -marginY;
    return true;
  }

  // True when the clip is known and shape bounds (base units) with a stroke of this width lie
  // wholly outside it: GDI+ would draw nothing there.
  [[nodiscard]] bool outside(const RectF& bounds, float strokeWidth) const {
    return clip_.excludes(reach(transform_, bounds, strokeWidth));
  }

  // The run of a polyline that can reach inside the clip, with one segment more at either end so
  // the joints there keep their mitres: the ends cut off, with their caps and joints, lie wholly
  // outside the clip. The whole polyline while the clip is not known.
  [[nodiscard]] std::span<const PointF> partInsideClip(std::span<const PointF> points,
                                                       float strokeWidth) const {
    // Works on segments, not points, because a segment may cross the clip with both its ends
    // outside.
    if (!clip_.known) return points;
    std::size_t first = points.size();
    std::size_t last = 0;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      const PointF ends[] = {points[k], points[k + 1]};
      if (!outside(pointBounds(ends), strokeWidth)) {
        first = std::min(first, k);
        last = k;
      }
    }
    if (first == points.size()) return {};
    const std::size_t from = first > 0 ? first - 1 : 0;
    // If segments 4 and 5 of ten points reach the clip, first is 4 and last is 5, and points 3 to
    // 7 are kept: segments 4 and 5 with one neighbour on either side.
    const std::size_t to = std::min(last + 2, points.size() - 1);  // the last point kept
    return points.subspan(from, to - from + 1);
  }

  // One level of save: the GDI+ state and the mirrors that belong to it.
  struct Saved {
    Gdiplus::GraphicsState state;
    DeviceTransform transform;
    DeviceClip clip;
  };

  // Empty when the caller keeps the graphics; drawing goes through g_ in both cases.
  Graphics owned_;
  Gdiplus::GpGraphics* g_;
  GdiplusTextCache* cache_;
  GdiplusImage* target_;
  DeviceTransform transform_;
  DeviceClip clip_;
  std::vector<Saved> saved_;
};

}  // namespace

Gdiplus::GpFont* GdiplusTextCache::font(FontWeight weight, float size) {
  const std::pair<int, float> key{static_cast<int>(weight), size};
  auto found = fonts_.find(key);
  if (found == fonts_.end()) {
    Font made = fontFor(weight, size);
    // A failure is not stored, so the next call tries again.
    if (!made) return nullptr;
    found = fonts_.emplace(key, std::move(made)).first;
  }
  return found->second.get();
}

// The object is shared by all users of the same flags, so each must set the alignment it needs
// before drawing.
Gdiplus::GpStringFormat* GdiplusTextCache::format(int flags) {
  auto found = formats_.find(flags);
  if (found == formats_.end()) {
    StringFormat made = stringFormat(flags);
    if (!made) return nullptr;
    found = formats_.emplace(flags, std::move(made)).first;
  }
  return found->second.get();
}

bool GdiplusTextCache::TextKey::operator<(const TextKey& o) const {
  // Both lists must name the same fields in the same order. A field left out would let two
  // different looks share one picture.
  return std::tie(text, size, weight, color, align, scale, width, height, phaseX, phaseY) <
         std::tie(o.text, o.size, o.weight, o.color, o.align, o.scale, o.width, o.height, o.phaseX,
                  o.phaseY);
}

const GdiplusTextCache::RenderedText* GdiplusTextCache::findText(const TextKey& key) {
  const auto found = texts_.find(key);
  if (found == texts_.end()) return nullptr;
  // The counter serves as a clock: a larger number means a later use, which keepText reads to
  // choose what to drop.
  found->second.lastUse = ++uses_;
  return &found->second;
}

const GdiplusTextCache::RenderedText& GdiplusTextCache::keepText(TextKey key, RenderedText text) {
  // When full, the entry unused for the longest time makes room, found by a walk over all entries.
  // The reference returned holds until its entry is dropped, so it should be used before the next
  // keepText or clear.
  if (texts_.size() >= kTextCapacity) {
    auto oldest = texts_.begin();
    for (auto k = texts_.begin(); k != texts_.end(); ++k) {
      if (k->second.lastUse < oldest->second.lastUse) oldest = k;
    }
    texts_.erase(oldest);
  }
  text.lastUse = ++uses_;
  return texts_.insert_or_assign(std::move(key), std::move(text)).first->second;
}

// Pointers handed out by font, format and findText are dead after this.
void GdiplusTextCache::clear() {
  fonts_.clear();
  formats_.clear();
  texts_.clear();
}

// The bitmap is laid over the memory of pixels_, so GDI+ and direct writes see the same pixels.
// The vector must not be resized while the bitmap lives. The zeros make a new image transparent.
GdiplusImage::GdiplusImage(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u),
      bitmap_(bitmapOn(pixels_.data(), width, height)) {}

std::unique_ptr<GdiplusImage> GdiplusImage::make(int width, int height) {
  // The upper limit keeps the pixel count within an int: 16384 squared is 268,435,456.
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return nullptr;
  std::unique_ptr<GdiplusImage> image(new GdiplusImage(width, height));
  if (!image->bitmap_) return nullptr;
  return image;
}

qelm::PixelRows GdiplusImage::lockPixels(bool write) {
  // Writing makes the landed copy out of date, so it is reported here; locking for reading keeps
  // the copy.
  if (write) changed();
  return pixels();
}

// Renders the image once through GDI+ onto transparent pixels and returns that copy until the
// image changes. Callers must check for null rows, which stand for failure.
qelm::ConstPixelRows GdiplusImage::landed() {
  if (landedValid_) return {landed_.data(), width_, height_, width_};
  landed_.assign(pixels_.size(), 0u);
  // Declared before the graphics so that it is destroyed after it.
  Bitmap onto = bitmapOn(landed_.data(), width_, height_);
  Graphics g = onto ? graphicsOn(onto.get()) : Graphics{};
  if (!g) return {};
  // As a canvas draws a one-to-one image.
  flat::GdipSetCompositingMode(g.get(), Gdiplus::CompositingModeSourceOver);
  flat::GdipSetSmoothingMode(g.get(), Gdiplus::SmoothingModeAntiAlias);
  flat::GdipSetPixelOffsetMode(g.get(), Gdiplus::PixelOffsetModeHighQuality);
  flat::GdipSetInterpolationMode(g.get(), Gdiplus::InterpolationModeNearestNeighbor);
  const auto w = static_cast<float>(width_);
  const auto h = static_cast<float>(height_);
  // On failure landedValid_ stays false, so the half-made copy is not handed out and the next call
  // starts afresh.
  if (flat::GdipDrawImageRectRect(g.get(), bitmap_.get(), 0, 0, w, h, 0, 0, w, h,
                                  Gdiplus::UnitPixel, nullptr, nullptr, nullptr) != Gdiplus::Ok) {
    return {};
  }
  landedValid_ = true;
  return {landed_.data(), width_, height_, width_};
}

std::unique_ptr<qelm::Image> GdiplusCanvasFactory::createImage(int width, int height) {
  return GdiplusImage::make(width, height);
}

std::unique_ptr<qelm::Canvas> GdiplusCanvasFactory::canvasOn(qelm::Image& image) {
  auto* target = dynamic_cast<GdiplusImage*>(&image);
  if (!target || !target->bitmap()) return nullptr;
  Graphics g = graphicsOn(target->bitmap());
  if (!g) return nullptr;
  // Drops an earlier landed copy before drawing starts; the canvas's destructor reports once more
  // for what was drawn since.
  target->changed();
  Gdiplus::GpGraphics* raw = g.get();
  // The canvas keeps a pointer to the factory's text cache and to the image, so both must outlive
  // it.
  return std::make_unique<GdiplusCanvas>(std::move(g), raw, &text_, target);
}

std::unique_ptr<qelm::Canvas> canvasOnGraphics(Gdiplus::GpGraphics* graphics) {
  if (!graphics) return nullptr;
  // Fonts and formats are made anew for each text here. The modes set by the constructor stay on
  // the caller's graphics afterwards.
  return std::make_unique<GdiplusCanvas>(Graphics{}, graphics, nullptr);
}

}  // namespace orq::design::win
