/*
 * Drives the spectral frame through its public calls: prepare with a geometry, process one frame
 * of key spectra, then read the gains of each lane. Tests mostly build a spectrum with one spike,
 * run it through per-bin tables and compare gains. With the transparent tables a gain can be
 * turned back into the averaged magnitude, which exposes blur, floor, linking and averaging one at
 * a time. Others pin down the state kept between frames: a rejected call must leave it alone,
 * reset must restore it, and neither process nor reset may allocate.
 */
#include "engine/frame/spectral_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/frame/scalar_math_operators.h"
#include "support/allocation_counter.h"

namespace orq::qelm::frame {
namespace {

// A small frame: 64-point transform (33 bins), 32-sample window, 100 frames per second, so the
// 50 ms averaging lag is a few frames long.
constexpr std::uint64_t kFftSize = 64;
constexpr std::uint64_t kWindow = 32;
constexpr std::size_t kBins = kFftSize / 2 + 1;
// The middle of the 33 bins, far enough from both ends that the blur widths tested here never
// reach an edge.
constexpr std::size_t kSpikeBin = 16;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Spectrum = std::vector<std::complex<float>>;

Geometry small_geometry(std::int32_t channels, std::uint32_t blur_passes = 0) {
  return Geometry{800.0, kFftSize, kWindow, 4, channels, blur_passes};
}

Spectrum spike_spectrum(float floor, float spike) {
  Spectrum s(kBins, {floor, 0.0f});
  // The spike is purely imaginary and the floor purely real, so a magnitude that ignores one of
  // the two parts fails.
  s[kSpikeBin] = {0.0f, spike};
  return s;
}

// Per-bin tables. The defaults are "transparent": no smoothing across bins, no background, linear
// exponents and an immediate attack, so in hard mode with amount 1 a lane's gain is
// 1 / sqrt(1 + average * scale), which lets a test read the time-averaged magnitude back.
struct Tables {
  std::vector<SpatialCoefficient> peak =
      std::vector<SpatialCoefficient>(kBins, SpatialCoefficient{1.0f, -0.0f});
  // With b0 = 0 the recursion yields 0 everywhere, so nothing is subtracted as background.
  std::vector<SpatialCoefficient> background =
      std::vector<SpatialCoefficient>(kBins, SpatialCoefficient{0.0f, -0.0f});
  std::vector<float> attack = std::vector<float>(kBins, 1.0f);
  std::vector<float> release = std::vector<float>(kBins, 1.0f);
  std::vector<float> exponents = std::vector<float>(kBins, 1.0f);
  std::vector<float> correction = std::vector<float>(kBins, 1.0f);
  std::vector<float> sensitivity = std::vector<float>(kBins, 1.0f);

  // Smoothing like the real tables: a narrow peak recursion and a wide background.
  static Tables realistic() {
    Tables t;
    for (std::size_t j = 1; j < kBins; ++j) {
      t.peak[j] = {1.0f - 0.3f, -0.3f};
      t.background[j] = {1.0f - 0.8f, -0.8f};
    }
    // Bin 0 must pass its input through here; the transparent default of b0 = 0 would give it a
    // background of 0 and leave it unreduced by the subtraction.
    t.background[0] = {1.0f, -0.0f};
    t.attack.assign(kBins, 0.5f);
    t.release.assign(kBins, 0.3f);
    t.exponents.assign(kBins, 0.7f);
    return t;
  }

