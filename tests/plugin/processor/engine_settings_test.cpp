// Raw parameter values to engine records: geometry, physical controls, nodes, core parameters
// and the band-solo filter.
#include "plugin/processor/engine_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orq::qelm {
namespace {

using curves::InternalType;

// Takes the state by value and returns the changed copy, so the caller's state stays as it was and
// changes can be chained.
RawState with(RawState s, ParameterIndex p, float value) {
  s[to_index(p)] = value;
  return s;
}

constexpr ProcessorLayout kStereo48k{48000.0, 0, 2, 256};

// Follows one state through the whole conversion: raw values to geometry, display controls to
// scalars, scalars to physical controls, and raw values to nodes.
TEST(EngineSettings, FactoryStateAt48kHz) {
  const RawState s = factory_raw_state();
  engine_assets::Geometry g;
  ASSERT_TRUE(engine_geometry(s, kStereo48k, g));
  EXPECT_EQ(g.sample_rate, 48000.0);
  EXPECT_EQ(g.window_length, 2048u);
  EXPECT_EQ(g.fft_size, 4096u);
  // The hop is the window divided by the overlap: 2048 / 4.
  EXPECT_EQ(g.hop, 512u);
  EXPECT_EQ(g.overlap, 4);
  // fft_size / 2 + 1 at this rate.
  EXPECT_EQ(g.reference_bins, 2049.0f);
  EXPECT_EQ(g.curve_rate_factor, 4u);
  EXPECT_EQ(g.pad_factor, 2);
  EXPECT_EQ(g.channels, 2u);
  EXPECT_EQ(g.max_block, 256u);
  EXPECT_EQ(g.first_frame, 0u);

  CoreControlScalars scalars{};
  ASSERT_TRUE(transform_display_controls(display_raw_controls(s), scalars));
  // The gain in dB is 4.5 times the depth plus 49. A factory depth of 3 gives 62.5 dB, and 62.5 /
  // 20 is the exponent 3.125. The tolerance is relative because the value is above 1000.
  EXPECT_NEAR(scalars.detection_gain, std::pow(10.0f, 3.125f), 1e-5f * std::pow(10.0f, 3.125f));
  EXPECT_FLOAT_EQ(scalars.sharpness, 0.46f);
  EXPECT_FLOAT_EQ(scalars.selectivity, 0.36f);
  // The attack control runs from 0 to 10 on an exponential scale from 25 ms to 60 s, a ratio of
  // 2400. The factory setting of 1 is a tenth of the way, about 54.4 ms.
  EXPECT_NEAR(scalars.attack, 25.0 * std::pow(2400.0, 0.1), 1e-2);
  EXPECT_NEAR(scalars.release, 10.0f, 1e-5f);
  EXPECT_EQ(scalars.mix, 1.0f);

  const engine_assets::PhysicalControls c = physical_controls(s, scalars, 2);
  EXPECT_EQ(c.mode, 0u);
  EXPECT_EQ(c.link, 1.0f);
  EXPECT_EQ(c.input_gain, 1.0f);
  EXPECT_EQ(c.output_gain, 1.0f);
  // A centred balance leaves both channels at the full amount.
  EXPECT_EQ(c.amount[0], 1.0f);
  EXPECT_EQ(c.amount[1], 1.0f);
  EXPECT_FALSE(c.delta);

  const engine_assets::Nodes nodes = node_controls(s);
  // Node order is low cut, the four bands, high cut, so band n is node n.
  const InternalType types[] = {InternalType::LowCut12, InternalType::Bell,
                                InternalType::Bell,     InternalType::Bell,
                                InternalType::Bell,     InternalType::HighCut12};
  const float frequencies[] = {450.0f, 1000.0f, 2500.0f, 5000.0f, 8000.0f, 16000.0f};
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(nodes[n].enabled);
    EXPECT_EQ(nodes[n].type, types[n]);
    EXPECT_EQ(nodes[n].frequency, frequencies[n]);
    EXPECT_EQ(nodes[n].balance, 0.5f);
  }
  EXPECT_EQ(nodes[3].gain_db, 6.0f);  // Band3 Sens
  EXPECT_EQ(nodes[0].gain_db, 0.0f);  // cuts have no gain
  EXPECT_EQ(nodes[0].q, 0.707f);
}

