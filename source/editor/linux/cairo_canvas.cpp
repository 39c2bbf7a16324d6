/*
 * Turns canvas calls into cairo drawing on image surfaces. Each shape becomes the context's
 * current path, either directly or by replaying a recorded Path, and then a paint or pen is set
 * and the path is used up. Colours, paints, arcs and fonts go through the free helpers, which
 * change the context they are given. Text is converted to UTF-8 and placed with the same padding
 * in direct drawing and in paths. The factory makes the images and the canvases that draw on them,
 * and it answers failure with null.
 */
#include "editor/linux/cairo_canvas.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace orq::qelm {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

constexpr double wide(float v) { return static_cast<double>(v); }

// Takes the 8 bits at the given offset to the range 0 to 1: for 0xFF336699 a shift of 16 picks
// 0x33, and 51 / 255 is 0.2.
double channel(Argb color, int shift) { return ((color >> shift) & 0xFFu) / 255.0; }

// cairo expects colour components not yet multiplied by alpha, so the channels go in as they stand
// and cairo does the multiplying.
void setColor(cairo_t* cr, Argb color) {
  cairo_set_source_rgba(cr, channel(color, 16), channel(color, 8), channel(color, 0),
                        channel(color, 24));
}

void addStop(cairo_pattern_t* pattern, double offset, Argb color) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, channel(color, 16), channel(color, 8),
                                    channel(color, 0), channel(color, 24));
}

// The paint as the context's source; patterns are made per call, as the editor's paints are.
void setPaint(cairo_t* cr, const Paint& paint) {
  switch (paint.kind) {
    case Paint::Kind::Solid:
      setColor(cr, paint.color);
      return;
    case Paint::Kind::Linear: {
      cairo_pattern_t* pattern =
          cairo_pattern_create_linear(paint.from.x, paint.from.y, paint.to.x, paint.to.y);
      for (std::size_t k = 0; k < paint.stopCount; ++k) {
        addStop(pattern, paint.stops[k].position, paint.stops[k].color);
      }
      // Outside the two end points the gradient runs back mirrored, where cairo's default would
      // hold the end colour.
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REFLECT);
      cairo_set_source(cr, pattern);
      // The context holds its own reference by now, so this gives up only the one from creation;
      // without it each call would leak a pattern.
      cairo_pattern_destroy(pattern);
      return;
    }
    case Paint::Kind::Radial: {
      const RectF& e = paint.ellipse;
      // The radii are divisors below, so an ellipse without size gets a fully transparent source
      // and the fill leaves no mark. Written as a negation, the test also catches NaN.
      if (!(e.width > 0.0f && e.height > 0.0f)) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        return;
      }
      // In pattern space the ellipse is the unit circle; rays from the centre point to the
      // ellipse shade from the centre colour to the edge colour, as a path gradient does.
      const double rx = wide(e.width) / 2.0;
      const double ry = wide(e.height) / 2.0;
      const double cx = wide(e.x) + rx;
      const double cy = wide(e.y) + ry;
      // The inner circle is the paint's centre with radius 0, the outer one the unit circle. For
      // an ellipse from x 10 with width 20, cx is 20 and rx is 10, so a centre at x 25 becomes
      // 0.5.
      cairo_pattern_t* pattern = cairo_pattern_create_radial(
          (wide(paint.centre.x) - cx) / rx, (wide(paint.centre.y) - cy) / ry, 0.0, 0.0, 0.0, 1.0);
      // cairo has one offset along the ray, so the two focus scales are averaged: 0.2 and 0.4 give
      // 0.3, and the centre colour stays flat up to 0.3 before it starts to blend.
      const double focus =
          std::clamp((wide(paint.focusX) + wide(paint.focusY)) / 2.0, 0.0, 1.0);
      addStop(pattern, 0.0, paint.centreColor);
      if (focus > 0.0) addStop(pattern, focus, paint.centreColor);
      addStop(pattern, 1.0, paint.edgeColor);
      cairo_matrix_t matrix;
      // A pattern's matrix leads from user space to pattern space. The translation added second is
      // applied first, so x becomes (x - cx) / rx; with cx 20 and rx 10 the right edge at 30 lands
      // on 1.
      cairo_matrix_init_scale(&matrix, 1.0 / rx, 1.0 / ry);
      cairo_matrix_translate(&matrix, -cx, -cy);
      cairo_pattern_set_matrix(pattern, &matrix);
      // With the centre inside the ellipse, whatever part of the filled shape lies beyond the
      // ellipse stays unpainted.
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
      cairo_set_source(cr, pattern);
      cairo_pattern_destroy(pattern);
      return;
    }
  }
}

