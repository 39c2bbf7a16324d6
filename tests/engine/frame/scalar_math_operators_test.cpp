/*
 * Checks the two scalar operators, complex magnitude and multiply-accumulate, on hand-computed
 * values, and the bundle that hands them to the spectral frame. Both work on spans whose lengths
 * must agree and report success as a bool. On a mismatch they have to return false and leave the
 * output as it was.
 */
#include "engine/frame/scalar_math_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace orq::qelm::frame {
namespace {

TEST(ScalarMathOperatorsTest, MagnitudeIsTheHypotenuseOfEveryBin) {
  const std::vector<std::complex<float>> in{
      {3.0f, 4.0f}, {-1.0f, 0.0f}, {0.0f, -0.0f}, {1e30f, 1e30f}};
  // The -1 fill cannot be mistaken for a magnitude, so an unwritten bin fails.
  std::vector<float> out(in.size(), -1.0f);
  ASSERT_TRUE(ScalarMathOperators::magnitude(in, out, nullptr));
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_FLOAT_EQ(out[3], std::hypot(1e30f, 1e30f));  // no overflow in the squares
}

TEST(ScalarMathOperatorsTest, TemporalAccumulateAddsTheProduct) {
  const std::vector<float> delta{2.0f, -4.0f, 0.0f};
  const std::vector<float> coefficient{0.5f, 0.25f, 1.0f};
  std::vector<float> accumulator{1.0f, 1.0f, 3.0f};
  ASSERT_TRUE(ScalarMathOperators::temporal_accumulate(delta, coefficient, accumulator, nullptr));
  // Bin 1, for example, is 1 + (-4 * 0.25) = 0.
  EXPECT_EQ(accumulator, (std::vector<float>{2.0f, 0.0f, 3.0f}));
}

TEST(ScalarMathOperatorsTest, MismatchedLengthsFailWithoutWriting) {
  const std::vector<std::complex<float>> in(3, {1.0f, 0.0f});
  std::vector<float> out(2, -1.0f);
  EXPECT_FALSE(ScalarMathOperators::magnitude(in, out, nullptr));
  EXPECT_EQ(out, (std::vector<float>{-1.0f, -1.0f}));

  std::vector<float> three(3, 1.0f), two(2, 1.0f), accumulator(3, 7.0f);
  // Each argument in turn is the odd one out, so a check that compares just one pair of lengths
  // fails here.
  EXPECT_FALSE(ScalarMathOperators::temporal_accumulate(three, two, accumulator, nullptr));
  EXPECT_FALSE(ScalarMathOperators::temporal_accumulate(two, three, accumulator, nullptr));
  EXPECT_FALSE(ScalarMathOperators::temporal_accumulate(three, three, two, nullptr));
  EXPECT_EQ(accumulator, (std::vector<float>(3, 7.0f)));

  // Empty spans agree in length and count as success.
  EXPECT_TRUE(ScalarMathOperators::magnitude({}, {}, nullptr));
}

TEST(ScalarMathOperatorsTest, OperatorsCarryBothHooksAndTheContext) {
  int context = 0;
  const Operators operators = ScalarMathOperators::operators(&context);
  EXPECT_EQ(operators.magnitude, &ScalarMathOperators::magnitude);
  EXPECT_EQ(operators.temporal_accumulate, &ScalarMathOperators::temporal_accumulate);
  EXPECT_EQ(operators.context, &context);
}

}  // namespace
}  // namespace orq::qelm::frame
