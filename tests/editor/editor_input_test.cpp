// The editor driven as a user drives it: real mouse, wheel and key messages sent to the real
// window, real focus changes, typed text in the value entry and a screen reader's MSAA calls,
// with the processor connected and a component handler recording every host gesture.
#include <gtest/gtest.h>
#include <oleacc.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/display_mapping.h"
#include "pluginterfaces/base/keycodes.h"
#include "editor/editor_host.h"
#include "editor/fake_bridge.h"
#include "editor/native_editor.h"
#include "editor/overlay_look.h"
#include "parameters/parameter_table.h"
#include "parameters/value_mapping.h"
#include "parameters/value_text.h"
#include "plugin/plugin_pair.h"

namespace orq::qelm::test_editor {
namespace {

using namespace Steinberg;
using test_plugin::PluginPair;

// Drives a live editor window with synchronous Windows messages, host calls and accessibility
// calls, then checks the controller's values, the processor's values, the recorded host gestures
// and the captured pixels. Each test builds an Editing, which opens a view in one host window
// shared by the tests and, on destruction, checks that the gestures balanced before it removes the
// view. Widget positions come from the model's current layout, so a panel or list has to be opened
// before its controls can be looked up. Sent messages have been handled by the time the call
// returns; posted messages, WinEvents and calls from another thread need the host to pump.
constexpr ParameterIndex kMix = ParameterIndex::Mix;
// VST 3 virtual key codes and modifier bits as hosts send them; Ctrl on Windows is kCommandKey.
constexpr int16 kHostKeyTab = KEY_TAB;
constexpr int16 kHostKeyEscape = KEY_ESCAPE;
constexpr int16 kHostKeyUp = KEY_UP;
constexpr int16 kHostCommandKey = kCommandKey;

// Built on first use and kept until the process ends, so consecutive tests attach their views to
// the same top-level window. A test therefore has to remove its view before the next one attaches,
// which the destructor of Editing does.
EditorHost& sharedHost() {
  static EditorHost host;
  return host;
}

// Packs client coordinates as mouse messages carry them: x in the low word, y in the high word,
// each a signed 16-bit number. Values are rounded, not cut, so 999.9 becomes 1000, and -30000
// survives as a negative coordinate. Points must stay within -32768 to 32767.
LPARAM at(PointF p) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(std::lround(p.x))),
                    static_cast<WORD>(static_cast<short>(std::lround(p.y))));
}

