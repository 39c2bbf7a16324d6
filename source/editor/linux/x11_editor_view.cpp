#include "editor/linux/x11_editor_view.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "editor/linux/view_sizing.h"
#include "editor/linux/x11_error_trap.h"

namespace orq::qelm {

using namespace Steinberg;

namespace {

// cairo and pixman allocate their global state when they are loaded and never free it: unloaded
// with the module, each load would strand it. They stay loaded once the module has been (this
// runs when the module is loaded).
const bool drawingLibrariesResident = [] {
  void* cairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (cairo) dlclose(cairo);  // the flag stays; the count goes back to the module's own reference
  return cairo != nullptr;
}();

}  // namespace

X11EditorView::X11EditorView(EditorBridge& editorBridge)
    : CPluginView(nullptr), bridge(editorBridge), model_(editorBridge, *this) {
  rect = ViewRect(0, 0, kDesignWidth, kDesignHeight);
}

X11EditorView::~X11EditorView() {
  detach();
  bridge.releaseOwner();
}

IPlugView* create_x11_editor(EditorBridge& bridge) {
  auto* view = new X11EditorView(bridge);
  bridge.retainOwner();
  return view;  // the new object's one reference goes to the caller
}

tresult PLUGIN_API X11EditorView::queryInterface(const TUID queried, void** obj) {
  if (!obj) return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(queried, IPlugViewContentScaleSupport::iid)) {
    addRef();
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(queried, IPlugView::iid)) {
    addRef();
    *obj = static_cast<IPlugView*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(queried, Linux::IEventHandler::iid)) {
    addRef();
    *obj = static_cast<Linux::IEventHandler*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(queried, Linux::ITimerHandler::iid)) {
    addRef();
    *obj = static_cast<Linux::ITimerHandler*>(this);
    return kResultOk;
  }
  return CPluginView::queryInterface(queried, obj);
}

tresult PLUGIN_API X11EditorView::isPlatformTypeSupported(FIDString type) {
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                      : kResultFalse;
}

tresult PLUGIN_API X11EditorView::attached(void* parent, FIDString type) {
  if (!type || !parent || display || std::strcmp(type, kPlatformTypeX11EmbedWindowID) != 0) {
    return kResultFalse;
  }
  // Without the host's run loop nothing would pace the frames or read the connection.
  if (!plugFrame) return kResultFalse;
  Linux::IRunLoop* loop = nullptr;
  if (plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) !=
          kResultOk ||
      !loop) {
    return kResultFalse;
  }
  runLoop = owned(loop);

  display = XOpenDisplay(nullptr);
  if (!display) {
    detach();
    return kResultFalse;
  }
  parentWindow = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(parent));
  bool created = false;
  {
    X11ErrorTrap trap(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // every pixel is drawn; no flash of a background
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                            EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
    window = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(rect.getWidth()),
                           static_cast<unsigned>(rect.getHeight()), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    announceWindow();
    XMapWindow(display, window);
    XWindowAttributes made{};
    const bool queried = XGetWindowAttributes(display, window, &made) != 0;
    created = queried && !trap.failed();
  }
  if (!created) {
    window = 0;  // never made: the parent is no window
    detach();
    return kResultFalse;
  }
  if (!surface.open(display, window, rect.getWidth(), rect.getHeight()) ||
      runLoop->registerEventHandler(this, ConnectionNumber(display)) != kResultOk) {
    detach();
    return kResultFalse;
  }
  eventHandlerRegistered = true;
  (void)presenter.open(display, window, rect.getWidth(), rect.getHeight());  // else through cairo
  if (runLoop->registerTimer(this, kFrameIntervalMilliseconds) != kResultOk) {
    detach();
    return kResultFalse;
  }
  timerRegistered = true;
  systemWindow = parent;
  needsRepaint = true;
  lastTick = {};
  model_.invalidate();
  XFlush(display);
  return kResultOk;
}

tresult PLUGIN_API X11EditorView::removed() {
  detach();
  systemWindow = nullptr;
  return kResultOk;
}

