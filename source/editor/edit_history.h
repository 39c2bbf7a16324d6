#pragma once
// The editor's edit transactions and its own undo history, free of any window system. Every change
// opens a host gesture per parameter, applies raw values through the bridge only while the
// parameter's gesture is open, and closes the gestures; the values that changed form one undo
// group, and undo or redo replays a group as a new transaction.
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <span>
#include <vector>

#include "parameters/parameter_table.h"

namespace orq::qelm {

class EditorBridge;

class EditHistory {
 public:
  struct Gesture {
    ParameterIndex index;
    float start;  // raw value when the gesture opened
  };
  struct Delta {
    ParameterIndex index;
    float before;
    float after;
  };
  using Group = std::vector<Delta>;
  // Groups kept; older ones fall out.
  static constexpr std::size_t kLimit = 100;

  explicit EditHistory(EditorBridge& bridge) : bridge_(bridge) {}

  // Closes any open transaction, then opens a gesture on each index the host accepts.
  void begin(std::initializer_list<ParameterIndex> indices);
  void begin(const std::vector<ParameterIndex>& indices);
  // Closes every open gesture; what changed becomes one undo group (unless recording is off).
  // True when a gesture was open.
  bool finish();

  // Edits inside the parameter's open gesture; an edit outside any gesture, an invalid value or
  // one the bridge refuses changes nothing and answers false.
  bool editRaw(ParameterIndex index, float raw);
  // The same for a normalized value: not finite counts as 0, clamped to 0...1.
  bool editNormalized(ParameterIndex index, double normalized);
  // One complete edit in its own transaction; not recorded when undoable is false. True when the
  // value was applied.
  bool singleRaw(ParameterIndex index, float raw, bool undoable);

  enum class Replay { Nothing, Refused, Done };
  // Replays the newest undo (or redo) group. Nothing: no group; Refused: a value no longer valid
  // or a gesture the host refused, and the group stays.
  Replay undo(bool redo);

  [[nodiscard]] bool isOpen(ParameterIndex index) const;
  [[nodiscard]] bool anyOpen() const { return !gestures_.empty(); }
  [[nodiscard]] bool canUndo() const { return !undo_.empty(); }
  [[nodiscard]] bool canRedo() const { return !redo_.empty(); }
  [[nodiscard]] const std::vector<Gesture>& gestures() const { return gestures_; }
  [[nodiscard]] const std::deque<Group>& undoGroups() const { return undo_; }
  [[nodiscard]] const std::deque<Group>& redoGroups() const { return redo_; }

 private:
  void openGestures(std::span<const ParameterIndex> indices);

  EditorBridge& bridge_;
  std::vector<Gesture> gestures_;
  std::deque<Group> undo_;
  std::deque<Group> redo_;
  bool recording_ = true;
};

}  // namespace orq::qelm