// Sets paint, width, cap, join and miter limit together, so none of these carries over from an
// earlier stroke. The width is in user units and grows with the canvas scale.
void setStroke(cairo_t* cr, const Stroke& stroke) {
  setPaint(cr, stroke.paint);
  cairo_set_line_width(cr, stroke.width);
  cairo_set_line_cap(cr, stroke.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10.0);
}

// Part of the ellipse inscribed in bounds, joined to the current point by a line; a bounds of no
// size is the point at its centre.
void addArc(cairo_t* cr, float x, float y, float w, float h, float start, float sweep) {
  const double cx = wide(x) + wide(w) / 2.0;
  const double cy = wide(y) + wide(h) / 2.0;
  if (!(w > 0.0f && h > 0.0f)) {
    if (cairo_has_current_point(cr)) {
      cairo_line_to(cr, cx, cy);
    } else {
      cairo_move_to(cr, cx, cy);
    }
    return;
  }
  // The arc is drawn as a unit circle under a stretched matrix. Path points are converted to
  // device space as they are added, so they stay put when the matrix is put back.
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, wide(w) / 2.0, wide(h) / 2.0);
  // The angles belong to the circle before stretching: 45 degrees on a 40 by 20 ellipse ends at
  // about (14.1, 7.1) from the centre, not on the true diagonal. With y pointing down, positive
  // sweeps run clockwise.
  const double a0 = wide(start) * kRadiansPerDegree;
  const double a1 = (wide(start) + wide(sweep)) * kRadiansPerDegree;
  // cairo_arc raises an end angle below the start by full turns, so a sweep of -90 would come out
  // as 270 degrees the other way round; the negative variant keeps the direction.
  if (sweep >= 0.0f) {
    cairo_arc(cr, 0.0, 0.0, 1.0, a0, a1);
  } else {
    cairo_arc_negative(cr, 0.0, 0.0, 1.0, a0, a1);
  }
  // Must be undone before stroking, because the pen takes its shape from the matrix at that
  // moment. Left in place, a 40 by 10 ellipse would get a pen four times as wide as it is high.
  cairo_set_matrix(cr, &saved);
}

