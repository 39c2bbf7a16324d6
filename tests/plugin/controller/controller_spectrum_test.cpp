// The controller's receiving end: packet validation field by field, what an accepted packet
// changes, the data-exchange queue and its blocks (directly and in the message form), and the
// "RawSnapshot" message.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "controller_test_support.h"
#include "host/manual_timers.h"
#include "parameters/state_stream.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/vstaudioeffect.h"

namespace orq::qelm::test_controller {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr ParameterIndex kDepth = ParameterIndex::Depth;

// A state every field of which is valid and that differs from the factory state.
RawState streamedState() {
  RawState state = factory_raw_state();
  // Inside the range and, for Resolution, on a whole step, so a refusal in a test below comes from
  // the field that the test broke. Many tests look for this -7.5 to see whether a packet was
  // applied.
  state[to_index(kDepth)] = -7.5f;
  state[to_index(ParameterIndex::Resolution)] = 2.0f;
  return state;
}

// A packet as the processor sends it once the engine has run a full window.
SpectrumPacket fullPacket() {
  SpectrumPacket packet;
  packet.flags = kPacketHasRawState | kPacketHasPoints | kPacketHasPeak;
  packet.pointCount = kSpectrumPointCount;
  packet.channelCount = 2;
  packet.sequence = 12;
  // Sets the upper limit for the frequencies: half the rate, 24000 Hz.
  packet.sampleRate = 48000.0;
  packet.rawState = streamedState();
  packet.peak = {0.5f, 0.25f};
  packet.gainFrames = 3;
  for (std::size_t i = 0; i < kSpectrumPointCount; ++i) {
    // Evenly spaced on a logarithmic scale: the first point is 50 Hz and the last 50 * 400 = 20000
    // Hz. Neighbours differ by about 0.8 percent, far more than float rounding, so the row rises
    // throughout.
    packet.frequency[i] = static_cast<float>(
        50.0 * std::pow(400.0, static_cast<double>(i) / (kSpectrumPointCount - 1)));
    for (std::size_t channel = 0; channel < 2; ++channel) {
      packet.gain[channel][i] = 0.5f;
      packet.reductionDb[channel][i] = 6.0f;
    }
  }
  // Sets the end point exactly, whatever pow and the narrowing to float made of it.
  packet.frequency[kSpectrumPointCount - 1] = 20000.0f;
  return packet;
}

bool samePacket(const SpectrumPacket& a, const SpectrumPacket& b) {
  // Compares bytes and not values. A NaN field therefore equals its own copy, which the tests with
  // unexamined NaN fields need, and -0.0 differs from 0.0. A field-by-field == would get both
  // wrong.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class SpectrumTest : public ControllerTest {
 protected:
  void openQueue() {
    // Starts as true so that the false checked below must have been written by the controller: it
    // asks to get its blocks on the UI thread.
    TBool background = true;
    controller->queueOpened(kSpectrumQueueContext, sizeof(SpectrumPacket), background);
    EXPECT_FALSE(background);
  }

  void deliver(SpectrumPacket& packet, DataExchangeUserContextID id = kSpectrumQueueContext) {
    // The block only points at the caller's packet, which has to live until the call returns.
    DataExchangeBlock block{&packet, sizeof packet, 0};
    controller->onDataExchangeBlocksReceived(id, 1, &block, false);
  }

  bool snapshotIs(const SpectrumPacket& expected) {
    SpectrumPacket out;
    // None of the packets compared here has this sequence number, so a read that returned true
    // without filling the packet would not pass as a match.
    out.sequence = 999;
    return controller->readSpectrumSnapshot(out) && samePacket(out, expected);
  }

  bool hasSnapshot() {
    SpectrumPacket out;
    return controller->readSpectrumSnapshot(out);
  }
};

TEST_F(SpectrumTest, AcceptsAFullPacketIntoModelSdkAndSnapshot) {
  useHandler();
  // A recognisable number in the output packet shows that a failed read leaves it alone.
  SpectrumPacket untouched;
  untouched.sequence = 77;
  SpectrumPacket out = untouched;
  EXPECT_FALSE(controller->readSpectrumSnapshot(out));
  EXPECT_TRUE(samePacket(out, untouched));

  const SpectrumPacket packet = fullPacket();
  ASSERT_TRUE(controller->receivePacket(packet));
  EXPECT_TRUE(snapshotIs(packet));
  EXPECT_EQ(controller->getRaw(kDepth), -7.5f);
  expectSdkMirrorsModel();
  // Following the processor is not an edit: the host and the processor hear nothing.
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_TRUE(processor.received.empty());
}

// Each case breaks one field of an otherwise valid packet; none may change anything.
TEST_F(SpectrumTest, RefusesPacketsFieldByField) {
  struct Case {
    const char* name;
    // Changes a fresh valid packet in place, so each refusal has a single cause.
    std::function<void(SpectrumPacket&)> breakIt;
  };
  const std::vector<Case> cases{
      {"version 0", [](SpectrumPacket& p) { p.version = 0; }},
      {"version 2", [](SpectrumPacket& p) { p.version = 2; }},
      {"flags 0", [](SpectrumPacket& p) { p.flags = 0; }},
      {"flags 8", [](SpectrumPacket& p) { p.flags = 8; }},
      {"flags 15", [](SpectrumPacket& p) { p.flags = 15; }},
      {"raw value NaN", [](SpectrumPacket& p) { p.rawState[3] = kNaN; }},
      {"raw value out of range", [](SpectrumPacket& p) { p.rawState[to_index(kDepth)] = 19.0f; }},
      {"raw value off the grid", [](SpectrumPacket& p) { p.rawState[49] = 1.5f; }},
      {"peak NaN", [](SpectrumPacket& p) { p.peak[0] = kNaN; }},
      {"peak negative", [](SpectrumPacket& p) { p.peak[1] = -0.1f; }},
      {"peak infinite", [](SpectrumPacket& p) { p.peak[1] = INFINITY; }},
      {"sample rate 0", [](SpectrumPacket& p) { p.sampleRate = 0.0; }},
      {"sample rate negative", [](SpectrumPacket& p) { p.sampleRate = -48000.0; }},
      {"sample rate NaN", [](SpectrumPacket& p) { p.sampleRate = std::nan(""); }},
      {"point count 0", [](SpectrumPacket& p) { p.pointCount = 0; }},
      {"point count 769", [](SpectrumPacket& p) { p.pointCount = 769; }},
      {"channel count 0", [](SpectrumPacket& p) { p.channelCount = 0; }},
      {"channel count 3", [](SpectrumPacket& p) { p.channelCount = 3; }},
      {"frequency NaN", [](SpectrumPacket& p) { p.frequency[10] = kNaN; }},
      {"frequency negative", [](SpectrumPacket& p) { p.frequency[0] = -1.0f; }},
      {"frequency falling",
       [](SpectrumPacket& p) {
         p.frequency[0] = 100.0f;
         p.frequency[1] = 99.0f;
       }},
      {"frequency above half the rate", [](SpectrumPacket& p) { p.frequency[767] = 24001.0f; }},
      {"reserved1 NaN", [](SpectrumPacket& p) { p.reserved1[0][5] = kNaN; }},
      {"reserved2 infinite", [](SpectrumPacket& p) { p.reserved2[1][5] = -INFINITY; }},
      {"reduction negative", [](SpectrumPacket& p) { p.reductionDb[0][700] = -0.5f; }},
      {"reduction NaN", [](SpectrumPacket& p) { p.reductionDb[1][0] = kNaN; }},
      {"gain negative", [](SpectrumPacket& p) { p.gain[0][1] = -1e-6f; }},
      {"gain of channel 2 negative", [](SpectrumPacket& p) { p.gain[1][767] = -1.0f; }},
  };
  const SpectrumPacket accepted = fullPacket();
  // A snapshot must exist first, or the loop could not see a refused packet replacing or clearing
  // it.
  ASSERT_TRUE(controller->receivePacket(accepted));
  // Moves Depth to its maximum, 18, while the packets carry -7.5. A refused packet that was
  // applied in part would show in getRaw.
  ASSERT_TRUE(controller->setParamNormalized(1004, 1.0) == kResultOk);  // differs from packets
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpectrumPacket packet = fullPacket();
    // Differs from the 12 of the accepted packet, so a snapshot wrongly replaced cannot look like
    // the old one.
    packet.sequence = 500;
    c.breakIt(packet);
    // Validation has to finish before anything is stored. The last case breaks the final point of
    // the second channel, long after the raw state has been found valid, and Depth must still be
    // 18 afterwards.
    EXPECT_FALSE(controller->receivePacket(packet));
    EXPECT_TRUE(snapshotIs(accepted));
    EXPECT_EQ(controller->getRaw(kDepth), 18.0f);
  }
  expectSdkMirrorsModel();
}

