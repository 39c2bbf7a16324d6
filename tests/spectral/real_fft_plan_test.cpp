/*
 * Holds the float real-transform plan to outside references: a direct double-precision DFT for
 * small sizes, a radix-2 oracle up to 2^17, and signals whose spectra are known by hand. A plan is
 * prepared for one size; forward then turns N samples into N / 2 + 1 bins, and inverse turns those
 * back, scaled so that a round trip returns the input. Tests of refused calls fill the output with
 * a sentinel first, so the call must both report the right status and leave the buffer alone.
 * Further tests swap kernel sets into prepared plans and bound how far the results may drift.
 */
#include "spectral/transforms/real_fft_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "spectral/radix2_oracle.h"
#include "spectral/signals.h"

namespace orq::spectral::transforms {
namespace {

using Complex = std::complex<float>;
using testing::direct_dft;
using testing::energy;
using testing::noise;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Uses EXPECT because gtest's fatal assertions need a void function. A failed prepare is therefore
// recorded, and the caller goes on with a plan whose calls report not_prepared.
RealFftPlan<float> prepared_plan(std::uint64_t size) {
  RealFftPlan<float> plan;
  EXPECT_EQ(plan.prepare(size), Status::ok);
  return plan;
}

// Float rounding grows with log2(N); the error bound is relative to the input's L2 norm.
double tolerance(std::size_t size, double norm) {
  // For size 1024 and norm 1 this gives 2e-7 * 10 = 2e-6. The added 1e-30 keeps the bound above
  // zero when the norm is zero.
  return 2e-7 * std::log2(static_cast<double>(size)) * norm + 1e-30;
}

class RealFftPlanSizes : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(RealFftPlanSizes, ForwardMatchesDirectDftInDouble) {
  const auto size = static_cast<std::size_t>(GetParam());
  RealFftPlan<float> plan = prepared_plan(size);
  // Seeding with the size gives each size its own noise, yet the same noise on every run.
  const std::vector<float> x = noise(size, static_cast<std::uint32_t>(size));
  // Real input has a conjugate-symmetric spectrum, so the bins from DC to Nyquist are enough: 5
  // bins for 8 samples.
  std::vector<Complex> spectrum(size / 2 + 1);
  ASSERT_EQ(plan.forward(x, spectrum), Status::ok);

  const auto reference = direct_dft(x);
  const double bound = tolerance(size, std::sqrt(energy(x)));
  for (std::size_t k = 0; k < spectrum.size(); ++k) {
    // Widened before subtracting, so that the comparison itself adds no float rounding.
    const std::complex<double> ours(spectrum[k].real(), spectrum[k].imag());
    EXPECT_LE(std::abs(ours - reference[k]), bound) << "bin " << k;
  }
  // DC and Nyquist must be exactly real, not just close: inverse refuses a non-zero imaginary part
  // there, so a tiny residue would break the round trip.
  EXPECT_EQ(spectrum.front().imag(), 0.0f);
  EXPECT_EQ(spectrum.back().imag(), 0.0f);
}

TEST_P(RealFftPlanSizes, InverseOfForwardReproducesInput) {
  const auto size = static_cast<std::size_t>(GetParam());
  RealFftPlan<float> plan = prepared_plan(size);
  const std::vector<float> x = noise(size, 7u + static_cast<std::uint32_t>(size));
  std::vector<Complex> spectrum(size / 2 + 1);
  std::vector<float> back(size);
  ASSERT_EQ(plan.forward(x, spectrum), Status::ok);
  ASSERT_EQ(plan.inverse(spectrum, back), Status::ok);
  // Samples stay within [-1, 1] and inverse undoes the growth of the forward sums, so a norm of 1
  // is used instead of the whole signal's.
  const double bound = tolerance(size, 1.0);
  for (std::size_t i = 0; i < size; ++i) EXPECT_NEAR(back[i], x[i], bound) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFftPlanSizes,
                         ::testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024));

TEST(RealFftPlan, SizeTwoIsSumAndDifference) {
  RealFftPlan<float> plan = prepared_plan(2);
  const std::vector<float> x = {0.75f, -2.5f};
  std::vector<Complex> spectrum(2);
  ASSERT_EQ(plan.forward(x, spectrum), Status::ok);
  // 0.75 + (-2.5) = -1.75 and 0.75 - (-2.5) = 3.25. These values are exact in float, so no
  // tolerance is needed.
  EXPECT_EQ(spectrum[0], Complex(-1.75f, 0.0f));
  EXPECT_EQ(spectrum[1], Complex(3.25f, 0.0f));
}

TEST(RealFftPlan, UnitImpulseHasFlatSpectrumAndComesBack) {
  constexpr std::size_t kSize = 64;
  RealFftPlan<float> plan = prepared_plan(kSize);
  std::vector<float> impulse(kSize, 0.0f);
  impulse[0] = 1.0f;
  std::vector<Complex> spectrum(kSize / 2 + 1);
  ASSERT_EQ(plan.forward(impulse, spectrum), Status::ok);
  for (const Complex& bin : spectrum) EXPECT_EQ(bin, Complex(1.0f, 0.0f));

  // Starts at -1, which is neither of the expected values 0 and 1, so a sample that inverse fails
  // to write is caught.
  std::vector<float> back(kSize, -1.0f);
  ASSERT_EQ(plan.inverse(spectrum, back), Status::ok);
  for (std::size_t i = 0; i < kSize; ++i) EXPECT_NEAR(back[i], impulse[i], 1e-7f) << i;
}

TEST(RealFftPlan, InverseUsesTheConjugateForTheUpperHalf) {
  // A single complex bin k becomes the real cosine 2 |X| cos(2 pi k n / N + arg X) / N.
  constexpr std::size_t kSize = 16;
  RealFftPlan<float> plan = prepared_plan(kSize);
  std::vector<Complex> spectrum(kSize / 2 + 1);
  // The amplitude is 2 * 8 / 16 = 1, and the argument of -8i is -pi / 2, which turns the cosine
  // into a sine. A missing conjugate in the upper half would spoil both.
  spectrum[3] = {0.0f, -8.0f};  // X = -8i: x[n] = sin(2 pi 3 n / 16)
  std::vector<float> x(kSize);
  ASSERT_EQ(plan.inverse(spectrum, x), Status::ok);
  for (std::size_t n = 0; n < kSize; ++n) {
    const double expected = std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(n) / 16.0);
    EXPECT_NEAR(x[n], expected, 1e-6) << n;
  }
}