PointF middle(const RectF& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// A processor and controller pair with the controller's view open in the shared host window.
struct Editing {
  // The window handle is read only after attached(), which is what gives the view its window. The
  // record of host calls is emptied last, so a test counts only gestures made after opening.
  Editing() {
    view = owned(pair.controller().createView("editor"));
    EXPECT_EQ(view->attached(sharedHost().window(), kPlatformTypeHWND), kResultOk);
    editor = static_cast<NativeEditor*>(view.get());
    window = editor != nullptr ? editor->windowHandle() : nullptr;
    pair.handler.calls.clear();
  }
  ~Editing() {
    // Runs at the end of each test that uses the fixture: an edit begun and not ended towards the
    // host fails the test even if its body never looked. It comes before removed(), so closing the
    // view cannot hide an open gesture.
    EXPECT_TRUE(balanced());
    view->removed();
  }
  Editing(const Editing&) = delete;
  Editing& operator=(const Editing&) = delete;

  float raw(ParameterIndex index) { return pair.controller().getRaw(index); }
  // The value the processor works with after its next process call.
  float processorRaw(ParameterIndex index) {
    // Edits made in the controller are compared with the processor only after this flush; saved()
    // is then indexed by the parameter's table position.
    pair.processor().flush();
    return pair.processor().saved()[to_index(index)];
  }
  double normalized(ParameterIndex index) { return pair.controller().getNormalized(index); }
  // Changes a value through the controller, not through the editor's input, to prepare a test. It
  // is no undo step: the test with the refusing host expects canUndo() to be false after one such
  // call. The record is emptied so that performs() starts from zero.
  void set(ParameterIndex index, float value) {
    ASSERT_TRUE(pair.controller().editRaw(index, value));
    pair.handler.calls.clear();
  }

  Widget widget(WidgetKind kind, ParameterIndex parameter = kNoParameterIndex, int node = -1) {
    // The layout is rebuilt first, so the search sees panels opened by the last message. The first
    // match is returned; kNoParameterIndex and a negative node match anything. The result is a
    // copy: it outlives later rebuilds, but its rectangles stay those of the moment it was taken.
    editor->buildWidgets();
    for (const Widget& w : editor->model().widgets()) {
      if (w.kind == kind && (parameter == kNoParameterIndex || w.parameter == parameter) &&
          (node < 0 || w.node == node)) {
        return w;
      }
    }
    ADD_FAILURE() << "no widget of kind " << static_cast<int>(kind) << " for " << to_index(parameter);
    return {};
  }

  // SendMessageW returns after the window procedure has run, so a check can follow directly. The
  // left button flag is included because a real button-down message reports the button as held.
  void press(PointF p, WPARAM flags = 0) { SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON | flags, at(p)); }
  // Reports the left button as held, which makes it a drag move. Tests of hovering send
  // WM_MOUSEMOVE with no flags themselves.
  void move(PointF p, WPARAM flags = 0) { SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON | flags, at(p)); }
  void release(PointF p) { SendMessageW(window, WM_LBUTTONUP, 0, at(p)); }
  void click(PointF p, WPARAM flags = 0) {
    press(p, flags);
    release(p);
  }
  // Follows the order Windows uses for a double click: down, up, double click, up. The second
  // press arrives as WM_LBUTTONDBLCLK instead of another WM_LBUTTONDOWN, so the editor also
  // handles a full single click first.
  void doubleClick(PointF p) {
    click(p);
    SendMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at(p));
    release(p);
  }
  LRESULT wheel(PointF p, int delta, bool shift = false) {
    // Unlike the button messages, WM_MOUSEWHEEL carries screen coordinates, so the client point is
    // converted first. The signed distance goes in the high word, 120 for one notch: -240 is two
    // notches down. The modifier keys are in the low word.
    POINT screen{static_cast<LONG>(std::lround(p.x)), static_cast<LONG>(std::lround(p.y))};
    ClientToScreen(window, &screen);
    const WPARAM w = MAKEWPARAM(shift ? MK_SHIFT : 0, static_cast<WORD>(static_cast<short>(delta)));
    return SendMessageW(window, WM_MOUSEWHEEL, w,
                        MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
  }
  // A key pressed with the modifiers held, as the thread's key state shows them.
  void key(unsigned vk, bool ctrl = false, bool shift = false) {
    // A sent WM_KEYDOWN does not change the thread's key state, so Ctrl and Shift are written into
    // it first, where GetKeyState finds them; 0x80 is the bit for a key that is down. Both are
    // cleared afterwards, or the next message would still see them held.
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    state[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
    SendMessageW(window, WM_KEYDOWN, vk, 0);
    state[VK_CONTROL] = state[VK_SHIFT] = 0;
    SetKeyboardState(state);
  }
  // Tab until the widget has the focus ring; false when Tab never reaches it.
  bool tabTo(WidgetId id) {
    // The focus is compared before each press, so a widget that already has it needs no key. The
    // limit of 200 presses turns an unreachable widget into a false result instead of an endless
    // loop.
    for (int i = 0; i < 200 && editor->model().state().focusedWidget != id; ++i) key(VK_TAB);
    return editor->model().state().focusedWidget == id;
  }
  // Looks for the edit control among the editor window's children on each call, so null means that
  // no value entry is open at this moment.
  HWND entry() const { return FindWindowExW(window, nullptr, L"EDIT", nullptr); }
  void type(const std::wstring& text) {
    // Characters go straight to the edit control, which inserts them as typing would, replacing a
    // selection and obeying its length limit. No WM_KEYDOWN is sent, so Return and Escape have to
    // be sent separately.
    for (const wchar_t c : text) SendMessageW(entry(), WM_CHAR, c, 0);
  }
  // Counts the value changes reported to the host and leaves out the begin and end calls around
  // them.
  int performs() const {
    int n = 0;
    for (const auto& call : pair.handler.calls) n += call.what == "perform";
    return n;
  }
  bool balanced() const { return pair.handler.editsBalanced(); }

  // The order of these members matters: they are destroyed in reverse, so the view's reference is
  // released while the controller that created it still exists.
  PluginPair pair{true};
  IPtr<IPlugView> view;
  NativeEditor* editor = nullptr;
  HWND window = nullptr;
};

// Distances count from the press point. Starting at the minimum, 120 pixels up give 0.5, so 240
// pixels cover the range; 300 pixels would give 1.25 and stop at 1.0. With Shift the travel is
// 1200 pixels: 120 / 1200 = 0.1 and 300 / 1200 = 0.25.
TEST(EditorInput, KnobDragCoversTheRangeOverItsTravelAndShiftIsFiveTimesFiner) {
  Editing e;
  const Widget knob = e.widget(WidgetKind::Knob, kMix);
  const float minimum = parameter_descriptor(kMix).minimum;
  for (const bool fine : {false, true}) {
    // Each pass starts from the minimum again, with an empty gesture record, so the fine pass is
    // not measured from where the coarse one ended.
    e.set(kMix, minimum);
    const WPARAM flags = fine ? MK_SHIFT : 0;
    e.press(knob.centre, flags);
    e.move({knob.centre.x, knob.centre.y - 120}, flags);
    EXPECT_NEAR(e.normalized(kMix), fine ? 0.1 : 0.5, 1e-4);
    e.move({knob.centre.x, knob.centre.y - 300}, flags);
    EXPECT_NEAR(e.normalized(kMix), fine ? 0.25 : 1.0, 1e-4) << "no further than the top";
    EXPECT_EQ(e.processorRaw(kMix), e.raw(kMix));
    e.release({knob.centre.x, knob.centre.y - 300});
    // The release has to give up the mouse capture that the press took; otherwise the editor would
    // go on receiving mouse messages meant for other windows.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_GT(e.performs(), 0);
    EXPECT_TRUE(e.balanced());
  }
}

// Node and band numbers differ by one, because node 0 is the low cut: node 1 takes its frequency
// from nodeFreq[1] and its sensitivity from bandSens[0].
TEST(EditorInput, NodeDragMovesFrequencyAndSensitivityAsOneUndoGroup) {
  Editing e;
  e.set(nodeOn[1], 1.0f);
  const float startHz = e.raw(nodeFreq[1]);
  const float startDb = e.raw(bandSens[0]);
  const Widget node = e.widget(WidgetKind::Node, kNoParameterIndex, 1);
  e.press(node.centre, MK_SHIFT);
  e.move({node.centre.x + 100, node.centre.y - 50}, MK_SHIFT);
  e.release({node.centre.x + 100, node.centre.y - 50});
  EXPECT_EQ(e.raw(layout_parameter::selectedBand), 1.0f);
  const double moved = visual::presentationPosition(e.raw(nodeFreq[1])) -
                       visual::presentationPosition(startHz);
  // Frequency is compared on the plot's position scale, where 774 pixels make 1. With Shift, 100
  // pixels count as 20, so the expected move is 20 / 774, about 0.026.
  EXPECT_NEAR(moved, 0.2 * 100 / 774, 2e-3) << "Shift moves the handle a fifth as far";
  const float afterHz = e.raw(nodeFreq[1]);
  const float afterDb = e.raw(bandSens[0]);
  EXPECT_NE(afterDb, startDb);
  EXPECT_TRUE(e.balanced());

  // A single Ctrl+Z has to restore both parameters exactly, in the controller and, after a flush,
  // in the processor. If each had its own step, one of the two would keep its dragged value.
  e.key('Z', true);
  EXPECT_EQ(e.raw(nodeFreq[1]), startHz) << "both parameters in one step";
  EXPECT_EQ(e.processorRaw(nodeFreq[1]), startHz);
  EXPECT_EQ(e.processorRaw(bandSens[0]), startDb);
  EXPECT_EQ(e.raw(bandSens[0]), startDb);
  EXPECT_EQ(e.raw(layout_parameter::selectedBand), 1.0f) << "selection is not undone";
  // Redo is tried through both of its shortcuts: Ctrl+Shift+Z here, then Ctrl+Y after one more
  // undo.
  e.key('Z', true, true);
  EXPECT_EQ(e.raw(nodeFreq[1]), afterHz);
  EXPECT_EQ(e.raw(bandSens[0]), afterDb);
  e.key('Z', true);
  e.key('Y', true);
  EXPECT_EQ(e.raw(nodeFreq[1]), afterHz);
}

TEST(EditorInput, WheelOverANodeChangesItsQAndOverAButtonIsPassedOn) {
  Editing e;
  const float q = e.raw(nodeQ[3]);
  // Two notches down over the handle lower Q. The result 0 is the window procedure's answer for a
  // message it has handled.
  EXPECT_EQ(e.wheel(e.widget(WidgetKind::Node, kNoParameterIndex, 3).centre, -240), 0);
  EXPECT_LT(e.raw(nodeQ[3]), q);
  const double mix = e.normalized(kMix);
  // The wheel turns down because the mix starts at its top, where a turn up would change nothing.
  // A plain notch is 0.01, and Shift makes it a fifth of that, 0.002.
  EXPECT_EQ(e.wheel(e.widget(WidgetKind::Knob, kMix).centre, -120, true), 0);
  EXPECT_NEAR(e.normalized(kMix), mix - 0.002, 1e-6) << "Shift gives fine steps";
  const Widget button = e.widget(WidgetKind::Button);
  const float value = e.raw(button.parameter);
  // The earlier wheel turns have already been reported, so the count is taken here and compared
  // with itself after the wheel over the button.
  const int performs = e.performs();
  e.wheel(middle(button.rect), 120);
  EXPECT_EQ(e.raw(button.parameter), value);
  EXPECT_EQ(e.performs(), performs);
}

TEST(EditorInput, TheHostsKeysAndWheelTakeTheSamePaths) {
  Editing e;
  e.set(kMix, 50.0f);
  e.editor->buildWidgets();
  const WidgetId first = e.editor->model().widgets().front().id;
  // The host's keys come through onKeyDown instead of a window message: a letter as the first
  // argument with key code 0, a key such as Tab as the code with character 0, and the modifiers
  // last. A handled key answers kResultTrue.
  EXPECT_EQ(e.view->onKeyDown(0, kHostKeyTab, 0), kResultTrue);
  EXPECT_EQ(e.editor->model().state().focusedWidget, first);
  ASSERT_TRUE(e.tabTo(e.widget(WidgetKind::Knob, kMix).id));
  EXPECT_EQ(e.view->onKeyDown(0, kHostKeyUp, 0), kResultTrue);
  EXPECT_NEAR(e.normalized(kMix), 0.51, 1e-4);
  EXPECT_EQ(e.view->onKeyDown(L'z', 0, kHostCommandKey), kResultTrue);
  EXPECT_EQ(e.raw(kMix), 50.0f);
  EXPECT_EQ(e.view->onKeyDown(L'y', 0, kHostCommandKey), kResultTrue);
  EXPECT_NEAR(e.normalized(kMix), 0.51, 1e-4);
  // The host's wheel acts where the cursor is.
  POINT cursor{724, 582};
  // onWheel is given a distance but no position, so the real cursor has to be placed over the mix
  // knob, in screen coordinates.
  ClientToScreen(e.window, &cursor);
  SetCursorPos(cursor.x, cursor.y);
  POINT actual{};
  GetCursorPos(&actual);
  // If the cursor did not arrive, for example because the point lies off the screen, the wheel
  // would act elsewhere. The test stops here instead of failing later with a misleading value.
  ASSERT_EQ(actual.x, cursor.x);
  ASSERT_EQ(actual.y, cursor.y);
  // The distance is in notches, not in units of 120: two notches down take 0.51 to 0.49.
  EXPECT_EQ(e.view->onWheel(-2.0f), kResultTrue);
  EXPECT_NEAR(e.normalized(kMix), 0.49, 1e-4);
}

TEST(EditorInput, CtrlClickAndDoubleClickOnTheFaceRestoreTheDefault) {
  Editing e;
  const Widget knob = e.widget(WidgetKind::Knob, ParameterIndex::Sharpness);
  const float standard = parameter_descriptor(ParameterIndex::Sharpness).defaultRaw;
  // Five notches up move the value off its default; without that the reset below would pass even
  // if it did nothing.
  e.wheel(knob.centre, 600);
  ASSERT_NE(e.raw(ParameterIndex::Sharpness), standard);
  e.click(knob.centre, MK_CONTROL);
  EXPECT_EQ(e.raw(ParameterIndex::Sharpness), standard);
  // The undo brings back the value from the wheel turn, which also gives the double click
  // something to restore.
  e.key('Z', true);
  EXPECT_NE(e.raw(ParameterIndex::Sharpness), standard) << "the reset is one undoable step";
  // The point is on the rim of the knob's face. A double click on the value text would open the
  // text entry instead, as openEntry() does.
  e.doubleClick({knob.centre.x + knob.radius, knob.centre.y});
  EXPECT_EQ(e.raw(ParameterIndex::Sharpness), standard);
}

TEST(EditorInput, DropDownListsShowHostTextsOpenUpwardsNearTheBottomAndPick) {
  Editing e;
  // The slope list belongs to the low cut's panel, so node 0 has to be selected before the widget
  // can be found.
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 0).centre);
  const Widget box = e.widget(WidgetKind::Dropdown, kLowCutSlope);
  e.click(middle(box.rect));
  ASSERT_TRUE(e.editor->model().state().menuOpen);
  const int steps = parameter_descriptor(kLowCutSlope).stepCount;
  // A parameter with n steps has n + 1 values, so 3 steps would make a list of 4 entries.
  ASSERT_EQ(e.editor->model().state().menuItems.size(), static_cast<std::size_t>(steps + 1));
  for (const MenuEntry& entry : e.editor->model().state().menuItems) {
    EXPECT_EQ(entry.text, format_raw_value(to_index(kLowCutSlope), entry.raw));
  }
  EXPECT_TRUE(sharedHost().capture().savePng(captureDirectory() + L"editor-dropdown.png"));
  const RectF list = e.editor->model().state().menuRect;
  // Works out whether the list would fit below the box: it would start 2 pixels under it and must
  // not reach past y = 609. The rule decides which check applies, so the test holds for either
  // direction.
  if (box.rect.bottom() + 2 + list.height > 609) {
    EXPECT_LE(list.bottom(), box.rect.y) << "opens upwards";
  } else {
    EXPECT_GE(list.y, box.rect.bottom());
  }
  // A click on the last entry picks it.
  const MenuEntry last = e.editor->model().state().menuItems.back();
  // Rows are 26 pixels high, so 13 pixels above the bottom edge is the middle of the last row;
  // list.y + 13 below is likewise the middle of the first.
  e.click({list.x + 20, list.bottom() - 13});
  EXPECT_FALSE(e.editor->model().state().menuOpen);
  EXPECT_EQ(e.raw(kLowCutSlope), last.raw);
  // The mouse over an entry highlights it.
  e.click(middle(box.rect));
  SendMessageW(e.window, WM_MOUSEMOVE, 0, at({list.x + 20, list.y + 13}));
  EXPECT_EQ(e.editor->model().state().menuHover, 0);
  // Escape closes the list and also deselects the node, which takes the panel away. The node is
  // clicked again on the next line so that the box is back under the same rectangle.
  e.key(VK_ESCAPE);
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 0).centre);

  // Keyboard: open, move up, pick with Return.
  e.click(middle(box.rect));
  ASSERT_TRUE(e.editor->model().state().menuOpen);
  const std::int32_t hover = e.editor->model().state().menuHover;
  e.key(VK_UP);
  // Up moves the highlight one row and stops at the first: from row 3 the expected pick is row 2,
  // from row 0 it is row 0 again. The entry is copied now because Return closes the list.
  const MenuEntry above = e.editor->model().state().menuItems[static_cast<std::size_t>(std::max(hover - 1, 0))];
  e.key(VK_RETURN);
  EXPECT_FALSE(e.editor->model().state().menuOpen);
  EXPECT_EQ(e.raw(kLowCutSlope), above.raw);
  // Escape closes an open list and deselects the node.
  e.click(middle(box.rect));
  e.key(VK_ESCAPE);
  EXPECT_FALSE(e.editor->model().state().menuOpen);
  EXPECT_EQ(e.raw(layout_parameter::selectedBand), -1.0f);
}

