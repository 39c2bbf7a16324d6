/*
 * Builds the editor's widget list from the parameter values and the layout state, and derives node
 * positions, Tab order and the selected node. buildWidgets empties the list and refills it through
 * Builder, which stamps the current Tab group on what it adds. The order of steps matters: handles
 * must be in the list before an open side panel can disable them, and menu entries come last.
 * tabOrder later works on the finished list, sorting by group and keeping list order within a
 * group.
 */
#include "editor/widget_layout.h"

#include <algorithm>
#include <cmath>

#include "editor/display_mapping.h"
#include "editor/editor_bridge.h"

namespace orq::qelm {
namespace {

using design::win::ColorRole;

// Appends widgets to a list owned by the caller and reads current values through the bridge. It
// holds references to both, so they must outlive it. The group is sticky: it applies to later
// additions until group is called again.
class Builder {
 public:
  Builder(const EditorBridge& bridge, std::vector<Widget>& out) : bridge_(bridge), out_(out) {}

  // The Tab order group of the widgets added from now on.
  void group(std::int32_t tabGroup) { group_ = tabGroup; }

  void addButton(RectF rect, ParameterIndex parameter, const wchar_t* label, ColorRole role,
                 float scale, bool choice, float value) {
    Widget w;
    w.kind = WidgetKind::Button;
    w.rect = rect;
    w.parameter = parameter;
    w.label = label;
    w.role = role;
    w.scale = scale;
    w.choice = choice;
    w.value = value;
    const float raw = bridge_.getRaw(parameter);
    // A choice button is lit when the parameter sits within 0.1 of its own value, a toggle from
    // 0.5 upward.
    w.active = choice ? std::fabs(raw - value) < 0.1f : raw >= 0.5f;
    // Choice buttons share one parameter, so the value goes into the slot to keep their ids apart:
    // value 0 gets slot 1 and value 1 gets slot 2. Slot 0 is left for toggles. A negative or
    // fractional value would not survive this conversion intact.
    const auto slot = choice ? static_cast<std::uint64_t>(value) + 1 : 0;
    w.id = widgetId(w.kind, parameter, slot);
    w.tabGroup = group_;
    out_.push_back(std::move(w));
  }

  void addKnob(ParameterIndex parameter, PointF centre, float radius, RectF labelRect,
               RectF valueRect, const wchar_t* label, ColorRole role, bool large, bool nodeStyle) {
    Widget w;
    w.kind = WidgetKind::Knob;
    // The hit area covers a square of 1.8 radii around the centre, stretched to take in the value
    // text and the top of the caption. For a knob at x 724 with radius 14 and its value text at
    // 756...810, the square spans 698.8...749.2 and the rectangle 698.8...810, so the text beside
    // the knob responds too.
    const float reach = 1.8f * radius;
    const float left = std::min(valueRect.x, centre.x - reach);
    const float top = std::min(labelRect.y, centre.y - reach);
    const float right = std::max(valueRect.right(), centre.x + reach);
    const float bottom = std::max(valueRect.bottom(), centre.y + reach);
    w.rect = {left, top, right - left, bottom - top};
    w.parameter = parameter;
    w.label = label;
    w.centre = centre;
    w.radius = radius;
    w.role = role;
    w.large = large;
    w.nodeStyle = nodeStyle;
    w.labelRect = labelRect;
    w.valueRect = valueRect;
    w.id = widgetId(w.kind, parameter, 0);
    w.tabGroup = group_;
    out_.push_back(std::move(w));
  }

  void addDropdown(RectF rect, ParameterIndex parameter, const wchar_t* label) {
    Widget w;
    w.kind = WidgetKind::Dropdown;
    w.rect = rect;
    w.parameter = parameter;
    w.label = label;
    w.id = widgetId(w.kind, parameter, 0);
    w.tabGroup = group_;
    out_.push_back(std::move(w));
  }

  void addSymbolButton(RectF rect, ParameterIndex parameter, const wchar_t* label,
                       Symbol symbol) {
    Widget w;
    w.kind = WidgetKind::SymbolButton;
    w.rect = rect;
    w.parameter = parameter;
    w.label = label;
    w.symbol = symbol;
    w.active = bridge_.getRaw(parameter) >= 0.5f;
    w.id = widgetId(w.kind, parameter, 0);
    w.tabGroup = group_;
    out_.push_back(std::move(w));
  }

