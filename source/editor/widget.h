#pragma once
// One interactive element of the editor: knob, button, tab, drop-down box, node handle, menu
// entry, undo or redo. The editor rebuilds the whole list from the parameter values and its own
// state (widget_layout.h); painting draws it, input hit-tests it, accessibility exposes it.
#include <cstdint>
#include <string>

#include "editor/design/palette.h"
#include "editor/geometry.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {

enum class WidgetKind : std::int32_t {
  Knob = 0,
  Button = 1,
  SymbolButton = 2,
  Tab = 3,
  Dropdown = 4,
  Node = 5,
  Undo = 6,
  Redo = 7,
  MenuItem = 8,
};

// Pictogram of a symbol button: a circle open at the top with a vertical stroke, or headphones.
enum class Symbol : std::int32_t { None = 0, Power = 1, Headphones = 2 };

// Identity of a widget across rebuilds (widgetId).
using WidgetId = std::uint64_t;

struct Widget {
  WidgetKind kind = WidgetKind::Knob;
  RectF rect;                                   // hit and draw rectangle
  ParameterIndex parameter = kNoParameterIndex;
  float value = 0.0f;  // raw value a choice button or menu entry selects; tab number for tabs
  std::wstring label;  // caption or accessible name
  // Identity across rebuilds: parameter in bits 0...31, slot in bits 32...47, kind in 48...63.
  WidgetId id = 0;
  PointF centre;       // knob centre or node handle position
  float radius = 0.0f;
  design::win::ColorRole role = design::win::ColorRole::Cyan;
  bool large = false;      // the large knob style
  bool nodeStyle = false;  // node panel knob: selected node's colour, drawn live
  bool enabled = true;  // false for undo or redo with nothing to do, and handles under a panel
  bool active = false;     // on, selected or open at build time
  bool choice = false;     // selects value instead of toggling
  Symbol symbol = Symbol::None;
  RectF labelRect;  // knob caption
  RectF valueRect;  // knob value text
  float scale = 1.0f;  // drawing scale of a button
  std::int32_t node = -1;
  // Place in the Tab order: widgets go by group, then in list order (widget_layout.h).
  std::int32_t tabGroup = 0;

  bool operator==(const Widget&) const = default;
};

constexpr WidgetId widgetId(WidgetKind kind, ParameterIndex parameter, std::uint64_t slot) {
  return (static_cast<WidgetId>(to_index(parameter)) & 0xFFFFFFFFu) | ((slot & 0xFFFFu) << 32) |
         (static_cast<WidgetId>(kind) << 48);
}

}  // namespace orq::qelm