TEST(EditorInput, KeyboardAloneReachesEveryWidgetAndEditsThem) {
  Editing e;
  // Half way up leaves room for the steps up and down that follow.
  e.set(kMix, 50.0f);
  SetFocus(e.window);
  e.editor->buildWidgets();
  std::vector<WidgetId> order;
  for (const Widget& w : e.editor->model().widgets()) {
    // Collects what Tab should stop at, leaving out disabled widgets and list entries. Only the
    // first and last are compared below, which is enough to show that Tab starts at the front and
    // that Shift+Tab wraps round to the end.
    if (w.enabled && w.kind != WidgetKind::MenuItem) order.push_back(w.id);
  }
  ASSERT_FALSE(order.empty());
  e.key(VK_TAB);
  EXPECT_EQ(e.editor->model().state().focusedWidget, order.front()) << "Tab from no focus goes to the first";
  EXPECT_TRUE(e.editor->model().state().focusVisible);
  e.key(VK_TAB, false, true);
  EXPECT_EQ(e.editor->model().state().focusedWidget, order.back()) << "Shift+Tab from the first goes to the last";
  // Tab to the mix knob and nudge it with the arrows.
  ASSERT_TRUE(e.tabTo(e.widget(WidgetKind::Knob, kMix).id));
  EXPECT_TRUE(sharedHost().capture().savePng(captureDirectory() + L"editor-keyboard-focus.png"));
  const double before = e.normalized(kMix);
  e.key(VK_UP);
  EXPECT_NEAR(e.normalized(kMix), before + 0.01, 1e-4);
  e.key(VK_DOWN, false, true);
  // Shift makes the arrow step a fifth as large, as with the wheel: up 0.01, then down 0.002,
  // leaves 0.008 above the start.
  EXPECT_NEAR(e.normalized(kMix), before + 0.008, 1e-4);
  // Return on a tab opens its panel, and again closes it.
  const Widget tab = e.widget(WidgetKind::Tab);
  ASSERT_TRUE(e.tabTo(tab.id));
  e.key(VK_RETURN);
  // A tab's value is the number of the panel it opens, and popup holds the number of the open
  // panel, 0 for none.
  EXPECT_EQ(e.editor->model().state().popup, static_cast<std::int32_t>(tab.value));
  e.key(VK_RETURN);
  EXPECT_EQ(e.editor->model().state().popup, 0);
  // Arrows on a node handle select it and move its frequency.
  const Widget node = e.widget(WidgetKind::Node, kNoParameterIndex, 4);
  ASSERT_TRUE(e.tabTo(node.id));
  const float hz = e.raw(nodeFreq[4]);
  // The arrow both selects node 4 and raises its frequency. The selection is needed further down,
  // since the curve list exists only in the selected node's panel.
  e.key(VK_RIGHT);
  EXPECT_GT(e.raw(nodeFreq[4]), hz);
  EXPECT_EQ(e.raw(layout_parameter::selectedBand), 4.0f);
  // Its panel's curve list, reached with Tab, opens with Return and picks with Down and Return.
  const Widget curve = e.widget(WidgetKind::Dropdown, bandType[3]);
  ASSERT_TRUE(e.tabTo(curve.id));
  const float original = e.raw(bandType[3]);
  e.key(VK_RETURN);
  ASSERT_TRUE(e.editor->model().state().menuOpen);
  const auto hover = static_cast<std::size_t>(e.editor->model().state().menuHover);
  // Picks a neighbouring row that exists: the next one, or the previous one when the highlight is
  // on the last. With 5 entries and row 4 highlighted it goes up to row 3, so the pick always
  // differs from the highlighted entry.
  const bool down = hover + 1 < e.editor->model().state().menuItems.size();
  const float picked = e.editor->model().state().menuItems[down ? hover + 1 : hover - 1].raw;
  e.key(down ? VK_DOWN : VK_UP);
  e.key(VK_RETURN);
  EXPECT_FALSE(e.editor->model().state().menuOpen);
  EXPECT_EQ(e.raw(bandType[3]), picked);
  // The undo button, focused and pressed with Return, takes the pick back.
  ASSERT_TRUE(e.tabTo(e.widget(WidgetKind::Undo).id));
  e.key(VK_RETURN);
  // Only the pick is taken back. The panel stays open because undo does not touch the selection,
  // and the Escape below then closes it.
  EXPECT_EQ(e.raw(bandType[3]), original);
  e.key(VK_ESCAPE);
  EXPECT_EQ(e.raw(layout_parameter::selectedBand), -1.0f);
}

