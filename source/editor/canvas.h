#pragma once
// The editor's drawing surface, free of any platform: everything the editor draws goes through a
// Canvas in base units under a current transform and clip, and every back end (GDI+ on Windows,
// cairo on Linux) implements these few calls the same way.
//
// Conventions every back end keeps:
// - Colours are 32-bit ARGB, alpha in the top byte, not premultiplied; drawing blends source over.
// - Coordinates are floats; the transform maps them to device pixels whose centres lie at +0.5
//   (a one-unit line at y = 10.5 covers exactly one row at scale 1).
// - Everything is anti-aliased; text too (grey-scale, no sub-pixel colour).
// - Angles are degrees clockwise from the positive x axis on screen (y points down), as the arcs
//   of both GDI+ and cairo take them; a sweep may be negative.
// - Calls with nothing to draw (an empty rectangle, a radius or width of 0 or less, fewer than
//   two points) draw nothing; a back end that fails to draw something goes on with the rest.
// - Images hold premultiplied 0xAARRGGBB pixels, the layout the pixel layers work on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/geometry.h"
#include "editor/pixel_layers.h"

namespace orq::qelm {

using Argb = std::uint32_t;

enum class TextAlign { Near = 0, Centre = 1, Far = 2 };

// Light and regular are the two faces of the editor's family, bold the regular face emboldened.
enum class FontWeight { Light, Regular, Bold };

struct TextStyle {
  float size = 10.0f;  // the em size in base units
  Argb color = 0xFF000000u;
  FontWeight weight = FontWeight::Regular;
  TextAlign align = TextAlign::Centre;
};

struct GradientStop {
  float position = 0.0f;  // 0 at the gradient's start, 1 at its end
  Argb color = 0;
};

// What a fill or a stroke paints with. A linear gradient runs from `from` to `to` through its
// stops and repeats mirrored beyond both ends. A radial gradient fills the ellipse inscribed in
// `ellipse`, `centreColor` at `centre` shading to `edgeColor` on the ellipse; with focus scales
// above 0 the centre colour covers that fraction of the ellipse around the centre (GDI+ "focus
// scales"); outside the ellipse it paints nothing.
struct Paint {
  enum class Kind { Solid, Linear, Radial };
  static constexpr std::size_t kMaxStops = 4;

  Kind kind = Kind::Solid;
  Argb color = 0xFF000000u;  // Solid
  PointF from;               // Linear
  PointF to;
  std::array<GradientStop, kMaxStops> stops{};
  std::size_t stopCount = 0;
  RectF ellipse;  // Radial
  PointF centre;
  Argb centreColor = 0;
  Argb edgeColor = 0;
  float focusX = 0.0f;
  float focusY = 0.0f;

  static Paint solid(Argb c) {
    Paint p;
    p.color = c;
    return p;
  }
  static Paint linear(PointF from, PointF to, Argb fromColor, Argb toColor) {
    Paint p;
    p.kind = Kind::Linear;
    p.from = from;
    p.to = to;
    p.stops[0] = {0.0f, fromColor};
    p.stops[1] = {1.0f, toColor};
    p.stopCount = 2;
    return p;
  }
  // Stops beyond kMaxStops are left out.
  static Paint linear(PointF from, PointF to, std::span<const GradientStop> stops) {
    Paint p;
    p.kind = Kind::Linear;
    p.from = from;
    p.to = to;
    for (const GradientStop& s : stops) {
      if (p.stopCount == kMaxStops) break;
      p.stops[p.stopCount++] = s;
    }
    return p;
  }
  static Paint radial(const RectF& ellipse, PointF centre, Argb centreColor, Argb edgeColor,
                      float focusX = 0.0f, float focusY = 0.0f) {
    Paint p;
    p.kind = Kind::Radial;
    p.ellipse = ellipse;
    p.centre = centre;
    p.centreColor = centreColor;
    p.edgeColor = edgeColor;
    p.focusX = focusX;
    p.focusY = focusY;
    return p;
  }
};

enum class LineCap { Flat, Round };

// Joins are mitred (limit 10 half-widths, as both back ends default to).
struct Stroke {
  Paint paint;
  float width = 1.0f;
  LineCap cap = LineCap::Flat;

