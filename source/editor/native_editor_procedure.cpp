// The lifecycle half of the editor's window procedure, with frames and painting; every other
// message goes to the input half (handleInput) first and then to the default procedure.
#include "editor/native_editor.h"

#include <span>
#include <vector>

#include "editor/pixel_layers.h"

namespace orq::qelm {

namespace {

void invalidate(HWND window, std::span<const DeviceRect> rectangles) {
  for (const DeviceRect& r : rectangles) {
    const RECT area{r.x, r.y, r.right(), r.bottom()};
    InvalidateRect(window, &area, FALSE);
  }
}

// Copies one rectangle of the frame to the device: the rows it spans, top row first.
bool blit(Image& frame, HDC dc, const DeviceRect& wanted) {
  const ImagePixels pixels(frame, false);
  if (!pixels.locked()) return false;
  const ConstPixelRows rows = pixels.constRows();
  const DeviceRect r = wanted.within({0, 0, rows.width, rows.height});
  if (r.empty()) return true;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // The stride as width makes the source step over each row's padding, and the negative height
  // marks the rows as top-down. Since the bits start at row r.y, the source y is 0: for y 20 and
  // height 5 the pointer is at row 20 and 5 rows are read.
  info.bmiHeader.biWidth = static_cast<LONG>(rows.stride);
  info.bmiHeader.biHeight = -r.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return SetDIBitsToDevice(dc, r.x, r.y, static_cast<DWORD>(r.width), static_cast<DWORD>(r.height),
                           r.x, 0, 0, static_cast<UINT>(r.height), rows.row(r.y), &info,
                           DIB_RGB_COLORS) != 0;
}

}  // namespace

LRESULT CALLBACK NativeEditor::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* view = static_cast<NativeEditor*>(creation->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    if (view) view->window_ = window;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Messages before WM_NCCREATE and after WM_NCDESTROY find no view in the slot and get the
  // default handling.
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
  // Input can close the window and clear window_, so the handle is kept for the comparison and the
  // default procedure below.
  const HWND self = window_;
  switch (message) {
    case WM_CREATE:
      // An answer of -1 makes CreateWindowExW fail, so no window stays open without its clock.
      return clock_.start(window_, kFrameTickMessage) ? 0 : -1;
    case WM_DESTROY:
      // Also runs when the host destroys the parent first, without detach(), so the text entry,
      // clock and model are ended here too.
      model_.finishTextEntry(false, false, false);
      clock_.stop();
      model_.finish(false);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, which avoids a flash before the frame covers it.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window_, &ps);
      paint(dc, &ps.rcPaint);
      EndPaint(window_, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_GETDLGCODE:
      // Without this a surrounding dialog would take the arrows and Tab for its own navigation.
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
  // The first poll has no earlier time and counts as one frame at 60 per second; later ones pass
  // the real gap, such as 0.02 for 20 ms.
  const double seconds = lastPoll_ == std::chrono::steady_clock::time_point{}
                             ? 1.0 / 60.0
                             : std::chrono::duration<double>(now - lastPoll_).count();
  lastPoll_ = now;
  model_.tick(seconds);
}

void NativeEditor::frameTick() {
  clock_.tickTaken();
  poll();
  // Read after poll(), so that a repaint the model's tick asks for is part of this frame.
  const bool changed = model_.takeRepaint();
  if (changed) {
    renderer_.markStale();
    announce();  // changes the host made, and values a drag moved
  }
  // Spectrum movement alone renders without marking the renderer stale and without telling screen
  // readers.
  const bool moved = model_.takeSpectrumMoved();
  if ((changed || moved) && window_) {
    // The frame is brought up to date here; the window paints only the rectangles that changed.
    RECT client{};
    GetClientRect(window_, &client);
    if (renderer_.render(model_, client.right - client.left, client.bottom - client.top)) {
      // Lets the WM_PAINT that UpdateWindow sends below reuse this frame instead of rendering
      // again.
      frameFresh_ = true;
      invalidate(window_, renderer_.takeDamage());
    } else {
      InvalidateRect(window_, nullptr, FALSE);
    }
    UpdateWindow(window_);
  }
}

void NativeEditor::paint(HDC dc, const RECT* area) {
  if (!dc || !window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // The frame the tick just rendered, unless something changed since; changes no tick has seen
  // yet (a capture can come first) are rendered now.
  qelm::Image* frame = renderer_.lastFrame();
  if (!frameFresh_ || model_.repaintPending() || !frame || frame->width() != width ||
      frame->height() != height) {
    frame = renderer_.render(model_, width, height);
  }
  // A tick's frame serves one paint; the next paint without a new tick renders again.
  frameFresh_ = false;
  auto* shown = dynamic_cast<design::win::GdiplusImage*>(frame);
  // Null when rendering gave no frame as well as when the image is of another kind.
  if (!shown) return;
  const std::vector<DeviceRect> late = renderer_.takeDamage();
  if (!area) {
    (void)blit(*shown, dc, {0, 0, width, height});
    return;
  }
  const DeviceRect painted{area->left, area->top, area->right - area->left,
                          area->bottom - area->top};
  (void)blit(*shown, dc, painted);
  // What changed outside the area painted now is painted next.
  for (const DeviceRect& r : late) {
    // A rectangle only partly inside counts as outside: one at 90, 90 sized 20 x 20, against a
    // painted area of 100 x 100 from the origin, clips to 10 x 10, differs, and is invalidated
    // whole.
    if (!(r.within(painted) == r)) invalidate(window_, std::span(&r, 1));
  }
}

}  // namespace orq::qelm
