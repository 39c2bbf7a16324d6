// The lifecycle half of the editor's window procedure; every other message goes to the input half
// (handleInput) first and then to the default procedure.
#include "editor/native_editor.h"

namespace orq::qelm {

LRESULT CALLBACK NativeEditor::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* view = static_cast<NativeEditor*>(creation->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    if (view) view->window = window;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto* view = reinterpret_cast<NativeEditor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!view) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    view->window = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return view->handle(message, wParam, lParam);
}

LRESULT NativeEditor::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND self = window;
  switch (message) {
    case WM_CREATE:
      return clock.start(window, kFrameTickMessage) ? 0 : -1;
    case WM_DESTROY:
      finishTextEdit(false, false, false);
      clock.stop();
      finish(false);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window, &ps);
      paint(dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTTAB;
    case kFrameTickMessage:
      frameTick();
      return 0;
    default:
      break;
  }
  LRESULT result = 0;
  const bool handled = handleInput(message, wParam, lParam, result);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case kTextEntryEndMessage:
    case kAccessibilityActionMessage:
      if (window == self) announce();
      break;
    default:
      break;
  }
  if (handled) return result;
  return DefWindowProcW(self, message, wParam, lParam);
}

void NativeEditor::announce() { announceChanges(*this); }

void NativeEditor::frameTick() {
  clock.pending.store(false);
  poll();
  if (needsRepaint) {
    sceneStale = true;
    announce();  // changes the host made, and values a drag moved
  }
  if ((needsRepaint || spectrumMoved) && window) {
    needsRepaint = false;
    spectrumMoved = false;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }
}

}  // namespace orq::qelm
