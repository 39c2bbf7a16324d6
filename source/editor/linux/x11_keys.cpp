/*
 * Maps an X keysym and modifier mask to an EditorKey, folding keypad variants and the shifted Tab
 * symbol into the plain key. A symbol without a mapping gives key 0, with its modifiers still set.
 */
#include "editor/linux/x11_keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include "editor/editor_keys.h"

namespace orq::qelm {
namespace {

unsigned keyValue(unsigned long keysym) {
  switch (keysym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
      return editor_key::tab;
    case XK_Return:
    case XK_KP_Enter:
      return editor_key::enter;
    case XK_Escape:
      return editor_key::escape;
    case XK_Left:
    case XK_KP_Left:
      return editor_key::left;
    case XK_Up:
    case XK_KP_Up:
      return editor_key::up;
    case XK_Right:
    case XK_KP_Right:
      return editor_key::right;
    case XK_Down:
    case XK_KP_Down:
      return editor_key::down;
    default:
      break;
  }
  // Letters and digits as their upper-case character, like the virtual keys.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<unsigned>(keysym - XK_a + 'A');
  // These keysyms equal their character codes, so they pass unchanged; a lower-case d, 0x64,
  // became 0x44 above. Keypad digits have other symbols and give 0.
  if ((keysym >= XK_A && keysym <= XK_Z) || (keysym >= XK_0 && keysym <= XK_9)) {
    return static_cast<unsigned>(keysym);
  }
  return 0;
}

}  // namespace

EditorKey editorKeyFromKeysym(unsigned long keysym, unsigned state) {
  EditorKey out;
  out.key = keyValue(keysym);
  out.ctrl = (state & ControlMask) != 0;
  out.shift = (state & ShiftMask) != 0;
  return out;
}

}  // namespace orq::qelm