// Fields that are not examined, and values at the edges that are allowed.
TEST_F(SpectrumTest, AcceptsWhatIsNotExaminedAndTheEdgesThatAreAllowed) {
  struct Case {
    const char* name;
    std::function<void(SpectrumPacket&)> change;
  };
  const std::vector<Case> cases{
      {"equal neighbouring frequencies",
       [](SpectrumPacket& p) {
         // The short count matters: the fourth frequency is still about 51 Hz, so with all points
         // counted the row would fall from 200 and the packet would be refused.
         p.pointCount = 3;
         p.frequency[0] = 100.0f;
         p.frequency[1] = 100.0f;
         p.frequency[2] = 200.0f;
       }},
      {"frequency at half the rate", [](SpectrumPacket& p) { p.frequency[767] = 24000.0f; }},
      {"zero frequency and gain", [](SpectrumPacket& p) {
         // Zero is the lowest allowed value, and -0.0 passes as well because it is not less than
         // zero.
         p.frequency[0] = 0.0f;
         p.gain[0][0] = -0.0f;
       }},
      {"one channel with NaN in the second",
       [](SpectrumPacket& p) {
         // Only the first channel counts now, so the arrays of the second may hold anything, the
         // reserved ones included.
         p.channelCount = 1;
         p.gain[1].fill(kNaN);
         p.reserved1[1][0] = kNaN;
       }},
      {"NaN beyond the point count",
       [](SpectrumPacket& p) {
         // Points 0 to 9 are in use; index 10 is the first that must not be looked at.
         p.pointCount = 10;
         p.frequency[10] = kNaN;
         p.gain[0][10] = -5.0f;
       }},
      {"negative reserved values", [](SpectrumPacket& p) { p.reserved1[0][3] = -2.0f; }},
      {"negative zero peaks", [](SpectrumPacket& p) { p.peak = {-0.0f, 0.0f}; }},
      {"points not flagged, so not examined",
       [](SpectrumPacket& p) {
         // Without the points flag, neither the count nor the sample rate is checked, though both
         // would be refused with it.
         p.flags = kPacketHasRawState | kPacketHasPeak;
         p.pointCount = 0;
         p.sampleRate = std::nan("");
       }},
      {"peaks not flagged, so not examined",
       [](SpectrumPacket& p) {
         // The raw state is not flagged either, so its NaN is neither examined nor applied to the
         // parameters.
         p.flags = kPacketHasPoints;
         p.peak[0] = kNaN;
         p.rawState[0] = kNaN;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpectrumPacket packet = fullPacket();
    c.change(packet);
    EXPECT_TRUE(controller->receivePacket(packet));
    // The snapshot is the whole packet byte for byte: unexamined fields are copied through and not
    // cleaned up, so a reader has to respect the flags and counts.
    EXPECT_TRUE(snapshotIs(packet));
  }
}

TEST_F(SpectrumTest, RawStateAloneUpdatesTheParametersButNotTheSnapshot) {
  SpectrumPacket stateOnly = fullPacket();
  stateOnly.flags = kPacketHasRawState;
  ASSERT_TRUE(controller->receivePacket(stateOnly));
  // The packet still holds points and peaks, but without their flags there is nothing to show, and
  // no snapshot comes into being.
  EXPECT_FALSE(hasSnapshot());
  EXPECT_EQ(controller->getRaw(kDepth), -7.5f);
  expectSdkMirrorsModel();

  SpectrumPacket display = fullPacket();
  display.flags = kPacketHasPeak;
  display.rawState[to_index(kDepth)] = 2.0f;  // not flagged: not applied
  ASSERT_TRUE(controller->receivePacket(display));
  stateOnly.rawState[to_index(kDepth)] = 1.0f;
  ASSERT_TRUE(controller->receivePacket(stateOnly));
  // The later state-only packet moved Depth to 1 but left the display packet in place. The raw
  // state inside a snapshot can therefore differ from the model, which is the one to ask for
  // values.
  EXPECT_TRUE(snapshotIs(display));
  EXPECT_EQ(controller->getRaw(kDepth), 1.0f);
}

TEST_F(SpectrumTest, PacketsNeverOverwriteNewerEditsOrOpenGestures) {
  useHandler();
  const ParameterIndex mix = ParameterIndex::Mix;
  const float factoryDepth = factory_raw_state()[to_index(kDepth)];
  // The serial that the controller gave its last RawEdit.
  const auto lastSerial = [&] {
    const auto edits = processor.withId("ORQ.QelmCurrent.RawEdit");
    EXPECT_FALSE(edits.empty());
    EXPECT_TRUE(edits.back().serial.has_value());
    return edits.empty() ? 0u : static_cast<std::uint32_t>(edits.back().serial.value_or(0));
  };
  // editsTaken is the serial of the last edit that the processor had taken when it built the
  // packet. All values other than Depth and Mix are the factory ones.
  const auto packetWith = [](std::uint32_t editsTaken, float depth, float mixValue) {
    SpectrumPacket packet = fullPacket();
    packet.rawState = factory_raw_state();
    packet.rawState[to_index(kDepth)] = depth;
    packet.rawState[to_index(ParameterIndex::Mix)] = mixValue;
    packet.editsTaken = editsTaken;
    return packet;
  };

  ASSERT_TRUE(controller->editRaw(kDepth, -6.0f));
  const std::uint32_t first = lastSerial();
  // Zero is never given to an edit: it is what a packet carries when no edit has been taken.
  EXPECT_NE(first, 0u);
  // Built before the edit: the edit stays; what the processor changed on its own is followed.
  ASSERT_TRUE(controller->receivePacket(packetWith(first - 1, factoryDepth, 40.0f)));
  // Depth's edit is newer than first - 1, so its value is held. Mix has no edit in flight and
  // follows the same packet: the decision is made per parameter, not per packet.
  EXPECT_EQ(controller->getRaw(kDepth), -6.0f);
  EXPECT_EQ(controller->getRaw(mix), 40.0f);
  expectSdkMirrorsModel();

  // Going back to the value of that packet is a real edit for host and processor.
  const std::size_t hostCalls = handler.calls.size();
  // This counts as a change only because the model still holds -6. Had the packet put the factory
  // value back, editRaw would have found it equal and sent nothing.
  ASSERT_TRUE(controller->editRaw(kDepth, factoryDepth));
  EXPECT_EQ(handler.calls.size(), hostCalls + 1);
  const std::uint32_t second = lastSerial();
  EXPECT_EQ(second, first + 1);
  // A packet that took only the first edit does not undo the second.
  ASSERT_TRUE(controller->receivePacket(packetWith(first, -6.0f, 40.0f)));
  // The packet has taken the edit to -6 but not the one after it, so the later value stands.
  EXPECT_EQ(controller->getRaw(kDepth), factoryDepth);
  // Once both are taken, the processor's value counts again (host automation, say).
  ASSERT_TRUE(controller->receivePacket(packetWith(second, 9.0f, 40.0f)));
  EXPECT_EQ(controller->getRaw(kDepth), 9.0f);

  // While a gesture is open on a parameter, packets leave it alone; afterwards they do not.
  ASSERT_TRUE(controller->beginGesture(kDepth));
  // All edits are taken by now, so it is the open gesture alone that holds Depth at 9. Without it
  // a control would jump under the user's hand.
  ASSERT_TRUE(controller->receivePacket(packetWith(second, -1.0f, 30.0f)));
  EXPECT_EQ(controller->getRaw(kDepth), 9.0f);
  EXPECT_EQ(controller->getRaw(mix), 30.0f);
  ASSERT_TRUE(controller->endGesture(kDepth));
  // The same packet as before is now applied, which shows that endGesture lifts the hold.
  ASSERT_TRUE(controller->receivePacket(packetWith(second, -1.0f, 30.0f)));
  EXPECT_EQ(controller->getRaw(kDepth), -1.0f);
  expectSdkMirrorsModel();
}

// A controller whose edit serials have almost come round: the next three are the last two before
// the wrap and the first after it.
class WrappingSerialTest : public SpectrumTest {
 protected:
  // The constructor takes the last serial given and not the next one, so the first edit gets
  // 0xFFFFFFFE.
  static constexpr std::uint32_t kLastSerialGiven = 0xFFFFFFFDU;

  void SetUp() override {
    // Comes before the base SetUp: the other way round, whatever that does to the controller would
    // be done to the one dropped here.
    controller = owned(new Controller(kLastSerialGiven));
    SpectrumTest::SetUp();
  }

  std::vector<std::uint32_t> sentSerials() const {
    std::vector<std::uint32_t> serials;
    for (const auto& edit : processor.withId("ORQ.QelmCurrent.RawEdit")) {
      EXPECT_TRUE(edit.serial.has_value());
      serials.push_back(static_cast<std::uint32_t>(edit.serial.value_or(0)));
    }
    return serials;
  }
};

TEST_F(WrappingSerialTest, SerialsSkipZeroWhenTheyWrap) {
  // Four different values, because an edit to the stored value sends nothing and uses no serial.
  for (const float depth : {-6.0f, -5.0f, -4.0f, -3.0f}) ASSERT_TRUE(controller->editRaw(kDepth, depth));
  EXPECT_EQ(sentSerials(), (std::vector<std::uint32_t>{0xFFFFFFFEU, 0xFFFFFFFFU, 1, 2}));
}

// Whether a packet predates an edit is decided across the wrap as on either side of it, and a
// parameter without an edit in flight always follows the processor.
TEST_F(WrappingSerialTest, PacketsNeverOverwriteNewerEditsAcrossTheWrap) {
  const ParameterIndex mix = ParameterIndex::Mix;
  const ParameterIndex sharpness = ParameterIndex::Sharpness;
  // Depth is edited on both sides of the wrap, and its later serial, 1, is the one that counts.
  // Mix waits for 0xFFFFFFFF.
  ASSERT_TRUE(controller->editRaw(kDepth, -6.0f));  // 0xFFFFFFFE
  ASSERT_TRUE(controller->editRaw(mix, 40.0f));     // 0xFFFFFFFF
  ASSERT_TRUE(controller->editRaw(kDepth, -5.0f));  // 1
  ASSERT_EQ(sentSerials(), (std::vector<std::uint32_t>{0xFFFFFFFEU, 0xFFFFFFFFU, 1}));

  const struct {
    // Serials are compared by their order round the wrap. By plain size, 0xFFFFFFFF would seem to
    // cover edit 1, and the third row would lose Depth's -5. Zero is a case of its own: counted
    // round the wrap it would lie just after 0xFFFFFFFF, and the first row would lose Mix's 40.
    std::uint32_t editsTaken;
    float depth;      // what the model holds afterwards
    float mixValue;
  } cases[] = {
      {0, -5.0f, 40.0f},            // a processor that took none of them
      {0xFFFFFFFEU, -5.0f, 40.0f},  // before the wrap: took the first only
      {0xFFFFFFFFU, -5.0f, 75.0f},  // took Mix, not the edit numbered 1 after the wrap
      {1, 9.0f, 75.0f},             // took them all
      {2, 9.0f, 75.0f},
  };
  // Grows by one with each packet, so a packet that was not followed shows as the value of the one
  // before.
  float sharpnessValue = 1.0f;
  // The rows build on each other: once a packet has taken an edit, the parameter keeps following.
  // Their order matters.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "edits taken " << c.editsTaken);
    SpectrumPacket packet = fullPacket();
    packet.rawState[to_index(kDepth)] = 9.0f;
    packet.rawState[to_index(mix)] = 75.0f;
    packet.rawState[to_index(sharpness)] = sharpnessValue;
    packet.editsTaken = c.editsTaken;
    ASSERT_TRUE(controller->receivePacket(packet));
    EXPECT_EQ(controller->getRaw(kDepth), c.depth);
    EXPECT_EQ(controller->getRaw(mix), c.mixValue);
    EXPECT_EQ(controller->getRaw(sharpness), sharpnessValue);  // never edited: follows
    sharpnessValue += 1.0f;
  }
  expectSdkMirrorsModel();
}

TEST_F(SpectrumTest, AnEditThatCouldNotBeSentDoesNotHoldBackPackets) {
  // The processor still records the message but answers with a failure, so the controller must not
  // wait for this edit to be reported back.
  processor.answer = kResultFalse;
  ASSERT_TRUE(controller->editRaw(kDepth, -6.0f));
  SpectrumPacket packet = fullPacket();
  // Says that no edit was taken. If the failed edit counted as in flight, Depth would stay at -6
  // from here on.
  packet.editsTaken = 0;
  ASSERT_TRUE(controller->receivePacket(packet));
  EXPECT_EQ(controller->getRaw(kDepth), packet.rawState[to_index(kDepth)]);
}

// A restore is announced to the processor under the next edit serial. Packets that predate it
// leave every restored value alone; once the processor reports it, packets are followed again.
// When the announcement could not be sent, nothing is held back.
TEST_F(SpectrumTest, ARestoreHoldsEveryValueUntilTheProcessorReportsIt) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "not sent");
    // Both passes use the same controller and processor. Clearing the record lets back() and the
    // count of one below speak for this pass only.
    processor.received.clear();
    processor.answer = announced ? kResultOk : kResultFalse;
    ASSERT_TRUE(controller->editRaw(kDepth, -6.0f));
    // The serial can be read in the failing pass as well, because the processor records a message
    // before its answer matters.
    const auto edit = processor.withId("ORQ.QelmCurrent.RawEdit").back().serial.value_or(0);

    RawState restored = streamedState();
    restored[to_index(ParameterIndex::Mix)] = 40.0f;
    MemoryStream stream;
    ASSERT_TRUE(encode_state(&stream, restored));
    // Encoding leaves the stream at its end, and setComponentState would find nothing to read
    // there.
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(controller->setComponentState(&stream), kResultOk);
    const auto marks = processor.withId("ORQ.QelmCurrent.StateRestored");
    ASSERT_EQ(marks.size(), 1u);
    // Edits and restores share one row of serials, so a single number in a packet tells the
    // controller which of both the processor has taken.
    EXPECT_EQ(marks[0].serial, edit + 1);

    // Built after the edit, before the restore.
    SpectrumPacket stale = fullPacket();
    stale.rawState = factory_raw_state();
    // Covers the edit above but not the restore, so only the restore can be what holds the values
    // back.
    stale.editsTaken = static_cast<std::uint32_t>(edit);
    ASSERT_TRUE(controller->receivePacket(stale));
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      // Every parameter is compared, not just those that were edited: a restore replaces the whole
      // state, so all of it has to be held. If the announcement failed, the packet wins at once.
      EXPECT_EQ(controller->getRaw(to_parameter(i)), announced ? restored[i] : stale.rawState[i])
          << i;
    }

    SpectrumPacket taken = stale;
    // Now the restore itself is covered, and every value follows the packet again.
    taken.editsTaken = static_cast<std::uint32_t>(edit + 1);
    ASSERT_TRUE(controller->receivePacket(taken));
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      EXPECT_EQ(controller->getRaw(to_parameter(i)), taken.rawState[i]) << i;
    }
    expectSdkMirrorsModel();
  }
}

