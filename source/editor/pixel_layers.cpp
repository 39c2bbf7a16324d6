#include "editor/pixel_layers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace orq::qelm {
namespace {

// Each of the four 8-bit channels times weight / 255, rounded.
std::uint32_t scaleChannels(std::uint32_t pixel, std::uint32_t weight) {
  std::uint32_t rb = (pixel & 0x00FF00FFu) * weight + 0x00800080u;
  std::uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * weight + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  return rb | (ag << 8);
}

// a * weight + b * (256 - weight) / 256 per channel, weight 0...256.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t rest = 256 - weight;
  const std::uint32_t rb = ((a & 0x00FF00FFu) * weight + (b & 0x00FF00FFu) * rest) >> 8;
  const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * weight + ((b >> 8) & 0x00FF00FFu) * rest) >> 8;
  return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// The outline's height at base x, walking its segments left to right: the segment index only
// moves forward, so a column sweep costs one pass over the outline.
class OutlineWalker {
 public:
  explicit OutlineWalker(std::span<const PointF> outline)
      : points_(outline), segments_((outline.size() - 1) / 3) {}

  [[nodiscard]] float left() const { return points_.front().x; }
  [[nodiscard]] float right() const { return points_[3 * segments_].x; }

  float heightAt(float x) {
    while (segment_ + 1 < segments_ && x > points_[3 * segment_ + 3].x) ++segment_;
    const PointF* p = points_.data() + 3 * segment_;
    const float span = p[3].x - p[0].x;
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

std::uint32_t gradientColour(const ReductionArea& area, float y) {
  const float span = area.gradientBottom - area.gradientTop;
  const float t = span != 0.0f ? std::clamp((y - area.gradientTop) / span, 0.0f, 1.0f) : 0.0f;
  return mix(area.bottomColor, area.topColor, static_cast<std::uint32_t>(std::lround(t * 256.0f)));
}

}  // namespace

void clearLayer(PixelRows target) {
  for (int y = 0; y < target.height; ++y) {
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

std::uint32_t overPixel(std::uint32_t overlay, std::uint32_t target) {
  const std::uint32_t alpha = overlay >> 24;
  if (alpha == 0) return target;
  return alpha == 255 ? overlay : overlay + scaleChannels(target, 255 - alpha);
}

bool layOver(ConstPixelRows overlay, PixelRows target) {
  if (!overlay.sameSize(target.width, target.height)) return false;
  for (int y = 0; y < target.height; ++y) {
    const std::uint32_t* from = overlay.row(y);
    std::uint32_t* to = target.row(y);
    for (int x = 0; x < target.width; ++x) {
      if (from[x] != 0) to[x] = overPixel(from[x], to[x]);
    }
  }
  return true;
}

std::size_t fillReductionArea(const ReductionArea& area, ConstPixelRows background,
                              ConstPixelRows overlay, PixelRows target) {
  const float s = area.scale;
  if (area.outline.size() < 4 || !(s > 0.0f) || !std::isfinite(s)) return 0;
  if (!background.sameSize(target.width, target.height) ||
      !overlay.sameSize(target.width, target.height)) {
    return 0;
  }
  OutlineWalker walker(area.outline);

  const int columnBegin = std::max(0, firstCentreAtOrAfter(std::max(area.clip.x, walker.left()) * s));
  const int columnEnd = std::min(target.width, firstCentreAtOrAfter(area.clip.right() * s));
  const int rowBegin = std::max(0, firstCentreAtOrAfter(area.clip.y * s));
  const int rowEnd = std::min(target.height, firstCentreAtOrAfter(area.clip.bottom() * s));
  const float bottom = area.bottom * s;
  if (columnBegin >= columnEnd || rowBegin >= rowEnd) return 0;

  std::vector<std::uint32_t> rowColour(static_cast<std::size_t>(rowEnd - rowBegin));
  for (int j = rowBegin; j < rowEnd; ++j) {
    rowColour[static_cast<std::size_t>(j - rowBegin)] =
        gradientColour(area, (static_cast<float>(j) + 0.5f) / s);
  }

  // Each column's top edge at four points across it, in device rows (a point outside the
  // outline's x span covers nothing), and the rows it covers alike at every inside point.
  constexpr int kSamples = 4;
  struct Column {
    std::array<float, kSamples> top;
    int first = 0;  // the first row the area reaches
    int solid = 0;  // rows solid...solidEnd are covered alike by every inside point
    int solidEnd = 0;
    std::uint32_t solidWeight = 0;
  };
  std::vector<Column> columns(static_cast<std::size_t>(columnEnd - columnBegin));
  const float left = walker.left();
  const float right = walker.right();
  const int solidEnd = std::min(rowEnd, static_cast<int>(std::floor(bottom)));
  int firstRow = rowEnd;
  for (int i = columnBegin; i < columnEnd; ++i) {
    Column& column = columns[static_cast<std::size_t>(i - columnBegin)];
    int inside = 0;
    float highest = bottom;
    float lowest = -1.0f;
    for (int k = 0; k < kSamples; ++k) {
      const float x = (static_cast<float>(i) + (static_cast<float>(k) + 0.5f) / kSamples) / s;
      float& y = column.top[static_cast<std::size_t>(k)];
      y = bottom;
      if (x < left || x > right) continue;
      y = walker.heightAt(x) * s;
      highest = std::min(highest, y);
      lowest = std::max(lowest, y);
      ++inside;
    }
    if (inside == 0) {
      column.first = rowEnd;
      continue;
    }
    column.first = std::max(rowBegin, static_cast<int>(std::floor(highest)));
    column.solid = std::max(column.first, static_cast<int>(std::ceil(lowest)));
    column.solidEnd = solidEnd;
    column.solidWeight =
        static_cast<std::uint32_t>(static_cast<float>(inside) * (256.0f / kSamples) + 0.5f);
    firstRow = std::min(firstRow, column.first);
  }

  // Row by row, so the three layers are read and written in memory order.
  std::size_t touched = 0;
  for (int j = firstRow; j < rowEnd; ++j) {
    const std::uint32_t colour = rowColour[static_cast<std::size_t>(j - rowBegin)];
    const std::uint32_t* below = background.row(j);
    const std::uint32_t* above = overlay.row(j);
    std::uint32_t* out = target.row(j);
    const float rowTop = static_cast<float>(j);
    const float rowBottom = std::min(rowTop + 1.0f, bottom);
    for (int i = columnBegin; i < columnEnd; ++i) {
      const Column& column = columns[static_cast<std::size_t>(i - columnBegin)];
      if (j < column.first) continue;
      std::uint32_t weight = column.solidWeight;
      if (j < column.solid || j >= column.solidEnd) {
        float covered = 0.0f;
        for (const float y : column.top) {
          covered += std::clamp(rowBottom - std::max(rowTop, y), 0.0f, 1.0f);
        }
        weight = static_cast<std::uint32_t>(covered * (256.0f / kSamples) + 0.5f);
      }
      if (weight == 0) continue;
      const std::uint32_t under = weight >= 256 ? colour : mix(colour, below[i], weight);
      out[i] = overPixel(above[i], under);
      ++touched;
    }
  }
  return touched;
}

}  // namespace orq::qelm