TEST(EditorInput, KeysTheEditorDoesNotUseGoBackToTheHost) {
  Editing e;
  // With a node selected, Escape would deselect it and count as used, so the checks below need a
  // start with nothing selected. kResultFalse tells the host that it may handle the key itself.
  ASSERT_EQ(e.raw(layout_parameter::selectedBand), -1.0f);
  EXPECT_EQ(e.view->onKeyDown(L'z', 0, kHostCommandKey), kResultFalse) << "nothing to undo";
  EXPECT_EQ(e.view->onKeyDown(L'y', 0, kHostCommandKey), kResultFalse) << "nothing to redo";
  EXPECT_EQ(e.view->onKeyDown(0, kHostKeyEscape, 0), kResultFalse) << "nothing to close";
  EXPECT_EQ(e.view->onKeyDown(L'q', 0, 0), kResultFalse);
  e.wheel(e.widget(WidgetKind::Knob, kMix).centre, -120);  // MIX starts at its top
  // The same key as at the start of the test now answers kResultTrue, because the wheel turn has
  // left a step to undo.
  EXPECT_EQ(e.view->onKeyDown(L'z', 0, kHostCommandKey), kResultTrue);
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 2).centre);
  EXPECT_EQ(e.view->onKeyDown(0, kHostKeyEscape, 0), kResultTrue) << "deselects the node";
  EXPECT_EQ(e.raw(layout_parameter::selectedBand), -1.0f);
}

// The focus ring's colours, on the light panels and on the dark node panel.
constexpr std::uint32_t kFocusRingLight = 0x2F6FEB;
constexpr std::uint32_t kFocusRingDark = 0x8CB4FF;

// Counts pixels close to either ring colour; the tolerance of 28 lets blended edge pixels count
// too. The area is widened to whole pixels and cut to the image: x from 10.4 to 20.2 covers
// columns 10 to 20. An area outside the image gives 0.
int focusRingPixels(const Capture& image, RectF area) {
  int n = 0;
  const int left = std::max(0, static_cast<int>(area.x));
  const int top = std::max(0, static_cast<int>(area.y));
  const int right = std::min(image.width, static_cast<int>(std::ceil(area.right())));
  const int bottom = std::min(image.height, static_cast<int>(std::ceil(area.bottom())));
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const std::uint32_t p = image.at(x, y);
      n += closeTo(p, kFocusRingLight, 28) || closeTo(p, kFocusRingDark, 28);
    }
  }
  return n;
}

// The widgets Tab visits now, in the order it visits them, starting from no focus.
std::vector<Widget> tabCycle(Editing& e) {
  std::vector<Widget> visited;
  // Widget id 0 stands for no focus, so the round starts as it does in a newly opened editor.
  e.editor->model().focusWidget(0);
  for (int i = 0; i < 100; ++i) {
    e.key(VK_TAB);
    // The round is complete when the first widget has the focus again. It is not added twice, and
    // the focus is left on it. The limit of 100 ends the loop if the first widget never comes
    // back.
    if (!visited.empty() && e.editor->model().state().focusedWidget == visited.front().id) break;
    e.editor->buildWidgets();
    for (const Widget& w : e.editor->model().widgets()) {
      if (w.id == e.editor->model().state().focusedWidget) {
        visited.push_back(w);
        break;
      }
    }
  }
  return visited;
}

TEST(EditorInput, EveryFocusStopShowsARingThatNothingElseWears) {
  Editing e;
  SetFocus(e.window);
  const RectF everything{0, 0, 1000, 614};
  EXPECT_EQ(focusRingPixels(sharedHost().capture(), everything), 0) << "no ring before Tab";
  // Nothing open, then the node panel (dark), then the quality panel's lists.
  for (int state = 0; state < 3; ++state) {
    if (state == 1) e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 2).centre);
    if (state == 2) {
      for (const Widget& w : (e.editor->buildWidgets(), e.editor->model().widgets())) {
        if (w.kind == WidgetKind::Tab && w.value == 2.0f) e.click(middle(w.rect));
      }
    }
    // The ring follows keyboard use. The round of the previous state left a widget focused with
    // its ring showing, so a count of 0 here proves that the click hid it.
    EXPECT_EQ(focusRingPixels(sharedHost().capture(), everything), 0)
        << "a click hides the ring, and an open panel or selected node wears none";
    for (const Widget& w : tabCycle(e)) {
      ASSERT_TRUE(e.tabTo(w.id));
      const Capture image = sharedHost().capture();
      const int inside = focusRingPixels(image, drawnBounds(w));
      EXPECT_GE(inside, 30) << "state " << state << ": " << std::string(w.label.begin(), w.label.end());
      // The count for the whole window has to equal the count inside the focused control's bounds,
      // so a single ring-coloured pixel anywhere else fails the test.
      EXPECT_EQ(focusRingPixels(image, everything), inside)
          << "only the focused control wears the ring: " << std::string(w.label.begin(), w.label.end());
    }
  }
  EXPECT_TRUE(sharedHost().capture().savePng(captureDirectory() + L"editor-focus-ring.png"));
}