TEST_F(SpectrumTest, BlocksAreTakenOnlyFromTheOpenSpectrumQueueOnTheUiThread) {
  SpectrumPacket packet = fullPacket();
  deliver(packet);  // no queue yet
  EXPECT_FALSE(hasSnapshot());

  TBool background = true;
  // An unknown context still gets the answer about the thread, but its blocks are not taken,
  // whichever id they come under.
  controller->queueOpened(0x12345678, sizeof(SpectrumPacket), background);
  EXPECT_FALSE(background);
  deliver(packet);
  deliver(packet, 0x12345678);
  // One byte too small for a packet, so the right context alone does not open the queue.
  controller->queueOpened(kSpectrumQueueContext, sizeof(SpectrumPacket) - 1, background);
  deliver(packet);
  EXPECT_FALSE(hasSnapshot());

  openQueue();
  // From here the queue is open, and each call is wrong in one point: the id, the thread, a count
  // of 0, a null array and a count over the limit.
  deliver(packet, kSpectrumQueueContext + 1);
  DataExchangeBlock block{&packet, sizeof packet, 0};
  controller->onDataExchangeBlocksReceived(kSpectrumQueueContext, 1, &block, true);
  controller->onDataExchangeBlocksReceived(kSpectrumQueueContext, 0, &block, false);
  controller->onDataExchangeBlocksReceived(kSpectrumQueueContext, 1, nullptr, false);
  // One more than the 64 blocks that a call may bring. The whole call is refused, not cut to 64,
  // although each block in it is valid.
  std::vector<DataExchangeBlock> tooMany(65, block);
  controller->onDataExchangeBlocksReceived(kSpectrumQueueContext, 65, tooMany.data(), false);
  EXPECT_FALSE(hasSnapshot());
  controller->onDataExchangeBlocksReceived(kSpectrumQueueContext, 64, tooMany.data(), false);
  EXPECT_TRUE(snapshotIs(packet));
}