  void addNode(int node) {
    static constexpr const wchar_t* kNames[kNodeCount] = {L"Low cut", L"Band 1", L"Band 2",
                                                          L"Band 3",  L"Band 4", L"High cut"};
    Widget w;
    w.kind = WidgetKind::Node;
    const PointF p = nodePosition(bridge_, node);
    // A square reaching 18 units from the centre, the same reach hoveredNode uses for its circle.
    w.rect = {p.x - 18.0f, p.y - 18.0f, 36.0f, 36.0f};
    w.centre = p;
    w.parameter = nodeFreq[static_cast<std::size_t>(node)];
    w.label = kNames[node];
    w.node = node;
    // The frequency knob in the node panel uses the same parameter and slot; the kind bits alone
    // keep the two ids different.
    w.id = widgetId(w.kind, w.parameter, 0);
    w.tabGroup = group_;
    out_.push_back(std::move(w));
  }

  void addTab(RectF rect, const wchar_t* label, int tab, int popup) {
    Widget w;
    w.kind = WidgetKind::Tab;
    w.rect = rect;
    w.label = label;
    w.value = static_cast<float>(tab);
    w.active = popup == tab;
    // Tabs have no parameter, so the tab number in the slot tells them apart.
    w.id = widgetId(w.kind, kNoParameterIndex, static_cast<std::uint64_t>(tab));
    w.tabGroup = group_;
    out_.push_back(std::move(w));
  }

  void addHistory(WidgetKind kind, RectF rect, const wchar_t* label, bool enabled) {
    Widget w;
    w.kind = kind;
    w.rect = rect;
    w.label = label;
    w.enabled = enabled;
    // Kind alone identifies these, since one undo and one redo are added per build. The parameter
    // bits stay zero here, unlike in the tabs' ids.
    w.id = static_cast<WidgetId>(kind) << 48;
    w.tabGroup = group_;
    out_.push_back(std::move(w));
  }

  void addMenuItem(RectF menuRect, ParameterIndex parameter, const MenuEntry& entry,
                   std::size_t index) {
    Widget w;
    w.kind = WidgetKind::MenuItem;
    // Rows are 26 units high and stack down from the menu's top, so index 3 starts 78 units below
    // it.
    w.rect = {menuRect.x, menuRect.y + 26.0f * static_cast<float>(index), menuRect.width, 26.0f};
    w.parameter = parameter;
    w.value = entry.raw;
    w.label = entry.text;
    // The tolerance is much tighter than for choice buttons, so entries with closely spaced raw
    // values are not marked together.
    w.active = std::fabs(bridge_.getRaw(parameter) - entry.raw) < 1e-5f;
    // Ids use the low 8 bits of the index, so they are distinct within a menu of up to 256
    // entries.
    w.id = widgetId(w.kind, parameter, index & 0xFFu);
    w.tabGroup = group_;
    out_.push_back(std::move(w));
  }

