// Processor and controller connected as a host connects them, once with the host's data-exchange
// queue and once with the message form: an editor's edit reaches host and processor, the spectrum
// stream runs while an editor is open and shows the reduction where the processor reduces, packets
// built before an edit or a restore do not roll it back, offline rendering streams nothing, and a
// saved project restores into another pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "parameters/state_stream.h"
#include "plugin/plugin_messages.h"
#include "plugin/plugin_pair.h"
#include "plugin/processor/host_doubles.h"
#include "public.sdk/source/common/memorystream.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;

std::string queueName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "HostQueue" : "MessageForm";
}

Signals resonanceOverNoise(std::size_t length) {
  return {sum(noise(length, 41, 0.1f), sine(length, 3000.0, 0.5f, kRate)),
          sum(noise(length, 42, 0.1f), sine(length, 3000.0, 0.5f, kRate))};
}

// The deepest reduction of a packet within 3% of a frequency, averaged over both channels.
double reductionNear(const SpectrumPacket& packet, double frequency) {
  double sum = 0.0;
  for (std::size_t c = 0; c < 2; ++c) {
    float deepest = 0.0f;
    for (std::size_t i = 0; i < kSpectrumPointCount; ++i) {
      if (std::fabs(static_cast<double>(packet.frequency[i]) / frequency - 1.0) <= 0.03) {
        deepest = std::max(deepest, packet.reductionDb[c][i]);
      }
    }
    sum += static_cast<double>(deepest);
  }
  return sum / 2.0;
}

class ConnectedPair : public ::testing::TestWithParam<bool> {};

TEST_P(ConnectedPair, EditorEditReachesHostAndProcessor) {
  PluginPair pair(GetParam());
  const std::size_t index = to_index(ParameterIndex::HostBypass);
  Controller& controller = pair.controller();
  ASSERT_TRUE(controller.beginGesture(to_parameter(index)));
  ASSERT_TRUE(controller.editRaw(to_parameter(index), 1.0f));
  ASSERT_TRUE(controller.endGesture(to_parameter(index)));

  const auto id = static_cast<ParamID>(1000 + index);
  ASSERT_EQ(pair.handler.calls.size(), 3u);
  EXPECT_EQ(pair.handler.calls[0].what, "begin");
  EXPECT_EQ(pair.handler.calls[1].what, "perform");
  EXPECT_EQ(pair.handler.calls[1].id, id);
  EXPECT_EQ(pair.handler.calls[1].value, 1.0);
  EXPECT_EQ(pair.handler.calls[2].what, "end");
  EXPECT_EQ(pair.toProcessor.count(messages::kRawEdit), 1u);

  // The next block plays the host's bypass: the input, one window late.
  const std::size_t f = pair.processor().frameSize();
  const Signals main = {noise(f + 512, 43, 0.5f), noise(f + 512, 44, 0.5f)};
  const Signals out = pair.run(main);
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t t = 0; t < out[c].size(); ++t) {
      ASSERT_EQ(out[c][t], t < f ? 0.0f : main[c][t - f]) << c << " " << t;
    }
  }
  EXPECT_EQ(pair.processor().saved()[index], 1.0f);
}

