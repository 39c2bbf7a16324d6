// The three classes of change (full preparation, asset rebuild, parameters only), the offline
// quality choice, the band-solo filter, the display capture, and the real-time rule: process
// allocates nothing except in the re-preparation that a quality change triggers.
#include <gtest/gtest.h>

#include <limits>

#include "parameters/value_mapping.h"
#include "plugin/processor/host_doubles.h"
#include "plugin/processor/hosted_processor.h"
#include "support/allocation_counter.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// What the engine assets hold: their state's address changes only with a full preparation, their
// stored controls only with a preparation or a rebuild.
struct AssetView {
  const engine_assets::State* state;
  engine_assets::Geometry geometry;
  engine_assets::PhysicalControls controls;
  engine_assets::Nodes nodes;
};

AssetView view(HostedProcessor& hosted) {
  const engine_assets::State* s = hosted->engineAssets().state();
  return {s, s->geometry, s->controls, s->nodes};
}

class EngineUpdate : public ::testing::Test {
 protected:
  // One block of audio through the processor, with optional host parameter changes.
  tresult block(IParameterChanges* changes = nullptr) {
    return hosted.processRange(input, nullptr, output, 0, 256, changes);
  }

  HostedProcessor hosted;
  Signals input{noise(256, 1, 0.3f), noise(256, 2, 0.3f)};
  Signals output{Signal(256), Signal(256)};
};

TEST_F(EngineUpdate, DepthChangesOnlyTheCoreParameters) {
  const AssetView before = view(hosted);
  ASSERT_EQ(hosted.edit(ParameterIndex::Depth, -6.0f), kResultOk);
  ASSERT_EQ(block(), kResultOk);
  const AssetView after = view(hosted);
  EXPECT_EQ(after.state, before.state);
  EXPECT_EQ(after.controls.detection_gain, before.controls.detection_gain);
  EXPECT_FALSE(hosted->hasUnappliedChanges());
}

TEST_F(EngineUpdate, ReleaseAndNodeChangesRebuildTheAssetsInPlace) {
  const AssetView before = view(hosted);
  ASSERT_EQ(hosted.edit(ParameterIndex::Release, 5.0f), kResultOk);
  ASSERT_EQ(hosted.edit(ParameterIndex::Band2Freq, 3000.0f), kResultOk);
  ASSERT_EQ(block(), kResultOk);
  const AssetView after = view(hosted);
  EXPECT_EQ(after.state, before.state);
  EXPECT_EQ(after.geometry, before.geometry);
  EXPECT_GT(after.controls.release, before.controls.release);
  EXPECT_EQ(after.nodes[2].frequency, 3000.0f);
}

TEST_F(EngineUpdate, QualityChangesPrepareTheEngineAgain) {
  const AssetView before = view(hosted);
  const uint32 latency = hosted->getLatencySamples();
  ASSERT_EQ(hosted.edit(ParameterIndex::Oversample, 1.0f), kResultOk);
  ASSERT_EQ(block(), kResultOk);
  const AssetView after = view(hosted);
  EXPECT_NE(after.state, before.state);
  EXPECT_EQ(after.geometry.fft_size, 8192u);
  EXPECT_EQ(hosted->getLatencySamples(), latency);
  // Offline choices change nothing in real-time mode.
  ASSERT_EQ(hosted.edit(ParameterIndex::OfflineOversample, 2.0f), kResultOk);
  ASSERT_EQ(block(), kResultOk);
  EXPECT_EQ(view(hosted).state, after.state);
}

TEST(EngineQuality, OfflineRenderingUsesTheOfflineChoices) {
  RawState state = factory_raw_state();
  state[to_index(ParameterIndex::Oversample)] = 2.0f;
  state[to_index(ParameterIndex::Resolution)] = 0.0f;
  struct Case {
    float offlineOversample, offlineResolution;
    std::uint64_t fftSize;
    std::int32_t overlap;
  };
  const Case cases[] = {{3.0f, 4.0f, 16384, 2}, {1.0f, 2.0f, 8192, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offlineOversample);
    HostedProcessor hosted({.processMode = kOffline}, false);
    state[to_index(ParameterIndex::OfflineOversample)] = c.offlineOversample;
    state[to_index(ParameterIndex::OfflineResolution)] = c.offlineResolution;
    ASSERT_EQ(hosted.restore(state), kResultOk);
    hosted.start();
    EXPECT_EQ(hosted->engineAssets().state()->geometry.fft_size, c.fftSize);
    EXPECT_EQ(hosted->engineAssets().state()->geometry.overlap, c.overlap);
  }
}

TEST_F(EngineUpdate, BandSoloConfiguresTheFilterForTheSelectedNode) {
  ASSERT_EQ(hosted.edit(ParameterIndex::BandSoloOn, 1.0f), kResultOk);
  ASSERT_EQ(block(), kResultOk);
  EXPECT_FALSE(hosted->auditionFilter().biquad.has_value());  // no node selected

  ASSERT_EQ(hosted.edit(ParameterIndex::SelectedBand, 2.0f), kResultOk);
  ASSERT_EQ(hosted.edit(ParameterIndex::Band2Q, 2.5f), kResultOk);
  ASSERT_EQ(block(), kResultOk);
  const audition_math::AuditionPostFilter& filter = hosted->auditionFilter();
  ASSERT_TRUE(filter.biquad.has_value());
  EXPECT_TRUE(filter.biquad->valid);
  EXPECT_EQ(filter.last_controls.type, curves::InternalType::BandPass);
  EXPECT_EQ(filter.last_controls.frequency, 2500.0f);
  EXPECT_EQ(filter.last_controls.q, 2.5f);
  EXPECT_EQ(filter.last_controls.sample_rate, 48000.0f);
}