TEST(EngineSettings, GeometryFollowsRateOversampleAndResolution) {
  struct Case {
    double rate;
    float oversample;
    float resolution;
    std::uint64_t window, fft, hop;
    std::int32_t overlap;
    float referenceBins;
  };
  // Padding is 2 shifted left by the oversample index, and overlap is 2 shifted left by the
  // resolution index. For 96 kHz with indices 2 and 3 that gives a padding of 8, so 4096 * 8 =
  // 32768, and an overlap of 16, so a hop of 256. With the doubled window of the higher rates the
  // reference bins are halved: (32768 / 2 + 1) / 2 = 8192.5.
  const Case cases[] = {
      {44100.0, 0, 0, 2048, 4096, 1024, 2, 2049.0f},
      {48000.0, 1, 2, 2048, 8192, 256, 8, 4097.0f},
      {88200.0, 0, 1, 4096, 8192, 1024, 4, 2048.5f},
      {96000.0, 2, 3, 4096, 32768, 256, 16, 8192.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    RawState s = with(factory_raw_state(), ParameterIndex::Oversample, c.oversample);
    s = with(s, ParameterIndex::Resolution, c.resolution);
    engine_assets::Geometry g;
    ASSERT_TRUE(engine_geometry(s, {c.rate, 0, 1, 64}, g));
    EXPECT_EQ(g.window_length, c.window);
    EXPECT_EQ(g.fft_size, c.fft);
    EXPECT_EQ(g.hop, c.hop);
    EXPECT_EQ(g.overlap, c.overlap);
    EXPECT_EQ(g.reference_bins, c.referenceBins);
    EXPECT_EQ(static_cast<std::uint64_t>(g.pad_factor), c.fft / c.window);
    EXPECT_EQ(g.channels, 1u);
  }
  engine_assets::Geometry untouched;
  // A marker value: a refused rate must leave the caller's geometry alone.
  untouched.hop = 77;
  // Rates have to match a supported one exactly; 47999.99 is not rounded to 48000.
  for (double rate : {22050.0, 192000.0, 0.0, 47999.99}) {
    EXPECT_FALSE(engine_geometry(factory_raw_state(), {rate, 0, 2, 256}, untouched)) << rate;
  }
  EXPECT_EQ(untouched.hop, 77u);
}

TEST(EngineSettings, OfflineRenderingUsesTheOfflineQualityUnlessSameAsRealTime) {
  RawState s = with(factory_raw_state(), ParameterIndex::Oversample, 2.0f);
  s = with(s, ParameterIndex::Resolution, 3.0f);
  // Factory offline choices are "same as real-time".
  QualityIndices q = quality_indices(s, kOfflineProcessMode);
  EXPECT_EQ(q.oversample, 2);
  EXPECT_EQ(q.resolution, 3);

  // Offline choices use the same index numbering as the real-time ones, so a raw 1 and 2 come back
  // as indices 1 and 2.
  s = with(s, ParameterIndex::OfflineOversample, 1.0f);
  s = with(s, ParameterIndex::OfflineResolution, 2.0f);
  q = quality_indices(s, kOfflineProcessMode);
  EXPECT_EQ(q.oversample, 1);
  EXPECT_EQ(q.resolution, 2);
  // Real-time and prefetch modes ignore them.
  for (std::int32_t mode : {0, 1}) {
    q = quality_indices(s, mode);
    EXPECT_EQ(q.oversample, 2);
    EXPECT_EQ(q.resolution, 3);
  }
}

TEST(EngineSettings, DisplayControlsRangesAndFormulas) {
  const DisplayRawControls base{3.0f, 4.6f, 3.6f, 1.0f, 0.0f, 100.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    DisplayRawControls raw;
    bool accepted;
  };
  // Values on a limit are accepted and those just past it refused. Negative zero counts as zero
  // since the two compare equal, while NaN and infinity are refused.
  const Case cases[] = {
      {"factory", base, true},
      {"sharpness 10", {3.0f, 10.0f, 3.6f, 1.0f, 0.0f, 100.0f}, true},
      {"sharpness 10.5", {3.0f, 10.5f, 3.6f, 1.0f, 0.0f, 100.0f}, false},
      {"depth -18", {-18.0f, 4.6f, 3.6f, 1.0f, 0.0f, 100.0f}, true},
      {"depth 18.5", {18.5f, 4.6f, 3.6f, 1.0f, 0.0f, 100.0f}, false},
      {"selectivity -0.1", {3.0f, 4.6f, -0.1f, 1.0f, 0.0f, 100.0f}, false},
      {"attack NaN", {3.0f, 4.6f, 3.6f, nan, 0.0f, 100.0f}, false},
      {"release 10", {3.0f, 4.6f, 3.6f, 1.0f, 10.0f, 100.0f}, true},
      {"release inf", {3.0f, 4.6f, 3.6f, 1.0f, inf, 100.0f}, false},
      {"mix 100.5", {3.0f, 4.6f, 3.6f, 1.0f, 0.0f, 100.5f}, false},
      {"mix -0", {3.0f, 4.6f, 3.6f, 1.0f, 0.0f, -0.0f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -1 in the fields shows whether a refused call wrote to the record.
    CoreControlScalars out{-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(transform_display_controls(c.raw, out), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(out.detection_gain, -1.0f);
    }
  }

  // The time ranges' ends: 25 ms ... 60 s attack, 10 ms ... 30 s release.
  CoreControlScalars out{};
  // Each control sits at one end of its range. An attack of 10 gives 25 * 2400 = 60000 ms. The
  // lowest depth gives 4.5 * -18 + 49 = -32 dB, a gain of about 0.025.
  ASSERT_TRUE(transform_display_controls({-18.0f, 0.0f, 10.0f, 10.0f, 10.0f, 0.0f}, out));
  EXPECT_NEAR(out.attack, 60000.0f, 1.0f);
  EXPECT_NEAR(out.release, 30000.0f, 1.0f);
  EXPECT_NEAR(out.detection_gain, std::pow(10.0f, (4.5f * -18.0f + 49.0f) / 20.0f), 1e-4f);
  EXPECT_EQ(out.selectivity, 1.0f);
  EXPECT_EQ(out.mix, 0.0f);
}

TEST(EngineSettings, StereoBalanceSplitsTheAmountInStereoOnly) {
  CoreControlScalars scalars{};
  ASSERT_TRUE(transform_display_controls(display_raw_controls(factory_raw_state()), scalars));
  // Off centre, one channel keeps the full amount and the other is scaled by twice the distance
  // from its end: 0.25 * 2 = 0.5 on the right. With one channel there is nothing to balance and
  // both entries stay at 1.
  const RawState left = with(factory_raw_state(), ParameterIndex::StereoBalance, 0.25f);
  const engine_assets::PhysicalControls stereo = physical_controls(left, scalars, 2);
  EXPECT_EQ(stereo.amount[0], 1.0f);
  EXPECT_EQ(stereo.amount[1], 0.5f);
  const engine_assets::PhysicalControls mono = physical_controls(left, scalars, 1);
  EXPECT_EQ(mono.amount[0], 1.0f);
  EXPECT_EQ(mono.amount[1], 1.0f);

  // Trim drives the output gain and InputTrim the input gain. They have different signs here so
  // that swapping them would fail: +6 dB is about 1.995 and -12 dB about 0.251.
  RawState trims = with(factory_raw_state(), ParameterIndex::Trim, 6.0f);
  trims = with(trims, ParameterIndex::InputTrim, -12.0f);
  trims = with(trims, ParameterIndex::Mode, 1.0f);
  trims = with(trims, ParameterIndex::Delta, 1.0f);
  trims = with(trims, ParameterIndex::StereoLink, 40.0f);
  const engine_assets::PhysicalControls c = physical_controls(trims, scalars, 2);
  EXPECT_NEAR(c.output_gain, std::pow(10.0f, 6.0f / 20.0f), 1e-5f);
  EXPECT_NEAR(c.input_gain, std::pow(10.0f, -12.0f / 20.0f), 1e-6f);
  EXPECT_EQ(c.mode, 1u);
  EXPECT_TRUE(c.delta);
  EXPECT_FLOAT_EQ(c.link, 0.4f);
}

TEST(EngineSettings, NodeShapesFromSlopesAndBandModes) {
  RawState s = factory_raw_state();
  // Slopes are raw indices, not dB: 3 selects the 48 shape and 0 the 6 shape.
  s = with(s, ParameterIndex::LowCutSlope, 3.0f);
  s = with(s, ParameterIndex::HighCutSlope, 0.0f);
  s = with(s, ParameterIndex::HighCutOn, 0.0f);
  s = with(s, ParameterIndex::Band1Mode, 0.0f);
  s = with(s, ParameterIndex::Band2Mode, 3.0f);
  s = with(s, ParameterIndex::Band3Mode, 4.0f);
  s = with(s, ParameterIndex::Band4Mode, 5.0f);
  s = with(s, ParameterIndex::Band4Sens, -7.5f);
  s = with(s, ParameterIndex::Band4Q, 2.5f);
  const engine_assets::Nodes nodes = node_controls(s);
  EXPECT_EQ(nodes[0].type, InternalType::LowCut48);
  EXPECT_EQ(nodes[1].type, InternalType::LowShelf);
  EXPECT_EQ(nodes[2].type, InternalType::HighShelf);
  EXPECT_EQ(nodes[3].type, InternalType::BandReject);
  EXPECT_EQ(nodes[4].type, InternalType::Tilt);
  EXPECT_EQ(nodes[4].gain_db, -7.5f);
  EXPECT_EQ(nodes[4].q, 2.5f);
  EXPECT_EQ(nodes[5].type, InternalType::HighCut6);
  // A node that is switched off still gets its type, as the check above shows.
  EXPECT_FALSE(nodes[5].enabled);
}

TEST(EngineSettings, CoreParametersAndTheBandSoloOverride) {
  CoreControlScalars scalars{};
  RawState s = with(factory_raw_state(), ParameterIndex::Mix, 40.0f);
  s = with(s, ParameterIndex::Bypass, 1.0f);
  ASSERT_TRUE(transform_display_controls(display_raw_controls(s), scalars));
  // Computed before band solo is switched on and not refreshed later, so the override below has to
  // come from the raw state given to core_parameters().
  const engine_assets::PhysicalControls controls = physical_controls(s, scalars, 2);

  composite::Parameters p = core_parameters(s, controls);
  EXPECT_FLOAT_EQ(p.mix, 0.4f);
  EXPECT_TRUE(p.bypass);
  EXPECT_FALSE(p.delta);
  EXPECT_EQ(p.detection_gain, controls.detection_gain);

  // Band solo without a selected node changes nothing.
  s = with(s, ParameterIndex::BandSoloOn, 1.0f);
  p = core_parameters(s, controls);
  EXPECT_TRUE(p.bypass);
  EXPECT_FLOAT_EQ(p.mix, 0.4f);

  // With a node selected the override wins over the state's own settings: mix goes from 0.4 to 1,
  // delta turns on and bypass turns off, though the state still asks for a mix of 40 and bypass.
  s = with(s, ParameterIndex::SelectedBand, 2.0f);
  p = core_parameters(s, controls);
  EXPECT_EQ(p.mix, 1.0f);
  EXPECT_TRUE(p.delta);
  EXPECT_FALSE(p.bypass);
}

TEST(EngineSettings, AuditionFilterPerSelectedNode) {
  struct Case {
    float selected;
    float bandMode;  // of the selected band, when it is one
    AuditionRequest request;
    InternalType type;
    float frequency;
    float q;
  };
  // Factory: low cut 450 Hz, band 2 at 2500 Hz with q 1, high cut 16 kHz.
  const Case cases[] = {
      {-1.0f, 1.0f, AuditionRequest::inactive, InternalType::Bell, 0, 0},
      {0.0f, 1.0f, AuditionRequest::configure, InternalType::LowCut24, 450.0f, 0.707f},
      {5.0f, 1.0f, AuditionRequest::configure, InternalType::HighCut24, 16000.0f, 0.707f},
      {2.0f, 1.0f, AuditionRequest::configure, InternalType::BandPass, 2500.0f, 1.0f},
      {2.0f, 0.0f, AuditionRequest::configure, InternalType::HighCut24, 2500.0f, 0.707f},
      {2.0f, 3.0f, AuditionRequest::configure, InternalType::LowCut24, 2500.0f, 0.707f},
      {2.0f, 4.0f, AuditionRequest::configure, InternalType::BandPass, 2500.0f, 1.0f},
      {2.0f, 5.0f, AuditionRequest::configure, InternalType::BandPass, 2500.0f, 1.0f},
      {2.0f, 6.0f, AuditionRequest::refused, InternalType::Bell, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "band " << c.selected << " mode " << c.bandMode);
    RawState s = with(factory_raw_state(), ParameterIndex::BandSoloOn, 1.0f);
    s = with(s, ParameterIndex::SelectedBand, c.selected);
    // Written in every case, but it affects the result just where band 2 is selected.
    s = with(s, ParameterIndex::Band2Mode, c.bandMode);
    audition_math::PostFilterControls out{};
    ASSERT_EQ(audition_controls(s, 48000.0, out), c.request);
    // The other two results promise no filter, so `out` is not examined.
    if (c.request != AuditionRequest::configure) continue;
    EXPECT_EQ(out.type, c.type);
    EXPECT_EQ(out.frequency, c.frequency);
    EXPECT_EQ(out.q, c.q);
    EXPECT_EQ(out.sample_rate, 48000.0f);
  }
  // Band solo off: nothing to do whatever is selected.
  audition_math::PostFilterControls out{};
  EXPECT_EQ(audition_controls(with(factory_raw_state(), ParameterIndex::SelectedBand, 3.0f),
                              48000.0, out),
            AuditionRequest::inactive);
}

}  // namespace
}  // namespace orq::qelm
