/*
 * Composites the editor's frame from a background, an opaque gradient fill under a curved outline,
 * and an overlay laid on top, working directly on premultiplied 32-bit pixels.
 * ReductionShape::layOut turns the outline into per-column edge samples and per-row colours;
 * weightAt then gives the fill's share of a pixel in 256ths, which both painting routes use. A
 * frame is either painted through paint, or brought from one shape to another by laying out the
 * new shape, asking it for changedSince the old one, and passing those spans to its paintSpans.
 * Covered pixels are rebuilt from the background and overlay and not from the frame, so repainting
 * them does not accumulate.
 */
#include "editor/pixel_layers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <xsimd/xsimd.hpp>

namespace orq::qelm {
namespace {

// Each of the four 8-bit channels times weight / 255, rounded.
std::uint32_t scaleChannels(std::uint32_t pixel, std::uint32_t weight) {
  // Two channels share one word, 16 bits apart. The largest product, 255 * 255 + 128 = 65153,
  // still fits its 16 bits, so nothing carries into the neighbour. Adding the high byte back
  // before the shift turns division by 256 into rounded division by 255: 200 at weight 128 gives
  // 25728, then 25828 >> 8 = 100.
  std::uint32_t rb = (pixel & 0x00FF00FFu) * weight + 0x00800080u;
  std::uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * weight + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  return rb | (ag << 8);
}

// a * weight + b * (256 - weight) / 256 per channel, weight 0...256.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  // A weight above 256 would wrap this unsigned difference. Since both weights sum to 256, a
  // channel reaches at most 255 * 256 = 65280 and cannot spill into its neighbour. The fraction is
  // dropped: 255 mixed with 0 at weight 128 gives 127.
  const std::uint32_t rest = 256 - weight;
  const std::uint32_t rb = ((a & 0x00FF00FFu) * weight + (b & 0x00FF00FFu) * rest) >> 8;
  const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * weight + ((b >> 8) & 0x00FF00FFu) * rest) >> 8;
  return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// The outline's height at base x, walking its segments left to right: the segment index only
// moves forward, so a column sweep costs one pass over the outline.
class OutlineWalker {
 public:
  // Needs at least one point, because size() - 1 is unsigned, and four for a whole segment; layOut
  // returns early below four. Points after the last whole segment are ignored: eight points give
  // two segments, as seven do.
  explicit OutlineWalker(std::span<const PointF> outline)
      : points_(outline), segments_((outline.size() - 1) / 3) {}

  [[nodiscard]] float left() const { return points_.front().x; }
  [[nodiscard]] float right() const { return points_[3 * segments_].x; }

  // Successive calls must not decrease x, since the segment index is not moved back.
  float heightAt(float x) {
    while (segment_ + 1 < segments_ && x > points_[3 * segment_ + 3].x) ++segment_;
    const PointF* p = points_.data() + 3 * segment_;
    const float span = p[3].x - p[0].x;
    // A segment with no width takes its end point's height, which also avoids dividing by zero.
    const float t = span > 0.0f ? std::clamp((x - p[0].x) / span, 0.0f, 1.0f) : 1.0f;
    const float u = 1.0f - t;
    return u * u * u * p[0].y + 3.0f * u * u * t * p[1].y + 3.0f * u * t * t * p[2].y +
           t * t * t * p[3].y;
  }

 private:
  std::span<const PointF> points_;
  std::size_t segments_;
  std::size_t segment_ = 0;
};

// The first device index whose pixel centre lies at or after edge (in device units).
int firstCentreAtOrAfter(float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); }

// Takes y in base units, not device rows. A gradient of zero height gives topColor throughout;
// otherwise t becomes a mix weight of 0 to 256, so halfway down is 128.
std::uint32_t gradientColour(const ReductionArea& area, float y) {
  const float span = area.gradientBottom - area.gradientTop;
  const float t = span != 0.0f ? std::clamp((y - area.gradientTop) / span, 0.0f, 1.0f) : 0.0f;
  return mix(area.bottomColor, area.topColor, static_cast<std::uint32_t>(std::lround(t * 256.0f)));
}

}  // namespace

void clearLayer(PixelRows target) {
  for (int y = 0; y < target.height; ++y) {
    // Cleared row by row because the stride may be larger than the width; pixels between rows are
    // left as they are.
    std::memset(target.row(y), 0, static_cast<std::size_t>(target.width) * sizeof(std::uint32_t));
  }
}

