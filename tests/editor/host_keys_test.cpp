// The host's key codes as the editor's own key values: the SDK's virtual key codes and modifier
// bits, as hosts hand them to onKeyDown.
#include "editor/host_keys.h"

#include <gtest/gtest.h>

#include "pluginterfaces/base/keycodes.h"

namespace orq::qelm {
namespace {

using namespace Steinberg;

TEST(HostKeys, VirtualKeyCodesAndCharactersBecomeTheEditorsKeys) {
  struct Case {
    char16 character;
    int16 keyCode;
    unsigned key;
  };
  const Case cases[] = {
      {0, KEY_TAB, 9},     {0, KEY_RETURN, 13}, {0, KEY_ENTER, 13}, {0, KEY_ESCAPE, 27},
      {0, KEY_LEFT, 37},   {0, KEY_UP, 38},     {0, KEY_RIGHT, 39}, {0, KEY_DOWN, 40},
      {u'z', 0, 'Z'},      {u'Y', 0, 'Y'},      {u'7', 0, '7'},     {0, KEY_F1, 0},
      {0x00E9, 0, 0},  // no key value for characters beyond ASCII
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "character " << static_cast<int>(c.character) << ", code "
                                    << c.keyCode);
    EXPECT_EQ(editorKeyFromHost(c.character, c.keyCode, 0).key, c.key);
  }
}

TEST(HostKeys, CtrlIsTheCommandBitOnWindowsAndShiftIsShift) {
  struct Case {
    int16 modifiers;
    bool ctrl;
    bool shift;
  };
  const Case cases[] = {{0, false, false},
                        {kShiftKey, false, true},
                        {kCommandKey, true, false},
                        {kControlKey, true, false},
                        {kAlternateKey, false, false},
                        {static_cast<int16>(kCommandKey | kShiftKey), true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifiers);
    const EditorKey key = editorKeyFromHost(u'z', 0, c.modifiers);
    EXPECT_EQ(key.ctrl, c.ctrl);
    EXPECT_EQ(key.shift, c.shift);
  }
}

}  // namespace
}  // namespace orq::qelm
