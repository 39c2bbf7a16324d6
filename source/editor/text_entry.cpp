// Typing a value: a temporary EDIT control over a knob's value text, subclassed to catch Return,
// Tab, Escape and focus loss. Focus loss ends the entry through a posted message carrying a
// serial number, so the control is never destroyed inside its own notification and a late
// message for an entry already gone does nothing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/native_editor.h"
#include "parameters/value_text.h"

namespace orq::qelm {
namespace {

constexpr DWORD kEditStyle = 0x50810081;  // child, visible, border, tab stop, centred, auto-scroll
constexpr int kTextLimit = 64;
constexpr COLORREF kDarkBackground = design::win::textEntryFillDark;
constexpr COLORREF kLightBackground = design::win::textEntryFill;

bool isBalance(unsigned long long index) {
  static constexpr unsigned long long kBalances[] = {12, 18, 24, 30, 36, 41, 45};
  return std::find(std::begin(kBalances), std::end(kBalances), index) != std::end(kBalances);
}

// The words a balance entry accepts besides the host texts, exactly as written.
bool balanceWord(const std::wstring& text, float& raw) {
  if (text == L"even") {
    raw = 0.5f;
  } else if (text == L"only mid" || text == L"only left") {
    raw = 0.0f;
  } else if (text == L"only side" || text == L"only right") {
    raw = 1.0f;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void NativeEditor::openTextEdit(const Widget& knob) {
  finish(true);
  closeMenu();
  if (!window || knob.parameter >= kParameterCount) return;
  textParameter = knob.parameter;
  textDark = knob.nodeStyle;
  textInitial = format_raw_value(textParameter, bridge.getRaw(textParameter));
  const DesignPlacement at = placement();
  const float s = at.scale();
  const RectF& r = knob.valueRect;
  textEdit = CreateWindowExW(0, L"EDIT", textInitial.c_str(), kEditStyle,
                             at.x + static_cast<int>(std::lround(s * (r.x - 1.0f))),
                             at.y + static_cast<int>(std::lround(s * (r.y - 2.0f))),
                             static_cast<int>(std::lround(s * (r.width + 2.0f))),
                             static_cast<int>(std::lround(s * (r.height + 4.0f))), window, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!textEdit) {
    textParameter = kNoWidgetParameter;
    return;
  }
  ++textSerial;
  textEditFont = CreateFontW(-static_cast<int>(std::lround(s * (knob.large ? 18.0f : 12.0f))), 0, 0,
                             0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  textEditBrush = CreateSolidBrush(textDark ? kDarkBackground : kLightBackground);
  SendMessageW(textEdit, WM_SETFONT, reinterpret_cast<WPARAM>(textEditFont), TRUE);
  SendMessageW(textEdit, EM_LIMITTEXT, kTextLimit, 0);
  SetWindowLongPtrW(textEdit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  textEditProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(textEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&editProcedure)));
  SetFocus(textEdit);
  SendMessageW(textEdit, EM_SETSEL, 0, -1);
  needsRepaint = true;
}

LRESULT CALLBACK NativeEditor::editProcedure(HWND control, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* view = reinterpret_cast<NativeEditor*>(GetWindowLongPtrW(control, GWLP_USERDATA));
  if (!view || !view->textEditProcedure) return DefWindowProcW(control, message, wParam, lParam);
  switch (message) {
    case WM_KILLFOCUS:
      if (view->window) {
        PostMessageW(view->window, kTextEntryEndMessage, reinterpret_cast<WPARAM>(control),
                     static_cast<LPARAM>(view->textSerial * 4 + 2));
      }
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_HASSETSEL;
    case WM_CHAR:
      if (wParam == '\t' || wParam == '\n' || wParam == '\r' || wParam == 0x1B) return 0;
      break;
    case WM_KEYDOWN:
      if (wParam == VK_TAB || wParam == VK_RETURN) {
        view->finishTextEdit(true, true, true);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        view->finishTextEdit(false, false, true);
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
  return CallWindowProcW(view->textEditProcedure, control, message, wParam, lParam);
}

void NativeEditor::finishTextEdit(bool commit, bool keepOpenOnError, bool refocus) {
  if (!textEdit) return;
  const unsigned long long parameter = textParameter;
  const float current = bridge.getRaw(parameter);
  bool decided = false;
  float value = current;
  if (commit) {
    wchar_t buffer[kTextLimit + 1] = {};
    const int length = GetWindowTextW(textEdit, buffer, kTextLimit + 1);
    const std::wstring text(buffer, static_cast<std::size_t>(std::max(length, 0)));
    if (text == textInitial) {
      decided = true;
    } else if (parse_raw_value(parameter, text, value)) {
      decided = true;
    } else if (isBalance(parameter) && balanceWord(text, value)) {
      decided = true;
    }
    if (!decided && keepOpenOnError) {
      SetFocus(textEdit);
      SendMessageW(textEdit, EM_SETSEL, 0, -1);
      return;
    }
  }
  const HWND control = textEdit;
  // Cleared first: destroying the focused control sends its focus loss, which must find nothing.
  textEdit = nullptr;
  textParameter = kNoWidgetParameter;
  if (textEditProcedure) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(textEditProcedure));
  }
  SetWindowLongPtrW(control, GWLP_USERDATA, 0);
  textEditProcedure = nullptr;
  DestroyWindow(control);
  if (textEditFont) DeleteObject(textEditFont);
  if (textEditBrush) DeleteObject(textEditBrush);
  textEditFont = nullptr;
  textEditBrush = nullptr;
  if (decided && std::memcmp(&value, &current, sizeof value) != 0) singleRaw(parameter, value, true);
  if (refocus && window) SetFocus(window);
  needsRepaint = true;
}

}  // namespace orq::qelm