bool copyLayer(ConstPixelRows from, PixelRows to) {
  if (!from.sameSize(to.width, to.height)) return false;
  for (int y = 0; y < to.height; ++y) {
    std::memcpy(to.row(y), from.row(y), static_cast<std::size_t>(to.width) * sizeof(std::uint32_t));
  }
  return true;
}

// The plain addition relies on premultiplied input: with no colour channel above its alpha, the
// overlay and the scaled target sum to at most 255 per channel. An overlay pixel of zero alpha
// leaves the target unchanged, whatever its colour bits hold.
std::uint32_t overPixel(std::uint32_t overlay, std::uint32_t target) {
  const std::uint32_t alpha = overlay >> 24;
  if (alpha == 0) return target;
  return alpha == 255 ? overlay : overlay + scaleChannels(target, 255 - alpha);
}

bool layOver(ConstPixelRows overlay, PixelRows target) {
  if (!overlay.sameSize(target.width, target.height)) return false;
  // overPixel on a batch of pixels at once: each channel times (255 - alpha) fits 16 bits, so
  // both halves of a pixel's red-blue and alpha-green pairs are scaled in 16-bit lanes.
  using Pixels = xsimd::batch<std::uint32_t>;
  using Lanes = xsimd::batch<std::uint16_t>;
  constexpr int kBatch = static_cast<int>(Pixels::size);
  const Pixels pairMask(0x00FF00FFu);
  const Pixels opaque(255u);
  const Lanes rounding(static_cast<std::uint16_t>(0x80));
  for (int y = 0; y < target.height; ++y) {
    const std::uint32_t* from = overlay.row(y);
    std::uint32_t* to = target.row(y);
    int x = 0;
    for (; x + kBatch <= target.width; x += kBatch) {
      const Pixels above = Pixels::load_unaligned(from + x);
      const Pixels below = Pixels::load_unaligned(to + x);
      const Pixels alpha = above >> 24;
      const Pixels rest = opaque - alpha;
      // The inverse alpha is copied into both 16-bit halves so that one lane multiplication scales
      // both channels of a pair.
      const auto weight = xsimd::bitwise_cast<Lanes>(rest | (rest << 16));
      auto rb = xsimd::bitwise_cast<Lanes>(below & pairMask) * weight + rounding;
      auto ag = xsimd::bitwise_cast<Lanes>((below >> 8) & pairMask) * weight + rounding;
      rb = (rb + (rb >> 8)) >> 8;
      ag = (ag + (ag >> 8)) >> 8;
      const Pixels scaled = xsimd::bitwise_cast<Pixels>(rb) | (xsimd::bitwise_cast<Pixels>(ag) << 8);
      // Keeps the target wherever alpha is zero, as overPixel does; the sum alone would add any
      // colour bits left in such a pixel. Opaque pixels need no case of their own, because their
      // scaled target is zero.
      xsimd::select(alpha == Pixels(0u), below, above + scaled).store_unaligned(to + x);
    }
    // The pixels left over when the width is not a multiple of the batch size go one at a time, by
    // the same arithmetic.
    for (; x < target.width; ++x) {
      if (from[x] != 0) to[x] = overPixel(from[x], to[x]);
    }
  }
  return true;
}

// Lays out a fresh shape on each call and paints without restore, so pixels outside the area must
// already show the overlay over the background.
std::size_t fillReductionArea(const ReductionArea& area, ConstPixelRows background,
                              ConstPixelRows overlay, PixelRows target) {
  if (!background.sameSize(target.width, target.height) ||
      !overlay.sameSize(target.width, target.height)) {
    return 0;
  }
  ReductionShape shape;
  shape.layOut(area, target.width, target.height);
  return shape.paint(background, overlay, target, {0, 0, target.width, target.height}, false);
}

DeviceRect DeviceRect::within(const DeviceRect& o) const {
  const int left = std::max(x, o.x);
  const int top = std::max(y, o.y);
  const int r = std::min(right(), o.right());
  const int b = std::min(bottom(), o.bottom());
  // Rectangles that merely touch share no pixel. Returning the all-zero rectangle makes such
  // results compare equal.
  if (left >= r || top >= b) return {};
  return {left, top, r - left, b - top};
}

