/*
 * Connects the host's view calls to the editor model and holds what an open window needs: GDI+, a
 * share of the window class and the window itself. attached() takes them in that order and
 * detach() gives them back in reverse, also when the window failed to open. Wheel and key calls
 * from the host go to the model and then to announce(), as the window procedure does for its own
 * messages. The stored rect gives the window its size and maps pixels to base units, so onSize()
 * changes it together with the window.
 */
#include "editor/native_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <limits>
#include <mutex>

#include "editor/host_keys.h"
#include "pluginterfaces/gui/iplugview.h"

namespace orq::qelm {

using namespace Steinberg;

namespace {

// The shared class registration: the views that hold it, under one mutex.
std::mutex classMutex;
int classUsers = 0;

// Looks the module up by an address inside it, because a null name would give the host's
// executable. The reference count is left alone, so the handle needs no release.
HINSTANCE moduleInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&NativeEditor::procedure), &module);
  return module;
}

// Sides the window may have; painting draws nothing past them.
constexpr long long kLargestSide = 4096;

}  // namespace

NativeEditor::NativeEditor(EditorBridge& editorBridge)
    : CPluginView(nullptr), bridge_(editorBridge), model_(editorBridge, *this) {
  rect = ViewRect(0, 0, kDesignWidth, kDesignHeight);
}

// Gives back the owner reference create_native_editor() took; the constructor takes none. detach()
// comes first because the model edits through the bridge.
NativeEditor::~NativeEditor() {
  detach();
  bridge_.releaseOwner();
}

IPlugView* create_native_editor(EditorBridge& bridge) {
  auto* view = new NativeEditor(bridge);
  bridge.retainOwner();
  return view;  // the new object's one reference goes to the caller
}

int NativeEditor::classUsersForTesting() {
  const std::lock_guard lock(classMutex);
  return classUsers;
}

// The casts matter: the object has more than one interface base, and the caller needs the pointer
// that belongs to the interface it asked for.
tresult PLUGIN_API NativeEditor::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid)) {
    addRef();
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(iid, IPlugView::iid)) {
    addRef();
    *obj = static_cast<IPlugView*>(this);
    return kResultOk;
  }
  return CPluginView::queryInterface(iid, obj);
}

tresult PLUGIN_API NativeEditor::isPlatformTypeSupported(FIDString type) {
  return type && std::strcmp(type, kPlatformTypeHWND) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API NativeEditor::attached(void* parent, FIDString type) {
  // A view that already has a window refuses a second attach and leaves the first untouched.
  if (!type || !parent || window_ || std::strcmp(type, kPlatformTypeHWND) != 0) return kResultFalse;

  Gdiplus::GdiplusStartupInput input(nullptr, FALSE, FALSE);
  if (Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr) != Gdiplus::Ok) {
    gdiplusToken_ = 0;
    return kResultFalse;
  }
  if (!registerClass()) {
    Gdiplus::GdiplusShutdown(gdiplusToken_);
    gdiplusToken_ = 0;
    return kResultFalse;
  }
  classRegistered_ = true;

  // WM_NCCREATE stores the view and the handle; WM_CREATE starts the clock or fails creation.
  CreateWindowExW(0, kWindowClass, kWindowTitle,
                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, 0, 0,
                  rect.getWidth(), rect.getHeight(), static_cast<HWND>(parent), nullptr,
                  moduleInstance(), this);
  // The procedure stores window_ at WM_NCCREATE and clears it at WM_NCDESTROY, so null here means
  // that creation failed at some point.
  if (!window_) {
    detach();
    return kResultFalse;
  }
  systemWindow = parent;
  poll();
  return kResultOk;
}

tresult PLUGIN_API NativeEditor::removed() {
  detach();
  systemWindow = nullptr;
  return kResultOk;
}

// Only the first view registers; later ones raise the count. Each success needs one
// unregisterClass(), which classRegistered_ keeps track of.
bool NativeEditor::registerClass() {
  const std::lock_guard lock(classMutex);
  if (classUsers > 0) {
    ++classUsers;
    return true;
  }
  const HINSTANCE instance = moduleInstance();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(WNDCLASSEXW);
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = &NativeEditor::procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&windowClass)) {
    // Registered already: accept it only if it is ours.
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(WNDCLASSEXW);
    if (!GetClassInfoExW(instance, kWindowClass, &existing) ||
        existing.lpfnWndProc != &NativeEditor::procedure) {
      return false;
    }
  }
  classUsers = 1;
  return true;
}

// Windows refuses to unregister a class that still has windows, so the view's own window must be
// gone before this.
void NativeEditor::unregisterClass() {
  const std::lock_guard lock(classMutex);
  if (classUsers > 0) --classUsers;
  if (classUsers == 0) UnregisterClassW(kWindowClass, moduleInstance());
}

