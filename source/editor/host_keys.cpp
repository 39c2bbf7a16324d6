#include "editor/host_keys.h"

#include "pluginterfaces/base/keycodes.h"

#include <cwctype>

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

}  // namespace

EditorKey editorKeyFromHost(Steinberg::char16 character, Steinberg::int16 keyCode,
                            Steinberg::int16 modifiers) {
  EditorKey out;
  switch (keyCode) {
    case Steinberg::KEY_TAB:
      out.key = kTab;
      break;
    case Steinberg::KEY_RETURN:
    case Steinberg::KEY_ENTER:
      out.key = kReturn;
      break;
    case Steinberg::KEY_ESCAPE:
      out.key = kEscape;
      break;
    case Steinberg::KEY_LEFT:
      out.key = kLeft;
      break;
    case Steinberg::KEY_UP:
      out.key = kUp;
      break;
    case Steinberg::KEY_RIGHT:
      out.key = kRight;
      break;
    case Steinberg::KEY_DOWN:
      out.key = kDown;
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