TEST(EditorInput, TabVisitsThePanelsNextToWhatOpensThem) {
  Editing e;
  const auto labels = [&e] {
    std::vector<std::wstring> out;
    for (const Widget& w : tabCycle(e)) out.push_back(w.label);
    return out;
  };
  const std::vector<std::wstring> left{L"SOFT", L"HARD", L"DEPTH", L"SHARPNESS", L"SELECTIVITY",
                                       L"ATTACK", L"RELEASE", L"DELTA"};
  const std::vector<std::wstring> tabs{L"STEREO", L"QUALITY", L"SIDECHAIN"};
  const std::vector<std::wstring> nodes{L"Low cut", L"Band 1", L"Band 2",
                                        L"Band 3",  L"Band 4", L"High cut"};
  const std::vector<std::wstring> footer{L"MIX", L"TRIM"};
  const auto join = [](std::initializer_list<std::vector<std::wstring>> parts) {
    std::vector<std::wstring> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  EXPECT_EQ(labels(), join({left, tabs, nodes, footer})) << "nothing open, nothing to undo";

  // The selected node's panel follows its handle; after an edit undo is a stop too.
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 2).centre);
  // The wheel turn makes an undoable step. It enables the undo button, which then appears as the
  // last stop.
  e.wheel(e.widget(WidgetKind::Knob, kMix).centre, -120);
  EXPECT_EQ(labels(), join({left, tabs, {L"Low cut", L"Band 1", L"Band 2"},
                            {L"Selected band enabled", L"Selected band listen", L"Curve type",
                             L"FREQUENCY", L"SENS", L"Q", L"BALANCE"},
                            {L"Band 3", L"Band 4", L"High cut"}, footer, {L"Undo"}}));

  // An open side panel follows its tab; the handles it covers are no stops.
  for (const Widget& w : (e.editor->buildWidgets(), e.editor->model().widgets())) {
    if (w.kind == WidgetKind::Tab && w.value == 2.0f) e.click(middle(w.rect));
  }
  std::vector<std::wstring> uncovered;
  for (const Widget& w : (e.editor->buildWidgets(), e.editor->model().widgets())) {
    // Which handles are covered follows from where their centres are, so the expected order adapts
    // to the default frequencies instead of naming handles.
    if (w.kind == WidgetKind::Node && !qualityRect.contains(w.centre)) uncovered.push_back(w.label);
  }
  // If the panel covered no handle, the order below would not show that covered ones are left out.
  ASSERT_LT(uncovered.size(), nodes.size()) << "the quality panel covers a handle at the defaults";
  EXPECT_EQ(labels(), join({left, {L"STEREO", L"QUALITY"},
                            {L"Realtime spectral oversample", L"Realtime resolution",
                             L"Offline spectral oversample", L"Offline resolution"},
                            {L"SIDECHAIN"}, uncovered, footer, {L"Undo"}}));
}

// Opens the entry over a knob's value text by a double click there.
HWND openEntry(Editing& e, ParameterIndex parameter) {
  // The value text, not the face, opens the entry. A knob in a node's panel can be found only
  // while that node is selected, so callers click the node first. The result is null when no entry
  // opened.
  e.doubleClick(middle(e.widget(WidgetKind::Knob, parameter).valueRect));
  return e.entry();
}

TEST(EditorInput, TypedValuesCommitOnReturnAndOnFocusLoss) {
  Editing e;
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 1).centre);
  HWND entry = openEntry(e, nodeFreq[1]);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(GetFocus(), entry);
  e.type(L"2k5");
  // Return goes to the edit control, which has the keyboard focus, and not to the editor's window.
  SendMessageW(entry, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(e.entry(), nullptr);
  EXPECT_EQ(e.raw(nodeFreq[1]), 2500.0f);
  // The focus has to come back to the editor, or the next key would go to a window that no longer
  // exists.
  EXPECT_EQ(GetFocus(), e.window);
  EXPECT_EQ(e.processorRaw(nodeFreq[1]), 2500.0f);

  // Focus loss commits through the deferred message.
  entry = openEntry(e, nodeFreq[1]);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(GetFocus(), entry);
  e.type(L"3k");
  SetFocus(e.window);
  // The end is a posted message: it waits behind any frame already queued.
  for (int i = 0; i < 40 && e.entry() != nullptr; ++i) EditorHost::pump(50);
  EXPECT_EQ(e.entry(), nullptr);
  EXPECT_EQ(e.raw(nodeFreq[1]), 3000.0f);

  // The entry over a panel knob is dark, over a footer knob light, in the knob's text size.
  for (const bool panel : {true, false}) {
    if (panel) e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 1).centre);
    entry = openEntry(e, panel ? nodeQ[1] : kMix);
    ASSERT_NE(entry, nullptr);
    const HDC dc = CreateCompatibleDC(nullptr);
    // Sends the question an edit control asks its parent before painting. The editor sets the text
    // and background colours in the device context and returns a brush, so a result of 0 would
    // mean that it did not answer.
    EXPECT_NE(SendMessageW(e.window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(entry)),
              0);
    // COLORREF puts blue in the high byte and red in the low one, the reverse of Capture's pixels:
    // 0x3B3E36 is red 0x36, green 0x3E, blue 0x3B.
    EXPECT_EQ(GetTextColor(dc), panel ? 0xFFFFFFu : 0x3B3E36u);
    EXPECT_EQ(GetBkColor(dc), panel ? 0x373430u : 0xFAFBF9u);
    DeleteDC(dc);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(entry, WM_GETFONT, 0, 0)), sizeof font, &font);
    // A negative height asks for the character height without the internal leading, here 12
    // pixels.
    EXPECT_EQ(font.lfHeight, -12);
    SendMessageW(entry, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(e.entry(), nullptr);
  }

  // Return without typing changes nothing and records no step.
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 1).centre);
  entry = openEntry(e, nodeFreq[1]);
  SendMessageW(entry, WM_KEYDOWN, VK_RETURN, 0);
  // One undo takes 3000 Hz back to 2500 Hz. That also shows that neither the entries closed with
  // Escape nor the Return without typing left a step in the history.
  e.key('Z', true);
  EXPECT_EQ(e.raw(nodeFreq[1]), 2500.0f) << "the undo step is the focus-loss commit";
}

TEST(EditorInput, MalformedTextKeepsTheEntryOpenAndAClickElsewhereDiscardsIt) {
  Editing e;
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 1).centre);
  const ParameterIndex frequency = nodeFreq[1];
  const float before = e.raw(frequency);
  // Counts reports for this one parameter only, by its host id, so changes to others do not
  // disturb the check that bad text sends nothing.
  const auto frequencyEdits = [&e] {
    int n = 0;
    for (const auto& call : e.pair.handler.calls) n += call.what == "perform" && call.id == kParameterIdBase + to_index(nodeFreq[1]);
    return n;
  };
  // The first text has a unit that does not fit a frequency. The second starts with a full-width
  // digit, which looks like a 2 but is a different character.
  for (const std::wstring text : {L"3 dB", L"２k"}) {
    e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 1).centre);
    const HWND entry = openEntry(e, frequency);
    ASSERT_NE(entry, nullptr);
    SetWindowTextW(entry, text.c_str());
    SendMessageW(entry, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(e.entry(), entry) << "stays open on \"" << std::string(text.begin(), text.end()) << '"';
    // Both numbers start with values that would fail the checks, so a selection the control never
    // reported cannot pass. The whole text must be selected, which lets the next typed character
    // replace it.
    DWORD from = 1, to = 0;
    SendMessageW(entry, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, static_cast<DWORD>(GetWindowTextLengthW(entry)));
    e.click({600, 100});  // empty plot
    EXPECT_EQ(e.entry(), nullptr);
    EXPECT_EQ(e.raw(frequency), before);
  }
  EXPECT_EQ(frequencyEdits(), 0);

  // The 65th character cannot be typed.
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 1).centre);
  const HWND entry = openEntry(e, frequency);
  // Typed character by character, because the limit applies to typing: of 70 digits the first 64
  // stay.
  e.type(std::wstring(70, L'9'));
  EXPECT_EQ(GetWindowTextLengthW(entry), 64);
  SendMessageW(entry, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(e.raw(frequency), before);
}

