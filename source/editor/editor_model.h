#pragma once
// The editor without a window: its state (selection, open panel, open list, drag, focus, hover,
// the typed-value session), the edit history, and the actions that turn platform-neutral input
// (pointer, wheel, the editor's key values, typed text, focus) into edits through the bridge.
// A window system drives it and does what it asks through EditorShell; painting reads it.
// Every call comes from the UI thread. Coordinates are base units of the 1000 x 614 design.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/edit_history.h"
#include "editor/editor_keys.h"
#include "editor/geometry.h"
#include "editor/plot_shapes.h"
#include "editor/spectrum_display.h"
#include "editor/widget.h"
#include "editor/widget_layout.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {

class EditorBridge;

// What a held pointer button is dragging.
enum class DragMode : std::int32_t { None, Knob, Node };


struct Modifiers {
  bool ctrl = false;
  bool shift = false;
};

// What the model asks of the window system.
class EditorShell {
 public:
  virtual ~EditorShell() = default;
  // Pointer capture while a drag is held, released when it ends.
  virtual void capturePointer() = 0;
  virtual void releasePointer() = 0;
  // The keyboard focus to the editor itself (a click, the end of a typed value).
  virtual void takeFocus() = 0;
  // A text field over the knob's value text holding `initial`, focused with everything selected;
  // false when it cannot be made.
  virtual bool openTextField(const Widget& knob, const std::wstring& initial) = 0;
  // What the field holds now.
  [[nodiscard]] virtual std::wstring textFieldText() const = 0;
  // Focus and select all of it again (a value that does not parse).
  virtual void reselectTextField() = 0;
  // Removes the field; the session is already closed, so its focus loss finds nothing.
  virtual void closeTextField() = 0;

 protected:
  EditorShell() = default;
  EditorShell(const EditorShell&) = default;
  EditorShell& operator=(const EditorShell&) = default;
};

// The state painting and accessibility read.
struct EditorState {
  std::int32_t selectedNode = -1;  // -1 none, 0...5
  std::int32_t popup = 0;          // 0 none, 1 stereo, 2 quality, 3 sidechain
  // The open drop-down list.
  bool menuOpen = false;
  ParameterIndex menuParameter = kNoParameterIndex;
  RectF menuRect;
  std::vector<MenuEntry> menuItems;
  std::int32_t menuHover = 0;
  bool menuInNodePanel = false;
  // The keyboard focus: the widget it is on, and whether its ring shows (after a key).
  WidgetId focusedWidget = 0;
  bool focusVisible = false;
  PointF mouse{-100.0f, -100.0f};
  std::array<float, kNodeCount> hover{};
  // The drag a held button does.
  DragMode dragMode = DragMode::None;
  ParameterIndex dragParameter = kNoParameterIndex;
  PointF pressPosition;
  PointF dragNodeOrigin;
  double dragStartNormalized = 0.0;
  // The typed-value session over a knob.
  bool textOpen = false;
  ParameterIndex textParameter = kNoParameterIndex;
  std::wstring textInitial;
  bool textDark = false;  // the knob is in the node panel's dark style
};

class EditorModel {
 public:
  EditorModel(EditorBridge& bridge, EditorShell& shell);
  EditorModel(const EditorModel&) = delete;
  EditorModel& operator=(const EditorModel&) = delete;

  // Pointer input. Down answers nothing: a press always belongs to the editor.
  void pointerMove(PointF point, Modifiers modifiers);
  void pointerDown(PointF point, Modifiers modifiers);
  void pointerUp();
  void doubleClick(PointF point);
  // The pointer left the editor.
  void pointerLeft();
  // The window system took the capture away during a drag.
  void captureLost();
  // Wheel notches (positive away from the user); false when nothing under the point takes them.
  bool wheel(PointF point, float notches, bool fine);
  // A key; false when the editor has no use for it, so the host can have it.
  bool key(unsigned key, Modifiers modifiers);
  void focusLost();

  // The typed-value session: Return or Tab (commit, keeping the field open on a value that does
  // not parse), Escape, or the field losing the focus (commit whatever parses).
  void openTextEntry(const Widget& knob);
  void finishTextEntry(bool commit, bool keepOpenOnError, bool refocus);

  // Per frame: parameters the host changed, the selected band, the spectrum and its easing, the
  // hover highlights. seconds is the time since the last frame.
  void tick(double seconds);

  // Widget actions shared by pointer, keyboard and screen readers.
  void activate(const Widget& widget);
  void dropdown(const Widget& widget);
  void selectNode(int node);
  void closeMenu();
  // Moves the focus ring to a widget, as a screen reader's focus request does.
  void focusWidget(WidgetId id);
  // One undoable edit of a raw value (screen readers, typed values).
  void setRaw(ParameterIndex index, float raw);
  void undo(bool redo);

  // Rebuilds the widget list from the parameter values and this state.
  void buildWidgets();
  [[nodiscard]] const std::vector<Widget>& widgets() const { return widgets_; }
  // The topmost enabled widget under a point, or null; the list must be freshly built.
  [[nodiscard]] const Widget* hitTest(PointF point) const;
  // The value text the editor shows; balances read "mid"/"side" in mid/side mode.
  [[nodiscard]] std::wstring display(ParameterIndex index) const;
  // A widget drawn in the node panel's dark style.
  [[nodiscard]] bool darkContext(const Widget& widget) const;
  // The node whose handle wears the focus ring, or -1.
  [[nodiscard]] int focusedNode() const;
  // The composite curve of the nodes, recomputed when a node parameter or the rate changed.
  [[nodiscard]] const CurvePoints& curve();

  [[nodiscard]] const EditorState& state() const { return state_; }
  [[nodiscard]] const EditHistory& history() const { return history_; }
  [[nodiscard]] const SpectrumDisplay& spectrum() const { return spectrum_; }
  [[nodiscard]] const EditorBridge& bridge() const { return bridge_; }

  // Something the overlay shows changed since the last take; the flag clears.
  bool takeRepaint();
  [[nodiscard]] bool repaintPending() const { return needsRepaint_; }
  // The reduction area moved since the last take; the flag clears.
  bool takeSpectrumMoved();
  // Marks everything for drawing again (a new size, a window shown again).
  void invalidate() { needsRepaint_ = true; }

  // Ends every open gesture and any drag; releases the pointer when asked.
  void finish(bool releasePointer);

 private:
  void begin(const std::vector<ParameterIndex>& indices);
  void singleRaw(ParameterIndex index, float raw, bool undoable);
  void editRaw(ParameterIndex index, float raw);
  void editNormalized(ParameterIndex index, double normalized);
  // Writes "Selected Band" outside the undo history when it differs from node.
  void writeSelection(int node);
  [[nodiscard]] LayoutState layoutState() const;

  EditorBridge& bridge_;
  EditorShell& shell_;
  EditHistory history_;
  EditorState state_;
  std::vector<Widget> widgets_;
  SpectrumDisplay spectrum_;
  CurvePoints curve_{};
  bool curveDirty_ = true;
  std::array<float, kParameterCount> cachedRaw_{};
  bool needsRepaint_ = true;
  bool spectrumMoved_ = false;
};

}  // namespace orq::qelm
