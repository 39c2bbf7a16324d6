#include "editor/overlay_look.h"

#include <algorithm>
#include <cmath>

namespace orq::qelm {
namespace {

// Past this share of the editor's area, one full redraw costs less than the regions: a widget
// that meets two regions is drawn twice.
constexpr float kMostOfTheEditor = 0.9f * 1000.0f * 614.0f;

bool drawnByWidgetPass(const Widget& w) {
  // Node handles belong to the plot, menu entries to the open list.
  return w.kind != WidgetKind::Node && w.kind != WidgetKind::MenuItem;
}

// Regions closer than this are merged: each is widened by a device pixel of margin when drawn,
// and two that met there would draw their shared pixels twice (down to half scale).
constexpr float kMergeGap = 4.0f;

// Merges regions that intersect or nearly meet until none do, so no pixel is drawn twice.
void mergeOverlapping(std::vector<RectF>& regions) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < regions.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        if (regions[i].inflated(kMergeGap / 2, kMergeGap / 2)
                .intersects(regions[j].inflated(kMergeGap / 2, kMergeGap / 2))) {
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

// What a handle may touch: its largest glow, its rim and its focus ring, with room for
// anti-aliasing.
RectF handleBounds(const PlotLook& plot, std::size_t node) {
  const bool selected = static_cast<std::int32_t>(node) == plot.selected;
  const float reach = 4.0f * plot.hover[node] + (selected ? 12.5f : 10.0f) + 7.0f;
  const PointF p = plot.nodes[node];
  return {p.x - reach, p.y - reach, 2 * reach, 2 * reach};
}

bool sameHandle(const PlotLook& a, const PlotLook& b, std::size_t node) {
  const auto n = static_cast<std::int32_t>(node);
  return a.nodes[node] == b.nodes[node] && a.hover[node] == b.hover[node] &&
         a.on[node] == b.on[node] && (a.selected == n) == (b.selected == n) &&
         (a.focused == n) == (b.focused == n);
}

// The curve's stroke reaches half its width beside a segment and up to its mitre limit (ten
// half-widths) beyond a joint; neighbouring segments share those joints.
constexpr float kCurveReach = 16.0f;
constexpr std::size_t kJointReach = 4;  // points either side whose stroke may reach a point's x

void addChangedCurve(const CurvePoints& before, const CurvePoints& after, std::vector<RectF>& out) {
  std::size_t l = 0;
  while (l < kCurvePointCount) {
    if (before[l] == after[l]) {
      ++l;
      continue;
    }
    std::size_t last = l;
    while (last + 1 < kCurvePointCount && !(before[last + 1] == after[last + 1])) ++last;
    const std::size_t from = l > kJointReach ? l - kJointReach : 0;
    const std::size_t to = std::min(last + kJointReach, kCurvePointCount - 1);
    RectF span{after[from].x, after[from].y, 0, 0};
    for (std::size_t k = from; k <= to; ++k) {
      for (const PointF& p : {before[k], after[k]}) {
        span = span.united({p.x, p.y, 0.001f, 0.001f});
      }
    }
    out.push_back(span.inflated(kCurveReach, kCurveReach));
    l = last + 1;
  }
}

// The parts of the plot whose look changed: the changed spans of the curve and the handles that
// moved or changed their look, each kept inside the plot.
void addChangedPlot(const PlotLook& before, const PlotLook& after, std::vector<RectF>& out) {
  std::vector<RectF> parts;
  addChangedCurve(before.curve, after.curve, parts);
  for (std::size_t n = 0; n < kNodeCount; ++n) {
    if (sameHandle(before, after, n)) continue;
    parts.push_back(handleBounds(before, n));
    parts.push_back(handleBounds(after, n));
  }
  for (const RectF& part : parts) {
    if (!std::isfinite(part.x + part.y + part.width + part.height)) {
      out.push_back(kPlotBounds);  // a point that is not a number may have been drawn anywhere
      continue;
    }
    const float left = std::max(part.x, kPlotBounds.x);
    const float top = std::max(part.y, kPlotBounds.y);
    const float right = std::min(part.right(), kPlotBounds.right());
    const float bottom = std::min(part.bottom(), kPlotBounds.bottom());
    if (left < right && top < bottom) out.push_back({left, top, right - left, bottom - top});
  }
}

}  // namespace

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

std::optional<std::vector<RectF>> changedRegions(const OverlayLook& drawn, const OverlayLook& now) {
  if (!(drawn.panels == now.panels) || drawn.widgets.size() != now.widgets.size()) {
    return std::nullopt;
  }
  std::vector<RectF> regions;
  if (!(drawn.plot == now.plot)) addChangedPlot(drawn.plot, now.plot, regions);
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
  float area = 0.0f;
  for (const RectF& r : regions) area += r.width * r.height;
  if (area > kMostOfTheEditor) return std::nullopt;
  return regions;
}

}  // namespace orq::qelm
