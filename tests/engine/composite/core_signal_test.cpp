// The core on real signals, with tables built by the engine assets from factory settings at
// 48 kHz: 2048-sample window, 4096-point transform, hop 512, two blur passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/composite/engine_harness.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
// Set where the SSE control register can be read; the flush-to-zero test at the end is compiled
// under this condition.
#define ORQ_TEST_MXCSR 1
#endif

namespace orq::qelm::test_engine {
namespace {

using composite::Status;

constexpr double kRate = 48000.0;
// Equals the window length: output sample t belongs to input sample t - 2048.
constexpr std::size_t kLatency = 2048;
constexpr std::size_t kHop = 512;
// The grid spacing is 48000 / 4096 = 11.71875 Hz, and 3000 / 11.71875 is exactly 256, so the sine
// falls on a bin and not between two.
constexpr std::size_t kSineBin = 256;  // 3 kHz on the core's 4096-point grid
constexpr std::size_t kHalfSecond = 24000;

// Sums in double so that long signals lose no precision. The span must not be empty, since the
// mean would then be 0 / 0.
double rms(std::span<const float> s) {
  double sum = 0.0;
  for (const float v : s) sum += static_cast<double>(v) * static_cast<double>(v);
  return std::sqrt(sum / static_cast<double>(s.size()));
}

// Largest |out[t] - in[t - latency]| over t in [latency, size).
float delayed_difference(const Signal& in, const Signal& out) {
  float worst = 0.0f;
  // Starting at the latency keeps the unsigned index t - kLatency from wrapping around. Both
  // signals must have the same length.
  for (std::size_t t = kLatency; t < out.size(); ++t) {
    worst = std::max(worst, std::abs(out[t] - in[t - kLatency]));
  }
  return worst;
}

// Pink-ish noise with a steady 3 kHz sine 20 dB above the noise in the core's 2048-sample
// analysis bin.
Signal noise_and_sine(std::size_t length, std::uint64_t seed) {
  const Signal noise = pink_noise(length, seed, 0.5f);
  // With 2048-point segments a bin is 23.4 Hz wide and 3 kHz is bin 128; bins 120 to 136 are the
  // 17 around it.
  const std::vector<double> p = power_spectrum(noise, 0, length, 2048);
  const double noise_in_bin = band_power(p, 120, 136) / 17.0;
  // The square root turns mean power into magnitude, and the factor 10 is 20 dB in amplitude.
  // Dividing by 512 converts bin magnitude into sine amplitude: a mean noise power of 4 gives 10 *
  // 2 / 512, about 0.039.
  const auto amplitude = static_cast<float>(10.0 * std::sqrt(noise_in_bin) / 512.0);
  return plus_sine(noise, 3000.0, amplitude, kRate);
}

// Two different channels of noise and sine.
Signals stereo_test_signal(std::size_t length) {
  // The seeds make the noise differ, and the sine level follows the noise of its own channel.
  return Signals{noise_and_sine(length, 1), noise_and_sine(length, 2)};
}

TEST(CoreSignalTest, SteadySineIsSuppressedWhileNoiseAnOctaveAwayIsKept) {
  constexpr std::size_t kLength = 3 * 48000;
  const Signals in{noise_and_sine(kLength, 1)};
  struct Case {
    const char* name;
    std::uint32_t mode;
    double sine_at_most;  // dB
  };
  // Hard mode has to remove clearly more of the sine than soft mode, hence the lower limit.
  for (const Case& c : {Case{"soft (factory)", 0, -2.5}, Case{"hard", 1, -6.0}}) {
    SCOPED_TRACE(c.name);
    engine_assets::PhysicalControls controls = factory_controls();
    controls.mode = c.mode;
    // The input has a single channel, so the geometry is built for one channel instead of the
    // default two.
    Engine engine(factory_geometry(kRate, 0, 1, 1), controls);
    ASSERT_EQ(engine.prepare(), Status::ok);
    Signals out = silent_like(in);
    ASSERT_EQ(engine.run(in, in, out, 0, kLength), Status::ok);

    // Compare the settled second half of the output with the input it came from.
    const std::size_t begin = kLength / 2, length = kLength / 2 - kLatency;
    // The input section starts one latency earlier than the output section, so both hold the same
    // piece of the signal. The length is shortened by the latency, which keeps the sections inside
    // the buffers.
    const std::vector<double> before = power_spectrum(in[0], begin - kLatency, length);
    const std::vector<double> after = power_spectrum(out[0], begin, length);
    // These bins are 48000 / 8192 = 5.86 Hz wide, half the core's spacing: 3 kHz is bin 512, 1.5
    // kHz is bin 256 and 6 kHz is bin 1024. The bands are centred on those.
    const double sine = decibels(band_power(after, 510, 514) / band_power(before, 510, 514));
    const double below = decibels(band_power(after, 240, 272) / band_power(before, 240, 272));
    const double above = decibels(band_power(after, 992, 1056) / band_power(before, 992, 1056));
    std::printf("%s: 3 kHz sine %+.2f dB, noise at 1.5 kHz %+.2f dB, at 6 kHz %+.2f dB\n", c.name,
                sine, below, above);
    EXPECT_LT(sine, c.sine_at_most);
    // The noise an octave away moves by less than a third as much as the sine.
    EXPECT_LT(std::abs(below), std::abs(sine) / 3.0);
    EXPECT_LT(std::abs(above), std::abs(sine) / 3.0);
    EXPECT_TRUE(engine.display.every_gain_in_unit_interval);
    // The display uses the core's own grid, where the same sine is bin 256.
    EXPECT_LT(engine.display.last[0][kSineBin], 0.8f);
  }
}

TEST(CoreSignalTest, BypassDelaysTheInputExactlyAndStillReportsGains) {
  constexpr std::size_t kLength = 2 * kHalfSecond;
  Engine engine;
  ASSERT_EQ(engine.prepare(), Status::ok);
  // Bypass is set between the full preparation and a second one of the core alone, so the core
  // starts out bypassed instead of switching during the run.
  engine.configuration.parameters.bypass = true;
  ASSERT_EQ(engine.prepare_core(), Status::ok);
  const Signals in = stereo_test_signal(kLength);
  Signals out = silent_like(in);
  ASSERT_EQ(engine.run(in, in, out, 0, kLength), Status::ok);

  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_LT(delayed_difference(in[c], out[c]), 2e-6f) << c;
    // Nothing of the input can appear before the latency has passed, so the start must be
    // practically silent.
    for (std::size_t t = 0; t < kLatency; ++t) ASSERT_LT(std::abs(out[c][t]), 1e-6f) << t;
  }
  // Rounded up because a hop that has begun already has its frame: 48000 / 512 = 93.75 gives 94
  // frames.
  const std::uint64_t frames = (kLength + kHop - 1) / kHop;
  EXPECT_EQ(engine.display.calls[0], frames);
  EXPECT_EQ(engine.display.calls[1], frames);
  EXPECT_EQ(engine.display.wrong_count, 0u);
  // The output is the plain input, yet the reported gains still dip at the sine: detection keeps
  // running in bypass.
  EXPECT_LT(engine.display.last[0][kSineBin], 0.8f);
  EXPECT_LT(engine.display.last[1][kSineBin], 0.8f);
}

TEST(CoreSignalTest, SilenceGivesUnityGainsAndGainsSettleBackToExactlyOne) {
  Engine engine;
  ASSERT_EQ(engine.prepare(), Status::ok);
  const Signals silence(2, Signal(kHalfSecond, 0.0f));
  // Filled with ones, so the comparison with silence also proves that the run wrote the whole
  // buffer.
  Signals out(2, Signal(kHalfSecond, 1.0f));
  ASSERT_EQ(engine.run(silence, silence, out, 0, kHalfSecond), Status::ok);
  // Half a second holds 47 frames, so the check on the gains below covers real frames and is not
  // met by an idle display.
  EXPECT_GT(engine.display.calls[0], 40u);
  EXPECT_EQ(engine.display.gains_below_one, 0u);
  EXPECT_EQ(out, silence);

  const Signals loud = stereo_test_signal(kHalfSecond);
  ASSERT_EQ(engine.run(loud, loud, out, 0, kHalfSecond), Status::ok);
  // Without a reduction here, the return to one that follows would prove nothing.
  ASSERT_GT(engine.display.gains_below_one, 0u);
  std::size_t settled = 0;
  // Up to six half-second stretches of silence, stopping at the first that ends with unity gains.
  // The range passed to run selects samples in the buffers; the core carries its history on from
  // one call to the next.
  for (int i = 0; i < 6 && settled == 0; ++i) {
    ASSERT_EQ(engine.run(silence, silence, out, 0, kHalfSecond), Status::ok);
    const bool unity =
        std::all_of(engine.display.last.begin(), engine.display.last.end(), [](const Signal& g) {
          // The comparison with 1 is exact on purpose: the release has to arrive at one, not
          // merely approach it.
          return std::all_of(g.begin(), g.end(), [](float v) { return v == 1.0f; });
        });
    // Counted from 1, so that 0 still means the gains have not settled.
    if (unity) settled = static_cast<std::size_t>(i + 1);
  }
  EXPECT_NE(settled, 0u) << "gains did not return to exactly 1 within 3 s of silence";
}

TEST(CoreSignalTest, AmountZeroGivesExactlyUnityGainsAndAnUnchangedSignal) {
  Engine engine;
  engine.controls.amount = {0.0f, 0.0f};
  ASSERT_EQ(engine.prepare(), Status::ok);
  const Signals in = stereo_test_signal(kHalfSecond);
  Signals out = silent_like(in);
  ASSERT_EQ(engine.run(in, in, out, 0, kHalfSecond), Status::ok);
  EXPECT_GT(engine.display.calls[1], 40u);
  // The input is the same kind of signal that is reduced in the other tests, so it is the zero
  // amount that holds the gains at one.
  EXPECT_EQ(engine.display.gains_below_one, 0u);
  EXPECT_LT(delayed_difference(in[0], out[0]), 1e-4f);
  EXPECT_LT(delayed_difference(in[1], out[1]), 1e-4f);
}

TEST(CoreSignalTest, DeltaAndMixBlendTheRemovedPart) {
  const Signals in = stereo_test_signal(kHalfSecond);

  // Delta at full mix with unity gains: the filter is 1 - (0.999 + 0.001), nothing is removed.
  Engine delta;
  delta.controls.amount = {0.0f, 0.0f};
  delta.controls.delta = true;
  ASSERT_EQ(delta.prepare(), Status::ok);
  Signals removed = silent_like(in);
  ASSERT_EQ(delta.run(in, in, removed, 0, kHalfSecond), Status::ok);
  // The limit corresponds to 80 dB below the input, leaving room for rounding in the transforms.
  EXPECT_LT(rms(removed[0]), 1e-4 * rms(in[0]));
  EXPECT_LT(rms(removed[1]), 1e-4 * rms(in[1]));

  // Mix 0 with real gains: the curve stays within 1 ... 1.001.
  Engine dry;
  dry.controls.mix = 0.0f;
  ASSERT_EQ(dry.prepare(), Status::ok);
  Signals out = silent_like(in);
  ASSERT_EQ(dry.run(in, in, out, 0, kHalfSecond), Status::ok);
  // Shows that detection did reduce some gains, so the near-unchanged output is due to the mix and
  // not to an idle detector.
  EXPECT_GT(dry.display.gains_below_one, 0u);
  for (std::size_t c = 0; c < 2; ++c) {
    Signal difference(kHalfSecond - kLatency);
    for (std::size_t t = kLatency; t < kHalfSecond; ++t) {
      difference[t - kLatency] = out[c][t] - in[c][t - kLatency];
    }
    // A curve between 1 and 1.001 changes the signal by at most about one thousandth of its level;
    // the limit allows twice that.
    EXPECT_LT(rms(difference), 2e-3 * rms(in[c])) << c;
  }

  // Delta with real gains at full mix outputs what the plain path takes away.
  Engine plain, removing;
  // Two engines get the same input and differ only in the delta setting, so their detection
  // histories stay comparable.
  removing.controls.delta = true;
  ASSERT_EQ(plain.prepare(), Status::ok);
  ASSERT_EQ(removing.prepare(), Status::ok);
  Signals kept = silent_like(in), taken = silent_like(in);
  ASSERT_EQ(plain.run(in, in, kept, 0, kHalfSecond), Status::ok);
  ASSERT_EQ(removing.run(in, in, taken, 0, kHalfSecond), Status::ok);
  Signal sum(kHalfSecond - kLatency);
  for (std::size_t t = kLatency; t < kHalfSecond; ++t) {
    // What is kept plus what is taken, minus the input delayed by the latency, should cancel
    // almost completely.
    sum[t - kLatency] = kept[0][t] + taken[0][t] - in[0][t - kLatency];
  }
  // Ensures that a noticeable part was removed; otherwise an all-zero delta output next to an
  // unchanged plain output would also pass the sum check.
  EXPECT_GT(rms(taken[0]), 1e-2 * rms(in[0]));
  EXPECT_LT(rms(sum), 1e-2 * rms(in[0]));
}

TEST(CoreSignalTest, OutputGainTrimsTheResultAndTheRemovedPart) {
  // Trim 7.5 dB, as the processor computes it.
  const float g = std::exp(7.5f * 0.115129255f);
  const Signals in = stereo_test_signal(kHalfSecond);
  // Each call builds a new engine, so no history passes from one rendering to the next. The checks
  // inside are EXPECT because ASSERT returns without a value and would not compile in a lambda
  // that returns signals.
  const auto render = [&](float amount, bool delta, float output_gain) {
    Engine engine;
    engine.controls.amount = {amount, amount};
    engine.controls.delta = delta;
    engine.controls.output_gain = output_gain;
    EXPECT_EQ(engine.prepare(), Status::ok);
    Signals out = silent_like(in);
    EXPECT_EQ(engine.run(in, in, out, 0, kHalfSecond), Status::ok);
    return out;
  };
  // The largest |a[t] - scale * b[t]| over the output after the latency, relative to rms(a).
  const auto worst_relative = [](const Signal& a, const Signal& b, float scale) {
    float worst = 0.0f;
    for (std::size_t t = kLatency; t < a.size(); ++t) {
      worst = std::max(worst, std::abs(a[t] - scale * b[t]));
    }
    return static_cast<double>(worst) / rms(a);
  };

  // Unity gains: the curve is flat at 0.001 + 0.999 g, so the output is the input that much
  // louder.
  const Signals flat = render(0.0f, false, g);
  // With g about 2.371 this gives 0.001 + 2.369 = 2.370, slightly less than g itself, since the
  // small dry part is not trimmed.
  const float flat_gain = (1.0f - 0.999f) + 0.999f * g;
  for (std::size_t c = 0; c < 2; ++c) {
    Signal expected(kHalfSecond, 0.0f);
    // The first 2048 samples stay zero; worst_relative does not compare them.
    for (std::size_t t = kLatency; t < kHalfSecond; ++t) expected[t] = in[c][t - kLatency];
    EXPECT_LT(worst_relative(flat[c], expected, flat_gain), 1e-4) << c;
  }

  // Real gains: the trim scales the suppressed result (all but the 0.001 dry part) ...
  const Signals kept = render(1.0f, false, 1.0f);
  const Signals kept_trimmed = render(1.0f, false, g);
  // ... and the removed part exactly, since the filter it comes from does not depend on it.
  const Signals taken = render(1.0f, true, 1.0f);
  const Signals taken_trimmed = render(1.0f, true, g);
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_GT(rms(taken[c]), 1e-2 * rms(in[c])) << c;
    // The limit is loose because the untrimmed dry part keeps the result from being an exact
    // multiple of g. The removed part has no such term and gets a limit of 1e-4.
    EXPECT_LT(worst_relative(kept_trimmed[c], kept[c], g), 3e-2) << c;
    // Counter-check with scale 1: the trimmed and untrimmed outputs must differ strongly, or a
    // trim without effect could go unnoticed.
    EXPECT_GT(worst_relative(kept_trimmed[c], kept[c], 1.0f), 0.5) << c;
    EXPECT_LT(worst_relative(taken_trimmed[c], taken[c], g), 1e-4) << c;
  }
}

