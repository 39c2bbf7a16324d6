// Which regions of the overlay are drawn again when the editor's look changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/overlay_look.h"
#include "editor/widget_layout.h"
#include "fake_bridge.h"

namespace orq::qelm {
namespace {

// The look of the editor's widgets for a bridge's values, as the editor records it.
OverlayLook lookFor(const test_editor::FakeBridge& bridge, const LayoutState& state = {}) {
  std::vector<Widget> widgets;
  buildWidgets(bridge, state, widgets);
  OverlayLook look;
  look.panels.popup = state.popup;
  look.panels.selectedNode = state.selectedNode;
  for (const Widget& w : widgets) {
    WidgetLook l;
    l.widget = w;
    if (is_known(w.parameter)) l.normalized = bridge.getNormalized(w.parameter);
    look.widgets.push_back(l);
  }
  return look;
}

const Widget* knobOf(const OverlayLook& look, ParameterIndex parameter) {
  for (const WidgetLook& l : look.widgets) {
    if (l.widget.kind == WidgetKind::Knob && l.widget.parameter == parameter) return &l.widget;
  }
  return nullptr;
}

bool covers(const RectF& outer, const RectF& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.right() >= inner.right() &&
         outer.bottom() >= inner.bottom();
}

TEST(OverlayRegions, NothingChangedDrawsNothing) {
  test_editor::FakeBridge bridge;
  const OverlayLook look = lookFor(bridge);
  const auto regions = changedRegions(look, look);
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
    EXPECT_TRUE(inside({knob->centre.x - r, knob->centre.y - r, 2 * r, 2 * r})) << "the pointer";
    EXPECT_TRUE(inside(knob->valueRect)) << "the value text";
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
      l.focused = true;
      l.normalized += 0.1;
    }
  }
  const auto regions = changedRegions(before, after);
  ASSERT_TRUE(regions.has_value());
  ASSERT_EQ(regions->size(), 1u);
  EXPECT_TRUE(covers(regions->front(), drawnBounds(*knobOf(after, index)))) << "the focus ring";
}

// The plot's look for a bridge's values: its curve and handles where the editor draws them.
PlotLook plotFor(const test_editor::FakeBridge& bridge) {
  PlotLook plot;
  compositeCurve(bridge, 48000.0, plot.curve);
  for (std::size_t n = 0; n < kNodeCount; ++n) {
    plot.nodes[n] = nodePosition(bridge, static_cast<int>(n));
    plot.on[n] = bridge.getRaw(nodeOn[n]) >= 0.5f;
  }
  return plot;
}

float area(const RectF& r) { return r.width * r.height; }

