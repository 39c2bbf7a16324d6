/*
 * Turns pointer, wheel, key and typed input into parameter edits, and keeps the state the editor
 * is drawn from. Clicks and wheel turns rebuild widgets_, hit-test it and change values through
 * history_, so every edit lies between a begin and a finish. The shell handles pointer capture,
 * focus and the text field; the bridge supplies current values. tick polls the bridge, which also
 * picks up changes made elsewhere, and sets the flags that curve, takeRepaint and
 * takeSpectrumMoved consume.
 */
#include "editor/editor_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "editor/display_mapping.h"
#include "editor/editor_bridge.h"
#include "parameters/value_mapping.h"
#include "parameters/value_text.h"

namespace orq::qelm {
namespace {

// Sizes the list in dropdown and finds the entry under the pointer in pointerMove, so both must
// use this value.
constexpr float kMenuEntryHeight = 26.0f;
// Base units of vertical drag that cover a knob's whole range: 24 units change it by 0.1, or by
// 0.02 in fine mode.
constexpr double kKnobTravel = 240.0;
constexpr double kKnobTravelFine = 1200.0;
constexpr double kNodeFineFactor = 0.2;
// Normalized change per wheel notch or arrow key: 100 steps cross the range, 500 in fine mode.
constexpr double kStep = 0.01;
constexpr double kStepFine = 0.002;
constexpr float kEditorBottom = 609.0f;

// The right and bottom edges are excluded, so x = 1000 or y = 550 is already outside.
bool inPlot(PointF p) { return p.x >= 226 && p.x < 1000 && p.y >= 38 && p.y < 550; }

// The side tab under a point: 1 stereo, 2 quality, 3 sidechain, 0 none.
int tabAt(PointF p) {
  if (p.x < 192 || p.x >= 223) return 0;
  if (p.y >= 51 && p.y < 146) return 1;
  if (p.y >= 210 && p.y < 310) return 2;
  if (p.y >= 372 && p.y < 492) return 3;
  return 0;
}

double clampedNormalized(double n) {
  // Tested first because std::clamp would pass a NaN through.
  if (!std::isfinite(n)) return 0.0;
  return std::clamp(n, 0.0, 1.0);
}

bool isBalance(ParameterIndex index) {
  return std::find(nodeBalance.begin(), nodeBalance.end(), index) != nodeBalance.end() ||
         index == layout_parameter::stereoBalance;
}

// The words a balance entry accepts besides the host texts, exactly as written.
bool balanceWord(const std::wstring& text, float& raw) {
  // raw is written only on a match, and both word pairs are accepted whatever the stereo mode is.
  if (text == L"even") {
    raw = 0.5f;
  } else if (text == L"only mid" || text == L"only left") {
    raw = 0.0f;
  } else if (text == L"only side" || text == L"only right") {
    raw = 1.0f;
  } else {
    return false;
  }
  return true;
}

}  // namespace

EditorModel::EditorModel(EditorBridge& bridge, EditorShell& shell)
    : bridge_(bridge), shell_(shell), history_(bridge) {
  // No ordinary value has the bits of a NaN, so the first tick sees the parameters as changed and
  // computes what depends on them.
  cachedRaw_.fill(std::numeric_limits<float>::quiet_NaN());
  state_.selectedNode = selectedNodeFromRaw(bridge_.getRaw(layout_parameter::selectedBand));
}

// ---- State and queries ----

LayoutState EditorModel::layoutState() const {
  LayoutState layout;
  layout.popup = state_.popup;
  layout.selectedNode = state_.selectedNode;
  layout.menuOpen = state_.menuOpen;
  layout.menuParameter = state_.menuParameter;
  layout.menuRect = state_.menuRect;
  layout.menuItems = &state_.menuItems;
  layout.canUndo = history_.canUndo();
  layout.canRedo = history_.canRedo();
  return layout;
}

void EditorModel::buildWidgets() { qelm::buildWidgets(bridge_, layoutState(), widgets_); }

// The pointer leads into widgets_ and is valid only until the next buildWidgets; callers that go
// on to act copy the widget first.
const Widget* EditorModel::hitTest(PointF point) const {
  // Searched backwards, so where widgets overlap the one added last wins. Disabled widgets let the
  // point through to those beneath.
  for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
    if (it->enabled && it->rect.contains(point)) return &*it;
  }
  return nullptr;
}

