#pragma once
// The native editor on Windows: a plain Win32 child window wrapped in a VST 3 plug-in view. It is
// the shell around the platform-free editor: window messages become actions of the EditorModel
// (editor_model.h), which edits through the EditorBridge; the EditorRenderer draws the model
// through the GDI+ canvas; the view adds the window, the text field of a typed value, the
// accessible object and the frame clock. Coordinates inside are base units of a 1000 x 614
// design, drawn under the uniform scale window width / 1000.
//
// The work is split by job: native_editor.cpp (the view toward the host, the shared window class,
// attaching and detaching), native_editor_procedure.cpp (the lifecycle half of the window
// procedure, frames and painting), native_editor_input.cpp (the input half), text_entry.cpp (the
// text field), accessibility.cpp (screen readers).
#include <windows.h>

#include <chrono>
#include <string>

#include "editor/accessibility.h"
#include "editor/design/gdiplus_canvas.h"
#include "editor/design_placement.h"
#include "editor/editor_bridge.h"
#include "editor/editor_model.h"
#include "editor/editor_renderer.h"
#include "editor/frame_clock.h"
#include "editor/geometry.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"

namespace orq::qelm {

// The window class every open view shares, registered while at least one view is attached.
inline constexpr const wchar_t* kWindowClass = L"ORQQelmCurrentNativeEditor01";
inline constexpr const wchar_t* kWindowTitle = L"ORQ Plyvo(i)";

// Private window messages.
inline constexpr UINT kAccessibilityItemsMessage = WM_APP + 0x47;
inline constexpr UINT kAccessibilityActionMessage = WM_APP + 0x48;
inline constexpr UINT kFrameTickMessage = WM_APP + 0x49;
inline constexpr UINT kTextEntryEndMessage = WM_APP + 0x4A;

// The widths the design is shown at.
inline constexpr int kMinimumWidth = 500;
inline constexpr int kMaximumWidth = 4000;

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class NativeEditor : public Steinberg::CPluginView,
                     public Steinberg::IPlugViewContentScaleSupport,
                     private EditorShell {
 public:
  explicit NativeEditor(EditorBridge& bridge);
  ~NativeEditor() override;
  NativeEditor(const NativeEditor&) = delete;
  NativeEditor& operator=(const NativeEditor&) = delete;

  // FUnknown: IPlugViewContentScaleSupport and IPlugView, then the SDK's object base.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return CPluginView::addRef(); }
  Steinberg::uint32 PLUGIN_API release() override { return CPluginView::release(); }

  // IPlugView
  Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
  Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
  Steinberg::tresult PLUGIN_API removed() override;
  Steinberg::tresult PLUGIN_API onWheel(float distance) override;
  Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
  Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
  Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API canResize() override;
  Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

  // IPlugViewContentScaleSupport
  Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

  // The window procedure shared by every view; the view lives in the window's user-data slot.
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Brings the frame up to date and copies the area of it (the whole window when null) to dc.
  void paint(HDC dc, const RECT* area = nullptr);
  // Rebuilds the model's widget list from the parameter values and the editor's state.
  void buildWidgets() { model_.buildWidgets(); }
  // Where the design lands in the view rectangle (design_placement.h).
  [[nodiscard]] DesignPlacement placement() const;
  // Base units to window pixels.
  [[nodiscard]] float scaleFactor() const;

  [[nodiscard]] EditorModel& model() { return model_; }
  [[nodiscard]] const EditorModel& model() const { return model_; }
  [[nodiscard]] const RenderStats& renderStats() const { return renderer_.stats(); }
  [[nodiscard]] HWND windowHandle() const { return window_; }
  [[nodiscard]] EditorFrameClock& frameClock() { return clock_; }
  // GDI+ is started while the window is open.
  [[nodiscard]] bool holdsGdiplus() const { return gdiplusToken_ != 0; }

  // Classes of views holding the shared class registration, for tests.
  static int classUsersForTesting();

  // The window-thread half of the accessible object (accessibility.cpp).
  LRESULT accessibilityResult(WPARAM wParam);

 private:
  // Closes the window, frees the layers, the class registration and GDI+.
  void detach();
  bool registerClass();
  void unregisterClass();

  // Lifecycle of the window procedure; input messages go to handleInput.
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void frameTick();
  // The per-frame update of the model, timed by the frame clock.
  void poll();
  // Input messages turned into model actions; answers whether it handled the message.
  bool handleInput(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // Tells screen readers what changed since they were last told.
  void announce();

  // EditorShell: pointer capture, focus and the text field of a typed value (text_entry.cpp).
  void capturePointer() override;
  void releasePointer() override;
  void takeFocus() override;
  bool openTextField(const Widget& knob, const std::wstring& initial) override;
  [[nodiscard]] std::wstring textFieldText() const override;
  void reselectTextField() override;
  void closeTextField() override;
  static LRESULT CALLBACK editProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

  EditorBridge& bridge_;
  EditorModel model_;
  design::win::GdiplusCanvasFactory canvases_;
  EditorRenderer renderer_{canvases_};
  HWND window_ = nullptr;
  ULONG_PTR gdiplusToken_ = 0;
  bool classRegistered_ = false;
  EditorFrameClock clock_;
  std::chrono::steady_clock::time_point lastPoll_{};
  // The frame clock's tick rendered the frame that the repaint it asked for shows.
  bool frameFresh_ = false;
  // What screen readers were last told (accessibility.h).
  Announcer announcer_;

  // The text field over a knob's value.
  HWND textField_ = nullptr;
  WNDPROC textFieldProcedure_ = nullptr;
  HFONT textFieldFont_ = nullptr;
  HBRUSH textFieldBrush_ = nullptr;
  bool textFieldDark_ = false;
  // Numbers each field, so a late end message for a field already gone does nothing.
  unsigned long long textSerial_ = 0;
};

#pragma GCC diagnostic pop

// The view the controller hands to the host, holding one owner reference on the bridge and one
// reference for the caller.
Steinberg::IPlugView* create_native_editor(EditorBridge& bridge);

}  // namespace orq::qelm
