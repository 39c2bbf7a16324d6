#include "editor/host_keys.h"

#include <cwctype>

namespace orq::qelm {
namespace {

// The VST 3 virtual key codes and modifier bits the editor uses, as the SDK's keycodes.h numbers
// them (the SDK copy in use has no such header).
enum HostKey : Steinberg::int16 {
  kHostKeyTab = 2,
  kHostKeyReturn = 4,
  kHostKeyEscape = 6,
  kHostKeyLeft = 11,
  kHostKeyUp = 12,
  kHostKeyRight = 13,
  kHostKeyDown = 14,
  kHostKeyEnter = 19,
};
constexpr Steinberg::int16 kHostShiftKey = 1 << 0;
constexpr Steinberg::int16 kHostControlKey = 1 << 3;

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
    case kHostKeyTab:
      out.key = kTab;
      break;
    case kHostKeyReturn:
    case kHostKeyEnter:
      out.key = kReturn;
      break;
    case kHostKeyEscape:
      out.key = kEscape;
      break;
    case kHostKeyLeft:
      out.key = kLeft;
      break;
    case kHostKeyUp:
      out.key = kUp;
      break;
    case kHostKeyRight:
      out.key = kRight;
      break;
    case kHostKeyDown:
      out.key = kDown;
      break;
    default:
      // Letters and digits as their upper-case character, like the virtual keys.
      if (character != 0 && character < 128) out.key = static_cast<unsigned>(std::towupper(character));
      break;
  }
  out.ctrl = (modifiers & kHostControlKey) != 0;
  out.shift = (modifiers & kHostShiftKey) != 0;
  return out;
}

}  // namespace orq::qelm
