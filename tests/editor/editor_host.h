#pragma once
// A host window as a DAW makes one: a top-level window that takes the editor view as its child,
// pumps messages for a while, and captures the editor's pixels into a bitmap (PrintWindow on the
// client area), which tests read pixel by pixel and save as PNG.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/pixel_checks.h"
#include "pluginterfaces/gui/iplugview.h"

namespace orq::qelm::test_editor {

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first

  [[nodiscard]] std::uint32_t at(int x, int y) const;
  // Saves as PNG; false when it cannot.
  bool savePng(const std::wstring& path) const;
};

class EditorHost {
 public:
  EditorHost();
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  [[nodiscard]] HWND window() const { return window_; }
  // The editor's window inside the host window, or null.
  [[nodiscard]] HWND editorWindow() const;
  // Dispatches this thread's messages for the given time.
  static void pump(int milliseconds);
  // The editor's client area as it paints it now.
  [[nodiscard]] Capture capture() const;

 private:
  HWND window_ = nullptr;
  ULONG_PTR gdiplusToken_ = 0;
};

// Where captures go: a folder under the build directory, made on first use.
std::wstring captureDirectory();

}  // namespace orq::qelm::test_editor
