// The input half of the window procedure: mouse, wheel and keys turned into edits through the
// transactions of edit_transactions.cpp, the editor-drawn drop-down list, and the routing of the
// text entry's and the accessible object's messages.
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "editor/accessibility.h"
#include "editor/display_mapping.h"
#include "editor/native_editor.h"
#include "parameters/value_mapping.h"
#include "parameters/value_text.h"

namespace orq::qelm {
namespace {

constexpr float kMenuEntryHeight = 26.0f;
constexpr double kKnobTravel = 240.0;
constexpr double kKnobTravelFine = 1200.0;
constexpr double kNodeFineFactor = 0.2;
constexpr double kStep = 0.01;
constexpr double kStepFine = 0.002;
constexpr float kEditorBottom = 609.0f;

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
  if (!std::isfinite(n)) return 0.0;
  return std::clamp(n, 0.0, 1.0);
}

}  // namespace

const Widget* NativeEditor::hitTest(PointF point) const {
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
    if (it->enabled && it->rect.contains(point)) return &*it;
  }
  return nullptr;
}

void NativeEditor::closeMenu() {
  menuOpen = false;
  menuParameter = kNoWidgetParameter;
  menuRect = RectF{};
  menuItems.clear();
  menuHover = 0;
}

void NativeEditor::writeSelection(int node) {
  if (selectedNodeFromRaw(bridge.getRaw(layout_parameter::selectedBand)) != node) {
    singleRaw(layout_parameter::selectedBand, static_cast<float>(node), false);
  }
}

void NativeEditor::selectNode(int node) {
  closeMenu();
  selectedNode = std::clamp(node, -1, 5);
  popup = 0;
  writeSelection(selectedNode);
  needsRepaint = true;
}

void NativeEditor::activate(const Widget& widget) {
  if (!widget.enabled) return;
  switch (widget.kind) {
    case WidgetKind::Button:
    case WidgetKind::SymbolButton: {
      const float target = widget.kind == WidgetKind::Button && widget.choice
                               ? widget.value
                               : (bridge.getRaw(widget.parameter) >= 0.5f ? 0.0f : 1.0f);
      singleRaw(widget.parameter, target, true);
      break;
    }
    case WidgetKind::Tab: {
      finish(true);
      const std::int32_t old = popup;
      closeMenu();
      selectedNode = -1;
      popup = 0;
      writeSelection(-1);
      const auto tab = static_cast<std::int32_t>(widget.value);
      popup = old == tab ? 0 : tab;
      needsRepaint = true;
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
      needsRepaint = true;
      break;
    case WidgetKind::Knob:
      break;
  }
}

void NativeEditor::dropdown(const Widget& widget) {
  closeMenu();
  if (widget.parameter >= kParameterCount) return;
  const std::int32_t steps = parameter_descriptor(widget.parameter).stepCount;
  if (steps <= 0) return;
  menuParameter = widget.parameter;
  menuInNodePanel = selectedNode >= 0 && popup == 0;
  for (std::int32_t i = 0; i <= steps; ++i) {
    float raw = 0.0f;
    if (normalized_to_raw(widget.parameter, static_cast<double>(i) / steps, raw)) {
      menuItems.push_back({raw, format_raw_value(widget.parameter, raw)});
    }
  }
  RectF box;
  box.x = widget.rect.x;
  box.y = widget.rect.bottom() + 2.0f;
  box.width = std::max(widget.rect.width, 144.0f);
  box.height = kMenuEntryHeight * static_cast<float>(menuItems.size());
  if (box.y + box.height > kEditorBottom) box.y = widget.rect.y - box.height - 2.0f;
  box.x = std::clamp(box.x, 5.0f, std::max(5.0f, 1000.0f - box.width - 5.0f));
  menuRect = box;
  const float current = bridge.getRaw(widget.parameter);
  menuHover = 0;
  for (std::size_t i = 0; i < menuItems.size(); ++i) {
    if (std::fabs(menuItems[i].raw - current) <= 0.00001f) menuHover = static_cast<std::int32_t>(i);
  }
  menuOpen = true;
  needsRepaint = true;
}

void NativeEditor::mouseMove(PointF point, WPARAM flags) {
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
  TrackMouseEvent(&track);
  const bool tabChanged = tabAt(mouse) != tabAt(point);
  mouse = point;
  if (tabChanged) needsRepaint = true;
  if (menuOpen && menuRect.contains(point)) {
    const auto entry = static_cast<std::int32_t>(std::floor((point.y - menuRect.y) / kMenuEntryHeight));
    if (entry >= 0 && entry < static_cast<std::int32_t>(menuItems.size()) && entry != menuHover) {
      menuHover = entry;
      needsRepaint = true;
    }
  }
  const bool fine = (flags & MK_SHIFT) != 0;
  if (dragMode == DragMode::Node && selectedNode >= 0 &&
      (point.x != pressPosition.x || point.y != pressPosition.y)) {
    const double f = fine ? kNodeFineFactor : 1.0;
    const double x = f * static_cast<double>(point.x - pressPosition.x) + static_cast<double>(dragNodeOrigin.x);
    const double position = clampedNormalized((x - 226.0) / 774.0);
    const auto hz = static_cast<float>(visual::presentationFrequency(position));
    const unsigned long long frequency = nodeFreq[static_cast<std::size_t>(selectedNode)];
    editRaw(frequency, hz);
    if (selectedNode >= 1 && selectedNode <= 4) {
      const double y = f * static_cast<double>(point.y - pressPosition.y) + static_cast<double>(dragNodeOrigin.y);
      float level = visual::eqAtY(y, 18, 38, 512);
      level = std::isfinite(level) ? std::clamp(level, -12.0f, 12.0f) : 0.0f;
      const unsigned long long sensitivity = bandSens[static_cast<std::size_t>(selectedNode - 1)];
      editRaw(sensitivity, level);
    }
    needsRepaint = true;
  } else if (dragMode == DragMode::Knob) {
    const double d = static_cast<double>(pressPosition.y - point.y) / (fine ? kKnobTravelFine : kKnobTravel);
    if (d == 0.0) {
      // Back at the press point: the knob returns to where the drag started.
      const auto& open = history.gestures();
      if (!open.empty() && open.front().index == dragParameter &&
          bridge.getRaw(dragParameter) != open.front().start) {
        editRaw(dragParameter, open.front().start);
        needsRepaint = true;
      }
      return;
    }
    const double n = clampedNormalized(dragStartNormalized + d);
    float raw = 0.0f;
    if (dragParameter < kParameterCount && normalized_to_raw(dragParameter, n, raw)) {
      editRaw(dragParameter, raw);
    }
    needsRepaint = true;
  }
}

void NativeEditor::mouseDown(PointF point, WPARAM flags) {
  finishTextEdit(true, false, false);
  SetFocus(window);
  focusVisible = false;
  finish(true);
  buildWidgets();
  // A click outside an open list closes it; on the list's own box it does no more than that.
  unsigned long long closedList = kNoWidgetParameter;
  if (menuOpen && !menuRect.contains(point)) {
    closedList = menuParameter;
    closeMenu();
    buildWidgets();
  }
  const Widget* hit = hitTest(point);
  if (!hit) {
    if (inPlot(point)) {
      finish(true);
      closeMenu();
      selectedNode = -1;
      popup = 0;
      writeSelection(-1);
      needsRepaint = true;
    }
    return;
  }
  const Widget widget = *hit;  // actions rebuild the list
  focusedWidget = widget.id;
  if (widget.kind == WidgetKind::Node) {
    closeMenu();
    popup = 0;
    const int node = std::clamp(widget.node, -1, 5);
    selectedNode = node;
    writeSelection(node);
    if (node >= 0) {
      std::vector<unsigned long long> indices{nodeFreq[static_cast<std::size_t>(node)]};
      if (node >= 1 && node <= 4) indices.push_back(bandSens[static_cast<std::size_t>(node - 1)]);
      begin(indices);
      if (history.anyOpen()) {
        dragMode = DragMode::Node;
        pressPosition = point;
        dragNodeOrigin = nodePosition(bridge, node);
        SetCapture(window);
      }
    }
    needsRepaint = true;
    return;
  }
  if (widget.kind == WidgetKind::Dropdown && widget.parameter == closedList) {
    needsRepaint = true;
    return;
  }
  if (widget.kind != WidgetKind::Knob) {
    activate(widget);
    needsRepaint = true;
    return;
  }
  if ((flags & MK_CONTROL) != 0) {
    singleRaw(widget.parameter, parameter_descriptor(widget.parameter).defaultRaw, true);
    return;
  }
  if (widget.valueRect.contains(point)) {
    needsRepaint = true;
    return;
  }
  begin({widget.parameter});
  if (history.anyOpen()) {
    dragMode = DragMode::Knob;
    dragParameter = widget.parameter;
    pressPosition = point;
    dragStartNormalized = clampedNormalized(bridge.getNormalized(widget.parameter));
    SetCapture(window);
  }
  needsRepaint = true;
}

void NativeEditor::doubleClick(PointF point) {
  finishTextEdit(true, false, false);
  finish(true);
  buildWidgets();
  const Widget* hit = hitTest(point);
  if (!hit || hit->kind != WidgetKind::Knob) return;
  const Widget knob = *hit;
  focusedWidget = knob.id;
  if (knob.valueRect.contains(point)) {
    openTextEdit(knob);
    return;
  }
  const float dx = point.x - knob.centre.x;
  const float dy = point.y - knob.centre.y;
  if (dx * dx + dy * dy <= 2.0f * knob.radius * knob.radius) {
    singleRaw(knob.parameter, parameter_descriptor(knob.parameter).defaultRaw, true);
  }
}

bool NativeEditor::wheel(PointF point, float notches, bool fine) {
  buildWidgets();
  const Widget* hit = nullptr;
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
    if (it->enabled && it->rect.contains(point)) {
      hit = &*it;
      break;
    }
  }
  if (!hit) return false;
  unsigned long long parameter = kNoWidgetParameter;
  if (hit->kind == WidgetKind::Knob) parameter = hit->parameter;
  if (hit->kind == WidgetKind::Node && hit->node >= 0 && hit->node < 6) {
    parameter = nodeQ[static_cast<std::size_t>(hit->node)];
  }
  if (parameter >= kParameterCount) return false;
  const unsigned long long id = hit->id;
  begin({parameter});
  if (history.anyOpen()) {
    const double n = clampedNormalized(bridge.getNormalized(parameter));
    editNormalized(parameter, clampedNormalized(n + (fine ? kStepFine : kStep) * static_cast<double>(notches)));
  }
  finish(true);
  focusedWidget = id;
  needsRepaint = true;
  return true;
}