TEST(CoreSignalTest, NonFiniteInputIsRejectedWithoutTouchingAnything) {
  constexpr std::size_t kLength = kHalfSecond;
  const Signals in = stereo_test_signal(kLength);
  Engine engine, reference;
  ASSERT_EQ(engine.prepare(), Status::ok);
  ASSERT_EQ(reference.prepare(), Status::ok);
  Signals out = silent_like(in), expected = silent_like(in);
  ASSERT_EQ(reference.run(in, in, expected, 0, kLength), Status::ok);

  // Sample 5220 is 100 samples past a hop boundary, so the refusals come while a hop is partly
  // filled.
  const std::size_t split = 10 * kHop + 100;
  ASSERT_EQ(engine.run(in, in, out, 0, split), Status::ok);
  // The first case spoils channel 1 of the key, the second channel 0 of the main signal, so both
  // inputs and both channels are covered.
  for (const auto& [channel, main_side] : {std::pair{1u, false}, std::pair{0u, true}}) {
    Signals spoiled = in;
    spoiled[channel][split + 7] = std::numeric_limits<float>::quiet_NaN();
    Signals untouched = out;
    // The part not yet written is filled with 7, which makes any sample written by the refused
    // call visible.
    std::fill(untouched[0].begin() + split, untouched[0].end(), 7.0f);
    std::fill(untouched[1].begin() + split, untouched[1].end(), 7.0f);
    Signals attempt = untouched;
    const Signals& main = main_side ? spoiled : in;
    const Signals& key = main_side ? in : spoiled;
    EXPECT_EQ(engine.run(main, key, attempt, split, split + 300), Status::non_finite_input);
    EXPECT_EQ(attempt, untouched);
    // A refused block is not a failed frame: the core does not latch and can go on with the next
    // block.
    EXPECT_FALSE(engine.core.failed());
  }
  ASSERT_EQ(engine.run(in, in, out, split, kLength), Status::ok);
  // The exact match shows that the refused calls left no trace in the history. It also needs the
  // output to be independent of where the calls divide the signal, because the reference ran in
  // one go.
  EXPECT_EQ(out, expected);
}