TEST_P(ConnectedPair, SpectrumStreamsWhileAnEditorIsOpen) {
  PluginPair pair(GetParam());
  Controller& controller = pair.controller();
  if (GetParam()) {
    EXPECT_EQ(pair.host.opened, 1);
    EXPECT_EQ(pair.host.openedBlockSize, sizeof(SpectrumPacket));
    EXPECT_EQ(pair.host.openedBlockCount, kSpectrumQueueBlockCount);
    EXPECT_EQ(pair.host.openedContext, kSpectrumQueueContext);
    EXPECT_FALSE(pair.host.backgroundAsked);
  } else {
    EXPECT_EQ(pair.toController.count("DataExchangeQueueOpened"), 1u);
  }

  // An editor opens: the controller keeps an owner and switches the stream on.
  controller.retainOwner();
  controller.spectrumEnabled(true);
  EXPECT_EQ(pair.toProcessor.count(messages::kSpectrumEnable), 1u);
  EXPECT_TRUE(pair.processor()->spectrumIsRequested());

  constexpr double kSeconds = 1.5;
  const auto length = static_cast<std::size_t>(kSeconds * kRate);
  pair.run(resonanceOverNoise(length));
  const std::vector<SpectrumPacket>& packets = pair.packets();
  std::printf("[ measured ] %.1f packets per second of audio\n",
              static_cast<double>(packets.size()) / kSeconds);
  EXPECT_EQ(packets.size(), length / 800);  // 60 a second

  for (std::size_t n = 0; n < packets.size(); ++n) {
    const SpectrumPacket& packet = packets[n];
    SCOPED_TRACE(n);
    EXPECT_EQ(packet.sequence, n + 1);
    // Sent by the callback in which the 800 (n + 1)th sample arrived: points once 2048 have.
    const std::size_t processed = (800 * (n + 1) + 255) / 256 * 256;
    EXPECT_EQ(packet.flags, processed >= 2048 ? 7u : 5u);
    EXPECT_EQ(packet.pointCount, processed >= 2048 ? 768u : 0u);
    EXPECT_EQ(packet.channelCount, 2u);
    EXPECT_EQ(packet.sampleRate, kRate);
    EXPECT_TRUE(valid_spectrum_packet(packet));
  }

  // The controller accepted them: its snapshot is the last packet, its model the last state.
  ASSERT_FALSE(packets.empty());
  SpectrumPacket snapshot;
  ASSERT_TRUE(controller.readSpectrumSnapshot(snapshot));
  EXPECT_EQ(std::memcmp(&snapshot, &packets.back(), sizeof snapshot), 0);
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    EXPECT_EQ(controller.getRaw(to_parameter(i)), packets.back().rawState[i]) << i;
  }

  // Over the last half second the resonance shows clearly more reduction than the noise below.
  double atResonance = 0.0;
  double below = 0.0;
  const std::size_t last = 30;
  for (std::size_t n = packets.size() - last; n < packets.size(); ++n) {
    atResonance += reductionNear(packets[n], 3000.0) / last;
    below += reductionNear(packets[n], 500.0) / last;
  }
  std::printf("[ measured ] reduction in packets: %.1f dB near 3 kHz, %.1f dB near 500 Hz\n",
              atResonance, below);
  EXPECT_GT(atResonance, below + 3.0);

  // The editor closes: the last owner goes, the stream stops.
  controller.releaseOwner();
  EXPECT_EQ(pair.toProcessor.count(messages::kSpectrumEnable), 2u);
  EXPECT_FALSE(pair.processor()->spectrumIsRequested());
  const std::size_t before = packets.size();
  pair.run(resonanceOverNoise(12000));
  EXPECT_EQ(pair.packets().size(), before);
}

TEST_P(ConnectedPair, PacketsCarryTheLastAcceptedRateAfterARefusedSetup) {
  PluginPair pair(GetParam());
  pair.controller().retainOwner();
  pair.controller().spectrumEnabled(true);
  HostedProcessor& hosted = pair.processor();
  hosted.stop();
  // A host sweeping rates, as a conformance check does: the last one it tries is refused.
  for (const double rate : {96000.0, 384000.0}) {
    ProcessSetup setup{kRealtime, kSample32, 256, rate};
    EXPECT_EQ(hosted->setupProcessing(setup), rate == 96000.0 ? kResultOk : kResultFalse);
  }
  ASSERT_EQ(hosted->setActive(true), kResultOk);
  ASSERT_EQ(hosted->setProcessing(true), kResultOk);
  EXPECT_EQ(hosted->getLatencySamples(), 4096u);
  pair.run(resonanceOverNoise(static_cast<std::size_t>(0.5 * kRate)));
  const std::vector<SpectrumPacket>& packets = pair.packets();
  ASSERT_FALSE(packets.empty());
  for (const SpectrumPacket& packet : packets) EXPECT_EQ(packet.sampleRate, 96000.0);
  EXPECT_EQ(hosted->setProcessing(false), kResultOk);
  EXPECT_EQ(hosted->setActive(false), kResultOk);
  pair.controller().releaseOwner();
}

