#include "spectral/transforms/real_fft_plan.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace orq::spectral::transforms {
namespace {

template <typename Sample>
bool finite(const std::complex<Sample>& value) noexcept {
  return std::isfinite(value.real()) && std::isfinite(value.imag());
}

// All stages of radix-2 butterflies over the bit-reversed work array. The product w * x is the
// plain complex product: inputs are checked finite before and results after, so the NaN recovery
// of the library operator cannot change any accepted result, and it costs a library call per
// butterfly. The values are handled as (re, im) float pairs, which std::complex guarantees, so
// that the compiler keeps them in registers.
template <bool Inverse, typename Sample>
void butterflies(std::span<std::complex<Sample>> work,
                 std::span<const std::complex<Sample>> twiddles) noexcept {
  const std::size_t size = work.size();
  Sample* const data = reinterpret_cast<Sample*>(work.data());
  const Sample* const factors = reinterpret_cast<const Sample*>(twiddles.data());
  for (std::size_t length = 2; length <= size; length *= 2) {
    const std::size_t half = length / 2;
    const std::size_t stride = size / length;
    for (std::size_t group = 0; group < size; group += length) {
      for (std::size_t j = 0; j < half; ++j) {
        const Sample w_re = factors[2 * j * stride];
        const Sample w_im = Inverse ? -factors[2 * j * stride + 1] : factors[2 * j * stride + 1];
        Sample* const upper = data + 2 * (group + j);
        Sample* const lower = upper + 2 * half;
        const Sample x_re = lower[0];
        const Sample x_im = lower[1];
        const Sample t_re = w_re * x_re - w_im * x_im;
        const Sample t_im = w_re * x_im + w_im * x_re;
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

}  // namespace

template <typename Sample>
Status RealFftPlan<Sample>::prepare(std::uint64_t size) {
  if (size < kMinSize || size > kMaxSize || !std::has_single_bit(size)) {
    return Status::invalid_size;
  }
  const auto n = static_cast<std::size_t>(size);
  const int bits = std::countr_zero(size);

  std::vector<Complex> work(n);
  std::vector<Complex> twiddles(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double angle = static_cast<double>(k) * (-2.0 * std::numbers::pi) / static_cast<double>(n);
    twiddles[k] = {static_cast<Sample>(std::cos(angle)), static_cast<Sample>(std::sin(angle))};
  }
  std::vector<std::uint64_t> bit_reversal(n);
  for (std::uint64_t i = 0; i < size; ++i) {
    std::uint64_t reversed = 0;
    for (int b = 0; b < bits; ++b) reversed |= ((i >> b) & 1U) << (bits - 1 - b);
    bit_reversal[static_cast<std::size_t>(i)] = reversed;
  }

  work_ = std::move(work);
  twiddles_ = std::move(twiddles);
  bit_reversal_ = std::move(bit_reversal);
  size_ = size;
  return Status::ok;
}

template <typename Sample>
void RealFftPlan<Sample>::execute(bool inverse) noexcept {
  const std::size_t n = work_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto j = static_cast<std::size_t>(bit_reversal_[i]);
    if (i < j) std::swap(work_[i], work_[j]);
  }
  if (inverse) {
    butterflies<true, Sample>(work_, twiddles_);
    const Sample scale = Sample(1) / static_cast<Sample>(n);
    for (Complex& value : work_) value = {value.real() * scale, value.imag() * scale};
  } else {
    butterflies<false, Sample>(work_, twiddles_);
  }
}

template <typename Sample>
Status RealFftPlan<Sample>::forward(std::span<const Sample> in, std::span<Complex> out) {
  if (size_ == 0) return Status::not_prepared;
  const auto n = static_cast<std::size_t>(size_);
  if (in.size() != n || out.size() != n / 2 + 1) return Status::invalid_size;
  if (in.data() == nullptr || out.data() == nullptr) return Status::invalid_size;
  for (const Sample value : in) {
    if (!std::isfinite(value)) return Status::non_finite_input;
  }

  for (std::size_t i = 0; i < n; ++i) work_[i] = {in[i], Sample(0)};
  execute(false);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    if (!finite(work_[k])) return Status::non_finite_result;
  }
  for (std::size_t k = 0; k <= n / 2; ++k) out[k] = work_[k];
  out[0] = {out[0].real(), Sample(0)};
  out[n / 2] = {out[n / 2].real(), Sample(0)};
  return Status::ok;
}

template <typename Sample>
Status RealFftPlan<Sample>::inverse(std::span<const Complex> in, std::span<Sample> out) {
  if (size_ == 0) return Status::not_prepared;
  const auto n = static_cast<std::size_t>(size_);
  if (in.size() != n / 2 + 1 || out.size() != n) return Status::invalid_size;
  if (in.data() == nullptr || out.data() == nullptr) return Status::invalid_size;
  for (const Complex& value : in) {
    if (!finite(value)) return Status::non_finite_input;
  }
  if (in[0].imag() != Sample(0) || in[n / 2].imag() != Sample(0)) return Status::non_real_edge;

  work_[0] = in[0];
  work_[n / 2] = in[n / 2];
  for (std::size_t k = 1; k < n / 2; ++k) {
    work_[k] = in[k];
    work_[n - k] = std::conj(in[k]);
  }
  execute(true);
  for (const Complex& value : work_) {
    if (!finite(value)) return Status::non_finite_result;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = work_[i].real();
  return Status::ok;
}

template class RealFftPlan<float>;

}  // namespace orq::spectral::transforms