DeviceRect DeviceRect::united(const DeviceRect& o) const {
  // Empty rectangles are skipped because a default one sits at the origin and would stretch the
  // union to it. This lets changedSince start from an empty rectangle.
  if (o.empty()) return *this;
  if (empty()) return o;
  const int left = std::min(x, o.x);
  const int top = std::min(y, o.y);
  return {left, top, std::max(right(), o.right()) - left, std::max(bottom(), o.bottom()) - top};
}

// Zero width is what laidOut tests, and equal row limits make empty() true. geometry_ keeps its
// old values, so comparableWith checks laidOut before comparing geometry.
void ReductionShape::clear() {
  width_ = height_ = 0;
  columnBegin_ = columnEnd_ = rowBegin_ = rowEnd_ = solidEnd_ = firstRow_ = 0;
  rowColour_.clear();
  columns_.clear();
}

void ReductionShape::layOut(const ReductionArea& area, int frameWidth, int frameHeight) {
  clear();
  const float s = area.scale;
  // Written as a negated comparison so that a NaN scale is rejected too; the shape then stays
  // cleared.
  if (!(s > 0.0f) || !std::isfinite(s) || frameWidth < 1 || frameHeight < 1) return;
  width_ = frameWidth;
  height_ = frameHeight;
  geometry_ = area;
  // The span does not own its points, so keeping it could leave a dangling view once the caller's
  // outline is gone.
  geometry_.outline = {};
  columnBegin_ = std::max(0, firstCentreAtOrAfter(area.clip.x * s));
  // Ranges are half-open, and the end is held at or after the beginning so that the vector sizes
  // below cannot go negative. A clip edge at 15.0 device pixels includes column 15, whose centre
  // is 15.5; an edge at 15.6 starts at column 16.
  columnEnd_ = std::max(columnBegin_, std::min(frameWidth, firstCentreAtOrAfter(area.clip.right() * s)));
  rowBegin_ = std::max(0, firstCentreAtOrAfter(area.clip.y * s));
  rowEnd_ = std::max(rowBegin_, std::min(frameHeight, firstCentreAtOrAfter(area.clip.bottom() * s)));
  bottom_ = area.bottom * s;
  // A row that the bottom edge cuts through is left out of the solid rows and measured instead.
  // With bottom_ at 100.4, solidEnd_ is 100, and row 100 under four inside samples gets weight
  // 102.
  solidEnd_ = std::min(rowEnd_, static_cast<int>(std::floor(bottom_)));
  firstRow_ = rowEnd_;
  Column nothing;
  // Samples placed on the bottom edge cover nothing, so columns the outline does not reach need no
  // separate flag.
  nothing.top.fill(bottom_);
  nothing.first = rowEnd_;
  columns_.assign(static_cast<std::size_t>(columnEnd_ - columnBegin_), nothing);
  rowColour_.resize(static_cast<std::size_t>(rowEnd_ - rowBegin_));
  for (int j = rowBegin_; j < rowEnd_; ++j) {
    rowColour_[static_cast<std::size_t>(j - rowBegin_)] =
        gradientColour(area, (static_cast<float>(j) + 0.5f) / s);
  }
  // Leaves after the geometry and row colours are set, so this empty shape can still be compared
  // with a filled one of the same geometry.
  if (area.outline.size() < 4) return;

  // Each column's top edge at four points across it, in device rows (a point outside the
  // outline's x span covers nothing), and the rows it covers alike at every inside point.
  OutlineWalker walker(area.outline);
  const float left = walker.left();
  const float right = walker.right();
  const int outlineBegin = std::max(columnBegin_, firstCentreAtOrAfter(std::max(area.clip.x, left) * s));
  for (int i = outlineBegin; i < columnEnd_; ++i) {
    Column& column = columns_[static_cast<std::size_t>(i - columnBegin_)];
    int inside = 0;
    float highest = bottom_;
    float lowest = -1.0f;
    for (int k = 0; k < kSamples; ++k) {
      // Samples lie at 1/8, 3/8, 5/8 and 7/8 of the column. Both loops move x rightwards, as the
      // walker requires.
      const float x = (static_cast<float>(i) + (static_cast<float>(k) + 0.5f) / kSamples) / s;
      float& y = column.top[static_cast<std::size_t>(k)];
      y = bottom_;
      if (x < left || x > right) continue;
      y = walker.heightAt(x) * s;
      highest = std::min(highest, y);
      lowest = std::max(lowest, y);
      ++inside;
    }
    if (inside == 0) continue;
    column.first = std::max(rowBegin_, static_cast<int>(std::floor(highest)));
    // From this row down, every inside sample's edge is at or above the row's top, so coverage no
    // longer depends on the edge.
    column.solid = std::max(column.first, static_cast<int>(std::ceil(lowest)));
    // Each inside sample is worth 64, so three of four give 192 and the fill stays partly
    // transparent all the way down at the outline's ends.
    column.solidWeight =
        static_cast<std::uint32_t>(static_cast<float>(inside) * (256.0f / kSamples) + 0.5f);
    firstRow_ = std::min(firstRow_, column.first);
  }
}