TEST_P(ConnectedPair, APacketBuiltBeforeAnEditDoesNotRollItBack) {
  PluginPair pair(GetParam());
  Controller& controller = pair.controller();
  controller.retainOwner();
  controller.spectrumEnabled(true);
  const ParameterIndex depth = ParameterIndex::Depth;
  const float factoryDepth = controller.getRaw(depth);
  const Signals main = resonanceOverNoise(1024);
  Signals out(2, Signal(1024));

  // Four callbacks send a packet that waits for the UI thread; the user edits meanwhile.
  for (std::size_t t = 0; t < 1024; t += 256) {
    ASSERT_EQ(pair.processor().processRange(main, nullptr, out, t, 256), kResultOk);
  }
  ASSERT_TRUE(controller.editRaw(depth, -6.0f));
  const std::size_t before = pair.packets().size();
  pair.serviceUiThread();
  ASSERT_EQ(pair.packets().size(), before + 1);
  EXPECT_EQ(pair.packets().back().rawState[to_index(depth)], factoryDepth);
  EXPECT_EQ(controller.getRaw(depth), -6.0f);

  // Back to the old value: not dropped as "unchanged", it reaches the processor.
  ASSERT_TRUE(controller.editRaw(depth, factoryDepth));
  EXPECT_EQ(pair.toProcessor.count(messages::kRawEdit), 2u);
  pair.run(resonanceOverNoise(2048));
  ASSERT_GT(pair.packets().size(), before + 1);
  EXPECT_EQ(pair.packets().back().rawState[to_index(depth)], factoryDepth);
  EXPECT_EQ(pair.packets().back().editsTaken, pair.processor()->takenEditSerial());
  EXPECT_NE(pair.packets().back().editsTaken, 0u);
  EXPECT_EQ(controller.getRaw(depth), factoryDepth);
  EXPECT_EQ(pair.processor().saved()[to_index(depth)], factoryDepth);
  controller.releaseOwner();
}

// The same across the wrap of the edit serials: the processor reports the serial after the wrap
// as it got it, and a packet from before the wrap does not roll back the edit after it.
TEST_P(ConnectedPair, APacketFromBeforeTheSerialsWrapDoesNotRollBackAnEditAfterIt) {
  PluginPair pair(GetParam(), {}, 0xFFFFFFFEU);
  Controller& controller = pair.controller();
  controller.retainOwner();
  controller.spectrumEnabled(true);
  const ParameterIndex depth = ParameterIndex::Depth;
  const Signals main = resonanceOverNoise(1024);
  Signals out(2, Signal(1024));

  ASSERT_TRUE(controller.editRaw(depth, -6.0f));  // the last serial before the wrap
  for (std::size_t t = 0; t < 1024; t += 256) {
    ASSERT_EQ(pair.processor().processRange(main, nullptr, out, t, 256), kResultOk);
  }
  EXPECT_EQ(pair.processor()->takenEditSerial(), 0xFFFFFFFFU);
  ASSERT_TRUE(controller.editRaw(depth, -4.0f));  // the first after it
  const std::size_t before = pair.packets().size();
  pair.serviceUiThread();
  ASSERT_EQ(pair.packets().size(), before + 1);
  EXPECT_EQ(pair.packets().back().editsTaken, 0xFFFFFFFFU);
  EXPECT_EQ(pair.packets().back().rawState[to_index(depth)], -6.0f);
  EXPECT_EQ(controller.getRaw(depth), -4.0f);

  pair.run(resonanceOverNoise(2048));
  ASSERT_GT(pair.packets().size(), before + 1);
  EXPECT_EQ(pair.packets().back().editsTaken, 1u);
  EXPECT_EQ(pair.packets().back().rawState[to_index(depth)], -4.0f);
  EXPECT_EQ(controller.getRaw(depth), -4.0f);
  EXPECT_EQ(pair.processor().saved()[to_index(depth)], -4.0f);
  controller.releaseOwner();
}