// Returns false while the bool behind the context is set, and otherwise hands over to the scalar
// operator. With the flag clear the results therefore equal those of an engine with the standard
// operators, which the comparison with a fresh engine needs.
bool failing_magnitude(std::span<const std::complex<float>> in, std::span<float> out,
                       void* context) {
  if (*static_cast<bool*>(context)) return false;
  return frame::ScalarMathOperators::magnitude(in, out, nullptr);
}

TEST(CoreSignalTest, AFailedFrameLatchesUntilReset) {
  const Signals in = stereo_test_signal(kHalfSecond);
  bool fail = false;
  Engine engine, fresh;
  ASSERT_EQ(engine.prepare(), Status::ok);
  engine.configuration.operators.magnitude = &failing_magnitude;
  engine.configuration.operators.context = &fail;
  ASSERT_EQ(engine.prepare_core(), Status::ok);
  ASSERT_EQ(fresh.prepare(), Status::ok);

  Signals out = silent_like(in);
  // Gives the core some history before the failure, so the reset has something to clear.
  ASSERT_EQ(engine.run(in, in, out, 0, 4 * kHop), Status::ok);
  fail = true;
  // The value 7 marks samples that neither the failing run nor the refused one may write.
  Signals attempt(2, Signal(kHalfSecond, 7.0f));
  EXPECT_EQ(engine.run(in, in, attempt, 0, kHop), Status::processing_failed);
  EXPECT_TRUE(engine.core.failed());
  EXPECT_EQ(attempt, Signals(2, Signal(kHalfSecond, 7.0f)));

  // The cause is gone, but the latch stays: runs and both kinds of update are refused with
  // core_failed until reset.
  fail = false;
  EXPECT_EQ(engine.run(in, in, attempt, 0, kHop), Status::core_failed);
  EXPECT_EQ(engine.core.update(engine.parameters(), engine.assets.masks()), Status::core_failed);
  EXPECT_EQ(engine.core.update_parameters_only(engine.parameters()), Status::core_failed);
  EXPECT_EQ(attempt, Signals(2, Signal(kHalfSecond, 7.0f)));

  // Reset clears the latch and the history: the core behaves like a fresh one.
  engine.core.reset();
  EXPECT_FALSE(engine.core.failed());
  Signals expected = silent_like(in);
  ASSERT_EQ(engine.run(in, in, out, 0, kHalfSecond), Status::ok);
  // This engine has never processed anything, so equality means that reset removes the history of
  // the four hops as well as the latch.
  ASSERT_EQ(fresh.run(in, in, expected, 0, kHalfSecond), Status::ok);
  EXPECT_EQ(out, expected);
}