std::wstring EditorModel::display(ParameterIndex index) const {
  std::wstring shown = bridge_.displayValue(index);
  // In this mode the two channels are mid and side, so the first "left" or "right" in the text is
  // swapped for display. The stored value is untouched.
  if (isBalance(index) && bridge_.getRaw(layout_parameter::stereoMode) >= 0.5f) {
    if (const auto at = shown.find(L"left"); at != std::wstring::npos) shown.replace(at, 4, L"mid");
    if (const auto at = shown.find(L"right"); at != std::wstring::npos) {
      shown.replace(at, 5, L"side");
    }
  }
  return shown;
}

bool EditorModel::darkContext(const Widget& w) const {
  // The dark node panel applies only while a node is selected and no side tab is open.
  if (state_.selectedNode < 0 || state_.popup != 0) return false;
  if (w.nodeStyle || w.parameter == layout_parameter::bandSoloOn) return true;
  if (w.parameter == nodeOn[static_cast<std::size_t>(state_.selectedNode)]) return true;
  if (w.kind != WidgetKind::Dropdown) return false;
  if (w.parameter == kLowCutSlope || w.parameter == kHighCutSlope) return true;
  return std::find(bandType.begin(), bandType.end(), w.parameter) != bandType.end();
}

int EditorModel::focusedNode() const {
  // -1 also when the focus came from a click, since pointerDown hides the focus mark.
  if (!state_.focusVisible) return -1;
  for (const Widget& w : widgets_) {
    if (w.kind == WidgetKind::Node && w.id == state_.focusedWidget) return w.node;
  }
  return -1;
}

// Recomputed on demand: several edits between two frames cost one calculation.
const CurvePoints& EditorModel::curve() {
  if (curveDirty_) {
    compositeCurve(bridge_, spectrum_.spectrumSampleRate, curve_);
    curveDirty_ = false;
  }
  return curve_;
}

// Reading clears the flag, so the caller must act on a true answer or the repaint is lost.
bool EditorModel::takeRepaint() { return std::exchange(needsRepaint_, false); }

bool EditorModel::takeSpectrumMoved() { return std::exchange(spectrumMoved_, false); }

// ---- Transactions ----

void EditorModel::begin(const std::vector<ParameterIndex>& indices) {
  // This resets the drag state, so callers set dragMode after begin, not before.
  finish(true);
  history_.begin(indices);
}

void EditorModel::finish(bool releasePointer) {
  // The undo and redo buttons may change with the history: show them at the next frame.
  if (history_.finish()) needsRepaint_ = true;
  state_.dragMode = DragMode::None;
  state_.dragParameter = kNoParameterIndex;
  if (releasePointer) shell_.releasePointer();
}

void EditorModel::singleRaw(ParameterIndex index, float raw, bool undoable) {
  finish(true);
  // The curve is marked only when the value was really applied and belongs to a node.
  if (history_.singleRaw(index, raw, undoable) && isNodeParameter(index)) curveDirty_ = true;
  needsRepaint_ = true;
}

void EditorModel::setRaw(ParameterIndex index, float raw) { singleRaw(index, raw, true); }

void EditorModel::editRaw(ParameterIndex index, float raw) {
  // Opens no transaction itself: without a preceding begin for this parameter, history_ refuses
  // the edit.
  if (history_.editRaw(index, raw) && isNodeParameter(index)) curveDirty_ = true;
}

