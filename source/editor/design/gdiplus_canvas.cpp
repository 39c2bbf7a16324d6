#include "editor/design/gdiplus_canvas.h"

#include <cmath>
#include <vector>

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
      if (paint.stopCount == 0) break;
      const std::size_t last = paint.stopCount - 1;
      b.linear = lineBrush({paint.from.x, paint.from.y}, {paint.to.x, paint.to.y},
                           paint.stops[0].color, paint.stops[last].color);
      const bool plain =
          paint.stopCount == 2 && paint.stops[0].position == 0.0f && paint.stops[1].position == 1.0f;
      if (b.linear && !plain) {
        Gdiplus::ARGB colors[Paint::kMaxStops];
        float positions[Paint::kMaxStops];
        for (std::size_t k = 0; k < paint.stopCount; ++k) {
          colors[k] = paint.stops[k].color;
          positions[k] = paint.stops[k].position;
        }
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
  if (!(stroke.width > 0.0f)) return p;
  if (stroke.paint.kind == Paint::Kind::Solid) {
    p.pen = pen(stroke.paint.color, stroke.width);
  } else {
    p.brush = brushFor(stroke.paint);
    if (p.brush.get()) p.pen = brushPen(p.brush.get(), stroke.width);
  }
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
  const auto current = [&]() {
    if (figureHasPoints) flat::GdipGetPathLastPoint(p, &start);
    return start;
  };
  for (const qelm::Path::Element& e : shape.elements()) {
    const float* n = v.data() + e.first;
    switch (e.verb) {
      case qelm::Path::Verb::Move:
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
        flat::GdipAddPathArc(p, n[0], n[1], n[2], n[3], n[4], n[5]);
        figureHasPoints = true;
        break;
      case qelm::Path::Verb::Close:
        if (figureHasPoints) {
          flat::GdipGetPathLastPoint(p, &start);
          flat::GdipClosePathFigure(p);
        }
        figureHasPoints = false;
        break;
      case qelm::Path::Verb::Text: {
        const auto weight = static_cast<FontWeight>(static_cast<int>(n[3]));
        const FontFamily family = fontFamily(weight == FontWeight::Light);
        StringFormat format = stringFormat(Gdiplus::StringFormatFlagsNoWrap |
                                           Gdiplus::StringFormatFlagsNoClip);
        if (!family || !format) break;
        // Trailing spaces count, and no padding before the first glyph.
        flat::GdipSetStringFormatFlags(format.get(), 0x5804);
        const std::wstring_view text = shape.textOf(e);
        const Gdiplus::RectF origin(n[0], n[1], 0, 0);
        flat::GdipAddPathString(p, text.data(), static_cast<INT>(text.size()), family.get(),
                                weight == FontWeight::Bold ? Gdiplus::FontStyleBold
                                                           : Gdiplus::FontStyleRegular,
                                n[2], &origin, format.get());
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
  Gdiplus::GpPointF p(x, y);
  flat::GdipTransformPoints(g, Gdiplus::CoordinateSpaceDevice, Gdiplus::CoordinateSpaceWorld, &p, 1);
  return p;
}

bool whole(float v) { return std::fabs(v - std::round(v)) < 1e-3f; }

class GdiplusCanvas final : public qelm::Canvas {
 public:
  GdiplusCanvas(Graphics owned, Gdiplus::GpGraphics* graphics, GdiplusTextCache* cache)
      : owned_(std::move(owned)), g_(graphics), cache_(cache) {
    flat::GdipSetCompositingMode(g_, Gdiplus::CompositingModeSourceOver);
    flat::GdipSetSmoothingMode(g_, Gdiplus::SmoothingModeAntiAlias);
    flat::GdipSetPixelOffsetMode(g_, Gdiplus::PixelOffsetModeHighQuality);
    flat::GdipSetTextRenderingHint(g_, Gdiplus::TextRenderingHintAntiAliasGridFit);
  }

  void save() override {
    Gdiplus::GraphicsState state = 0;
    flat::GdipSaveGraphics(g_, &state);
    saved_.push_back(state);
  }
  void restore() override {
    if (saved_.empty()) return;
    flat::GdipRestoreGraphics(g_, saved_.back());
    saved_.pop_back();
  }
  void translate(float dx, float dy) override {
    flat::GdipTranslateWorldTransform(g_, dx, dy, Gdiplus::MatrixOrderPrepend);
  }
  void scale(float sx, float sy) override {
    flat::GdipScaleWorldTransform(g_, sx, sy, Gdiplus::MatrixOrderPrepend);
  }
  void rotate(float degrees) override {
    flat::GdipRotateWorldTransform(g_, degrees, Gdiplus::MatrixOrderPrepend);
  }
  void clipRect(const RectF& r) override {
    flat::GdipSetClipRect(g_, r.x, r.y, r.width, r.height, Gdiplus::CombineModeIntersect);
  }
  void clipPath(const qelm::Path& shape) override {
    if (const Path p = gdiplusPath(shape)) {
      flat::GdipSetClipPath(g_, p.get(), Gdiplus::CombineModeIntersect);
    }
  }
  void clear(qelm::Argb color) override {
    Gdiplus::CompositingMode mode = Gdiplus::CompositingModeSourceOver;
    flat::GdipGetCompositingMode(g_, &mode);
    flat::GdipSetCompositingMode(g_, Gdiplus::CompositingModeSourceCopy);
    flat::GdipGraphicsClear(g_, color);
    flat::GdipSetCompositingMode(g_, mode);
  }

  void fillRect(const RectF& r, const Paint& paint) override {
    if (emptyRect(r)) return;
    const AnyBrush b = brushFor(paint);
    if (b.get()) flat::GdipFillRectangle(g_, b.get(), r.x, r.y, r.width, r.height);
  }
  void fillRoundedRect(const RectF& r, float radius, const Paint& paint) override {
    if (emptyRect(r)) return;
    qelm::Path shape;
    shape.roundedRect(r, radius);
    fillPath(shape, paint);
  }
  void strokeRoundedRect(const RectF& r, float radius, const Stroke& stroke) override {
    if (emptyRect(r)) return;
    qelm::Path shape;
    shape.roundedRect(r, radius);
    strokePath(shape, stroke);
  }
  void fillEllipse(const RectF& r, const Paint& paint) override {
    if (emptyRect(r)) return;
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
    if (emptyRect(r)) return;
    const AnyPen p = penFor(stroke);
    if (p.pen) flat::GdipDrawEllipse(g_, p.pen.get(), r.x, r.y, r.width, r.height);
  }
  void strokeArc(const RectF& r, float start, float sweep, const Stroke& stroke) override {
    if (emptyRect(r)) return;
    const AnyPen p = penFor(stroke);
    if (p.pen) flat::GdipDrawArc(g_, p.pen.get(), r.x, r.y, r.width, r.height, start, sweep);
  }
  void line(PointF from, PointF to, const Stroke& stroke) override {
    const AnyPen p = penFor(stroke);
    if (p.pen) flat::GdipDrawLine(g_, p.pen.get(), from.x, from.y, to.x, to.y);
  }
  void polyline(std::span<const PointF> points, const Stroke& stroke) override {
    if (points.size() < 2) return;
    const AnyPen p = penFor(stroke);
    if (!p.pen) return;
    static_assert(sizeof(PointF) == sizeof(Gdiplus::PointF));
    flat::GdipDrawLines(g_, p.pen.get(), reinterpret_cast<const Gdiplus::PointF*>(points.data()),
                        static_cast<INT>(points.size()));
  }
  void fillPath(const qelm::Path& shape, const Paint& paint) override {
    if (shape.empty()) return;
    const AnyBrush b = brushFor(paint);
    const Path p = gdiplusPath(shape);
    if (b.get() && p) flat::GdipFillPath(g_, b.get(), p.get());
  }
  void strokePath(const qelm::Path& shape, const Stroke& stroke) override {
    if (shape.empty()) return;
    const AnyPen pen = penFor(stroke);
    const Path p = gdiplusPath(shape);
    if (pen.pen && p) flat::GdipDrawPath(g_, pen.pen.get(), p.get());
  }

  void text(std::wstring_view string, const RectF& rect, const qelm::TextStyle& style) override {
    Font ownFont;
    StringFormat ownFormat;
    Gdiplus::GpFont* f = textFont(style.weight, style.size, ownFont);
    Gdiplus::GpStringFormat* format = textFormat(Gdiplus::StringFormatFlagsNoWrap, ownFormat);
    const SolidBrush brush = solidBrush(style.color);
    if (!f || !format || !brush) return;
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
    const Gdiplus::RectF layout(0, 0, 1000, 100);
    Gdiplus::RectF bounds;
    flat::GdipMeasureString(g_, string.data(), static_cast<INT>(string.size()), f, &layout, format,
                            &bounds, nullptr, nullptr);
    return bounds.Width;
  }
  RectF pathBounds(const qelm::Path& shape) override {
    const Path p = gdiplusPath(shape);
    Gdiplus::RectF b;
    if (!p || flat::GdipGetPathWorldBounds(p.get(), &b, nullptr, nullptr) != Gdiplus::Ok) return {};
    return {b.X, b.Y, b.Width, b.Height};
  }

  void drawImage(qelm::Image& image, const RectF& d) override {
    auto* source = dynamic_cast<GdiplusImage*>(&image);
    if (!source || !source->bitmap() || emptyRect(d)) return;
    // An image landing pixel for pixel on the device is copied, not resampled: the same pixels
    // as the smooth filter gives there, at a fraction of its cost.
    const Gdiplus::PointF topLeft = onDevice(g_, d.x, d.y);
    const Gdiplus::PointF bottomRight = onDevice(g_, d.right(), d.bottom());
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
    if (oneToOne) flat::GdipSetInterpolationMode(g_, mode);
  }

 private:
  // The cached object, or one made for this call and held in own.
  Gdiplus::GpFont* textFont(FontWeight weight, float size, Font& own) {
    if (cache_) return cache_->font(weight, size);
    own = fontFor(weight, size);
    return own.get();
  }
  Gdiplus::GpStringFormat* textFormat(int flags, StringFormat& own) {
    if (cache_) return cache_->format(flags);
    own = stringFormat(flags);
    return own.get();
  }

  Graphics owned_;
  Gdiplus::GpGraphics* g_;
  GdiplusTextCache* cache_;
  std::vector<Gdiplus::GraphicsState> saved_;
};

}  // namespace

Gdiplus::GpFont* GdiplusTextCache::font(FontWeight weight, float size) {
  const std::pair<int, float> key{static_cast<int>(weight), size};
  auto found = fonts_.find(key);
  if (found == fonts_.end()) {
    Font made = fontFor(weight, size);
    if (!made) return nullptr;
    found = fonts_.emplace(key, std::move(made)).first;
  }
  return found->second.get();
}

Gdiplus::GpStringFormat* GdiplusTextCache::format(int flags) {
  auto found = formats_.find(flags);
  if (found == formats_.end()) {
    StringFormat made = stringFormat(flags);
    if (!made) return nullptr;
    found = formats_.emplace(flags, std::move(made)).first;
  }
  return found->second.get();
}

void GdiplusTextCache::clear() {
  fonts_.clear();
  formats_.clear();
}

qelm::PixelRows GdiplusImage::lockPixels(bool write) {
  if (!bitmap_) return {};
  const Gdiplus::Rect all(0, 0, width_, height_);
  const UINT mode = write ? (Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite)
                          : Gdiplus::ImageLockModeRead;
  if (flat::GdipBitmapLockBits(bitmap_.get(), &all, mode, PixelFormat32bppPARGB, &locked_) !=
      Gdiplus::Ok) {
    return {};
  }
  return {static_cast<std::uint32_t*>(locked_.Scan0), static_cast<int>(locked_.Width),
          static_cast<int>(locked_.Height), static_cast<std::ptrdiff_t>(locked_.Stride / 4)};
}

void GdiplusImage::unlockPixels() { flat::GdipBitmapUnlockBits(bitmap_.get(), &locked_); }

std::unique_ptr<qelm::Image> GdiplusCanvasFactory::createImage(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  Bitmap b = bitmap(width, height);
  if (!b) return nullptr;
  return std::make_unique<GdiplusImage>(std::move(b), width, height);
}

std::unique_ptr<qelm::Canvas> GdiplusCanvasFactory::canvasOn(qelm::Image& image) {
  auto* target = dynamic_cast<GdiplusImage*>(&image);
  if (!target || !target->bitmap()) return nullptr;
  Graphics g = graphicsOn(target->bitmap());
  if (!g) return nullptr;
  Gdiplus::GpGraphics* raw = g.get();
  return std::make_unique<GdiplusCanvas>(std::move(g), raw, &text_);
}

std::unique_ptr<qelm::Canvas> canvasOnGraphics(Gdiplus::GpGraphics* graphics) {
  if (!graphics) return nullptr;
  return std::make_unique<GdiplusCanvas>(Graphics{}, graphics, nullptr);
}

}  // namespace orq::design::win
