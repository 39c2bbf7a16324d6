#include "editor/host_keys.h"

#include <cwctype>

#include "editor/editor_keys.h"
#include "pluginterfaces/base/keycodes.h"

namespace orq::qelm {

EditorKey editorKeyFromHost(Steinberg::char16 character, Steinberg::int16 keyCode,
                            Steinberg::int16 modifiers) {
  EditorKey out;
  switch (keyCode) {
    case Steinberg::KEY_TAB:
      out.key = editor_key::tab;
      break;
    case Steinberg::KEY_RETURN:
    case Steinberg::KEY_ENTER:
      out.key = editor_key::enter;
      break;
    case Steinberg::KEY_ESCAPE:
      out.key = editor_key::escape;
      break;
    case Steinberg::KEY_LEFT:
      out.key = editor_key::left;
      break;
    case Steinberg::KEY_UP:
      out.key = editor_key::up;
      break;
    case Steinberg::KEY_RIGHT:
      out.key = editor_key::right;
      break;
    case Steinberg::KEY_DOWN:
      out.key = editor_key::down;
      break;
    default:
      // Letters and digits as their upper-case character, like the virtual keys.
      if (character != 0 && character < 128) {
        out.key = static_cast<unsigned>(std::towupper(character));
      }
      break;
  }
  // On Windows the Ctrl key arrives as kCommandKey (kControlKey is the Windows key there); hosts
  // that send kControlKey for Ctrl are served too, since the editor gives the Windows key no use.
  out.ctrl = (modifiers & (Steinberg::kCommandKey | Steinberg::kControlKey)) != 0;
  out.shift = (modifiers & Steinberg::kShiftKey) != 0;
  return out;
}

}  // namespace orq::qelm
