// The MSAA object of the editor window and the window-thread work it asks for.
#include "editor/accessibility.h"

#include <oleacc.h>

#include <atomic>
#include <cmath>

#include "editor/native_editor.h"
#include "parameters/value_text.h"

namespace orq::qelm {
namespace {

// Maps a widget to its MSAA role. A button counts as a radio button when its choice flag is set
// and as a check button otherwise. The role also travels in the snapshot, where
// get_accDefaultAction uses it to pick its word.
std::int32_t roleOf(const Widget& widget) {
  switch (widget.kind) {
    case WidgetKind::Knob:
    case WidgetKind::Node:
      return ROLE_SYSTEM_SLIDER;
    case WidgetKind::Button:
    case WidgetKind::SymbolButton:
      return widget.choice ? ROLE_SYSTEM_RADIOBUTTON : ROLE_SYSTEM_CHECKBUTTON;
    case WidgetKind::Tab:
      return ROLE_SYSTEM_PAGETAB;
    case WidgetKind::Dropdown:
      return ROLE_SYSTEM_COMBOBOX;
    case WidgetKind::Undo:
    case WidgetKind::Redo:
    case WidgetKind::MenuItem:
      return ROLE_SYSTEM_PUSHBUTTON;
  }
  // Reached only by a kind outside the listed ones, since the switch has no default.
  return ROLE_SYSTEM_PUSHBUTTON;
}

// The caller owns the returned BSTR and frees it with SysFreeString. An empty text still yields an
// allocated, zero-length string, so a null result means only that memory ran out.
HRESULT putString(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

void putEmpty(VARIANT* out) {
  VariantInit(out);
  out->vt = VT_EMPTY;
}

void putChild(VARIANT* out, long child) {
  VariantInit(out);
  out->vt = VT_I4;
  out->lVal = child;
}

// CHILDID_SELF is 0 and widgets count from 1, so an id never means both. A variant of another type
// than VT_I4 is neither the window nor a widget.
bool isSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // COM objects free themselves in Release

// Reference-counted COM object that keeps no items of its own: each query fetches a new list
// through snapshot(), and a child id is a position in that list plus one. Actions go back through
// act() with the widget's own id. Out pointers are checked and cleared before the child is
// resolved, so a failed call leaves null, zero or VT_EMPTY behind.
class AccessibleEditor final : public IAccessible {
 public:
  // The reference taken here keeps the editor alive for as long as a client holds this object;
  // Release() gives it back.
  explicit AccessibleEditor(NativeEditor& editor) : editor_(editor) { editor_.addRef(); }
  AccessibleEditor(const AccessibleEditor&) = delete;
  AccessibleEditor& operator=(const AccessibleEditor&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IAccessible derives from IDispatch, which derives from IUnknown, so one pointer serves all
    // three interfaces.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
        IsEqualIID(iid, __uuidof(IAccessible))) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the member is gone after delete this.
    const ULONG left = --count_;
    if (left == 0) {
      editor_.release();
      delete this;
    }
    return left;
  }

  // IDispatch: no type information; screen readers call the IAccessible methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<long>(snapshot().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Widgets are simple elements without an object of their own. A valid id therefore gives null
    // and S_FALSE, which tells the client to keep asking this object with that child id; only an
    // unknown id is an error.
    if (!isSelf(child) && !resolve(child)) return E_INVALIDARG;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (isSelf(child)) return putString(kWindowTitle, out);
    AccessibleItem item;
    if (!resolve(child, &item)) return E_INVALIDARG;
    return putString(item.name, out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibleItem item;
    // resolve() refuses CHILDID_SELF, so asking for the window's own value ends in E_INVALIDARG. A
    // widget without a value gives an empty string.
    if (!resolve(child, &item)) return E_INVALIDARG;
    return putString(item.value, out);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return noText(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return noText(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return noText(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    if (!file || !topic) return E_POINTER;
    *file = nullptr;
    *topic = 0;
    if (!isSelf(child) && !resolve(child)) return E_INVALIDARG;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    putEmpty(out);
    if (isSelf(child)) {
      putChild(out, ROLE_SYSTEM_CLIENT);
      return S_OK;
    }
    AccessibleItem item;
    if (!resolve(child, &item)) return E_INVALIDARG;
    putChild(out, item.role);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    putEmpty(out);
    if (isSelf(child)) {
      putChild(out, STATE_SYSTEM_FOCUSABLE);
      return S_OK;
    }
    AccessibleItem item;
    if (!resolve(child, &item)) return E_INVALIDARG;
    putChild(out, item.state);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    const std::vector<AccessibleItem> items = snapshot();
    // Stays at the window itself when no item carries the focus bit, for instance when the list is
    // empty.
    long focused = CHILDID_SELF;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if ((items[i].state & STATE_SYSTEM_FOCUSED) != 0) {
        focused = static_cast<long>(i + 1);
        break;
      }
    }
    putChild(out, focused);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override { return get_accFocus(out); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibleItem item;
    if (!resolve(child, &item)) return E_INVALIDARG;
    // The choice goes by role because the snapshot does not carry the widget kind.
    if (item.role == ROLE_SYSTEM_SLIDER) return putString(L"Adjust", out);
    if (item.role == ROLE_SYSTEM_PAGETAB || item.role == ROLE_SYSTEM_COMBOBOX) {
      return putString(L"Open", out);
    }
    return putString(L"Toggle", out);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    AccessibleItem item;
    if (!resolve(child, &item)) return E_INVALIDARG;
    // Taking the focus is the one selection flag served. Other flags sent along with it are
    // ignored; without it the call is refused.
    if ((flags & SELFLAG_TAKEFOCUS) == 0) return E_NOTIMPL;
    return act(item.id, kAccessibleTakeFocus, nullptr) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    if (isSelf(child)) {
      // The window's rectangle comes in screen pixels, the same space the item rectangles are
      // already in, so neither branch converts anything.
      const HWND window = editor_.windowHandle();
      RECT r{};
      if (!window || !GetWindowRect(window, &r)) return E_FAIL;
      *left = r.left;
      *top = r.top;
      *width = r.right - r.left;
      *height = r.bottom - r.top;
      return S_OK;
    }
    AccessibleItem item;
    if (!resolve(child, &item)) return E_INVALIDARG;
    *left = item.left;
    *top = item.top;
    *width = item.right - item.left;
    *height = item.bottom - item.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* out) override {
    if (!out) return E_POINTER;
    putEmpty(out);
    const auto count = static_cast<long>(snapshot().size());
    // A start that is not VT_I4 counts as 0, the window.
    const long current = start.vt == VT_I4 ? start.lVal : 0;
    long target = 0;
    switch (direction) {
      case NAVDIR_NEXT:
        target = current + 1;
        break;
      case NAVDIR_PREVIOUS:
        target = current - 1;
        break;
      case NAVDIR_FIRSTCHILD:
        target = count > 0 ? 1 : 0;
        break;
      case NAVDIR_LASTCHILD:
        target = count;
        break;
      default:
        return E_NOTIMPL;
    }
    // With 5 items, next from 5 gives 6 and previous from 1 gives 0; both fall outside 1 to 5 and
    // end here with out still VT_EMPTY. An empty list ends here too for first and last child.
    if (target < 1 || target > count) return S_FALSE;
    putChild(out, target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
    if (!out) return E_POINTER;
    const std::vector<AccessibleItem> items = snapshot();
    long hit = CHILDID_SELF;
    const POINT point{x, y};
    // Goes from the last item to the first, so the later one wins where rectangles overlap.
    // Testing before the decrement keeps the unsigned index from wrapping at 0. A point in no item
    // leaves the window as the hit.
    for (std::size_t i = items.size(); i-- > 0;) {
      const RECT r{items[i].left, items[i].top, items[i].right, items[i].bottom};
      if (PtInRect(&r, point)) {
        hit = static_cast<long>(i + 1);
        break;
      }
    }
    putChild(out, hit);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    AccessibleItem item;
    if (!resolve(child, &item)) return E_INVALIDARG;
    // Sends the widget's id, not its position: if the list is reordered between resolve() and this
    // message, the action still reaches the same widget, and if the widget has gone the call
    // fails.
    return act(item.id, kAccessibleDefaultAction, nullptr) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    AccessibleItem item;
    if (!resolve(child, &item) || !value) return E_INVALIDARG;
    // The length comes from the BSTR itself. This copy must live until act() returns, because the
    // action carries only a pointer to it.
    const std::wstring text(value, SysStringLen(value));
    return act(item.id, kAccessibleSetValue, &text) ? S_OK : E_INVALIDARG;
  }

 private:
  // A fresh list from the window's thread; empty without a window.
  std::vector<AccessibleItem> snapshot() const {
    std::vector<AccessibleItem> items;
    if (const HWND window = editor_.windowHandle()) {
      // SendMessageW returns only once the window procedure has handled the message, so a pointer
      // to this local vector stays valid throughout. From another thread the caller blocks until
      // the window's thread takes the message.
      SendMessageW(window, kAccessibilityItemsMessage, 0, reinterpret_cast<LPARAM>(&items));
    }
    return items;
  }
  // A child id of a current item: VT_I4, 1-based.
  bool resolve(const VARIANT& child, AccessibleItem* item = nullptr) const {
    // Id 0 is refused, which is why callers that also accept the window test isSelf() first. With
    // 3 items, ids 1 to 3 pass and id 3 reads items[2].
    if (child.vt != VT_I4 || child.lVal < 1) return false;
    const std::vector<AccessibleItem> items = snapshot();
    if (static_cast<unsigned long>(child.lVal) > items.size()) return false;
    if (item) *item = items[static_cast<std::size_t>(child.lVal - 1)];
    return true;
  }
  bool act(WidgetId id, std::int32_t kind, const std::wstring* text) const {
    // Starts as not done, so a missing window or an unhandled message counts as failure.
    AccessibleAction action{id, kind, text, false};
    if (const HWND window = editor_.windowHandle()) {
      SendMessageW(window, kAccessibilityActionMessage, 0, reinterpret_cast<LPARAM>(&action));
    }
    return action.done;
  }
  HRESULT noText(const VARIANT& child, BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!isSelf(child) && !resolve(child)) return E_INVALIDARG;
    return S_FALSE;
  }

  NativeEditor& editor_;
  // Starts at 1 for the creator, which accessibilityResult() drops.
  std::atomic<ULONG> count_{1};
};

#pragma GCC diagnostic pop

}  // namespace

// Makes a new object for each request. LresultFromObject takes the references it needs, so
// releasing the creator's one afterwards leaves the client in charge of the lifetime; if it fails,
// that same Release() deletes the object.
LRESULT NativeEditor::accessibilityResult(WPARAM wParam) {
  auto* object = new AccessibleEditor(*this);
  const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, object);
  object->Release();
  return result;
}

// Rebuilds the widget list, then turns each widget into one item in the same order. That order is
// what child ids and event indexes count, so leaving out a widget here would shift the ids of
// those after it.
std::vector<AccessibleItem> accessibleItems(HWND window, EditorModel& model,
                                            const DesignPlacement& placed) {
  model.buildWidgets();
  POINT origin{0, 0};
  // Gives the client area's top left in screen pixels, to which the design's offset is added.
  // Without a window the origin stays at 0, 0 and the rectangles are relative to the client area.
  if (window) ClientToScreen(window, &origin);
  origin.x += placed.x;
  origin.y += placed.y;
  const float s = placed.scale();
  const bool hasFocus = window && GetFocus() == window;
  const auto px = [s](float v) { return static_cast<std::int32_t>(std::lround(v * s)); };
  std::vector<AccessibleItem> items;
  items.reserve(model.widgets().size());
  for (const Widget& widget : model.widgets()) {
    AccessibleItem item;
    item.id = widget.id;
    item.name = widget.label;
    item.parameter = widget.parameter;
    if (is_known(widget.parameter)) item.value = model.display(widget.parameter);
    item.role = roleOf(widget);
    item.state = STATE_SYSTEM_FOCUSABLE;
    if (!widget.enabled) item.state |= STATE_SYSTEM_UNAVAILABLE;
    // Needs both the keyboard focus on the window and the model's focused widget; the model's
    // choice alone does not count while another window has the focus.
    if (hasFocus && widget.id == model.state().focusedWidget) item.state |= STATE_SYSTEM_FOCUSED;
    // The active flag is read by kind: checked for buttons, selected for menu items, expanded or
    // collapsed for tabs.
    if ((widget.kind == WidgetKind::Button || widget.kind == WidgetKind::SymbolButton) &&
        widget.active) {
      item.state |= STATE_SYSTEM_CHECKED;
    }
    if (widget.kind == WidgetKind::MenuItem) {
      // The entry holding the parameter's current value.
      item.state |= STATE_SYSTEM_SELECTABLE;
      if (widget.active) item.state |= STATE_SYSTEM_SELECTED;
    }
    if (widget.kind == WidgetKind::Tab) {
      item.state |= widget.active ? STATE_SYSTEM_EXPANDED : STATE_SYSTEM_COLLAPSED;
      // This tab also speaks the sidechain parameter as part of its name, on from a raw value of
      // 0.5.
      if (widget.value == 3.0f) {
        item.name += model.bridge().getRaw(layout_parameter::sidechain) >= 0.5f ? L", enabled"
                                                                                 : L", disabled";
      }
    }
    item.left = origin.x + px(widget.rect.x);
    item.top = origin.y + px(widget.rect.y);
    // Rounds the far edge, not the width, so adjoining widgets share an edge. At scale 1.5, x 1
    // and width 3 give edges 2 and 6, where rounding the width by itself would give 2 and 7.
    item.right = origin.x + px(widget.rect.x + widget.rect.width);
    item.bottom = origin.y + px(widget.rect.y + widget.rect.height);
    items.push_back(std::move(item));
  }
  return items;
}

void announceChanges(HWND window, EditorModel& model, const DesignPlacement& placed,
                     Announcer& told) {
  // Returns before told is updated, so the next call with a window still compares with what was
  // last announced.
  if (!window) return;
  const std::vector<AccessibleItem> items = accessibleItems(window, model, placed);
  std::vector<AnnouncedItem> now;
  now.reserve(items.size());
  for (const AccessibleItem& item : items) {
    // The focus bit is taken out of the state and passed by itself; left in, a focus move would
    // also raise a state change for both widgets involved.
    now.push_back({item.id, item.value, item.state & ~static_cast<std::int32_t>(STATE_SYSTEM_FOCUSED),
                   (item.state & STATE_SYSTEM_FOCUSED) != 0});
  }
  for (const Announcement& a : told.update(std::move(now), model.state().menuOpen)) {
    switch (a.event) {
      case AccessEvent::Focus:
      case AccessEvent::ValueChange:
      case AccessEvent::StateChange: {
        const DWORD event = a.event == AccessEvent::Focus         ? EVENT_OBJECT_FOCUS
                            : a.event == AccessEvent::ValueChange ? EVENT_OBJECT_VALUECHANGE
                                                                  : EVENT_OBJECT_STATECHANGE;
        // Positions count from 0 and child ids from 1, so index 0 is announced as child 1, the id
        // resolve() expects back.
        NotifyWinEvent(event, window, OBJID_CLIENT, static_cast<LONG>(a.index + 1));
        break;
      }
      case AccessEvent::ListOpened:
      case AccessEvent::ListClosed:
        // List events concern the editor as a whole, so they name the window, not an item.
        NotifyWinEvent(a.event == AccessEvent::ListOpened ? EVENT_SYSTEM_MENUPOPUPSTART
                                                          : EVENT_SYSTEM_MENUPOPUPEND,
                       window, OBJID_CLIENT, CHILDID_SELF);
        break;
    }
  }
}

void accessibleAction(HWND window, EditorModel& model, AccessibleAction& action) {
  action.done = false;
  model.buildWidgets();
  const Widget* found = nullptr;
  for (const Widget& widget : model.widgets()) {
    if (widget.id == action.id) {
      found = &widget;
      break;
    }
  }
  // An id no longer in the list leaves done false, which the COM caller sees as a failure.
  if (!found) return;
  // Copied because found points into the model's list and would dangle if a call below rebuilt it.
  const Widget widget = *found;
  switch (action.kind) {
    case kAccessibleDefaultAction:
      model.activate(widget);
      action.done = true;
      break;
    case kAccessibleTakeFocus:
      // SetFocus works only on windows of the calling thread, so this has to run on the window's
      // thread.
      if (window) SetFocus(window);
      model.focusWidget(widget.id);
      action.done = true;
      break;
    case kAccessibleSetValue: {
      float raw = 0.0f;
      // The order matters: the parameter must be known before it becomes an index, and the text
      // must exist before it is parsed. Text that does not parse changes nothing and leaves done
      // false.
      if (!is_known(widget.parameter) || !action.text ||
          !parse_raw_value(to_index(widget.parameter), *action.text, raw)) {
        return;
      }
      model.setRaw(widget.parameter, raw);
      action.done = true;
      break;
    }
    default:
      break;
  }
}

}  // namespace orq::qelm