TEST(OverlayRegions, PlotChangesRedrawWhatChangedInThePlotOnly) {
  test_editor::FakeBridge bridge;
  bridge.raw[bandSens[1]] = 6.0f;  // band 2 shapes the curve
  OverlayLook before = lookFor(bridge);
  before.plot = plotFor(bridge);
  struct Case {
    const char* what;
    void (*change)(test_editor::FakeBridge&, PlotLook&);
  };
  const Case cases[] = {
      {"a hovered handle", [](test_editor::FakeBridge&, PlotLook& p) { p.hover[3] = 0.5f; }},
      {"the selection", [](test_editor::FakeBridge&, PlotLook& p) { p.selected = 4; }},
      {"the focus ring", [](test_editor::FakeBridge&, PlotLook& p) { p.focused = 1; }},
      {"a band moving", [](test_editor::FakeBridge& b, PlotLook& p) {
         b.raw[nodeFreq[2]] *= 1.5f;
         p = plotFor(b);
       }},
      {"a band switched off", [](test_editor::FakeBridge& b, PlotLook& p) {
         b.raw[nodeOn[2]] = 0.0f;
         p = plotFor(b);
       }},
  };
  for (const Case& c : cases) {
    test_editor::FakeBridge changed = bridge;
    OverlayLook after = before;
    c.change(changed, after.plot);
    const auto regions = changedRegions(before, after);
    ASSERT_TRUE(regions.has_value()) << c.what;
    ASSERT_FALSE(regions->empty()) << c.what;
    float covered = 0.0f;
    for (const RectF& region : *regions) {
      EXPECT_TRUE(covers(kPlotBounds, region)) << c.what;
      covered += area(region);
    }
    EXPECT_LT(covered, area(kPlotBounds)) << c.what << ": less than the whole plot";
    // Everything of the plot is drawn inside the plot's bounds.
    const auto inside = [&](PointF p, float reach) {
      const RectF plot = kPlotBounds;
      const float left = std::max(p.x - reach, plot.x);
      const float top = std::max(p.y - reach, plot.y);
      const RectF drawn{left, top, std::min(p.x + reach, plot.right()) - left,
                        std::min(p.y + reach, plot.bottom()) - top};
      if (drawn.width <= 0.0f || drawn.height <= 0.0f) return true;
      for (const RectF& region : *regions) {
        if (covers(region, drawn)) return true;
      }
      return false;
    };
    for (std::size_t n = 0; n < kNodeCount; ++n) {
      const bool same = before.plot.nodes[n] == after.plot.nodes[n] &&
                        before.plot.hover[n] == after.plot.hover[n] &&
                        before.plot.on[n] == after.plot.on[n] &&
                        (before.plot.selected == static_cast<int>(n)) == (after.plot.selected == static_cast<int>(n)) &&
                        (before.plot.focused == static_cast<int>(n)) == (after.plot.focused == static_cast<int>(n));
      if (same) continue;
      // The glow (4.8 beyond the disc) and the focus ring (5), before and after.
      const auto reach = [&](const PlotLook& p) {
        return 4.0f * p.hover[n] + (p.selected == static_cast<int>(n) ? 12.5f : 10.0f) + 5.0f;
      };
      EXPECT_TRUE(inside(before.plot.nodes[n], reach(before.plot))) << c.what << " handle " << n;
      EXPECT_TRUE(inside(after.plot.nodes[n], reach(after.plot))) << c.what << " handle " << n;
    }
    for (std::size_t l = 0; l < kCurvePointCount; ++l) {
      if (before.plot.curve[l] == after.plot.curve[l]) continue;
      // The stroke and its mitred joints around every moved point.
      EXPECT_TRUE(inside(before.plot.curve[l], 14.0f)) << c.what << " curve point " << l;
      EXPECT_TRUE(inside(after.plot.curve[l], 14.0f)) << c.what << " curve point " << l;
    }
  }
}

TEST(OverlayRegions, APointThatIsNotANumberRedrawsTheWholePlot) {
  test_editor::FakeBridge bridge;
  OverlayLook before = lookFor(bridge);
  before.plot = plotFor(bridge);
  OverlayLook after = before;
  after.plot.nodes[2].y = std::nanf("");
  const auto regions = changedRegions(before, after);
  ASSERT_TRUE(regions.has_value());
  ASSERT_EQ(regions->size(), 1u);
  EXPECT_EQ(regions->front(), kPlotBounds);
}

TEST(OverlayRegions, ChangedWidgetsMerge) {
  test_editor::FakeBridge bridge;
  const OverlayLook before = lookFor(bridge);
  OverlayLook after = before;
  std::optional<std::vector<RectF>> regions;

  // Two neighbouring knobs whose bounds overlap become one region.
  after = before;
  for (WidgetLook& l : after.widgets) {
    if (l.widget.parameter == ParameterIndex::Attack ||
        l.widget.parameter == ParameterIndex::Release) {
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
  quality.popup = 2;
  EXPECT_FALSE(changedRegions(before, lookFor(bridge, quality)).has_value());
  LayoutState band;
  band.selectedNode = 2;
  EXPECT_FALSE(changedRegions(before, lookFor(bridge, band)).has_value());
  OverlayLook shorter = before;
  shorter.widgets.pop_back();
  EXPECT_FALSE(changedRegions(before, shorter).has_value());
  OverlayLook renamed = before;
  renamed.widgets.front().widget.id ^= 1;
  EXPECT_FALSE(changedRegions(before, renamed).has_value());
}

}  // namespace
}  // namespace orq::qelm