void X11EditorView::announceWindow() {
  // XEmbed: protocol version 0, not asking to be mapped (the view maps its window itself, and an
  // embedding host may map it too). Hosts that embed through XEmbed read this when the window
  // appears.
  const Atom embedInfo = XInternAtom(display, "_XEMBED_INFO", False);
  const long info[2] = {0, 0};
  XChangeProperty(display, window, embedInfo, embedInfo, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XStoreName(display, window, kEditorWindowTitle);
  XClassHint hint{};
  std::string name = kEditorWindowName;
  std::string windowClass = kEditorWindowClass;
  hint.res_name = name.data();
  hint.res_class = windowClass.data();
  XSetClassHint(display, window, &hint);
}

void X11EditorView::detach() {
  model_.finishTextEntry(false, false, false);
  model_.finish(true);
  if (runLoop) {
    if (timerRegistered) runLoop->unregisterTimer(this);
    if (eventHandlerRegistered) runLoop->unregisterEventHandler(this);
  }
  timerRegistered = eventHandlerRegistered = false;
  runLoop = nullptr;
  presenter.close();
  surface.close();
  renderer_.release();
  if (display) {
    if (window) {
      // The host may have destroyed its window, and ours with it, already.
      X11ErrorTrap trap(display);
      XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
  }
  window = 0;
  parentWindow = 0;
  display = nullptr;
}

tresult PLUGIN_API X11EditorView::onSize(ViewRect* newSize) {
  if (!newSize) return kResultFalse;
  const long long width = static_cast<long long>(newSize->right) - newSize->left;
  const long long height = static_cast<long long>(newSize->bottom) - newSize->top;
  if (!acceptsViewSize(width, height)) return kResultFalse;
  model_.finishTextEntry(true, false, false);
  rect = *newSize;
  if (display && window) {
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    surface.resize(static_cast<int>(width), static_cast<int>(height));
    (void)presenter.open(display, window, static_cast<int>(width), static_cast<int>(height));
    XSync(display, False);  // the host sees the new size when this returns
  }
  needsRepaint = true;
  return kResultOk;
}

tresult PLUGIN_API X11EditorView::onFocus(TBool state) {
  if (state) takeFocus();
  return kResultOk;
}

tresult PLUGIN_API X11EditorView::canResize() { return kResultTrue; }

tresult PLUGIN_API X11EditorView::checkSizeConstraint(ViewRect* constrained) {
  if (!constrained) return kInvalidArgument;
  constrainViewSize(*constrained);
  return kResultOk;
}

tresult PLUGIN_API X11EditorView::setContentScaleFactor(ScaleFactor factor) {
  ViewRect scaled;
  if (!viewSizeForScale(factor, scaled)) return kResultFalse;
  if (plugFrame) {
    const tresult answer = plugFrame->resizeView(this, &scaled);
    if (answer != kResultOk) return answer;
  }
  return onSize(&scaled);
}

DesignPlacement X11EditorView::placement() const {
  return placeDesign(rect.getWidth(), rect.getHeight());
}

void PLUGIN_API X11EditorView::onFDIsSet(Linux::FileDescriptor /*fd*/) { drainEvents(); }

void PLUGIN_API X11EditorView::onTimer() {
  // Xlib may have read events into its queue during an earlier call, where the descriptor no
  // longer shows them: each frame looks too.
  drainEvents();
  if (!display) return;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = lastTick == std::chrono::steady_clock::time_point{}
                             ? 1.0 / 60.0
                             : std::chrono::duration<double>(now - lastTick).count();
  lastTick = now;
  model_.tick(seconds);
  const bool changed = model_.takeRepaint();
  if (changed) renderer_.markStale();
  const bool moved = model_.takeSpectrumMoved();
  if (changed || moved || needsRepaint) {
    // An exposed, resized or newly attached window, or the typed-value field, shows all of the
    // frame again; otherwise only what changed goes to the window.
    const bool everything = needsRepaint;
    needsRepaint = false;
    drawFrame(everything);
  }
}

void X11EditorView::drainEvents() {
  while (display && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    handleEvent(event);
  }
}

void X11EditorView::drawFrame(bool everything) {
  Image* frame = renderer_.render(model_, rect.getWidth(), rect.getHeight());
  auto* shown = dynamic_cast<CairoImage*>(frame);
  if (!shown) return;
  std::vector<DeviceRect> damage = renderer_.takeDamage();
  if (textField.isOpen()) {
    // The field lies over the frame until the next one, which is composed in full again.
    if (std::unique_ptr<Canvas> canvas = canvases.canvasOn(*shown)) {
      textField.draw(*canvas, placement());
    }
    renderer_.frameDrawnOver();
    everything = true;
  }
  if (everything) damage.assign(1, {0, 0, shown->width(), shown->height()});
  ++presentedFrames;
  if (damage.empty()) return;  // the window shows this frame already
  bool sent = false;
  if (presenter.width() == shown->width() && presenter.height() == shown->height()) {
    const ImagePixels pixels(*shown, false);
    if (pixels.locked()) {
      presenter.present(pixels.constRows(), damage);
      sent = true;
    }
  }
  if (!sent) surface.present(shown->surface(), damage);
  // Waits until the server has the frame: frames never pile up in a busy server.
  XSync(display, False);
}

}  // namespace orq::qelm
