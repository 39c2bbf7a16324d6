#!/usr/bin/env python3
"""Runs benchmark executables and writes their results as Markdown tables.

Each executable becomes one section. Rows show the time per iteration and every user counter.
Reference comparisons: a benchmark named `ref:<op>/<args>` is paired with `ours:<op>/<args>` of the
same executable, and a ratio table (ours / reference) follows the section.
"""
import argparse
import datetime
import json
import os
import platform
import subprocess
import sys


def machine_description():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} logical cores, {platform.system()} {platform.release()}"


def format_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.3f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.1f} ns"


def to_ns(value, unit):
    return value * {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def run(executable):
    out = executable + ".json"
    if os.environ.get("ORQ_BENCH_REUSE") == "1" and os.path.exists(out):
        # Rewrite the document from the last run's results (e.g. after editing the notes).
        with open(out) as f:
            return json.load(f)
    subprocess.run([executable, "--benchmark_out=" + out, "--benchmark_out_format=json",
                    "--benchmark_repetitions=1"], check=True, stdout=sys.stderr)
    with open(out) as f:
        return json.load(f)


STANDARD_KEYS = {"name", "family_index", "per_family_instance_index", "run_name", "run_type",
                 "repetitions", "repetition_index", "threads", "iterations", "real_time",
                 "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "label",
                 "error_occurred", "error_message"}


def section(executable, data):
    rows = [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    counters = []
    for b in rows:
        for k in b:
            if k not in STANDARD_KEYS and k not in counters:
                counters.append(k)
    lines = [f"## {os.path.basename(executable)}", ""]
    # Rows timed by hand (a tool run as a process) give wall time; the others the CPU time.
    manual = any("manual_time" in b["name"] for b in rows)
    header = ["benchmark", "wall time / iteration" if manual else "CPU time / iteration", "iterations"] + counters
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "---|" * len(header))
    times = {}
    for b in rows:
        ns = to_ns(b["real_time"] if "manual_time" in b["name"] else b["cpu_time"], b["time_unit"])
        times[b["name"]] = ns
        cells = [b["name"], format_time(ns), str(b["iterations"])]
        for c in counters:
            v = b.get(c)
            cells.append("" if v is None else (f"{v:.4g}" if isinstance(v, float) else str(v)))
        lines.append("| " + " | ".join(cells) + " |")
    ratios = []
    for name, ns in times.items():
        if name.startswith("ref:"):
            ours = "ours:" + name[4:]
            if ours in times:
                ratios.append((name[4:], times[ours], ns, times[ours] / ns))
    if ratios:
        lines += ["", "| operation | ours | reference | ours / reference |", "|---|---|---|---|"]
        for op, o, r, q in ratios:
            lines.append(f"| {op} | {format_time(o)} | {format_time(r)} | {q:.2f} |")
    lines.append("")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--compiler", default="")
    parser.add_argument("--build-type", default="")
    parser.add_argument("--notes", action="append", default=[],
                        help="Markdown appended after the tables (hand-written notes, the editor's "
                             "frame timing); repeatable, missing files are skipped")
    parser.add_argument("--extra", action="append", default=[],
                        help="Markdown files (if present) appended after the notes, one heading "
                             "level down")
    parser.add_argument("executables", nargs="*")
    args = parser.parse_args()

    lines = ["# Performance", "",
             f"Measured {datetime.date.today().isoformat()} on {machine_description()}; "
             f"{args.compiler}, {args.build_type} build. Times are CPU time of one core.",
             "Regenerate with `scripts/build.sh bench --target bench`. A real-time factor is CPU "
             "seconds per second of audio; above 1 the setting cannot run in real time on one core.",
             ""]
    for exe in args.executables:
        lines += section(exe, run(exe))
    for notes in args.notes:
        if os.path.exists(notes):
            with open(notes) as f:
                lines += [f.read()]
    for extra in args.extra:
        if os.path.exists(extra):
            with open(extra) as f:
                # One level down: the file's title becomes a section.
                lines += ["#" + f.read()]
    with open(args.output, "w") as f:
        f.write("\n".join(lines))
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