void EditorModel::editNormalized(ParameterIndex index, double normalized) {
  if (history_.editNormalized(index, normalized) && isNodeParameter(index)) curveDirty_ = true;
}

void EditorModel::undo(bool redo) {
  // A drag still in progress is closed and recorded first, so undo then takes back that drag.
  finish(true);
  closeMenu();
  // A refused replay still falls through to the repaint; only an empty history returns here.
  if (history_.undo(redo) == EditHistory::Replay::Nothing) return;
  curveDirty_ = true;
  needsRepaint_ = true;
}

// ---- Widget actions ----

void EditorModel::closeMenu() {
  // This empties menuItems and menuParameter, so callers must use the chosen entry before closing.
  state_.menuOpen = false;
  state_.menuParameter = kNoParameterIndex;
  state_.menuRect = RectF{};
  state_.menuItems.clear();
  state_.menuHover = 0;
}

void EditorModel::writeSelection(int node) {
  // Selecting a node is not an undoable step. It must still reach the parameter, because tick
  // copies the selection back from there and would otherwise revert it.
  if (selectedNodeFromRaw(bridge_.getRaw(layout_parameter::selectedBand)) != node) {
    singleRaw(layout_parameter::selectedBand, static_cast<float>(node), false);
  }
}

void EditorModel::selectNode(int node) {
  closeMenu();
  // -1 means no node; 0 and 5 are the outer nodes and 1 to 4 the bands.
  state_.selectedNode = std::clamp(node, -1, 5);
  state_.popup = 0;
  writeSelection(state_.selectedNode);
  needsRepaint_ = true;
}

void EditorModel::focusWidget(WidgetId id) {
  state_.focusedWidget = id;
  state_.focusVisible = true;
  needsRepaint_ = true;
}

void EditorModel::activate(const Widget& widget) {
  if (!widget.enabled) return;
  switch (widget.kind) {
    case WidgetKind::Button:
    case WidgetKind::SymbolButton: {
      // A choice button writes its own value; any other one toggles around 0.5, so 0.7 becomes 0
      // and 0.2 becomes 1.
      const float target = widget.kind == WidgetKind::Button && widget.choice
                               ? widget.value
                               : (bridge_.getRaw(widget.parameter) >= 0.5f ? 0.0f : 1.0f);
      singleRaw(widget.parameter, target, true);
      break;
    }
    case WidgetKind::Tab: {
      finish(true);
      // Saved because selectNode clears popup. With tab 2 open, pressing 2 closes it, while
      // pressing 3 switches to 3.
      const std::int32_t old = state_.popup;
      selectNode(-1);
      const auto tab = static_cast<std::int32_t>(widget.value);
      state_.popup = old == tab ? 0 : tab;
      break;
    }
    case WidgetKind::Dropdown:
      dropdown(widget);
      break;
    case WidgetKind::Node:
      selectNode(widget.node);
      break;
    case WidgetKind::Undo:
      undo(false);
      break;
    case WidgetKind::Redo:
      undo(true);
      break;
    case WidgetKind::MenuItem:
      singleRaw(widget.parameter, widget.value, true);
      closeMenu();
      needsRepaint_ = true;
      break;
    // Knobs have no press action; drags, the wheel, arrow keys and typed text change them.
    case WidgetKind::Knob:
      break;
  }
}

