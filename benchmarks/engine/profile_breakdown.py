#!/usr/bin/env python3
"""Where the engine's time goes, per setting: samples `engine_benchmarks` with `perf record`
(CPU-clock sampling, which needs no hardware counters) and sums the samples by part of the engine.

    benchmarks/engine/profile_breakdown.py build/bench/benchmarks/engine/engine_benchmarks

Prints a Markdown table: one column per benchmark filter, one row per part, percent of the samples
taken in the engine (set-up, the benchmark's own test signal and the kernel are left out).
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

SETTINGS = [
    ("48 kHz, 1x, normal (factory)", "process_planar/rate:48000/k:0/r:1$"),
    ("96 kHz, 4x, ultra, link 100 %", "stereo_96k_4x_ultra/link:100/balance:50$"),
    ("96 kHz, 4x, ultra, link 50 %, balance 30 %", "stereo_96k_4x_ultra/link:50/balance:30$"),
]

# First match wins; patterns are searched in the demangled symbol.
PARTS = [
    ("real FFT kernels", r"transforms::fft::"),
    ("minimum-phase step (without its FFTs)", r"MinimumPhasePlan"),
    ("cross-bin recursions", r"cross_bin_filter"),
    ("per-bin math (magnitude, log, exp, sin/cos, blur, blends)", r"vector::kernels|__sin|__cos|expf|logf"),
    ("detector (the rest of the spectral frame)", r"SpectralFrame|frame::"),
    ("core frame (gain curve, filter product, checks)", r"composite::|PreparedAudioCore"),
    ("stream (windowing, overlap-add, rings)", r"stream::|WindowedFftStream"),
    ("memory copies and fills", r"memmove|memcpy|memset|memcmp"),
]
LEFT_OUT = r"\[k\]|test_engine|test_signal|engine_assets::|curves::|benchmark::|_int_malloc|sysmalloc|__brk"


def profile(executable, pattern):
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "perf.data")
        subprocess.run(["perf", "record", "-q", "-o", data, executable,
                        f"--benchmark_filter={pattern}", "--benchmark_min_time=3"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children",
                                 "--sort", "symbol", "-g", "none"],
                                check=True, capture_output=True, text=True).stdout
    parts = collections.Counter()
    for line in report.splitlines():
        m = re.match(r"\s*([0-9.]+)%\s+(.*)$", line)
        if not m or re.search(LEFT_OUT, m.group(2)):
            continue
        share, symbol = float(m.group(1)), m.group(2)
        for name, part in PARTS:
            if re.search(part, symbol):
                parts[name] += share
                break
        else:
            parts["other"] += share
    total = sum(parts.values())
    return {k: 100.0 * v / total for k, v in parts.items()}


def main():
    executable = sys.argv[1]
    columns = [(label, profile(executable, pattern)) for label, pattern in SETTINGS]
    names = [n for n, _ in PARTS] + ["other"]
    print("| part | " + " | ".join(label for label, _ in columns) + " |")
    print("|---|" + "---|" * len(columns))
    for name in names:
        print(f"| {name} | " + " | ".join(f"{c.get(name, 0.0):.1f} %" for _, c in columns) + " |")


if __name__ == "__main__":
    main()