// The editor as a screen reader finds it.
struct Reader {
  // Asks the window for its accessible object as a client program would. The reference belongs to
  // this struct, and the pointer stays null on failure, which is why the tests check it before
  // use.
  explicit Reader(HWND window) {
    EXPECT_EQ(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&object)),
              S_OK);
  }
  ~Reader() {
    if (object) object->Release();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Child ids are integers: 0, CHILDID_SELF, means the object itself, and the widgets count from
  // 1.
  static VARIANT child(long id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
  }
  // Takes the getter as a member pointer, so names, values and default actions share one path. The
  // caller owns the returned BSTR, so it is copied and then freed; a null one becomes an empty
  // text, and freeing null is allowed.
  std::wstring text(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*), long id,
                    HRESULT* answer = nullptr) {
    BSTR value = nullptr;
    const HRESULT hr = (object->*get)(child(id), &value);
    if (answer) *answer = hr;
    std::wstring copy = value ? std::wstring(value, SysStringLen(value)) : std::wstring();
    SysFreeString(value);
    return copy;
  }
  long number(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), long id) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ((object->*get)(child(id), &out), S_OK);
    // An answer that is no integer becomes -1, which matches none of the expected roles.
    return out.vt == VT_I4 ? out.lVal : -1;
  }
  long count() {
    long n = -1;
    EXPECT_EQ(object->get_accChildCount(&n), S_OK);
    return n;
  }

  IAccessible* object = nullptr;
};

// A child's id is its place in the current widget list plus one, so opening a panel or a list can
// shift it. Look it up again after such a change. A widget that is not in the list gives 0.
long childOf(Editing& e, WidgetId id) {
  e.editor->buildWidgets();
  for (std::size_t i = 0; i < e.editor->model().widgets().size(); ++i) {
    if (e.editor->model().widgets()[i].id == id) return static_cast<long>(i + 1);
  }
  return 0;
}

TEST(EditorAccessibility, AScreenReaderReadsAndDrivesTheEditor) {
  Editing e;
  Reader reader(e.window);
  ASSERT_NE(reader.object, nullptr);
  e.editor->buildWidgets();
  EXPECT_EQ(reader.count(), static_cast<long>(e.editor->model().widgets().size()));
  EXPECT_EQ(reader.text(&IAccessible::get_accName, CHILDID_SELF), L"ORQ Plyvo(i)");
  EXPECT_EQ(reader.number(&IAccessible::get_accRole, CHILDID_SELF), ROLE_SYSTEM_CLIENT);

  const Widget mix = e.widget(WidgetKind::Knob, kMix);
  const long mixChild = childOf(e, mix.id);
  EXPECT_EQ(reader.text(&IAccessible::get_accName, mixChild), mix.label);
  EXPECT_EQ(reader.text(&IAccessible::get_accValue, mixChild), e.editor->model().display(kMix));
  EXPECT_EQ(reader.number(&IAccessible::get_accRole, mixChild), ROLE_SYSTEM_SLIDER);
  EXPECT_EQ(reader.text(&IAccessible::get_accDefaultAction, mixChild), L"Adjust");

  // Where it is on screen, and what the point there hits.
  long left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(reader.object->accLocation(&left, &top, &width, &height, Reader::child(mixChild)), S_OK);
  EXPECT_EQ(width, std::lround(mix.rect.width));
  VARIANT hit;
  // The middle of the reported rectangle has to lead back to the same child, which ties
  // accLocation and accHitTest to one set of screen coordinates.
  ASSERT_EQ(reader.object->accHitTest(left + width / 2, top + height / 2, &hit), S_OK);
  EXPECT_EQ(hit.lVal, mixChild);

  // Navigation runs over the children and stops at the ends.
  VARIANT to;
  EXPECT_EQ(reader.object->accNavigate(NAVDIR_FIRSTCHILD, Reader::child(CHILDID_SELF), &to), S_OK);
  EXPECT_EQ(to.lVal, 1);
  EXPECT_EQ(reader.object->accNavigate(NAVDIR_NEXT, Reader::child(reader.count()), &to), S_FALSE);
  EXPECT_EQ(reader.object->accNavigate(NAVDIR_UP, Reader::child(1), &to), E_NOTIMPL);

  // The disabled undo button: unavailable, and its default action does nothing.
  const long undoChild = childOf(e, e.widget(WidgetKind::Undo).id);
  EXPECT_NE(reader.number(&IAccessible::get_accState, undoChild) & STATE_SYSTEM_UNAVAILABLE, 0);
  EXPECT_EQ(reader.object->accDoDefaultAction(Reader::child(undoChild)), S_OK);

  // Focus from the reader is the keyboard's focus.
  SetFocus(e.window);
  EXPECT_EQ(reader.object->accSelect(SELFLAG_TAKEFOCUS, Reader::child(mixChild)), S_OK);
  EXPECT_EQ(e.editor->model().state().focusedWidget, mix.id);
  VARIANT focus;
  ASSERT_EQ(reader.object->get_accFocus(&focus), S_OK);
  EXPECT_EQ(focus.lVal, mixChild);

  // The sidechain tab says whether the sidechain is on.
  e.editor->buildWidgets();
  for (std::size_t i = 0; i < e.editor->model().widgets().size(); ++i) {
    const Widget& w = e.editor->model().widgets()[i];
    // The sidechain tab is the one with the value 3. Its name is read twice without reopening
    // anything, so it has to follow the parameter as it is at the time of the call.
    if (w.kind != WidgetKind::Tab || w.value != 3.0f) continue;
    e.set(layout_parameter::sidechain, 1.0f);
    EXPECT_EQ(reader.text(&IAccessible::get_accName, static_cast<long>(i + 1)), w.label + L", enabled");
    e.set(layout_parameter::sidechain, 0.0f);
    EXPECT_EQ(reader.text(&IAccessible::get_accName, static_cast<long>(i + 1)), w.label + L", disabled");
    EXPECT_EQ(reader.number(&IAccessible::get_accRole, static_cast<long>(i + 1)), ROLE_SYSTEM_PAGETAB);
  }

  // A typed value is one undoable step.
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 1).centre);
  const float hz = e.raw(nodeFreq[1]);
  const long frequencyChild = childOf(e, e.widget(WidgetKind::Knob, nodeFreq[1]).id);
  // Kept until the end of the test, since the checks for bad variants use it again.
  BSTR typed = SysAllocString(L"2k5");
  EXPECT_EQ(reader.object->put_accValue(Reader::child(frequencyChild), typed), S_OK);
  EXPECT_EQ(e.raw(nodeFreq[1]), 2500.0f);
  EXPECT_EQ(e.processorRaw(nodeFreq[1]), 2500.0f);
  BSTR nonsense = SysAllocString(L"loud");
  EXPECT_EQ(reader.object->put_accValue(Reader::child(frequencyChild), nonsense), E_INVALIDARG);
  EXPECT_EQ(e.raw(nodeFreq[1]), 2500.0f);
  // The refused text has left no step of its own: one undo goes straight from 2500 Hz back to the
  // frequency before the typed value.
  e.key('Z', true);
  EXPECT_EQ(e.raw(nodeFreq[1]), hz);

  // A default action on a drop-down opens its list, and the list's entries become children.
  const long before = reader.count();
  const long boxChild = childOf(e, e.widget(WidgetKind::Dropdown).id);
  EXPECT_EQ(reader.text(&IAccessible::get_accDefaultAction, boxChild), L"Open");
  EXPECT_EQ(reader.object->accDoDefaultAction(Reader::child(boxChild)), S_OK);
  // The open list adds one child for each entry, and the widgets counted before are still there.
  EXPECT_EQ(reader.count(), before + static_cast<long>(e.editor->model().state().menuItems.size()));

  // Bad child ids and variants are refused.
  HRESULT answer = S_OK;
  reader.text(&IAccessible::get_accValue, CHILDID_SELF, &answer);
  EXPECT_EQ(answer, E_INVALIDARG);
  reader.text(&IAccessible::get_accName, reader.count() + 1, &answer);
  EXPECT_EQ(answer, E_INVALIDARG);
  reader.text(&IAccessible::get_accName, -3, &answer);
  EXPECT_EQ(answer, E_INVALIDARG);
  VARIANT text;
  // A variant of a type that cannot be a child id. It only borrows the string, so it is not
  // cleared here; the string is freed once at the end.
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = typed;
  BSTR out = nullptr;
  EXPECT_EQ(reader.object->get_accName(text, &out), E_INVALIDARG);
  EXPECT_EQ(reader.object->put_accValue(text, typed), E_INVALIDARG);
  EXPECT_EQ(reader.object->get_accName(Reader::child(1), nullptr), E_POINTER);
  EXPECT_EQ(reader.object->put_accValue(Reader::child(undoChild), typed), E_INVALIDARG);
  IUnknown* other = nullptr;
  // COM requires the result pointer to be set to null when an interface is refused, hence the
  // check that follows.
  EXPECT_EQ(reader.object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&other)),
            E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  SysFreeString(typed);
  SysFreeString(nonsense);
}