  [[nodiscard]] Arrays arrays() const {
    return Arrays{peak, background, attack, release, exponents, correction};
  }
};

Parameters parameters(std::uint32_t mode, float amount = 1.0f) {
  // In order: mode, selectivity 1 (floor at -60 dB), link 0, detection gain 1, input gain 1 and
  // one amount per lane.
  return Parameters{mode, 1.0f, 0.0f, 1.0f, 1.0f, {amount, amount}};
}

// Runs one frame on the given key spectra (one per lane).
Status run(SpectralFrame& frame, const std::vector<const Spectrum*>& spectra, const Tables& tables,
           const Parameters& p, const Operators& operators = ScalarMathOperators::operators()) {
  std::vector<Channel> channels;
  // Every lane shares the sensitivity table of the one Tables object, so spoiling that table
  // affects both lanes.
  for (const Spectrum* s : spectra) channels.push_back(Channel{*s, tables.sensitivity});
  return frame.process(channels, p, tables.arrays(), operators);
}

std::vector<float> gains(const SpectralFrame& frame, std::size_t lane) {
  const std::span<const float> g = frame.gain(lane);
  // Copies the gains out of the span, so that they can be compared with the state after later
  // calls on the same frame.
  return {g.begin(), g.end()};
}

// The time-averaged magnitude of each bin, read back through the transparent tables.
std::vector<float> averaged_magnitude(const SpectralFrame& frame, std::size_t lane) {
  std::vector<float> out;
  for (const float g : frame.gain(lane)) {
    // Inverts g = 1 / sqrt(1 + m / 32): a gain of 0.5 gives e = 3 and a magnitude of 96. It holds
    // just for the hard mode with amount 1, unit gains and the transparent tables.
    const double e = 1.0 / (static_cast<double>(g) * static_cast<double>(g)) - 1.0;
    out.push_back(static_cast<float>(e * static_cast<double>(kWindow)));
  }
  return out;
}

TEST(SpectralFrameGeometryTest, InvalidGeometriesThrowAndKeepThePreparedFrame) {
  struct Case {
    const char* name;
    Geometry geometry;
  };
  // Most entries break one limit of an otherwise valid geometry. In the last two the sample rate
  // is a finite positive double, but the frame rate, four frames per 32 samples, does not fit a
  // float: 1e300 leads to 1.25e299, and 1e-300 becomes 0.
  const Case cases[] = {
      {"window longer than transform", {800.0, 64, 65, 4, 1, 0}},
      {"odd transform size", {800.0, 63, 32, 4, 1, 0}},
      {"transform size 0", {800.0, 0, 1, 1, 1, 0}},
      {"transform too large", {800.0, 262144, 32, 4, 1, 0}},
      {"window 0", {800.0, 64, 0, 4, 1, 0}},
      {"overlap 0", {800.0, 64, 32, 0, 1, 0}},
      {"overlap 65", {800.0, 64, 32, 65, 1, 0}},
      {"no channel", {800.0, 64, 32, 4, 0, 0}},
      {"three channels", {800.0, 64, 32, 4, 3, 0}},
      {"blur passes 65", {800.0, 64, 32, 4, 1, 65}},
      {"rate NaN", {std::nan(""), 64, 32, 4, 1, 0}},
      {"rate infinite", {std::numeric_limits<double>::infinity(), 64, 32, 4, 1, 0}},
      {"rate 0", {0.0, 64, 32, 4, 1, 0}},
      {"rate negative", {-48000.0, 64, 32, 4, 1, 0}},
      {"frame rate overflows a float", {1e300, 64, 32, 4, 1, 0}},
      {"frame rate underflows a float", {1e-300, 64, 32, 4, 1, 0}},
  };
  SpectralFrame frame;
  frame.prepare(small_geometry(2));
  const Spectrum loud = spike_spectrum(1.0f, 1000.0f);
  const Tables tables;
  // A loud frame first moves the gains away from 1; otherwise a prepare that wiped the state
  // before throwing could go unnoticed.
  ASSERT_EQ(run(frame, {&loud, &loud}, tables, parameters(hard)), Status::ok);
  const std::vector<float> before = gains(frame, 1);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      frame.prepare(c.geometry);
      // Reached when prepare did not throw. The failure is recorded and the loop goes on to the
      // remaining cases.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "invalid spectral frame geometry");
    }
    // After each refusal the old geometry, bin count and gains must still be in place, so
    // validation has to come before any change of state.
    EXPECT_EQ(frame.bins(), kBins);
    EXPECT_EQ(frame.geometry().channels, 2);
    EXPECT_EQ(gains(frame, 1), before);
  }
}

