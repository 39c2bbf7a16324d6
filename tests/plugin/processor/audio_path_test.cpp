// The processor's audio path without a host: routing from parameters, the delay lines against
// a core that passes its input through (bypassed, so its output is the input one window late,
// to within rounding), sidechain solo, host bypass, the band-solo filter, peaks, reset, display
// capture and the absence of allocation.
#include "plugin/processor/audio_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/composite/engine_harness.h"
#include "support/allocation_counter.h"

namespace orq::qelm {
namespace {

using test_engine::Signal;
using test_engine::Signals;

constexpr std::uint64_t kBlock = 256;
// 23 full blocks make 5888 samples, so the last segment is a short one of 112.
constexpr std::size_t kLength = 6000;  // about three windows, not a multiple of the block

// A prepared core for `channels` main channels at 48 kHz (window 2048) and a path prepared to
// match; the core is bypassed unless told otherwise.
struct Bench {
  // Declared before the path, which is constructed from it. Tests flip it between runs, and the
  // path sees the change without being prepared again.
  std::atomic<bool> capture{false};
  test_engine::Engine engine;
  AudioPath path{capture};

  // The order matters: the bypass flag and the display callback must be in the configuration
  // before prepare_core() reads it, and the path takes its delay and bin count from the geometry.
  // The callback gets the path's address as its context, so the path has to live as long as the
  // core uses it. Setup failures throw because gtest's fatal assertions cannot be used in a
  // constructor.
  explicit Bench(std::uint64_t channels, bool bypassedCore = true)
      : engine(test_engine::factory_geometry(48000.0, 0, 1, channels, kBlock)) {
    if (engine.prepare() != composite::Status::ok) throw std::runtime_error("engine");
    engine.configuration.parameters.bypass = bypassedCore;
    engine.configuration.display = &AudioPath::captureDisplayGain;
    engine.configuration.display_context = &path;
    if (engine.prepare_core() != composite::Status::ok) throw std::runtime_error("core");
    // One display gain per bin of a real transform: a transform of 4096 gives 2049.
    path.prepare(latency(), kBlock, engine.geometry.fft_size / 2 + 1);
  }

  [[nodiscard]] std::size_t latency() const {
    return static_cast<std::size_t>(engine.geometry.window_length);
  }

