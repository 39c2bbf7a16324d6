#include "editor/overlay_look.h"

#include <algorithm>

namespace orq::qelm {
namespace {

// Past this share of the editor's area, one full redraw costs less than the regions: a widget
// that meets two regions is drawn twice.
constexpr float kMostOfTheEditor = 0.9f * 1000.0f * 614.0f;

bool drawnByWidgetPass(const Widget& w) {
  // Node handles belong to the plot, menu entries to the open list.
  return w.kind != WidgetKind::Node && w.kind != WidgetKind::MenuItem;
}

float area(const RectF& r) { return r.width * r.height; }

// Whether drawing the rectangle holding both costs no more pixels than drawing each.
bool worthJoining(const RectF& a, const RectF& b) {
  return area(a.united(b)) <= area(a) + area(b);
}

// Merges intersecting regions while the merged one costs no more than the two apart, so a pixel
// is seldom drawn twice and a long diagonal change does not become one large rectangle.
void mergeOverlapping(std::vector<RectF>& regions) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < regions.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        if (regions[i].intersects(regions[j]) && worthJoining(regions[i], regions[j])) {
          regions[i] = regions[i].united(regions[j]);
          regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          break;
        }
      }
    }
  }
}

// Only the value of a cached-face knob changed: its pointer, which stays inside the face, and its
// value text move; its caption, ticks and neighbours stay as they are.
bool onlyTurned(const WidgetLook& before, const WidgetLook& after) {
  if (after.widget.kind != WidgetKind::Knob || after.widget.nodeStyle || !(after.widget.radius > 0.0f)) {
    return false;
  }
  WidgetLook same = after;
  same.normalized = before.normalized;
  same.text = before.text;
  return same == before;
}

RectF around(PointF p, float reach) { return {p.x - reach, p.y - reach, 2 * reach, 2 * reach}; }

}  // namespace

void changedPlotRegions(const PlotLook& drawn, const PlotLook& now, std::vector<RectF>& regions,
                        CurveRedraw curve) {
  // The curve and the handles are drawn clipped to the plot.
  const auto insidePlot = [](const RectF& r) -> std::optional<RectF> {
    const float left = std::max(r.x, kPlotBounds.x);
    const float top = std::max(r.y, kPlotBounds.y);
    const float right = std::min(r.right(), kPlotBounds.right());
    const float bottom = std::min(r.bottom(), kPlotBounds.bottom());
    if (!(left < right && top < bottom)) return std::nullopt;
    return RectF{left, top, right - left, bottom - top};
  };
  const auto addInsidePlot = [&](const RectF& r) {
    if (const auto inside = insidePlot(r)) regions.push_back(*inside);
  };
  if (curve == CurveRedraw::Whole && !(drawn.curve == now.curve)) {
    regions.push_back(kPlotBounds);
    return;  // the handles lie inside it
  }
  // Each changed segment, old and new, with the stroke's reach; neighbours are gathered into one
  // region while that costs no more pixels than apart, so a steep part of the curve gives a chain
  // of small regions rather than one tall one.
  std::optional<RectF> chunk;
  for (std::size_t k = 0; k + 1 < kCurvePointCount; ++k) {
    if (!(drawn.curve[k] == now.curve[k]) || !(drawn.curve[k + 1] == now.curve[k + 1])) {
      PointF low = drawn.curve[k];
      PointF high = low;
      for (const PointF p : {drawn.curve[k + 1], now.curve[k], now.curve[k + 1]}) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
      }
      const std::optional<RectF> segment = insidePlot(
          RectF{low.x, low.y, high.x - low.x, high.y - low.y}.inflated(kCurveReach, kCurveReach));
      if (!segment) continue;  // wholly outside the plot
      if (chunk && worthJoining(*chunk, *segment)) {
        chunk = chunk->united(*segment);
        continue;
      }
      if (chunk) regions.push_back(*chunk);
      chunk = segment;
    } else if (chunk) {
      regions.push_back(*chunk);
      chunk.reset();
    }
  }
  if (chunk) regions.push_back(*chunk);
  for (std::size_t n = 0; n < kNodeCount; ++n) {
    const auto m = static_cast<std::int32_t>(n);
    const bool same = drawn.nodes[n] == now.nodes[n] && drawn.hover[n] == now.hover[n] &&
                      drawn.on[n] == now.on[n] &&
                      (drawn.selected == m) == (now.selected == m) &&
                      (drawn.focused == m) == (now.focused == m);
    if (same) continue;
    addInsidePlot(around(drawn.nodes[n], kHandleReach));
    addInsidePlot(around(now.nodes[n], kHandleReach));
  }
}

std::array<RectF, 2> turnedBounds(const Widget& w) {
  const float reach = w.radius + 2.0f;
  return {RectF{w.centre.x - reach, w.centre.y - reach, 2 * reach, 2 * reach},
          w.valueRect.inflated(12.0f, 5.0f)};
}

RectF drawnBounds(const Widget& w) {
  RectF bounds = w.rect.united(w.labelRect).united(w.valueRect);
  if (w.kind == WidgetKind::Knob && w.radius > 0.0f) {
    const float face = w.nodeStyle ? 23.0f : 1.9f * w.radius;
    bounds = bounds.united({w.centre.x - face, w.centre.y - face, 2 * face, 2 * face});
  }
  return bounds.inflated(12.0f, 5.0f);
}

std::optional<std::vector<RectF>> changedRegions(const OverlayLook& drawn, const OverlayLook& now,
                                                 CurveRedraw curve) {
  if (!(drawn.panels == now.panels) || drawn.widgets.size() != now.widgets.size()) {
    return std::nullopt;
  }
  std::vector<RectF> regions;
  if (!(drawn.plot == now.plot)) changedPlotRegions(drawn.plot, now.plot, regions, curve);
  for (std::size_t i = 0; i < now.widgets.size(); ++i) {
    const WidgetLook& before = drawn.widgets[i];
    const WidgetLook& after = now.widgets[i];
    if (before.widget.id != after.widget.id || before.widget.kind != after.widget.kind) {
      return std::nullopt;
    }
    if (!drawnByWidgetPass(after.widget) || before == after) continue;
    if (onlyTurned(before, after)) {
      for (const RectF& r : turnedBounds(after.widget)) regions.push_back(r);
      continue;
    }
    regions.push_back(drawnBounds(before.widget));
    regions.push_back(drawnBounds(after.widget));
  }
  mergeOverlapping(regions);
  float total = 0.0f;
  for (const RectF& r : regions) total += area(r);
  if (total > kMostOfTheEditor) return std::nullopt;
  return regions;
}

}  // namespace orq::qelm