TEST(RealFftPlan, PrepareAcceptsOnlyPowersOfTwoInRange) {
  struct Case {
    std::uint64_t size;
    Status expected;
  };
  // The edges of the range are 2 and 2^20. Both 1 and 2^21 are powers of two and still refused, so
  // the range is checked as well as the bit pattern.
  const Case cases[] = {{0, Status::invalid_size},
                        {1, Status::invalid_size},
                        {3, Status::invalid_size},
                        {1000, Status::invalid_size},
                        {1u << 21, Status::invalid_size},
                        {(1u << 20) + 1, Status::invalid_size},
                        {2, Status::ok},
                        {1u << 20, Status::ok}};
  for (const Case& c : cases) {
    RealFftPlan<float> plan;
    EXPECT_EQ(plan.prepare(c.size), c.expected) << c.size;
    // After a refused prepare a new plan still reports size 0.
    EXPECT_EQ(plan.size(), c.expected == Status::ok ? c.size : 0u) << c.size;
  }
}

TEST(RealFftPlan, FailedPrepareKeepsThePreviousPlan) {
  RealFftPlan<float> plan = prepared_plan(8);
  EXPECT_EQ(plan.prepare(12), Status::invalid_size);
  EXPECT_EQ(plan.size(), 8u);
  // An impulse has the value 1 in every bin. Bin 4 is the Nyquist bin of size 8, so reading 1
  // there shows that the earlier size is still the one in use.
  const std::vector<float> x = {1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<Complex> spectrum(5);
  EXPECT_EQ(plan.forward(x, spectrum), Status::ok);
  EXPECT_EQ(spectrum[4], Complex(1.0f, 0.0f));
}

TEST(RealFftPlan, ForwardRejectsBadArgumentsWithoutWritingOutput) {
  constexpr std::size_t kSize = 8;
  const Complex sentinel(42.0f, 42.0f);
  const std::vector<float> good(kSize, 0.5f);
  struct Case {
    const char* name;
    bool prepare;
    std::vector<float> in;
    std::size_t out_size;
    bool null_in;
    Status expected;
  };
  std::vector<float> with_nan = good;
  with_nan[5] = kNaN;
  std::vector<float> with_inf = good;
  with_inf[0] = -kInf;
  // Each sample is finite, but the DC bin would be 8 * 3e38 = 2.4e39, beyond float's largest value
  // of about 3.4e38.
  const std::vector<float> overflowing(kSize, 3e38f);
  const std::vector<Case> cases = {
      {"not prepared", false, good, kSize / 2 + 1, false, Status::not_prepared},
      {"short input", true, std::vector<float>(kSize - 1), kSize / 2 + 1, false,
       Status::invalid_size},
      {"long output", true, good, kSize / 2 + 2, false, Status::invalid_size},
      {"null input", true, good, kSize / 2 + 1, true, Status::invalid_size},
      {"NaN input", true, with_nan, kSize / 2 + 1, false, Status::non_finite_input},
      {"infinite input", true, with_inf, kSize / 2 + 1, false, Status::non_finite_input},
      {"overflowing sum", true, overflowing, kSize / 2 + 1, false, Status::non_finite_result},
  };
  for (const Case& c : cases) {
    RealFftPlan<float> plan;
    if (c.prepare) {
      ASSERT_EQ(plan.prepare(kSize), Status::ok);
    }
    std::vector<Complex> out(c.out_size, sentinel);
    // The null span still claims kSize elements, so its length is right and only the pointer can
    // give it away.
    const std::span<const float> in =
        c.null_in ? std::span<const float>(static_cast<const float*>(nullptr), kSize)
                  : std::span<const float>(c.in);
    EXPECT_EQ(plan.forward(in, out), c.expected) << c.name;
    for (const Complex& v : out) EXPECT_EQ(v, sentinel) << c.name;
  }
}

TEST(RealFftPlan, InverseRejectsBadArgumentsWithoutWritingOutput) {
  constexpr std::size_t kSize = 8;
  const std::vector<Complex> good(kSize / 2 + 1, Complex(1.0f, 0.0f));
  // Returns a copy of the good spectrum with one bin replaced, so that each case differs from
  // valid input in a single place.
  auto with = [&](std::size_t k, Complex value) {
    std::vector<Complex> spectrum = good;
    spectrum[k] = value;
    return spectrum;
  };
  struct Case {
    const char* name;
    bool prepare;
    std::vector<Complex> in;
    std::size_t out_size;
    Status expected;
  };
  // The cases also fix the order of checks: a NaN in the imaginary part of DC counts as non-finite
  // input, not as a non-real edge. The edge test has no tolerance, as 1e-30 is refused. In the
  // overflow case sample 0 sums to 8 * 3e38 = 2.4e39 before the division by 8.
  const std::vector<Case> cases = {
      {"not prepared", false, good, kSize, Status::not_prepared},
      {"long input", true, std::vector<Complex>(kSize / 2 + 2), kSize, Status::invalid_size},
      {"short output", true, good, kSize - 1, Status::invalid_size},
      {"NaN real part", true, with(2, {kNaN, 0.0f}), kSize, Status::non_finite_input},
      {"infinite imaginary part", true, with(3, {0.0f, kInf}), kSize, Status::non_finite_input},
      {"NaN imaginary part at DC", true, with(0, {1.0f, kNaN}), kSize, Status::non_finite_input},
      {"tiny imaginary part at DC", true, with(0, {1.0f, 1e-30f}), kSize, Status::non_real_edge},
      {"imaginary part at Nyquist", true, with(kSize / 2, {1.0f, -1.0f}), kSize,
       Status::non_real_edge},
      {"overflowing sum", true, std::vector<Complex>(kSize / 2 + 1, Complex(3e38f, 0.0f)), kSize,
       Status::non_finite_result},
  };
  for (const Case& c : cases) {
    RealFftPlan<float> plan;
    if (c.prepare) {
      ASSERT_EQ(plan.prepare(kSize), Status::ok);
    }
    std::vector<float> out(c.out_size, 42.0f);
    EXPECT_EQ(plan.inverse(c.in, out), c.expected) << c.name;
    for (const float v : out) EXPECT_EQ(v, 42.0f) << c.name;
  }
}

TEST(RealFftPlan, InverseAcceptsNegativeZeroAtTheEdges) {
  RealFftPlan<float> plan = prepared_plan(4);
  // Negative zero compares equal to zero, so these edges count as real. With only DC set, each
  // sample is 4 / 4 = 1 exactly.
  const std::vector<Complex> spectrum = {{4.0f, -0.0f}, {0.0f, 0.0f}, {0.0f, -0.0f}};
  std::vector<float> out(4);
  ASSERT_EQ(plan.inverse(spectrum, out), Status::ok);
  for (const float v : out) EXPECT_EQ(v, 1.0f);
}

// Every kernel set this machine runs, at every size from 2 to 2^17, against the radix-2 transform
// the fast one replaced: forward and inverse, through the checked and the unchecked calls. The
// largest difference is held to float rounding relative to the signal's RMS per bin.
TEST(RealFftPlan, EveryKernelSetMatchesTheRadix2Oracle) {
  for (const fft::Kernels* kernels : fft::available_kernels()) {
    SCOPED_TRACE(kernels->name);
    for (std::size_t size = 2; size <= (std::size_t{1} << 17); size *= 2) {
      SCOPED_TRACE(size);
      RealFftPlan<float> plan = prepared_plan(size);
      // The kernels are swapped in after prepare, so a plan must work with any available set
      // without being prepared again.
      plan.use_kernels(*kernels);
      testing::Radix2RealFft oracle(size);
      const std::vector<float> x = noise(size, 100u + static_cast<std::uint32_t>(size));
      const std::vector<Complex> expected = oracle.forward(x);
      std::vector<Complex> checked(size / 2 + 1), unchecked(size / 2 + 1);
      ASSERT_EQ(plan.forward(x, checked), Status::ok);
      ASSERT_TRUE(plan.forward_unchecked(x.data(), unchecked.data()));
      // |X[k]| is about sqrt(N) for unit noise; both transforms round at about log2(N) ulps.
      const double spectrum_bound = 1e-6 * std::log2(static_cast<double>(size) + 1.0) *
                                    std::sqrt(static_cast<double>(size));
      for (std::size_t k = 0; k < expected.size(); ++k) {
        // Stops at the first bad bin; the largest size has 65537 bins, and each could otherwise
        // print a failure.
        ASSERT_LE(std::abs(checked[k] - expected[k]), spectrum_bound) << "bin " << k;
        // Exact equality: the checks may refuse a call but must not alter the arithmetic.
        ASSERT_EQ(checked[k], unchecked[k]) << "bin " << k;
      }
      EXPECT_EQ(checked.front().imag(), 0.0f);
      EXPECT_EQ(checked.back().imag(), 0.0f);

      const std::vector<float> back_expected = oracle.inverse(expected);
      std::vector<float> back(size), back_unchecked(size);
      // Starts from the oracle's spectrum, not from the plan's own, so that a forward error cannot
      // hide or cause an inverse one.
      ASSERT_EQ(plan.inverse(expected, back), Status::ok);
      ASSERT_TRUE(plan.inverse_unchecked(expected.data(), back_unchecked.data()));
      // Samples are of order 1, so unlike the spectrum bound this one has no sqrt(N) factor: about
      // 1.7e-5 at 2^17.
      const double sample_bound = 1e-6 * std::log2(static_cast<double>(size) + 1.0);
      for (std::size_t i = 0; i < size; ++i) {
        ASSERT_LE(std::abs(back[i] - back_expected[i]), sample_bound) << "sample " << i;
        ASSERT_EQ(back[i], back_unchecked[i]) << "sample " << i;
      }
    }
  }
}

// The faster kernel sets compute exactly what the baseline computes, up to rounding.
TEST(RealFftPlan, KernelSetsAgreeWithTheBaseline) {
  constexpr std::size_t kSize = 32768;
  const std::vector<float> x = noise(kSize, 5);
  RealFftPlan<float> baseline = prepared_plan(kSize);
  baseline.use_kernels(fft::baseline_kernels());
  std::vector<Complex> reference(kSize / 2 + 1);
  ASSERT_EQ(baseline.forward(x, reference), Status::ok);
  for (const fft::Kernels* kernels : fft::available_kernels()) {
    SCOPED_TRACE(kernels->name);
    RealFftPlan<float> plan = prepared_plan(kSize);
    plan.use_kernels(*kernels);
    std::vector<Complex> spectrum(kSize / 2 + 1);
    ASSERT_EQ(plan.forward(x, spectrum), Status::ok);
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
      // Uniform noise in [-1, 1] has a variance of 1/3, so a typical bin is about sqrt(32768 / 3)
      // = 105 and this absolute bound is roughly 1e-5 of it.
      ASSERT_LE(std::abs(spectrum[k] - reference[k]), 1e-3f) << "bin " << k;
    }
  }
  EXPECT_STREQ(fft::baseline_kernels().name, "sse2");
  // The list runs from the baseline set to the best one. Addresses are compared, so the accessors
  // must return the very objects that are in the list.
  EXPECT_EQ(fft::available_kernels().front(), &fft::baseline_kernels());
  EXPECT_EQ(&fft::best_kernels(), fft::available_kernels().back());
}

// A finite input whose spectrum leaves the float range is a non-finite result, not a bad input.
TEST(RealFftPlan, OverflowIsANonFiniteResult) {
  RealFftPlan<float> plan = prepared_plan(64);
  const std::vector<float> x(64, 3e38f);
  std::vector<Complex> spectrum(33, Complex(42.0f, 42.0f));
  // The DC sum is 64 * 3e38 = 1.92e40. The result has to be examined before anything is copied
  // out, or the sentinels below would be lost.
  EXPECT_EQ(plan.forward(x, spectrum), Status::non_finite_result);
  for (const Complex& v : spectrum) EXPECT_EQ(v, Complex(42.0f, 42.0f));
}

}  // namespace
}  // namespace orq::spectral::transforms
