// The lifecycle half of the editor's window procedure, with frames and painting; every other
// message goes to the input half (handleInput) first and then to the default procedure.
#include "editor/native_editor.h"

namespace orq::qelm {

LRESULT CALLBACK NativeEditor::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* view = static_cast<NativeEditor*>(creation->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    if (view) view->window_ = window;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto* view = reinterpret_cast<NativeEditor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!view) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    view->window_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return view->handle(message, wParam, lParam);
}

LRESULT NativeEditor::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND self = window_;
  switch (message) {
    case WM_CREATE:
      return clock_.start(window_, kFrameTickMessage) ? 0 : -1;
    case WM_DESTROY:
      model_.finishTextEntry(false, false, false);
      clock_.stop();
      model_.finish(false);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window_, &ps);
      paint(dc);
      EndPaint(window_, &ps);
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
      if (window_ == self) announce();
      break;
    default:
      break;
  }
  if (handled) return result;
  return DefWindowProcW(self, message, wParam, lParam);
}

void NativeEditor::announce() {
  if (window_) announceChanges(window_, model_, placement(), announcer_);
}

void NativeEditor::poll() {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = lastPoll_ == std::chrono::steady_clock::time_point{}
                             ? 1.0 / 60.0
                             : std::chrono::duration<double>(now - lastPoll_).count();
  lastPoll_ = now;
  model_.tick(seconds);
}

void NativeEditor::frameTick() {
  clock_.tickTaken();
  poll();
  const bool changed = model_.takeRepaint();
  if (changed) {
    renderer_.markStale();
    announce();  // changes the host made, and values a drag moved
  }
  const bool moved = model_.takeSpectrumMoved();
  if ((changed || moved) && window_) {
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
  }
}

void NativeEditor::paint(HDC dc) {
  if (!dc || !window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  qelm::Image* frame = renderer_.render(model_, client.right - client.left, client.bottom - client.top);
  if (auto* shown = dynamic_cast<design::win::GdiplusImage*>(frame)) {
    design::win::blitToDevice(shown->bitmap(), dc);
  }
}

}  // namespace orq::qelm
