// The view's side of EditorShell: pointer capture, focus, and the text field of a typed value, a
// temporary EDIT control over a knob's value text, subclassed to catch Return, Tab, Escape and
// focus loss; the model decides what the text means. Focus loss ends the entry through a posted
// message carrying a serial number, so the control is never destroyed inside its own
// notification and a late message for an entry already gone does nothing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/native_editor.h"

namespace orq::qelm {
namespace {

constexpr DWORD kEditStyle = 0x50810081;  // child, visible, border, tab stop, centred, auto-scroll
constexpr int kTextLimit = 64;
constexpr COLORREF kDarkBackground = design::win::textEntryFillDark;
constexpr COLORREF kLightBackground = design::win::textEntryFill;

}  // namespace

bool NativeEditor::openTextField(const Widget& knob, const std::wstring& initial) {
  if (!window_) return false;
  const DesignPlacement at = placement();
  const float s = at.scale();
  const RectF& r = knob.valueRect;
  textField_ = CreateWindowExW(0, L"EDIT", initial.c_str(), kEditStyle,
                               at.x + static_cast<int>(std::lround(s * (r.x - 1.0f))),
                               at.y + static_cast<int>(std::lround(s * (r.y - 2.0f))),
                               static_cast<int>(std::lround(s * (r.width + 2.0f))),
                               static_cast<int>(std::lround(s * (r.height + 4.0f))), window_,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!textField_) return false;
  ++textSerial_;
  textFieldDark_ = knob.nodeStyle;
  textFieldFont_ = CreateFontW(-static_cast<int>(std::lround(s * (knob.large ? 18.0f : 12.0f))), 0,
                               0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH, L"Segoe UI");
  textFieldBrush_ = CreateSolidBrush(textFieldDark_ ? kDarkBackground : kLightBackground);
  SendMessageW(textField_, WM_SETFONT, reinterpret_cast<WPARAM>(textFieldFont_), TRUE);
  SendMessageW(textField_, EM_LIMITTEXT, kTextLimit, 0);
  SetWindowLongPtrW(textField_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  textFieldProcedure_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(textField_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&editProcedure)));
  SetFocus(textField_);
  SendMessageW(textField_, EM_SETSEL, 0, -1);
  return true;
}

LRESULT CALLBACK NativeEditor::editProcedure(HWND control, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* view = reinterpret_cast<NativeEditor*>(GetWindowLongPtrW(control, GWLP_USERDATA));
  if (!view || !view->textFieldProcedure_) return DefWindowProcW(control, message, wParam, lParam);
  switch (message) {
    case WM_KILLFOCUS:
      if (view->window_) {
        PostMessageW(view->window_, kTextEntryEndMessage, reinterpret_cast<WPARAM>(control),
                     static_cast<LPARAM>(view->textSerial_ * 4 + 2));
      }
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_HASSETSEL;
    case WM_CHAR:
      if (wParam == '\t' || wParam == '\n' || wParam == '\r' || wParam == 0x1B) return 0;
      break;
    case WM_KEYDOWN:
      if (wParam == VK_TAB || wParam == VK_RETURN) {
        view->model_.finishTextEntry(true, true, true);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        view->model_.finishTextEntry(false, false, true);
        return 0;
      }
      if (wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        SendMessageW(control, EM_SETSEL, 0, -1);
        return 0;
      }
      break;
    default:
      break;
  }
  return CallWindowProcW(view->textFieldProcedure_, control, message, wParam, lParam);
}

std::wstring NativeEditor::textFieldText() const {
  if (!textField_) return {};
  wchar_t buffer[kTextLimit + 1] = {};
  const int length = GetWindowTextW(textField_, buffer, kTextLimit + 1);
  return std::wstring(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

void NativeEditor::reselectTextField() {
  if (!textField_) return;
  SetFocus(textField_);
  SendMessageW(textField_, EM_SETSEL, 0, -1);
}

void NativeEditor::closeTextField() {
  const HWND control = textField_;
  if (!control) return;
  // Cleared first: destroying the focused control sends its focus loss, which must find nothing.
  textField_ = nullptr;
  if (textFieldProcedure_) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(textFieldProcedure_));
  }
  SetWindowLongPtrW(control, GWLP_USERDATA, 0);
  textFieldProcedure_ = nullptr;
  DestroyWindow(control);
  if (textFieldFont_) DeleteObject(textFieldFont_);
  if (textFieldBrush_) DeleteObject(textFieldBrush_);
  textFieldFont_ = nullptr;
  textFieldBrush_ = nullptr;
}

void NativeEditor::capturePointer() {
  if (window_) SetCapture(window_);
}

void NativeEditor::releasePointer() {
  if (window_ && GetCapture() == window_) ReleaseCapture();
}

void NativeEditor::takeFocus() {
  if (window_) SetFocus(window_);
}

}  // namespace orq::qelm