TEST(CoreSignalTest, UpdatesChangeTablesAndParametersWithoutDisturbingHistory) {
  const Signals in = stereo_test_signal(kHalfSecond);
  const std::size_t split = 20 * kHop;
  Engine engine, reference;
  ASSERT_EQ(engine.prepare(), Status::ok);
  ASSERT_EQ(reference.prepare(), Status::ok);
  Signals out = silent_like(in), expected = silent_like(in);
  ASSERT_EQ(engine.run(in, in, out, 0, split), Status::ok);
  ASSERT_EQ(reference.run(in, in, expected, 0, split), Status::ok);

  // Refused updates keep the old tables and parameters.
  std::vector<float> short_table(100, 0.5f);
  // The masks are views onto tables held elsewhere. Replacing one view in this copy leaves the
  // engine's assets unchanged, and the vector behind it must live until update has been called.
  composite::Masks short_masks = engine.assets.masks();
  short_masks.release = short_table;
  composite::Masks negative = engine.assets.masks();
  // The table is copied into a vector first, because the view belongs to the engine's assets and
  // must not be altered.
  std::vector<float> sensitivity(negative.sensitivity[1].begin(), negative.sensitivity[1].end());
  // A single negative entry in one channel is enough for the masks to be refused.
  sensitivity[300] = -1.0f;
  negative.sensitivity[1] = sensitivity;
  composite::Parameters bad = engine.parameters();
  bad.mix = 2.0f;
  EXPECT_EQ(engine.core.update(engine.parameters(), short_masks), Status::invalid_masks);
  EXPECT_EQ(engine.core.update(engine.parameters(), negative), Status::invalid_masks);
  // Both arguments are bad here and the parameter status is reported: the parameters are checked
  // ahead of the masks.
  EXPECT_EQ(engine.core.update(bad, short_masks), Status::invalid_parameters);
  EXPECT_EQ(engine.core.update_parameters_only(bad), Status::invalid_parameters);
  // Accepted updates with the same values change nothing either.
  EXPECT_EQ(engine.core.update(engine.parameters(), engine.assets.masks()), Status::ok);
  EXPECT_EQ(engine.core.update_parameters_only(engine.parameters()), Status::ok);
  ASSERT_EQ(engine.run(in, in, out, split, kHalfSecond), Status::ok);
  ASSERT_EQ(reference.run(in, in, expected, split, kHalfSecond), Status::ok);
  // The reference received no update at all, so an exact match shows that neither the refused nor
  // the repeated values disturbed the running core.
  EXPECT_EQ(out, expected);

  // New tables take effect: a deep cut at 3 kHz on the node curve lowers the sensitivity there.
  engine_assets::Nodes nodes = factory_nodes();
  nodes[2] = {true, curves::InternalType::Bell, 3000.0f, -12.0f, 2.0f, 0.5f};
  // The rebuild changes the tables in the assets; the core takes them over with the update that
  // follows.
  ASSERT_EQ(engine.assets.rebuild(factory_controls(), nodes, engine.correction),
            engine_assets::Status::ok);
  ASSERT_EQ(engine.core.update(engine.parameters(), engine.assets.masks()), Status::ok);
  ASSERT_EQ(engine.run(in, in, out, 0, kHalfSecond), Status::ok);
  ASSERT_EQ(reference.run(in, in, expected, 0, kHalfSecond), Status::ok);
  // Lower sensitivity means less reduction, so the gain at the sine must be higher than the
  // reference's by more than 0.1.
  EXPECT_GT(engine.display.last[0][kSineBin], reference.display.last[0][kSineBin] + 0.1f);

  // New parameters take effect at the next frame: amount 0 gives unity gains at once.
  composite::Parameters none = engine.parameters();
  none.amount = {0.0f, 0.0f};
  ASSERT_EQ(engine.core.update_parameters_only(none), Status::ok);
  // One hop brings one new frame, which is enough for the display to show the new amount.
  ASSERT_EQ(engine.run(in, in, out, 0, kHop), Status::ok);
  EXPECT_TRUE(std::all_of(engine.display.last[0].begin(), engine.display.last[0].end(),
                          [](float g) { return g == 1.0f; }));
}

