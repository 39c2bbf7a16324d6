// The input half of the window procedure: mouse, wheel and keys, the text entry over a knob's
// value, the accessibility object and the edit transactions these open. This part of the editor
// draws and paces; it opens no gesture, menu or text entry of its own, so every message below is
// left to the default procedure and the functions find nothing open to end.
#include "editor/native_editor.h"

namespace orq::qelm {

bool NativeEditor::handleInput(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                               LRESULT& /*result*/) {
  return false;
}

bool NativeEditor::wheel(PointF /*point*/, float /*notches*/, bool /*fine*/) { return false; }

bool NativeEditor::key(unsigned /*virtualKey*/, bool /*ctrl*/, bool /*shift*/) { return false; }

void NativeEditor::finishTextEdit(bool /*commit*/, bool /*keepOpenOnError*/, bool /*refocus*/) {
  if (!textEdit) return;
  // An entry that exists is closed without a change.
  DestroyWindow(textEdit);
  textEdit = nullptr;
  textParameter = kNoWidgetParameter;
}

void NativeEditor::finish(bool releaseCapture) {
  for (const Gesture& gesture : gestures) bridge.endGesture(gesture.index);
  gestures.clear();
  dragMode = 0;
  if (releaseCapture && window && GetCapture() == window) ReleaseCapture();
}

}  // namespace orq::qelm
