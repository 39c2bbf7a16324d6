#include "editor/linux/x11_keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace orq::qelm {
namespace {

// The editor's key values: Windows virtual keys.
constexpr unsigned kTab = 9;
constexpr unsigned kReturn = 13;
constexpr unsigned kEscape = 27;
constexpr unsigned kLeft = 37;
constexpr unsigned kUp = 38;
constexpr unsigned kRight = 39;
constexpr unsigned kDown = 40;

unsigned keyValue(unsigned long keysym) {
  switch (keysym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
      return kTab;
    case XK_Return:
    case XK_KP_Enter:
      return kReturn;
    case XK_Escape:
      return kEscape;
    case XK_Left:
    case XK_KP_Left:
      return kLeft;
    case XK_Up:
    case XK_KP_Up:
      return kUp;
    case XK_Right:
    case XK_KP_Right:
      return kRight;
    case XK_Down:
    case XK_KP_Down:
      return kDown;
    default:
      break;
  }
  // Letters and digits as their upper-case character, like the virtual keys.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<unsigned>(keysym - XK_a + 'A');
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
