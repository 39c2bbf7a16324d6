#pragma once
// The native editor: a plain Win32 child window drawn with GDI+, wrapped in a VST 3 plug-in view.
// Everything it reads or changes goes through the EditorBridge. Every coordinate inside is in base
// units of a 1000 x 614 design, drawn under the uniform scale window width / 1000.
//
// The work is split by job: native_editor.cpp (the view toward the host, the shared window class,
// attaching and detaching), native_editor_procedure.cpp (the lifecycle half of the window
// procedure), native_editor_input.cpp (the input half and the transactions it opens),
// editor_poll.cpp (the per-frame update), editor_painting.cpp and widget_rendering.cpp (drawing).
#include <windows.h>

#include <array>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "editor/accessibility.h"
#include "editor/design/gdiplus_objects.h"
#include "editor/design_placement.h"
#include "editor/edit_history.h"
#include "editor/frame_clock.h"
#include "editor/geometry.h"
#include "editor/overlay_look.h"
#include "editor/plot_shapes.h"
#include "editor/spectrum_display.h"
#include "editor/widget.h"
#include "editor/widget_layout.h"
#include "parameters/parameter_table.h"
#include "editor/editor_bridge.h"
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

// What a held mouse button is dragging.
enum class DragMode : std::int32_t { None, Knob, Node };

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class NativeEditor : public Steinberg::CPluginView, public Steinberg::IPlugViewContentScaleSupport {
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

  // The per-frame update: parameters, selection, spectrum, ballistics, hover; sets needsRepaint
  // when anything on the overlay changed and spectrumMoved when only the reduction area did.
  void poll();
  // Renders the whole window into the back buffer and copies it to dc in one blit.
  void paint(HDC dc);
  // Rebuilds `widgets` from the parameter values and the editor's state.
  void buildWidgets();
  // The value text the editor shows; balances read "mid"/"side" in mid/side mode.
  std::wstring display(unsigned long long index) const;
  // Where the design lands in the view rectangle (design_placement.h).
  [[nodiscard]] DesignPlacement placement() const;
  // Base units to window pixels.
  [[nodiscard]] float scaleFactor() const;

  // Classes of views holding the shared class registration, for tests.
  static int classUsersForTesting();

  struct KnobFace {
    design::win::Bitmap bitmap;
    double scale = 0.0;
    float radius = 0.0f;
    design::win::ColorRole role = design::win::ColorRole::Cyan;
    bool large = false;
  };

  // Open drop-down list (input handling opens it).
  bool menuOpen = false;
  unsigned long long menuParameter = kNoWidgetParameter;
  RectF menuRect;
  std::vector<MenuEntry> menuItems;
  std::int32_t menuHover = 0;
  bool menuInNodePanel = false;

  EditorBridge& bridge;
  HWND window = nullptr;
  ULONG_PTR gdiplusToken = 0;
  bool classRegistered = false;
  EditorFrameClock clock;
  bool needsRepaint = true;

  // Text entry over a knob's value (text entry opens it).
  HWND textEdit = nullptr;
  WNDPROC textEditProcedure = nullptr;
  HFONT textEditFont = nullptr;
  HBRUSH textEditBrush = nullptr;
  unsigned long long textParameter = kNoWidgetParameter;
  std::wstring textInitial;
  unsigned long long textSerial = 0;
  bool textDark = false;

  std::array<float, kNodeCount> hover{};
  std::chrono::steady_clock::time_point lastPoll{};
  design::win::Bitmap frameBitmap;
  std::int32_t frameWidth = 0;
  std::int32_t frameHeight = 0;
  design::win::Bitmap backgroundLayer;
  std::int32_t backgroundWidth = 0;
  std::int32_t backgroundHeight = 0;
  design::win::Bitmap overlayLayer;
  // The overlay laid over the background, kept with the overlay: frames start from it.
  design::win::Bitmap sceneLayer;
  std::int32_t overlayWidth = 0;
  std::int32_t overlayHeight = 0;
  // The overlay may no longer show the editor's state; set by any change but the spectrum's.
  bool sceneStale = true;
  // What the overlay shows; valid once it has been drawn.
  OverlayLook drawnLook;
  bool drawnLookValid = false;
  // The spectrum moved since the last frame: repaint, keeping the overlay.
  bool spectrumMoved = false;
  std::vector<Widget> widgets;
  std::array<KnobFace, kParameterCount> parameterCache;

  // Transactions and the undo history (edit_history.h).
  EditHistory history{bridge};

  bool focusVisible = false;
  unsigned long long focusedWidget = 0;
  std::int32_t selectedNode = -1;
  std::int32_t popup = 0;
  DragMode dragMode = DragMode::None;
  unsigned long long dragParameter = kNoWidgetParameter;
  PointF pressPosition;
  PointF dragNodeOrigin;
  PointF mouse;
  double dragStartNormalized = 0.0;
  std::array<float, kParameterCount> cachedRaw;
  bool curvesDirty = true;
  SpectrumDisplay spectrum;  // haveSpectrum, spectrumSampleRate, displayPacket, latestPacket
  CurvePoints curvePoints{};

  // What screen readers were last told (accessibility.h).
  WinEventAnnouncer announcer;

  // Counters for tests and timing: background layers built, overlays drawn completely and in
  // regions, knob faces rendered.
  unsigned long backgroundBuilds = 0;
  unsigned long overlayBuilds = 0;
  unsigned long overlayRegionUpdates = 0;
  unsigned long knobFaceRenders = 0;

 private:
  // Closes the window, frees the bitmaps, the class registration and GDI+.
  void detach();
  bool registerClass();
  void unregisterClass();

  // Lifecycle of the window procedure; input messages go to handleInput.
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void frameTick();

  // Input (mouse, wheel, keys), text entry and edit transactions act on the state above. Each
  // answers whether it handled the message or call.
  bool handleInput(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool wheel(PointF point, float notches, bool fine);
  bool key(unsigned virtualKey, bool ctrl, bool shift);
  // Ends an open text entry, committing it or not.
  void finishTextEdit(bool commit, bool keepOpenOnError, bool refocus);
  // Closes every open gesture; releases the mouse capture when asked.
  void finish(bool releaseCapture);

 public:
  // Edit transactions (edit_transactions.cpp): host gestures around every change, recorded as
  // undo groups.
  void begin(const std::vector<unsigned long long>& indices);
  void singleRaw(unsigned long long index, float raw, bool undoable);
  void editRaw(unsigned long long index, float raw);
  void editNormalized(unsigned long long index, double normalized);
  void undo(bool redo);

  // Widget actions shared by mouse, keyboard and accessibility (native_editor_input.cpp).
  void activate(const Widget& widget);
  void dropdown(const Widget& widget);
  void selectNode(int node);
  void closeMenu();
  // The topmost enabled widget under a point, or null; the list must be freshly built.
  [[nodiscard]] const Widget* hitTest(PointF point) const;

  // Text entry over a knob's value (text_entry.cpp).
  void openTextEdit(const Widget& knob);
  static LRESULT CALLBACK editProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

  // Accessibility (accessibility.cpp): the window-thread halves of the accessible object.
  LRESULT accessibilityResult(WPARAM wParam);

 private:
  // Tells screen readers what changed since they were last told.
  void announce();
  void mouseMove(PointF point, WPARAM flags);
  void mouseDown(PointF point, WPARAM flags);
  void doubleClick(PointF point);
  // Writes "Selected Band" outside the undo history when it differs from node.
  void writeSelection(int node);

  // Painting.
  void buildBackground(int width, int height);
  // Brings the overlay up to date: only the regions whose look changed, or all of it.
  void refreshOverlay(int width, int height);
  // Draws the overlay's content again inside regions (base units), or everywhere when null, and
  // composes the scene there.
  void drawOverlay(const std::vector<RectF>* regions);
  // The scene inside device regions: the background with the overlay laid over it.
  void composeScene(const std::vector<RectF>& deviceRegions);
  [[nodiscard]] OverlayLook currentLook();
  [[nodiscard]] WidgetLook lookOf(const Widget& widget) const;
  // Recomputes the node curve when a curve parameter or the sample rate changed.
  void refreshCurve();
  // The scene with the reduction area between its background and overlay into the back buffer;
  // false when a layer's pixels cannot be reached.
  bool composeFrame(const DesignPlacement& placed);
  void paintPlot(Gdiplus::GpGraphics* graphics);
  // Widgets outside region (when given) are left out; panels are always drawn.
  void paintWidgetsAndPanels(Gdiplus::GpGraphics* graphics, const RectF* region);
  void drawWidget(Gdiplus::GpGraphics* graphics, const Widget& widget);
  void drawKnobWidget(Gdiplus::GpGraphics* graphics, const Widget& widget, bool dark);
  [[nodiscard]] bool darkContext(const Widget& widget) const;
  // The node whose handle wears the focus ring, or -1.
  [[nodiscard]] int focusedNode() const;
  [[nodiscard]] LayoutState layoutState() const;
};

#pragma GCC diagnostic pop

// The view the controller hands to the host, holding one owner reference on the bridge and one
// reference for the caller.
Steinberg::IPlugView* create_native_editor(EditorBridge& bridge);

}  // namespace orq::qelm