TEST_F(SpectrumTest, ShortOrEmptyBlocksAreSkippedAndTheRestTaken) {
  openQueue();
  // A block may be larger than the packet, as a host may round sizes up; the packet is read from
  // its start and the extra 16 bytes are ignored.
  std::vector<std::byte> larger(sizeof(SpectrumPacket) + 16);
  SpectrumPacket first = fullPacket();
  first.sequence = 1;
  std::memcpy(larger.data(), &first, sizeof first);
  SpectrumPacket last = fullPacket();
  last.sequence = 2;
  SpectrumPacket invalid = fullPacket();
  invalid.version = 9;

  std::array<DataExchangeBlock, 5> blocks{{
      {larger.data(), static_cast<uint32>(larger.size()), 0},
      {nullptr, sizeof(SpectrumPacket), 1},
      {&invalid, sizeof invalid, 2},
      {&last, sizeof last, 3},
      {&first, sizeof first - 1, 4},
  }};
  // Valid blocks are applied in array order, so the fourth wins over the first. A loop that
  // stopped at the null or the invalid block would leave sequence 1, and taking the short last
  // block would bring it back.
  controller->onDataExchangeBlocksReceived(kSpectrumQueueContext, 5, blocks.data(), false);
  EXPECT_TRUE(snapshotIs(last));
}