bool NativeEditor::key(unsigned virtualKey, bool ctrl, bool shift) {
  // Keys with nothing to do here go back to the host, whose own shortcuts may want them.
  if (ctrl && (virtualKey == 'Z' || virtualKey == 'Y')) {
    const bool redo = virtualKey == 'Y' || shift;
    if (!(redo ? history.canRedo() : history.canUndo())) return false;
    undo(redo);
    return true;
  }
  if (virtualKey == VK_ESCAPE) {
    const bool somethingOpen = menuOpen || selectedNode >= 0 || popup != 0 || history.anyOpen() ||
                               selectedNodeFromRaw(bridge.getRaw(layout_parameter::selectedBand)) >= 0;
    if (!somethingOpen) return false;
    finish(true);
    closeMenu();
    selectedNode = -1;
    popup = 0;
    writeSelection(-1);
    needsRepaint = true;
    return true;
  }
  buildWidgets();
  if (menuOpen && virtualKey != VK_TAB) {
    if (virtualKey == VK_RETURN) {
      if (menuHover >= 0 && menuHover < static_cast<std::int32_t>(menuItems.size())) {
        singleRaw(menuParameter, menuItems[static_cast<std::size_t>(menuHover)].raw, true);
      }
      closeMenu();
      needsRepaint = true;
      return true;
    }
    if (virtualKey == VK_UP || virtualKey == VK_DOWN) {
      const auto last = static_cast<std::int32_t>(menuItems.size()) - 1;
      menuHover = std::clamp(menuHover + (virtualKey == VK_UP ? -1 : 1), 0, std::max(last, 0));
      needsRepaint = true;
      return true;
    }
  }
  if (virtualKey != VK_TAB) {
    const Widget* focused = nullptr;
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
      if (it->id == focusedWidget) {
        focused = &*it;
        break;
      }
    }
    if (!focused) return false;
    const Widget widget = *focused;
    if (virtualKey == VK_RETURN) {
      activate(widget);
    } else if (virtualKey == VK_LEFT || virtualKey == VK_RIGHT || virtualKey == VK_UP ||
               virtualKey == VK_DOWN) {
      const double step = (shift ? kStepFine : kStep) *
                          (virtualKey == VK_LEFT || virtualKey == VK_DOWN ? -1.0 : 1.0);
      unsigned long long parameter = kNoWidgetParameter;
      if (widget.kind == WidgetKind::Knob) {
        parameter = widget.parameter;
      } else if (widget.kind == WidgetKind::Node && widget.node >= 0 && widget.node < 6) {
        const auto node = static_cast<std::size_t>(widget.node);
        selectNode(widget.node);
        if (virtualKey == VK_LEFT || virtualKey == VK_RIGHT) {
          parameter = nodeFreq[node];
        } else {
          parameter = node >= 1 && node <= 4 ? bandSens[node - 1] : nodeQ[node];
        }
      } else if (widget.kind == WidgetKind::Dropdown) {
        dropdown(widget);
        return true;
      } else {
        return false;
      }
      begin({parameter});
      if (history.anyOpen()) {
        editNormalized(parameter, clampedNormalized(bridge.getNormalized(parameter)) + step);
      }
      finish(true);
    } else {
      return false;
    }
    focusVisible = true;
    needsRepaint = true;
    return true;
  }
  std::vector<unsigned long long> order;
  for (const std::size_t i : tabOrder(widgets)) order.push_back(widgets[i].id);
  if (order.empty()) return false;
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  std::ptrdiff_t current = -1;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (order[static_cast<std::size_t>(i)] == focusedWidget) current = i;
  }
  const std::ptrdiff_t next = current < 0 ? 0 : shift ? (current - 1 + n) % n : (current + 1) % n;
  focusedWidget = order[static_cast<std::size_t>(next)];
  focusVisible = true;
  needsRepaint = true;
  return true;
}

