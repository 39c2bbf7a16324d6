// X events turned into model actions in base units, the shell the model asks of the window
// system (pointer grab, focus, the typed-value field) and the keys passed back to the host.
#include "editor/linux/x11_editor_view.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>

#include "editor/host_keys.h"
#include "editor/linux/x11_error_trap.h"
#include "editor/linux/x11_keys.h"

namespace orq::qelm {

using namespace Steinberg;

namespace {

// Two presses of the first button make a double click within this time and distance (the
// Windows defaults).
constexpr ::Time kDoubleClickMilliseconds = 500;
constexpr int kDoubleClickDistance = 2;

Modifiers modifiersOf(unsigned state) {
  return {(state & ControlMask) != 0, (state & ShiftMask) != 0};
}

// The characters a key types, as wide characters (Latin-1 and ASCII through XLookupString).
std::wstring typed(XKeyEvent& event) {
  char buffer[16] = {};
  KeySym ignored = 0;
  const int length = XLookupString(&event, buffer, sizeof buffer, &ignored, nullptr);
  std::wstring out;
  for (int k = 0; k < length; ++k) out += static_cast<wchar_t>(static_cast<unsigned char>(buffer[k]));
  return out;
}

}  // namespace

PointF X11EditorView::designPoint(int x, int y) const {
  return placement().toDesign(static_cast<float>(x), static_cast<float>(y));
}

void X11EditorView::handleEvent(XEvent& event) {
  switch (event.type) {
    case Expose:
      needsRepaint = true;
      break;
    case MotionNotify:
      model_.pointerMove(designPoint(event.xmotion.x, event.xmotion.y),
                         modifiersOf(event.xmotion.state));
      break;
    case ButtonPress:
      pointerPress(event);
      break;
    case ButtonRelease:
      if (event.xbutton.button == Button1) model_.pointerUp();
      break;
    case LeaveNotify:
      // Leaving because of a grab is no leaving: the drag goes on.
      if (event.xcrossing.mode == NotifyNormal) model_.pointerLeft();
      break;
    case KeyPress:
      keyPress(event);
      break;
    case KeyRelease:
      if (forwardedKeys.erase(event.xkey.keycode)) forwardKey(event);
      break;
    case FocusOut:
      // Only the window itself losing the focus: not the pointer-root focus passing by, not a
      // grab.
      if (event.xfocus.mode == NotifyNormal &&
          (event.xfocus.detail == NotifyAncestor || event.xfocus.detail == NotifyVirtual ||
           event.xfocus.detail == NotifyNonlinear ||
           event.xfocus.detail == NotifyNonlinearVirtual)) {
        // The field losing the focus keeps whatever parses.
        model_.finishTextEntry(true, false, false);
        model_.focusLost();
      }
      break;
    default:
      break;
  }
}

void X11EditorView::pointerPress(XEvent& pressed) {
  const XButtonEvent& event = pressed.xbutton;
  const PointF point = designPoint(event.x, event.y);
  const Modifiers modifiers = modifiersOf(event.state);
  if (event.button == Button4 || event.button == Button5) {
    model_.wheel(point, event.button == Button4 ? 1.0f : -1.0f, modifiers.shift);
    return;
  }
  if (event.button != Button1) return;
  // A click beside the open field ends it, keeping what parses, as its focus loss does.
  if (textField.isOpen() && !textField.rect().contains(point)) {
    model_.finishTextEntry(true, false, false);
  }
  if (textField.isOpen()) return;  // inside the field: the text stays selected as it is
  const bool doubleClick = event.time - lastPressTime <= kDoubleClickMilliseconds &&
                           std::abs(event.x - lastPressX) <= kDoubleClickDistance &&
                           std::abs(event.y - lastPressY) <= kDoubleClickDistance;
  if (doubleClick) {
    lastPressTime = 0;  // a third press starts again
    model_.doubleClick(point);
    return;
  }
  lastPressTime = event.time;
  lastPressX = event.x;
  lastPressY = event.y;
  takeFocus();
  model_.pointerDown(point, modifiers);
}

void X11EditorView::keyPress(XEvent& pressed) {
  if (textField.isOpen()) {
    textFieldKey(pressed);
    return;
  }
  XKeyEvent& event = pressed.xkey;
  // The key's symbol at the first level, so Shift+Tab reads as Tab and Ctrl+Shift+Z as Z.
  const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.keycode), 0, 0);
  const EditorKey key = editorKeyFromKeysym(symbol, event.state);
  if (key.key != 0 && model_.key(key.key, {key.ctrl, key.shift})) return;
  forwardedKeys.insert(event.keycode);
  forwardKey(pressed);
}

