#pragma once
// What the editor's overlay layer shows, reduced to comparable values: the plot's curve and
// handles, the open panels and every widget with the state it is drawn from. Comparing the look
// drawn last with the look now tells which regions of the overlay to draw again, so turning one
// knob redraws that knob instead of the whole editor.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/geometry.h"
#include "editor/plot_shapes.h"
#include "editor/widget.h"
#include "editor/widget_layout.h"

namespace orq::qelm {

// A widget and everything its drawing reads besides its own fields.
struct WidgetLook {
  Widget widget;
  bool dark = false;     // drawn in the node panel's dark style
  bool focused = false;  // carries the keyboard focus bar
  bool hovered = false;  // a tab under the mouse
  double normalized = 0.0;
  std::wstring text;       // the value text
  float sidechain = 0.0f;  // the sidechain switch, which colours its tab
  std::int32_t node = -1;  // the selected node, whose colour a node-panel knob wears

  bool operator==(const WidgetLook&) const = default;
};

struct PlotLook {
  CurvePoints curve{};
  std::array<PointF, kNodeCount> nodes{};
  std::array<float, kNodeCount> hover{};
  std::array<bool, kNodeCount> on{};
  std::int32_t selected = -1;
  std::int32_t focused = -1;  // the node wearing the focus ring

  bool operator==(const PlotLook&) const = default;
};

struct PanelLook {
  std::int32_t popup = 0;
  std::int32_t selectedNode = -1;
  bool menuOpen = false;
  RectF menuRect;
  std::vector<std::wstring> menuTexts;
  std::int32_t menuHover = 0;
  bool menuInNodePanel = false;
  float menuCurrent = 0.0f;  // the value the list marks

  bool operator==(const PanelLook&) const = default;
};

struct OverlayLook {
  PlotLook plot;
  PanelLook panels;
  std::vector<WidgetLook> widgets;
};

// Everything the plot's overlay content (grid overlay, curve, handles, bottom line) may touch.
inline constexpr RectF kPlotBounds{224.0f, 61.0f, 778.0f, 492.0f};

// The width of the node curve's stroke, and how far from its points the stroke can reach: half
// its width at the mitre limit (10 half-widths) of a sharp joint, and a unit of anti-aliasing.
inline constexpr float kCurveStrokeWidth = 2.8f;
inline constexpr float kCurveReach = 0.5f * kCurveStrokeWidth * 10.0f + 1.0f;
// How far a node handle's drawing can reach from its centre: the largest radius (hovered and
// selected), with the focus ring outside it, and a unit of anti-aliasing.
inline constexpr float kHandleLargestRadius = 4.0f + 12.5f;
inline constexpr float kHandleReach = kHandleLargestRadius + 4.0f + 1.0f + 1.0f;

// How a changed curve is drawn again: around the runs of segments that moved, or all of it (for a
// canvas that does not draw a polyline's parts alike whatever changed elsewhere).
enum class CurveRedraw { InParts, Whole };

// The regions of the plot to draw again to turn its look `drawn` into `now`: around each run of
// changed curve segments (old and new), or the whole plot when the curve is redrawn whole, and
// around each handle whose look changed (old and new places). Unchanged parts of the curve and
// other handles inside those regions are drawn again with them.
void changedPlotRegions(const PlotLook& drawn, const PlotLook& now, std::vector<RectF>& regions,
                        CurveRedraw curve = CurveRedraw::InParts);

// Everything a widget's drawing may touch: its rectangles, its knob face and focus bar, with room
// for value texts wider than their box and for anti-aliasing.
RectF drawnBounds(const Widget& widget);

// What a knob with a cached face changes when only its value does: the face's circle, which holds
// the pointer, and the value text (with the same room as above).
std::array<RectF, 2> turnedBounds(const Widget& widget);

// The regions, in base units, to draw again to turn the overlay of `drawn` into that of `now`;
// empty when nothing changed. Nothing (draw it all again) when the panels or the set of widgets
// changed, or when the regions would cover most of the editor anyway.
std::optional<std::vector<RectF>> changedRegions(const OverlayLook& drawn, const OverlayLook& now,
                                                 CurveRedraw curve = CurveRedraw::InParts);

}  // namespace orq::qelm