bool ReductionShape::sameGeometry(const ReductionShape& o) const {
  const ReductionArea& a = geometry_;
  const ReductionArea& b = o.geometry_;
  return width_ == o.width_ && height_ == o.height_ && a.bottom == b.bottom && a.clip == b.clip &&
         a.scale == b.scale && a.topColor == b.topColor && a.bottomColor == b.bottomColor &&
         a.gradientTop == b.gradientTop && a.gradientBottom == b.gradientBottom;
}

const ReductionShape::Column* ReductionShape::columnAt(int i) const {
  if (i < columnBegin_ || i >= columnEnd_) return nullptr;
  return &columns_[static_cast<std::size_t>(i - columnBegin_)];
}

// Rows in the solid range take the stored weight; others add up how much of the row lies below
// each sample's edge. Four edges at 10.25 cover 0.75 of row 10 each, giving 3 * 64 = 192.
std::uint32_t ReductionShape::weightAt(const Column& column, int j) const {
  if (j < column.first || j >= rowEnd_) return 0;
  if (j >= column.solid && j < solidEnd_) return column.solidWeight;
  const float rowTop = static_cast<float>(j);
  const float rowBottom = std::min(rowTop + 1.0f, bottom_);
  float covered = 0.0f;
  for (const float y : column.top) covered += std::clamp(rowBottom - std::max(rowTop, y), 0.0f, 1.0f);
  return static_cast<std::uint32_t>(covered * (256.0f / kSamples) + 0.5f);
}

std::uint32_t ReductionShape::pixelAt(const Column* column, int j, std::uint32_t below,
                                      std::uint32_t above) const {
  const std::uint32_t weight = column ? weightAt(*column, j) : 0;
  // Also protects the colour lookup below: a nonzero weight occurs only for rows within rowBegin_
  // to rowEnd_, which rowColour_ covers.
  if (weight == 0) return overPixel(above, below);
  const std::uint32_t colour = rowColour_[static_cast<std::size_t>(j - rowBegin_)];
  return overPixel(above, weight >= 256 ? colour : mix(colour, below, weight));
}

std::size_t ReductionShape::paint(ConstPixelRows background, ConstPixelRows overlay,
                                  PixelRows target, const DeviceRect& window, bool restore) const {
  if (!laidOut() || !target.sameSize(width_, height_) ||
      !background.sameSize(width_, height_) || !overlay.sameSize(width_, height_)) {
    return 0;
  }
  const DeviceRect inside = window.within({0, 0, width_, height_});
  // Starts at the highest row any column reaches, so rows above the whole outline are not tested
  // for coverage. An empty shape yields an empty rectangle here, and restore then rewrites the
  // entire window.
  const DeviceRect area = inside.within({columnBegin_, firstRow_, columnEnd_ - columnBegin_,
                                         rowEnd_ - firstRow_});
  if (restore) {
    // Everything of the window the area misses shows the layers alone.
    for (int j = inside.y; j < inside.bottom(); ++j) {
      const std::uint32_t* below = background.row(j);
      const std::uint32_t* above = overlay.row(j);
      std::uint32_t* out = target.row(j);
      const bool rowInArea = j >= area.y && j < area.bottom();
      for (int i = inside.x; i < inside.right(); ++i) {
        if (rowInArea && i >= area.x && i < area.right()) continue;
        out[i] = overPixel(above[i], below[i]);
      }
    }
  }
  // Row by row, so the three layers are read and written in memory order.
  std::size_t touched = 0;
  for (int j = area.y; j < area.bottom(); ++j) {
    const std::uint32_t colour = rowColour_[static_cast<std::size_t>(j - rowBegin_)];
    const std::uint32_t* below = background.row(j);
    const std::uint32_t* above = overlay.row(j);
    std::uint32_t* out = target.row(j);
    for (int i = area.x; i < area.right(); ++i) {
      const Column& column = columns_[static_cast<std::size_t>(i - columnBegin_)];
      const std::uint32_t weight = weightAt(column, j);
      if (weight == 0) {
        // Inside the bounding rectangle but above this column's edge; the first restore pass
        // skipped the rectangle, so these pixels are restored here.
        if (restore) out[i] = overPixel(above[i], below[i]);
        continue;
      }
      const std::uint32_t under = weight >= 256 ? colour : mix(colour, below[i], weight);
      out[i] = overPixel(above[i], under);
      ++touched;
    }
  }
  return touched;
}