// Treats each wchar_t as a whole code point, as it is on Linux, so surrogates are not paired but
// replaced by U+FFFD, like values past 0x10FFFF. U+00E9 takes the two-byte branch and becomes C3
// A9. A zero character is kept, but callers pass c_str(), so drawing ends there.
std::string utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (const wchar_t wide : text) {
    auto c = static_cast<std::uint32_t>(wide);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Asks for a listing rather than a match, since fontconfig's matching would offer a substitute for
// a missing family and every name would seem installed.
bool familyInstalled(const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// Earlier names win. The result is one of the caller's own pointers, so the names must outlive it,
// as string literals do.
const char* firstInstalled(std::initializer_list<const char*> families) {
  for (const char* family : families) {
    if (familyInstalled(family)) return family;
  }
  return "sans-serif";  // fontconfig's own choice when none of the list exists
}

// GDI+ lays a line of text out with a sixth of the em as padding at the start and the end.
constexpr double kPaddingPerEm = 1.0 / 6.0;

// cairo's simple font selection knows just normal and bold, so Light is expressed through the
// family name alone. The size is in user units and follows the canvas scale.
void selectFont(cairo_t* cr, float size, FontWeight weight) {
  cairo_select_font_face(cr, fontFamilyFor(weight), CAIRO_FONT_SLANT_NORMAL,
                         weight == FontWeight::Bold ? CAIRO_FONT_WEIGHT_BOLD
                                                    : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

class CairoCanvas final : public Canvas {
 public:
  // The context takes its own reference to the surface, which therefore stays alive as long as the
  // canvas does.
  explicit CairoCanvas(cairo_surface_t* target) : cr_(cairo_create(target)) {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);  // GDI+ paths fill alternately
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GOOD);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);  // widths scale
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
  }
  ~CairoCanvas() override { cairo_destroy(cr_); }
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  // cairo_create reports failure through the context's status instead of a null pointer. An error
  // stays with the context and turns later drawing on it into no-ops.
  [[nodiscard]] bool ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

  void save() override {
    cairo_save(cr_);
    ++depth_;
  }
  void restore() override {
    // An unmatched cairo_restore would put the context into a lasting error state, so a surplus
    // call is dropped.
    if (depth_ == 0) return;
    cairo_restore(cr_);
    --depth_;
  }
  void translate(float dx, float dy) override { cairo_translate(cr_, dx, dy); }
  void scale(float sx, float sy) override {
    if (sx != 0.0f && sy != 0.0f) cairo_scale(cr_, sx, sy);  // a singular matrix breaks cairo
  }
  void rotate(float degrees) override { cairo_rotate(cr_, wide(degrees) * kRadiansPerDegree); }
  // Clips only ever shrink, and restore() is the way back to a larger one. A negative size is
  // raised to 0, which clips everything away; cairo would otherwise extend the rectangle to the
  // other side.
  void clipRect(const RectF& rect) override {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.x, rect.y, std::max(rect.width, 0.0f), std::max(rect.height, 0.0f));
    cairo_clip(cr_);
  }
  void clipPath(const Path& path) override {
    replay(path);
    cairo_clip(cr_);
  }

  // Replaces the pixels, alpha included, instead of blending over them. The transform plays no
  // part, but a clip in force still limits the area.
  void clear(Argb color) override {
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    setColor(cr_, color);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  void fillRect(const RectF& rect, const Paint& paint) override {
    if (rect.empty()) return;
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
    fill(paint);
  }
  void fillRoundedRect(const RectF& rect, float radius, const Paint& paint) override {
    if (rect.empty()) return;
    Path path;
    path.roundedRect(rect, std::max(radius, 0.0f));
    fillPath(path, paint);
  }
  void strokeRoundedRect(const RectF& rect, float radius, const Stroke& stroke) override {
    if (rect.empty()) return;
    Path path;
    path.roundedRect(rect, std::max(radius, 0.0f));
    strokePath(path, stroke);
  }
  void fillEllipse(const RectF& bounds, const Paint& paint) override {
    if (bounds.empty()) return;
    Path path;
    path.ellipse(bounds);
    fillPath(path, paint);
  }
  void strokeEllipse(const RectF& bounds, const Stroke& stroke) override {
    if (bounds.empty()) return;
    Path path;
    path.ellipse(bounds);
    strokePath(path, stroke);
  }
  void strokeArc(const RectF& bounds, float startDegrees, float sweepDegrees,
                 const Stroke& stroke) override {
    if (bounds.empty()) return;
    Path path;
    path.arc(bounds, startDegrees, sweepDegrees);
    strokePath(path, stroke);
  }
  void line(PointF from, PointF to, const Stroke& stroke) override {
    const PointF points[] = {from, to};
    polyline(points, stroke);
  }
  void polyline(std::span<const PointF> points, const Stroke& stroke) override {
    // The negated comparison turns away NaN as well as zero and negative widths. Two equal points
    // do pass, and leave a dot under a round cap.
    if (points.size() < 2 || !(stroke.width > 0.0f)) return;
    cairo_new_path(cr_);
    cairo_move_to(cr_, points[0].x, points[0].y);
    for (std::size_t k = 1; k < points.size(); ++k) cairo_line_to(cr_, points[k].x, points[k].y);
    stroke_(stroke);
  }
  void fillPath(const Path& path, const Paint& paint) override {
    if (path.empty()) return;
    replay(path);
    fill(paint);
  }
  void strokePath(const Path& path, const Stroke& stroke) override {
    if (path.empty() || !(stroke.width > 0.0f)) return;
    replay(path);
    stroke_(stroke);
  }

  // The rectangle only positions the line and does not clip it, so text that is too long runs past
  // the edges. Widths are advances, which count trailing spaces.
  void text(std::wstring_view string, const RectF& rect, const TextStyle& style) override {
    if (string.empty() || !(style.size > 0.0f)) return;
    const std::string bytes = utf8(string);
    selectFont(cr_, style.size, style.weight);
    cairo_font_extents_t font{};
    cairo_font_extents(cr_, &font);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr_, bytes.c_str(), &extents);
    // At size 12 the padding is 2 units: near text starts 2 units inside the left edge, far text
    // ends 2 units before the right one, and centred text needs none.
    const double padding = kPaddingPerEm * wide(style.size);
    double x = wide(rect.x) + padding;
    if (style.align == TextAlign::Centre) {
      x = wide(rect.x) + (wide(rect.width) - extents.x_advance) / 2.0;
    } else if (style.align == TextAlign::Far) {
      x = wide(rect.right()) - padding - extents.x_advance;
    }
    // The line box (ascent, descent and gap) centred in the rectangle.
    const double baseline = wide(rect.y) + (wide(rect.height) - font.height) / 2.0 + font.ascent;
    cairo_new_path(cr_);
    cairo_move_to(cr_, x, baseline);
    setColor(cr_, style.color);
    cairo_show_text(cr_, bytes.c_str());
    // Showing text leaves a current point after the last glyph, which a later path could otherwise
    // connect to.
    cairo_new_path(cr_);
  }
  // Gives the bare advance in user units, without the padding that text() adds, so a caller can
  // measure a prefix to find a position within a centred line.
  float measureText(std::wstring_view string, float size, FontWeight weight) override {
    if (string.empty() || !(size > 0.0f)) return 0.0f;
    selectFont(cr_, size, weight);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr_, utf8(string).c_str(), &extents);
    return static_cast<float>(extents.x_advance);
  }
  // Measures the outline alone, without any pen width, by making it the context's path and then
  // discarding that path so the next drawing starts afresh.
  RectF pathBounds(const Path& path) override {
    if (path.empty()) return {};
    replay(path);
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_new_path(cr_);
    return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
            static_cast<float>(y1 - y0)};
  }

  void drawImage(Image& image, const RectF& destination) override {
    // Images of another implementation have no cairo surface to read from and are skipped.
    auto* source = dynamic_cast<CairoImage*>(&image);
    if (!source || destination.empty() || image.width() < 1 || image.height() < 1) return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, destination.x, destination.y, destination.width, destination.height);
    // Needed because cairo_paint fills the whole clip: with padded edges the image's border
    // colours would otherwise spread over the rest of the canvas.
    cairo_clip(cr_);
    cairo_translate(cr_, destination.x, destination.y);
    // The scale is destination units per image pixel, so a 100-pixel-wide image drawn 50 units
    // wide gets 0.5.
    cairo_scale(cr_, wide(destination.width) / image.width(), wide(destination.height) / image.height());
    cairo_set_source_surface(cr_, source->surface(), 0.0, 0.0);
    // Edge pixels keep their colour when scaled instead of fading into the outside.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

 private:
  // cairo_fill uses up the current path, as cairo_stroke does below, so shapes do not pile up
  // between calls.
  void fill(const Paint& paint) {
    setPaint(cr_, paint);
    cairo_fill(cr_);
  }
  void stroke_(const Stroke& stroke) {
    setStroke(cr_, stroke);
    cairo_stroke(cr_);
  }

  // Rebuilds a recorded path under the present transform. Each element points at its first number
  // in one shared array: Move and Line read two, Bezier and Arc six, and Text four (x, y, size,
  // weight).
  void replay(const Path& path) {
    cairo_new_path(cr_);
    const std::span<const float> n = path.numbers();
    for (const Path::Element& e : path.elements()) {
      const float* v = n.data() + e.first;
      switch (e.verb) {
        case Path::Verb::Move:
          cairo_move_to(cr_, v[0], v[1]);
          break;
        case Path::Verb::Line:
          cairo_line_to(cr_, v[0], v[1]);
          break;
        case Path::Verb::Bezier:
          // A Bezier stores two control points and its end, but no start. With no current point it
          // begins at its first control point.
          if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, v[0], v[1]);
          cairo_curve_to(cr_, v[0], v[1], v[2], v[3], v[4], v[5]);
          break;
        case Path::Verb::Arc:
          addArc(cr_, v[0], v[1], v[2], v[3], v[4], v[5]);
          break;
        case Path::Verb::Close:
          cairo_close_path(cr_);
          break;
        case Path::Verb::Text: {
          // The weight travels as a float among the path's numbers, so it comes back through int.
          const auto weight = static_cast<FontWeight>(static_cast<int>(v[3]));
          selectFont(cr_, v[2], weight);
          cairo_font_extents_t font{};
          cairo_font_extents(cr_, &font);
          // The recorded point is the top left of the line, while cairo wants the baseline; the
          // ascent and the starting padding make up the difference.
          cairo_move_to(cr_, wide(v[0]) + kPaddingPerEm * wide(v[2]), wide(v[1]) + font.ascent);
          cairo_text_path(cr_, utf8(path.textOf(e)).c_str());
          break;
        }
      }
    }
  }

  cairo_t* cr_;
  // Counts the open save() calls; clear and drawImage pair cairo's own save and restore and leave
  // it alone.
  int depth_ = 0;
};

}  // namespace