// A project restored while a packet from before it waits for the UI thread: the controller keeps
// the restored values until the processor reports having taken the restore, then follows the
// processor again, host automation included.
TEST_P(ConnectedPair, APacketBuiltBeforeARestoreDoesNotRollItBack) {
  PluginPair pair(GetParam());
  Controller& controller = pair.controller();
  controller.retainOwner();
  controller.spectrumEnabled(true);
  const Signals main = resonanceOverNoise(1024);
  Signals out(2, Signal(1024));

  ASSERT_TRUE(controller.editRaw(ParameterIndex::Depth, -6.0f));
  for (std::size_t t = 0; t < 1024; t += 256) {
    ASSERT_EQ(pair.processor().processRange(main, nullptr, out, t, 256), kResultOk);
  }
  RawState restored = factory_raw_state();
  restored[to_index(ParameterIndex::Mix)] = 40.0f;
  ASSERT_TRUE(pair.restore(restored));
  EXPECT_EQ(pair.toProcessor.count(messages::kStateRestored), 1u);

  const std::size_t before = pair.packets().size();
  pair.serviceUiThread();
  ASSERT_EQ(pair.packets().size(), before + 1);
  EXPECT_EQ(pair.packets().back().rawState[to_index(ParameterIndex::Depth)], -6.0f);
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    EXPECT_EQ(controller.getRaw(to_parameter(i)), restored[i]) << i;
  }

  const ParameterIndex trim = ParameterIndex::Trim;
  ParameterChanges automation({ParameterQueue(id(trim), {{0, 0.25}})});
  ASSERT_EQ(pair.processor().processRange(main, nullptr, out, 0, 256, &automation), kResultOk);
  pair.run(resonanceOverNoise(2048));
  ASSERT_GT(pair.packets().size(), before + 1);
  EXPECT_EQ(pair.packets().back().editsTaken, pair.processor()->takenEditSerial());
  const float automated = pair.processor()->modelValues()[to_index(trim)];
  EXPECT_NE(automated, restored[to_index(trim)]);
  RawState expected = restored;
  expected[to_index(trim)] = automated;
  EXPECT_EQ(pair.processor()->modelValues(), expected);
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    EXPECT_EQ(controller.getRaw(to_parameter(i)), expected[i]) << i;
  }
  controller.releaseOwner();
}

TEST_P(ConnectedPair, OfflineRenderingStreamsNothing) {
  PluginPair pair(GetParam(), {.processMode = kOffline});
  EXPECT_EQ(pair.host.opened, 0);
  EXPECT_EQ(pair.toController.count("DataExchangeQueueOpened"), 0u);
  pair.controller().spectrumEnabled(true);
  pair.run(resonanceOverNoise(12000));
  EXPECT_TRUE(pair.packets().empty());
  EXPECT_EQ(pair.toController.count("DataExchange"), 0u);
  // Requested, but no queue to take a block: nothing is even filled.
  EXPECT_TRUE(pair.processor()->spectrumIsRequested());
  EXPECT_EQ(pair.processor()->spectrumSequence(), 0u);
}

TEST_P(ConnectedPair, SavedProjectRestoresInAnotherPair) {
  RawState savedValues{};
  MemoryStream component;
  MemoryStream controllerState;
  {
    PluginPair first(GetParam());
    Controller& controller = first.controller();
    for (ParameterIndex parameter :
         {ParameterIndex::Depth, ParameterIndex::Band1Freq, ParameterIndex::Mode}) {
      const std::size_t index = to_index(parameter);
      ASSERT_TRUE(controller.beginGesture(to_parameter(index)));
      ASSERT_TRUE(controller.editNormalized(to_parameter(index), 0.25));
      ASSERT_TRUE(controller.endGesture(to_parameter(index)));
    }
    first.run(resonanceOverNoise(512));
    savedValues = first.processor().saved();
    EXPECT_NE(savedValues, factory_raw_state());
    ASSERT_EQ(first.processor()->getState(&component), kResultOk);
    ASSERT_EQ(controller.getState(&controllerState), kResultOk);
  }

  PluginPair second(GetParam());
  component.seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(second.processor()->setState(&component), kResultOk);
  component.seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(second.controller().setComponentState(&component), kResultOk);
  controllerState.seek(0, IBStream::kIBSeekSet, nullptr);
  EXPECT_EQ(second.controller().setState(&controllerState), kResultOk);

  EXPECT_EQ(second.processor().saved(), savedValues);
  second.run(resonanceOverNoise(512));
  EXPECT_EQ(second.processor()->modelValues(), savedValues);
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    EXPECT_EQ(second.controller().getRaw(to_parameter(i)), savedValues[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Queue, ConnectedPair, ::testing::Bool(), queueName);

}  // namespace
}  // namespace orq::qelm::test_plugin