void EditorModel::dropdown(const Widget& widget) {
  closeMenu();
  if (!is_known(widget.parameter)) return;
  const std::int32_t steps = parameter_descriptor(to_index(widget.parameter)).stepCount;
  // A parameter without steps has no entries to list.
  if (steps <= 0) return;
  state_.menuParameter = widget.parameter;
  state_.menuInNodePanel = state_.selectedNode >= 0 && state_.popup == 0;
  // A stepCount of 3 gives four entries, at 0, 1/3, 2/3 and 1. A step that does not convert to a
  // raw value is left out.
  for (std::int32_t i = 0; i <= steps; ++i) {
    float raw = 0.0f;
    if (normalized_to_raw(to_index(widget.parameter), static_cast<double>(i) / steps, raw)) {
      state_.menuItems.push_back({raw, format_raw_value(to_index(widget.parameter), raw)});
    }
  }
  RectF box;
  box.x = widget.rect.x;
  box.y = widget.rect.bottom() + 2.0f;
  box.width = std::max(widget.rect.width, 144.0f);
  box.height = kMenuEntryHeight * static_cast<float>(state_.menuItems.size());
  // Opens upwards when it would pass the bottom: a box at y 560, 20 high, with four entries would
  // end at 686, so the list starts at 454 instead.
  if (box.y + box.height > kEditorBottom) box.y = widget.rect.y - box.height - 2.0f;
  // Keeps 5 units free at each side. The inner max stops the upper bound falling below the lower
  // one, which std::clamp does not allow.
  box.x = std::clamp(box.x, 5.0f, std::max(5.0f, 1000.0f - box.width - 5.0f));
  state_.menuRect = box;
  const float current = bridge_.getRaw(widget.parameter);
  state_.menuHover = 0;
  for (std::size_t i = 0; i < state_.menuItems.size(); ++i) {
    // The tolerance absorbs rounding from the conversion; with no match the first entry stays
    // highlighted.
    if (std::fabs(state_.menuItems[i].raw - current) <= 0.00001f) {
      state_.menuHover = static_cast<std::int32_t>(i);
    }
  }
  state_.menuOpen = true;
  needsRepaint_ = true;
}

// ---- Pointer ----

void EditorModel::pointerMove(PointF point, Modifiers modifiers) {
  // Compared before the stored position is replaced; a repaint is needed only when the pointer
  // enters or leaves a tab.
  const bool tabChanged = tabAt(state_.mouse) != tabAt(point);
  state_.mouse = point;
  if (tabChanged) needsRepaint_ = true;
  if (state_.menuOpen && state_.menuRect.contains(point)) {
    const auto entry =
        static_cast<std::int32_t>(std::floor((point.y - state_.menuRect.y) / kMenuEntryHeight));
    if (entry >= 0 && entry < static_cast<std::int32_t>(state_.menuItems.size()) &&
        entry != state_.menuHover) {
      state_.menuHover = entry;
      needsRepaint_ = true;
    }
  }
  const bool fine = modifiers.shift;
  const PointF press = state_.pressPosition;
  // A move reported at the press point itself edits nothing, so a plain click on a node keeps its
  // values.
  if (state_.dragMode == DragMode::Node && state_.selectedNode >= 0 &&
      (point.x != press.x || point.y != press.y)) {
    const auto node = static_cast<std::size_t>(state_.selectedNode);
    const double f = fine ? kNodeFineFactor : 1.0;
    // The travel is added to the handle's position at the press, so a handle grabbed off-centre
    // does not jump. In fine mode 100 units of pointer travel move it 20.
    const double x = f * static_cast<double>(point.x - press.x) +
                     static_cast<double>(state_.dragNodeOrigin.x);
    const double position = clampedNormalized((x - 226.0) / 774.0);
    editRaw(nodeFreq[node], static_cast<float>(visual::presentationFrequency(position)));
    // The two outer nodes have no level, so dragging them moves only the frequency.
    if (node >= 1 && node <= 4) {
      const double y = f * static_cast<double>(point.y - press.y) +
                       static_cast<double>(state_.dragNodeOrigin.y);
      float level = visual::eqAtY(y, 18, 38, 512);
      // eqAtY can answer far beyond the band range when the pointer leaves the plot, hence the
      // limit of 12 dB either way.
      level = std::isfinite(level) ? std::clamp(level, -12.0f, 12.0f) : 0.0f;
      editRaw(bandSens[node - 1], level);
    }
    needsRepaint_ = true;
  } else if (state_.dragMode == DragMode::Knob) {
    const ParameterIndex parameter = state_.dragParameter;
    // Up is positive: 48 units give +0.2. The distance is always taken from the press, so pressing
    // or releasing shift during a drag rescales all of it.
    const double d = static_cast<double>(press.y - point.y) / (fine ? kKnobTravelFine : kKnobTravel);
    if (d == 0.0) {
      // Back at the press point: the knob returns to where the drag started.
      const auto& open = history_.gestures();
      // The exact raw start is written rather than one converted from the normalized value, so
      // finish sees identical bits and records no undo group.
      if (!open.empty() && open.front().index == parameter &&
          bridge_.getRaw(parameter) != open.front().start) {
        editRaw(parameter, open.front().start);
        needsRepaint_ = true;
      }
      return;
    }
    const double n = clampedNormalized(state_.dragStartNormalized + d);
    float raw = 0.0f;
    if (is_known(parameter) && normalized_to_raw(to_index(parameter), n, raw)) {
      editRaw(parameter, raw);
    }
    needsRepaint_ = true;
  }
}

