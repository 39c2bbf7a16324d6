#!/usr/bin/env python3
"""Writes the native-against-Windows timing tables from two processor_timing JSON outputs."""
import argparse
import datetime
import json
import os
import platform
import sys

sys.path.insert(0, os.path.dirname(__file__))
from bench import machine_description  # noqa: E402


def ms(value):
    return "n/a" if value is None or value < 0 else f"{value:.3f} ms"


def rate_label(rate):
    return f"{rate / 1000:g} kHz"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("native")
    parser.add_argument("windows")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    with open(args.native) as f:
        native = json.load(f)
    with open(args.windows) as f:
        windows = json.load(f)

    lines = ["# Performance of the Windows build", "",
             f"Measured {datetime.date.today().isoformat()} on {machine_description()}, "
             "back to back: the Linux build natively and the Windows build (mingw-w64, static "
             "runtime) under Wine, both running `benchmarks/timing/processor_timing.cpp`, which "
             "drives the processor through `IAudioProcessor::process` as a host does (stereo, "
             "256-sample blocks). Figures are real-time factors: thread CPU seconds per second "
             "(under Wine read from the kernel's per-thread run time, since Wine's GetThreadTimes "
             "counts 10 ms ticks) "
             "of audio, the minimum of several runs (the machine is shared; other builds ran at "
             "the same time). `automated` blocks each carry a change of band 2's frequency, so "
             "every block rebuilds what that change touches on the audio thread.",
             "Regenerate with `scripts/bench_windows.sh`.", "",
             "| rate | k | r | native | Windows | Windows / native | native automated | "
             "Windows automated | Windows / native |",
             "|---|---|---|---|---|---|---|---|---|"]
    worst_ratio = 0.0
    for n, w in zip(native["settings"], windows["settings"]):
        ratio = w["process"] / n["process"]
        ratio_a = w["node_automation"] / n["node_automation"]
        worst_ratio = max(worst_ratio, ratio, ratio_a)
        lines.append(f"| {rate_label(n['rate'])} | {n['k']} | {n['r']} | {n['process']:.4f} | "
                     f"{w['process']:.4f} | {ratio:.2f} | {n['node_automation']:.4f} | "
                     f"{w['node_automation']:.4f} | {ratio_a:.2f} |")
    lines += ["", f"Largest Windows / native ratio: {worst_ratio:.2f}.", "",
              "Single `process` calls with 64-sample blocks at the factory setting, 48 kHz, over "
              "10 s of audio (wall time per call; a block lasts "
              f"{native['block64']['lasts_ms']:.3f} ms):", "",
              "| build | median | 99th percentile | 99.9th percentile | worst | CPU median | "
              "CPU worst |", "|---|---|---|---|---|---|---|"]
    for name, data in (("native", native), ("Windows under Wine", windows)):
        b = data["block64"]
        lines.append(f"| {name} | {b['median_ms']:.3f} ms | {b['p99_ms']:.3f} ms | "
                     f"{ms(b.get('p999_ms'))} | {b['worst_ms']:.3f} ms | "
                     f"{ms(b.get('cpu_median_ms'))} | {ms(b.get('cpu_worst_ms'))} |")
    lines += ["", "Wall-time worst cases include the time the thread was not scheduled, which on "
              "this shared machine (load average above 10 during the run) dominates; the CPU-time "
              "worst case is the cost of the call itself (measured natively only: under Wine reading "
              "the thread's CPU time costs a file read per call)."]
    lines.append("")
    with open(args.output, "w") as f:
        f.write("\n".join(lines))
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
