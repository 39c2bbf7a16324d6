#pragma once
// The editor seen by screen readers: one MSAA object for the window with one simple child element
// per widget. The object may be called on any thread; it asks the window, by sending a private
// message, for a snapshot of the items or to perform an action, so editor state is only ever
// touched on the window's thread.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/announcements.h"
#include "editor/design_placement.h"
#include "editor/widget.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {

class EditorModel;

struct AccessibleItem {
  WidgetId id = 0;
  std::wstring name;
  std::wstring value;
  std::int32_t role = 0;
  std::int32_t state = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  ParameterIndex parameter = kNoParameterIndex;
};

enum AccessibleActionKind : std::int32_t {
  kAccessibleDefaultAction = 0,
  kAccessibleTakeFocus = 1,
  kAccessibleSetValue = 2,
};

struct AccessibleAction {
  WidgetId id = 0;
  std::int32_t kind = kAccessibleDefaultAction;
  const std::wstring* text = nullptr;
  bool done = false;
};

// Window thread: the items of the current widget list, and performing one action on it.
std::vector<AccessibleItem> accessibleItems(HWND window, EditorModel& model,
                                            const DesignPlacement& placed);
void accessibleAction(HWND window, EditorModel& model, AccessibleAction& action);

// Window thread: raises the WinEvents for what changed since the last call (focus moved, a value
// changed, a control toggled, opened or enabled, a list opened or closed) and remembers the
// state.
void announceChanges(HWND window, EditorModel& model, const DesignPlacement& placed,
                     Announcer& told);

}  // namespace orq::qelm