TEST(EditorAccessibility, AnOpenListMarksItsCurrentEntry) {
  Editing e;
  for (const Widget& w : (e.editor->buildWidgets(), e.editor->model().widgets())) {
    if (w.kind == WidgetKind::Tab && w.value == 2.0f) e.click(middle(w.rect));
  }
  const ParameterIndex resolution = ParameterIndex::Resolution;
  e.click(middle(e.widget(WidgetKind::Dropdown, resolution).rect));
  ASSERT_TRUE(e.editor->model().state().menuOpen);
  const std::vector<MenuEntry> entries = e.editor->model().state().menuItems;
  ASSERT_GE(entries.size(), 3u);
  // The size of the list stands for not found; the assertion after the loop catches it before it
  // is used as an index.
  std::size_t current = entries.size();
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (entries[j].raw == e.raw(resolution)) current = j;
  }
  ASSERT_LT(current, entries.size());
  // The highlight goes elsewhere; the current entry keeps its mark.
  const std::size_t hovered = current == 0 ? 1 : 0;
  const RectF list = e.editor->model().state().menuRect;
  // Rows are 26 pixels high: row 2 starts 52 pixels below the top of the list, and adding 13 gives
  // its middle.
  const auto rowTop = [&list](std::size_t row) { return list.y + 26.0f * static_cast<float>(row); };
  SendMessageW(e.window, WM_MOUSEMOVE, 0, at({list.x + 40, rowTop(hovered) + 13}));
  ASSERT_EQ(e.editor->model().state().menuHover, static_cast<std::int32_t>(hovered));
  const Capture image = sharedHost().capture();
  EXPECT_TRUE(image.savePng(captureDirectory() + L"editor-list-current.png"));
  // Pixels of a row's left margin, before its text, that differ from the list's background.
  const auto marked = [&](std::size_t row) {
    // Looks at 7 columns by 20 rows, 140 pixels, keeping 3 pixels clear of the row's top and
    // bottom. Pixels close to either of the two background colours do not count, so the
    // highlighted row has to give 0 as well.
    int n = 0;
    for (int y = static_cast<int>(rowTop(row)) + 3; y < static_cast<int>(rowTop(row)) + 23; ++y) {
      for (int x = static_cast<int>(list.x) + 2; x < static_cast<int>(list.x) + 9; ++x) {
        n += !closeTo(image.at(x, y), 0xF9FBF9, 20) && !closeTo(image.at(x, y), 0xDBEDE7, 20);
      }
    }
    return n;
  };
  EXPECT_GE(marked(current), 12) << "the current entry is marked on screen";
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (j != current) {
      EXPECT_EQ(marked(j), 0) << "entry " << j;
    }
  }
  // A screen reader finds the current entry selected, and only that one.
  Reader reader(e.window);
  ASSERT_NE(reader.object, nullptr);
  e.editor->buildWidgets();
  // The mark on screen and the selected state must agree: each entry is selectable, exactly one is
  // selected, and its value is the parameter's current one, although the mouse highlights another.
  int selected = 0;
  for (std::size_t i = 0; i < e.editor->model().widgets().size(); ++i) {
    const Widget& w = e.editor->model().widgets()[i];
    if (w.kind != WidgetKind::MenuItem) continue;
    const long state = reader.number(&IAccessible::get_accState, static_cast<long>(i + 1));
    EXPECT_NE(state & STATE_SYSTEM_SELECTABLE, 0);
    if ((state & STATE_SYSTEM_SELECTED) != 0) {
      ++selected;
      EXPECT_EQ(w.value, entries[current].raw);
    }
  }
  EXPECT_EQ(selected, 1);
}

// WinEvents raised in this process, as a screen reader's out-of-context hook receives them.
struct WinEvent {
  DWORD event;
  HWND window;
  LONG object;
  LONG child;
};
// The hook's callback takes no pointer of the caller's, so it needs a place it can reach by
// itself.
std::vector<WinEvent>& winEvents() {
  static std::vector<WinEvent> events;
  return events;
}
// Out-of-context events are delivered through the message queue of the thread that set the hook,
// so this runs only while that thread pumps messages.
void CALLBACK recordWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                             DWORD, DWORD) {
  winEvents().push_back({event, window, object, child});
}

TEST(EditorAccessibility, ScreenReadersHearFocusValuesTogglesAndLists) {
  Editing e;
  SetFocus(e.window);
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, recordWinEvent,
                                             GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  // Pumps in steps of 20 ms until a matching event arrives or 3 seconds have passed; a negative
  // child matches any. The record is emptied afterwards, so an event cannot satisfy a later check.
  const auto heard = [&e](DWORD event, long child) {
    const auto seen = [&] {
      for (const WinEvent& w : winEvents()) {
        if (w.event == event && w.window == e.window && w.object == OBJID_CLIENT &&
            (child < 0 || w.child == child)) {
          return true;
        }
      }
      return false;
    };
    for (int waited = 0; waited < 3000 && !seen(); waited += 20) EditorHost::pump(20);
    const bool found = seen();
    winEvents().clear();
    return found;
  };
  winEvents().clear();
  const Widget mix = e.widget(WidgetKind::Knob, kMix);
  ASSERT_TRUE(e.tabTo(mix.id));
  EXPECT_TRUE(heard(EVENT_OBJECT_FOCUS, childOf(e, mix.id))) << "focus moved to MIX";
  e.key(VK_DOWN);  // MIX starts at its top
  EXPECT_TRUE(heard(EVENT_OBJECT_VALUECHANGE, childOf(e, mix.id))) << "MIX changed";
  const Widget delta = e.widget(WidgetKind::Button, ParameterIndex::Delta);
  ASSERT_TRUE(e.tabTo(delta.id));
  // Moving the focus raises events of its own. They are dropped here so that only those of the
  // Return key are searched.
  winEvents().clear();
  e.key(VK_RETURN);
  EXPECT_TRUE(heard(EVENT_OBJECT_STATECHANGE, childOf(e, delta.id))) << "DELTA toggled";
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 0).centre);
  winEvents().clear();
  e.click(middle(e.widget(WidgetKind::Dropdown, kLowCutSlope).rect));
  ASSERT_TRUE(e.editor->model().state().menuOpen);
  EXPECT_TRUE(heard(EVENT_SYSTEM_MENUPOPUPSTART, -1)) << "a list opened";
  e.key(VK_ESCAPE);
  EXPECT_TRUE(heard(EVENT_SYSTEM_MENUPOPUPEND, -1)) << "the list closed";
  // Without this the callback would go on recording during later tests.
  UnhookWinEvent(hook);
}

