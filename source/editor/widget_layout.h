#pragma once
// Every widget of the editor with its id and rectangle, rebuilt from the parameter values and the
// editor's open tab, selected node and open drop-down list.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/geometry.h"
#include "editor/widget.h"
#include "parameters/node_parameters.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {

class EditorBridge;

// The node tables, by node number (0 low cut, 1...4 bands, 5 high cut), from the parameters'
// own description of the nodes.
namespace detail {
template <class Field>
constexpr std::array<ParameterIndex, kNodeCount> nodeTable(Field field) {
  std::array<ParameterIndex, kNodeCount> table{};
  for (std::size_t n = 0; n < kNodeCount; ++n) table[n] = to_parameter(field(kNodeParameters[n]));
  return table;
}
template <class Field>
constexpr std::array<ParameterIndex, 4> bandTable(Field field) {
  std::array<ParameterIndex, 4> table{};
  for (std::size_t b = 0; b < 4; ++b) table[b] = to_parameter(field(kNodeParameters[b + 1]));
  return table;
}
}  // namespace detail

inline constexpr auto nodeOn = detail::nodeTable([](const NodeParameters& p) { return p.on; });
inline constexpr auto nodeFreq =
    detail::nodeTable([](const NodeParameters& p) { return p.frequency; });
inline constexpr auto nodeQ = detail::nodeTable([](const NodeParameters& p) { return p.q; });
inline constexpr auto nodeBalance =
    detail::nodeTable([](const NodeParameters& p) { return p.balance; });
inline constexpr auto bandSens =
    detail::bandTable([](const NodeParameters& p) { return p.sensitivity; });
inline constexpr auto bandType = detail::bandTable([](const NodeParameters& p) { return p.shape; });
using design::win::nodeColors;
inline constexpr ParameterIndex kLowCutSlope = to_parameter(kNodeParameters[0].shape);
inline constexpr ParameterIndex kHighCutSlope = to_parameter(kNodeParameters[5].shape);
static_assert(nodeOn[0] == ParameterIndex::LowCutOn && nodeFreq[5] == ParameterIndex::HighCutFreq &&
              bandSens[0] == ParameterIndex::Band1Sens && bandType[3] == ParameterIndex::Band4Mode &&
              kLowCutSlope == ParameterIndex::LowCutSlope &&
              kHighCutSlope == ParameterIndex::HighCutSlope);

inline constexpr RectF nodePopupRect{375, 444, 476, 96};
inline constexpr RectF stereoRect{238, 58, 228, 156};
inline constexpr RectF qualityRect{238, 212, 294, 158};
inline constexpr RectF sidechainRect{238, 376, 144, 80};

// Short names of the parameters the editor reads or shows.
namespace layout_parameter {
inline constexpr ParameterIndex bandSoloOn = ParameterIndex::BandSoloOn;
inline constexpr ParameterIndex selectedBand = ParameterIndex::SelectedBand;
inline constexpr ParameterIndex sidechainSoloOn = ParameterIndex::SidechainSoloOn;
inline constexpr ParameterIndex mode = ParameterIndex::Mode;
inline constexpr ParameterIndex depth = ParameterIndex::Depth;
inline constexpr ParameterIndex sharpness = ParameterIndex::Sharpness;
inline constexpr ParameterIndex selectivity = ParameterIndex::Selectivity;
inline constexpr ParameterIndex attack = ParameterIndex::Attack;
inline constexpr ParameterIndex release = ParameterIndex::Release;
inline constexpr ParameterIndex stereoMode = ParameterIndex::StereoMode;
inline constexpr ParameterIndex stereoLink = ParameterIndex::StereoLink;
inline constexpr ParameterIndex stereoBalance = ParameterIndex::StereoBalance;
inline constexpr ParameterIndex offlineOversample = ParameterIndex::OfflineOversample;
inline constexpr ParameterIndex offlineResolution = ParameterIndex::OfflineResolution;
inline constexpr ParameterIndex oversample = ParameterIndex::Oversample;
inline constexpr ParameterIndex resolution = ParameterIndex::Resolution;
inline constexpr ParameterIndex mix = ParameterIndex::Mix;
inline constexpr ParameterIndex trim = ParameterIndex::Trim;
inline constexpr ParameterIndex delta = ParameterIndex::Delta;
inline constexpr ParameterIndex sidechain = ParameterIndex::Sidechain;
}  // namespace layout_parameter

// One entry of the editor-drawn drop-down list.
struct MenuEntry {
  float raw = 0.0f;
  std::wstring text;
};

// The editor state the list depends on besides the parameter values.
struct LayoutState {
  std::int32_t popup = 0;          // 0 none, 1 stereo, 2 quality, 3 sidechain
  std::int32_t selectedNode = -1;  // -1 none, 0...5
  bool menuOpen = false;
  ParameterIndex menuParameter = kNoParameterIndex;
  RectF menuRect;
  const std::vector<MenuEntry>* menuItems = nullptr;
  bool canUndo = false;
  bool canRedo = false;
};

// Screen point of a node handle: its frequency on the x axis, its sensitivity (bands) or 0 dB
// (cuts) on the level axis.
PointF nodePosition(const EditorBridge& bridge, int node);

// Clears out and appends every widget for the current state, in drawing order.
void buildWidgets(const EditorBridge& bridge, const LayoutState& state, std::vector<Widget>& out);

// Tab order groups: the left column, each side tab followed by its open panel, each node handle
// followed by its open panel, the footer knobs, then undo and redo.
namespace tab_group {
inline constexpr std::int32_t left = 0;
constexpr std::int32_t sideTab(int tab) { return 10 * tab; }
constexpr std::int32_t sidePanel(int tab) { return 10 * tab + 1; }
constexpr std::int32_t node(int node) { return 100 + 2 * node; }
constexpr std::int32_t nodePanel(int node) { return 100 + 2 * node + 1; }
inline constexpr std::int32_t footer = 200;
inline constexpr std::int32_t history = 300;
}  // namespace tab_group

// Positions in `widgets` of the widgets Tab visits (enabled, not list entries), in visiting order.
std::vector<std::size_t> tabOrder(const std::vector<Widget>& widgets);

// A parameter of one of the six nodes, which shape the curve.
constexpr bool isNodeParameter(ParameterIndex parameter) {
  return parameter >= ParameterIndex::LowCutOn && parameter <= ParameterIndex::HighCutSlope;
}

// "Selected Band" as a node: rounded half away from zero, negative is -1, capped at 5.
std::int32_t selectedNodeFromRaw(float raw);

}  // namespace orq::qelm
