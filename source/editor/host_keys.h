#pragma once
// The keys a host hands to the view's onKeyDown, as the editor's own key values (the Windows
// virtual keys its input handling reads). The one place that knows the host's key codes.
#include "pluginterfaces/base/ftypes.h"

namespace orq::qelm {

struct EditorKey {
  unsigned key = 0;  // 0 for a key the editor has no value for
  bool ctrl = false;
  bool shift = false;
};

EditorKey editorKeyFromHost(Steinberg::char16 character, Steinberg::int16 keyCode,
                            Steinberg::int16 modifiers);

}  // namespace orq::qelm
