// The lock-free exchange under load: while an audio thread processes without pause, the UI thread
// restores states, sends raw edits and saves the state in a loop. Every saved state must decode
// and be exactly what was posted so far; the audio thread must never fail a block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "plugin/processor/hosted_processor.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;

struct Range {
  ParameterIndex parameter;
  float low, high;
};

// Parameters-only changes, and two that rebuild the assets on the audio thread.
constexpr Range kEdited[] = {
    {ParameterIndex::Depth, -18.0f, 18.0f},     {ParameterIndex::Mix, 0.0f, 100.0f},
    {ParameterIndex::Trim, 0.0f, 18.0f},        {ParameterIndex::StereoLink, 0.0f, 100.0f},
    {ParameterIndex::InputTrim, -24.0f, 24.0f}, {ParameterIndex::StereoBalance, 0.0f, 1.0f},
    {ParameterIndex::Release, 0.0f, 10.0f},     {ParameterIndex::Band2Freq, 20.0f, 20000.0f},
};

TEST(ExchangeUnderLoad, SavedStatesAreExactlyWhatWasPostedWhileAudioRuns) {
  HostedProcessor hosted({.sampleRate = 48000.0, .maxBlock = 256});
  const Signals input = {noise(256, 31, 0.3f), noise(256, 32, 0.3f)};

  std::atomic<bool> stop{false};
  std::atomic<int> failedBlocks{0};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    Signals output(2, Signal(256));
    while (!stop.load()) {
      if (hosted.processRange(input, nullptr, output, 0, 256) != kResultOk) ++failedBlocks;
      ++blocks;
    }
  });

  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kEdited) - 1);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto valueOf = [&](const Range& r) { return r.low + (r.high - r.low) * unit(random); };

  RawState expected = factory_raw_state();
  int mismatches = 0;
  // Rounds go on until the audio thread has run enough blocks alongside them.
  constexpr int kRounds = 3000;
  constexpr int kBlocks = 300;
  int round = 0;
  for (; (round < kRounds || blocks.load() < kBlocks) && mismatches == 0; ++round) {
    if (round % 5 == 0) {
      RawState restored = factory_raw_state();
      for (int k = 0; k < 3; ++k) {
        const Range& r = kEdited[pick(random)];
        restored[to_index(r.parameter)] = valueOf(r);
      }
      ASSERT_EQ(hosted.restore(restored), kResultOk);
      expected = restored;
    } else {
      const Range& r = kEdited[pick(random)];
      const float value = valueOf(r);
      ASSERT_EQ(hosted.edit(r.parameter, value), kResultOk);
      expected[to_index(r.parameter)] = value;
    }
    const RawState saved = hosted.saved();  // decodes, so it is a valid state
    if (saved != expected) ++mismatches;
    std::this_thread::yield();  // on a busy machine, leave the audio thread its share
  }
  std::printf("[ measured ] %d audio blocks while the UI thread ran %d rounds\n", blocks.load(),
              round);
  stop.store(true);
  audio.join();

  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(failedBlocks.load(), 0);
  // Once the owner takes what is left, its model is the last expected state.
  ASSERT_EQ(hosted.flush(), kResultOk);
  EXPECT_EQ(hosted->modelValues(), expected);
  EXPECT_EQ(hosted.saved(), expected);
}

TEST(ExchangeUnderLoad, LatencyAndStateAreReadWhileQualityChangesRebuildTheEngine) {
  // Every quality edit makes the audio thread prepare the engine again; the host reads latency
  // and state from its own thread meanwhile.
  HostedProcessor hosted({.sampleRate = 48000.0, .maxBlock = 256});
  const Signals input = {noise(256, 33, 0.3f), noise(256, 34, 0.3f)};

  std::atomic<bool> stop{false};
  std::atomic<int> failedBlocks{0};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    Signals output(2, Signal(256));
    while (!stop.load()) {
      if (hosted.processRange(input, nullptr, output, 0, 256) != kResultOk) ++failedBlocks;
      ++blocks;
    }
  });

  constexpr int kQualityEdits = 12;  // every pair of Oversample and Resolution once
  int wrongLatency = 0;
  int reads = 0;
  for (int edit = 0; edit < kQualityEdits; ++edit) {
    ASSERT_EQ(hosted.edit(ParameterIndex::Oversample, static_cast<float>(edit % 3)), kResultOk);
    ASSERT_EQ(hosted.edit(ParameterIndex::Resolution, static_cast<float>(edit % 4)), kResultOk);
    // Read until the audio thread has run a few blocks with this quality.
    const int until = blocks.load() + 2;
    while (blocks.load() < until) {
      if (hosted->getLatencySamples() != 2048u) ++wrongLatency;
      const RawState saved = hosted.saved();  // decodes, so it is a valid state
      EXPECT_EQ(saved[to_index(ParameterIndex::Oversample)], static_cast<float>(edit % 3));
      ++reads;
      std::this_thread::yield();
    }
  }
  std::printf("[ measured ] %d audio blocks, %d reads of latency and state\n", blocks.load(),
              reads);
  stop.store(true);
  audio.join();

  EXPECT_EQ(wrongLatency, 0);
  EXPECT_EQ(failedBlocks.load(), 0);
}

}  // namespace
}  // namespace orq::qelm::test_plugin
