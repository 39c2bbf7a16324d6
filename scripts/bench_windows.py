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
             "256-sample blocks, factory controls). Figures are real-time factors (seconds per "
             "second of audio), each the minimum of several runs. Wine's thread CPU times count "
             "10 ms ticks, too coarse for single settings, so the builds are compared in wall "
             "time; on this shared machine wall time also holds time the thread waited for a "
             "core, so the native CPU-time column is the cost itself. `automated` blocks each "
             "carry a change of band 2's frequency, so every block rebuilds what that change "
             "touches on the audio thread.",
             "Regenerate with `scripts/bench_windows.sh`.", "",
             "| rate | k | r | native CPU | native wall | Windows wall | Windows / native | "
             "native CPU, automated | native wall, automated | Windows wall, automated | "
             "Windows / native |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    worst_ratio = 0.0
    for n, w in zip(native["settings"], windows["settings"]):
        ratio = w["process_wall"] / n["process_wall"]
        ratio_a = w["node_automation_wall"] / n["node_automation_wall"]
        worst_ratio = max(worst_ratio, ratio, ratio_a)
        lines.append(f"| {rate_label(n['rate'])} | {n['k']} | {n['r']} | {n['process']:.4f} | "
                     f"{n['process_wall']:.4f} | {w['process_wall']:.4f} | {ratio:.2f} | "
                     f"{n['node_automation']:.4f} | {n['node_automation_wall']:.4f} | "
                     f"{w['node_automation_wall']:.4f} | {ratio_a:.2f} |")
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
              "worst case is the cost of the call itself (measured natively only)."]
    lines.append("")
    with open(args.output, "w") as f:
        f.write("\n".join(lines))
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