// Both lists are looked up once, on the first call, so fonts installed later go unnoticed until
// the next start. Bold shares the regular family.
const char* fontFamilyFor(FontWeight weight) {
  static const char* const regular =
      firstInstalled({"Segoe UI", "Tahoma", "Liberation Sans", "DejaVu Sans"});
  static const char* const light =
      firstInstalled({"Segoe UI Light", "Segoe UI", "Tahoma", "Liberation Sans", "DejaVu Sans"});
  return weight == FontWeight::Light ? light : regular;
}

PixelRows CairoImage::lockPixels(bool write) {
  // Completes pending cairo drawing, so that the memory handed out holds the current picture.
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  if (!data) return {};
  writing_ = write;
  // cairo counts the stride in bytes and the rows are counted in 4-byte pixels: 400 bytes are 100
  // pixels. Rows may be longer than the width, so step by the stride.
  return {reinterpret_cast<std::uint32_t*>(data), width(), height(),
          cairo_image_surface_get_stride(surface_) / 4};
}

void CairoImage::unlockPixels() {
  // cairo must be told of pixels changed behind its back, or it may go on using cached contents.
  // Read locks skip this.
  if (writing_) cairo_surface_mark_dirty(surface_);
  writing_ = false;
}

std::unique_ptr<Image> CairoCanvasFactory::createImage(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // On failure cairo still returns a surface object, in an error state, so the status is what
    // counts and not the pointer.
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::make_unique<CairoImage>(surface);  // cairo starts it transparent
}

// Returns null for an image that is not a CairoImage or when cairo cannot make a context, so
// callers have to check.
std::unique_ptr<Canvas> CairoCanvasFactory::canvasOn(Image& image) {
  auto* target = dynamic_cast<CairoImage*>(&image);
  if (!target) return nullptr;
  auto canvas = std::make_unique<CairoCanvas>(target->surface());
  if (!canvas->ok()) return nullptr;
  return canvas;
}

}  // namespace orq::qelm