TEST_F(SpectrumTest, TheSameBlockTwiceIsAppliedTwice) {
  openQueue();
  SpectrumPacket packet = fullPacket();
  deliver(packet);
  // Moves Depth away to 18, so that the second delivery has something to put back. The sequence
  // number is the same both times, which shows that it is not used to drop repeats.
  ASSERT_EQ(controller->setParamNormalized(1004, 1.0), kResultOk);
  deliver(packet);
  EXPECT_EQ(controller->getRaw(kDepth), -7.5f);
}

TEST_F(SpectrumTest, ClosingTheSpectrumQueueForgetsTheSnapshot) {
  openQueue();
  SpectrumPacket packet = fullPacket();
  deliver(packet);
  ASSERT_TRUE(hasSnapshot());

  controller->queueClosed(0x12345678);  // another queue: nothing changes
  EXPECT_TRUE(hasSnapshot());
  // Still taken, because closing another queue leaves this one open.
  deliver(packet);

  // Drops the snapshot too, so that no old picture stays on show once the source is gone.
  // Parameter values are not part of this.
  controller->queueClosed(kSpectrumQueueContext);
  EXPECT_FALSE(hasSnapshot());
  deliver(packet);  // the queue is closed
  EXPECT_FALSE(hasSnapshot());

  // Reopened, the next packet is the snapshot again; disabling the stream keeps it.
  openQueue();
  deliver(packet);
  EXPECT_TRUE(hasSnapshot());
  // Only tells the processor to stop. The queue stays open and the last snapshot can still be
  // read.
  controller->spectrumEnabled(false);
  EXPECT_TRUE(hasSnapshot());
}

