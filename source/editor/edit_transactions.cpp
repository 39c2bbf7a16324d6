// The view's side of edit transactions: the platform-free history (edit_history.h) does the work;
// here a closed transaction also ends any drag, releases the mouse and repaints the undo and redo
// buttons, and an accepted edit of a node parameter marks the curve for recomputing.
#include "editor/native_editor.h"

namespace orq::qelm {
void NativeEditor::begin(const std::vector<unsigned long long>& indices) {
  finish(true);
  history.begin(indices);
}

void NativeEditor::finish(bool releaseCapture) {
  // The undo and redo buttons may change with the history: show them at the next frame.
  if (history.finish()) needsRepaint = true;
  dragMode = DragMode::None;
  dragParameter = kNoWidgetParameter;
  if (releaseCapture && window && GetCapture() == window) ReleaseCapture();
}

void NativeEditor::singleRaw(unsigned long long index, float raw, bool undoable) {
  finish(true);
  if (history.singleRaw(index, raw, undoable) && isNodeParameter(index)) curvesDirty = true;
  needsRepaint = true;
}

void NativeEditor::editRaw(unsigned long long index, float raw) {
  if (history.editRaw(index, raw) && isNodeParameter(index)) curvesDirty = true;
}

void NativeEditor::editNormalized(unsigned long long index, double normalized) {
  if (history.editNormalized(index, normalized) && isNodeParameter(index)) curvesDirty = true;
}

void NativeEditor::undo(bool redo) {
  finish(true);
  closeMenu();
  if (history.undo(redo) == EditHistory::Replay::Nothing) return;
  curvesDirty = true;
  needsRepaint = true;
}

}  // namespace orq::qelm