// Expects shapes for which comparableWith holds, and does not check it. Both span vectors are
// resized to the frame width and zeroed, so earlier contents do not matter.
DeviceRect ReductionShape::changedSince(const ReductionShape& before, std::vector<int>& spanTop,
                                        std::vector<int>& spanBottom) const {
  // The columns of whichever shape is laid out; both have the same when both are.
  const ReductionShape& frame = laidOut() ? *this : before;
  spanTop.assign(static_cast<std::size_t>(frame.width_), 0);
  spanBottom.assign(static_cast<std::size_t>(frame.width_), 0);
  DeviceRect changed;
  for (int i = frame.columnBegin_; i < frame.columnEnd_; ++i) {
    const Column* now = columnAt(i);
    const Column* was = before.columnAt(i);
    const bool reachesNow = now && now->first < rowEnd_;
    const bool reachedBefore = was && was->first < before.rowEnd_;
    if (!reachesNow && !reachedBefore) continue;
    if (reachesNow && reachedBefore && *now == *was) continue;
    int top = 0;
    int bottom = 0;
    if (reachesNow && reachedBefore && now->solidWeight == was->solidWeight) {
      // Below both edges the two cover every row alike.
      top = std::min(now->first, was->first);
      // Only the rows between the two edges differ. If one column has first 40 and solid 43 and
      // the other 50 and 52, the span is rows 40 up to but not including 52.
      bottom = std::max(now->solid, was->solid);
    } else {
      top = std::min(reachesNow ? now->first : frame.rowEnd_,
                     reachedBefore ? was->first : frame.rowEnd_);
      // With different solid weights, or the area present in only one shape, the difference runs
      // down to the clip's last row.
      bottom = frame.rowEnd_;
    }
    if (top >= bottom) continue;
    spanTop[static_cast<std::size_t>(i)] = top;
    spanBottom[static_cast<std::size_t>(i)] = bottom;
    changed = changed.united({i, top, 1, bottom - top});
  }
  return changed;
}

void ReductionShape::paintSpans(ConstPixelRows background, ConstPixelRows overlay,
                                PixelRows target, const DeviceRect& window,
                                std::span<const int> spanTop, std::span<const int> spanBottom) const {
  // Compares the layers with the target and not with width_, which is zero for a cleared shape;
  // that shape must still be able to erase the old area.
  if (!background.sameSize(target.width, target.height) ||
      !overlay.sameSize(target.width, target.height)) {
    return;
  }
  const DeviceRect inside = window.within({0, 0, target.width, target.height});
  for (int j = inside.y; j < inside.bottom(); ++j) {
    const std::uint32_t* below = background.row(j);
    const std::uint32_t* above = overlay.row(j);
    std::uint32_t* out = target.row(j);
    for (int i = inside.x; i < inside.right(); ++i) {
      const auto at = static_cast<std::size_t>(i);
      // spanBottom must be at least as long as spanTop, since only the latter's size is tested.
      if (at >= spanTop.size() || j < spanTop[at] || j >= spanBottom[at]) continue;
      // Columns outside the shape give null and show the layers alone, which removes fill left by
      // the earlier shape.
      out[i] = pixelAt(columnAt(i), j, below[i], above[i]);
    }
  }
}

}  // namespace orq::qelm
