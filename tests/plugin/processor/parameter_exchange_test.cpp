// The exchange's rules on one thread: what a reader sees before and after the owner takes the
// mailboxes, and what the owner's model ends up with.
#include "plugin/processor/parameter_exchange.h"

#include <gtest/gtest.h>

namespace orq::qelm {
namespace {

constexpr std::size_t kDepth = to_index(ParameterIndex::Depth);
constexpr std::size_t kMix = to_index(ParameterIndex::Mix);

// The tests expect consume to hand this state over unchanged, so each value must be one the model
// accepts. Oversample is set to 2 because a fraction such as 1.5 would be refused.
RawState restoredState() {
  RawState s = factory_raw_state();
  s[kDepth] = -6.0f;
  s[kMix] = 50.0f;
  s[to_index(ParameterIndex::Oversample)] = 2.0f;
  return s;
}

// GoogleTest builds a fresh fixture for every test, so both members start from factory values and
// no post carries over to the next test. The two meet only where a test passes the model to
// consume.
class ParameterExchangeTest : public ::testing::Test {
 protected:
  ParameterExchange exchange;
  ParameterModel model;  // the owner's
};

TEST_F(ParameterExchangeTest, StartsWithTheFactoryStateAndNothingToTake) {
  EXPECT_EQ(exchange.snapshot(), factory_raw_state());
  EXPECT_FALSE(exchange.consume(model));
  EXPECT_EQ(model.snapshot(), factory_raw_state());
  EXPECT_EQ(exchange.snapshot(), factory_raw_state());
}

TEST_F(ParameterExchangeTest, PostedHostStateIsReadBackBeforeAndAfterItIsTaken) {
  exchange.postHostState(restoredState());
  EXPECT_EQ(exchange.snapshot(), restoredState());
  EXPECT_EQ(model.snapshot(), factory_raw_state());  // nothing reaches the model before consume

  // The reader must get the same state on both sides of this call, with no moment at which the old
  // values show again.
  EXPECT_TRUE(exchange.consume(model));
  EXPECT_EQ(model.snapshot(), restoredState());
  EXPECT_EQ(exchange.snapshot(), restoredState());
  // Taken once only.
  EXPECT_FALSE(exchange.consume(model));
}

TEST_F(ParameterExchangeTest, WaitingEditIsLaidOverThePublishedState) {
  exchange.postEdit(kDepth, 5.0f);
  RawState expected = factory_raw_state();
  // Only this entry differs; the other values must still come from the published state.
  expected[kDepth] = 5.0f;
  EXPECT_EQ(exchange.snapshot(), expected);
  EXPECT_TRUE(exchange.consume(model));
  EXPECT_EQ(model.getRaw(kDepth), 5.0f);
  EXPECT_EQ(exchange.snapshot(), expected);
}

TEST_F(ParameterExchangeTest, HostStateCancelsEditsNotYetTaken) {
  exchange.postEdit(kMix, 10.0f);
  // The edit came first, so its Mix of 10 is discarded and the reader gets 50 from the host state.
  exchange.postHostState(restoredState());
  EXPECT_EQ(exchange.snapshot(), restoredState());
  EXPECT_TRUE(exchange.consume(model));
  EXPECT_EQ(model.snapshot(), restoredState());
}

TEST_F(ParameterExchangeTest, EditAfterHostStateAppliesOnTopOfIt) {
  exchange.postHostState(restoredState());
  // In the reverse order the edit survives: Mix reads 10, while Depth stays at -6 and Oversample
  // at 2 from the host state.
  exchange.postEdit(kMix, 10.0f);
  RawState expected = restoredState();
  expected[kMix] = 10.0f;
  EXPECT_EQ(exchange.snapshot(), expected);
  EXPECT_TRUE(exchange.consume(model));
  EXPECT_EQ(model.snapshot(), expected);
}

TEST_F(ParameterExchangeTest, LaterEditOfTheSameIndexWins) {
  exchange.postEdit(kDepth, 1.0f);
  // The index holds one waiting value, so -2 replaces 1 before the owner has taken either.
  exchange.postEdit(kDepth, -2.0f);
  EXPECT_EQ(exchange.snapshot()[kDepth], -2.0f);
  EXPECT_TRUE(exchange.consume(model));
  EXPECT_EQ(model.getRaw(kDepth), -2.0f);
}

TEST_F(ParameterExchangeTest, PublishedValuesAreWhatTheReaderSees) {
  RawState published = factory_raw_state();
  published[kDepth] = 12.0f;
  exchange.publish(published);
  EXPECT_EQ(exchange.snapshot(), published);
  // A published model hides nothing newer: a waiting host state still comes first.
  exchange.postHostState(restoredState());
  // Depth is published as 12 while the waiting state says -6, and the reader must get -6.
  exchange.publish(published);
  EXPECT_EQ(exchange.snapshot(), restoredState());
}

TEST_F(ParameterExchangeTest, ValueTheModelRefusesIsDropped) {
  // The message handler validates edits; should one slip through, the model keeps its value.
  exchange.postEdit(to_index(ParameterIndex::Oversample), 1.5f);
  // An edit was waiting, yet the result is false because the model took nothing from it. The
  // snapshot check below shows that the refused value no longer lies over the published state
  // either.
  EXPECT_FALSE(exchange.consume(model));
  EXPECT_EQ(model.getRaw(to_index(ParameterIndex::Oversample)), 0.0f);
  EXPECT_EQ(exchange.snapshot(), factory_raw_state());
}

TEST_F(ParameterExchangeTest, RepeatedConsumeRepublishesTheSameValues) {
  exchange.postEdit(kDepth, 4.0f);
  ASSERT_TRUE(exchange.consume(model));
  const RawState first = exchange.snapshot();
  // With nothing waiting, this call must leave Depth at 4 for the reader and not fall back to the
  // factory value.
  EXPECT_FALSE(exchange.consume(model));
  EXPECT_EQ(exchange.snapshot(), first);
}

}  // namespace
}  // namespace orq::qelm