TEST_F(EngineUpdate, DisplayCaptureKeepsTheLowestGainWhileRequested) {
  Processor& p = *hosted;
  const std::size_t bins = p.displayGainRow(0).size();
  ASSERT_EQ(bins, 2049u);
  std::vector<float> gains(bins, 0.5f);
  // Not requested: nothing is kept.
  Processor::captureDisplayGain(&p, 0, gains.data(), bins);
  EXPECT_EQ(p.displayGainRow(0)[0], 1.0f);
  EXPECT_EQ(p.displayGainFrames(), 0u);

  TestMessage enable("ORQ.QelmCurrent.SpectrumEnable");
  enable.set("enabled", 1);
  ASSERT_EQ(p.notify(&enable), kResultOk);
  gains[7] = std::numeric_limits<float>::quiet_NaN();
  Processor::captureDisplayGain(&p, 0, gains.data(), bins);
  gains[7] = 0.25f;
  gains[8] = 0.75f;
  Processor::captureDisplayGain(&p, 0, gains.data(), bins);
  Processor::captureDisplayGain(&p, 1, gains.data(), bins);
  Processor::captureDisplayGain(&p, 2, gains.data(), bins);      // no such channel
  Processor::captureDisplayGain(&p, 1, gains.data(), bins - 1);  // wrong length
  EXPECT_EQ(p.displayGainRow(0)[0], 0.5f);
  EXPECT_EQ(p.displayGainRow(0)[7], 0.25f);  // the NaN kept the stored 1, then 0.25 came
  EXPECT_EQ(p.displayGainRow(0)[8], 0.5f);   // the lowest stays
  EXPECT_EQ(p.displayGainRow(1)[8], 0.75f);
  EXPECT_EQ(p.displayGainFrames(), 2u);  // counted on channel 0

  // The core reports real frames; processing switched on again clears what was kept.
  hosted.run({noise(4096, 3, 0.3f), noise(4096, 4, 0.3f)});
  EXPECT_GT(p.displayGainFrames(), 2u);
  ASSERT_EQ(p.setProcessing(true), kResultOk);
  EXPECT_EQ(p.displayGainFrames(), 0u);
  EXPECT_EQ(p.displayGainRow(0)[7], 1.0f);
}

TEST_F(EngineUpdate, ProcessAllocatesNothingOutsideAQualityChange) {
  // Settle first: the first blocks take the pending state.
  ASSERT_EQ(block(), kResultOk);

  const auto allocationsDuring = [&](auto&& step) {
    orq::test::AllocationScope scope;
    step();
    return scope.allocations();
  };
  EXPECT_EQ(allocationsDuring([&] {
              for (int i = 0; i < 20; ++i) ASSERT_EQ(block(), kResultOk);
            }),
            0u);

  // Parameters only, through the host's queue and through the mailboxes.
  ParameterChanges depth(
      {ParameterQueue(id(ParameterIndex::Depth), {{0, normalized(ParameterIndex::Depth, -4.0f)}})});
  ASSERT_EQ(hosted.edit(ParameterIndex::Mix, 70.0f), kResultOk);
  EXPECT_EQ(allocationsDuring([&] { ASSERT_EQ(block(&depth), kResultOk); }), 0u);

  // Node automation and a restored state that changes shapes: asset rebuilds on this thread.
  ParameterChanges node({ParameterQueue(id(ParameterIndex::Band3Freq),
                                        {{0, normalized(ParameterIndex::Band3Freq, 4200.0f)}}),
                         ParameterQueue(id(ParameterIndex::Sharpness),
                                        {{0, normalized(ParameterIndex::Sharpness, 7.0f)}})});
  EXPECT_EQ(allocationsDuring([&] { ASSERT_EQ(block(&node), kResultOk); }), 0u);
  RawState restored = factory_raw_state();
  restored[to_index(ParameterIndex::Band1Mode)] = 4.0f;
  restored[to_index(ParameterIndex::BandSoloOn)] = 1.0f;
  restored[to_index(ParameterIndex::SelectedBand)] = 1.0f;
  ASSERT_EQ(hosted.restore(restored), kResultOk);
  EXPECT_EQ(allocationsDuring([&] { ASSERT_EQ(block(), kResultOk); }), 0u);
  EXPECT_EQ(hosted->modelValues(), restored);

  // A quality change prepares the engine again, which allocates; afterwards nothing does.
  ParameterChanges quality({ParameterQueue(id(ParameterIndex::Resolution),
                                           {{0, normalized(ParameterIndex::Resolution, 3.0f)}})});
  EXPECT_GT(allocationsDuring([&] { ASSERT_EQ(block(&quality), kResultOk); }), 0u);
  EXPECT_EQ(hosted->engineAssets().state()->geometry.overlap, 16);
  EXPECT_EQ(allocationsDuring([&] {
              for (int i = 0; i < 5; ++i) ASSERT_EQ(block(), kResultOk);
            }),
            0u);
}

TEST_F(EngineUpdate, MessagesAllocateNothing) {
  // notify runs on the UI thread while audio runs; it only stores into a mailbox.
  TestMessage message("ORQ.QelmCurrent.RawEdit");
  message.set("index", 4).set("rawBits", 0x40A00000);  // Depth 5.0
  orq::test::AllocationScope scope;
  ASSERT_EQ(hosted->notify(&message), kResultOk);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(hosted.saved()[to_index(ParameterIndex::Depth)], 5.0f);
}

}  // namespace
}  // namespace orq::qelm::test_plugin