void EditorModel::pointerDown(PointF point, Modifiers modifiers) {
  // Typed text is committed before anything else changes; text that cannot be read is dropped,
  // since the field may not stay open here.
  finishTextEntry(true, false, false);
  shell_.takeFocus();
  state_.focusVisible = false;
  finish(true);
  buildWidgets();
  // A click outside an open list closes it; on the list's own box it does no more than that.
  ParameterIndex closedList = kNoParameterIndex;
  if (state_.menuOpen && !state_.menuRect.contains(point)) {
    // Noted before closeMenu clears it, so the dropdown test further down can recognise the list's
    // own box.
    closedList = state_.menuParameter;
    closeMenu();
    buildWidgets();
  }
  const Widget* hit = hitTest(point);
  if (!hit) {
    // A click on empty plot area clears the selection; one on an empty panel leaves it.
    if (inPlot(point)) {
      finish(true);
      selectNode(-1);
    }
    return;
  }
  const Widget widget = *hit;  // actions rebuild the list
  state_.focusedWidget = widget.id;
  if (widget.kind == WidgetKind::Node) {
    closeMenu();
    state_.popup = 0;
    const int node = std::clamp(widget.node, -1, 5);
    state_.selectedNode = node;
    // Must come before begin: writing the selection runs its own transaction, which would close
    // the drag's gestures.
    writeSelection(node);
    if (node >= 0) {
      // Frequency and level share one transaction, so a single undo takes back the whole drag.
      std::vector<ParameterIndex> indices{nodeFreq[static_cast<std::size_t>(node)]};
      if (node >= 1 && node <= 4) indices.push_back(bandSens[static_cast<std::size_t>(node - 1)]);
      begin(indices);
      // If the host refused every gesture, no drag starts and the pointer is not captured.
      if (history_.anyOpen()) {
        state_.dragMode = DragMode::Node;
        state_.pressPosition = point;
        state_.dragNodeOrigin = nodePosition(bridge_, node);
        shell_.capturePointer();
      }
    }
    needsRepaint_ = true;
    return;
  }
  if (widget.kind == WidgetKind::Dropdown && widget.parameter == closedList) {
    needsRepaint_ = true;
    return;
  }
  if (widget.kind != WidgetKind::Knob) {
    activate(widget);
    needsRepaint_ = true;
    return;
  }
  // Ctrl-click restores the default as one undoable step.
  if (modifiers.ctrl) {
    singleRaw(widget.parameter, parameter_descriptor(to_index(widget.parameter)).defaultRaw, true);
    return;
  }
  // A single click on the value text starts no drag; doubleClick opens the text entry there.
  if (widget.valueRect.contains(point)) {
    needsRepaint_ = true;
    return;
  }
  begin({widget.parameter});
  if (history_.anyOpen()) {
    state_.dragMode = DragMode::Knob;
    state_.dragParameter = widget.parameter;
    state_.pressPosition = point;
    // The whole drag is measured from this value, so rounding does not build up from move to move.
    state_.dragStartNormalized = clampedNormalized(bridge_.getNormalized(widget.parameter));
    shell_.capturePointer();
  }
  needsRepaint_ = true;
}

