/*
 * Checks that a plan turns a magnitude curve into a complex response with that magnitude and
 * minimum phase. Most tests prepare a plan for 1024 points, pass 513 magnitudes and a response
 * window of up to 512 values to process, and inspect the bins directly or go back to the time
 * domain through a separate real FFT. The rest cover size checks, failed calls that must leave the
 * plan or the output untouched, and the smallest size.
 */
#include "spectral/transforms/minimum_phase_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "spectral/signals.h"
#include "spectral/transforms/real_fft_plan.h"

namespace orq::spectral::transforms::v2 {
namespace {

using Complex = std::complex<float>;
using testing::falling_half_hann;

constexpr std::size_t kSize = 1024;
// A real transform of 1024 points has 513 distinct bins, 0 to 512 inclusive.
constexpr std::size_t kBins = kSize / 2 + 1;

MinimumPhasePlan<float> prepared_plan(std::size_t size = kSize) {
  MinimumPhasePlan<float> plan;
  // EXPECT is used because ASSERT can't appear in a function that returns a value; a failed
  // prepare is reported and the unprepared plan is still returned.
  EXPECT_EQ(plan.prepare(size, size), Status::ok);
  return plan;
}

// The callback receives the bin index, 0 to 512, not a frequency; callers convert it to an angle
// themselves. Values stay in double until the final rounding to float.
std::vector<float> curve(const std::function<double(double)>& of_bin) {
  std::vector<float> magnitude(kBins);
  for (std::size_t k = 0; k < kBins; ++k) {
    magnitude[k] = static_cast<float>(of_bin(static_cast<double>(k)));
  }
  return magnitude;
}

// The transform length follows from the bin count: 513 bins give (513 - 1) * 2 = 1024 samples.
// Using RealFftPlan keeps this check apart from the plan under test.
std::vector<float> impulse_response(std::span<const Complex> response) {
  RealFftPlan<float> plan;
  EXPECT_EQ(plan.prepare((response.size() - 1) * 2), Status::ok);
  std::vector<float> h((response.size() - 1) * 2);
  EXPECT_EQ(plan.inverse(response, h), Status::ok);
  return h;
}

// A magnitude of 1 has logarithm 0 in every bin, hence no phase, and its impulse response is a
// single 1 at sample 0.
TEST(MinimumPhasePlan, UnitMagnitudeGivesUnitResponse) {
  MinimumPhasePlan<float> plan = prepared_plan();
  const std::vector<float> ones(kBins, 1.0f);
  std::vector<Complex> out(kBins);
  ASSERT_EQ(plan.process(ones, falling_half_hann(kSize), out), Status::ok);
  for (std::size_t k = 0; k < kBins; ++k) {
    EXPECT_NEAR(out[k].real(), 1.0f, 1e-5f) << k;
    EXPECT_NEAR(out[k].imag(), 0.0f, 1e-5f) << k;
  }
}

TEST(MinimumPhasePlan, ZeroMagnitudeIsFlooredAtMinus120Decibels) {
  MinimumPhasePlan<float> plan = prepared_plan();
  const std::vector<float> zeros(kBins, 0.0f);
  std::vector<Complex> out(kBins);
  ASSERT_EQ(plan.process(zeros, falling_half_hann(kSize), out), Status::ok);
  // The floor of 1e-6 is 10^(-120 / 20); without one the logarithm of 0 would be minus infinity.
  // The tolerance is a thousandth of the floor.
  for (std::size_t k = 0; k < kBins; ++k) EXPECT_NEAR(std::abs(out[k]), 1e-6f, 1e-9f) << k;
}

struct SmoothCurve {
  const char* name;
  std::function<double(double)> magnitude;
  // Largest allowed ||out| - magnitude| over all bins. The response window smooths the
  // magnitude a little where it changes fast (measured: bell 3e-4, notch 2e-3 at N = 1024).
  double tolerance;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const SmoothCurve& c, std::ostream* os) { *os << c.name; }

// Parameterised test names may hold only letters, digits and underscores, so "notch to zero"
// becomes "notch_to_zero". Names must also stay unique within the suite.
std::string curve_name(const ::testing::TestParamInfo<SmoothCurve>& param_info) {
  std::string name = param_info.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

class MinimumPhaseCurves : public ::testing::TestWithParam<SmoothCurve> {};

// The magnitude follows the input within the stated tolerance, and the impulse response is
// confined to its first N/2 samples.
TEST_P(MinimumPhaseCurves, MagnitudeFollowsInputAndResponseIsShort) {
  const SmoothCurve& c = GetParam();
  MinimumPhasePlan<float> plan = prepared_plan();
  const std::vector<float> magnitude = curve(c.magnitude);
  std::vector<Complex> out(kBins);
  ASSERT_EQ(plan.process(magnitude, falling_half_hann(kSize), out), Status::ok);

  for (std::size_t k = 0; k < kBins; ++k) {
    EXPECT_NEAR(std::abs(out[k]), magnitude[k], c.tolerance) << c.name << " bin " << k;
  }
  const std::vector<float> h = impulse_response(out);
  // The comparison is by absolute value but the element returned keeps its sign, which is why the
  // bound below takes the absolute value again.
  const float peak = *std::max_element(h.begin(), h.end(), [](float a, float b) {
    return std::abs(a) < std::abs(b);
  });
  // The window covers samples 0 to 511, so everything from 512 on should vanish up to rounding,
  // measured against the peak.
  for (std::size_t j = kSize / 2; j < kSize; ++j) {
    EXPECT_NEAR(h[j], 0.0f, 1e-6f * std::abs(peak)) << c.name << " sample " << j;
  }
}

// The bell dips to 0.25 at bin 180 and the notch reaches 0 at bin 300, where the plan's floor
// comes into play. The constant curve has nothing to smooth, so its tolerance can be far tighter.
INSTANTIATE_TEST_SUITE_P(
    Curves, MinimumPhaseCurves,
    ::testing::Values(
        SmoothCurve{"ones", [](double) { return 1.0; }, 1e-5},
        SmoothCurve{"bell",
                    [](double k) { return 1.0 - 0.75 * std::exp(-std::pow((k - 180.0) / 25.0, 2)); },
                    1e-3},
        SmoothCurve{"notch to zero",
                    [](double k) { return 1.0 - std::exp(-std::pow((k - 300.0) / 30.0, 2)); },
                    5e-3}),
    curve_name);

// 1 - a z^-1 with |a| < 1 is minimum phase: from its magnitude alone the plan must rebuild it,
// with the phase of the right sign and the response starting at sample 0.
constexpr double kZero = 0.6;

// The only input is |1 - 0.6 z^-1| on the unit circle, where z^-1 is polar(1, -omega); both the
// complex bins and the taps 1, -0.6, 0, ... must come back.
TEST(MinimumPhasePlan, RebuildsAKnownMinimumPhaseFilterFromItsMagnitude) {
  MinimumPhasePlan<float> plan = prepared_plan();
  const std::vector<float> magnitude = curve([](double k) {
    const double omega = 2.0 * std::numbers::pi * k / static_cast<double>(kSize);
    return std::abs(1.0 - kZero * std::polar(1.0, -omega));
  });
  // A window of ones leaves the taps unscaled, so the result can be compared with the exact
  // filter.
  const std::vector<float> flat_window(kSize / 2, 1.0f);
  std::vector<Complex> out(kBins);
  ASSERT_EQ(plan.process(magnitude, flat_window, out), Status::ok);
  for (std::size_t k = 0; k < kBins; ++k) {
    const double omega = 2.0 * std::numbers::pi * static_cast<double>(k) / kSize;
    const std::complex<double> expected = 1.0 - kZero * std::polar(1.0, -omega);
    EXPECT_NEAR(out[k].real(), expected.real(), 1e-4) << k;
    EXPECT_NEAR(out[k].imag(), expected.imag(), 1e-4) << k;
  }
  const std::vector<float> h = impulse_response(out);
  EXPECT_NEAR(h[0], 1.0f, 1e-4f);
  // A phase of the wrong sign would reverse the response in time and put -0.6 at sample 1023
  // instead of sample 1.
  EXPECT_NEAR(h[1], -kZero, 1e-4);
  for (std::size_t j = 2; j < kSize; ++j) EXPECT_NEAR(h[j], 0.0f, 1e-4f) << j;
}

TEST(MinimumPhasePlan, ResponseWindowMultipliesTheImpulseResponse) {
  // Halving every tap after the first turns 1 - a z^-1 into 1 - (a / 2) z^-1.
  MinimumPhasePlan<float> plan = prepared_plan();
  const std::vector<float> magnitude = curve([](double k) {
    const double omega = 2.0 * std::numbers::pi * k / static_cast<double>(kSize);
    return std::abs(1.0 - kZero * std::polar(1.0, -omega));
  });
  std::vector<float> window(kSize / 2, 0.5f);
  // The first value stays 1 so that only the later taps are halved: h[1] goes from -0.6 to -0.3.
  window[0] = 1.0f;
  std::vector<Complex> out(kBins);
  ASSERT_EQ(plan.process(magnitude, window, out), Status::ok);
  const std::vector<float> h = impulse_response(out);
  EXPECT_NEAR(h[0], 1.0f, 1e-4f);
  EXPECT_NEAR(h[1], -kZero / 2, 1e-4);
  for (std::size_t j = 2; j < kSize; ++j) EXPECT_NEAR(h[j], 0.0f, 1e-4f) << j;
}

TEST(MinimumPhasePlan, PrepareChecksSizes) {
  struct Case {
    std::uint64_t size;
    std::uint64_t cepstrum_size;
    Status expected;
  };
  // Both sizes must agree, and the size must be a power of two within the accepted range: 1000 is
  // not one, 2^21 is too large, and 2 is accepted.
  const Case cases[] = {{1024, 512, Status::size_mismatch},
                        {1000, 1000, Status::invalid_size},
                        {0, 0, Status::invalid_size},
                        {std::uint64_t{1} << 21, std::uint64_t{1} << 21, Status::invalid_size},
                        {2, 2, Status::ok}};
  for (const Case& c : cases) {
    MinimumPhasePlan<float> plan;
    EXPECT_EQ(plan.prepare(c.size, c.cepstrum_size), c.expected) << c.size;
  }
}

// The two prepares fail for different reasons, and after both the plan must still report 1024 and
// accept 513 bins.
TEST(MinimumPhasePlan, FailedPrepareKeepsThePreviousPlan) {
  MinimumPhasePlan<float> plan = prepared_plan();
  EXPECT_EQ(plan.prepare(512, 256), Status::size_mismatch);
  EXPECT_EQ(plan.prepare(3000, 3000), Status::invalid_size);
  EXPECT_EQ(plan.size(), kSize);
  const std::vector<float> ones(kBins, 1.0f);
  std::vector<Complex> out(kBins);
  ASSERT_EQ(plan.process(ones, falling_half_hann(kSize), out), Status::ok);
  EXPECT_NEAR(out[kBins / 2].real(), 1.0f, 1e-5f);
}

TEST(MinimumPhasePlan, SizeTwoWorks) {
  MinimumPhasePlan<float> plan = prepared_plan(2);
  const std::vector<float> magnitude = {1.0f, 0.5f};
  // The window has N/2 = 1 value, so the second tap, (1 - 0.5) / 2 = 0.25, is cut and the response
  // becomes flat at 0.75.
  const std::vector<float> window = {1.0f};
  std::vector<Complex> out(2);
  ASSERT_EQ(plan.process(magnitude, window, out), Status::ok);
  // The phase is 0 at both bins and only h[0] = (1 + 0.5) / 2 survives the cut to N/2 = 1 sample.
  EXPECT_NEAR(out[0].real(), 0.75f, 1e-6f);
  EXPECT_NEAR(out[1].real(), 0.75f, 1e-6f);
  // Bins 0 and N/2 of a real signal's spectrum are purely real, so exact zeros are expected here.
  EXPECT_EQ(out[0].imag(), 0.0f);
  EXPECT_EQ(out[1].imag(), 0.0f);
}

TEST(MinimumPhasePlan, ProcessRejectsBadArgumentsWithoutWritingOutput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> good(kBins, 0.5f);
  const std::vector<float> window = falling_half_hann(kSize);
  std::vector<float> negative = good;
  // This lies below minus the 1e-6 floor and must be refused; -0.5e-6, in the last test, lies
  // above it and is accepted.
  negative[10] = -2e-6f;
  std::vector<float> nan_magnitude = good;
  nan_magnitude[3] = nan;
  std::vector<float> nan_window = window;
  nan_window[7] = nan;
  std::vector<float> infinite = good;
  infinite[0] = std::numeric_limits<float>::infinity();
  // A response window far above 1 scales the response past the float range, with a flat
  // magnitude (no transforms needed) and with a shaped one.
  const std::vector<float> huge_window(kSize / 2, 3e38f);
  std::vector<float> shaped(kBins);
  // The values cycle through 1 to 5, so the curve isn't flat.
  for (std::size_t k = 0; k < kBins; ++k) shaped[k] = 1.0f + static_cast<float>(k % 5);
  struct Case {
    const char* name;
    bool prepare;
    std::vector<float> magnitude;
    std::vector<float> window;
    std::size_t out_size;
    Status expected;
  };
  // Each row breaks one rule, except the one that pairs a short magnitude with an empty window to
  // fix the order of the checks: the magnitude size is reported first.
  const std::vector<Case> cases = {
      {"not prepared", false, good, window, kBins, Status::not_prepared},
      {"short magnitude", true, std::vector<float>(kBins - 1, 1.0f), window, kBins,
       Status::invalid_size},
      {"long output", true, good, window, kBins + 1, Status::invalid_size},
      {"short magnitude beats empty window",
       true,
       std::vector<float>(kBins - 1, 1.0f),
       {},
       kBins,
       Status::invalid_size},
      {"empty window", true, good, {}, kBins, Status::empty_window},
      {"window of N/2 + 1", true, good, std::vector<float>(kSize / 2 + 1, 1.0f), kBins,
       Status::invalid_size},
      {"NaN magnitude", true, nan_magnitude, window, kBins, Status::non_finite_input},
      {"infinite magnitude", true, infinite, window, kBins, Status::non_finite_input},
      {"NaN window", true, good, nan_window, kBins, Status::non_finite_input},
      {"negative magnitude", true, negative, window, kBins, Status::non_finite_result},
      {"overflowing flat response", true, std::vector<float>(kBins, 4.0f), huge_window, kBins,
       Status::non_finite_result},
      {"overflowing shaped response", true, shaped, huge_window, kBins,
       Status::non_finite_result},
  };
  for (const Case& c : cases) {
    MinimumPhasePlan<float> plan;
    if (c.prepare) {
      ASSERT_EQ(plan.prepare(kSize, kSize), Status::ok);
    }
    // The value 42 marks untouched output. It must survive even the overflow cases, so a result
    // may be written only once it is known to be finite.
    std::vector<Complex> out(c.out_size, Complex(42.0f, 42.0f));
    EXPECT_EQ(plan.process(c.magnitude, c.window, out), c.expected) << c.name;
    for (const Complex& v : out) EXPECT_EQ(v, Complex(42.0f, 42.0f)) << c.name;
  }
}

TEST(MinimumPhasePlan, MagnitudeJustAboveMinusFloorIsAccepted) {
  MinimumPhasePlan<float> plan = prepared_plan();
  std::vector<float> magnitude(kBins, 1.0f);
  magnitude[5] = -0.5e-6f;
  std::vector<Complex> out(kBins);
  EXPECT_EQ(plan.process(magnitude, falling_half_hann(kSize), out), Status::ok);
}

}  // namespace
}  // namespace orq::spectral::transforms::v2