void NativeEditor::detach() {
  model_.finishTextEntry(false, false, false);
  model_.finish(true);
  if (window_) {
    clock_.stop();
    DWORD process = 0;
    // A window can be destroyed only by the thread that made it. From another thread the WM_CLOSE
    // handler does it, and SendMessageW returns when that is done.
    if (GetWindowThreadProcessId(window_, &process) == GetCurrentThreadId()) {
      DestroyWindow(window_);
    } else {
      SendMessageW(window_, WM_CLOSE, 0, 0);
    }
    window_ = nullptr;
  }
  // The layers, fonts and formats are GDI+ objects: they go before GDI+ does.
  renderer_.release();
  canvases_.releaseCaches();
  if (classRegistered_) {
    unregisterClass();
    classRegistered_ = false;
  }
  if (gdiplusToken_) {
    Gdiplus::GdiplusShutdown(gdiplusToken_);
    gdiplusToken_ = 0;
  }
}

tresult PLUGIN_API NativeEditor::onWheel(float distance) {
  if (!window_) return kResultFalse;
  // The host passes no position, so the pointer's current one is used.
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(window_, &cursor);
  const PointF point = placement().toDesign(static_cast<float>(cursor.x), static_cast<float>(cursor.y));
  const bool fine = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool handled = model_.wheel(point, distance, fine);
  announce();
  return handled ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API NativeEditor::onKeyDown(char16 character, int16 keyCode, int16 modifiers) {
  const EditorKey pressed = editorKeyFromHost(character, keyCode, modifiers);
  const bool handled = model_.key(pressed.key, {pressed.ctrl, pressed.shift});
  announce();
  return handled ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API NativeEditor::onSize(ViewRect* newSize) {
  if (!newSize) return kResultFalse;
  // Widened to 64 bits, since the difference of two 32-bit edges can overflow.
  const long long width = static_cast<long long>(newSize->right) - newSize->left;
  const long long height = static_cast<long long>(newSize->bottom) - newSize->top;
  // Any shape is shown, the design fitted into it, as long as the design lands at a width it
  // is drawn at.
  if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return kResultFalse;
  const DesignPlacement fitted = placeDesign(static_cast<int>(width), static_cast<int>(height));
  // At 1200 x 307 the height limits the design to scale 0.5, width 500, which is accepted; at 1200
  // x 300 the width would be about 489 and the size is refused.
  if (fitted.width < kMinimumWidth || fitted.width > kMaximumWidth) return kResultFalse;
  model_.finishTextEntry(true, false, false);
  rect = *newSize;
  if (window_) {
    SetWindowPos(window_, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                 SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  }
  model_.invalidate();
  return kResultOk;
}

tresult PLUGIN_API NativeEditor::onFocus(TBool state) {
  if (state && window_) SetFocus(window_);
  return kResultOk;
}

tresult PLUGIN_API NativeEditor::canResize() { return kResultTrue; }

// Keeps left and top and sets the height from the width alone: a request 300 wide becomes 500
// wide, whatever its height was.
tresult PLUGIN_API NativeEditor::checkSizeConstraint(ViewRect* constrained) {
  if (!constrained) return kInvalidArgument;
  const long long requested = static_cast<long long>(constrained->right) - constrained->left;
  const auto width = static_cast<long>(
      requested < kMinimumWidth ? kMinimumWidth : requested > kMaximumWidth ? kMaximumWidth : requested);
  constrained->right = static_cast<int32>(constrained->left + width);
  constrained->bottom = static_cast<int32>(constrained->top + designHeightFor(width));
  return kResultOk;
}

tresult PLUGIN_API NativeEditor::setContentScaleFactor(ScaleFactor factor) {
  // The range matches the width limits: 0.5 gives 500 x 307 and 4.0 gives 4000 x 2456.
  if (!std::isfinite(factor) || factor < 0.5f || factor > 4.0f) return kResultFalse;
  ViewRect scaled(0, 0, static_cast<int32>(std::lround(1000.0f * factor)),
                  static_cast<int32>(std::lround(614.0f * factor)));
  if (plugFrame) {
    const tresult answer = plugFrame->resizeView(this, &scaled);
    if (answer != kResultOk) return answer;
  }
  // Applied here as well, so the size holds whether or not the frame called onSize() during
  // resizeView().
  return onSize(&scaled);
}

DesignPlacement NativeEditor::placement() const {
  return placeDesign(rect.getWidth(), rect.getHeight());
}

float NativeEditor::scaleFactor() const { return placement().scale(); }

}  // namespace orq::qelm
