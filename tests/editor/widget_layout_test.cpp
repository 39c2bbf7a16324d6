// The widget list: counts per state, ids, conditional panels, choice buttons and node handles.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "editor/display_mapping.h"
#include "editor/widget_layout.h"
#include "fake_bridge.h"

namespace orq::qelm {
namespace {

using test_editor::FakeBridge;

// Returns the widgets in layout order, which lets tests address them by index. The 21 widgets of
// the default state hold indices 0 to 20; node panel widgets and menu entries are appended from 21
// on.
std::vector<Widget> build(const FakeBridge& bridge, const LayoutState& state = {}) {
  std::vector<Widget> widgets;
  buildWidgets(bridge, state, widgets);
  return widgets;
}

std::size_t countKind(const std::vector<Widget>& widgets, WidgetKind kind) {
  std::size_t n = 0;
  for (const Widget& w : widgets) n += w.kind == kind ? 1 : 0;
  return n;
}

// With nothing open there are 21 widgets. A band panel adds 7, giving 28; a cut has no SENS knob,
// so its panel adds 6, giving 27. The stereo and quality tabs add 4 each and the sidechain tab
// adds 2. In the last case a tab and a node are both set, and the count is 21 + 4 = 25, the same
// as for the quality tab alone.
TEST(WidgetLayout, CountsPerState) {
  FakeBridge bridge;
  struct Case {
    const char* name;
    std::int32_t popup;
    std::int32_t selectedNode;
    std::size_t count;
  };
  const Case cases[] = {
      {"nothing open", 0, -1, 21},     {"band 2 selected", 0, 2, 28},
      {"low cut selected", 0, 0, 27},  {"high cut selected", 0, 5, 27},
      {"stereo tab", 1, -1, 25},       {"quality tab", 2, -1, 25},
      {"sidechain tab", 3, -1, 23},    {"tab hides node panel", 2, 3, 25},
  };
  for (const Case& c : cases) {
    LayoutState state;
    // Popup 0 means no tab is open, while selectedNode uses -1 for none because node 0 is the low
    // cut.
    state.popup = c.popup;
    state.selectedNode = c.selectedNode;
    const auto widgets = build(bridge, state);
    EXPECT_EQ(widgets.size(), c.count) << c.name;
    // Ids stay unique whatever is open.
    std::set<WidgetId> ids;
    // A set drops duplicates, so two widgets sharing an id would make it smaller than the list.
    for (const Widget& w : widgets) ids.insert(w.id);
    EXPECT_EQ(ids.size(), widgets.size()) << c.name;
  }
}

// Panel widgets follow the 21 fixed ones: on/off at 21, the dropdown at 23, then the knobs. A band
// has SENS at 25; a cut skips it, so Q moves up to index 25 and BALANCE to 26.
TEST(WidgetLayout, NodePanelOfABandAndOfACut) {
  FakeBridge bridge;
  LayoutState state;
  state.selectedNode = 2;
  auto widgets = build(bridge, state);
  // This reference points into the list and must not be read after widgets is assigned again for
  // the cut.
  const Widget& dropdown = widgets[23];
  EXPECT_EQ(dropdown.kind, WidgetKind::Dropdown);
  EXPECT_EQ(dropdown.parameter, ParameterIndex::Band2Mode);
  EXPECT_EQ(dropdown.label, L"Curve type");
  EXPECT_EQ(widgets[21].parameter, ParameterIndex::Band2On);  // the band's on/off
  EXPECT_EQ(widgets[25].label, L"SENS");
  EXPECT_EQ(widgets[25].parameter, ParameterIndex::Band2Sens);
  EXPECT_TRUE(widgets[25].nodeStyle);

  state.selectedNode = 0;
  widgets = build(bridge, state);
  EXPECT_EQ(widgets[23].parameter, ParameterIndex::LowCutSlope);
  EXPECT_EQ(widgets[23].label, L"Cut slope");
  // Without SENS the Q and BALANCE knobs keep their places.
  EXPECT_EQ(widgets[25].label, L"Q");
  // The x positions are checked apart from the indices: removing SENS shifts the indices but must
  // not slide the remaining knobs to the left.
  EXPECT_EQ(widgets[25].centre.x, 716.0f);
  EXPECT_EQ(widgets[26].centre.x, 794.0f);
}

TEST(WidgetLayout, ChoiceButtonsAreActiveNearTheirValue) {
  FakeBridge bridge;
  // SOFT stands for mode 0 and HARD for mode 1. Raw values of 0.05 and 0.95 show that a button
  // lights up near its value and needs no exact float match.
  bridge.raw[ParameterIndex::Mode] = 0.05f;
  auto widgets = build(bridge);
  EXPECT_TRUE(widgets[0].active);
  EXPECT_FALSE(widgets[1].active);
  // Both buttons drive the same parameter, so the id needs the slot to tell them apart.
  EXPECT_NE(widgets[0].id, widgets[1].id);
  EXPECT_EQ(widgets[2].role, design::win::ColorRole::Cyan);  // DEPTH follows the mode
  bridge.raw[ParameterIndex::Mode] = 0.95f;
  widgets = build(bridge);
  EXPECT_FALSE(widgets[0].active);
  EXPECT_TRUE(widgets[1].active);
  EXPECT_EQ(widgets[2].role, design::win::ColorRole::Magenta);
}

TEST(WidgetLayout, KnobRectangleCoversFaceCaptionTopAndValue) {
  FakeBridge bridge;
  const auto widgets = build(bridge);
  const Widget& depth = widgets[2];
  EXPECT_EQ(depth.label, L"DEPTH");
  EXPECT_TRUE(depth.large);
  // The large knob's face has a radius of 1.8 * 57 = 102.6 around (96, 237), so the rectangle runs
  // from y 134.4 to 339.6 and starts left of x 0, at -6.6.
  EXPECT_FLOAT_EQ(depth.rect.x, 96.0f - 1.8f * 57.0f);
  EXPECT_FLOAT_EQ(depth.rect.y, 237.0f - 1.8f * 57.0f);  // the face reaches above the caption
  EXPECT_FLOAT_EQ(depth.rect.bottom(), 237.0f + 1.8f * 57.0f);
  const Widget& sharpness = widgets[3];
  EXPECT_FLOAT_EQ(sharpness.rect.y, 342.0f);  // the caption's top
  EXPECT_FLOAT_EQ(sharpness.rect.bottom(), 453.0f);  // the value's bottom
  const Widget& mix = widgets[17];
  EXPECT_EQ(mix.label, L"MIX");
  EXPECT_FLOAT_EQ(mix.rect.right(), 810.0f);
}

TEST(WidgetLayout, IdsCarryParameterSlotAndKind) {
  FakeBridge bridge;
  const auto widgets = build(bridge);
  // An id packs the parameter into the low 32 bits, the slot from bit 32 and the kind from bit 48.
  // HARD has value 1, hence slot 2.
  EXPECT_EQ(widgets[1].id, 3ull | (2ull << 32) | (1ull << 48));  // HARD: slot value + 1
  EXPECT_EQ(widgets[14].id, 57ull | (2ull << 32) | (3ull << 48));  // quality tab
  EXPECT_EQ(widgets[19].id, 6ull << 48);                          // undo: kind only
  EXPECT_EQ(widgets[20].id, 7ull << 48);
  EXPECT_FALSE(widgets[19].enabled);
  LayoutState state;
  state.canUndo = true;
  EXPECT_TRUE(build(bridge, state)[19].enabled);
}

// Three entries are appended to the 21 fixed widgets, giving 24. They share the list's height of
// 78, so each is 26 high and the second starts at 513 + 26 = 539.
TEST(WidgetLayout, MenuEntriesFollowTheOpenList) {
  FakeBridge bridge;
  const std::vector<MenuEntry> entries = {{0.0f, L"6 dB/oct"}, {1.0f, L"12 dB/oct"},
                                          {2.0f, L"24 dB/oct"}};
  LayoutState state;
  state.menuOpen = true;
  state.menuParameter = ParameterIndex::LowCutSlope;
  state.menuRect = {425, 513, 144, 78};
  // The state holds only a pointer to the entries, so the vector must stay alive while the widgets
  // are built.
  state.menuItems = &entries;
  const auto widgets = build(bridge, state);
  ASSERT_EQ(widgets.size(), 24u);
  EXPECT_EQ(countKind(widgets, WidgetKind::MenuItem), 3u);
  EXPECT_EQ(widgets[22].rect.y, 539.0f);
  EXPECT_TRUE(widgets[22].active);  // the low cut slope is 1
  EXPECT_FALSE(widgets[21].active);
  EXPECT_EQ(widgets[23].id, 13ull | (2ull << 32) | (8ull << 48));
}

TEST(NodePosition, CutsOnTheZeroLineBandsAtTheirSensitivity) {
  FakeBridge bridge;
  bridge.raw[ParameterIndex::LowCutFreq] = 450.0f;
  // Two very different Q values must give the same height, because a cut's node stays on the zero
  // line whatever its Q.
  for (const float q : {0.707f, 10.0f}) {
    bridge.raw[ParameterIndex::LowCutQ] = q;
    EXPECT_NEAR(nodePosition(bridge, 0).y, 277.45248f, 1e-3f);
  }
  bridge.raw[ParameterIndex::Band1Sens] = 6.0f;
  EXPECT_NEAR(nodePosition(bridge, 1).y, 188.87f, 1e-2f);
  bridge.raw[ParameterIndex::Band1Freq] = 5.0f;  // below the axis: the plot's left edge
  EXPECT_EQ(nodePosition(bridge, 1).x, 226.0f);
  EXPECT_NEAR(nodePosition(bridge, 5).x, visual::frequencyX(16000.0), 1e-4f);
}

TEST(SelectedNode, RoundsHalfAwayFromZeroAndCaps) {
  // 2.5 must give 3, which rounding half to even would turn into 2. -0.6 rounds to -1, no
  // selection, while -0.4 already selects node 0. Values above the last node end at 5, and NaN
  // counts as no selection.
  const std::pair<float, std::int32_t> cases[] = {{-1.0f, -1}, {-0.6f, -1}, {-0.4f, 0},
                                                  {2.5f, 3},   {4.4f, 4},   {9.0f, 5},
                                                  {NAN, -1}};
  for (const auto& [raw, node] : cases) EXPECT_EQ(selectedNodeFromRaw(raw), node) << raw;
}

// Panel widgets sit at the end of the list, so list order alone would visit them last. tabOrder
// returns indices into the list, and the labels read through them show each panel right after the
// node or tab that opened it.
TEST(WidgetLayout, TabVisitsOpenPanelsNextToWhatOpenedThem) {
  FakeBridge bridge;
  const auto visited = [&bridge](const LayoutState& state) {
    const std::vector<Widget> widgets = build(bridge, state);
    std::vector<std::wstring> labels;
    for (const std::size_t i : tabOrder(widgets)) labels.push_back(widgets[i].label);
    return labels;
  };
  const std::vector<std::wstring> left{L"SOFT", L"HARD", L"DEPTH", L"SHARPNESS", L"SELECTIVITY",
                                       L"ATTACK", L"RELEASE", L"DELTA"};
  const auto join = [](std::initializer_list<std::vector<std::wstring>> parts) {
    std::vector<std::wstring> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  EXPECT_EQ(visited({}), join({left, {L"STEREO", L"QUALITY", L"SIDECHAIN"},
                               {L"Low cut", L"Band 1", L"Band 2", L"Band 3", L"Band 4", L"High cut"},
                               {L"MIX", L"TRIM"}}))
      << "undo and redo, disabled, are no stops";
  LayoutState lowCut;
  lowCut.selectedNode = 0;
  // Enabling undo and redo turns them into stops, at the very end after TRIM.
  lowCut.canUndo = lowCut.canRedo = true;
  EXPECT_EQ(visited(lowCut),
            join({left, {L"STEREO", L"QUALITY", L"SIDECHAIN", L"Low cut"},
                  {L"Selected band enabled", L"Selected band listen", L"Cut slope", L"FREQUENCY", L"Q",
                   L"BALANCE"},
                  {L"Band 1", L"Band 2", L"Band 3", L"Band 4", L"High cut", L"MIX", L"TRIM", L"Undo",
                   L"Redo"}}));
  LayoutState sidechain;
  sidechain.popup = 3;
  EXPECT_EQ(visited(sidechain),
            join({left, {L"STEREO", L"QUALITY", L"SIDECHAIN", L"External sidechain enabled",
                         L"Sidechain listen"},
                  {L"Low cut", L"Band 1", L"Band 2", L"Band 3", L"Band 4", L"High cut", L"MIX", L"TRIM"}}));
  // An open list's entries are never stops.
  std::vector<MenuEntry> entries{{0.0f, L"a"}, {1.0f, L"b"}};
  sidechain.menuOpen = true;
  sidechain.menuItems = &entries;
  sidechain.menuParameter = ParameterIndex::Sidechain;
  // The sidechain tab gives 8 + 3 + 2 + 6 + 2 = 21 stops, and the two entries of the open list add
  // none.
  EXPECT_EQ(visited(sidechain).size(), 21u);
}

}  // namespace
}  // namespace orq::qelm
