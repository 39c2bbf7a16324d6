/*
 * Groups raw parameter changes into host gestures and undoable steps. openGestures remembers each
 * starting value, edits pass only while their gesture is open, and finish compares start with end
 * to build a group. undo moves a group between the two stacks by replaying it through the same
 * begin, editRaw and finish path, with recording_ off so that the replay does not record itself.
 */
#include "editor/edit_history.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/editor_bridge.h"
#include "parameters/parameter_table.h"
#include "parameters/value_mapping.h"

namespace orq::qelm {
namespace {

// Bitwise, so a NaN equals itself when unchanged, while 0.0 and -0.0 differ.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void EditHistory::openGestures(std::span<const ParameterIndex> indices) {
  finish();
  for (const ParameterIndex index : indices) {
    if (!is_known(index)) continue;
    // Unknown or refused parameters are skipped, so gestures_ can end up shorter than the request;
    // undo relies on that to detect a refusal.
    if (bridge_.beginGesture(index)) gestures_.push_back({index, bridge_.getRaw(index)});
  }
}

void EditHistory::begin(std::initializer_list<ParameterIndex> indices) {
  openGestures({indices.begin(), indices.size()});
}

void EditHistory::begin(const std::vector<ParameterIndex>& indices) { openGestures(indices); }

bool EditHistory::finish() {
  if (gestures_.empty()) return false;
  Group group;
  for (const Gesture& gesture : gestures_) {
    const float current = bridge_.getRaw(gesture.index);
    if (!sameBits(current, gesture.start)) group.push_back({gesture.index, gesture.start, current});
    bridge_.endGesture(gesture.index);
  }
  gestures_.clear();
  if (recording_ && !group.empty()) {
    undo_.push_back(std::move(group));
    while (undo_.size() > kLimit) undo_.pop_front();
    // A new edit makes the undone groups obsolete. An unchanged or unrecorded transaction leaves
    // them alone.
    redo_.clear();
  }
  return true;
}

bool EditHistory::isOpen(ParameterIndex index) const {
  return std::any_of(gestures_.begin(), gestures_.end(),
                     [index](const Gesture& g) { return g.index == index; });
}

bool EditHistory::editRaw(ParameterIndex index, float raw) {
  return isOpen(index) && valid_raw_value(to_index(index), raw) && bridge_.editRaw(index, raw);
}

bool EditHistory::editNormalized(ParameterIndex index, double normalized) {
  if (!std::isfinite(normalized)) normalized = 0.0;
  normalized = std::clamp(normalized, 0.0, 1.0);
  float raw = 0.0f;
  return is_known(index) && normalized_to_raw(to_index(index), normalized, raw) &&
         editRaw(index, raw);
}

bool EditHistory::singleRaw(ParameterIndex index, float raw, bool undoable) {
  // The previous setting is put back afterwards, so an unrecorded edit does not switch recording
  // off for later ones.
  const bool recording = recording_;
  if (!undoable) recording_ = false;
  begin({index});
  const bool applied = editRaw(index, raw);
  finish();
  recording_ = recording;
  return applied;
}

EditHistory::Replay EditHistory::undo(bool redo) {
  finish();
  std::deque<Group>& source = redo ? redo_ : undo_;
  std::deque<Group>& target = redo ? undo_ : redo_;
  if (source.empty()) return Replay::Nothing;
  // A copy, because pop_back below destroys the original before it is pushed to the other stack.
  const Group group = source.back();
  const auto value = [redo](const Delta& d) { return redo ? d.after : d.before; };
  // Checked before any gesture opens, so one invalid value cannot leave a group half replayed.
  for (const Delta& delta : group) {
    if (!valid_raw_value(to_index(delta.index), value(delta))) return Replay::Refused;
  }
  recording_ = false;
  std::vector<ParameterIndex> indices;
  for (const Delta& delta : group) indices.push_back(delta.index);
  begin(indices);
  Replay result = Replay::Refused;
  // Fewer gestures than deltas means at least one was refused: nothing is written, and the
  // accepted ones are just closed.
  if (gestures_.size() == group.size()) {
    for (const Delta& delta : group) editRaw(delta.index, value(delta));
    finish();
    source.pop_back();
    target.push_back(group);
    result = Replay::Done;
  } else {
    finish();
  }
  recording_ = true;
  return result;
}

}  // namespace orq::qelm