TEST(EditorAccessibility, CallsFromAnotherThreadAreAnsweredOnTheWindowThread) {
  Editing e;
  Reader reader(e.window);
  ASSERT_NE(reader.object, nullptr);
  e.editor->buildWidgets();
  const long expected = static_cast<long>(e.editor->model().widgets().size());
  const long mixChild = childOf(e, e.widget(WidgetKind::Knob, kMix).id);
  const std::wstring shown = e.editor->model().display(kMix);
  // The client's results live as long as the client: a client stuck past the bound is left
  // behind rather than joined, so the test fails instead of hanging.
  struct Answers {
    std::atomic<bool> done{false};
    long count = -1;
    std::wstring value;
  };
  // Shared by the test and the thread, so that a client left behind still has somewhere to write
  // after the test has returned.
  const auto answers = std::make_shared<Answers>();
  IAccessible* object = reader.object;
  // The thread gets a reference of its own and releases it when done, since the reader gives up
  // its reference when the test ends, even if the thread is still running.
  object->AddRef();
  std::thread client([answers, object, mixChild] {
    object->get_accChildCount(&answers->count);
    BSTR value = nullptr;
    if (object->get_accValue(Reader::child(mixChild), &value) == S_OK && value) {
      answers->value.assign(value, SysStringLen(value));
    }
    SysFreeString(value);
    object->Release();
    // Set last: once the test sees this flag, the count and the value written before it are
    // complete and can be read.
    answers->done = true;
  });
  // The calls are answered on this thread, so it has to pump while it waits. Joining at once would
  // leave both threads waiting for each other.
  for (int waited = 0; waited < 10000 && !answers->done; waited += 10) EditorHost::pump(10);
  if (!answers->done) {
    client.detach();
    FAIL() << "the client's calls were not answered within 10 s of pumping";
  }
  client.join();
  EXPECT_EQ(answers->count, expected);
  EXPECT_EQ(answers->value, shown);
}

TEST(EditorAccessibility, WithoutAWindowTheObjectAnswersEmpty) {
  auto e = std::make_unique<Editing>();
  Reader reader(e->window);
  ASSERT_NE(reader.object, nullptr);
  // The reader still holds the object after its window is gone. The object has to go on answering:
  // no children, no location, and no child 1 to act on.
  e->view->removed();
  EXPECT_EQ(reader.count(), 0);
  long l, t, w, h;
  EXPECT_EQ(reader.object->accLocation(&l, &t, &w, &h, Reader::child(CHILDID_SELF)), E_FAIL);
  EXPECT_EQ(reader.object->accDoDefaultAction(Reader::child(1)), E_INVALIDARG);
}

TEST(EditorInput, AHostThatRefusesGesturesGetsNoEdits) {
  Editing e;
  e.set(kMix, 50.0f);
  // Set after the mix has been brought to the middle, where each of the following inputs would
  // otherwise have room to change it.
  e.pair.handler.answer = kResultFalse;
  const Widget knob = e.widget(WidgetKind::Knob, kMix);
  const float mix = e.raw(kMix);
  e.press(knob.centre);
  e.move({knob.centre.x, knob.centre.y - 100});
  e.release({knob.centre.x, knob.centre.y - 100});
  e.wheel(knob.centre, 120);
  e.click(knob.centre, MK_CONTROL);
  ASSERT_TRUE(e.tabTo(knob.id));
  e.key(VK_UP);
  e.click(middle(e.widget(WidgetKind::Button).rect));
  EXPECT_EQ(e.raw(kMix), mix);
  EXPECT_EQ(e.performs(), 0);
  EXPECT_EQ(e.processorRaw(kMix), mix);
  EXPECT_FALSE(e.editor->model().history().canUndo());
  // The host accepts again and the record is emptied, so the balance check in the destructor does
  // not judge the refused gestures.
  e.pair.handler.answer = kResultOk;
  e.pair.handler.calls.clear();
}

TEST(EditorInput, ADragEndsWhenTheCaptureOrTheFocusIsLost) {
  Editing e;
  const Widget knob = e.widget(WidgetKind::Knob, ParameterIndex::Sharpness);
  e.press(knob.centre);
  e.move({knob.centre.x, knob.centre.y - 30});
  ASSERT_EQ(GetCapture(), e.window);
  // Windows tells the editor at once that it has lost the capture, so the drag and its undo group
  // must be closed by the time this returns, without a button release.
  ReleaseCapture();
  EXPECT_FALSE(e.editor->model().history().anyOpen());
  EXPECT_EQ(e.editor->model().state().dragMode, DragMode::None);
  const float after = e.raw(ParameterIndex::Sharpness);
  e.move({knob.centre.x, knob.centre.y - 80});
  EXPECT_EQ(e.raw(ParameterIndex::Sharpness), after) << "moves after the end change nothing";
  EXPECT_TRUE(e.balanced());

  SetFocus(e.window);
  e.press(knob.centre);
  e.move({knob.centre.x, knob.centre.y - 30});
  // Here the focus is lost while the button is still down. The editor has to end the gesture and
  // also give up the capture itself, as the check on GetCapture() shows.
  SetFocus(sharedHost().window());
  EXPECT_FALSE(e.editor->model().history().anyOpen());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(e.balanced());
}

TEST(EditorInput, BadInputIsIgnored) {
  Editing e;
  const PointF knob = e.widget(WidgetKind::Knob, kMix).centre;
  // The largest and smallest distances the signed 16-bit field can hold, then distances far below
  // one notch of 120. The value only has to stay within its range.
  for (const int delta : {32767, -32768, 1, -1}) e.wheel(knob, delta);
  EXPECT_GE(e.normalized(kMix), 0.0);
  EXPECT_LE(e.normalized(kMix), 1.0);
  // Two points far outside the window, and one that rounds to (1000, 614), just past the last
  // pixel of the 1000 by 614 area. Each is also used as the end of a drag that started on the
  // knob, with Shift pressed only after the start.
  for (const PointF p : {PointF{-30000, -30000}, PointF{30000, 30000}, PointF{999.9f, 613.9f}}) {
    e.click(p);
    e.press(knob);
    e.move(p, MK_SHIFT);
    e.release(p);
    e.wheel(p, 120);
  }
  // Keys and clicks while a text entry is open close it first.
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 1).centre);
  ASSERT_NE(openEntry(e, nodeFreq[1]), nullptr);
  e.key(VK_TAB);
  e.wheel(knob, 120);
  e.click(knob);
  EXPECT_EQ(e.entry(), nullptr);
  // A stale end message for an entry that is gone does nothing.
  SendMessageW(e.window, kTextEntryEndMessage, 0, 4);
  // Whatever came before, no edit may be left open, or the host would wait for an end that never
  // comes.
  EXPECT_FALSE(e.editor->model().history().anyOpen());
}

}  // namespace
}  // namespace orq::qelm::test_editor
