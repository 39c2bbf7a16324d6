// The spectral frame against an independent double-precision model of its steps (magnitude, blur,
// floor, time averaging, stereo link, background removal, cross-bin shaping, envelope, weighting
// and gain), in both detector modes with tables that differ from bin to bin; and the cross-bin
// recursion against its explicit sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/frame/cross_bin_filter.h"
#include "engine/frame/scalar_math_operators.h"
#include "engine/frame/spectral_frame.h"

namespace orq::qelm::frame {
namespace {

// The model and the frame under test are both set up from these constants. They give 33 bins and
// 800 / 32 * 4 = 100 frames per second.
constexpr std::uint64_t kFftSize = 64;
constexpr std::uint64_t kWindow = 32;
constexpr std::int32_t kOverlap = 4;
constexpr double kSampleRate = 800.0;
constexpr std::uint32_t kBlurPasses = 2;
constexpr std::size_t kBins = kFftSize / 2 + 1;

using Row = std::vector<double>;
using Coefficients = std::vector<SpatialCoefficient>;

// Tables that vary from bin to bin, in the ranges the engine's assets produce.
struct Tables {
  Coefficients peak, background;
  std::vector<float> attack, release, exponents, correction;
  std::vector<float> sensitivity[2];

  // Here x runs from 0 at the first bin to 1 at the last. At bin 16, x = 0.5 gives p = 0.35, q =
  // 0.8, attack 0.55 and release 0.15. Bin 0 gets poles of 0, hence {1, -0}, so the recursion
  // passes it through unchanged.
  Tables() {
    for (std::size_t j = 0; j < kBins; ++j) {
      const auto x = static_cast<float>(j) / static_cast<float>(kBins - 1);
      const float p = j == 0 ? 0.0f : 0.2f + 0.3f * x;
      const float q = j == 0 ? 0.0f : 0.85f - 0.1f * x;
      peak.push_back({1.0f - p, -p});
      background.push_back({1.0f - q, -q});
      attack.push_back(0.3f + 0.5f * x);
      release.push_back(0.05f + 0.2f * (1.0f - x));
      exponents.push_back(0.6f + 0.8f * x);
      correction.push_back(0.8f + 0.4f * std::sin(3.0f * x));
      sensitivity[0].push_back(1.0f + 0.5f * std::cos(5.0f * x));
      sensitivity[1].push_back(0.7f + 0.6f * x);
    }
  }
  [[nodiscard]] Arrays arrays() const {
    return Arrays{peak, background, attack, release, exponents, correction};
  }
};

// Key spectra that change from frame to frame: a floor, two resonances and a moving one.
std::vector<std::complex<float>> key_spectrum(std::size_t frame, std::size_t lane) {
  std::vector<std::complex<float>> s(kBins);
  for (std::size_t j = 0; j < kBins; ++j) {
    // The level lies between 1 and 3 and is the magnitude of the bin; the phase of 0.3 per bin
    // merely divides it between the real and imaginary parts.
    const double level = 2.0 + std::sin(0.7 * static_cast<double>(j + frame + 3 * lane));
    s[j] = {static_cast<float>(level * std::cos(0.3 * static_cast<double>(j))),
            static_cast<float>(level * std::sin(0.3 * static_cast<double>(j)))};
  }
  s[7] *= 40.0f;
  s[19 + lane] *= 25.0f;
  // The moving resonance multiplies whatever is there: in frame 1 it lands on bin 7 and raises it
  // by 400 in all, and in frame 5 it meets the bin 19 resonance of lane 0.
  s[(4 + 3 * frame) % kBins] *= 10.0f;
  return s;
}

// The two-pass recursion in double.
Row smooth(const Coefficients& c, const Row& in) {
  // Expects at least one bin, since the backward loop starts from in.size() - 1.
  Row out(in.size());
  double y = 0.0;
  for (std::size_t j = 0; j < in.size(); ++j) {
    y = static_cast<double>(c[j].b0) * in[j] - static_cast<double>(c[j].a1) * y;
    out[j] = y;
  }
  // The backward pass starts at the second to last bin with y still holding the last forward
  // output, so the last bin is left as the forward pass made it. A single bin skips this loop.
  for (std::size_t j = in.size() - 1; j-- > 0;) {
    y = static_cast<double>(c[j].b0) * out[j] - static_cast<double>(c[j].a1) * y;
    out[j] = y;
  }
  return out;
}

// History of one lane between frames. Average and envelope start at 0 and the gain at 1, the state
// that a freshly prepared frame has to match.
struct ModelLane {
  Row average = Row(kBins, 0.0);
  Row envelope = Row(kBins, 0.0);
  Row gain = Row(kBins, 1.0);
};

// One frame of the detector, every step in double.
void model_frame(std::vector<ModelLane>& lanes,
                 const std::vector<std::vector<std::complex<float>>>& spectra,
                 const Parameters& p, const Tables& t) {
  const bool soft = p.mode == frame::soft;
  // The averaging coefficient is a single-precision value of the frame.
  const auto rate = static_cast<float>(kOverlap * (kSampleRate / static_cast<double>(kWindow)));
  // At 100 frames per second, 50 ms is 5 frames, so a = 0.1^(1/5), about 0.631. The casts keep the
  // single-precision rounding of the rate, the base and the result; a pure double would differ
  // slightly from the value being modelled.
  const auto a = static_cast<double>(
      static_cast<float>(std::pow(static_cast<double>(0.1f), 1.0 / (static_cast<double>(rate) * 50.0 * 0.001))));
  // All lanes are averaged before any is linked, because linking lane 0 needs the average of lane
  // 1 for the same frame.
  std::vector<Row> averaged;
  for (std::size_t k = 0; k < lanes.size(); ++k) {
    Row m(kBins);
    for (std::size_t j = 0; j < kBins; ++j) m[j] = std::abs(std::complex<double>(spectra[k][j]));
    for (std::uint32_t pass = 0; pass < kBlurPasses; ++pass) {
      // Going upwards in place works because m[j + 1] still holds its old value when bin j is
      // written. The last bin has no upper neighbour and stays as it is.
      for (std::size_t j = 0; j + 1 < kBins; ++j) m[j] = (m[j] + m[j + 1]) * 0.5;
      Row blur(kBins);
      for (std::size_t j = 0; j + 1 < kBins; ++j) blur[j] = m[j] + m[j + 1];
      // Both half-sums together weight an inner bin 1/4, 1/2, 1/4, so a lone 4 becomes 1, 2, 1.
      // The ends differ: bin 0 keeps the mean of the first two bins, and the last bin gets a
      // quarter of its neighbour plus three quarters of itself.
      for (std::size_t j = 1; j < kBins; ++j) m[j] = blur[j - 1] * 0.5;
    }
    const double peak = std::max(0.0, *std::max_element(m.begin(), m.end()));
    // Selectivity 0.4 puts the floor at 12 - 90 = -78 dB, about 1.26e-4 of the blurred peak. A
    // silent lane has a floor of 0.
    const double threshold =
        peak * std::pow(10.0, (static_cast<double>(p.selectivity) * 30.0 - 90.0) / 20.0);
    Row next(kBins);
    for (std::size_t j = 0; j < kBins; ++j) {
      next[j] = (1.0 - a) * std::max(m[j], threshold) + a * lanes[k].average[j];
    }
    averaged.push_back(next);
  }
  // The link is squared: 0.5 gives c = 0.25, so a lane keeps 0.875 of its own average and takes
  // 0.125 of the other.
  const double c = static_cast<double>(p.link) * static_cast<double>(p.link);
  for (std::size_t k = 0; k < lanes.size(); ++k) {
    ModelLane& lane = lanes[k];
    Row x(kBins);
    for (std::size_t j = 0; j < kBins; ++j) {
      double linked = averaged[k][j];
      if (lanes.size() == 2) {
        linked = c * (averaged[0][j] + averaged[1][j]) * 0.5 + (1.0 - c) * averaged[k][j];
      }
      x[j] = linked / static_cast<double>(kWindow) * static_cast<double>(p.detection_gain) *
             static_cast<double>(p.input_gain);
      if (soft) x[j] = std::log1p(x[j]);
    }
    // The background is taken from x before anything is subtracted, with a second smoothing for
    // the log detector. The peak smoothing comes after the subtraction and may see negative
    // values, which are clamped to 0 below.
    Row background = smooth(t.background, x);
    if (soft) background = smooth(t.background, background);
    for (std::size_t j = 0; j < kBins; ++j) x[j] -= background[j];
    x = smooth(t.peak, x);
    for (std::size_t j = 0; j < kBins; ++j) {
      double target = std::max(x[j], 0.0);
      const auto exponent = static_cast<double>(t.exponents[j]);
      // The linear detector applies the exponent to the target, before the envelope. The log
      // detector applies it to the envelope further down, so moving either one would change how
      // attack and release act.
      if (!soft) target = std::pow(target, exponent);
      const double d = target - lane.envelope[j];
      const double step = d > 0.0 ? static_cast<double>(t.attack[j]) : static_cast<double>(t.release[j]);
      // The envelope covers a fixed fraction of the distance to its target: with attack 0.55, a
      // target 1 above it raises it by 0.55.
      lane.envelope[j] += d * step;
      const double weight =
          static_cast<double>(t.sensitivity[k][j]) * static_cast<double>(t.correction[j]);
      // In log mode the envelope is turned back to a linear value, weighted, and compressed again.
      // An envelope of 0 stays 0 whatever the weight.
      x[j] = soft ? std::log1p(std::expm1(lane.envelope[j] * exponent) * weight)
                  : lane.envelope[j] * weight;
    }
    x = smooth(t.peak, smooth(t.peak, x));
    const double power = static_cast<double>(p.amount[k]) * (soft ? -0.7 : -0.5);
    for (std::size_t j = 0; j < kBins; ++j) {
      // Either form gives 1 for x = 0 or amount 0. In the linear mode with amount 1, x = 3 gives
      // 4^-0.5 = 0.5.
      lane.gain[j] = soft ? std::exp(x[j] * power) : std::pow(x[j] + 1.0, power);
    }
    // The history keeps the average from before linking, so the other lane does not leak into
    // later frames through it.
    lane.average = averaged[k];
  }
}

// The parameter is the detector mode, so one test body covers both detectors.
class FrameModel : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FrameModel, FramesMatchTheDoublePrecisionModel) {
  const std::uint32_t mode = GetParam();
  const Tables tables;
  // The factory detection gain 10^3.125 for the log detector; a smaller one keeps the linear
  // detector's gains away from 0 so that they say something.
  const Parameters p{mode, 0.4f, 0.5f, mode == frame::soft ? 1333.5214f : 20.0f, 1.3f,
                     {1.0f, 0.6f}};
  SpectralFrame frame;
  frame.prepare(Geometry{kSampleRate, kFftSize, kWindow, kOverlap, 2, kBlurPasses});
  std::vector<ModelLane> model(2);

