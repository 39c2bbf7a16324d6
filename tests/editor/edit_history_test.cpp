// The edit history over a bridge that may refuse gestures: transactions, groups, the limit, undo
// and redo, and no edit ever outside an open gesture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/edit_history.h"
#include "fake_bridge.h"

namespace orq::qelm {
namespace {

using test_editor::FakeBridge;

constexpr ParameterIndex kMix = ParameterIndex::Mix;
constexpr ParameterIndex kFrequency = ParameterIndex::Band1Freq;
constexpr ParameterIndex kSensitivity = ParameterIndex::Band1Sens;

TEST(EditHistory, AGroupHoldsWhatChangedInsideItsGestures) {
  FakeBridge bridge;
  EditHistory history(bridge);
  const float hz = bridge.raw[kFrequency];
  const float db = bridge.raw[kSensitivity];
  history.begin({kFrequency, kSensitivity, kMix});
  EXPECT_TRUE(history.editRaw(kFrequency, 2000.0f));
  EXPECT_TRUE(history.editRaw(kSensitivity, 6.0f));
  // An edit outside an open gesture is refused and must not reach the bridge.
  EXPECT_FALSE(history.editRaw(ParameterIndex::Trim, 3.0f)) << "no gesture open on it";
  // A raw value that is not a number is refused, unlike a normalized one, which counts as 0.
  EXPECT_FALSE(history.editRaw(kMix, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(history.finish());
  EXPECT_FALSE(history.finish()) << "nothing left open";
  ASSERT_EQ(history.undoGroups().size(), 1u);
  ASSERT_EQ(history.undoGroups().back().size(), 2u) << "the untouched mix is not recorded";
  EXPECT_EQ(bridge.editsOutsideGestures, 0);
  // The argument picks the direction: false undoes, true redoes. Replays open gestures of their
  // own, so the count of edits outside gestures has to stay 0 here too.
  EXPECT_EQ(history.undo(false), EditHistory::Replay::Done);
  EXPECT_EQ(bridge.raw[kFrequency], hz);
  EXPECT_EQ(bridge.raw[kSensitivity], db);
  EXPECT_EQ(history.undo(false), EditHistory::Replay::Nothing);
  EXPECT_EQ(history.undo(true), EditHistory::Replay::Done);
  EXPECT_EQ(bridge.raw[kFrequency], 2000.0f);
  EXPECT_EQ(bridge.raw[kSensitivity], 6.0f);
  EXPECT_EQ(bridge.editsOutsideGestures, 0);
  // Each gesture begun on the bridge, by an edit or by a replay, was also ended.
  for (int open : bridge.openGestures) EXPECT_EQ(open, 0);
}

TEST(EditHistory, RefusedGesturesLeaveTheirParametersAlone) {
  FakeBridge bridge;
  EditHistory history(bridge);
  bridge.refused = {kFrequency};
  const float hz = bridge.raw[kFrequency];
  // One refusal does not cancel the others: the sensitivity opens and is recorded alone.
  history.begin({kFrequency, kSensitivity});
  EXPECT_FALSE(history.isOpen(kFrequency));
  EXPECT_TRUE(history.isOpen(kSensitivity));
  EXPECT_FALSE(history.editRaw(kFrequency, 3000.0f));
  EXPECT_TRUE(history.editRaw(kSensitivity, -3.0f));
  history.finish();
  EXPECT_EQ(bridge.raw[kFrequency], hz);
  ASSERT_EQ(history.undoGroups().back().size(), 1u);
  // An undo whose gesture the host refuses changes nothing and keeps the group.
  bridge.refused = {kSensitivity};
  // Refused differs from Nothing: the group stays on the undo list, so the same call succeeds once
  // the host accepts gestures again.
  EXPECT_EQ(history.undo(false), EditHistory::Replay::Refused);
  EXPECT_EQ(bridge.raw[kSensitivity], -3.0f);
  EXPECT_TRUE(history.canUndo());
  bridge.refused.clear();
  EXPECT_EQ(history.undo(false), EditHistory::Replay::Done);
  EXPECT_EQ(bridge.editsOutsideGestures, 0);
}

TEST(EditHistory, KeepsTheNewestHundredAndANewEditEndsRedo) {
  FakeBridge bridge;
  EditHistory history(bridge);
  const float first = bridge.raw[kMix];
  // The 101 steps set 0.5 to 50.5. With 100 kept, the step from the initial value to 0.5 is
  // dropped, so undoing everything stops at 0.5.
  for (int i = 1; i <= 101; ++i) {
    EXPECT_TRUE(history.singleRaw(kMix, 0.5f * static_cast<float>(i), true));
  }
  EXPECT_EQ(history.undoGroups().size(), EditHistory::kLimit);
  while (history.undo(false) == EditHistory::Replay::Done) {
  }
  EXPECT_EQ(bridge.raw[kMix], 0.5f) << "the oldest step fell out";
  EXPECT_NE(bridge.raw[kMix], first);
  EXPECT_TRUE(history.canRedo());
  // Everything was undone just above, so there are steps to redo until this new edit discards
  // them.
  history.singleRaw(kMix, 50.0f, true);
  EXPECT_FALSE(history.canRedo());
  // Edits that are not undoable, or land on the same value, record nothing.
  const std::size_t groups = history.undoGroups().size();
  // The last argument says whether the edit can be undone; with false the value is set but no
  // group is added.
  history.singleRaw(ParameterIndex::SelectedBand, 2.0f, false);
  history.singleRaw(kMix, 50.0f, true);
  // The mix goes from 50 to 60 and back within one gesture. Only the values at its start and end
  // count, so no group is recorded.
  history.begin({kMix});
  history.editRaw(kMix, 60.0f);
  history.editRaw(kMix, 50.0f);
  history.finish();
  EXPECT_EQ(history.undoGroups().size(), groups);
}

TEST(EditHistory, ANormalizedEditIsClampedAndNotFiniteCountsAsZero) {
  FakeBridge bridge;
  EditHistory history(bridge);
  history.begin({kMix});
  EXPECT_TRUE(history.editNormalized(kMix, 7.0));
  EXPECT_EQ(bridge.raw[kMix], parameter_descriptor(kMix).maximum);
  // Infinity is not clamped to the top as 7.0 is: whatever is not finite counts as 0 and gives the
  // minimum.
  EXPECT_TRUE(history.editNormalized(kMix, std::numeric_limits<double>::infinity()));
  EXPECT_EQ(bridge.raw[kMix], parameter_descriptor(kMix).minimum);
  EXPECT_FALSE(history.editNormalized(kNoParameterIndex, 0.5));
  history.finish();
  EXPECT_EQ(bridge.editsOutsideGestures, 0);
}

}  // namespace
}  // namespace orq::qelm
