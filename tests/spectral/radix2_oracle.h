/*
 * Computes forward and inverse real transforms through a full complex one. The constructor fills
 * the twiddle and bit-reversal tables; forward and inverse load the shared work array, run execute
 * on it and copy out the part they need. Both overwrite that array, so one object can't serve two
 * threads at once.
 */
#pragma once
// The straightforward real FFT the fast one replaced: N complex points with zero imaginary parts,
// a bit-reversal pass and radix-2 butterflies with strided twiddles. Kept only as the oracle the
// fast transforms are held against.
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace orq::spectral::testing {

namespace radix2_detail {

// Expects its input in bit-reversed order and applies no scaling. Each complex value is addressed
// as two adjacent floats, hence the factors of 2 in the indices.
template <bool Inverse, typename Sample>
void butterflies(std::span<std::complex<Sample>> work,
                 std::span<const std::complex<Sample>> twiddles) noexcept {
  const std::size_t size = work.size();
  Sample* const data = reinterpret_cast<Sample*>(work.data());
  const Sample* const factors = reinterpret_cast<const Sample*>(twiddles.data());
  for (std::size_t length = 2; length <= size; length *= 2) {
    const std::size_t half = length / 2;
    // One table serves all stages: with size 8 and length 4 the stride is 2, so entries 0 and 2
    // are used, at angles 0 and -pi/2.
    const std::size_t stride = size / length;
    for (std::size_t group = 0; group < size; group += length) {
      for (std::size_t j = 0; j < half; ++j) {
        const Sample w_re = factors[2 * j * stride];
        // The inverse uses the conjugate twiddles.
        const Sample w_im = Inverse ? -factors[2 * j * stride + 1] : factors[2 * j * stride + 1];
        Sample* const upper = data + 2 * (group + j);
        Sample* const lower = upper + 2 * half;
        const Sample x_re = lower[0];
        const Sample x_im = lower[1];
        const Sample t_re = w_re * x_re - w_im * x_im;
        const Sample t_im = w_re * x_im + w_im * x_re;
        // Copied first, because upper is overwritten before lower is computed.
        const Sample u_re = upper[0];
        const Sample u_im = upper[1];
        upper[0] = u_re + t_re;
        upper[1] = u_im + t_im;
        lower[0] = u_re - t_re;
        lower[1] = u_im - t_im;
      }
    }
  }
}

}  // namespace radix2_detail

class Radix2RealFft {
 public:
  using Complex = std::complex<float>;

  // n must be a power of two, at least 2: only then is the trailing zero count its base-2
  // logarithm.
  explicit Radix2RealFft(std::size_t n) : work_(n), twiddles_(n / 2), bit_reversal_(n) {
    const int bits = std::countr_zero(n);
    for (std::size_t k = 0; k < n / 2; ++k) {
      const double angle =
          static_cast<double>(k) * (-2.0 * std::numbers::pi) / static_cast<double>(n);
      twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t reversed = 0;
      // Mirrors the index bits: for n = 8, 3 (011) becomes 6 (110).
      for (int b = 0; b < bits; ++b) reversed |= ((i >> b) & 1U) << (bits - 1 - b);
      bit_reversal_[i] = reversed;
    }
  }

  std::vector<Complex> forward(std::span<const float> in) {
    const std::size_t n = work_.size();
    for (std::size_t i = 0; i < n; ++i) work_[i] = {in[i], 0.0f};
    execute(false);
    std::vector<Complex> out(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(n / 2 + 1));
    // For real input these two bins are real, so rounding residue is cleared.
    out.front() = {out.front().real(), 0.0f};
    out.back() = {out.back().real(), 0.0f};
    return out;
  }

  std::vector<float> inverse(std::span<const Complex> in) {
    const std::size_t n = work_.size();
    work_[0] = in[0];
    work_[n / 2] = in[n / 2];
    for (std::size_t k = 1; k < n / 2; ++k) {
      work_[k] = in[k];
      // Restores the conjugate half: for n = 8, bin 3 also fills bin 5.
      work_[n - k] = std::conj(in[k]);
    }
    execute(true);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = work_[i].real();
    return out;
  }

 private:
  void execute(bool inverse) {
    const std::size_t n = work_.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Each pair is swapped once; without the test, the second visit would undo the swap.
      if (i < bit_reversal_[i]) std::swap(work_[i], work_[bit_reversal_[i]]);
    }
    if (inverse) {
      radix2_detail::butterflies<true, float>(work_, twiddles_);
      // Only the inverse divides by n, so a round trip returns the input up to rounding.
      const float scale = 1.0f / static_cast<float>(n);
      for (Complex& value : work_) value = {value.real() * scale, value.imag() * scale};
    } else {
      radix2_detail::butterflies<false, float>(work_, twiddles_);
    }
  }

  std::vector<Complex> work_;
  std::vector<Complex> twiddles_;
  std::vector<std::size_t> bit_reversal_;
};

}  // namespace orq::spectral::testing