TEST(CoreSignalTest, RefusedPreparationKeepsARunningCoreRunning) {
  const Signals in = stereo_test_signal(kHalfSecond);
  const std::size_t split = 20 * kHop;
  Engine engine, reference;
  ASSERT_EQ(engine.prepare(), Status::ok);
  ASSERT_EQ(reference.prepare(), Status::ok);
  Signals out = silent_like(in), expected = silent_like(in);
  ASSERT_EQ(engine.run(in, in, out, 0, split), Status::ok);
  ASSERT_EQ(reference.run(in, in, expected, 0, split), Status::ok);

  // Each of the four attempts spoils one thing in a copy and leaves the engine's own configuration
  // and assets as they are.
  composite::Configuration overlap = engine.configuration;
  // Contradicts the rest of the configuration: a window of 2048 with a hop of 512 has an overlap
  // of 4.
  overlap.overlap = 8;
  composite::Configuration blur = engine.configuration;
  blur.blur_passes = 65;
  composite::Configuration mode = engine.configuration;
  // The modes are 0 and 1. A bad value inside the parameters is reported as invalid_parameters,
  // not as invalid_configuration.
  mode.parameters.mode = 2;
  composite::Assets short_window = engine.assets.assets();
  // Shortens the view to 100 values; the table behind it stays whole.
  short_window.response_window = short_window.response_window.first(100);
  EXPECT_EQ(engine.core.prepare(overlap, engine.assets.assets()), Status::invalid_configuration);
  EXPECT_EQ(engine.core.prepare(blur, engine.assets.assets()), Status::invalid_configuration);
  EXPECT_EQ(engine.core.prepare(mode, engine.assets.assets()), Status::invalid_parameters);
  EXPECT_EQ(engine.core.prepare(engine.configuration, short_window), Status::invalid_assets);

  ASSERT_EQ(engine.run(in, in, out, split, kHalfSecond), Status::ok);
  ASSERT_EQ(reference.run(in, in, expected, split, kHalfSecond), Status::ok);
  // A refusal has to come before anything in the core is replaced, otherwise the second part would
  // differ from the reference.
  EXPECT_EQ(out, expected);
}

