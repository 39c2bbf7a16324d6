/*
 * Computes the cosine and sine tables for a transform size and lets callers asking for the same
 * size share one read-only copy. Twiddles are appended stage by stage, then the split-pass tables
 * are filled. The cache holds weak pointers under a mutex, so tables are destroyed when their last
 * holder lets go.
 */
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include "spectral/transforms/fft_kernels.h"

namespace orq::spectral::transforms::fft {

std::shared_ptr<const Tables> build_tables(std::size_t size) {
  auto tables = std::make_shared<Tables>();
  tables->size = size;
  tables->half = size / 2;
  const std::size_t half = size / 2;
  // Angles in double, rounded to float once.
  const auto angle = [](std::size_t k, std::size_t n) {
    return 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
  };
  // Size 32 gives half 16, so stages n = 16 and n = 4 append 24 and 6 floats. With half 8 the loop
  // ends after n = 8.
  for (std::size_t n = half; n >= 4; n /= 4) {
    const std::size_t m = n / 4;
    std::vector<float>& tw = tables->stage_twiddles;
    const std::size_t base = tw.size();
    tw.resize(base + 6 * m);
    for (std::size_t p = 0; p < m; ++p) {
      for (std::size_t power = 1; power <= 3; ++power) {
        const double a = angle(power * p, n);
        // Each stage is six runs of m floats: cos, then -sin, for powers 1, 2 and 3.
        tw[base + (2 * power - 2) * m + p] = static_cast<float>(std::cos(a));
        tw[base + (2 * power - 1) * m + p] = static_cast<float>(-std::sin(a));
      }
    }
  }
  tables->split_cos.resize(half);
  tables->split_sin.resize(half);
  for (std::size_t k = 0; k < half; ++k) {
    tables->split_cos[k] = static_cast<float>(std::cos(angle(k, size)));
    tables->split_sin[k] = static_cast<float>(std::sin(angle(k, size)));
  }
  return tables;
}

std::shared_ptr<const Tables> shared_tables(std::size_t size) {
  static std::mutex mutex;
  static std::map<std::size_t, std::weak_ptr<const Tables>> cache;
  const std::lock_guard lock(mutex);
  std::weak_ptr<const Tables>& slot = cache[size];
  if (std::shared_ptr<const Tables> existing = slot.lock()) return existing;
  // Built under the lock, so concurrent requests for one size share a single build. If it throws,
  // the slot stays empty and a later call tries again.
  std::shared_ptr<const Tables> built = build_tables(size);
  slot = built;
  return built;
}

}  // namespace orq::spectral::transforms::fft
