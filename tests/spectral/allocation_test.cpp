// Everything on the audio path must run without touching the heap once prepared.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <span>
#include <vector>

#include "spectral/signals.h"
#include "spectral/stream/windowed_fft_stream.h"
#include "spectral/transforms/minimum_phase_plan.h"
#include "spectral/transforms/real_fft_plan.h"
#include "support/allocation_counter.h"

namespace orq::spectral {
namespace {

using testing::falling_half_hann;
using testing::noise;
using testing::periodic_hann;

TEST(SpectralAllocation, TransformsAllocateNothingAfterPrepare) {
  constexpr std::size_t kSize = 4096;
  transforms::RealFftPlan<float> plan;
  ASSERT_EQ(plan.prepare(kSize), transforms::Status::ok);
  transforms::v2::MinimumPhasePlan<float> minimum_phase;
  ASSERT_EQ(minimum_phase.prepare(kSize, kSize), transforms::Status::ok);
  const std::vector<float> input = noise(kSize, 1);
  std::vector<std::complex<float>> spectrum(kSize / 2 + 1);
  std::vector<float> output(kSize);
  std::vector<float> magnitude(kSize / 2 + 1, 0.5f);
  const std::vector<float> response_window = falling_half_hann(kSize);
  std::vector<std::complex<float>> filter(kSize / 2 + 1);

  // Counting starts here, after both plans are prepared and each buffer has its final size, so the
  // vectors built above don't count.
  const test::AllocationScope scope;
  EXPECT_EQ(plan.forward(input, spectrum), transforms::Status::ok);
  EXPECT_EQ(plan.inverse(spectrum, output), transforms::Status::ok);
  EXPECT_EQ(minimum_phase.process(magnitude, response_window, filter), transforms::Status::ok);
  // A magnitude of -1 drives process into its failure return, which must stay off the heap just as
  // the successful call does.
  magnitude[0] = -1.0f;
  EXPECT_EQ(minimum_phase.process(magnitude, response_window, filter),
            transforms::Status::non_finite_result);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.deallocations(), 0u);
}

// Frame callback for the stream test: it scales the spectra in place, needs no context pointer,
// and returns true on every call.
bool halve_main(void*, const stream::SpectralFrame<float>& frame) noexcept {
  for (std::uint64_t c = 0; c < frame.channels; ++c) {
    for (std::uint64_t k = 0; k < frame.bins; ++k) frame.spectra[c][k] *= 0.5f;
  }
  return true;
}

TEST(SpectralAllocation, StreamAllocatesNothingAfterPrepare) {
  constexpr std::size_t kN = 2048;
  constexpr std::size_t kBlock = 512;
  stream::WindowedFftStream<float> s;
  stream::Config<float> config;
  config.channels = 2;
  config.window_length = kN;
  config.fft_size = 4 * kN;
  // The hop is 2048 / 4 = 512 samples, equal to kBlock, so each call below advances the stream by
  // one hop and eight calls feed 4096 samples, two full windows.
  config.hop = kN / 4;
  config.max_block = kBlock;
  config.output_scale = 0.5f;
  const std::vector<float> window = periodic_hann(kN);
  ASSERT_EQ(s.prepare(config, window, halve_main, nullptr, {}), stream::Status::ok);

  std::vector<float> left = noise(kBlock, 2), right = noise(kBlock, 3);
  std::vector<float> out_left(kBlock), out_right(kBlock);
  // The spans view the vectors rather than copy them, so the NaN written into left further down is
  // seen by the last call.
  const std::array<std::span<const float>, 2> main = {left, right};
  const std::array<std::span<float>, 2> out = {out_left, out_right};

  const test::AllocationScope scope;
  // Eight blocks of a quarter window: enough to dispatch several frames.
  for (int block = 0; block < 8; ++block) {
    EXPECT_EQ(s.process_planar(main, main, out, kBlock), stream::Status::ok);
  }
  // Reset runs inside the counted scope too, so it may not free or reallocate buffers.
  s.reset();
  left[3] = std::numeric_limits<float>::quiet_NaN();
  // The rejected block is the third path counted, after normal streaming and reset.
  EXPECT_EQ(s.process_planar(main, main, out, kBlock), stream::Status::non_finite_input);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.deallocations(), 0u);
}

}  // namespace
}  // namespace orq::spectral
