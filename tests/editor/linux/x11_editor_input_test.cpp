// The editor's X11 window driven by real input through XTest, as a user drives it in a Linux
// DAW: pointer drags, the wheel, lists, undo, Tab focus, typed values in the field the editor
// draws, the keys it passes back to the host, and the reduction a paired processor measures.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "editor/display_mapping.h"
#include "editor/linux/x11_editor_view.h"
#include "editor/plot_shapes.h"
#include "editor/widget_layout.h"
#include "parameters/parameter_table.h"
#include "plugin/plugin_pair.h"
#include "pluginterfaces/base/keycodes.h"

// Xlib's headers last: their macros (None, Status) would rename the project's own names.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "editor/linux/x11_test_host.h"

namespace orq::qelm::test_editor {
namespace {

using namespace Steinberg;
using namespace std::chrono_literals;
using test_plugin::PluginPair;

constexpr ParameterIndex kMix = ParameterIndex::Mix;

X11TestHost& host() {
  static X11TestHost shared;
  return shared;
}

// Key presses the editor passed to the host, leaving out the modifier keys (passed on too: the
// host follows their state).
std::vector<XKeyEvent> passedKeys() {
  std::vector<XKeyEvent> out;
  for (const XKeyEvent& k : host().takeKeyPresses()) {
    if (!IsModifierKey(XkbKeycodeToKeysym(host().display(), static_cast<::KeyCode>(k.keycode), 0, 0))) {
      out.push_back(k);
    }
  }
  return out;
}

int px(float base) { return static_cast<int>(std::lround(base)); }
PointF middle(const RectF& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// The controller's editor attached to the host window at the design's size, with a processor
// connected as a host connects them; gestures balanced at the end.
struct Editing {
  Editing() {
    view = owned(pair.controller().createView("editor"));
    EXPECT_TRUE(view);
    if (!view) return;
    EXPECT_EQ(view->setFrame(&host().frame), kResultOk);
    EXPECT_EQ(view->attached(host().parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    editor = &static_cast<X11EditorView&>(*view);
    host().loop.runUntil([&] { return editor->framesPresented() > 0; }, 2s);
    host().takeKeyPresses();
    pair.handler.calls.clear();
  }
  ~Editing() {
    EXPECT_TRUE(balanced());
    if (view) view->removed();
  }
  Editing(const Editing&) = delete;
  Editing& operator=(const Editing&) = delete;

  // A few frames: the input is handled and the widgets are built again.
  void settle() { host().loop.run(80ms); }
  template <class Condition>
  bool until(Condition condition) {
    return host().loop.runUntil(condition, 3s);
  }

  float raw(ParameterIndex index) { return pair.controller().getRaw(index); }
  double normalized(ParameterIndex index) { return pair.controller().getNormalized(index); }
  void set(ParameterIndex index, float value) {
    ASSERT_TRUE(pair.controller().editRaw(index, value));
    pair.handler.calls.clear();
    settle();
  }
  const EditorState& state() const { return editor->model().state(); }

  Widget widget(WidgetKind kind, ParameterIndex parameter = kNoParameterIndex, int node = -1) {
    for (const Widget& w : editor->model().widgets()) {
      if (w.kind == kind && (parameter == kNoParameterIndex || w.parameter == parameter) &&
          (node < 0 || w.node == node)) {
        return w;
      }
    }
    ADD_FAILURE() << "no widget of kind " << static_cast<int>(kind) << " for " << to_index(parameter);
    return {};
  }
  void click(PointF p) {
    host().click(px(p.x), px(p.y));
    settle();
  }
  void key(unsigned long keysym, unsigned modifiers = 0) {
    host().typeKey(keysym, modifiers);
    settle();
  }
  bool balanced() const { return pair.handler.editsBalanced(); }

  PluginPair pair{true};
  IPtr<IPlugView> view;
  X11EditorView* editor = nullptr;
};

TEST(X11EditorInput, AKnobDraggedWithThePointerEditsInOneGestureAndCtrlZUndoesIt) {
  Editing e;
  const float minimum = parameter_descriptor(kMix).minimum;
  e.set(kMix, minimum);
  const Widget knob = e.widget(WidgetKind::Knob, kMix);
  host().press(px(knob.centre.x), px(knob.centre.y));
  e.settle();
  // Beyond the window too: the drag holds the pointer.
  for (const int up : {40, 80, 120}) {
    host().moveTo(px(knob.centre.x), px(knob.centre.y) - up);
    e.settle();
  }
  EXPECT_NEAR(e.normalized(kMix), 0.5, 1e-3);
  host().release();
  e.settle();
  EXPECT_TRUE(e.balanced());
  EXPECT_EQ(static_cast<int>(e.state().dragMode), 0) << "no drag is held";
  // The grab ended with the drag: another client can take the pointer.
  EXPECT_EQ(XGrabPointer(host().display(), host().window(), False, ButtonPressMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(host().display(), CurrentTime);

  e.key(XK_z, ControlMask);
  EXPECT_EQ(e.raw(kMix), minimum);
  e.key(XK_z, ControlMask | ShiftMask);  // redo
  EXPECT_NEAR(e.normalized(kMix), 0.5, 1e-3);
  EXPECT_TRUE(passedKeys().empty()) << "undo and redo are the editor's";
}

TEST(X11EditorInput, TheWheelOverANodeHandleChangesItsQ) {
  Editing e;
  const Widget node = e.widget(WidgetKind::Node, kNoParameterIndex, 2);
  const float before = e.raw(nodeQ[2]);
  host().scroll(px(node.centre.x), px(node.centre.y), 2);
  EXPECT_TRUE(e.until([&] { return e.raw(nodeQ[2]) != before; }));
  const float raised = e.raw(nodeQ[2]);
  host().scroll(px(node.centre.x), px(node.centre.y), -2);
  EXPECT_TRUE(e.until([&] { return e.raw(nodeQ[2]) != raised; }));
  EXPECT_NEAR(e.raw(nodeQ[2]), before, 1e-3f * std::fabs(before) + 1e-4f);
}

TEST(X11EditorInput, ListsOpenPickWithKeysAndCloseOnEscape) {
  Editing e;
  e.click(e.widget(WidgetKind::Node, kNoParameterIndex, 0).centre);  // the low cut's panel
  ASSERT_EQ(e.state().selectedNode, 0);
  const Widget box = e.widget(WidgetKind::Dropdown, ParameterIndex::LowCutSlope);
  const float before = e.raw(ParameterIndex::LowCutSlope);
  e.click(middle(box.rect));
  ASSERT_TRUE(e.state().menuOpen);
  const Capture shot = host().capture(1000, 614);
  EXPECT_TRUE(shot.savePng("linux-editor-list"));
  const bool down = before < parameter_descriptor(ParameterIndex::LowCutSlope).maximum;
  e.key(down ? XK_Down : XK_Up);
  e.key(XK_Return);
  EXPECT_FALSE(e.state().menuOpen);
  EXPECT_EQ(e.raw(ParameterIndex::LowCutSlope), before + (down ? 1.0f : -1.0f));
  // Past the double-click time: a second press there soon after the first is a double click,
  // which opens nothing, as on Windows.
  host().loop.run(550ms);
  e.click(middle(box.rect));
  ASSERT_TRUE(e.state().menuOpen);
  e.key(XK_Escape);
  EXPECT_FALSE(e.state().menuOpen);
  EXPECT_TRUE(passedKeys().empty()) << "keys that worked stay with the editor";
}

TEST(X11EditorInput, TabMovesTheFocusRingAndUnusedKeysGoBackToTheHost) {
  Editing e;
  e.click({600, 300});  // the plot: the editor takes the keyboard focus
  host().takeKeyPresses();
  e.key(XK_Tab);
  EXPECT_TRUE(e.state().focusVisible);
  const WidgetId first = e.state().focusedWidget;
  e.key(XK_Tab);
  EXPECT_NE(e.state().focusedWidget, first);
  e.key(XK_Tab, ShiftMask);
  EXPECT_EQ(e.state().focusedWidget, first);
  EXPECT_TRUE(passedKeys().empty());

  struct Passed {
    const char* name;
    unsigned long keysym;
    unsigned modifiers;
  };
  for (const Passed& p : {Passed{"Escape with nothing open", XK_Escape, 0},
                          Passed{"Ctrl+Z with nothing to undo", XK_z, ControlMask},
                          Passed{"a letter", XK_q, 0}, Passed{"a function key", XK_F5, 0}}) {
    SCOPED_TRACE(p.name);
    host().typeKey(p.keysym, p.modifiers);
    std::vector<XKeyEvent> passed;
    e.until([&] {
      for (const XKeyEvent& k : passedKeys()) passed.push_back(k);
      return !passed.empty();
    });
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_TRUE(passed[0].send_event);  // sent on by the editor, not typed into the host window
    EXPECT_EQ(passed[0].keycode, XKeysymToKeycode(host().display(), p.keysym));
  }
}

TEST(X11EditorInput, TheHostsKeysAndWheelTakeTheSamePaths) {
  Editing e;
  const float minimum = parameter_descriptor(kMix).minimum;
  e.set(kMix, minimum);
  EXPECT_EQ(e.view->onKeyDown('z', 0, kCommandKey), kResultFalse) << "nothing to undo yet";
  EXPECT_EQ(e.view->onKeyDown(0, KEY_TAB, 0), kResultTrue);
  EXPECT_TRUE(e.state().focusVisible);
  // The host's wheel over a node handle, where the pointer is.
  const Widget node = e.widget(WidgetKind::Node, kNoParameterIndex, 3);
  host().moveTo(px(node.centre.x), px(node.centre.y));
  e.settle();
  const float q = e.raw(nodeQ[3]);
  EXPECT_EQ(e.view->onWheel(1.0f), kResultTrue);
  EXPECT_NE(e.raw(nodeQ[3]), q);
  EXPECT_EQ(e.view->onKeyDown('z', 0, kCommandKey), kResultTrue);
  EXPECT_EQ(e.raw(nodeQ[3]), q);
  host().moveTo(600, 10);  // the header takes no wheel
  e.settle();
  EXPECT_EQ(e.view->onWheel(1.0f), kResultFalse);
}

TEST(X11EditorInput, TypedValuesInTheDrawnFieldCommitOnReturnKeepBadTextAndEndOnAClickBeside) {
  Editing e;
  e.set(kMix, 100.0f);
  const Widget knob = e.widget(WidgetKind::Knob, kMix);
  const PointF value = middle(knob.valueRect);
  host().click(px(value.x), px(value.y));
  host().click(px(value.x), px(value.y));
  e.settle();
  ASSERT_TRUE(e.state().textOpen);
  EXPECT_EQ(e.state().textParameter, kMix);
  // The field is drawn over the value text in the entry's colours, its text selected.
  const Capture open = host().capture(1000, 614);
  EXPECT_TRUE(open.savePng("linux-editor-typed-value"));
  EXPECT_TRUE(closeTo(open.at(px(knob.valueRect.x + 1), px(value.y)), 0xF9FBFA, 3))
      << std::hex << open.at(px(knob.valueRect.x + 1), px(value.y));
  EXPECT_TRUE(closeTo(open.at(px(value.x), px(value.y)), 0x3399FF, 60)) << "the selection";

  // Typing replaces the selected text; Return commits it as one undoable edit.
  host().typeText("50");
  e.settle();
  e.key(XK_Return);
  EXPECT_FALSE(e.state().textOpen);
  EXPECT_NEAR(e.raw(kMix), 50.0f, 1e-3);
  EXPECT_TRUE(passedKeys().empty());

  // Text that does not parse keeps the field open with everything selected; Escape leaves it.
  host().click(px(value.x), px(value.y));
  host().click(px(value.x), px(value.y));
  e.settle();
  ASSERT_TRUE(e.state().textOpen);
  host().typeText("loud");
  e.key(XK_Return);
  EXPECT_TRUE(e.state().textOpen);
  e.key(XK_Escape);
  EXPECT_FALSE(e.state().textOpen);
  EXPECT_NEAR(e.raw(kMix), 50.0f, 1e-3);
  EXPECT_TRUE(passedKeys().empty()) << "the field's keys never reach the host";

  // A click beside the field ends it keeping what parses, as its focus loss does; BackSpace
  // edits the text.
  host().click(px(value.x), px(value.y));
  host().click(px(value.x), px(value.y));
  e.settle();
  ASSERT_TRUE(e.state().textOpen);
  host().typeText("255");
  host().typeKey(XK_BackSpace);
  e.click({600, 300});
  EXPECT_FALSE(e.state().textOpen);
  EXPECT_NEAR(e.raw(kMix), 25.0f, 1e-3);
  e.key(XK_z, ControlMask);
  EXPECT_NEAR(e.raw(kMix), 50.0f, 1e-3);
}

// The top of the reduction area at a frequency, from what the editor shows.
float reductionTopAt(const X11EditorView& editor, double hz) {
  const SpectrumPacket& shown = editor.model().spectrum().displayPacket;
  float deepest = 0.0f;
  for (std::size_t k = 0; k < shown.pointCount; ++k) {
    if (std::fabs(static_cast<double>(shown.frequency[k]) / hz - 1.0) <= 0.02) {
      for (std::size_t ch = 0; ch < shown.channelCount; ++ch) {
        deepest = std::max(deepest, shown.reductionDb[ch][k]);
      }
    }
  }
  return std::min(visual::reductionY(deepest, 18, 38, 512), 550.0f);
}

TEST(X11EditorInput, DrawsTheReductionTheProcessorMeasured) {
  Editing e;
  const int x = px(static_cast<float>(visual::frequencyX(3000.0)));
  EXPECT_FALSE(e.editor->model().spectrum().haveSpectrum);
  EXPECT_FALSE(closeTo(host().capture(1000, 614).at(x, 300), 0x00DCE6, 40));

  // A resonance at 3 kHz over noise: the processor reduces there and the area dips.
  constexpr double kRate = 48000.0;
  const std::size_t length = 72000;
  const test_plugin::Signals resonance = {
      test_plugin::sum(test_plugin::noise(length, 41, 0.1f),
                       test_plugin::sine(length, 3000.0, 0.5f, kRate)),
      test_plugin::sum(test_plugin::noise(length, 42, 0.1f),
                       test_plugin::sine(length, 3000.0, 0.5f, kRate))};
  e.pair.run(resonance);
  ASSERT_TRUE(e.until([&] {
    return e.editor->model().spectrum().haveSpectrum &&
           e.editor->model().spectrum().latestPacket.sequence == e.pair.packets().back().sequence;
  }));
  host().loop.run(300ms);  // the display eases toward it
  const float dip = reductionTopAt(*e.editor, 3000.0);
  std::printf("[ measured ] reduction area top at 3 kHz: y = %.1f (0 dB line at %.1f)\n",
              static_cast<double>(dip), static_cast<double>(kZeroLevelY));
  ASSERT_GT(dip, kZeroLevelY + 30.0f);
  const Capture image = host().capture(1000, 614);
  EXPECT_TRUE(image.savePng("linux-editor-live"));
  const int above = px((kZeroLevelY + dip) / 2.0f);
  EXPECT_FALSE(closeTo(image.at(x, above), 0x00DCE6, 40)) << std::hex << image.at(x, above);
  if (dip < 540.0f) {
    EXPECT_TRUE(closeTo(image.at(x, px(dip + 8.0f)), 0x00DCE6, 40));
  }
  // Where nothing is reduced, the area reaches up to the zero line.
  const int low = px(static_cast<float>(visual::frequencyX(100.0)));
  EXPECT_TRUE(closeTo(image.at(low, 285), 0x00D0DD, 40)) << std::hex << image.at(low, 285);
}

}  // namespace
}  // namespace orq::qelm::test_editor
