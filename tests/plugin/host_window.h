#pragma once
// A top-level window as a host makes one to hold a plug-in's editor, and the host's message pump.
#include <windows.h>

namespace orq::qelm::test_plugin {

class HostWindow {
 public:
  HostWindow() {
    static const ATOM windowClass = [] {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.lpfnWndProc = &DefWindowProcW;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"OrqTestHostWindow";
      return RegisterClassExW(&description);
    }();
    window_ = CreateWindowExW(0, MAKEINTATOM(windowClass), L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              0, 0, 1040, 680, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~HostWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
    pump(0);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  [[nodiscard]] HWND handle() const { return window_; }

  // Dispatches this thread's messages (timers, paints) for the given time, at least once.
  static void pump(int milliseconds) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    do {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (milliseconds > 0) Sleep(1);
    } while (GetTickCount64() < end);
  }

 private:
  HWND window_ = nullptr;
};

}  // namespace orq::qelm::test_plugin