  static Stroke solid(Argb color, float width, LineCap cap = LineCap::Flat) {
    return {Paint::solid(color), width, cap};
  }
  static Stroke round(Argb color, float width) { return solid(color, width, LineCap::Round); }
};

// A shape as a list of figures, kept as plain data so every back end can replay it. Lines,
// curves and arcs continue the current figure from its last point (an arc joins it with a
// straight line, as in both back ends); moveTo starts a new figure.
class Path {
 public:
  enum class Verb : std::uint8_t { Move, Line, Bezier, Arc, Close, Text };

  struct Element {
    Verb verb = Verb::Move;
    std::size_t first = 0;  // index of this element's first number in numbers()
  };

  void moveTo(PointF p) { add(Verb::Move, {p.x, p.y}); }
  void lineTo(PointF p) { add(Verb::Line, {p.x, p.y}); }
  void bezierTo(PointF c1, PointF c2, PointF end) {
    add(Verb::Bezier, {c1.x, c1.y, c2.x, c2.y, end.x, end.y});
  }
  // Part of the ellipse inscribed in bounds.
  void arc(const RectF& bounds, float startDegrees, float sweepDegrees) {
    add(Verb::Arc, {bounds.x, bounds.y, bounds.width, bounds.height, startDegrees, sweepDegrees});
  }
  void close() { add(Verb::Close, {}); }

  // Whole figures.
  void ellipse(const RectF& bounds) {
    arc(bounds, 0.0f, 360.0f);
    close();
  }
  // Four quarter arcs of the given radius, closed; radius 0 gives a plain rectangle.
  void roundedRect(const RectF& r, float radius) {
    const float d = 2.0f * radius;
    arc({r.x, r.y, d, d}, 180.0f, 90.0f);
    arc({r.right() - d, r.y, d, d}, 270.0f, 90.0f);
    arc({r.right() - d, r.bottom() - d, d, d}, 0.0f, 90.0f);
    arc({r.x, r.bottom() - d, d, d}, 90.0f, 90.0f);
    close();
  }
  // The outlines of a line of text set from `origin` (the top left of its layout box, no
  // wrapping), as figures of its own.
  void text(std::wstring_view string, PointF origin, float size, FontWeight weight) {
    const std::size_t at = numbers_.size();
    add(Verb::Text, {origin.x, origin.y, size, static_cast<float>(weight)});
    texts_.emplace_back(at, std::wstring(string));
  }

  [[nodiscard]] bool empty() const { return elements_.empty(); }
  [[nodiscard]] std::span<const Element> elements() const { return elements_; }
  [[nodiscard]] std::span<const float> numbers() const { return numbers_; }
  // The string of a Text element.
  [[nodiscard]] std::wstring_view textOf(const Element& e) const {
    for (const auto& [at, s] : texts_) {
      if (at == e.first) return s;
    }
    return {};
  }

 private:
  void add(Verb verb, std::initializer_list<float> values) {
    elements_.push_back({verb, numbers_.size()});
    numbers_.insert(numbers_.end(), values);
  }

  std::vector<Element> elements_;
  std::vector<float> numbers_;
  std::vector<std::pair<std::size_t, std::wstring>> texts_;
};

// An offscreen block of premultiplied pixels a canvas can draw on and be drawn from (the editor's
// layers and cached knob faces), in device pixels.
class Image {
 public:
  virtual ~Image() = default;
  [[nodiscard]] virtual int width() const = 0;
  [[nodiscard]] virtual int height() const = 0;

 protected:
  friend class ImagePixels;
  // Direct access to the pixels while no canvas draws on the image; empty rows when refused.
  virtual PixelRows lockPixels(bool write) = 0;
  virtual void unlockPixels() = 0;
};

// The pixels of an image, held until this goes. Take them only while no canvas on the image is
// alive: a back end may refuse or draw on stale pixels.
class ImagePixels {
 public:
  ImagePixels(Image& image, bool write) : image_(&image), rows_(image.lockPixels(write)) {}
  ~ImagePixels() {
    if (rows_.first) image_->unlockPixels();
  }
  ImagePixels(const ImagePixels&) = delete;
  ImagePixels& operator=(const ImagePixels&) = delete;

  [[nodiscard]] bool locked() const { return rows_.first != nullptr; }
  [[nodiscard]] PixelRows rows() const { return rows_; }
  [[nodiscard]] ConstPixelRows constRows() const {
    return {rows_.first, rows_.width, rows_.height, rows_.stride};
  }

 private:
  Image* image_;
  PixelRows rows_;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // State: the transform and the clip. restore() takes back the last save() not yet restored;
  // a restore without a save does nothing.
  virtual void save() = 0;
  virtual void restore() = 0;
  // Each applies before the current transform: points drawn afterwards are first moved, scaled
  // or rotated, then mapped as before.
  virtual void translate(float dx, float dy) = 0;
  virtual void scale(float sx, float sy) = 0;
  virtual void rotate(float degrees) = 0;
  // Narrows the clip to the rectangle or the path's inside (in the current transform).
  virtual void clipRect(const RectF& rect) = 0;
  virtual void clipPath(const Path& path) = 0;

  // Every pixel of the target inside the clip becomes `color`, replacing what was there
  // (transparent included); the transform does not apply.
  virtual void clear(Argb color) = 0;

  virtual void fillRect(const RectF& rect, const Paint& paint) = 0;
  virtual void fillRoundedRect(const RectF& rect, float radius, const Paint& paint) = 0;
  virtual void strokeRoundedRect(const RectF& rect, float radius, const Stroke& stroke) = 0;
  virtual void fillEllipse(const RectF& bounds, const Paint& paint) = 0;
  virtual void strokeEllipse(const RectF& bounds, const Stroke& stroke) = 0;
  virtual void strokeArc(const RectF& bounds, float startDegrees, float sweepDegrees,
                         const Stroke& stroke) = 0;
  virtual void line(PointF from, PointF to, const Stroke& stroke) = 0;
  // Connected segments through the points, mitred at the joins.
  virtual void polyline(std::span<const PointF> points, const Stroke& stroke) = 0;
  virtual void fillPath(const Path& path, const Paint& paint) = 0;
  virtual void strokePath(const Path& path, const Stroke& stroke) = 0;

  // One line of text in rect: aligned horizontally by the style, centred vertically on the
  // font's line height, neither wrapped nor trimmed nor clipped to rect.
  virtual void text(std::wstring_view string, const RectF& rect, const TextStyle& style) = 0;
  // The width of the box the string is laid out in, in base units (GDI+ adds a little padding
  // at both ends; other back ends may give the bare advance).
  [[nodiscard]] virtual float measureText(std::wstring_view string, float size,
                                          FontWeight weight) = 0;
  // The bounds of the path's filled area in base units of the current transform.
  [[nodiscard]] virtual RectF pathBounds(const Path& path) = 0;

  // The whole image scaled into destination.
  virtual void drawImage(Image& image, const RectF& destination) = 0;

  // Saves on construction, restores when it goes.
  class Saved {
   public:
    explicit Saved(Canvas& canvas) : canvas_(canvas) { canvas_.save(); }
    ~Saved() { canvas_.restore(); }
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

   private:
    Canvas& canvas_;
  };
};

// Makes images and canvases of one back end.
class CanvasFactory {
 public:
  virtual ~CanvasFactory() = default;
  // A transparent image; null when it cannot be made (no memory, a side of 0 or less).
  [[nodiscard]] virtual std::unique_ptr<Image> createImage(int width, int height) = 0;
  // A canvas drawing on image with the identity transform (one unit a pixel) and no clip; null
  // when the back end refuses. The image outlives the canvas.
  [[nodiscard]] virtual std::unique_ptr<Canvas> canvasOn(Image& image) = 0;
  // Whether drawing in part leaves the rest exactly as drawing whole does: a shape cut by a
  // rectangular clip leaves the same pixels inside the clip, and a polyline changed in a few
  // points the same pixels away from them. A rasteriser that steps its edges from where a clip
  // cuts them, or joins straight runs of a line into one edge, can differ by a level or two along
  // the whole edge; the editor then draws the shapes of a changed region whole, the whole curve
  // when any of it moved, and keeps only the region's pixels.
  [[nodiscard]] virtual bool drawsLocally() const { return false; }
};

}  // namespace orq::qelm