  // Runs main (and sidechain, when the routing reads it) through the path in segments of at most
  // kBlock samples into out, sized here unless it already has the shape; false at the first
  // refused segment.
  bool run(const AudioRouting& routing, const Signals& main, const Signals& sidechain,
           Signals& out) {
    const std::size_t length = main[0].size();
    // A buffer that already fits is reused, so a second run of the same shape allocates nothing
    // here; the allocation test depends on that.
    if (out.size() != routing.channels || out[0].size() != length) {
      out.assign(routing.channels, Signal(length, 0.0f));
    }
    for (std::size_t t = 0; t < length; t += kBlock) {
      const std::size_t n = std::min<std::size_t>(kBlock, length - t);
      // The path owns the input buffers: they are filled first, then process() consumes them.
      const AudioPath::Input in = path.input(n);
      // Both rows are written even on a mono bus. The absent one gets zeros, so nothing from the
      // previous segment is left in it.
      for (std::size_t c = 0; c < 2; ++c) {
        const bool present = c < routing.channels;
        for (std::size_t j = 0; j < n; ++j) in.main[c][j] = present ? main[c][t + j] : 0.0f;
        if (routing.useSidechain) {
          // Wiring follows the sidechain's own channel count, so a mono bus can still receive both
          // channels of a stereo sidechain.
          const bool wired = c < routing.sidechainChannels;
          for (std::size_t j = 0; j < n; ++j) {
            in.sidechain[c][j] = wired ? sidechain[c][t + j] : 0.0f;
          }
        }
      }
      std::array<std::span<float>, 2> segment{};
      for (std::size_t c = 0; c < routing.channels; ++c) {
        segment[c] = std::span<float>(out[c]).subspan(t, n);
      }
      // The output span has exactly as many channels as the routing; a different number is
      // refused.
      if (!path.process(n, routing, engine.core, std::span(segment.data(), routing.channels))) {
        return false;
      }
    }
    return true;
  }
};

// One generator runs on through the channels, so they differ from each other, while the same seed
// repeats the whole signal. Tests give main and sidechain different seeds so that a route reading
// the wrong one fails.
Signals noise(std::size_t channels, std::uint32_t seed, float amplitude = 0.5f) {
  Signals s(channels, Signal(kLength));
  test::Noise generator(seed);
  for (Signal& channel : s) {
    for (float& x : channel) x = amplitude * generator.next();
  }
  return s;
}

AudioRouting routing(std::size_t channels, std::size_t sidechainChannels = 2) {
  AudioRouting r;
  r.channels = channels;
  r.sidechainChannels = sidechainChannels;
  return r;
}

TEST(AudioRouting, FollowsOneSnapshotOfTheParameters) {
  struct Case {
    const char* name;
    std::vector<std::pair<ParameterIndex, float>> raw;
    std::uint64_t channels;
    AudioRouting expected;
  };
  // Starts from the default routing and applies one change, so a case spells out just the flags
  // that differ.
  const auto with = [](std::size_t channels, auto&& set) {
    AudioRouting r = routing(channels);
    set(r);
    return r;
  };
  // Some flags depend on more than their own parameter: mid/side is dropped on one channel,
  // sidechain solo turns on useSidechain although the Sidechain parameter keeps its factory value,
  // and band solo stays off until a node is selected.
  const Case cases[] = {
      {"factory, stereo", {}, 2, routing(2)},
      {"factory, mono", {}, 1, routing(1)},
      {"mid/side",
       {{ParameterIndex::StereoMode, 1.0f}},
       2,
       with(2, [](AudioRouting& r) { r.midSide = true; })},
      {"mid/side needs two channels", {{ParameterIndex::StereoMode, 1.0f}}, 1, routing(1)},
      {"sidechain as key",
       {{ParameterIndex::Sidechain, 1.0f}},
       2,
       with(2, [](AudioRouting& r) { r.useSidechain = true; })},
      {"sidechain solo reads the sidechain",
       {{ParameterIndex::SidechainSoloOn, 1.0f}},
       2,
       with(2, [](AudioRouting& r) { r.useSidechain = r.sidechainSolo = true; })},
      {"band solo without a node", {{ParameterIndex::BandSoloOn, 1.0f}}, 2, routing(2)},
      {"band solo on the low cut",
       {{ParameterIndex::BandSoloOn, 1.0f}, {ParameterIndex::SelectedBand, 0.0f}},
       2,
       with(2, [](AudioRouting& r) { r.bandSolo = true; })},
      {"band solo on the high cut",
       {{ParameterIndex::BandSoloOn, 1.0f}, {ParameterIndex::SelectedBand, 5.0f}},
       2,
       with(2, [](AudioRouting& r) { r.bandSolo = true; })},
      {"host bypass",
       {{ParameterIndex::HostBypass, 1.0f}},
       2,
       with(2, [](AudioRouting& r) { r.hostBypass = true; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawState s = factory_raw_state();
    // Each case overrides the factory state, so parameters it does not list keep their factory
    // values.
    for (const auto& [parameter, value] : c.raw) s[to_index(parameter)] = value;
    const AudioRouting r = audio_routing(s, c.channels, 2);
    EXPECT_EQ(r.channels, c.expected.channels);
    // The sidechain channel count is the third argument passed through, whatever the parameters
    // say.
    EXPECT_EQ(r.sidechainChannels, 2u);
    EXPECT_EQ(r.midSide, c.expected.midSide);
    EXPECT_EQ(r.useSidechain, c.expected.useSidechain);
    EXPECT_EQ(r.sidechainSolo, c.expected.sidechainSolo);
    EXPECT_EQ(r.bandSolo, c.expected.bandSolo);
    EXPECT_EQ(r.hostBypass, c.expected.hostBypass);
  }
}

// What each output sample should be: the given signals one latency late, zero before.
using Expected = std::function<float(const Signals& main, const Signals& sidechain, std::size_t c,
                                     std::size_t t)>;

TEST(AudioPath, EveryRouteIsOneLatencyLate) {
  struct Case {
    const char* name;
    std::uint64_t channels;
    AudioRouting routing;
    bool bypassedCore;
    float tolerance;  // the core's transforms and mid/side coding round; the delay lines do not
    Expected expected;
  };
  const auto main = [](const Signals& m, const Signals&, std::size_t c, std::size_t t) {
    return m[c][t];
  };
  const auto sidechain = [](const Signals&, const Signals& s, std::size_t c, std::size_t t) {
    return s[c][t];
  };
  const auto with = [](std::size_t channels, std::size_t sidechainChannels, auto&& set) {
    AudioRouting r = routing(channels, sidechainChannels);
    set(r);
    return r;
  };
  // A tolerance of 0 marks routes that must return the delayed samples bit for bit. The host
  // bypass case runs a core that is not bypassed and sets mid/side too, so an exact match shows
  // that neither reaches the output.
  const Case cases[] = {
      {"left/right", 2, routing(2), true, 2e-6f, main},
      {"mono", 1, routing(1), true, 2e-6f, main},
      {"mid/side", 2, with(2, 2, [](AudioRouting& r) { r.midSide = true; }), true, 2e-6f, main},
      {"sidechain solo", 2,
       with(2, 2, [](AudioRouting& r) { r.useSidechain = r.sidechainSolo = true; }), true, 0.0f,
       sidechain},
      {"sidechain solo in mid/side", 2,
       with(2, 2, [](AudioRouting& r) { r.useSidechain = r.sidechainSolo = r.midSide = true; }),
       true, 1e-6f, sidechain},
      {"sidechain solo of a stereo sidechain on a mono bus", 1,
       with(1, 2, [](AudioRouting& r) { r.useSidechain = r.sidechainSolo = true; }), true, 0.0f,
       [](const Signals&, const Signals& s, std::size_t, std::size_t t) {
         // The two sidechain channels are averaged, not summed: 0.5 and 0.25 give 0.375.
         return (s[0][t] + s[1][t]) * 0.5f;
       }},
      {"sidechain solo of a mono sidechain on a mono bus", 1,
       with(1, 1, [](AudioRouting& r) { r.useSidechain = r.sidechainSolo = true; }), true, 0.0f,
       sidechain},
      {"host bypass around a working core", 2,
       with(2, 2, [](AudioRouting& r) { r.hostBypass = r.midSide = true; }), false, 0.0f, main},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bench per case keeps one route's history out of the next.
    Bench bench(c.channels, c.bypassedCore);
    const Signals in = noise(2, 11);
    const Signals side = noise(2, 23, 0.25f);
    Signals out;
    ASSERT_TRUE(bench.run(c.routing, in, side, out));
    const std::size_t f = bench.latency();
    std::array<float, 2> peaks{};
    for (std::size_t ch = 0; ch < c.channels; ++ch) {
      for (std::size_t t = 0; t < kLength; ++t) {
        // With a latency of 2048, output sample 2048 must equal source sample 0, and the last one,
        // 5999, source sample 3951.
        const float expected = t < f ? 0.0f : c.expected(in, side, ch, t - f);
        ASSERT_NEAR(out[ch][t], expected, c.tolerance) << "channel " << ch << ", sample " << t;
        // Takes the maximum over the whole run, so the comparison below also requires the path to
        // hold its peaks from segment to segment.
        peaks[ch] = std::max(peaks[ch], std::fabs(out[ch][t]));
      }
    }
    // Peaks are those of the output, per channel; a mono path leaves the second at 0.
    EXPECT_EQ(bench.path.peaks(), peaks);
    // The fill count stops at the latency: 6000 samples have gone in, yet it reads 2048.
    EXPECT_EQ(bench.path.filledSamples(), f);
  }
}

// Runs noise, resets, then runs silence. Whatever a history still held would come out during the
// first 2048 samples of the second run and show up as a peak above 0.
TEST(AudioPath, ResetEmptiesTheDelayLinesAndTheDisplay) {
  // Each route reads another history: the core, the dry delay line, the key delay line.
  AudioRouting hostBypass = routing(2);
  hostBypass.hostBypass = true;
  AudioRouting sidechainSolo = routing(2);
  sidechainSolo.useSidechain = sidechainSolo.sidechainSolo = true;
  const Signals in = noise(2, 5);
  const Signals silence(2, Signal(kLength, 0.0f));
  for (const AudioRouting& r : {routing(2), hostBypass, sidechainSolo}) {
    Bench bench(2);
    Signals out;
    ASSERT_TRUE(bench.run(r, in, in, out));
    // Shows that signal did get through, without which the zero peaks below would prove nothing.
    EXPECT_GT(bench.path.peaks()[0], 0.0f);

    // The core keeps its own history and is handed to the path on each call, so it is reset
    // separately.
    bench.engine.core.reset();
    bench.path.reset();
    EXPECT_EQ(bench.path.filledSamples(), 0u);
    EXPECT_EQ(bench.path.peaks(), (std::array<float, 2>{0.0f, 0.0f}));
    ASSERT_TRUE(bench.run(r, silence, silence, out));
    EXPECT_EQ(bench.path.peaks(), (std::array<float, 2>{0.0f, 0.0f}));
  }
}

TEST(AudioPath, BandSoloFiltersTheOutputAndNeedsAValidFilter) {
  Bench bench(2);
  // With sidechain solo the filter's input is the key delay line's exact output.
  AudioRouting solo = routing(2);
  solo.bandSolo = solo.useSidechain = solo.sidechainSolo = true;
  const Signals in = noise(2, 7);
  // 9 is a value the path would not produce here, so any write to the buffer shows.
  Signal untouched(kBlock, 9.0f);
  Signal second = untouched;
  std::array<std::span<float>, 2> out{std::span<float>(untouched), std::span<float>(second)};
  const AudioPath::Input input = bench.path.input(kBlock);
  for (std::size_t c = 0; c < 2; ++c) std::copy_n(in[c].begin(), kBlock, input.main[c].begin());
  // Band solo is requested but no filter has been configured yet, so the segment is refused and
  // the output left as it was.
  EXPECT_FALSE(bench.path.process(kBlock, solo, bench.engine.core, out));
  EXPECT_EQ(untouched, Signal(kBlock, 9.0f));

  const audition_math::PostFilterControls controls{curves::InternalType::BandPass, 48000.0f,
                                                   1000.0f, 2.0f};
  ASSERT_TRUE(bench.path.audition().configure(controls));
  // Core and path start from empty histories, so the output can be compared from sample 0.
  bench.engine.core.reset();
  bench.path.reset();
  // A copy taken before the run, with the same coefficients and a state that has processed
  // nothing. It then steps alongside the path's filter as an independent reference.
  audition_math::ExplicitBiquad reference = *bench.path.audition().biquad;
  const Signals side = noise(2, 17);
  Signals filtered;
  ASSERT_TRUE(bench.run(solo, in, side, filtered));
  const std::size_t f = bench.latency();
  for (std::size_t t = 0; t < kLength; ++t) {
    for (std::size_t c = 0; c < 2; ++c) {
      // The zeros of the first 2048 samples go through the reference as well, keeping it in step
      // with the path.
      const double x = t < f ? 0.0 : static_cast<double>(side[c][t - f]);
      const auto expected = static_cast<float>(reference.process_sample(c, x));
      // Equality is exact because the reference gets the same doubles in the same order for each
      // channel and rounds to float just once, at the end.
      ASSERT_EQ(filtered[c][t], expected) << "channel " << c << ", sample " << t;
    }
  }
  // A reset clears the filter's state with the delay lines: the same input gives the same output.
  bench.engine.core.reset();
  bench.path.reset();
  Signals again;
  ASSERT_TRUE(bench.run(solo, in, side, again));
  EXPECT_EQ(again, filtered);
}

TEST(AudioPath, DisplayGainsAreKeptOnlyWhileRequested) {
  // The core must be working here: the later check for gains below 1 needs real reduction.
  Bench bench(2, false);
  const Signals in = noise(2, 3);
  Signals out;
  ASSERT_TRUE(bench.run(routing(2), in, in, out));
  EXPECT_EQ(bench.path.gainFrames(), 0u);
  // 1 is the neutral gain that the rows hold while nothing is captured.
  EXPECT_TRUE(std::ranges::all_of(bench.path.displayGain(0), [](float g) { return g == 1.0f; }));

  bench.capture = true;
  ASSERT_TRUE(bench.run(routing(2), in, in, out));
  EXPECT_GT(bench.path.gainFrames(), 0u);
  for (std::size_t c = 0; c < 2; ++c) {
    const std::span<const float> row = bench.path.displayGain(c);
    EXPECT_TRUE(std::ranges::all_of(row, [](float g) { return g >= 0.0f && g <= 1.0f; }));
    // Guards against a capture that counts frames but leaves the rows at their neutral value.
    EXPECT_TRUE(std::ranges::any_of(row, [](float g) { return g < 1.0f; }));
  }
  // Clearing puts the rows back to 1 and the frame count to 0 without a reset of the audio path.
  bench.path.clearDisplay();
  EXPECT_EQ(bench.path.gainFrames(), 0u);
  EXPECT_TRUE(std::ranges::all_of(bench.path.displayGain(1), [](float g) { return g == 1.0f; }));
}

TEST(AudioPath, ProcessingAllocatesNothing) {
  Bench bench(2, false);
  bench.capture = true;
  ASSERT_TRUE(
      bench.path.audition().configure({curves::InternalType::BandPass, 48000.0f, 1000.0f, 2.0f}));
  AudioRouting everything = routing(2);
  // Host bypass and sidechain solo stay off, so the output comes from the core and then passes
  // through the band-solo filter.
  everything.midSide = everything.useSidechain = everything.bandSolo = true;
  const Signals in = noise(2, 13);
  Signals out;
  ASSERT_TRUE(bench.run(everything, in, in, out));  // sizes `out` outside the scope
  const test::AllocationScope scope;
  ASSERT_TRUE(bench.run(everything, in, in, out));
  // Reset falls inside the counted scope, so it may not allocate either.
  bench.path.reset();
  EXPECT_EQ(scope.allocations(), 0u);
}

// Four refusals: a path that was never prepared, a segment of 257 samples where 256 is the limit,
// two outputs for a routing of one channel, and a length of 0.
TEST(AudioPath, RefusesSegmentsItWasNotPreparedFor) {
  std::atomic<bool> capture{false};
  AudioPath unprepared{capture};
  composite::PreparedAudioCore core;
  Signal sink(8, 0.0f);
  const std::span<float> out[1] = {sink};
  EXPECT_FALSE(unprepared.process(8, routing(1), core, out));

  Bench bench(1);
  EXPECT_EQ(bench.path.maxSegment(), kBlock);
  Signal longer(kBlock + 1, 0.0f);
  const std::span<float> tooLong[1] = {longer};
  EXPECT_FALSE(bench.path.process(kBlock + 1, routing(1), bench.engine.core, tooLong));
  // Both spans may share one buffer because the call is refused.
  const std::span<float> twoForMono[2] = {sink, sink};
  EXPECT_FALSE(bench.path.process(8, routing(1), bench.engine.core, twoForMono));
  EXPECT_FALSE(bench.path.process(0, routing(1), bench.engine.core, out));
}

}  // namespace
}  // namespace orq::qelm