  // Tracks the smallest model gain seen. Without it, a setup in which all gains stay near 1 would
  // pass while checking little.
  double deepest = 1.0;
  for (std::size_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    std::vector<std::vector<std::complex<float>>> spectra = {key_spectrum(n, 0),
                                                             key_spectrum(n, 1)};
    const Channel channels[] = {{spectra[0], tables.sensitivity[0]},
                                {spectra[1], tables.sensitivity[1]}};
    ASSERT_EQ(frame.process(channels, p, tables.arrays(), ScalarMathOperators::operators()),
              Status::ok);
    model_frame(model, spectra, p, tables);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::span<const float> gain = frame.gain(k);
      for (std::size_t j = 0; j < kBins; ++j) {
        // The absolute part covers gains near 0 and the relative part larger ones: a gain of 0.5
        // may be off by 7e-5.
        EXPECT_NEAR(gain[j], model[k].gain[j], 2e-5 + 1e-4 * model[k].gain[j])
            << "lane " << k << " bin " << j;
        deepest = std::min(deepest, model[k].gain[j]);
      }
    }
  }
  EXPECT_LT(deepest, 0.5);  // the frames did reduce something
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameModel, ::testing::Values(frame::soft, frame::hard),
                         [](const ::testing::TestParamInfo<std::uint32_t>& mode) {
                           return mode.param == frame::soft ? "Soft" : "Hard";
                         });