void EditorModel::pointerUp() { finish(true); }

void EditorModel::captureLost() {
  // The capture is already gone, so finish is told not to release it.
  if (history_.anyOpen()) finish(false);
}

void EditorModel::pointerLeft() {
  // A position outside the plot and all tabs, so none of them counts as hovered.
  state_.mouse = PointF{-100.0f, -100.0f};
  needsRepaint_ = true;
}

void EditorModel::focusLost() {
  finish(true);
  state_.focusVisible = false;
  needsRepaint_ = true;
}

void EditorModel::doubleClick(PointF point) {
  finishTextEntry(true, false, false);
  finish(true);
  buildWidgets();
  const Widget* hit = hitTest(point);
  if (!hit || hit->kind != WidgetKind::Knob) return;
  const Widget knob = *hit;
  state_.focusedWidget = knob.id;
  if (knob.valueRect.contains(point)) {
    openTextEntry(knob);
    return;
  }
  const float dx = point.x - knob.centre.x;
  const float dy = point.y - knob.centre.y;
  // Squared distances avoid a root; the limit is about 1.41 radii, so a radius of 20 reaches 28
  // units.
  if (dx * dx + dy * dy <= 2.0f * knob.radius * knob.radius) {
    singleRaw(knob.parameter, parameter_descriptor(to_index(knob.parameter)).defaultRaw, true);
  }
}

bool EditorModel::wheel(PointF point, float notches, bool fine) {
  buildWidgets();
  const Widget* hit = hitTest(point);
  if (!hit) return false;
  ParameterIndex parameter = kNoParameterIndex;
  if (hit->kind == WidgetKind::Knob) parameter = hit->parameter;
  // Over a node the wheel changes its Q parameter, which dragging does not touch.
  if (hit->kind == WidgetKind::Node && hit->node >= 0 && hit->node < 6) {
    parameter = nodeQ[static_cast<std::size_t>(hit->node)];
  }
  if (!is_known(parameter)) return false;
  const WidgetId id = hit->id;
  // Each wheel event is its own transaction and so its own undo step. Three notches from 0.5 give
  // 0.53.
  begin({parameter});
  if (history_.anyOpen()) {
    const double n = clampedNormalized(bridge_.getNormalized(parameter));
    editNormalized(parameter,
                   clampedNormalized(n + (fine ? kStepFine : kStep) * static_cast<double>(notches)));
  }
  finish(true);
  state_.focusedWidget = id;
  needsRepaint_ = true;
  return true;
}

// ---- Keys ----

