// The input half of the window procedure: mouse, wheel, key and focus messages turned into model
// actions in base units, and the routing of the text field's and the accessible object's messages.
#include <windowsx.h>

#include "editor/accessibility.h"
#include "editor/native_editor.h"

namespace orq::qelm {
namespace {

Modifiers modifiersOf(WPARAM flags) {
  return {(flags & MK_CONTROL) != 0, (flags & MK_SHIFT) != 0};
}

}  // namespace

// Returns true when the message is dealt with, and result is then the procedure's answer; on false
// the caller runs the default procedure. The point computed first holds only for mouse messages
// whose lParam is a client position.
bool NativeEditor::handleInput(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const DesignPlacement placed = placement();
  const PointF point = placed.toDesign(static_cast<float>(GET_X_LPARAM(lParam)),
                                       static_cast<float>(GET_Y_LPARAM(lParam)));
  result = 0;
  switch (message) {
    case WM_MOUSEMOVE: {
      // The request for WM_MOUSELEAVE is used up once it fires, so each move renews it.
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window_, 0};
      TrackMouseEvent(&track);
      model_.pointerMove(point, modifiersOf(wParam));
      return true;
    }
    case WM_LBUTTONDOWN:
      model_.pointerDown(point, modifiersOf(wParam));
      return true;
    case WM_LBUTTONUP:
      model_.pointerUp();
      return true;
    case WM_CAPTURECHANGED:
      model_.captureLost();
      return true;
    case WM_LBUTTONDBLCLK:
      model_.doubleClick(point);
      return true;
    case WM_MOUSEWHEEL: {
      // The wheel message carries screen coordinates, so the point above does not apply.
      POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(window_, &screen);
      const PointF at = placed.toDesign(static_cast<float>(screen.x), static_cast<float>(screen.y));
      // A delta of 240 is two notches, and -60 from a finer wheel is half a notch the other way.
      const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / 120.0f;
      return model_.wheel(at, notches, (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0);
    }
    case WM_KEYDOWN:
      return model_.key(static_cast<unsigned>(wParam), {(GetKeyState(VK_CONTROL) & 0x8000) != 0,
                                                        (GetKeyState(VK_SHIFT) & 0x8000) != 0});
    case WM_MOUSELEAVE:
      model_.pointerLeft();
      return true;
    case WM_KILLFOCUS:
      model_.focusLost();
      return false;  // the default procedure runs too
    case WM_CTLCOLOREDIT:
      if (textField_ == nullptr || reinterpret_cast<HWND>(lParam) != textField_) return false;
      SetTextColor(reinterpret_cast<HDC>(wParam),
                   textFieldDark_ ? design::win::textEntryInkDark : design::win::textEntryInk);
      SetBkColor(reinterpret_cast<HDC>(wParam),
                 textFieldDark_ ? design::win::textEntryFillDark : design::win::textEntryFill);
      // The brush stays the view's and has to last as long as the field, which is painted with it.
      result = reinterpret_cast<LRESULT>(textFieldBrush_);
      return true;
    case kTextEntryEndMessage: {
      // The value packs the field's serial times 4 plus a mode: 21 is serial 5, mode 1, and calls
      // finishTextEntry(true, true, true). Mode 0 passes false first; a serial that does not match
      // is ignored.
      const auto serialAndMode = static_cast<unsigned long long>(lParam);
      if (textField_ != nullptr && reinterpret_cast<HWND>(wParam) == textField_ &&
          serialAndMode / 4 == textSerial_) {
        const unsigned long long mode = serialAndMode % 4;
        model_.finishTextEntry(mode != 0, mode == 1, mode != 2);
      }
      return true;
    }
    case WM_GETOBJECT:
      // The cast keeps the low 32 bits, as the object id is a negative 32-bit number that may
      // arrive without its sign extended.
      if (static_cast<LONG>(lParam) != OBJID_CLIENT) return false;
      result = accessibilityResult(wParam);
      return true;
    case kAccessibilityItemsMessage:
      // The sender's vector is filled in place, so it must live until the message returns; result
      // 1 reports that it was filled.
      if (lParam == 0) return true;
      *reinterpret_cast<std::vector<AccessibleItem>*>(lParam) =
          accessibleItems(window_, model_, placement());
      result = 1;
      return true;
    case kAccessibilityActionMessage:
      if (lParam == 0) return true;
      accessibleAction(window_, model_, *reinterpret_cast<AccessibleAction*>(lParam));
      result = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace orq::qelm
