// Which regions of the overlay are drawn again when the editor's look changes.
#include <gtest/gtest.h>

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
    if (w.parameter < kParameterCount) l.normalized = bridge.getNormalized(w.parameter);
    look.widgets.push_back(l);
  }
  return look;
}

const Widget* knobOf(const OverlayLook& look, unsigned long long parameter) {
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

TEST(OverlayRegions, ATurnedKnobRedrawsItsOwnBoundsOnly) {
  test_editor::FakeBridge bridge;
  const OverlayLook before = lookFor(bridge);
  bridge.raw[static_cast<std::size_t>(ParameterIndex::Sharpness)] = 9.0f;
  const OverlayLook after = lookFor(bridge);
  const auto regions = changedRegions(before, after);
  ASSERT_TRUE(regions.has_value());
  ASSERT_EQ(regions->size(), 1u);
  const Widget* sharpness = knobOf(after, static_cast<std::size_t>(ParameterIndex::Sharpness));
  const Widget* depth = knobOf(after, static_cast<std::size_t>(ParameterIndex::Depth));
  ASSERT_TRUE(sharpness && depth);
  EXPECT_TRUE(covers(regions->front(), drawnBounds(*sharpness)));
  EXPECT_TRUE(covers(drawnBounds(*sharpness), sharpness->valueRect));
  EXPECT_FALSE(regions->front().intersects(kPlotBounds));
  EXPECT_FALSE(regions->front().contains(depth->centre));
}

TEST(OverlayRegions, PlotChangesRedrawThePlotAndChangedWidgetsMerge) {
  test_editor::FakeBridge bridge;
  const OverlayLook before = lookFor(bridge);
  OverlayLook after = before;
  after.plot.hover[2] = 0.5f;
  auto regions = changedRegions(before, after);
  ASSERT_TRUE(regions.has_value());
  ASSERT_EQ(regions->size(), 1u);
  EXPECT_EQ(regions->front(), kPlotBounds);

  // Two neighbouring knobs whose bounds overlap become one region.
  after = before;
  for (WidgetLook& l : after.widgets) {
    if (l.widget.parameter == static_cast<std::size_t>(ParameterIndex::Attack) ||
        l.widget.parameter == static_cast<std::size_t>(ParameterIndex::Release)) {
      l.focused = true;
    }
  }
  regions = changedRegions(before, after);
  ASSERT_TRUE(regions.has_value());
  ASSERT_EQ(regions->size(), 1u);
  for (const auto p : {ParameterIndex::Attack, ParameterIndex::Release}) {
    EXPECT_TRUE(covers(regions->front(), drawnBounds(*knobOf(after, static_cast<std::size_t>(p)))));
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
