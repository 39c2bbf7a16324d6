// The editor opened by a real host: the SDK's editorhost sample loads the built bundle, creates the
// controller's "editor" view in a window of its own and runs its message loop, as a DAW does. This
// test starts it as a separate process, waits for the editor's window, checks what it shows on the
// screen and closes the host again.
#include <windows.h>
#include <objidl.h>  // PROPID, which GDI+ needs and the lean Windows headers leave out
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vst3_host/loaded_module.h"

namespace {

constexpr const wchar_t* kEditorClass = L"ORQQelmCurrentNativeEditor01";

struct Found {
  DWORD process = 0;  // the host process whose windows are searched
  HWND editor = nullptr;
  HWND topLevel = nullptr;
};

BOOL CALLBACK findEditorChild(HWND child, LPARAM context) {
  wchar_t name[64] = {};
  GetClassNameW(child, name, 64);
  if (std::wstring(name) != kEditorClass) return TRUE;
  reinterpret_cast<Found*>(context)->editor = child;
  return FALSE;
}

BOOL CALLBACK findEditor(HWND window, LPARAM context) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  auto* found = reinterpret_cast<Found*>(context);
  if (process != found->process) return TRUE;
  Found inner;
  EnumChildWindows(window, findEditorChild, reinterpret_cast<LPARAM>(&inner));
  if (inner.editor == nullptr) return TRUE;
  found->editor = inner.editor;
  found->topLevel = window;
  return FALSE;
}

// The editor window of the given process and its top-level host window, once they exist.
Found waitForEditor(DWORD process, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    Found found;
    found.process = process;
    EnumWindows(findEditor, reinterpret_cast<LPARAM>(&found));
    if (found.editor != nullptr) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first
  [[nodiscard]] std::uint32_t at(double x, double y) const {
    const int px = static_cast<int>(x);
    const int py = static_cast<int>(y);
    if (px < 0 || py < 0 || px >= width || py >= height) return 0xFF000000;
    return pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(px)] &
           0xFFFFFFu;
  }
};

Capture capture(HWND window) {
  Capture image;
  RECT client{};
  GetClientRect(window, &client);
  image.width = client.right;
  image.height = client.bottom;
  if (image.width <= 0 || image.height <= 0) return image;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section != nullptr && bits != nullptr) {
    const HGDIOBJ previous = SelectObject(memory, section);
    // The window belongs to another process, which cannot paint into this one's device context:
    // read what is on the screen instead.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    BitBlt(memory, 0, 0, image.width, image.height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    image.pixels.assign(first, first + static_cast<std::size_t>(image.width) *
                                           static_cast<std::size_t>(image.height));
    SelectObject(memory, previous);
  }
  if (section != nullptr) DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

// Saves the capture as PNG beside the test, for a person to look at.
void savePng(const Capture& image, const std::wstring& path) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return;
  {
    Gdiplus::Bitmap bitmap(image.width, image.height, image.width * 4, PixelFormat32bppRGB,
                           reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(image.pixels.data())));
    CLSID png{};
    UINT count = 0;
    UINT bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    std::vector<std::byte> buffer(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, bytes, encoders);
    for (UINT i = 0; i < count; ++i) {
      if (std::wstring(encoders[i].MimeType) == L"image/png") png = encoders[i].Clsid;
    }
    bitmap.Save(path.c_str(), &png, nullptr);
  }
  Gdiplus::GdiplusShutdown(token);
}

bool closeTo(std::uint32_t pixel, std::uint32_t color, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((color >> shift) & 0xFF);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

TEST(EditorHostSmoke, TheSdkEditorHostOpensPaintsAndClosesTheEditor) {
  const std::filesystem::path here = orq::host::executableDirectory();
  const std::filesystem::path host = here / ORQ_EDITORHOST;
  const std::filesystem::path bundle = std::filesystem::weakly_canonical(here / ORQ_PLUGIN_BUNDLE);
  ASSERT_TRUE(std::filesystem::exists(host)) << host;
  ASSERT_TRUE(std::filesystem::exists(bundle)) << bundle;

  std::wstring command = L"\"" + host.wstring() + L"\" \"" + bundle.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             here.wstring().c_str(), &startup, &process))
      << GetLastError();

  const Found found = waitForEditor(process.dwProcessId, std::chrono::seconds(60));
  EXPECT_NE(found.editor, nullptr) << "the editorhost showed no editor window within 60 s";
  if (found.editor != nullptr) {
    // The frame clock paints the first frames; wait until the header's colour is there.
    SetForegroundWindow(found.topLevel);
    Capture image;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      image = capture(found.editor);
    } while (std::chrono::steady_clock::now() < deadline &&
             !(image.width > 0 && closeTo(image.at(image.width * 0.6, image.width * 0.01),
                                          0xEFF2F0, 3)));
    savePng(image, (here / L"editorhost-smoke.png").wstring());

    // The host sized its window for the view: the design's proportions, at least 500 wide.
    ASSERT_GE(image.width, 500);
    EXPECT_NEAR(static_cast<double>(image.height) / image.width, 0.614, 0.01);
    const double s = image.width / 1000.0;
    struct Sample {
      const char* name;
      double x;
      double y;
      std::uint32_t color;
    };
    for (const Sample& p : {Sample{"left panel", 180, 20, 0xE1E5E2},
                            Sample{"header", 600, 10, 0xEFF2F0},
                            Sample{"footer", 400, 600, 0xDFE4E1},
                            Sample{"plot top", 600, 50, 0x9FB3B8}}) {
      const std::uint32_t pixel = image.at(p.x * s, p.y * s);
      EXPECT_TRUE(closeTo(pixel, p.color, 3)) << p.name << ": " << std::hex << pixel;
    }
    PostMessageW(found.topLevel, WM_CLOSE, 0, 0);
  }

  // Closing the window ends the host; it must not hang or crash on the way out.
  const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the editorhost did not exit";
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace
