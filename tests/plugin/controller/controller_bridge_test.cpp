// The controller toward the editor: reading values, gestures, edits with their two channels (the
// host's performEdit and the processor's "RawEdit"), owner counting and the stream switch.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "controller_test_support.h"
#include "parameters/value_mapping.h"
#include "parameters/value_text.h"

namespace orq::qelm::test_controller {
namespace {

// Index 4. The host knows it as id 1004, the RawEdit message as index 4; Trim, index 51, is 1051
// to the host.
constexpr ParameterIndex kDepth = ParameterIndex::Depth;            // -18...18 dB
constexpr ParameterIndex kTrim = ParameterIndex::Trim;              // 0...18 dB
constexpr ParameterIndex kResolution = ParameterIndex::Resolution;  // 0...3, integral
constexpr ParameterIndex kStereoMode = ParameterIndex::StereoMode;
constexpr ParameterIndex kStereoBalance = ParameterIndex::StereoBalance;

// Goes through an unsigned type, so widening to 64 bits fills with zeros. For -6.0f, bits
// 0xC0C00000, the result is 3233808384; through a signed 32-bit integer it would be negative.
std::int64_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST_F(ControllerTest, ReadsAreZeroAboveTheLastIndex) {
  // One index named as no parameter, one a little too large and the largest possible, which would
  // wrap if a check added to it.
  for (const auto index : {kNoParameterIndex, static_cast<ParameterIndex>(1000),
                           static_cast<ParameterIndex>(~std::size_t{0})}) {
    EXPECT_EQ(controller->getRaw(index), 0.0f);
    EXPECT_EQ(controller->getNormalized(index), 0.0);
    EXPECT_EQ(controller->displayValue(index), L"");
  }
  EXPECT_EQ(controller->getRaw(kDepth), parameter_descriptor(to_index(kDepth)).defaultRaw);
}

TEST_F(ControllerTest, DisplayValueFollowsTheStereoMode) {
  // At 0 the text names a channel, so the stereo mode shows in it. A text such as "50% | 100%"
  // would read the same in both modes.
  ASSERT_TRUE(controller->editRaw(kStereoBalance, 0.0f));
  const std::wstring leftRight = controller->displayValue(kStereoBalance);
  EXPECT_EQ(leftRight, format_native_value(to_index(kStereoBalance), 0.0f, false));
  ASSERT_TRUE(controller->editRaw(kStereoMode, 1.0f));
  EXPECT_EQ(controller->displayValue(kStereoBalance),
            format_native_value(to_index(kStereoBalance), 0.0f, true));
  // Guards the two comparisons above, which would also hold if the formatter ignored its flag.
  EXPECT_NE(controller->displayValue(kStereoBalance), leftRight);
}

TEST_F(ControllerTest, EditRawPublishesToHostAndProcessor) {
  useHandler();
  const float raw = -6.0f;  // a sign bit: rawBits must be zero-extended
  ASSERT_TRUE(controller->editRaw(kDepth, raw));
  EXPECT_EQ(controller->getRaw(kDepth), raw);
  const double normalized = controller->getNormalized(kDepth);
  // The SDK's own copy of the parameter has to move with the model, or a host that asks for it
  // would get the old value.
  EXPECT_EQ(sdkValue(to_index(kDepth)), normalized);

  ASSERT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(handler.calls[0].what, "perform");
  EXPECT_EQ(handler.calls[0].id, 1004u);
  EXPECT_EQ(handler.calls[0].value, normalized);

  const auto edits = processor.withId("ORQ.QelmCurrent.RawEdit");
  ASSERT_EQ(edits.size(), 1u);
  // The processor is addressed by parameter index and gets the raw bits, so no precision is lost
  // on a trip through the normalized scale.
  EXPECT_EQ(edits[0].index, 4);
  EXPECT_EQ(edits[0].rawBits, bitsOf(raw));
  EXPECT_GT(*edits[0].rawBits, 0);
}

TEST_F(ControllerTest, EditRawOfTheStoredValueDoesNothing) {
  useHandler();
  ASSERT_EQ(controller->getRaw(kTrim), 0.0f);
  EXPECT_TRUE(controller->editRaw(kTrim, 0.0f));
  // -0.0f equals 0.0f, so the edit counts as no change and returns before storing anything.
  // EXPECT_EQ could not see a stored minus sign, hence the signbit check at the end.
  EXPECT_TRUE(controller->editRaw(kTrim, -0.0f));  // equal as a float
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_TRUE(processor.received.empty());
  EXPECT_FALSE(std::signbit(controller->getRaw(kTrim)));
}

// Out of range, not finite, between two steps (1.5) and no parameter at all: each is refused
// whole, never clamped or rounded, and neither channel hears of it.
TEST_F(ControllerTest, EditRawRefusesWhatTheParameterCannotHold) {
  useHandler();
  struct Case {
    ParameterIndex index;
    float raw;
  };
  for (const Case c : {Case{kDepth, 18.5f}, Case{kDepth, std::nanf("")},
                       Case{kDepth, std::numeric_limits<float>::infinity()},
                       Case{kResolution, 1.5f}, Case{kResolution, -1.0f}, Case{kNoParameterIndex, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << to_index(c.index) << " " << c.raw);
    EXPECT_FALSE(controller->editRaw(c.index, c.raw));
  }
  EXPECT_EQ(controller->getRaw(kDepth), parameter_descriptor(to_index(kDepth)).defaultRaw);
  EXPECT_EQ(controller->getRaw(kResolution), parameter_descriptor(to_index(kResolution)).defaultRaw);
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_TRUE(processor.received.empty());
  expectSdkMirrorsModel();
}

TEST_F(ControllerTest, EditNormalizedSendsTheStoredValue) {
  useHandler();
  // Between steps 2 and 3 of Resolution, nearer 3: the model stores 3.
  ASSERT_TRUE(controller->editNormalized(kResolution, 0.9));
  // 0.9 of the range 0 to 3 is 2.7, which rounds to 3. The host is then told 1.0, the normalized
  // form of 3, and not the 0.9 that came in.
  EXPECT_EQ(controller->getRaw(kResolution), 3.0f);
  ASSERT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(handler.calls[0].value, 1.0);
  EXPECT_EQ(sdkValue(to_index(kResolution)), 1.0);
  auto edits = processor.withId("ORQ.QelmCurrent.RawEdit");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].index, static_cast<std::int64_t>(to_index(kResolution)));
  EXPECT_EQ(edits[0].rawBits, bitsOf(3.0f));

  // Another value that lands on the same step changes nothing and publishes nothing.
  EXPECT_TRUE(controller->editNormalized(kResolution, 0.95));
  // 0.95 gives 2.85 and again 3. The comparison is made on the stored raw value, so the counts
  // stay at one.
  EXPECT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(processor.received.size(), 1u);

  // A continuous parameter: the host gets the normalized value of the stored raw value.
  ASSERT_TRUE(controller->editNormalized(kDepth, 0.25));
  float stored = 0.0f;
  // The expected value comes from the same mapping function, so this checks which value is sent
  // and not the shape of the curve.
  ASSERT_TRUE(normalized_to_raw(to_index(kDepth), 0.25, stored));
  EXPECT_EQ(controller->getRaw(kDepth), stored);
  ASSERT_EQ(handler.calls.size(), 2u);
  EXPECT_EQ(handler.calls[1].value, controller->getNormalized(kDepth));
  // Asked for again, so that the list includes the second edit.
  edits = processor.withId("ORQ.QelmCurrent.RawEdit");
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[1].rawBits, bitsOf(stored));
}

TEST_F(ControllerTest, EditNormalizedRefusesValuesOutsideZeroToOne) {
  useHandler();
  // NaN needs its own row: it is neither below 0 nor above 1, so a check made of just those two
  // comparisons would let it through.
  for (const double value : {-0.01, 1.01, std::nan("")}) {
    EXPECT_FALSE(controller->editNormalized(kDepth, value)) << value;
  }
  EXPECT_FALSE(controller->editNormalized(kNoParameterIndex, 0.5));
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_TRUE(processor.received.empty());
}

// No useHandler() here. A missing host handler is not an error: gestures report success and both
// edits are still sent to the processor.
TEST_F(ControllerTest, WithoutAComponentHandlerEditsStillReachTheProcessor) {
  EXPECT_TRUE(controller->beginGesture(kDepth));
  EXPECT_TRUE(controller->editRaw(kDepth, 1.0f));
  EXPECT_TRUE(controller->editNormalized(kTrim, 0.5));
  EXPECT_TRUE(controller->endGesture(kDepth));
  EXPECT_EQ(processor.withId("ORQ.QelmCurrent.RawEdit").size(), 2u);
}