TEST(CoreSignalTest, StereoLinkSharesTheDetectionBetweenChannels) {
  constexpr std::size_t kLength = 2 * kHalfSecond;
  // The sine is in channel 0 only.
  const Signals key{noise_and_sine(kLength, 1), pink_noise(kLength, 2, 0.5f)};
  // The extremes are tested: 0 leaves the channels on their own, 1 makes them share their
  // detection completely.
  for (const float link : {0.0f, 1.0f}) {
    SCOPED_TRACE(link);
    Engine engine;
    engine.controls.link = link;
    ASSERT_EQ(engine.prepare(), Status::ok);
    Signals out = silent_like(key);
    ASSERT_EQ(engine.run(key, key, out, 0, kLength), Status::ok);
    const float with_sine = engine.display.last[0][kSineBin];
    const float without = engine.display.last[1][kSineBin];
    EXPECT_LT(with_sine, 0.8f);
    if (link == 0.0f) {
      // Compares reductions, not gains: if the channel with the sine is at 0.6, a reduction of
      // 0.4, the other must stay above 0.88.
      EXPECT_LT(1.0f - without, 0.3f * (1.0f - with_sine));
    } else {
      // At full link the displayed gains of both channels are identical in all bins, not just near
      // the sine.
      EXPECT_EQ(engine.display.last[0], engine.display.last[1]);
    }
  }
}

