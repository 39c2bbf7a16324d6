#pragma once
// The editor's view on Linux, as the controller makes it (x11_editor_view.h has the view).
#include "editor/editor_bridge.h"
#include "pluginterfaces/gui/iplugview.h"

namespace orq::qelm {

// How the editor's window names itself (WM_NAME, and WM_CLASS's instance and class).
inline constexpr const char* kEditorWindowTitle = "ORQ Plyvo(i)";
inline constexpr const char* kEditorWindowName = "orq-plyvo-editor";
inline constexpr const char* kEditorWindowClass = "ORQQelmCurrentNativeEditor01";

// The view the controller hands to the host, holding one owner reference on the bridge and one
// reference for the caller.
Steinberg::IPlugView* create_x11_editor(EditorBridge& bridge);

}  // namespace orq::qelm