bool NativeEditor::handleInput(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const DesignPlacement placed = placement();
  const PointF point = placed.toDesign(static_cast<float>(GET_X_LPARAM(lParam)),
                                       static_cast<float>(GET_Y_LPARAM(lParam)));
  result = 0;
  switch (message) {
    case WM_MOUSEMOVE:
      mouseMove(point, wParam);
      return true;
    case WM_LBUTTONDOWN:
      mouseDown(point, wParam);
      return true;
    case WM_LBUTTONUP:
      finish(true);
      return true;
    case WM_CAPTURECHANGED:
      if (history.anyOpen()) finish(false);
      return true;
    case WM_LBUTTONDBLCLK:
      doubleClick(point);
      return true;
    case WM_MOUSEWHEEL: {
      POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(window, &screen);
      const PointF at = placed.toDesign(static_cast<float>(screen.x), static_cast<float>(screen.y));
      const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / 120.0f;
      return wheel(at, notches, (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0);
    }
    case WM_KEYDOWN:
      return key(static_cast<unsigned>(wParam), (GetKeyState(VK_CONTROL) & 0x8000) != 0,
                 (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    case WM_MOUSELEAVE:
      mouse = PointF{-100.0f, -100.0f};
      needsRepaint = true;
      return true;
    case WM_KILLFOCUS:
      finish(true);
      focusVisible = false;
      needsRepaint = true;
      return false;  // the default procedure runs too
    case WM_CTLCOLOREDIT:
      if (textEdit == nullptr || reinterpret_cast<HWND>(lParam) != textEdit) return false;
      SetTextColor(reinterpret_cast<HDC>(wParam),
                   textDark ? design::win::textEntryInkDark : design::win::textEntryInk);
      SetBkColor(reinterpret_cast<HDC>(wParam),
                 textDark ? design::win::textEntryFillDark : design::win::textEntryFill);
      result = reinterpret_cast<LRESULT>(textEditBrush);
      return true;
    case kTextEntryEndMessage: {
      const auto serialAndMode = static_cast<unsigned long long>(lParam);
      if (textEdit != nullptr && reinterpret_cast<HWND>(wParam) == textEdit &&
          serialAndMode / 4 == textSerial) {
        const unsigned long long mode = serialAndMode % 4;
        finishTextEdit(mode != 0, mode == 1, mode != 2);
      }
      return true;
    }
    case WM_GETOBJECT:
      if (static_cast<LONG>(lParam) != OBJID_CLIENT) return false;
      result = accessibilityResult(wParam);
      return true;
    case kAccessibilityItemsMessage:
      if (lParam == 0) return true;
      *reinterpret_cast<std::vector<AccessibleItem>*>(lParam) = accessibleItems(*this);
      result = 1;
      return true;
    case kAccessibilityActionMessage:
      if (lParam == 0) return true;
      accessibleAction(*this, *reinterpret_cast<AccessibleAction*>(lParam));
      result = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace orq::qelm
