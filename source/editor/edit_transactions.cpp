// Edit transactions: every change the editor makes opens host gestures, applies raw values through
// the bridge and closes the gestures; the values that changed form one group of the editor's own
// undo history, and undo or redo replays a group as a new transaction.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/native_editor.h"
#include "parameters/value_mapping.h"

namespace orq::qelm {
namespace {

constexpr std::size_t kUndoLimit = 100;

bool isNodeParameter(unsigned long long index) { return index >= 9 && index <= 42; }

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void NativeEditor::begin(const std::vector<unsigned long long>& indices) {
  finish(true);
  for (const unsigned long long index : indices) {
    if (index >= kParameterCount) continue;
    if (bridge.beginGesture(index)) gestures.push_back({index, bridge.getRaw(index)});
  }
}

void NativeEditor::finish(bool releaseCapture) {
  // The undo and redo buttons may change with the history: show them at the next frame.
  if (!gestures.empty()) needsRepaint = true;
  std::vector<Delta> group;
  for (const Gesture& gesture : gestures) {
    const float current = bridge.getRaw(gesture.index);
    if (!sameBits(current, gesture.start)) group.push_back({gesture.index, gesture.start, current});
    bridge.endGesture(gesture.index);
  }
  gestures.clear();
  dragMode = 0;
  dragParameter = kNoWidgetParameter;
  if (!suppressUndo && !group.empty()) {
    undoStack.push_back(std::move(group));
    while (undoStack.size() > kUndoLimit) undoStack.pop_front();
    redoStack.clear();
  }
  if (releaseCapture && window && GetCapture() == window) ReleaseCapture();
}

void NativeEditor::singleRaw(unsigned long long index, float raw, bool undoable) {
  const bool suppressed = suppressUndo;
  if (!undoable) suppressUndo = true;
  begin({index});
  if (!gestures.empty() && valid_raw_value(index, raw) && bridge.editRaw(index, raw) &&
      isNodeParameter(index)) {
    curvesDirty = true;
  }
  finish(true);
  suppressUndo = suppressed;
  needsRepaint = true;
}

void NativeEditor::editNormalized(unsigned long long index, double normalized) {
  if (!std::isfinite(normalized)) normalized = 0.0;
  normalized = std::clamp(normalized, 0.0, 1.0);
  float raw = 0.0f;
  if (index >= kParameterCount || !normalized_to_raw(index, normalized, raw) ||
      !valid_raw_value(index, raw)) {
    return;
  }
  if (bridge.editRaw(index, raw) && isNodeParameter(index)) curvesDirty = true;
}

void NativeEditor::undo(bool redo) {
  finish(true);
  closeMenu();
  auto& source = redo ? redoStack : undoStack;
  auto& target = redo ? undoStack : redoStack;
  if (source.empty()) return;
  const std::vector<Delta> group = source.back();
  for (const Delta& delta : group) {
    if (!valid_raw_value(delta.index, redo ? delta.after : delta.before)) return;
  }
  suppressUndo = true;
  finish(true);
  for (const Delta& delta : group) {
    if (delta.index < kParameterCount && bridge.beginGesture(delta.index)) {
      gestures.push_back({delta.index, bridge.getRaw(delta.index)});
    }
  }
  if (gestures.size() == group.size()) {
    for (const Delta& delta : group) bridge.editRaw(delta.index, redo ? delta.after : delta.before);
    finish(true);
    source.pop_back();
    target.push_back(group);
  } else {
    finish(true);
  }
  suppressUndo = false;
  curvesDirty = true;
  needsRepaint = true;
}

}  // namespace orq::qelm
