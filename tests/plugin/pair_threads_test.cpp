// Processor and controller under a host's real concurrency: while an audio thread processes
// without pause (with host automation in some blocks), the UI thread edits in the editor (raw edits
// through the controller to the processor, now and then a quality setting that re-prepares the
// engine on the audio thread), restores projects into both sides, saves the processor's state,
// asks for the latency, and delivers the spectrum packets that the audio thread fills (the queue's
// message form, sent on flush). Runs under ThreadSanitizer in the test command.
//
// Every block must succeed; every saved state must decode; every packet the controller receives
// must be valid; once the audio thread stops and a last packet has gone through, processor and
// controller both hold exactly what the UI thread last set.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "parameters/state_stream.h"
#include "plugin/processor/host_doubles.h"
#include "plugin/plugin_pair.h"
#include "public.sdk/source/common/memorystream.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct Range {
  ParameterIndex parameter;
  float low, high;
};

// Parameters-only changes, node changes that rebuild the tables, and quality settings that
// re-prepare the engine on the audio thread.
constexpr Range kEdited[] = {
    {ParameterIndex::Depth, -18.0f, 18.0f},      {ParameterIndex::Mix, 0.0f, 100.0f},
    {ParameterIndex::StereoLink, 0.0f, 100.0f},  {ParameterIndex::InputTrim, -24.0f, 24.0f},
    {ParameterIndex::Band2Freq, 20.0f, 20000.0f}, {ParameterIndex::Sharpness, 0.0f, 10.0f},
    {ParameterIndex::Mode, 0.0f, 1.0f},
};

// The host's automation on the audio thread touches parameters the UI thread leaves alone.
constexpr ParameterIndex kAutomated[] = {ParameterIndex::Trim, ParameterIndex::StereoBalance};

RawState controllerState(Controller& controller) {
  MemoryStream stream;
  EXPECT_EQ(controller.getState(&stream), kResultOk);
  stream.seek(0, IBStream::kIBSeekSet, nullptr);
  RawState state{};
  EXPECT_TRUE(decode_state(&stream, state));
  return state;
}

TEST(PairUnderLoad, EditsRestoresAndPacketsWhileAudioRuns) {
  PluginPair pair(false, {.sampleRate = 48000.0, .maxBlock = 256});
  pair.controller().spectrumEnabled(true);
  HostedProcessor& hosted = pair.processor();
  const Signals input = {noise(256, 41, 0.3f), noise(256, 42, 0.3f)};

  std::atomic<bool> stop{false};
  std::atomic<int> failedBlocks{0};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    Signals output(2, Signal(256));
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    while (!stop.load()) {
      std::vector<ParameterQueue> queues;
      if (blocks.load() % 4 == 0) {
        const ParameterIndex p = kAutomated[random() % std::size(kAutomated)];
        queues.emplace_back(id(p), std::vector<ParameterQueue::Point>{{0, unit(random)}});
      }
      ParameterChanges changes(std::move(queues));
      if (hosted.processRange(input, nullptr, output, 0, 256, &changes) != kResultOk) {
        ++failedBlocks;
      }
      ++blocks;
    }
  });

  std::mt19937 random(13);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto valueOf = [&](const Range& r) {
    const float v = r.low + (r.high - r.low) * unit(random);
    return parameter_descriptor(to_index(r.parameter)).step > 0.0f ? std::round(v) : v;
  };

  RawState expected = factory_raw_state();
  std::size_t packets = 0;
  std::size_t invalidPackets = 0;
  std::size_t undecodable = 0;
  std::size_t badLatency = 0;
  constexpr int kRounds = 600;
  constexpr int kBlocks = 200;
  int round = 0;
  for (; round < kRounds || blocks.load() < kBlocks; ++round) {
    if (round % 9 == 0) {
      RawState restored = factory_raw_state();
      const Range& r = kEdited[random() % std::size(kEdited)];
      restored[to_index(r.parameter)] = valueOf(r);
      ASSERT_TRUE(pair.restore(restored));
      expected = restored;
    } else if (round % 50 == 25) {
      // A quality change: the audio thread re-prepares while this thread keeps reading.
      const ParameterIndex quality =
          round % 100 == 25 ? ParameterIndex::Oversample : ParameterIndex::Resolution;
      const float value = static_cast<float>((round / 100) % 2);
      ASSERT_TRUE(pair.controller().editRaw(quality, value));
      expected[to_index(quality)] = value;
    } else {
      const Range& r = kEdited[random() % std::size(kEdited)];
      const float value = valueOf(r);
      ASSERT_TRUE(pair.controller().editRaw(r.parameter, value));
      expected[to_index(r.parameter)] = value;
    }

    // The audio thread keeps sending, so this turn takes what is there and does not wait.
    pair.pumpUiThread();
    const std::vector<SpectrumPacket>& received = pair.toController.packets;
    for (; packets < received.size(); ++packets) {
      if (!valid_spectrum_packet(received[packets])) ++invalidPackets;
    }
    pair.toController.ids.clear();
    pair.toProcessor.ids.clear();
    pair.handler.calls.clear();

    MemoryStream stream;
    RawState saved{};
    if (hosted->getState(&stream) != kResultOk ||
        (stream.seek(0, IBStream::kIBSeekSet, nullptr), !decode_state(&stream, saved))) {
      ++undecodable;
    }
    const uint32 latency = hosted->getLatencySamples();
    if (latency != 2048) ++badLatency;
    // On a busy machine, leave the audio thread its share; once the rounds are done, wait for it.
    if (round < kRounds) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  audio.join();
  std::printf("[ measured ] %d audio blocks while the UI thread ran %d rounds; %zu packets\n",
              blocks.load(), round, packets);

  EXPECT_EQ(failedBlocks.load(), 0);
  EXPECT_EQ(undecodable, 0u);
  EXPECT_EQ(badLatency, 0u);
  EXPECT_EQ(invalidPackets, 0u);
  EXPECT_GT(packets, 0u);

  // The processor takes what is left; its next packet brings the controller along.
  const Signals silence(2, Signal(256, 0.0f));
  Signals output(2, Signal(256));
  for (int k = 0; k < 8; ++k) {
    ASSERT_EQ(hosted.processRange(silence, nullptr, output, 0, 256), kResultOk);
  }
  pair.serviceUiThread();
  RawState model = hosted->modelValues();
  for (const ParameterIndex p : kAutomated) model[to_index(p)] = expected[to_index(p)];
  EXPECT_EQ(model, expected);
  RawState followed = controllerState(pair.controller());
  for (const ParameterIndex p : kAutomated) followed[to_index(p)] = expected[to_index(p)];
  EXPECT_EQ(followed, expected);
}

}  // namespace
}  // namespace orq::qelm::test_plugin