void X11EditorView::textFieldKey(XEvent& pressed) {
  XKeyEvent& event = pressed.xkey;
  const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.keycode), 0, 0);
  const bool shift = (event.state & ShiftMask) != 0;
  const bool ctrl = (event.state & ControlMask) != 0;
  switch (symbol) {
    case XK_Return:
    case XK_KP_Enter:
    case XK_Tab:
    case XK_ISO_Left_Tab:
      model_.finishTextEntry(true, true, true);
      break;
    case XK_Escape:
      model_.finishTextEntry(false, false, true);
      break;
    case XK_BackSpace:
      textField.backspace();
      break;
    case XK_Delete:
    case XK_KP_Delete:
      textField.deleteForward();
      break;
    case XK_Left:
    case XK_KP_Left:
      textField.left(shift);
      break;
    case XK_Right:
    case XK_KP_Right:
      textField.right(shift);
      break;
    case XK_Home:
    case XK_KP_Home:
      textField.home(shift);
      break;
    case XK_End:
    case XK_KP_End:
      textField.end(shift);
      break;
    default:
      if (ctrl) {
        if (symbol == XK_a) textField.selectAll();
      } else {
        textField.insert(typed(event));
      }
      break;
  }
  needsRepaint = true;
}

void X11EditorView::forwardKey(XEvent& key) {
  if (!parentWindow) return;
  const XKeyEvent& event = key.xkey;
  X11ErrorTrap trap(display);  // the host's window may be gone
  XKeyEvent forwarded = event;
  forwarded.window = parentWindow;
  forwarded.subwindow = None;
  forwarded.send_event = True;
  XSendEvent(display, parentWindow, True,
             event.type == KeyPress ? KeyPressMask : KeyReleaseMask,
             reinterpret_cast<XEvent*>(&forwarded));
}

tresult PLUGIN_API X11EditorView::onWheel(float distance) {
  if (!display || !window) return kResultFalse;
  ::Window root = 0;
  ::Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int x = 0;
  int y = 0;
  unsigned state = 0;
  if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &state)) {
    return kResultFalse;
  }
  return model_.wheel(designPoint(x, y), distance, (state & ShiftMask) != 0) ? kResultTrue
                                                                             : kResultFalse;
}

tresult PLUGIN_API X11EditorView::onKeyDown(char16 character, int16 keyCode, int16 modifiers) {
  const EditorKey pressed = editorKeyFromHost(character, keyCode, modifiers);
  if (pressed.key == 0) return kResultFalse;
  return model_.key(pressed.key, {pressed.ctrl, pressed.shift}) ? kResultTrue : kResultFalse;
}

void X11EditorView::capturePointer() {
  if (!display || !window || pointerGrabbed) return;
  pointerGrabbed = XGrabPointer(display, window, False,
                                ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                GrabModeAsync, GrabModeAsync, None, None,
                                CurrentTime) == GrabSuccess;
}

void X11EditorView::releasePointer() {
  if (!display || !pointerGrabbed) return;
  XUngrabPointer(display, CurrentTime);
  XFlush(display);
  pointerGrabbed = false;
}

void X11EditorView::takeFocus() {
  if (!display || !window) return;
  X11ErrorTrap trap(display);  // a window that is not viewable yet cannot take the focus
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
}

bool X11EditorView::openTextField(const Widget& knob, const std::wstring& initial) {
  if (!display || !window) return false;
  const RectF& r = knob.valueRect;
  textField.open({r.x - 1.0f, r.y - 2.0f, r.width + 2.0f, r.height + 4.0f},
                 knob.large ? 18.0f : 12.0f, knob.nodeStyle, initial);
  takeFocus();
  needsRepaint = true;
  return true;
}

std::wstring X11EditorView::textFieldText() const {
  return textField.isOpen() ? textField.text() : std::wstring();
}

void X11EditorView::reselectTextField() {
  textField.selectAll();
  needsRepaint = true;
}

void X11EditorView::closeTextField() {
  textField.close();
  needsRepaint = true;
}

}  // namespace orq::qelm
