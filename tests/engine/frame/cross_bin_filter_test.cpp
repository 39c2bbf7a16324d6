// The segmented, eight-bin and sixteen-bin cross-bin recursions against the serial definition.
#include "engine/frame/cross_bin_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orq::qelm::frame {
namespace {

// Sizes around the segment boundaries and the engine's spectra; poles from none to very long
// memory (a1 near -1), and the engine's entry 0 of {1, -0}.
TEST(CrossBinFilter, FastFormsEqualTheSerialRecursionToRounding) {
  // The fixed seed draws the same sequence on each run, so a size and pole that fail can be
  // reproduced.
  std::mt19937 engine(7);
  for (const std::size_t bins : {1u, 2u, 8u, 9u, 15u, 16u, 17u, 32u, 33u, 64u, 65u, 71u, 100u,
                                 2049u, 4097u, 16385u}) {
    for (const float longest : {0.0f, 0.5f, 0.99f, 0.9999f}) {
      SCOPED_TRACE(testing::Message() << bins << " bins, pole up to " << longest);
      std::uniform_real_distribution<float> pole(0.0f, longest);
      std::uniform_real_distribution<float> value(0.0f, 10.0f);
      std::vector<SpatialCoefficient> c(bins);
      std::vector<float> x(bins);
      for (std::size_t j = 0; j < bins; ++j) {
        // A pole p becomes b0 = 1 - p and a1 = -p, so a step of the recursion is (1 - p) * x + p *
        // y, a weighted mean that cannot leave the range of the inputs. With p = 0 it passes x
        // through.
        const float p = pole(engine);
        c[j] = {1.0f - p, -p};
        x[j] = value(engine);
      }
      c[0] = {1.0f, -0.0f};
      // The segmented form filters its own copy of x in place; products is handed to it as an
      // extra buffer and never read here.
      std::vector<float> serial(bins), segmented = x, products(bins), eight(bins);
      cross_bin_filter(c, x.data(), serial.data(), bins);
      cross_bin_filter_segmented(c, segmented.data(), segmented.data(), products.data(), bins);
      // The tolerance is relative to the largest output, not to each bin: a largest output of 8
      // allows 1.6e-4 in every bin, however small that bin is.
      const float scale = *std::max_element(serial.begin(), serial.end());
      for (std::size_t j = 0; j < bins; ++j) {
        ASSERT_NEAR(segmented[j], serial[j], 2e-5f * scale) << "segmented, bin " << j;
      }
      // Without vector support the remaining comparisons are skipped, while the segmented check
      // above has already run.
      if (!cross_bin_filter_vectorised()) continue;
      std::vector<float> in_place = x, pair_first = x, pair_second(bins);
      detail::cross_bin_filter_avx2(c, x.data(), eight.data(), bins);
      detail::cross_bin_filter_avx2(c, in_place.data(), in_place.data(), bins);
      detail::cross_bin_filter_avx2_pair(c, pair_first.data(), pair_first.data(), x.data(),
                                         pair_second.data(), bins);
      for (std::size_t j = 0; j < bins; ++j) {
        ASSERT_NEAR(eight[j], serial[j], 2e-5f * scale) << "eight bins at a time, bin " << j;
        // Exact equality is asked here, where the serial comparison allows rounding: aliasing
        // input and output, or filtering two rows together, must not change a single result.
        ASSERT_EQ(in_place[j], eight[j]) << "in place, bin " << j;
        ASSERT_EQ(pair_first[j], eight[j]) << "first of a pair, bin " << j;
        ASSERT_EQ(pair_second[j], eight[j]) << "second of a pair, bin " << j;
      }
      if (!cross_bin_filter_sixteen_wide()) continue;
      // The first row of the pair is filtered in place and the second from x into its own buffer,
      // so both ways of calling are covered at once.
      std::vector<float> sixteen(bins), sixteen_first = x, sixteen_second(bins);
      detail::cross_bin_filter_avx512(c, x.data(), sixteen.data(), bins);
      detail::cross_bin_filter_avx512_pair(c, sixteen_first.data(), sixteen_first.data(),
                                           x.data(), sixteen_second.data(), bins);
      for (std::size_t j = 0; j < bins; ++j) {
        ASSERT_NEAR(sixteen[j], serial[j], 2e-5f * scale) << "sixteen bins at a time, bin " << j;
        ASSERT_EQ(sixteen_first[j], sixteen[j]) << "first of a pair, bin " << j;
        ASSERT_EQ(sixteen_second[j], sixteen[j]) << "second of a pair, bin " << j;
      }
    }
  }
}

}  // namespace
}  // namespace orq::qelm::frame
