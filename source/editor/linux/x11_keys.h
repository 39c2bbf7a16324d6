#pragma once
// X keys as the editor's key values (the same values host_keys.h gives the host's key codes), so
// the keys typed into the X11 window and those the host forwards reach the editor alike.
#include "editor/host_keys.h"

namespace orq::qelm {

// keysym: the key's symbol at the first shift level (so Shift+Tab reads as Tab); state: the X
// event's modifier mask.
[[nodiscard]] EditorKey editorKeyFromKeysym(unsigned long keysym, unsigned state);

}  // namespace orq::qelm
