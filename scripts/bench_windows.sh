#!/usr/bin/env bash
# Times the processor as a host drives it, natively (Linux build) and as the Windows build under
# Wine, back to back on this machine, and writes docs/performance-windows.md.
#   scripts/bench_windows.sh [--seconds S] [--repeats R]
# Uses the bench tree (build/bench) and the Windows tree (build/windows), adding the timing
# program to both.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${ORQ_JOBS:-$(nproc)}"
args=("$@")

cmake -G Ninja -S "$root" -B "$root/build/bench" -Wno-dev -DCMAKE_BUILD_TYPE=Release \
  -DORQ_BUILD_TESTS=OFF -DORQ_BUILD_BENCHMARKS=ON -DORQ_BUILD_TIMING=ON >/dev/null
cmake --build "$root/build/bench" -j "$jobs" --target processor_timing
cmake -G Ninja -S "$root" -B "$root/build/windows" -Wno-dev -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-posix.cmake" -DORQ_BUILD_TIMING=ON >/dev/null
cmake --build "$root/build/windows" -j "$jobs" --target processor_timing

out="$root/build/bench/timing"
mkdir -p "$out"
# The load average before and after the two runs goes into the page.
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "bench_windows: native run" >&2
"$root/build/bench/benchmarks/timing/processor_timing" "${args[@]}" >"$out/native.json"
echo "bench_windows: Windows build under Wine" >&2
ORQ_WINEPREFIX="$root/build/windows/wineprefix" "$root/scripts/wine-run.sh" \
  "$root/build/windows/benchmarks/timing/processor_timing.exe" "${args[@]}" >"$out/windows.json"
ORQ_BENCH_LOAD="load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after" \
  python3 "$root/scripts/bench_windows.py" "$out/native.json" "$out/windows.json" \
  --output "$root/docs/performance-windows.md"
