// The editor's model without a window: pointer drags, the wheel, keys, drop-down lists, focus
// and typed values turned into edits through a fake bridge, with a shell that records what the
// model asks of the window system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/display_mapping.h"
#include "editor/editor_model.h"
#include "fake_bridge.h"
#include "parameters/value_text.h"

namespace orq::qelm::test_editor {
namespace {

// Sends pointer, wheel and key events to an EditorModel and reads the outcome back from three
// places: raw parameter values in the fake bridge, the model's state, and the shell's record of
// requests. The fixture looks widgets up through a fresh layout, so a test clicks where the model
// currently puts a control. Values written straight into the bridge play the part of the host and
// leave no undo step, while edits made through the model run inside begin and end gestures that
// the bridge counts. Many tests therefore finish by checking that no gesture is left open.
constexpr ParameterIndex kMix = ParameterIndex::Mix;

PointF middle(const RectF& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Keeps the last answer or a running count for each request. Captured follows capture and release,
// so it is false again after a finished drag, whereas focusTaken and reselections only grow and
// have to be compared with an earlier reading.
class RecordingShell : public EditorShell {
 public:
  void capturePointer() override { captured = true; }
  void releasePointer() override { captured = false; }
  void takeFocus() override { ++focusTaken; }
  bool openTextField(const Widget&, const std::wstring& initial) override {
    // A refusal returns before anything is recorded, so fieldOpen and the previous text stay as
    // they were.
    if (refuseField) return false;
    fieldOpen = true;
    field = initial;
    return true;
  }
  [[nodiscard]] std::wstring textFieldText() const override { return field; }
  void reselectTextField() override { ++reselections; }
  // Only the flag is cleared. The text stays in field until the next successful open overwrites
  // it.
  void closeTextField() override { fieldOpen = false; }

  bool captured = false;
  int focusTaken = 0;
  bool refuseField = false;
  bool fieldOpen = false;
  std::wstring field;
  int reselections = 0;
};

class Model : public ::testing::Test {
 protected:
  // Rebuilds the layout and returns a copy of the first match, with kNoParameterIndex and a
  // negative node acting as wildcards. The copy outlives later rebuilds, but its geometry is a
  // snapshot: after a drag moves a node, its centre has to be looked up again. A failed search
  // records a test failure and hands back a default widget, so the calling test carries on.
  Widget widget(WidgetKind kind, ParameterIndex parameter = kNoParameterIndex, int node = -1) {
    model.buildWidgets();
    for (const Widget& w : model.widgets()) {
      if (w.kind == kind && (parameter == kNoParameterIndex || w.parameter == parameter) &&
          (node < 0 || w.node == node)) {
        return w;
      }
    }
    ADD_FAILURE() << "no widget of kind " << static_cast<int>(kind) << " for " << to_index(parameter);
    return {};
  }
  PointF nodeCentre(int node) { return widget(WidgetKind::Node, kNoParameterIndex, node).centre; }
  void click(PointF p, Modifiers m = {}) {
    model.pointerDown(p, m);
    model.pointerUp();
  }
  // The whole distance arrives as one move event, so a test of intermediate positions has to send
  // its own moves.
  void drag(PointF from, PointF to, Modifiers m = {}) {
    model.pointerDown(from, m);
    model.pointerMove(to, m);
    model.pointerUp();
  }
  double normalized(ParameterIndex index) const { return bridge.getNormalized(index); }
  bool press(unsigned key, Modifiers m = {}) { return model.key(key, m); }
  // The bridge keeps one count per parameter, and any count other than zero fails, so a gesture
  // left open on a single parameter is enough.
  bool gesturesBalanced() const {
    for (const int open : bridge.openGestures) {
      if (open != 0) return false;
    }
    return true;
  }
  // Clicks the tab as a user would, so calling it for the panel that is already open closes that
  // panel. It returns straight after the click and reads no further in a widget list the click may
  // have changed. FAIL leaves only this helper, not the test that called it.
  void openTab(int tab) {
    model.buildWidgets();
    for (const Widget& w : model.widgets()) {
      if (w.kind == WidgetKind::Tab && w.value == static_cast<float>(tab)) {
        click(middle(w.rect));
        return;
      }
    }
    FAIL() << "no tab " << tab;
  }

  FakeBridge bridge;
  RecordingShell shell;
  // Declared after the bridge and the shell, so both exist before the model is built and outlive
  // it.
  EditorModel model{bridge, shell};
};

TEST_F(Model, KnobDragCoversTheRangeOverItsTravelInsideOneGesture) {
  const Widget knob = widget(WidgetKind::Knob, kMix);
  const float minimum = parameter_descriptor(kMix).minimum;
  struct Case {
    bool fine;
    float up;
    double expected;
  };
  // A plain drag covers the range in 240 units: 120 up gives 0.5, and 300 would give 1.25 but
  // stops at 1.0. The fine drag moves a fifth as far, so 120 gives 0.1 and 300 gives 0.25.
  const Case cases[] = {{false, 120, 0.5}, {false, 300, 1.0}, {true, 120, 0.1}, {true, 300, 0.25}};
  for (const Case& c : cases) {
    // Each case starts from the minimum, which makes the expected numbers absolute positions and
    // not offsets from the case before.
    bridge.raw[kMix] = minimum;
    // Modifiers holds Ctrl first and Shift second, so the fine cases keep Shift down for both the
    // press and the move.
    model.pointerDown(knob.centre, {false, c.fine});
    EXPECT_TRUE(shell.captured);
    EXPECT_EQ(model.state().dragMode, DragMode::Knob);
    // Window y grows downwards, so subtracting from it drags up and raises the value.
    model.pointerMove({knob.centre.x, knob.centre.y - c.up}, {false, c.fine});
    EXPECT_NEAR(normalized(kMix), c.expected, 1e-4) << c.fine << " " << c.up;
    // Checked before the release: the gesture has to span the whole drag and not open and close
    // around each move.
    EXPECT_EQ(bridge.openGestures[to_index(kMix)], 1);
    model.pointerUp();
    EXPECT_FALSE(shell.captured);
    EXPECT_EQ(model.state().dragMode, DragMode::None);
  }
  EXPECT_TRUE(gesturesBalanced());
  EXPECT_EQ(bridge.editsOutsideGestures, 0);

  // A drag that comes back to its start records nothing: undo reaches the earlier drag.
  bridge.raw[kMix] = minimum;
  model.pointerDown(knob.centre, {});
  model.pointerMove({knob.centre.x, knob.centre.y - 50}, {});
  model.pointerMove(knob.centre, {});
  model.pointerUp();
  EXPECT_EQ(bridge.raw[kMix], minimum);
  EXPECT_TRUE(press('Z', {true, false}));
  EXPECT_EQ(bridge.raw[kMix], minimum) << "the last real drag started at the minimum too";
}

TEST_F(Model, ANodeDragChangesOnlyWhatItsOpenGesturesCover) {
  struct Case {
    const char* name;
    std::vector<ParameterIndex> refused;
    bool frequencyMoves;
    bool sensitivityMoves;
  };
  // The sensitivity array runs one behind the node number: node 1 pairs nodeFreq[1] with
  // bandSens[0], and node 2 would pair with bandSens[1].
  const Case cases[] = {{"none refused", {}, true, true},
                        {"frequency refused", {nodeFreq[1]}, false, true},
                        {"sensitivity refused", {bandSens[0]}, true, false},
                        {"both refused", {nodeFreq[1], bandSens[0]}, false, false}};
  for (const Case& c : cases) {
    // Every case gets its own bridge, shell and model, because undo steps or refusals left from an
    // earlier case would change what the undo check below finds.
    FakeBridge fresh;
    RecordingShell freshShell;
    EditorModel m(fresh, freshShell);
    fresh.raw[nodeOn[1]] = 1.0f;
    fresh.refused = {c.refused.begin(), c.refused.end()};
    const float hz = fresh.raw[nodeFreq[1]];
    const float db = fresh.raw[bandSens[0]];
    const PointF from = nodePosition(fresh, 1);
    m.pointerDown(from, {});
    // One accepted gesture is enough to start the drag and take the pointer; only when both are
    // refused is there nothing to capture for.
    EXPECT_EQ(freshShell.captured, c.frequencyMoves || c.sensitivityMoves) << c.name;
    // The move is diagonal so that one drag tries both parameters: x drives the frequency and y
    // the sensitivity.
    m.pointerMove({from.x + 80, from.y - 60}, {});
    m.pointerUp();
    EXPECT_EQ(fresh.editsOutsideGestures, 0) << c.name;
    EXPECT_EQ(fresh.raw[nodeFreq[1]] != hz, c.frequencyMoves) << c.name;
    EXPECT_EQ(fresh.raw[bandSens[0]] != db, c.sensitivityMoves) << c.name;
    // The press selects the node even when both of its parameters are refused, since selection
    // does not depend on the drag's gestures.
    EXPECT_EQ(fresh.raw[layout_parameter::selectedBand], 1.0f) << c.name;
    // Whatever moved is undone in one step; with nothing moved there is nothing to undo.
    fresh.refused.clear();
    EXPECT_EQ(m.key('Z', {true, false}), c.frequencyMoves || c.sensitivityMoves) << c.name;
    EXPECT_EQ(fresh.raw[nodeFreq[1]], hz) << c.name;
    EXPECT_EQ(fresh.raw[bandSens[0]], db) << c.name;
    EXPECT_EQ(fresh.raw[layout_parameter::selectedBand], 1.0f) << "selection is not undone";
  }
}

TEST_F(Model, NodeDragFollowsThePointerShiftIsFinerAndTheLevelStopsAtTwelve) {
  bridge.raw[nodeOn[1]] = 1.0f;
  const PointF from = nodeCentre(1);
  drag(from, {from.x + 40, from.y});
  EXPECT_NEAR(visual::frequencyX(bridge.raw[nodeFreq[1]]), from.x + 40, 0.1);
  const double before = visual::presentationPosition(bridge.raw[nodeFreq[1]]);
  // The first drag moved the handle, so the second has to press at its new centre to catch it.
  const PointF moved = nodeCentre(1);
  drag(moved, {moved.x + 100, moved.y}, {false, true});
  // With Shift the pointer's 100 units count as 20. Divided by 774 units for the full span, that
  // is a change of about 0.026 in presentation position.
  EXPECT_NEAR(visual::presentationPosition(bridge.raw[nodeFreq[1]]) - before, 0.2 * 100 / 774, 2e-3);
  // The target lies far above the plot, so the level would run well past its limit if it were not
  // held at 12.
  drag(nodeCentre(1), {nodeCentre(1).x, -3000});
  EXPECT_EQ(bridge.raw[bandSens[0]], 12.0f);
  EXPECT_TRUE(gesturesBalanced());
}

TEST_F(Model, TheUndoButtonWakesAsSoonAsAnEditEnds) {
  const Widget knob = widget(WidgetKind::Knob, kMix);
  EXPECT_FALSE(widget(WidgetKind::Undo).enabled);
  (void)model.takeRepaint();
  model.pointerDown(knob.centre, {});
  model.pointerMove({knob.centre.x, knob.centre.y + 60}, {});
  EXPECT_FALSE(widget(WidgetKind::Undo).enabled) << "nothing to undo while the drag is held";
  (void)model.takeRepaint();
  model.pointerUp();
  EXPECT_TRUE(model.takeRepaint()) << "the end of the drag asks for a frame";
  EXPECT_TRUE(widget(WidgetKind::Undo).enabled);
  EXPECT_FALSE(widget(WidgetKind::Redo).enabled);
  // The button is clicked through the ordinary pointer path, and one click moves the single step
  // from the undo side to the redo side.
  click(middle(widget(WidgetKind::Undo).rect));
  EXPECT_FALSE(widget(WidgetKind::Undo).enabled);
  EXPECT_TRUE(widget(WidgetKind::Redo).enabled);
}

TEST_F(Model, KeysTheEditorHasNoUseForGoBackToTheHost) {
  struct Case {
    const char* name;
    unsigned key;
    Modifiers modifiers;
  };
  const Case unused[] = {{"undo with nothing to undo", 'Z', {true, false}},
                         {"redo with nothing to redo", 'Y', {true, false}},
                         {"Ctrl+Shift+Z with nothing to redo", 'Z', {true, true}},
                         {"Escape with nothing open", editor_key::escape, {}},
                         {"a letter", 'Q', {}},
                         {"an arrow without focus", editor_key::up, {}},
                         {"Return without focus", editor_key::enter, {}}};
  // A false return is the model's way of saying it did not use the key, which is what lets the
  // caller pass it on.
  for (const Case& c : unused) EXPECT_FALSE(press(c.key, c.modifiers)) << c.name;

  // Once there is something to act on, the same keys are the editor's.
  click(nodeCentre(2));
  EXPECT_TRUE(press(editor_key::escape)) << "deselects the node";
  EXPECT_EQ(bridge.raw[layout_parameter::selectedBand], -1.0f);
  EXPECT_FALSE(press(editor_key::escape));
  openTab(2);
  EXPECT_TRUE(press(editor_key::escape)) << "closes the panel";
  EXPECT_EQ(model.state().popup, 0);
  // This wheel step is the only edit in the test, as selecting and opening panels record none. The
  // first Ctrl+Z takes it back, the second finds an empty history, and Ctrl+Y can then restore it.
  EXPECT_TRUE(model.wheel(widget(WidgetKind::Knob, kMix).centre, -1, false));
  EXPECT_TRUE(press('Z', {true, false}));
  EXPECT_FALSE(press('Z', {true, false}));
  EXPECT_TRUE(press('Y', {true, false}));
}

TEST_F(Model, WheelChangesAKnobOrANodesQAndPassesOnElsewhere) {
  const float q = bridge.raw[nodeQ[3]];
  EXPECT_TRUE(model.wheel(nodeCentre(3), -2, false));
  EXPECT_LT(bridge.raw[nodeQ[3]], q);
  const double mix = normalized(kMix);
  EXPECT_TRUE(model.wheel(widget(WidgetKind::Knob, kMix).centre, -1, true));
  // One fine notch is 0.002 of the normalized range, and a negative amount lowers the value.
  EXPECT_NEAR(normalized(kMix), mix - 0.002, 1e-6) << "fine steps";
  // No parameter is given, so this is whichever button comes first in the layout.
  const Widget button = widget(WidgetKind::Button);
  const float value = bridge.raw[button.parameter];
  // Two things matter here: the wheel is reported as unused, and the button's value has not
  // changed.
  EXPECT_FALSE(model.wheel(middle(button.rect), 1, false));
  EXPECT_EQ(bridge.raw[button.parameter], value);
  EXPECT_FALSE(model.wheel({-50, -50}, 1, false)) << "outside every widget";
  EXPECT_TRUE(gesturesBalanced());
}

TEST_F(Model, CtrlClickAndDoubleClickOnTheFaceRestoreTheDefault) {
  const ParameterIndex depth = ParameterIndex::Depth;
  const Widget knob = widget(WidgetKind::Knob, depth);
  const float standard = parameter_descriptor(depth).defaultRaw;
  // Moves the knob off its default first, since a reset from the default would show no change. The
  // assertion after it stops the test if the wheel had no effect.
  model.wheel(knob.centre, 5, false);
  ASSERT_NE(bridge.raw[depth], standard);
  click(knob.centre, {true, false});
  EXPECT_EQ(bridge.raw[depth], standard);
  EXPECT_FALSE(shell.captured) << "Ctrl+click starts no drag";
  // Undo goes back to the value the wheel left, not past it, because the reset and the wheel step
  // are separate entries.
  EXPECT_TRUE(press('Z', {true, false}));
  EXPECT_NE(bridge.raw[depth], standard) << "the reset is one undoable step";
  // The point lies one radius to the right of the centre, at the rim, and still counts as the
  // knob's face.
  model.doubleClick({knob.centre.x + knob.radius, knob.centre.y});
  EXPECT_EQ(bridge.raw[depth], standard);
  EXPECT_FALSE(shell.fieldOpen) << "the face is no value text";
}

TEST_F(Model, DropDownListsOpenCloseOnTheirBoxAndPick) {
  openTab(2);
  const Widget first = widget(WidgetKind::Dropdown, layout_parameter::oversample);
  const Widget second = widget(WidgetKind::Dropdown, layout_parameter::resolution);
  click(middle(first.rect));
  ASSERT_TRUE(model.state().menuOpen);
  const int steps = parameter_descriptor(first.parameter).stepCount;
  // The step count is the number of intervals, so a parameter with 3 steps has 4 entries.
  ASSERT_EQ(model.state().menuItems.size(), static_cast<std::size_t>(steps + 1));
  for (const MenuEntry& entry : model.state().menuItems) {
    EXPECT_EQ(entry.text, format_raw_value(to_index(first.parameter), entry.raw));
  }
  // The hover is an index into menuItems, so comparing that entry's raw value with the bridge
  // shows that the right row is highlighted.
  EXPECT_EQ(model.state().menuItems[static_cast<std::size_t>(model.state().menuHover)].raw,
            bridge.raw[first.parameter])
      << "the list opens on the current entry";
  // The press has to close the list without the box beneath it opening it again in the same click.
  click(middle(first.rect));
  EXPECT_FALSE(model.state().menuOpen) << "a second click on the box closes its list";
  click(middle(first.rect));
  EXPECT_TRUE(model.state().menuOpen) << "and a third opens it again";
  // A single click does both jobs: it dismisses the first list and opens the second.
  click(middle(second.rect));
  EXPECT_TRUE(model.state().menuOpen) << "a click on another box opens that box's list";
  EXPECT_EQ(model.state().menuParameter, second.parameter);

  // The pointer highlights, a click picks.
  const RectF list = model.state().menuRect;
  // Thirteen units below the top edge falls in the first row, and the click further down uses the
  // same distance from the bottom to reach the last row.
  model.pointerMove({list.x + 20, list.y + 13}, {});
  EXPECT_EQ(model.state().menuHover, 0);
  // Taken as a copy before the click, because picking closes the list it came from.
  const MenuEntry last = model.state().menuItems.back();
  click({list.x + 20, list.bottom() - 13});
  EXPECT_FALSE(model.state().menuOpen);
  EXPECT_EQ(bridge.raw[second.parameter], last.raw);

  // Keys: Up and Down move within the list, Return picks.
  click(middle(second.rect));
  const std::int32_t hover = model.state().menuHover;
  EXPECT_TRUE(press(editor_key::up));
  EXPECT_TRUE(press(editor_key::up));
  // Up stops at the first row and does not wrap: from row 3 two presses reach row 1, and from row
  // 1 they reach row 0.
  const std::int32_t expected = std::max(hover - 2, 0);
  EXPECT_EQ(model.state().menuHover, expected);
  // Read before Return is pressed, while the list is still open.
  const float picked = model.state().menuItems[static_cast<std::size_t>(expected)].raw;
  EXPECT_TRUE(press(editor_key::enter));
  EXPECT_FALSE(model.state().menuOpen);
  EXPECT_EQ(bridge.raw[second.parameter], picked);
  EXPECT_TRUE(gesturesBalanced());
}

TEST_F(Model, AListNearTheBottomOpensUpwards) {
  click(nodeCentre(0));
  const Widget box = widget(WidgetKind::Dropdown, kLowCutSlope);
  click(middle(box.rect));
  ASSERT_TRUE(model.state().menuOpen);
  const RectF list = model.state().menuRect;
  // The list opens below the box, 2 units under it, only if it then ends by 609. A box ending at
  // 560 with a list 60 high would reach 622, so that list goes above. The layout decides which
  // branch is checked.
  if (box.rect.bottom() + 2 + list.height > 609) {
    EXPECT_LE(list.bottom(), box.rect.y);
  } else {
    EXPECT_GE(list.y, box.rect.bottom());
  }
  EXPECT_TRUE(model.state().menuInNodePanel);
  // A single Escape closes the list and also clears the node selection, unlike the separate
  // presses needed for a node and a panel.
  EXPECT_TRUE(press(editor_key::escape));
  EXPECT_FALSE(model.state().menuOpen);
  EXPECT_EQ(bridge.raw[layout_parameter::selectedBand], -1.0f) << "and deselects the node";
}

TEST_F(Model, TabShowsTheRingOnEveryStopIncludingTheNodeHandles) {
  EXPECT_FALSE(model.state().focusVisible);
  std::vector<Widget> visited;
  // The count is only a ceiling. The loop normally ends when the focus comes round to the first
  // stop again.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(press(editor_key::tab));
    EXPECT_TRUE(model.state().focusVisible);
    model.buildWidgets();
    const Widget* focused = nullptr;
    for (const Widget& w : model.widgets()) {
      // This pointer is good only until the next rebuild of the widgets, which is why visited
      // stores copies.
      if (w.id == model.state().focusedWidget) focused = &w;
    }
    ASSERT_NE(focused, nullptr);
    if (!visited.empty() && focused->id == visited.front().id) break;
    visited.push_back(*focused);
    // A node handle wears the ring on the plot: the renderer asks for it by focusedNode.
    EXPECT_EQ(model.focusedNode(), focused->kind == WidgetKind::Node ? focused->node : -1);
  }
  int nodes = 0;
  for (const Widget& w : visited) nodes += w.kind == WidgetKind::Node;
  EXPECT_EQ(nodes, 6);
  // Shift+Tab goes back; a click hides the ring; so does losing the focus.
  const WidgetId at = model.state().focusedWidget;
  // The round trip ended on the first stop, so Shift+Tab steps back across the wrap and Tab comes
  // forward over it again.
  ASSERT_TRUE(press(editor_key::tab, {false, true}));
  EXPECT_NE(model.state().focusedWidget, at);
  ASSERT_TRUE(press(editor_key::tab));
  EXPECT_EQ(model.state().focusedWidget, at);
  click({700, 500});
  EXPECT_FALSE(model.state().focusVisible);
  EXPECT_EQ(model.focusedNode(), -1);
  // The click hid the ring, so it has to be shown once more before the loss of focus can be seen
  // to hide it.
  press(editor_key::tab);
  model.focusLost();
  EXPECT_FALSE(model.state().focusVisible);
}

TEST_F(Model, ArrowsOnAFocusedHandleSelectAndMoveItsNode) {
  const WidgetId handle = widget(WidgetKind::Node, kNoParameterIndex, 2).id;
  model.focusWidget(handle);
  const float hz = bridge.raw[nodeFreq[2]];
  const float db = bridge.raw[bandSens[1]];
  // One key press does two things: it selects the focused node and moves its frequency up.
  EXPECT_TRUE(press(editor_key::right));
  EXPECT_EQ(bridge.raw[layout_parameter::selectedBand], 2.0f);
  EXPECT_GT(bridge.raw[nodeFreq[2]], hz);
  EXPECT_TRUE(press(editor_key::down, {false, true}));
  EXPECT_LT(bridge.raw[bandSens[1]], db);
  EXPECT_TRUE(gesturesBalanced());
  EXPECT_EQ(bridge.editsOutsideGestures, 0);
}

TEST_F(Model, TypedValuesCommitByTheirRules) {
  click(nodeCentre(1));
  const Widget frequency = widget(WidgetKind::Knob, nodeFreq[1]);
  const Widget balance = widget(WidgetKind::Knob, nodeBalance[1]);
  struct Case {
    const char* name;
    const Widget* knob;
    std::wstring text;
    // With this flag set, rejected text keeps the field open for correction, as on Return. Without
    // it the field closes and the text is dropped.
    bool keepOpenOnError;
    bool stillOpen;
    bool changes;
    // Read only when changes is true; the zeros in the rejected rows mean nothing.
    float raw;
  };
  // The rows share one model and run in order, so each starts from what the last accepted row
  // left. The balance words map onto the ends and the middle of 0 to 1: left and mid are 0, even
  // is 0.5, right and side are 1. Numbers outside the range, such as 30k, are refused and not
  // clamped.
  const Case cases[] = {
      {"a host text", &frequency, L"2k5", true, false, true, 2500.0f},
      {"a balance word", &balance, L"only left", true, false, true, 0.0f},
      {"another balance word", &balance, L"even", true, false, true, 0.5f},
      {"a mid/side balance word", &balance, L"only side", true, false, true, 1.0f},
      {"another mid/side balance word", &balance, L"only mid", true, false, true, 0.0f},
      {"the right balance word", &balance, L"only right", true, false, true, 1.0f},
      {"balance words are case-sensitive", &balance, L"Even", true, true, false, 0},
      {"in every letter", &balance, L"ONLY MID", true, true, false, 0},
      {"malformed text stays open", &frequency, L"3 dB", true, true, false, 0},
      {"empty text", &frequency, L"", true, true, false, 0},
      {"blanks", &frequency, L"   ", true, true, false, 0},
      {"a full-width digit", &frequency, L"２k", true, true, false, 0},
      {"words after the value", &frequency, L"2k5 Hz and more", true, true, false, 0},
      {"seventy digits", &frequency, std::wstring(70, L'1'), true, true, false, 0},
      {"below the range", &frequency, L"-5", true, true, false, 0},
      {"malformed text on focus loss is dropped", &frequency, L"1e", false, false, false, 0},
      {"out of range", &frequency, L"30k", true, true, false, 0},
  };
  for (const Case& c : cases) {
    const ParameterIndex parameter = c.knob->parameter;
    // The double click lands on the value text; on the face it would reset the knob and open no
    // field.
    model.doubleClick(middle(c.knob->valueRect));
    ASSERT_TRUE(shell.fieldOpen) << c.name;
    ASSERT_TRUE(model.state().textOpen) << c.name;
    EXPECT_EQ(shell.field, format_raw_value(to_index(parameter), bridge.raw[parameter])) << c.name;
    const float before = bridge.raw[parameter];
    const int reselections = shell.reselections;
    shell.field = c.text;
    model.finishTextEntry(true, c.keepOpenOnError, true);
    EXPECT_EQ(shell.fieldOpen, c.stillOpen) << c.name;
    EXPECT_EQ(model.state().textOpen, c.stillOpen) << c.name;
    // Rejected text is selected again exactly once, ready to be typed over.
    EXPECT_EQ(shell.reselections, reselections + (c.stillOpen ? 1 : 0)) << c.name;
    EXPECT_EQ(bridge.raw[parameter], c.changes ? c.raw : before) << c.name;
    // A false first argument abandons the entry, so the field closes and the value stays as it
    // was.
    if (c.stillOpen) model.finishTextEntry(false, false, true);  // Escape
    EXPECT_FALSE(shell.fieldOpen) << c.name;
    EXPECT_EQ(bridge.raw[parameter], c.changes ? c.raw : before) << c.name;
  }
  EXPECT_TRUE(gesturesBalanced());
}

TEST_F(Model, TheUnchangedTextRecordsNoStepAndAClickElsewhereCommits) {
  click(nodeCentre(1));
  const Widget frequency = widget(WidgetKind::Knob, nodeFreq[1]);
  model.doubleClick(middle(frequency.valueRect));
  // The field still holds the text it was opened with, so confirming it must not count as an edit.
  model.finishTextEntry(true, true, true);
  EXPECT_FALSE(model.history().canUndo()) << "Return on the unchanged text";
  model.doubleClick(middle(frequency.valueRect));
  shell.field = L"3k";
  // A press on the empty plot first commits the open field, so 3k becomes 3000 before the press
  // does anything else.
  model.pointerDown({700, 500}, {});
  model.pointerUp();
  EXPECT_FALSE(shell.fieldOpen);
  EXPECT_EQ(bridge.raw[nodeFreq[1]], 3000.0f);
  EXPECT_TRUE(model.history().canUndo());

  // A field the window system cannot make leaves no session behind.
  shell.refuseField = true;
  model.doubleClick(middle(widget(WidgetKind::Knob, nodeFreq[1]).valueRect));
  EXPECT_FALSE(model.state().textOpen);
  model.finishTextEntry(true, false, false);
  EXPECT_EQ(bridge.raw[nodeFreq[1]], 3000.0f);
}

TEST_F(Model, AHostChangingTheSelectionEndsATypedValueAndClosesPanels) {
  openTab(1);
  ASSERT_EQ(model.state().popup, 1);
  // The host's change is written straight into the bridge, and the model picks it up on its next
  // tick.
  bridge.raw[layout_parameter::selectedBand] = 3.0f;
  model.tick(1.0 / 60.0);
  EXPECT_EQ(model.state().selectedNode, 3);
  EXPECT_EQ(model.state().popup, 0);
  model.doubleClick(middle(widget(WidgetKind::Knob, nodeFreq[3]).valueRect));
  ASSERT_TRUE(shell.fieldOpen);
  shell.field = L"2k";
  const float before = bridge.raw[nodeFreq[3]];
  // The typed text belongs to node 3, so when the selection moves to node 4 it is thrown away and
  // written to neither node.
  bridge.raw[layout_parameter::selectedBand] = 4.0f;
  model.tick(1.0 / 60.0);
  EXPECT_FALSE(shell.fieldOpen);
  EXPECT_EQ(bridge.raw[nodeFreq[3]], before) << "discarded, not committed";
}

TEST_F(Model, ADragEndsWhenTheCaptureOrTheFocusIsLost) {
  const Widget knob = widget(WidgetKind::Knob, kMix);
  // The first pass ends the drag by losing the capture, the second by losing the focus.
  for (const bool focus : {false, true}) {
    model.pointerDown(knob.centre, {});
    model.pointerMove({knob.centre.x, knob.centre.y + 30}, {});
    // Confirms that an edit is really open, since otherwise the checks after the loss would prove
    // nothing.
    ASSERT_TRUE(model.history().anyOpen());
    if (focus) {
      model.focusLost();
    } else {
      model.captureLost();
    }
    EXPECT_FALSE(model.history().anyOpen());
    EXPECT_EQ(model.state().dragMode, DragMode::None);
    const float after = bridge.raw[kMix];
    // No release was ever sent, so this is the stray move that would still turn the knob if the
    // drag had survived.
    model.pointerMove({knob.centre.x, knob.centre.y + 90}, {});
    EXPECT_EQ(bridge.raw[kMix], after) << "moves after the end edit nothing";
  }
  EXPECT_TRUE(gesturesBalanced());
  EXPECT_EQ(bridge.editsOutsideGestures, 0);
}

TEST_F(Model, ATabTogglesItsPanelAndDeselectsTheNode) {
  click(nodeCentre(2));
  EXPECT_EQ(model.state().selectedNode, 2);
  openTab(3);
  EXPECT_EQ(model.state().popup, 3);
  EXPECT_EQ(model.state().selectedNode, -1);
  EXPECT_EQ(bridge.raw[layout_parameter::selectedBand], -1.0f);
  openTab(3);
  EXPECT_EQ(model.state().popup, 0);
  click({700, 500});  // the empty plot
  EXPECT_EQ(model.state().selectedNode, -1);
  EXPECT_FALSE(model.history().canUndo()) << "opening panels and selecting are no edits";
}

}  // namespace
}  // namespace orq::qelm::test_editor
