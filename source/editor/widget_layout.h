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
constexpr std::array<unsigned long long, kNodeCount> nodeTable(Field field) {
  std::array<unsigned long long, kNodeCount> table{};
  for (std::size_t n = 0; n < kNodeCount; ++n) table[n] = field(kNodeParameters[n]);
  return table;
}
template <class Field>
constexpr std::array<unsigned long long, 4> bandTable(Field field) {
  std::array<unsigned long long, 4> table{};
  for (std::size_t b = 0; b < 4; ++b) table[b] = field(kNodeParameters[b + 1]);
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
inline constexpr unsigned long long kLowCutSlope = kNodeParameters[0].shape;
inline constexpr unsigned long long kHighCutSlope = kNodeParameters[5].shape;
static_assert(nodeOn[0] == 9 && nodeFreq[5] == 40 && bandSens[0] == 16 && bandType[3] == 37 &&
              kLowCutSlope == 13 && kHighCutSlope == 42);

inline constexpr RectF nodePopupRect{375, 444, 476, 96};
inline constexpr RectF stereoRect{238, 58, 228, 156};
inline constexpr RectF qualityRect{238, 212, 294, 158};
inline constexpr RectF sidechainRect{238, 376, 144, 80};

// Parameters the editor reads or shows by index, from the parameter table.
namespace layout_parameter {
inline constexpr unsigned long long bandSoloOn = to_index(ParameterIndex::BandSoloOn);
inline constexpr unsigned long long selectedBand = to_index(ParameterIndex::SelectedBand);
inline constexpr unsigned long long sidechainSoloOn = to_index(ParameterIndex::SidechainSoloOn);
inline constexpr unsigned long long mode = to_index(ParameterIndex::Mode);
inline constexpr unsigned long long depth = to_index(ParameterIndex::Depth);
inline constexpr unsigned long long sharpness = to_index(ParameterIndex::Sharpness);
inline constexpr unsigned long long selectivity = to_index(ParameterIndex::Selectivity);
inline constexpr unsigned long long attack = to_index(ParameterIndex::Attack);
inline constexpr unsigned long long release = to_index(ParameterIndex::Release);
inline constexpr unsigned long long stereoMode = to_index(ParameterIndex::StereoMode);
inline constexpr unsigned long long stereoLink = to_index(ParameterIndex::StereoLink);
inline constexpr unsigned long long stereoBalance = to_index(ParameterIndex::StereoBalance);
inline constexpr unsigned long long offlineOversample = to_index(ParameterIndex::OfflineOversample);
inline constexpr unsigned long long offlineResolution = to_index(ParameterIndex::OfflineResolution);
inline constexpr unsigned long long oversample = to_index(ParameterIndex::Oversample);
inline constexpr unsigned long long resolution = to_index(ParameterIndex::Resolution);
inline constexpr unsigned long long mix = to_index(ParameterIndex::Mix);
inline constexpr unsigned long long trim = to_index(ParameterIndex::Trim);
inline constexpr unsigned long long delta = to_index(ParameterIndex::Delta);
inline constexpr unsigned long long sidechain = to_index(ParameterIndex::Sidechain);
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
  unsigned long long menuParameter = kNoWidgetParameter;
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
constexpr bool isNodeParameter(unsigned long long index) {
  return index >= to_index(ParameterIndex::LowCutOn) && index <= to_index(ParameterIndex::HighCutSlope);
}

// "Selected Band" as a node: rounded half away from zero, negative is -1, capped at 5.
std::int32_t selectedNodeFromRaw(float raw);

}  // namespace orq::qelm