TEST(SpectralFrameGeometryTest, BoundaryGeometriesAreAccepted) {
  const Geometry cases[] = {
      {48000.0, 2, 2, 1, 1, 0},             // smallest transform, window as long as it
      {48000.0, 131072, 65536, 64, 2, 64},  // every upper bound
  };
  for (const Geometry& g : cases) {
    SpectralFrame frame;
    EXPECT_NO_THROW(frame.prepare(g));
    // A transform of 2 has 2 bins, and one of 131072 has 65537.
    EXPECT_EQ(frame.bins(), g.fft_size / 2 + 1);
    ASSERT_EQ(frame.gain(0).size(), g.fft_size / 2 + 1);
    EXPECT_EQ(frame.gain(0)[0], 1.0f);
    // Lane numbers start at 0, so the channel count is the first lane that does not exist; asking
    // for it gives an empty span.
    EXPECT_EQ(frame.gain(static_cast<std::size_t>(g.channels)).size(), 0u);
  }
}

TEST(SpectralFrameTest, AveragingFallsToATenthIn50Milliseconds) {
  SpectralFrame frame;
  frame.prepare(small_geometry(1));
  // 100 frames per second: 5 frames to -20 dB.
  EXPECT_NEAR(frame.averaging(), std::pow(0.1, 0.2), 1e-6);

  const Spectrum loud = spike_spectrum(0.0f, 1000.0f);
  const Tables tables;
  // The factor a is about 0.631. From an average of 0, a constant 1000 reaches 1000 * (1 - a),
  // about 369, after one frame and 1000 * (1 - a * a), about 602, after two.
  const float a = frame.averaging();
  ASSERT_EQ(run(frame, {&loud}, tables, parameters(hard)), Status::ok);
  EXPECT_NEAR(averaged_magnitude(frame, 0)[kSpikeBin], 1000.0f * (1.0f - a), 0.05f);
  ASSERT_EQ(run(frame, {&loud}, tables, parameters(hard)), Status::ok);
  EXPECT_NEAR(averaged_magnitude(frame, 0)[kSpikeBin], 1000.0f * (1.0f - a * a), 0.05f);
}

TEST(SpectralFrameTest, NotPreparedAndMissingOperatorsAreReported) {
  SpectralFrame frame;
  const Spectrum key = spike_spectrum(1.0f, 10.0f);
  const Tables tables;
  EXPECT_EQ(run(frame, {&key}, tables, parameters(soft)), Status::not_prepared);
  // Before prepare there are no lanes, so even lane 0 has no gains to show.
  EXPECT_TRUE(frame.gain(0).empty());

  frame.prepare(small_geometry(1));
  // One hook is removed at a time, so both null checks are exercised on their own.
  Operators no_magnitude = ScalarMathOperators::operators();
  no_magnitude.magnitude = nullptr;
  Operators no_accumulate = ScalarMathOperators::operators();
  no_accumulate.temporal_accumulate = nullptr;
  EXPECT_EQ(run(frame, {&key}, tables, parameters(soft), no_magnitude), Status::missing_operator);
  EXPECT_EQ(run(frame, {&key}, tables, parameters(soft), no_accumulate), Status::missing_operator);
}

// A rejected frame must leave the history exactly as it was: the frame after it gives the same
// gains as if the rejected call had never happened.
class SpectralFrameRejectionTest : public ::testing::Test {
 protected:
  // Both frames process the same first spectra, then the reference alone goes on to a second frame
  // with the lanes swapped. The tests put their rejected calls on frame_ at this point, where it
  // is exactly one good frame behind.
  void SetUp() override {
    reference_.prepare(small_geometry(2));
    frame_.prepare(small_geometry(2));
    for (SpectralFrame* f : {&reference_, &frame_}) {
      ASSERT_EQ(run(*f, {&loud_, &quiet_}, tables_, parameters(soft)), Status::ok);
    }
    ASSERT_EQ(run(reference_, {&quiet_, &loud_}, tables_, parameters(soft)), Status::ok);
  }

  // Runs the second frame that the reference already has and asks for identical gains, so any
  // trace of a rejected call shows. It moves frame_ on by one frame, so a test can call it once,
  // after all its rejections.
  void expect_history_untouched() {
    ASSERT_EQ(run(frame_, {&quiet_, &loud_}, tables_, parameters(soft)), Status::ok);
    EXPECT_EQ(gains(frame_, 0), gains(reference_, 0));
    EXPECT_EQ(gains(frame_, 1), gains(reference_, 1));
  }

