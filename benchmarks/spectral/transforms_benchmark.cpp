// Real FFT and minimum-phase construction at the engine's transform sizes, with FFTW's
// single-precision r2c and c2r as the reference (`ref:` rows, paired with our `ours:` rows; the
// `paired:` rows time both call by call in one loop).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "spectral/transforms/minimum_phase_plan.h"
#include "spectral/transforms/real_fft_plan.h"

namespace {

using orq::spectral::transforms::RealFftPlan;
using orq::spectral::transforms::v2::MinimumPhasePlan;
using orq::spectral::transforms::Status;
using Complex = std::complex<float>;

constexpr std::int64_t kSizes[] = {4096, 8192, 16384, 32768};

std::vector<float> noise(std::size_t length) {
  std::mt19937 engine(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> values(length);
  for (float& v : values) v = dist(engine);
  return values;
}

std::size_t size_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// The transforms as the stream and the minimum-phase plan call them (no argument checks, no
// staging copy); `checked:` rows are the public calls that check arguments and copy out only on
// success.
void ours_forward(benchmark::State& state) {
  const std::size_t size = size_of(state);
  RealFftPlan<float> plan;
  if (plan.prepare(size) != Status::ok) state.SkipWithError("prepare failed");
  const std::vector<float> input = noise(size);
  std::vector<Complex> spectrum(size / 2 + 1);
  for (auto _ : state) {
    if (!plan.forward_unchecked(input.data(), spectrum.data())) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(spectrum.data());
    benchmark::ClobberMemory();
  }
}

void ours_inverse(benchmark::State& state) {
  const std::size_t size = size_of(state);
  RealFftPlan<float> plan;
  if (plan.prepare(size) != Status::ok) state.SkipWithError("prepare failed");
  std::vector<Complex> spectrum(size / 2 + 1);
  if (plan.forward(noise(size), spectrum) != Status::ok) state.SkipWithError("forward failed");
  std::vector<float> output(size);
  for (auto _ : state) {
    if (!plan.inverse_unchecked(spectrum.data(), output.data())) state.SkipWithError("inverse failed");
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
}

void checked_forward(benchmark::State& state) {
  const std::size_t size = size_of(state);
  RealFftPlan<float> plan;
  if (plan.prepare(size) != Status::ok) state.SkipWithError("prepare failed");
  const std::vector<float> input = noise(size);
  std::vector<Complex> spectrum(size / 2 + 1);
  for (auto _ : state) {
    if (plan.forward(input, spectrum) != Status::ok) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(spectrum.data());
    benchmark::ClobberMemory();
  }
}

void checked_inverse(benchmark::State& state) {
  const std::size_t size = size_of(state);
  RealFftPlan<float> plan;
  if (plan.prepare(size) != Status::ok) state.SkipWithError("prepare failed");
  std::vector<Complex> spectrum(size / 2 + 1);
  if (plan.forward(noise(size), spectrum) != Status::ok) state.SkipWithError("forward failed");
  std::vector<float> output(size);
  for (auto _ : state) {
    if (plan.inverse(spectrum, output) != Status::ok) state.SkipWithError("inverse failed");
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
}

void ours_minimum_phase(benchmark::State& state) {
  const std::size_t size = size_of(state);
  MinimumPhasePlan<float> plan;
  if (plan.prepare(size, size) != Status::ok) state.SkipWithError("prepare failed");
  // A smooth gain curve with a few dips, and the falling half of a periodic Hann window.
  std::vector<float> magnitude(size / 2 + 1);
  for (std::size_t k = 0; k < magnitude.size(); ++k) {
    const double x = static_cast<double>(k) / static_cast<double>(magnitude.size());
    magnitude[k] = static_cast<float>(0.6 + 0.4 * std::cos(40.0 * x));
  }
  std::vector<float> window(size / 2);
  for (std::size_t j = 0; j < window.size(); ++j) {
    const double phase = 2.0 * 3.141592653589793 * static_cast<double>(j) / static_cast<double>(size);
    window[j] = static_cast<float>(0.5 + 0.5 * std::cos(phase));
  }
  std::vector<Complex> response(size / 2 + 1);
  for (auto _ : state) {
    if (plan.process(magnitude, window, response) != Status::ok) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(response.data());
    benchmark::ClobberMemory();
  }
}

// FFTW buffers and a measured plan; released when the benchmark ends.
struct FftwBuffers {
  explicit FftwBuffers(std::size_t size)
      : real(fftwf_alloc_real(size)), spectrum(fftwf_alloc_complex(size / 2 + 1)) {}
  ~FftwBuffers() {
    if (plan != nullptr) fftwf_destroy_plan(plan);
    fftwf_free(spectrum);
    fftwf_free(real);
  }
  FftwBuffers(const FftwBuffers&) = delete;
  FftwBuffers& operator=(const FftwBuffers&) = delete;

  float* real;
  fftwf_complex* spectrum;
  fftwf_plan plan = nullptr;
};

void ref_forward(benchmark::State& state) {
  const std::size_t size = size_of(state);
  FftwBuffers buffers(size);
  buffers.plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), buffers.real, buffers.spectrum,
                                       FFTW_MEASURE);
  const std::vector<float> input = noise(size);
  std::copy(input.begin(), input.end(), buffers.real);
  for (auto _ : state) {
    fftwf_execute(buffers.plan);
    benchmark::DoNotOptimize(buffers.spectrum);
    benchmark::ClobberMemory();
  }
}

// c2r overwrites its input, so each iteration first copies the spectrum in, as a caller that
// keeps its spectrum has to.
void ref_inverse(benchmark::State& state) {
  const std::size_t size = size_of(state);
  FftwBuffers buffers(size);
  buffers.plan = fftwf_plan_dft_c2r_1d(static_cast<int>(size), buffers.spectrum, buffers.real,
                                       FFTW_MEASURE);
  std::vector<Complex> spectrum(size / 2 + 1);
  RealFftPlan<float> plan;
  if (plan.prepare(size) != Status::ok || plan.forward(noise(size), spectrum) != Status::ok) {
    state.SkipWithError("reference spectrum failed");
  }
  for (auto _ : state) {
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
      buffers.spectrum[k][0] = spectrum[k].real();
      buffers.spectrum[k][1] = spectrum[k].imag();
    }
    fftwf_execute(buffers.plan);
    benchmark::DoNotOptimize(buffers.real);
    benchmark::ClobberMemory();
  }
}

// Ours and FFTW timed call by call, alternately, in one loop: each iteration times one call of
// each (FFTW's inverse without the copy that refills its input, which is done untimed). The
// counters are the two fastest calls and the ratio of the two, and the median of the per-pair
// ratios: on a shared machine the other work slows both sides of a pair alike, and the fastest
// calls are the ones it left alone.
void paired(benchmark::State& state, bool inverse) {
  const std::size_t size = size_of(state);
  RealFftPlan<float> plan;
  FftwBuffers buffers(size);
  buffers.plan = inverse ? fftwf_plan_dft_c2r_1d(static_cast<int>(size), buffers.spectrum,
                                                 buffers.real, FFTW_MEASURE)
                         : fftwf_plan_dft_r2c_1d(static_cast<int>(size), buffers.real,
                                                 buffers.spectrum, FFTW_MEASURE);
  const std::vector<float> input = noise(size);
  std::vector<Complex> spectrum(size / 2 + 1);
  std::vector<float> output(size);
  if (plan.prepare(size) != Status::ok || plan.forward(input, spectrum) != Status::ok) {
    state.SkipWithError("set-up failed");
  }
  std::copy(input.begin(), input.end(), buffers.real);
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours_ns, ref_ns, ratios;
  for (auto _ : state) {
    if (inverse) {
      for (std::size_t k = 0; k < spectrum.size(); ++k) {
        buffers.spectrum[k][0] = spectrum[k].real();
        buffers.spectrum[k][1] = spectrum[k].imag();
      }
    }
    const auto t0 = Clock::now();
    const bool ok = inverse ? plan.inverse_unchecked(spectrum.data(), output.data())
                            : plan.forward_unchecked(input.data(), spectrum.data());
    const auto t1 = Clock::now();
    fftwf_execute(buffers.plan);
    const auto t2 = Clock::now();
    if (!ok) state.SkipWithError("transform failed");
    benchmark::DoNotOptimize(output.data());
    benchmark::DoNotOptimize(spectrum.data());
    benchmark::DoNotOptimize(buffers.real);
    benchmark::ClobberMemory();
    ours_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    ref_ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    ratios.push_back(ours_ns.back() / ref_ns.back());
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const double ours_min = *std::min_element(ours_ns.begin(), ours_ns.end());
  const double ref_min = *std::min_element(ref_ns.begin(), ref_ns.end());
  state.counters["ours_fastest_us"] = ours_min * 1e-3;
  state.counters["fftw_fastest_us"] = ref_min * 1e-3;
  state.counters["fastest_ratio"] = ours_min / ref_min;
  state.counters["median_pair_ratio"] = ratios[ratios.size() / 2];
}

void register_all() {
  struct Entry {
    const char* name;
    void (*function)(benchmark::State&);
  };
  const Entry entries[] = {{"ours:forward", ours_forward},
                           {"ref:forward", ref_forward},
                           {"ours:inverse", ours_inverse},
                           {"ref:inverse", ref_inverse},
                           {"checked:forward", checked_forward},
                           {"checked:inverse", checked_inverse},
                           {"ours:minimum_phase", ours_minimum_phase}};
  for (const Entry& entry : entries) {
    for (const std::int64_t size : kSizes) {
      benchmark::RegisterBenchmark(entry.name, entry.function)
          ->Arg(size)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const bool inverse : {false, true}) {
    for (const std::int64_t size : kSizes) {
      benchmark::RegisterBenchmark(inverse ? "paired:inverse" : "paired:forward",
                                   [inverse](benchmark::State& state) { paired(state, inverse); })
          ->Arg(size)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