TEST(CrossBinFilter, ForwardAndBackwardPassesMatchTheirExplicitSums) {
  // out[j] = b0[j] f[j] - a1[j] out[j + 1] from out[B - 1] = f[B - 1], with the forward pass
  // f[j] = sum over i <= j of b0[i] in[i] times the product of -a1[m] for i < m <= j.
  for (const std::size_t bins : {std::size_t{1}, std::size_t{2}, std::size_t{17}}) {
    SCOPED_TRACE(bins);
    Coefficients c(bins);
    std::vector<float> in(bins);
    for (std::size_t j = 0; j < bins; ++j) {
      const float p = j == 0 ? 0.0f : 0.1f + 0.05f * static_cast<float>(j % 7);
      c[j] = {1.0f - p, -p};
      // A bump of 5 in the middle bin stands out of the cosine, so its spread to both sides has to
      // come out right.
      in[j] = std::cos(1.3f * static_cast<float>(j)) + (j == bins / 2 ? 5.0f : 0.0f);
    }
    // The upper end is excluded, so decay(j, j) is an empty product and equals 1.
    const auto decay = [&](std::size_t from, std::size_t to) {  // product of -a1[m], from <= m < to
      double product = 1.0;
      for (std::size_t m = from; m < to; ++m) product *= -static_cast<double>(c[m].a1);
      return product;
    };
    Row forward(bins);
    for (std::size_t j = 0; j < bins; ++j) {
      for (std::size_t i = 0; i <= j; ++i) {
        forward[j] += static_cast<double>(c[i].b0) * static_cast<double>(in[i]) * decay(i + 1, j + 1);
      }
    }
    Row expected(bins);
    for (std::size_t j = 0; j < bins; ++j) {
      // The last forward value starts the backward pass without a b0 of its own, then decays down
      // to bin j. For the last bin the decay is 1 and the loop below adds nothing.
      expected[j] = decay(j, bins - 1) * forward[bins - 1];
      for (std::size_t i = j; i + 1 < bins; ++i) {
        expected[j] += decay(j, i) * static_cast<double>(c[i].b0) * forward[i];
      }
    }

    // The -1 fill makes a bin that the filter fails to write stand out.
    std::vector<float> out(bins, -1.0f);
    cross_bin_filter(c, in.data(), out.data(), bins);
    std::vector<float> in_place = in;
    cross_bin_filter(c, in_place.data(), in_place.data(), bins);
    for (std::size_t j = 0; j < bins; ++j) {
      EXPECT_NEAR(out[j], expected[j], 1e-5) << "bin " << j;
      EXPECT_EQ(in_place[j], out[j]) << "bin " << j;
    }
    // Bin 0's coefficient {1, -0} passes it unchanged.
    EXPECT_EQ(out[0], in[0]);
  }
}

}  // namespace
}  // namespace orq::qelm::frame