  const Tables tables_ = Tables::realistic();
  const Spectrum loud_ = spike_spectrum(1.0f, 3000.0f);
  const Spectrum quiet_ = spike_spectrum(0.5f, 50.0f);
  SpectralFrame reference_;
  SpectralFrame frame_;
};

TEST_F(SpectralFrameRejectionTest, InvalidInputsReturnStatus3) {
  struct Case {
    const char* name;
    // Changes one thing in otherwise valid tables, parameters or lane 0 spectrum.
    std::function<void(Tables&, Parameters&, Spectrum&)> spoil;
  };
  const Case cases[] = {
      {"mode 2", [](Tables&, Parameters& p, Spectrum&) { p.mode = 2; }},
      {"selectivity NaN", [](Tables&, Parameters& p, Spectrum&) { p.selectivity = kNan; }},
      {"selectivity above 1", [](Tables&, Parameters& p, Spectrum&) { p.selectivity = 1.01f; }},
      {"link negative", [](Tables&, Parameters& p, Spectrum&) { p.link = -0.01f; }},
      {"detection gain infinite",
       [](Tables&, Parameters& p, Spectrum&) { p.detection_gain = kInf; }},
      {"input gain negative", [](Tables&, Parameters& p, Spectrum&) { p.input_gain = -1.0f; }},
      {"amount above 1", [](Tables&, Parameters& p, Spectrum&) { p.amount[1] = 1.5f; }},
      {"amount NaN", [](Tables&, Parameters& p, Spectrum&) { p.amount[0] = kNan; }},
      {"peak table short", [](Tables& t, Parameters&, Spectrum&) { t.peak.pop_back(); }},
      {"background table long",
       [](Tables& t, Parameters&, Spectrum&) { t.background.push_back({}); }},
      {"attack short", [](Tables& t, Parameters&, Spectrum&) { t.attack.pop_back(); }},
      {"correction short", [](Tables& t, Parameters&, Spectrum&) { t.correction.pop_back(); }},
      {"b0 above 1", [](Tables& t, Parameters&, Spectrum&) { t.peak[3].b0 = 1.5f; }},
      {"b0 negative", [](Tables& t, Parameters&, Spectrum&) { t.background[3].b0 = -0.1f; }},
      {"a1 positive", [](Tables& t, Parameters&, Spectrum&) { t.peak[5].a1 = 0.1f; }},
      {"a1 below -1", [](Tables& t, Parameters&, Spectrum&) { t.background[5].a1 = -1.1f; }},
      {"a1 NaN", [](Tables& t, Parameters&, Spectrum&) { t.peak[7].a1 = kNan; }},
      {"attack above 1", [](Tables& t, Parameters&, Spectrum&) { t.attack[2] = 1.1f; }},
      {"release negative", [](Tables& t, Parameters&, Spectrum&) { t.release[2] = -0.1f; }},
      {"exponent negative", [](Tables& t, Parameters&, Spectrum&) { t.exponents[9] = -1.0f; }},
      {"exponent infinite", [](Tables& t, Parameters&, Spectrum&) { t.exponents[9] = kInf; }},
      {"correction NaN", [](Tables& t, Parameters&, Spectrum&) { t.correction[1] = kNan; }},
      {"sensitivity negative",
       [](Tables& t, Parameters&, Spectrum&) { t.sensitivity[4] = -1e-3f; }},
      {"sensitivity short", [](Tables& t, Parameters&, Spectrum&) { t.sensitivity.pop_back(); }},
      {"spectrum NaN",
       [](Tables&, Parameters&, Spectrum& s) {
         s[6] = {0.0f, kNan};
       }},
      {"spectrum infinite",
       [](Tables&, Parameters&, Spectrum& s) {
         s[6] = {kInf, 0.0f};
       }},
      {"spectrum short", [](Tables&, Parameters&, Spectrum& s) { s.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case keep an earlier fault from being the reason why a later case is
    // refused.
    Tables tables = tables_;
    Parameters p = parameters(soft);
    Spectrum key = loud_;
    c.spoil(tables, p, key);
    // The separate check and process itself must agree: what valid_inputs refuses, process has to
    // report as invalid_inputs.
    EXPECT_FALSE(frame_.valid_inputs(
        std::vector<Channel>{{key, tables.sensitivity}, {quiet_, tables.sensitivity}}, p,
        tables.arrays()));
    EXPECT_EQ(run(frame_, {&key, &quiet_}, tables, p), Status::invalid_inputs);
  }
  EXPECT_EQ(run(frame_, {&loud_}, tables_, parameters(soft)), Status::invalid_inputs)
      << "one channel for two lanes";
  expect_history_untouched();
}

TEST_F(SpectralFrameRejectionTest, NegativeZeroIsAccepted) {
  Tables tables = tables_;
  // Negative zero compares equal to 0, so a test for values below 0 lets it through, while one on
  // the sign bit would refuse it. It can arise from ordinary arithmetic on a zero.
  tables.sensitivity[3] = -0.0f;
  tables.exponents[3] = -0.0f;
  Parameters p = parameters(soft);
  p.link = -0.0f;
  p.detection_gain = -0.0f;
  EXPECT_TRUE(frame_.valid_inputs(
      std::vector<Channel>{{loud_, tables.sensitivity}, {quiet_, tables.sensitivity}}, p,
      tables.arrays()));
}

bool failing_magnitude(std::span<const std::complex<float>>, std::span<float>, void*) {
  return false;
}
// Reports success but writes values that no magnitude can have, so the frame has to look at the
// results and not just at the returned flag.
bool negative_magnitude(std::span<const std::complex<float>>, std::span<float> out, void*) {
  for (float& v : out) v = -1.0f;
  return true;
}
// Fails on its second call of a frame, the release update.
bool failing_release(std::span<const float> delta, std::span<const float> coefficient,
                     std::span<float> accumulator, void* context) {
  // The count lives in the caller's context and goes up before the test, so odd calls do the real
  // work and even ones fail.
  int& calls = *static_cast<int*>(context);
  if (++calls % 2 == 0) return false;
  return ScalarMathOperators::temporal_accumulate(delta, coefficient, accumulator, nullptr);
}

TEST_F(SpectralFrameRejectionTest, OperatorFailuresAndBadIntermediatesKeepTheHistory) {
  int calls = 0;
  Operators magnitude_fails = ScalarMathOperators::operators();
  magnitude_fails.magnitude = &failing_magnitude;
  Operators magnitude_negative = ScalarMathOperators::operators();
  magnitude_negative.magnitude = &negative_magnitude;
  // Failing at the release step means the attack step has already written its result, so this case
  // shows whether a half-finished envelope can slip into the history.
  Operators release_fails = ScalarMathOperators::operators(&calls);
  release_fails.temporal_accumulate = &failing_release;

  EXPECT_EQ(run(frame_, {&quiet_, &loud_}, tables_, parameters(soft), magnitude_fails),
            Status::operator_failed);
  // The operator succeeded here, so the status has to name a bad value and not a failed operator.
  EXPECT_EQ(run(frame_, {&quiet_, &loud_}, tables_, parameters(soft), magnitude_negative),
            Status::invalid_value);
  EXPECT_EQ(run(frame_, {&quiet_, &loud_}, tables_, parameters(soft), release_fails),
            Status::operator_failed);
  expect_history_untouched();
}

TEST(SpectralFrameTest, BlurSpreadsOneBinPerPassWithQuarterHalfQuarterWeights) {
  // Pascal's triangle: p passes give the binomial weights of 2p over the bins around the spike.
  const std::vector<std::vector<float>> weights{{1}, {1, 2, 1}, {1, 4, 6, 4, 1}};
  const Spectrum key = spike_spectrum(0.0f, 1000.0f);
  const Tables tables;
  for (std::uint32_t passes = 0; passes < weights.size(); ++passes) {
    SCOPED_TRACE(passes);
    SpectralFrame frame;
    frame.prepare(small_geometry(1, passes));
    ASSERT_EQ(run(frame, {&key}, tables, parameters(hard)), Status::ok);
    const std::vector<float> m = averaged_magnitude(frame, 0);
    const std::vector<float>& w = weights[passes];
    // The middle weight has index passes, so dividing by it gives the height of one unit. With one
    // pass the spike is 2 units and its neighbours are 1 each.
    const float unit = m[kSpikeBin] / w[passes];
    // Selectivity 1 floors every bin at 60 dB below the frame's largest value.
    const float floor = m[kSpikeBin] * 1e-3f;
    for (std::size_t j = 0; j < kBins; ++j) {
      // The subtraction is unsigned and wraps for bins below the blurred range, giving a huge
      // offset that fails the size test and selects the floor. With one pass, bins 15, 16 and 17
      // map to 0, 1 and 2, while bin 14 wraps.
      const std::size_t offset = j + passes - kSpikeBin;
      const float expected = offset < w.size() ? unit * w[offset] : floor;
      EXPECT_NEAR(m[j], expected, 1e-3f * m[kSpikeBin]) << "bin " << j;
    }
    EXPECT_GT(floor, 0.05f);  // the floor is far above the rounding of the read-back
  }
}

TEST(SpectralFrameTest, FloorFollowsSelectivityFrom90To60DecibelsBelowThePeak) {
  // The large spike keeps even the -90 dB floor readable: 30000 * 10^-4.5 is about 0.95, of which
  // the first averaged frame shows about 0.35.
  const Spectrum key = spike_spectrum(0.0f, 30000.0f);
  const Tables tables;
  for (const auto& [selectivity, decibels] :
       {std::pair{0.0f, -90.0f}, std::pair{1.0f, -60.0f}, std::pair{0.5f, -75.0f}}) {
    SpectralFrame frame;
    frame.prepare(small_geometry(1));
    Parameters p = parameters(hard);
    p.selectivity = selectivity;
    ASSERT_EQ(run(frame, {&key}, tables, p), Status::ok);
    const std::vector<float> m = averaged_magnitude(frame, 0);
    // Spike and floor are averaged with the same factor, so it cancels in the ratio and one frame
    // is enough.
    EXPECT_NEAR(20.0f * std::log10(m[0] / m[kSpikeBin]), decibels, 0.05f) << selectivity;
  }
}

TEST(SpectralFrameTest, StereoLinkMixesTheAveragedMagnitudes) {
  const Spectrum loud = spike_spectrum(0.0f, 1000.0f);
  const Spectrum silent(kBins);
  const Tables tables;
  for (const float link : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(link);
    SpectralFrame frame;
    frame.prepare(small_geometry(2));
    Parameters p = parameters(hard);
    p.link = link;
    ASSERT_EQ(run(frame, {&loud, &silent}, tables, p), Status::ok);
    // With a silent partner, linking leaves lane 0 with 1 - c / 2 of its own average; dividing by
    // that recovers the value before linking. Link 0.5 gives c = 0.25, so lane 0 keeps 0.875 and
    // lane 1 receives 0.125.
    const float own = averaged_magnitude(frame, 0)[kSpikeBin] /
                      (1.0f - link * link * 0.5f);  // lane 0 before linking
    const float c = link * link;
    EXPECT_NEAR(averaged_magnitude(frame, 1)[kSpikeBin], c * own * 0.5f, 1e-3f * own);
    if (link == 0.0f) {
      // With no link, the silent lane has a peak and thus a floor of 0, so its gains are exactly 1
      // and nothing of lane 0 may show.
      EXPECT_EQ(gains(frame, 1), std::vector<float>(kBins, 1.0f));
    }
    if (link == 1.0f) {
      // Full link replaces both lanes by the same mean, so with equal tables and amounts the gains
      // must be identical.
      EXPECT_EQ(gains(frame, 0), gains(frame, 1));
    }
  }
}

TEST(SpectralFrameTest, UnlinkedLanesMatchMonoFrames) {
  const Tables tables = Tables::realistic();
  const Spectrum a = spike_spectrum(1.0f, 2000.0f);
  const Spectrum b = spike_spectrum(2.0f, 10.0f);
  SpectralFrame stereo, left, right;
  stereo.prepare(small_geometry(2, 2));
  left.prepare(small_geometry(1, 2));
  right.prepare(small_geometry(1, 2));
  // Several frames are run so that lanes sharing or mixing up their history would drift away from
  // the mono frames. Equality is exact: processing two lanes together must not even change the
  // rounding.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(run(stereo, {&a, &b}, tables, parameters(soft)), Status::ok);
    ASSERT_EQ(run(left, {&a}, tables, parameters(soft)), Status::ok);
    ASSERT_EQ(run(right, {&b}, tables, parameters(soft)), Status::ok);
  }
  EXPECT_EQ(gains(stereo, 0), gains(left, 0));
  EXPECT_EQ(gains(stereo, 1), gains(right, 0));
}

TEST(SpectralFrameTest, SpikeIsReducedAndTheFloorAlmostUntouched) {
  const Tables tables = Tables::realistic();
  const Spectrum key = spike_spectrum(1.0f, 3000.0f);
  for (const std::uint32_t mode : {soft, hard}) {
    SCOPED_TRACE(mode);
    SpectralFrame frame;
    frame.prepare(small_geometry(1, 2));
    // Twenty frames, four times the 50 ms averaging time, let the average and the envelope come
    // close to their final values.
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(run(frame, {&key}, tables, parameters(mode)), Status::ok);
    const std::vector<float> g = gains(frame, 0);
    for (const float v : g) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
    EXPECT_LT(g[kSpikeBin], 0.5f);
    // Bins 2 and 30 both lie 14 bins from the spike, beyond the reach of the blur and far down the
    // slope of the peak smoothing.
    EXPECT_GT(g[2], 0.9f);
    EXPECT_GT(g[kBins - 3], 0.9f);
  }
}

TEST(SpectralFrameTest, AmountZeroGivesExactlyUnityGains) {
  const Tables tables = Tables::realistic();
  const Spectrum key = spike_spectrum(1.0f, 3000.0f);
  for (const std::uint32_t mode : {soft, hard}) {
    SpectralFrame frame;
    frame.prepare(small_geometry(2, 2));
    Parameters p = parameters(mode);
    // Both lanes get the same key, so the one difference is the amount. Lane 0 must be exactly 1,
    // since a power of 0 gives 1 whatever the envelope, while lane 1 shows that the envelope did
    // rise.
    p.amount = {0.0f, 1.0f};
    for (int i = 0; i < 10; ++i) ASSERT_EQ(run(frame, {&key, &key}, tables, p), Status::ok);
    EXPECT_EQ(gains(frame, 0), std::vector<float>(kBins, 1.0f)) << mode;
    EXPECT_LT(gains(frame, 1)[kSpikeBin], 0.5f) << mode;
  }
}

TEST(SpectralFrameTest, SilenceGivesUnityAndGainsSettleBackToExactlyOne) {
  const Tables tables = Tables::realistic();
  const Spectrum silence(kBins);
  const Spectrum key = spike_spectrum(1.0f, 3000.0f);
  for (const std::uint32_t mode : {soft, hard}) {
    SCOPED_TRACE(mode);
    SpectralFrame frame;
    frame.prepare(small_geometry(1, 2));
    // With silence as the first frame, peak and floor are both 0, and the mode's logarithm or
    // power must still give exactly 1 and no NaN.
    ASSERT_EQ(run(frame, {&silence}, tables, parameters(mode)), Status::ok);
    EXPECT_EQ(gains(frame, 0), std::vector<float>(kBins, 1.0f));

    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(run(frame, {&key}, tables, parameters(mode)), Status::ok);
    // Makes sure there is a reduction to recover from; otherwise the loop below would end at once
    // and prove nothing.
    ASSERT_LT(gains(frame, 0)[kSpikeBin], 1.0f);
    int frames = 0;
    // The envelope decays by a fraction per frame, so the gain reaches exactly 1 when the
    // remainder is lost in rounding. The limit of 5000 frames, 50 seconds at this rate, turns a
    // gain that sticks just below 1 into a failure and not an endless loop.
    while (gains(frame, 0) != std::vector<float>(kBins, 1.0f) && frames < 5000) {
      ASSERT_EQ(run(frame, {&silence}, tables, parameters(mode)), Status::ok);
      ++frames;
    }
    EXPECT_LT(frames, 5000) << "gains never returned to exactly 1";
  }
}

TEST(SpectralFrameTest, AttackAndReleaseCoefficientsDriveTheEnvelope) {
  const Spectrum key = spike_spectrum(1.0f, 3000.0f);
  const Spectrum quiet = spike_spectrum(1.0f, 1.0f);

  // Attack 0: the envelope never rises, so nothing is reduced.
  Tables no_attack = Tables::realistic();
  // A rise is multiplied by the attack coefficient, so at 0 the envelope keeps its initial 0 and
  // the gains stay exactly 1.
  no_attack.attack.assign(kBins, 0.0f);
  SpectralFrame frame;
  frame.prepare(small_geometry(1));
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(run(frame, {&key}, no_attack, parameters(soft)), Status::ok);
  EXPECT_EQ(gains(frame, 0), std::vector<float>(kBins, 1.0f));

  // Release 0: once raised, the envelope and with it the gain hold when the spike is gone.
  Tables no_release = Tables::realistic();
  no_release.release.assign(kBins, 0.0f);
  // Clears the averaged magnitudes left by the first part, so the second starts from the initial
  // history without a new prepare.
  frame.reset();
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(run(frame, {&key}, no_release, parameters(soft)), Status::ok);
  const std::vector<float> held = gains(frame, 0);
  // The gain has to be clearly reduced before it can be shown to hold.
  ASSERT_LT(held[kSpikeBin], 0.9f);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(run(frame, {&quiet}, no_release, parameters(soft)), Status::ok);
  // Exact equality is right here: a release of 0 makes each downward step exactly 0, even while
  // the averaged spike fades.
  EXPECT_EQ(gains(frame, 0)[kSpikeBin], held[kSpikeBin]);

  // With a release the gain recovers.
  for (int i = 0; i < 5; ++i) {
    // The temporary tables live until the end of this statement, which is long enough because run
    // finishes processing before it returns.
    ASSERT_EQ(run(frame, {&quiet}, Tables::realistic(), parameters(soft)), Status::ok);
  }
  EXPECT_GT(gains(frame, 0)[kSpikeBin], held[kSpikeBin]);
}

TEST(SpectralFrameTest, ResetRestoresTheInitialHistory) {
  const Tables tables = Tables::realistic();
  const Spectrum key = spike_spectrum(1.0f, 3000.0f);
  SpectralFrame used, fresh;
  used.prepare(small_geometry(1, 2));
  fresh.prepare(small_geometry(1, 2));
  for (int i = 0; i < 7; ++i) ASSERT_EQ(run(used, {&key}, tables, parameters(soft)), Status::ok);
  used.reset();
  // The gains must be back at 1 as soon as reset returns, before another frame is processed.
  EXPECT_EQ(gains(used, 0), std::vector<float>(kBins, 1.0f));
  ASSERT_EQ(run(used, {&key}, tables, parameters(soft)), Status::ok);
  ASSERT_EQ(run(fresh, {&key}, tables, parameters(soft)), Status::ok);
  // One further frame on both compares the hidden average and envelope too, which the gains right
  // after reset would not reveal.
  EXPECT_EQ(gains(used, 0), gains(fresh, 0));
}

TEST(SpectralFrameTest, ProcessAndResetAllocateNothing) {
  const Tables tables = Tables::realistic();
  const Spectrum key = spike_spectrum(1.0f, 3000.0f);
  SpectralFrame frame;
  frame.prepare(small_geometry(2, 2));
  // The channel list and the tables allocate, so they are built before counting starts. For the
  // same reason process is called directly below: run builds a new channel vector on each call.
  const std::vector<Channel> channels{{key, tables.sensitivity}, {key, tables.sensitivity}};
  const Arrays arrays = tables.arrays();
  const Operators operators = ScalarMathOperators::operators();
  const Parameters soft_parameters = parameters(soft), hard_parameters = parameters(hard);

  const test::AllocationScope scope;
  // Switching between the modes inside the counted region covers both detectors and the change
  // from one to the other, where a buffer sized on first use would show up.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(frame.process(channels, soft_parameters, arrays, operators), Status::ok);
    ASSERT_EQ(frame.process(channels, hard_parameters, arrays, operators), Status::ok);
  }
  frame.reset();
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.deallocations(), 0u);
}

}  // namespace
}  // namespace orq::qelm::frame
