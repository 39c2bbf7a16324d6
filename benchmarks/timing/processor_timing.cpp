// The whole processor timed as a host drives it, for either toolchain: the Linux build natively
// and the Windows build under Wine run the same program back to back (scripts/bench_windows.sh).
// It needs no benchmark library, so it builds with the cross compiler too.
//
// Prints one JSON object: for every rate, oversample index k and resolution index r, the
// real-time factors (thread CPU and wall seconds per second of audio, stereo, 256-sample blocks)
// of steady processing and of blocks that each carry a change of band 2's frequency; and, at the
// factory setting at 48 kHz and at the finest quality (96 kHz, 4x, ultra; steady and with a node
// change in every block) with 64-sample blocks, the wall (and natively the CPU) time of single
// process calls.
// Each figure is the minimum over a few repetitions, which keeps other work on a shared machine
// out of it as far as possible.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "parameters/value_mapping.h"
#include "plugin/processor/host_doubles.h"
#include "support/looped_processor.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

using namespace orq::qelm;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Thread CPU time. Under Wine, GetThreadTimes counts in 10 ms ticks: a setting's figure is then
// exact to 10 ms over the whole run, so runs of several seconds of audio measure it directly.
double thread_cpu_seconds() {
#if defined(_WIN32)
  FILETIME creation, exit, kernel, user;
  GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Per call, the thread's CPU time is read only natively: under Wine its ticks are too coarse.
#if defined(_WIN32)
constexpr bool kPerCallCpuTime = false;
#else
constexpr bool kPerCallCpuTime = true;
#endif

// Band 2's frequency between two values, one automation point at the start of every block.
struct Band2Automation {
  std::array<test_plugin::ParameterChanges, 2> changes;
  std::size_t turn = 0;
  static test_plugin::ParameterChanges at(float hz) {
    constexpr auto id = static_cast<ParamID>(kParameterIdBase + to_index(ParameterIndex::Band2Freq));
    double value = 0.0;
    if (!raw_to_normalized(to_index(ParameterIndex::Band2Freq), hz, value)) {
      std::fprintf(stderr, "no normalized value for %g Hz\n", static_cast<double>(hz));
    }
    return test_plugin::ParameterChanges({test_plugin::ParameterQueue(id, {{0, value}})});
  }
  Band2Automation() : changes{at(2500.0f), at(2700.0f)} {}
  IParameterChanges* next() { return &changes[++turn % 2]; }
};

struct Factors {
  double cpu = 1e30;   // thread CPU seconds per second of audio
  double wall = 1e30;  // wall seconds per second of audio
};

// Real-time factors over `seconds` of audio, each the minimum of `repeats` runs.
Factors real_time_factors(double rate, int k, int r, bool automate, double seconds, int repeats) {
  Factors best;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    bench::LoopedProcessor p(rate, static_cast<float>(k), static_cast<float>(r), 256);
    if (!p.ok()) return {-1.0, -1.0};
    Band2Automation automation;
    for (int i = 0; i < 32; ++i) p.block();  // past the first frames
    const auto blocks = static_cast<int>(seconds * rate / 256.0);
    const double cpu_start = thread_cpu_seconds();
    const double wall_start = wall_seconds();
    for (int i = 0; i < blocks; ++i) {
      if (!p.block(automate ? automation.next() : nullptr)) return {-1.0, -1.0};
    }
    const double audio = blocks * 256.0 / rate;
    best.wall = std::min(best.wall, (wall_seconds() - wall_start) / audio);
    best.cpu = std::min(best.cpu, (thread_cpu_seconds() - cpu_start) / audio);
  }
  return best;
}

// Wall (and natively thread CPU) time of every single call with 64-sample blocks over 10 s of
// audio, as a JSON object of median, 99th and 99.9th percentile and worst; `lasts_ms` is the
// block's duration.
std::string block_times(double rate, int k, int r, bool automate, double lasts_ms) {
  std::vector<double> wall, cpu;
  bench::LoopedProcessor p(rate, static_cast<float>(k), static_cast<float>(r), 64);
  Band2Automation automation;
  for (int i = 0; i < 256; ++i) p.block();
  const auto blocks = static_cast<std::size_t>(10.0 * rate / 64.0);
  wall.reserve(blocks);
  cpu.reserve(blocks);
  for (std::size_t i = 0; i < blocks; ++i) {
    IParameterChanges* changes = automate ? automation.next() : nullptr;
    const double cpu_start = kPerCallCpuTime ? thread_cpu_seconds() : 0.0;
    const auto start = std::chrono::steady_clock::now();
    p.block(changes);
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(kPerCallCpuTime ? thread_cpu_seconds() - cpu_start : -1.0);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  char text[512];
  std::snprintf(text, sizeof text,
                "{\"median_ms\": %.4f, \"p99_ms\": %.4f, \"p999_ms\": %.4f, \"worst_ms\": %.4f, "
                "\"cpu_median_ms\": %.4f, \"cpu_p99_ms\": %.4f, \"cpu_worst_ms\": %.4f, "
                "\"lasts_ms\": %.4f}",
                wall[wall.size() / 2] * 1e3, wall[wall.size() * 99 / 100] * 1e3,
                wall[wall.size() * 999 / 1000] * 1e3, wall.back() * 1e3, cpu[cpu.size() / 2] * 1e3,
                cpu[cpu.size() * 99 / 100] * 1e3, cpu.back() * 1e3, lasts_ms);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.0;
  int repeats = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::atoi(argv[i + 1]);
  }
  std::printf("{\n  \"seconds\": %g,\n  \"repeats\": %d,\n  \"settings\": [\n", seconds, repeats);
  bool first = true;
  for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
    for (int k = 0; k <= 2; ++k) {
      for (int r = 0; r <= 3; ++r) {
        // Heavy settings get less audio, so the whole run stays within minutes.
        const double length = seconds / static_cast<double>(1 << k);
        const Factors steady = real_time_factors(rate, k, r, false, length, repeats);
        const Factors automated = real_time_factors(rate, k, r, true, length, repeats);
        std::printf("%s    {\"rate\": %.0f, \"k\": %d, \"r\": %d, \"process\": %.5f, "
                    "\"node_automation\": %.5f, \"process_wall\": %.5f, "
                    "\"node_automation_wall\": %.5f}",
                    first ? "" : ",\n", rate, k, r, steady.cpu, automated.cpu, steady.wall,
                    automated.wall);
        std::fflush(stdout);
        first = false;
      }
    }
  }
  std::printf("\n  ],\n");

  // Single calls with 64-sample blocks over 10 s of audio: at the factory setting at 48 kHz, and
  // at the finest quality (96 kHz, 4x, ultra) steady and with a node change in every block.
  std::printf("  \"block64\": %s,\n",
              block_times(48000.0, 0, 1, false, 64.0 / 48.0).c_str());
  std::printf("  \"block64_96k_4x_ultra\": %s,\n",
              block_times(96000.0, 2, 3, false, 64.0 / 96.0).c_str());
  std::printf("  \"block64_96k_4x_ultra_automated\": %s\n}\n",
              block_times(96000.0, 2, 3, true, 64.0 / 96.0).c_str());
  return 0;
}