 private:
  const EditorBridge& bridge_;
  std::vector<Widget>& out_;
  std::int32_t group_ = tab_group::left;
};

// Adds the controls of the selected node; n must be 0...5. Nodes 0 and 5 are the cuts, which get a
// slope list and no SENS knob. The band tables start at node 1, hence node - 1, which must not be
// evaluated for node 0.
void addNodePanel(Builder& b, int n) {
  const auto node = static_cast<std::size_t>(n);
  const bool cut = n == 0 || n == 5;
  b.addSymbolButton({387, 456, 28, 28}, nodeOn[node], L"Selected band enabled", Symbol::Power);
  b.addSymbolButton({387, 498, 28, 28}, layout_parameter::bandSoloOn, L"Selected band listen",
                    Symbol::Headphones);
  if (cut) {
    b.addDropdown({425, 482, 84, 29}, n == 0 ? kLowCutSlope : kHighCutSlope, L"Cut slope");
  } else {
    b.addDropdown({425, 482, 84, 29}, bandType[node - 1], L"Curve type");
  }
  // Places caption and value text around x, so one number positions the whole column. Captions are
  // 78 wide, equal to the spacing of the columns, so they meet without overlapping: 521...599 for
  // x 560, then 599...677 for x 638.
  const auto knob = [&](ParameterIndex parameter, float x, const wchar_t* label) {
    b.addKnob(parameter, {x, 489}, 15.8f, {x - 39, 449, 78, 13}, {x - 38, 514, 76, 17}, label,
              ColorRole::Cyan, false, true);
  };
  knob(nodeFreq[node], 560, L"FREQUENCY");
  // A cut leaves this column empty; the knobs to its right keep their places.
  if (!cut) knob(bandSens[node - 1], 638, L"SENS");
  knob(nodeQ[node], 716, L"Q");
  knob(nodeBalance[node], 794, L"BALANCE");
}

}  // namespace

// Clamps the node number, so an out-of-range one yields the nearest end node's position.
// Frequencies are held to 20...20000 before mapping, which keeps the handle within the axis. The
// cuts have no sensitivity and sit at level 0.
PointF nodePosition(const EditorBridge& bridge, int node) {
  const auto n = static_cast<std::size_t>(std::clamp(node, 0, 5));
  // A NaN frequency falls to the left edge like any frequency below the axis.
  const float raw = bridge.getRaw(nodeFreq[n]);
  const double f = std::isnan(raw) ? 20.0 : std::clamp(static_cast<double>(raw), 20.0, 20000.0);
  const double u = (n >= 1 && n <= 4) ? static_cast<double>(bridge.getRaw(bandSens[n - 1])) : 0.0;
  return {visual::frequencyX(f), visual::levelY(u)};
}

// Returns indices into widgets, valid until the list is rebuilt. Disabled widgets and menu entries
// are left out.
std::vector<std::size_t> tabOrder(const std::vector<Widget>& widgets) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i].enabled && widgets[i].kind != WidgetKind::MenuItem) order.push_back(i);
  }
  // The sort must be stable: widgets of one group keep the order in which they were added.
  std::stable_sort(order.begin(), order.end(), [&widgets](std::size_t a, std::size_t b) {
    return widgets[a].tabGroup < widgets[b].tabGroup;
  });
  return order;
}

// Rounds to the nearest node, halves away from zero: -0.4 gives node 0, -0.5 gives -1 for no node,
// and 4.6 gives 5. Values from 5 up are settled before rounding, so a huge one never reaches the
// conversion to long.
std::int32_t selectedNodeFromRaw(float raw) {
  if (std::isnan(raw)) return -1;
  if (raw >= 5.0f) return 5;
  const long n = std::lround(static_cast<double>(raw));
  return n < 0 ? -1 : static_cast<std::int32_t>(n);
}