bool EditorModel::key(unsigned pressed, Modifiers modifiers) {
  using namespace editor_key;
  const bool shift = modifiers.shift;
  // Keys with nothing to do here go back to the host, whose own shortcuts may want them.
  if (modifiers.ctrl && (pressed == 'Z' || pressed == 'Y')) {
    // Ctrl+Y and Ctrl+Shift+Z both redo.
    const bool redo = pressed == 'Y' || shift;
    if (!(redo ? history_.canRedo() : history_.canUndo())) return false;
    undo(redo);
    return true;
  }
  if (pressed == escape) {
    // The stored selection is read as well, because it can differ from state_ until the next tick.
    const bool somethingOpen =
        state_.menuOpen || state_.selectedNode >= 0 || state_.popup != 0 || history_.anyOpen() ||
        selectedNodeFromRaw(bridge_.getRaw(layout_parameter::selectedBand)) >= 0;
    if (!somethingOpen) return false;
    finish(true);
    selectNode(-1);
    return true;
  }
  buildWidgets();
  // An open list takes Enter, Up and Down. Tab and the remaining keys go on to the focus handling
  // below.
  if (state_.menuOpen && pressed != tab) {
    if (pressed == enter) {
      const std::int32_t hover = state_.menuHover;
      if (hover >= 0 && hover < static_cast<std::int32_t>(state_.menuItems.size())) {
        singleRaw(state_.menuParameter, state_.menuItems[static_cast<std::size_t>(hover)].raw, true);
      }
      closeMenu();
      needsRepaint_ = true;
      return true;
    }
    if (pressed == up || pressed == down) {
      const auto last = static_cast<std::int32_t>(state_.menuItems.size()) - 1;
      // The highlight stops at either end without wrapping; the inner max keeps the bounds valid
      // for an empty list.
      state_.menuHover = std::clamp(state_.menuHover + (pressed == up ? -1 : 1), 0, std::max(last, 0));
      needsRepaint_ = true;
      return true;
    }
  }
  if (pressed != tab) {
    const Widget* focused = nullptr;
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
      if (it->id == state_.focusedWidget) {
        focused = &*it;
        break;
      }
    }
    if (!focused) return false;
    // Copied because the actions below may rebuild widgets_.
    const Widget widget = *focused;
    const bool arrow = pressed == left || pressed == right || pressed == up || pressed == down;
    if (pressed == enter) {
      activate(widget);
    } else if (arrow) {
      const double step = (shift ? kStepFine : kStep) * (pressed == left || pressed == down ? -1.0 : 1.0);
      ParameterIndex parameter = kNoParameterIndex;
      if (widget.kind == WidgetKind::Knob) {
        parameter = widget.parameter;
      } else if (widget.kind == WidgetKind::Node && widget.node >= 0 && widget.node < 6) {
        const auto node = static_cast<std::size_t>(widget.node);
        // Selected before begin for the same reason as in pointerDown: the selection's own
        // transaction would end this one.
        selectNode(widget.node);
        if (pressed == left || pressed == right) {
          parameter = nodeFreq[node];
        } else {
          // Up and Down change the level of bands 1 to 4, and the Q parameter of the outer nodes,
          // which have no level.
          parameter = node >= 1 && node <= 4 ? bandSens[node - 1] : nodeQ[node];
        }
      } else if (widget.kind == WidgetKind::Dropdown) {
        dropdown(widget);
        return true;
      } else {
        return false;
      }
      begin({parameter});
      if (history_.anyOpen()) {
        editNormalized(parameter, clampedNormalized(bridge_.getNormalized(parameter)) + step);
      }
      finish(true);
    } else {
      return false;
    }
    state_.focusVisible = true;
    needsRepaint_ = true;
    return true;
  }
  std::vector<WidgetId> order;
  for (const std::size_t i : tabOrder(widgets_)) order.push_back(widgets_[i].id);
  if (order.empty()) return false;
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  std::ptrdiff_t current = -1;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (order[static_cast<std::size_t>(i)] == state_.focusedWidget) current = i;
  }
  // Without a focused widget, Tab starts at the first. Adding n keeps the remainder from going
  // negative: with five entries, Shift+Tab from 0 goes to 4.
  const std::ptrdiff_t next = current < 0 ? 0 : shift ? (current - 1 + n) % n : (current + 1) % n;
  state_.focusedWidget = order[static_cast<std::size_t>(next)];
  state_.focusVisible = true;
  needsRepaint_ = true;
  return true;
}

// ---- Typed values ----

void EditorModel::openTextEntry(const Widget& knob) {
  finish(true);
  closeMenu();
  if (!is_known(knob.parameter)) return;
  state_.textParameter = knob.parameter;
  state_.textDark = knob.nodeStyle;
  // Kept so that finishTextEntry can tell untouched text from an edit.
  state_.textInitial = format_raw_value(to_index(knob.parameter), bridge_.getRaw(knob.parameter));
  state_.textOpen = shell_.openTextField(knob, state_.textInitial);
  // The shell may fail to open the field; then no entry is pending.
  if (!state_.textOpen) state_.textParameter = kNoParameterIndex;
  needsRepaint_ = true;
}

