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
             "256-sample blocks, factory controls). Figures are real-time factors (thread CPU "
             "seconds per second of audio), each the minimum of several runs. Wine's thread CPU "
             "times count 10 ms ticks; every run holds seconds of audio (several tenths of a "
             "second of CPU at the heavy settings), so the tick changes a figure by a few percent "
             "at most and each setting's CPU is measured directly in both builds. `automated` "
             "blocks each carry a change of band 2's frequency, so every block rebuilds what that "
             "change touches on the audio thread.",
             "Regenerate with `scripts/bench_windows.sh` (the page's figures: `--seconds "
             f"{native.get('seconds', 'n/a')} --repeats {native.get('repeats', 'n/a')}`).", "",
             "| rate | k | r | native | Windows | Windows / native | native, automated | "
             "Windows, automated | Windows / native |",
             "|---|---|---|---|---|---|---|---|---|"]
    ratios = []
    for n, w in zip(native["settings"], windows["settings"]):
        ratio = w["process"] / n["process"]
        ratio_a = w["node_automation"] / n["node_automation"]
        ratios += [ratio, ratio_a]
        lines.append(f"| {rate_label(n['rate'])} | {n['k']} | {n['r']} | {n['process']:.4f} | "
                     f"{w['process']:.4f} | {ratio:.2f} | {n['node_automation']:.4f} | "
                     f"{w['node_automation']:.4f} | {ratio_a:.2f} |")
    ratios.sort()
    lines += ["", f"Windows / native over all {len(ratios)} figures: median "
              f"{ratios[len(ratios) // 2]:.2f}, largest {ratios[-1]:.2f}, smallest "
              f"{ratios[0]:.2f}.", ""]
    cases = (("block64", "factory setting, 48 kHz"),
             ("block64_96k_4x_ultra", "96 kHz, 4x, ultra"),
             ("block64_96k_4x_ultra_automated", "96 kHz, 4x, ultra, a node change every block"))
    lines += ["Single `process` calls with 64-sample blocks over 10 s of audio (wall time per call, "
              "and natively thread CPU time per call):", "",
              "| setting | build | block lasts | median | 99th percentile | 99.9th percentile | "
              "worst | CPU median | CPU 99th percentile | CPU worst |",
              "|---|---|---|---|---|---|---|---|---|---|"]
    for key, label in cases:
        for name, data in (("native", native), ("Windows under Wine", windows)):
            b = data.get(key)
            if b is None:
                continue
            lines.append(f"| {label} | {name} | {b['lasts_ms']:.3f} ms | {b['median_ms']:.3f} ms | "
                         f"{b['p99_ms']:.3f} ms | {ms(b.get('p999_ms'))} | {b['worst_ms']:.3f} ms | "
                         f"{ms(b.get('cpu_median_ms'))} | {ms(b.get('cpu_p99_ms'))} | "
                         f"{ms(b.get('cpu_worst_ms'))} |")
    lines += ["", "Wall-time worst cases include the time the thread was not scheduled, which on "
              "a shared machine dominates them; the CPU-time figures are the cost of the call "
              "itself (measured natively only: Wine's CPU ticks are far coarser than a call)."]
    if os.environ.get("ORQ_BENCH_LOAD"):
        lines += ["", f"Load while measured: {os.environ['ORQ_BENCH_LOAD']}."]
    lines.append("")
    with open(args.output, "w") as f:
        f.write("\n".join(lines))
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