void buildWidgets(const EditorBridge& bridge, const LayoutState& state, std::vector<Widget>& out) {
  using namespace layout_parameter;
  out.clear();
  Builder b(bridge, out);
  b.addButton({25, 105, 64, 27.2f}, mode, L"SOFT", ColorRole::Cyan, 0.8f, true, 0.0f);
  b.addButton({100, 105, 64, 27.2f}, mode, L"HARD", ColorRole::Magenta, 0.8f, true, 1.0f);
  // The depth knob takes the colour of the active mode button, split at 0.5.
  const ColorRole depthRole = bridge.getRaw(mode) >= 0.5f ? ColorRole::Magenta : ColorRole::Cyan;
  b.addKnob(depth, {96, 237}, 57, {0, 139, 192, 18}, {62, 313, 68, 24}, L"DEPTH", depthRole, true,
            false);
  b.addKnob(sharpness, {49, 398}, 24, {4, 342, 90, 15}, {20, 435, 58, 18}, L"SHARPNESS", ColorRole::Amber,
            false, false);
  b.addKnob(selectivity, {143, 398}, 24, {98, 342, 90, 15}, {114, 435, 58, 18}, L"SELECTIVITY",
            ColorRole::Magenta, false, false);
  b.addKnob(attack, {49, 514}, 24, {4, 458, 90, 15}, {20, 552, 58, 18}, L"ATTACK", ColorRole::Amber,
            false, false);
  b.addKnob(release, {143, 514}, 24, {98, 458, 90, 15}, {114, 552, 58, 18}, L"RELEASE",
            ColorRole::Magenta, false, false);
  for (int n = 0; n < static_cast<int>(kNodeCount); ++n) {
    b.group(tab_group::node(n));
    b.addNode(n);
  }
  b.group(tab_group::sideTab(1));
  b.addTab({192, 51, 31, 95}, L"STEREO", 1, state.popup);
  b.group(tab_group::sideTab(2));
  b.addTab({192, 210, 31, 100}, L"QUALITY", 2, state.popup);
  b.group(tab_group::sideTab(3));
  b.addTab({192, 372, 31, 120}, L"SIDECHAIN", 3, state.popup);
  // Back to the left group: DELTA comes late in the list but is reached by Tab together with the
  // knobs on the left.
  b.group(tab_group::left);
  b.addButton({66, 578, 60, 25.5f}, delta, L"DELTA", ColorRole::Cyan, 0.75f, false, 0.0f);
  b.group(tab_group::footer);
  b.addKnob(mix, {724, 582}, 14, {756, 565, 54, 13}, {756, 581, 54, 17}, L"MIX", ColorRole::Cyan,
            false, false);
  b.addKnob(trim, {884, 582}, 14, {916, 565, 54, 13}, {916, 581, 54, 17}, L"TRIM",
            ColorRole::Magenta, false, false);
  b.group(tab_group::history);
  b.addHistory(WidgetKind::Undo, {914, 4, 28, 28}, L"Undo", state.canUndo);
  b.addHistory(WidgetKind::Redo, {952, 4, 28, 28}, L"Redo", state.canRedo);

  b.group(tab_group::sidePanel(state.popup));
  // The case numbers are the tab numbers given to addTab above; other values add no panel
  // controls.
  switch (state.popup) {
    case 1:
      b.addButton({258, 69, 64, 27.2f}, stereoMode, L"L / R", ColorRole::Cyan, 0.8f, true, 0.0f);
      b.addButton({370, 69, 64, 27.2f}, stereoMode, L"M / S", ColorRole::Cyan, 0.8f, true, 1.0f);
      b.addKnob(stereoLink, {290, 137}, 21, {246, 172, 88, 14}, {246, 190, 88, 17}, L"STEREO LINK",
                ColorRole::Cyan, false, false);
      b.addKnob(stereoBalance, {402, 137}, 21, {358, 172, 88, 14}, {358, 190, 88, 17}, L"BALANCE",
                ColorRole::Amber, false, false);
      break;
    case 2:
      b.addDropdown({255, 250, 124, 33}, oversample, L"Realtime spectral oversample");
      b.addDropdown({391, 250, 124, 33}, resolution, L"Realtime resolution");
      b.addDropdown({255, 320, 124, 33}, offlineOversample, L"Offline spectral oversample");
      b.addDropdown({391, 320, 124, 33}, offlineResolution, L"Offline resolution");
      break;
    case 3:
      b.addSymbolButton({262, 402, 28, 28}, sidechain, L"External sidechain enabled",
                        Symbol::Power);
      b.addSymbolButton({326, 402, 28, 28}, sidechainSoloOn, L"Sidechain listen",
                        Symbol::Headphones);
      break;
    default:
      break;
  }

  // An open side panel hides the handles beneath it: they take no clicks and no focus.
  if (state.popup >= 1 && state.popup <= 3) {
    const RectF panel = state.popup == 1 ? stereoRect : state.popup == 2 ? qualityRect : sidechainRect;
    for (Widget& w : out) {
      // The centre decides, so a handle that merely overlaps the panel's edge stays enabled.
      if (w.kind == WidgetKind::Node && panel.contains(w.centre)) w.enabled = false;
    }
  }

  // The node panel appears only with no side panel open, the same condition under which
  // hoveredNode treats its area as covered.
  if (state.selectedNode >= 0 && state.selectedNode < static_cast<int>(kNodeCount) &&
      state.popup == 0) {
    b.group(tab_group::nodePanel(state.selectedNode));
    addNodePanel(b, state.selectedNode);
  }

  // Menu entries inherit whichever group was set last, which has no effect because tabOrder skips
  // them.
  if (state.menuOpen && state.menuItems) {
    for (std::size_t j = 0; j < state.menuItems->size(); ++j) {
      b.addMenuItem(state.menuRect, state.menuParameter, (*state.menuItems)[j], j);
    }
  }
}

}  // namespace orq::qelm
