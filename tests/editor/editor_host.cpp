/*
 * Gives an editor a real top-level window to live in and takes pictures of it. A test attaches its
 * editor to the host's window, pumps messages so that ticks and repaints run, and then captures
 * the editor's child window. That child is looked up by its class at each capture, so without an
 * editor the result is an empty Capture and not an error. A Capture holds its rows top first with
 * no gaps, which both reading a pixel and saving a PNG rely on.
 */
#include "editor/editor_host.h"

// GDI+ needs the COM declarations that the lean Windows header leaves out.
#include <objidl.h>
#include <gdiplus.h>

#include <cstdlib>

#include "editor/native_editor.h"

namespace orq::qelm::test_editor {

namespace flat = Gdiplus::DllExports;

namespace {

constexpr const wchar_t* kHostClass = L"OrqEditorTestHost";

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::uint32_t Capture::at(int x, int y) const {
  // Outside the picture the answer is 0, the same as for a black pixel. The top byte is masked off
  // because GDI gives it no meaning in such bitmaps.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)] &
         0x00FFFFFFu;
}

bool Capture::savePng(const std::wstring& path) const {
  if (width <= 0 || height <= 0) return false;
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  bool saved = false;
  {
    // Works on a copy with full alpha, since GDI may leave the top byte 0 and the PNG would come
    // out transparent. The GDI+ bitmap uses this memory without copying it, so the vector must
    // outlive the bitmap, and the bitmap must be gone before the shutdown below.
    std::vector<std::uint32_t> opaque(pixels);
    for (std::uint32_t& p : opaque) p |= 0xFF000000u;
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (flat::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB,
                                        reinterpret_cast<BYTE*>(opaque.data()),
                                        &bitmap) == Gdiplus::Ok) {
      // The PNG encoder's class id.
      const CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
      saved = flat::GdipSaveImageToFile(bitmap, path.c_str(), &png, nullptr) == Gdiplus::Ok;
      flat::GdipDisposeImage(bitmap);
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return saved;
}

EditorHost::EditorHost() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &hostProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kHostClass;
  RegisterClassExW(&windowClass);  // a second host finds it registered
  // The outer size leaves room for an editor of 2000 x 1228.
  window_ = CreateWindowExW(0, kHostClass, L"Editor test host",
                            WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 2100, 1350,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

EditorHost::~EditorHost() {
  // Destroys an editor window still inside as well, since child windows go with their parent.
  if (window_) DestroyWindow(window_);
  pump(0);
}

HWND EditorHost::editorWindow() const {
  return FindWindowExW(window_, nullptr, kWindowClass, nullptr);
}

void EditorHost::pump(int milliseconds) {
  // The tick count wraps around after about 49.7 days. Taking the difference unsigned and reading
  // it as signed stays right across that: an end of 5 and a time of 0xFFFFFFFB leave 10 ms. With 0
  // milliseconds at most one waiting message is dispatched.
  const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  for (;;) {
    // Frames can take longer than the frame period under Wine: a tick then always waits, so the
    // time is checked after every message, not only when the queue runs dry.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
      if (static_cast<long>(end - GetTickCount()) <= 0) break;
    }
    const auto left = static_cast<long>(end - GetTickCount());
    if (left <= 0) break;
    // Sleeps until a message arrives or the time is up, so that an idle wait does not spin.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
  }
}

Capture EditorHost::capture() const {
  Capture image;
  const HWND editor = editorWindow();
  if (!editor) return image;
  RECT client{};
  GetClientRect(editor, &client);
  image.width = client.right;
  image.height = client.bottom;
  if (image.width <= 0 || image.height <= 0) return image;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section && bits) {
    const HGDIOBJ previous = SelectObject(memory, section);
    // The window paints itself into the memory bitmap, so other windows lying over it do not show
    // in the picture.
    PrintWindow(editor, memory, PW_CLIENTONLY);
    // GDI may batch its calls; the pixels can be read directly only after the flush.
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    // Rows of 32-bit pixels need no padding, so the whole picture is one run of width * height
    // values.
    image.pixels.assign(first, first + static_cast<std::size_t>(image.width) *
                                           static_cast<std::size_t>(image.height));
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(memory, previous);
  }
  if (section) DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

std::wstring captureDirectory() {
  const std::wstring folder = L"editor-captures";
  // The result is ignored because the call also fails when the folder exists already. The path is
  // relative to the working directory.
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\";
}

}  // namespace orq::qelm::test_editor