IPtr<IMessage> message(const char* id, const std::function<void(IAttributeList&)>& fill = {}) {
  // owned() takes over the reference that new comes with; taking another one would leak the
  // message.
  auto created = owned(static_cast<IMessage*>(new HostMessage()));
  created->setMessageID(id);
  // An empty function tests as false, which gives a message with an id and no attributes.
  if (fill) fill(*created->getAttributes());
  return created;
}

TEST_F(SpectrumTest, TheMessageFormOfTheQueueReachesTheReceiver) {
  SpectrumPacket packet = fullPacket();
  // Context and block size arrive as integer attributes here and have to meet the same conditions
  // as in a direct queueOpened call.
  const auto opened = message("DataExchangeQueueOpened", [](IAttributeList& a) {
    a.setInt("UserContextID", kSpectrumQueueContext);
    a.setInt("BlockSize", sizeof(SpectrumPacket));
  });
  const auto data = message("DataExchange", [&](IAttributeList& a) {
    a.setInt("UserContextID", kSpectrumQueueContext);
    a.setBinary("Data", &packet, sizeof packet);
  });
  const auto closed = message("DataExchangeQueueClosed", [](IAttributeList& a) {
    a.setInt("UserContextID", kSpectrumQueueContext);
  });

  // The answer only says that the message was understood; a block with no open queue is dropped in
  // silence.
  EXPECT_EQ(controller->notify(data), kResultOk);  // recognised, but no queue yet
  EXPECT_FALSE(hasSnapshot());
  EXPECT_EQ(controller->notify(opened), kResultOk);
  EXPECT_EQ(controller->notify(data), kResultOk);
  EXPECT_TRUE(snapshotIs(packet));
  EXPECT_EQ(controller->notify(closed), kResultOk);
  EXPECT_FALSE(hasSnapshot());
}