TEST(CoreSignalTest, MonoKeyFromASeparateSidechainDrivesTheMainSignal) {
  // The key carries the sine, the main signal is plain noise: the filter follows the key.
  constexpr std::size_t kLength = 2 * kHalfSecond;
  Engine engine(factory_geometry(kRate, 0, 1, 1));
  ASSERT_EQ(engine.prepare(), Status::ok);
  const Signals key{noise_and_sine(kLength, 1)};
  // Another seed than the key's noise, so the main signal has nothing in common with the key that
  // could explain the cut.
  const Signals main{pink_noise(kLength, 5, 0.5f)};
  Signals out = silent_like(main);
  ASSERT_EQ(engine.run(main, key, out, 0, kLength), Status::ok);
  const std::size_t begin = kLength / 2, length = kLength / 2 - kLatency;
  const std::vector<double> before = power_spectrum(main[0], begin - kLatency, length);
  const std::vector<double> after = power_spectrum(out[0], begin, length);
  // Bins 505 to 519 reach about 41 Hz to either side of 3 kHz. The main signal has no sine there,
  // so the loss of more than 1.5 dB comes from the key; the band around 1.5 kHz may lose at most
  // 0.5 dB.
  EXPECT_LT(decibels(band_power(after, 505, 519) / band_power(before, 505, 519)), -1.5);
  EXPECT_GT(decibels(band_power(after, 240, 272) / band_power(before, 240, 272)), -0.5);
}