TEST_F(ControllerTest, GesturesGoToTheHostAndReportItsAnswer) {
  useHandler();
  EXPECT_TRUE(controller->beginGesture(kDepth));
  EXPECT_TRUE(controller->endGesture(kDepth));
  // From here on the host declines. The calls still reach it, and its answer becomes the return
  // value.
  handler.answer = kResultFalse;
  EXPECT_FALSE(controller->beginGesture(kTrim));
  EXPECT_FALSE(controller->endGesture(kTrim));
  EXPECT_FALSE(controller->beginGesture(kNoParameterIndex));
  EXPECT_FALSE(controller->endGesture(kNoParameterIndex));
  // Four calls and not six: the two with no valid index are stopped before the host.
  ASSERT_EQ(handler.calls.size(), 4u);
  EXPECT_EQ(handler.calls[0].what, "begin");
  EXPECT_EQ(handler.calls[0].id, 1004u);
  EXPECT_EQ(handler.calls[1].what, "end");
  EXPECT_EQ(handler.calls[3].id, 1051u);
}

// Publishing the same value again sends again; unlike editRaw, it does not compare with the stored
// value first.
TEST_F(ControllerTest, PublishManualRawFailsQuietlyWithoutAWayToSend) {
  EXPECT_TRUE(controller->publishManualRaw(kDepth, 1.0f));
  processor.answer = kResultFalse;
  EXPECT_FALSE(controller->publishManualRaw(kDepth, 1.0f));
  ASSERT_EQ(controller->disconnect(&processor), kResultOk);
  EXPECT_FALSE(controller->publishManualRaw(kDepth, 1.0f));
  // The refused message was delivered and counts, while the one after disconnect had no receiver.
  EXPECT_EQ(processor.received.size(), 2u);
}

TEST(ControllerMessages, NoMessageOrNoAttributeList) {
  RecordingProcessor processor;

  // No message can be made: nothing is sent, the edit is still accepted.
  PoorHost noMessages(nullptr);
  IPtr<Controller> first = owned(new Controller());
  ASSERT_EQ(first->initialize(&noMessages), kResultOk);
  ASSERT_EQ(first->connect(&processor), kResultOk);
  EXPECT_FALSE(first->publishManualRaw(kDepth, 1.0f));
  // True means that the value was accepted into the model, not that the processor heard of it.
  EXPECT_TRUE(first->editRaw(kDepth, 1.0f));
  first->spectrumEnabled(true);
  EXPECT_TRUE(processor.received.empty());

  // Messages without attributes: a RawEdit is not sent, a SpectrumEnable is sent bare. Each
  // message is released.
  MessageWithoutAttributes message;
  PoorHost bareMessages(&message);
  // Declared after the message and its host, so it is destroyed before them and they outlive its
  // use of them.
  IPtr<Controller> second = owned(new Controller());
  ASSERT_EQ(second->initialize(&bareMessages), kResultOk);
  ASSERT_EQ(second->connect(&processor), kResultOk);
  EXPECT_FALSE(second->publishManualRaw(kDepth, 1.0f));
  // A count of zero shows that the reference taken for the failed send was given back.
  EXPECT_EQ(message.references.load(), 0u);
  EXPECT_TRUE(processor.received.empty());
  second->spectrumEnabled(true);
  EXPECT_EQ(message.references.load(), 0u);
  ASSERT_EQ(processor.received.size(), 1u);
  EXPECT_EQ(processor.received[0].id, "ORQ.QelmCurrent.SpectrumEnable");
  EXPECT_FALSE(processor.received[0].hasAttributes);
}

TEST_F(ControllerTest, SpectrumEnabledSendsTheSwitch) {
  controller->spectrumEnabled(true);
  controller->spectrumEnabled(false);
  const auto sent = processor.withId("ORQ.QelmCurrent.SpectrumEnable");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].enabled, 1);
  EXPECT_EQ(sent[1].enabled, 0);
}

TEST_F(ControllerTest, TheLastOwnerToGoStopsTheStream) {
  controller->retainOwner();
  controller->retainOwner();
  // addRef is used to read the count, since it returns the new value; the release after it undoes
  // the reading. Each retained owner holds one real reference.
  EXPECT_EQ(controller->addRef(), 4u);  // the test's, two owners', this one
  controller->release();

  // One owner is left, so the stream has to keep running. Only the next call, which brings the
  // owners to zero, may send the switch.
  controller->releaseOwner();
  EXPECT_TRUE(processor.withId("ORQ.QelmCurrent.SpectrumEnable").empty());
  controller->releaseOwner();
  const auto sent = processor.withId("ORQ.QelmCurrent.SpectrumEnable");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].enabled, 0);
  // The test's reference and this one: both owners' references are gone, and the controller is
  // still alive to send its last message.
  EXPECT_EQ(controller->addRef(), 2u);
  controller->release();
}

}  // namespace
}  // namespace orq::qelm::test_controller
