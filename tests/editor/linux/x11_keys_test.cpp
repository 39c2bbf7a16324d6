// X keys reach the editor as the same key values the host's key codes give.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include "editor/linux/x11_keys.h"

namespace orq::qelm {
namespace {

TEST(X11Keys, KeysymsAndModifiersBecomeTheEditorsKeys) {
  struct KeyCase {
    unsigned long keysym;
    unsigned state;
    unsigned key;
    bool ctrl;
    bool shift;
  };
  const KeyCase cases[] = {
      {XK_Tab, 0, 9, false, false},
      {XK_ISO_Left_Tab, ShiftMask, 9, false, true},  // what Shift+Tab reads as
      {XK_Return, 0, 13, false, false},
      {XK_KP_Enter, 0, 13, false, false},
      {XK_Escape, 0, 27, false, false},
      {XK_Left, 0, 37, false, false},
      {XK_Up, ShiftMask, 38, false, true},
      {XK_KP_Right, 0, 39, false, false},
      {XK_Down, 0, 40, false, false},
      {XK_z, ControlMask, 'Z', true, false},
      {XK_z, ControlMask | ShiftMask, 'Z', true, true},
      {XK_Y, ControlMask, 'Y', true, false},
      {XK_7, 0, '7', false, false},
      {XK_F1, 0, 0, false, false},      // no use in the editor
      {XK_adiaeresis, 0, 0, false, false},
      {XK_z, Mod1Mask | Mod4Mask, 'Z', false, false},  // Alt and Super are neither
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "keysym 0x" << std::hex << k.keysym << " state 0x" << k.state);
    const EditorKey key = editorKeyFromKeysym(k.keysym, k.state);
    EXPECT_EQ(key.key, k.key);
    EXPECT_EQ(key.ctrl, k.ctrl);
    EXPECT_EQ(key.shift, k.shift);
  }
}

}  // namespace
}  // namespace orq::qelm
