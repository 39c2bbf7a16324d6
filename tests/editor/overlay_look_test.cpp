// Which regions of the overlay are drawn again when the editor's look changes.
#include <gtest/gtest.h>

#include <optional>

#include "editor/overlay_look.h"
#include "editor/widget_layout.h"
#include "fake_bridge.h"

namespace orq::qelm {
namespace {

// The look of the editor's widgets for a bridge's values, as the editor records it.
OverlayLook lookFor(const test_editor::FakeBridge& bridge, const LayoutState& state = {}) {
  // Text and focus stay at their defaults here; tests that need them set them on the returned
  // look.
  std::vector<Widget> widgets;
  buildWidgets(bridge, state, widgets);
  OverlayLook look;
  look.panels.popup = state.popup;
  look.panels.selectedNode = state.selectedNode;
  for (const Widget& w : widgets) {
    WidgetLook l;
    l.widget = w;
    // Widgets without a known parameter keep the default normalized value, as there is nothing to
    // ask the bridge for.
    if (is_known(w.parameter)) l.normalized = bridge.getNormalized(w.parameter);
    look.widgets.push_back(l);
  }
  return look;
}

// The pointer refers into the look, so it is valid only while that look lives and its widget list
// is unchanged. Null when no knob has the parameter.
const Widget* knobOf(const OverlayLook& look, ParameterIndex parameter) {
  for (const WidgetLook& l : look.widgets) {
    if (l.widget.kind == WidgetKind::Knob && l.widget.parameter == parameter) return &l.widget;
  }
  return nullptr;
}

// Edges count as inside: a rectangle covers itself, and an inner one of zero size works as a point
// test.
bool covers(const RectF& outer, const RectF& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.right() >= inner.right() &&
         outer.bottom() >= inner.bottom();
}

TEST(OverlayRegions, NothingChangedDrawsNothing) {
  test_editor::FakeBridge bridge;
  const OverlayLook look = lookFor(bridge);
  const auto regions = changedRegions(look, look);
  // An empty list and no list mean different things: empty is nothing to draw, while nullopt asks
  // for the whole overlay.
  ASSERT_TRUE(regions.has_value());
  EXPECT_TRUE(regions->empty());
}

TEST(OverlayRegions, ATurnedKnobRedrawsItsPointerAndValueOnly) {
  for (const auto turned : {ParameterIndex::Sharpness, ParameterIndex::Depth}) {
    test_editor::FakeBridge bridge;
    const OverlayLook before = lookFor(bridge);
    const ParameterIndex index = turned;
    bridge.raw[index] = 9.0f;
    OverlayLook after = lookFor(bridge);
    for (WidgetLook& l : after.widgets) {
      // lookFor does not fill in text, so the new value text is put in by hand; otherwise only the
      // normalized value would differ.
      if (l.widget.parameter == index) l.text = L"9.0";
    }
    const auto regions = changedRegions(before, after);
    ASSERT_TRUE(regions.has_value());
    ASSERT_FALSE(regions->empty());
    const Widget* knob = knobOf(after, index);
    ASSERT_TRUE(knob);
    const auto inside = [&](const RectF& r) {
      for (const RectF& region : *regions) {
        if (covers(region, r)) return true;
      }
      return false;
    };
    const float r = knob->radius;
    // The pointer's area is taken as the square around the knob's circle, with side 2r. Pointer
    // and value may be covered by different regions, but each must fit wholly in one.
    EXPECT_TRUE(inside({knob->centre.x - r, knob->centre.y - r, 2 * r, 2 * r})) << "the pointer";
    EXPECT_TRUE(inside(knob->valueRect)) << "the value text";
    // The upper limit: one oversized region would pass the two checks above, so each region must
    // also stay clear of the plot and of the other widgets.
    for (const RectF& region : *regions) {
      EXPECT_FALSE(region.intersects(kPlotBounds));
      for (const WidgetLook& l : after.widgets) {
        if (l.widget.id != knob->id && l.widget.kind != WidgetKind::MenuItem) {
          EXPECT_FALSE(region.intersects(l.widget.rect)) << "no neighbour is drawn again";
        }
      }
    }
  }
}

TEST(OverlayRegions, AKnobWhoseLookChangedBeyondItsValueRedrawsItsWholeBounds) {
  test_editor::FakeBridge bridge;
  const OverlayLook before = lookFor(bridge);
  OverlayLook after = before;
  const auto index = ParameterIndex::Sharpness;
  for (WidgetLook& l : after.widgets) {
    if (l.widget.parameter == index) {
      // Focus changes together with the value, so the narrow pointer-and-value redraw is not
      // enough. The single region expected below shows that the value change adds no pieces of its
      // own.
      l.focused = true;
      l.normalized += 0.1;
    }
  }
  const auto regions = changedRegions(before, after);
  ASSERT_TRUE(regions.has_value());
  ASSERT_EQ(regions->size(), 1u);
  EXPECT_TRUE(covers(regions->front(), drawnBounds(*knobOf(after, index)))) << "the focus ring";
}

// A plot with a flat curve and its six handles spread along it.
PlotLook flatPlot() {
  PlotLook plot;
  for (std::size_t k = 0; k < kCurvePointCount; ++k) {
    // The points run evenly from x = 226 at the first to 226 + 774 = 1000 at the last.
    plot.curve[k] = {226.0f + 774.0f * static_cast<float>(k) / (kCurvePointCount - 1), 300.0f};
  }
  for (std::size_t n = 0; n < kNodeCount; ++n) {
    // Handles sit 120 apart, at x = 300, 420, 540 and so on, far enough that redrawing one need
    // not touch the next.
    plot.nodes[n] = {300.0f + 120.0f * static_cast<float>(n), 300.0f};
    plot.on[n] = true;
  }
  return plot;
}

// The rectangle must lie within a single region; being covered by several together does not count.
bool anyCovers(const std::vector<RectF>& regions, const RectF& r) {
  for (const RectF& region : regions) {
    if (covers(region, r)) return true;
  }
  return false;
}

bool anyHolds(const std::vector<RectF>& regions, PointF p) {
  return anyCovers(regions, {p.x, p.y, 0.0f, 0.0f});
}

TEST(OverlayRegions, PlotChangesRedrawOnlyAroundWhatMoved) {
  const auto handle = [](PointF p) {
    const float r = kHandleReach - 1.0f;  // everything but the anti-aliasing unit
    return RectF{p.x - r, p.y - r, 2 * r, 2 * r};
  };
  const PlotLook before = flatPlot();

  PlotLook hovered = before;
  // Only handle 2, at x = 540, changes; its neighbours at 420 and 660 must stay out of the
  // regions.
  hovered.hover[2] = 0.5f;
  std::vector<RectF> regions;
  changedPlotRegions(before, hovered, regions);
  EXPECT_TRUE(anyCovers(regions, handle(before.nodes[2])));
  EXPECT_FALSE(anyHolds(regions, before.nodes[1]));
  EXPECT_FALSE(anyHolds(regions, before.nodes[3]));

  // A node dragged: its old and new places, and the part of the curve that rose with it.
  PlotLook dragged = before;
  // Handle 4 moves from (780, 300) to (700, 200).
  dragged.nodes[4] = {700.0f, 200.0f};
  // The moved stretch is a ramp: point 60 rises by 1 to y = 299 and point 80 by 21 to y = 279.
  for (std::size_t k = 60; k <= 80; ++k) dragged.curve[k].y = 300.0f - static_cast<float>(k - 59);
  regions.clear();
  changedPlotRegions(before, dragged, regions);
  EXPECT_TRUE(anyCovers(regions, handle(before.nodes[4])));
  EXPECT_TRUE(anyCovers(regions, handle(dragged.nodes[4])));
  // Points 59 and 81 did not move, but the segments joining them to 60 and 80 did, so the redraw
  // must reach one point past each end.
  for (std::size_t k = 59; k <= 81; ++k) {
    EXPECT_TRUE(anyHolds(regions, before.curve[k])) << "old point " << k;
    EXPECT_TRUE(anyHolds(regions, dragged.curve[k])) << "new point " << k;
  }
  // A square around point 79, at y = 280, reaching one unit less than kCurveReach on each side, as
  // the handle check does with kHandleReach.
  const RectF stroke{dragged.curve[79].x - kCurveReach + 1, dragged.curve[79].y - kCurveReach + 1,
                     2 * kCurveReach - 2, 2 * kCurveReach - 2};
  EXPECT_TRUE(anyCovers(regions, stroke)) << "the stroke's reach around a moved point";
  // The still parts of the curve on both sides of the ramp, and a handle that did not move, must
  // be left alone.
  EXPECT_FALSE(anyHolds(regions, before.curve[20]));
  EXPECT_FALSE(anyHolds(regions, before.curve[140]));
  EXPECT_FALSE(anyHolds(regions, before.nodes[0]));

  // A canvas that cannot redraw a curve in parts gets the whole plot.
  regions.clear();
  changedPlotRegions(before, dragged, regions, CurveRedraw::Whole);
  EXPECT_TRUE(anyCovers(regions, kPlotBounds));
  regions.clear();
  // The hovered look has the same curve as before, so even CurveRedraw::Whole must keep to the
  // handle.
  changedPlotRegions(before, hovered, regions, CurveRedraw::Whole);
  EXPECT_FALSE(anyHolds(regions, before.nodes[3])) << "a still curve is not redrawn";

  // Through the look of the whole editor, the plot's regions are all there is to draw.
  test_editor::FakeBridge bridge;
  OverlayLook editorBefore = lookFor(bridge);
  editorBefore.plot = before;
  // Copying keeps panels and widgets identical, so any region returned can come only from the
  // plot.
  OverlayLook editorAfter = editorBefore;
  editorAfter.plot = dragged;
  const auto all = changedRegions(editorBefore, editorAfter);
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(anyCovers(*all, handle(dragged.nodes[4])));
  // The limit is widened by kHandleReach because a handle centred near the plot's edge is drawn
  // partly outside it.
  for (const RectF& r : *all) EXPECT_TRUE(covers(kPlotBounds.inflated(kHandleReach, kHandleReach), r));
}

TEST(OverlayRegions, ChangedWidgetsWithOverlappingBoundsMerge) {
  test_editor::FakeBridge bridge;
  const OverlayLook before = lookFor(bridge);
  OverlayLook after = before;
  std::optional<std::vector<RectF>> regions;
  // Two neighbouring knobs whose bounds overlap become one region.
  after = before;
  for (WidgetLook& l : after.widgets) {
    if (l.widget.parameter == ParameterIndex::Attack ||
        l.widget.parameter == ParameterIndex::Release) {
      // Focus alone makes each knob redraw its whole bounds; without merging there would be two
      // overlapping regions.
      l.focused = true;
    }
  }
  regions = changedRegions(before, after);
  ASSERT_TRUE(regions.has_value());
  ASSERT_EQ(regions->size(), 1u);
  for (const auto p : {ParameterIndex::Attack, ParameterIndex::Release}) {
    EXPECT_TRUE(covers(regions->front(), drawnBounds(*knobOf(after, p))));
  }
}

TEST(OverlayRegions, PanelsOrTheWidgetSetChangingRedrawsEverything) {
  test_editor::FakeBridge bridge;
  const OverlayLook before = lookFor(bridge);
  LayoutState quality;
  // Each case below alters one thing from the same starting look: the popup, the selected node,
  // the number of widgets, then a widget's identity.
  quality.popup = 2;
  EXPECT_FALSE(changedRegions(before, lookFor(bridge, quality)).has_value());
  LayoutState band;
  band.selectedNode = 2;
  EXPECT_FALSE(changedRegions(before, lookFor(bridge, band)).has_value());
  OverlayLook shorter = before;
  shorter.widgets.pop_back();
  EXPECT_FALSE(changedRegions(before, shorter).has_value());
  OverlayLook renamed = before;
  // Flipping the lowest bit always gives a different id, for example 6 becomes 7, while the widget
  // count stays the same. Equal counts alone must not let the two lists be compared pair by pair.
  renamed.widgets.front().widget.id ^= 1;
  EXPECT_FALSE(changedRegions(before, renamed).has_value());
}

}  // namespace
}  // namespace orq::qelm
