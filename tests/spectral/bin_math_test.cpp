// Every per-bin kernel set this machine runs, against the scalar library functions they replace.
#include "spectral/vector/bin_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "spectral/signals.h"

namespace orq::spectral::vector {
namespace {

using testing::noise;

// Lengths that exercise the vector body and the scalar tail of both widths.
constexpr std::size_t kLength = 1000 + 7;

// Maps noise linearly onto a range: -1 becomes low, 0 the midpoint and 1 becomes high. With low 0
// and high 4, a value of 0.5 gives 0 + 4 * 0.5 * 1.5 = 3.
std::vector<float> positive(std::size_t n, std::uint32_t seed, float low, float high) {
  std::vector<float> v = noise(n, seed, 1.0f);
  for (float& x : v) x = low + (high - low) * 0.5f * (x + 1.0f);
  return v;
}

// A few ulp, relative, with an absolute floor for results near 0.
void expect_close(const std::vector<float>& got, const std::vector<float>& want, float ulps,
                  const char* what) {
  // A failed ASSERT returns from this helper only; the calling test goes on to its next kernel.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t j = 0; j < got.size(); ++j) {
    // With 2 ulps and an expected value of 1 the bound is about 2.4e-7; for an expected 0 the
    // floor keeps it at about 2.4e-13 instead of 0.
    const float bound = ulps * std::numeric_limits<float>::epsilon() *
                        std::max(std::abs(want[j]), 1e-6f);
    ASSERT_NEAR(got[j], want[j], bound) << what << " at " << j;
  }
}

TEST(BinMath, EveryKernelSetMatchesTheLibraryFunctions) {
  const std::vector<float> a = noise(kLength, 1, 3.0f);
  const std::vector<float> b = noise(kLength, 2, 3.0f);
  const std::vector<float> e = positive(kLength, 3, 0.0f, 4.0f);
  const std::vector<float> k = positive(kLength, 4, 0.0f, 1.0f);
  const std::vector<float> s = positive(kLength, 5, 0.0f, 2.0f);
  const std::vector<float> c = positive(kLength, 6, 0.0f, 3.0f);
  // The lower limit of 1e-6 keeps the logarithm finite.
  const std::vector<float> m = positive(kLength, 7, 1e-6f, 10.0f);
  std::vector<std::complex<float>> spectrum(kLength);
  for (std::size_t j = 0; j < kLength; ++j) spectrum[j] = {a[j] * 100.0f, b[j]};
  // The square of 3e30 is 9e60, past the float limit of about 3.4e38, yet the magnitude itself,
  // about 3.6e30, fits. A kernel that simply squares and adds would return infinity here.
  spectrum[5] = {3e30f, -2e30f};  // squares beyond the float range

  for (const BinMath* math : available_bin_math()) {
    SCOPED_TRACE(math->name);
    std::vector<float> got(kLength), want(kLength);

    math->magnitude(spectrum.data(), got.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) want[j] = std::hypot(spectrum[j].real(), spectrum[j].imag());
    expect_close(got, want, 2, "magnitude");

    // multiply_add accumulates into its output, so got must hold b before the call.
    got = b;
    math->multiply_add(a.data(), e.data(), got.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) want[j] = std::fma(a[j], e[j], b[j]);
    // The bound is absolute because a * e and b can nearly cancel, which leaves a tiny result
    // whose relative error says little.
    for (std::size_t j = 0; j < kLength; ++j) ASSERT_NEAR(got[j], want[j], 1e-5f) << j;

    math->blend(0.25f, a.data(), 0.75f, b.data(), got.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) want[j] = std::fma(0.25f, a[j], 0.75f * b[j]);
    for (std::size_t j = 0; j < kLength; ++j) ASSERT_NEAR(got[j], want[j], 1e-6f) << j;

    math->log1p_scaled(e.data(), 7.0f, got.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) want[j] = std::log1p(e[j] * 7.0f);
    expect_close(got, want, 4, "log1p");

    math->exp_scaled(e.data(), -0.7f, got.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) want[j] = std::exp(e[j] * -0.7f);
    expect_close(got, want, 4, "exp");

    math->pow_offset(e.data(), 1.0f, -0.5f, got.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) want[j] = std::pow(e[j] + 1.0f, -0.5f);
    expect_close(got, want, 8, "pow with offset");

    math->pow_positive_part(a.data(), k.data(), got.data(), kLength);
    // Negative bases are clamped to 0 first, so they give 0 for a positive exponent, where a plain
    // pow would return NaN for a fractional one.
    for (std::size_t j = 0; j < kLength; ++j) want[j] = std::pow(std::max(a[j], 0.0f), k[j]);
    expect_close(got, want, 8, "pow of the positive part");

    // expf(x) - 1 cancels for small x: both sides round expf to about an ulp of its value.
    math->soft_weight(e.data(), k.data(), s.data(), c.data(), got.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) {
      const float grown = std::exp(e[j] * k[j]);
      const float expected = std::log1p((grown - 1.0f) * s[j] * c[j]);
      const float eps = std::numeric_limits<float>::epsilon();
      // The bound follows the size of the exponential, not of the result. With e * k = 0.001 and s
      // = c = 1 the result is about 0.001, but the rounding error of exp is that of a value near
      // 1, so about 4.8e-7 is allowed; a purely relative bound would allow only 4.8e-10.
      ASSERT_NEAR(got[j], expected, 4 * eps * (grown * s[j] * c[j] + std::abs(expected)))
          << "soft weight at " << j;
    }

    math->log(m.data(), got.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) want[j] = std::log(m[j]);
    expect_close(got, want, 4, "log");

    std::vector<std::complex<float>> polar(kLength);
    // The kernel works in place: it reads the phase from the imaginary part and replaces the whole
    // value with magnitude times (cos, sin).
    for (std::size_t j = 0; j < kLength; ++j) polar[j] = {0.0f, a[j] * 2.0f};
    math->polar_from_phase(m.data(), polar.data(), kLength);
    for (std::size_t j = 0; j < kLength; ++j) {
      const std::complex<float> expected(m[j] * std::cos(a[j] * 2.0f), m[j] * std::sin(a[j] * 2.0f));
      // The error is the distance in the complex plane relative to the magnitude, so a component
      // near 0 isn't held to its own tiny size.
      ASSERT_LE(std::abs(polar[j] - expected), 4e-7f * m[j]) << j;
    }
  }
}

// The frequency blur computes exactly what its definition's three sweeps compute, pass after
// pass, at lengths around both vector widths.
TEST(BinMath, BlurEqualsItsDefinitionBitForBit) {
  for (const std::size_t n : {std::size_t{2}, std::size_t{3}, std::size_t{17}, std::size_t{18},
                             std::size_t{33}, kLength}) {
    const std::vector<float> input = positive(n, 11, 0.0f, 5.0f);
    // Zero passes must leave the data as it was.
    for (const std::uint32_t passes : {0u, 1u, 2u, 5u}) {
      std::vector<float> want = input, a(n);
      for (std::uint32_t pass = 0; pass < passes; ++pass) {
        // Averaging with the right neighbour and then with the left weighs inner bins 1/4, 1/2,
        // 1/4. The two ends differ: {0, 4, 0} gives a = {2, 2, 0} and then {2, 2, 1}.
        for (std::size_t j = 0; j + 1 < n; ++j) a[j] = (want[j] + want[j + 1]) * 0.5f;
        a[n - 1] = want[n - 1];
        want[0] = a[0];
        for (std::size_t j = 1; j < n; ++j) want[j] = (a[j - 1] + a[j]) * 0.5f;
      }
      for (const BinMath* math : available_bin_math()) {
        SCOPED_TRACE(::testing::Message() << math->name << ", " << n << " bins, " << passes);
        std::vector<float> got = input, scratch(n);
        math->blur(got.data(), scratch.data(), n, passes);
        // Exact equality means a kernel may not regroup the additions in a way that rounds
        // differently.
        for (std::size_t j = 0; j < n; ++j) ASSERT_EQ(got[j], want[j]) << "bin " << j;
      }
    }
  }
}

// One odd value in an array of ordinary ones, at the start, in the vector body and in the scalar
// tail, in either part of a complex value.
TEST(BinMath, FinitenessChecksFindOneOddValueAnywhere) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kLargest = std::numeric_limits<float>::max();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  // The two flags differ for negative finite values such as -1; negative zero counts as
  // non-negative.
  struct Case {
    float value;
    bool finite, non_negative_finite;
  };
  const Case cases[] = {
      {kInf, false, false},     {-kInf, false, false},    {kNaN, false, false},
      {-kNaN, false, false},    {kLargest, true, true},   {-kLargest, true, false},
      {-0.0f, true, true},      {kTiny, true, true},      {-kTiny, true, false},
      {-1.0f, true, false},
  };
  const std::vector<float> ordinary = positive(kLength, 8, 0.0f, 5.0f);
  for (const BinMath* math : available_bin_math()) {
    EXPECT_TRUE(math->all_non_negative_finite(ordinary.data(), kLength)) << math->name;
    // An empty range passes both checks, even with a null pointer.
    EXPECT_TRUE(math->all_non_negative_finite(nullptr, 0)) << math->name;
    EXPECT_TRUE(math->all_finite(nullptr, 0)) << math->name;
    for (const Case& c : cases) {
      // The last index is 1006. A length of 1007 leaves 3 values over in groups of 4 and 7 in
      // groups of 8, so that index lies in the tail for either width, while 37 lies in the body.
      for (const std::size_t at : {std::size_t{0}, std::size_t{37}, kLength - 1}) {
        SCOPED_TRACE(::testing::Message() << math->name << ", " << c.value << " at " << at);
        // A fresh copy for each position keeps the odd value the only one in the array.
        std::vector<float> values = ordinary;
        values[at] = c.value;
        EXPECT_EQ(math->all_non_negative_finite(values.data(), kLength), c.non_negative_finite);
        for (const bool imaginary : {false, true}) {
          std::vector<std::complex<float>> spectrum(kLength);
          for (std::size_t j = 0; j < kLength; ++j) spectrum[j] = {ordinary[j], -ordinary[j]};
          if (imaginary) {
            spectrum[at].imag(c.value);
          } else {
            spectrum[at].real(c.value);
          }
          // std::complex<float> is laid out as a real and imaginary float pair, so the spectrum is
          // checked as 2 * kLength floats, with the odd value at 2 * at or 2 * at + 1.
          EXPECT_EQ(math->all_finite(reinterpret_cast<const float*>(spectrum.data()), 2 * kLength),
                    c.finite)
              << imaginary;
        }
      }
    }
  }
}

