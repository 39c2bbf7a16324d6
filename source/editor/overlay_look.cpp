#include "editor/overlay_look.h"

namespace orq::qelm {
namespace {

// Past this share of the editor's area, one full redraw costs less than the regions: a widget
// that meets two regions is drawn twice.
constexpr float kMostOfTheEditor = 0.9f * 1000.0f * 614.0f;

bool drawnByWidgetPass(const Widget& w) {
  // Node handles belong to the plot, menu entries to the open list.
  return w.kind != WidgetKind::Node && w.kind != WidgetKind::MenuItem;
}

// Merges intersecting regions until none intersect, so no pixel is drawn twice.
void mergeOverlapping(std::vector<RectF>& regions) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < regions.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        if (regions[i].intersects(regions[j])) {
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
  if (!(drawn.plot == now.plot)) regions.push_back(kPlotBounds);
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
