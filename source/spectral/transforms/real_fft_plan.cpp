/*
 * Runs real transforms of one prepared size through a selectable kernel set, with shared tables
 * and scratch owned by the plan. The checked calls validate spans, let the kernel write into the
 * staging buffer and copy to the caller only when the kernel reports a finite result. The
 * unchecked calls hand the caller's buffers straight to the kernel. Both routes use the same
 * scratch, and prepare must succeed before either.
 */
#include "spectral/transforms/real_fft_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#include <utility>

namespace orq::spectral::transforms {
namespace {

template <typename Sample>
bool finite(const std::complex<Sample>& value) noexcept {
  return std::isfinite(value.real()) && std::isfinite(value.imag());
}

}  // namespace

template <typename Sample>
Status RealFftPlan<Sample>::prepare(std::uint64_t size) {
  static_assert(std::is_same_v<Sample, float>, "the kernels are single precision");
  if (size < kMinSize || size > kMaxSize || !std::has_single_bit(size)) {
    return Status::invalid_size;
  }
  const auto n = static_cast<std::size_t>(size);
  // Everything that can throw happens before the first member is assigned; the moves below cannot
  // fail halfway.
  std::shared_ptr<const fft::Tables> tables = fft::shared_tables(n);
  std::vector<float> work(fft::workspace_floats(n));
  // N/2 + 1 complex bins take N + 2 floats: for N = 8, 5 bins and 10 floats.
  std::vector<float> staging(n + 2);

  tables_ = std::move(tables);
  work_ = std::move(work);
  staging_ = std::move(staging);
  size_ = size;
  return Status::ok;
}

template <typename Sample>
bool RealFftPlan<Sample>::forward_unchecked(const Sample* in, Complex* out) noexcept {
  // std::complex guarantees that an array of it can be read as interleaved real and imaginary
  // floats, which makes this cast valid.
  return kernels_->forward(*tables_, in, reinterpret_cast<float*>(out), work_.data());
}

template <typename Sample>
bool RealFftPlan<Sample>::inverse_unchecked(const Complex* in, Sample* out) noexcept {
  return kernels_->inverse(*tables_, reinterpret_cast<const float*>(in), out, work_.data());
}

template <typename Sample>
Status RealFftPlan<Sample>::forward(std::span<const Sample> in, std::span<Complex> out) {
  if (size_ == 0) return Status::not_prepared;
  const auto n = static_cast<std::size_t>(size_);
  if (in.size() != n || out.size() != n / 2 + 1) return Status::invalid_size;
  if (in.data() == nullptr || out.data() == nullptr) return Status::invalid_size;

  // A non-finite input always reaches bin 0 (the plain sum of all inputs), so the inputs are
  // scanned only when the result is not finite, to tell the two failures apart.
  if (!kernels_->forward(*tables_, in.data(), staging_.data(), work_.data())) {
    const bool input_finite =
        std::all_of(in.begin(), in.end(), [](Sample v) { return std::isfinite(v); });
    return input_finite ? Status::non_finite_result : Status::non_finite_input;
  }
  std::copy_n(staging_.data(), n + 2, reinterpret_cast<float*>(out.data()));
  return Status::ok;
}

template <typename Sample>
Status RealFftPlan<Sample>::inverse(std::span<const Complex> in, std::span<Sample> out) {
  if (size_ == 0) return Status::not_prepared;
  const auto n = static_cast<std::size_t>(size_);
  if (in.size() != n / 2 + 1 || out.size() != n) return Status::invalid_size;
  if (in.data() == nullptr || out.data() == nullptr) return Status::invalid_size;
  // A lambda, so the scan costs nothing on success; it runs only to choose between two failure
  // codes.
  const auto input_finite = [&in] {
    return std::all_of(in.begin(), in.end(), [](const Complex& v) { return finite(v); });
  };
  // A NaN compares unequal to 0 and so lands here too, where the scan reports it as non-finite
  // input rather than a non-real edge. An imaginary part of -0 passes.
  if (in[0].imag() != Sample(0) || in[n / 2].imag() != Sample(0)) {
    return input_finite() ? Status::non_real_edge : Status::non_finite_input;
  }
  // Every other input value reaches the result, so a non-finite one makes it non-finite.
  if (!kernels_->inverse(*tables_, reinterpret_cast<const float*>(in.data()), staging_.data(),
                         work_.data())) {
    return input_finite() ? Status::non_finite_result : Status::non_finite_input;
  }
  // The inverse yields N samples, so the last two staging floats are not copied.
  std::copy_n(staging_.data(), n, out.data());
  return Status::ok;
}

template class RealFftPlan<float>;

}  // namespace orq::spectral::transforms