#if defined(ORQ_TEST_MXCSR)
// The decaying detector state must not sink into subnormal numbers: processing runs with
// flush-to-zero and denormals-are-zero set, and gives the caller its own mode back.
TEST(CoreSignalTest, ProcessingFlushesSubnormalsAndRestoresTheCallersMode) {
  // Bit 15 (0x8000) is flush-to-zero and bit 6 (0x0040) is denormals-are-zero.
  constexpr unsigned kFlushBits = 0x8040;
  // Stands in for the display: the core calls it while processing a frame, so it sees the mode in
  // force inside. The callback is static because the configuration takes a plain function pointer,
  // and the probe arrives as the context.
  struct Probe {
    unsigned mode_inside = 0;
    static void callback(void* context, std::uint32_t, const float*, std::uint64_t) {
      static_cast<Probe*>(context)->mode_inside = _mm_getcsr();
    }
  } probe;
  Engine engine;
  ASSERT_EQ(engine.prepare(), Status::ok);
  engine.configuration.display = &Probe::callback;
  engine.configuration.display_context = &probe;
  ASSERT_EQ(engine.prepare_core(), Status::ok);

  const unsigned caller_mode = _mm_getcsr();
  // The caller must start with both bits clear; if they were already set, finding them inside
  // would say nothing about the core.
  ASSERT_EQ(caller_mode & kFlushBits, 0u);
  const Signals in = stereo_test_signal(kHalfSecond);
  Signals out = silent_like(in);
  // A single hop is enough, as it completes a frame and so triggers the callback.
  ASSERT_EQ(engine.run(in, in, out, 0, kHop), Status::ok);
  EXPECT_EQ(probe.mode_inside & kFlushBits, kFlushBits);
  // The whole register is compared, not just the two flush bits.
  EXPECT_EQ(_mm_getcsr(), caller_mode);
}
#endif

}  // namespace
}  // namespace orq::qelm::test_engine