// The processor side's message form, with the controller as its peer: the queue configuration of
// the spectrum stream opens the controller's queue and the packets arrive.
TEST_F(SpectrumTest, PacketsSentByADataExchangeHandlerArriveOverMessages) {
  // The handler wants an audio processor to belong to. This one does nothing, because the test
  // fills the blocks itself.
  class NullProcessor : public AudioEffect {
   public:
    tresult PLUGIN_API process(ProcessData&) override { return kResultOk; }
  };
  // Comes before the handler is set up, so that the timer behind its message form is one that the
  // test can fire.
  orq::test::installManualTimers();
  IPtr<NullProcessor> effect = owned(new NullProcessor());
  DataExchangeHandler sender(static_cast<IAudioProcessor*>(effect.get()),
                             [](DataExchangeHandler::Config& config, const ProcessSetup&) {
                               config.blockSize = sizeof(SpectrumPacket);
                               config.numBlocks = kSpectrumQueueBlockCount;
                               config.userContextID = kSpectrumQueueContext;
                               return true;
                             });
  // The order follows a plug-in's life: connect, activate, send, deactivate, disconnect. The queue
  // settings come from the callback above during activation, and there is no block to fill before
  // that.
  sender.onConnect(static_cast<IConnectionPoint*>(controller.get()), host);
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  sender.onActivate(setup);

  SpectrumPacket packet = fullPacket();
  const DataExchangeBlock block = sender.getCurrentOrNewBlock();
  ASSERT_NE(block.data, nullptr);
  ASSERT_NE(block.blockID, InvalidDataExchangeBlockID);
  // The copy below writes a whole packet, so a smaller block must end the test here.
  ASSERT_GE(block.size, sizeof packet);
  std::memcpy(block.data, &packet, sizeof packet);
  ASSERT_TRUE(sender.sendCurrentBlock());
  orq::test::fireManualTimers();  // the host's UI thread sends what the audio thread queued
  EXPECT_TRUE(snapshotIs(packet));

  sender.onDeactivate();
  // Deactivating closes the queue, and the message about it makes the controller forget its
  // snapshot.
  EXPECT_FALSE(hasSnapshot());
  sender.onDisconnect(static_cast<IConnectionPoint*>(controller.get()));
}