void EditorModel::finishTextEntry(bool commit, bool keepOpenOnError, bool refocus) {
  if (!state_.textOpen) return;
  const ParameterIndex parameter = state_.textParameter;
  const float current = bridge_.getRaw(parameter);
  bool decided = false;
  float value = current;
  if (commit) {
    const std::wstring text = shell_.textFieldText();
    // Untouched text keeps the current value exactly, instead of reading back what may be a
    // rounded display text.
    if (text == state_.textInitial) {
      decided = true;
    } else if (parse_raw_value(to_index(parameter), text, value)) {
      decided = true;
    } else if (isBalance(parameter) && balanceWord(text, value)) {
      decided = true;
    }
    // The entry stays open with its text selected again, so the user can correct it.
    if (!decided && keepOpenOnError) {
      shell_.reselectTextField();
      return;
    }
  }
  // Closed first: removing the focused field sends its focus loss, which must find nothing.
  state_.textOpen = false;
  state_.textParameter = kNoParameterIndex;
  shell_.closeTextField();
  // The bitwise comparison avoids an undo step for a value that did not change.
  if (decided && std::memcmp(&value, &current, sizeof value) != 0) singleRaw(parameter, value, true);
  if (refocus) shell_.takeFocus();
  needsRepaint_ = true;
}

// ---- Per frame ----

void EditorModel::tick(double seconds) {
  const double step = animationStep(seconds);
  bool changed = false;

  // Polling every parameter also catches host automation, which does not pass through this class.
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    const float raw = bridge_.getRaw(to_parameter(index));
    // Bits are compared because a NaN never equals itself and would otherwise force a repaint on
    // each frame.
    if (std::bit_cast<std::uint32_t>(raw) != std::bit_cast<std::uint32_t>(cachedRaw_[index])) {
      cachedRaw_[index] = raw;
      if (isNodeParameter(to_parameter(index))) curveDirty_ = true;
      changed = true;
    }
  }

  const std::int32_t node = selectedNodeFromRaw(bridge_.getRaw(layout_parameter::selectedBand));
  if (node != state_.selectedNode) {
    // The typed text is discarded, not committed, because its knob may belong to the node being
    // left.
    finishTextEntry(false, false, false);
    state_.selectedNode = node;
    // Only a real node closes an open side tab; a tab opens with the selection at -1 and must
    // survive this.
    if (node != -1) state_.popup = 0;
  }

  SpectrumPacket packet;
  if (bridge_.readSpectrumSnapshot(packet)) {
    const PacketUpdate update = takePacket(spectrum_, packet);
    if (update.sampleRateChanged) {
      // The curve is computed for the spectrum's sample rate, so a new rate makes it stale.
      curveDirty_ = true;
      changed = true;
    }
    // Kept apart from needsRepaint_, so the caller can tell a moving spectrum from a change to the
    // controls.
    if (update.changed) spectrumMoved_ = true;
  }

  // A held spectrum comes to rest: then frames cost nothing until the next packet.
  if (easeReduction(spectrum_, step)) spectrumMoved_ = true;

  std::array<PointF, kNodeCount> positions;
  // Node positions are read afresh because parameters may have moved the handles under a resting
  // pointer.
  for (std::size_t n = 0; n < kNodeCount; ++n) positions[n] = nodePosition(bridge_, static_cast<int>(n));
  const int hovered = hoveredNode(state_.mouse, state_.selectedNode, state_.popup, positions);
  const bool hoverMoved = easeHover(state_.hover, hovered, step);

  if (changed || hoverMoved) needsRepaint_ = true;
}

}  // namespace orq::qelm