// The edge values the detector meets: powf's 0^0 = 1 and 0^y = 0, and NaN kept.
TEST(BinMath, PowerEdgeValuesFollowTheLibrary) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> x = {0.0f, 0.0f, -1.0f, 2.0f, nan, 0.0f, 1.0f, 4.0f, 0.0f};
  const std::vector<float> y = {0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.8f, 0.3f, 0.5f, 0.0f};
  for (const BinMath* math : available_bin_math()) {
    SCOPED_TRACE(math->name);
    std::vector<float> got(x.size());
    math->pow_positive_part(x.data(), y.data(), got.data(), x.size());
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 0.0f);
    // The base -1 is clamped to 0, and 0^0.5 is 0.
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], 1.0f);
    // NaN is the one value unequal to itself, so this passes only if the NaN came through.
    EXPECT_NE(got[4], got[4]);
    EXPECT_NEAR(got[7], 2.0f, 1e-6f);
    // An exponent of 0 must give exactly 1, here for (0 + 1)^0.
    math->pow_offset(x.data(), 1.0f, 0.0f, got.data(), 4);
    EXPECT_EQ(got[0], 1.0f);
  }
  EXPECT_STREQ(baseline_bin_math().name, "sse2");
  // Compares addresses: the set chosen for use has to be the last one listed, so the order of
  // available_bin_math matters.
  EXPECT_EQ(&bin_math(), available_bin_math().back());
}

}  // namespace
}  // namespace orq::spectral::vector