TEST_F(SpectrumTest, RawSnapshotReplacesTheWholeStateWithoutTellingTheHost) {
  useHandler();
  RawState values = streamedState();
  const auto snapshot = message("ORQ.QelmCurrent.RawSnapshot", [&](IAttributeList& a) {
    a.setBinary("rawValues", values.data(), sizeof values);
  });
  // 57 parameters of 4 bytes each. The receiver checks this length exactly, so adding a parameter
  // changes the message.
  ASSERT_EQ(sizeof values, 228u);
  EXPECT_EQ(controller->notify(snapshot), kResultOk);
  EXPECT_EQ(controller->getRaw(kDepth), -7.5f);
  expectSdkMirrorsModel();
  EXPECT_TRUE(handler.calls.empty());
  // The two snapshots have nothing to do with each other: this message carries parameter values
  // and gives the display nothing to read.
  EXPECT_FALSE(hasSnapshot());
}

TEST_F(SpectrumTest, MalformedRawSnapshotsChangeNothing) {
  // One byte more than a state, so the same buffer serves the row that is too short and the row
  // that is too long. The values in it are valid, which leaves the length as the only reason to
  // refuse.
  std::vector<std::byte> bytes(229);
  RawState values = streamedState();
  std::memcpy(bytes.data(), values.data(), sizeof values);
  RawState invalid = values;
  // Right length but one value beyond Depth's maximum of 18: a single bad value refuses the whole
  // state.
  invalid[to_index(kDepth)] = 100.0f;

  struct Case {
    const char* name;
    std::function<void(IAttributeList&)> fill;
  };
  const std::vector<Case> cases{
      {"227 bytes", [&](IAttributeList& a) { a.setBinary("rawValues", bytes.data(), 227); }},
      {"229 bytes", [&](IAttributeList& a) { a.setBinary("rawValues", bytes.data(), 229); }},
      {"no values", [](IAttributeList& a) { a.setInt("other", 1); }},
      {"an invalid value",
       [&](IAttributeList& a) { a.setBinary("rawValues", invalid.data(), sizeof invalid); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(controller->notify(message("ORQ.QelmCurrent.RawSnapshot", c.fill)),
              kInvalidArgument);
  }
  MessageWithoutAttributes bare;
  bare.setMessageID("ORQ.QelmCurrent.RawSnapshot");
  EXPECT_EQ(controller->notify(&bare), kInvalidArgument);
  // The valid values in these messages would have set Depth to -7.5, so the default shows that
  // nothing was stored.
  EXPECT_EQ(controller->getRaw(kDepth), parameter_descriptor(kDepth).defaultRaw);
  expectSdkMirrorsModel();
}

TEST_F(SpectrumTest, OtherMessagesGoToTheSdkBase) {
  EXPECT_EQ(controller->notify(nullptr), kInvalidArgument);
  // An unknown id is answered with kResultFalse, while a known id with bad content gives
  // kInvalidArgument, as the test above expects.
  EXPECT_EQ(controller->notify(message("Something.Else")), kResultFalse);
  MessageWithoutAttributes bare;
  bare.setMessageID("TextMessage");  // the SDK base would read its missing attribute list
  EXPECT_EQ(controller->notify(&bare), kResultFalse);
  // Has neither an id nor attributes; the message after it has attributes but no id. Both have to
  // be turned away before anything compares the id.
  MessageWithoutAttributes withoutId;
  EXPECT_EQ(controller->notify(&withoutId), kResultFalse);
  ::orq::test::TestMessage attributesWithoutId(std::nullopt);  // reaches no handler that reads the id
  EXPECT_EQ(controller->notify(&attributesWithoutId), kResultFalse);
  // The complete form of the same message does get through to the SDK base, so the refusals above
  // do not block it altogether.
  EXPECT_EQ(controller->notify(message("TextMessage", [](IAttributeList& a) {
              a.setString("Text", STR16("hello"));
            })),
            kResultOk);
}

}  // namespace
}  // namespace orq::qelm::test_controller
