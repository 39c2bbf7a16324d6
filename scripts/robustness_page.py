#!/usr/bin/env python3
"""Writes docs/robustness.md from the ledger of the long fuzzing runs (scripts/fuzz-long.sh,
fuzz/runs.jsonl) and the line coverage (scripts/coverage.sh,
build/coverage/report/coverage.json). Either part may be missing; the page says so."""
import argparse
import bisect
import datetime
import json
import pathlib
import re
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
TARGETS = ["state_blob", "value_text", "processor_messages", "controller_messages",
           "spectrum_packets", "host_session"]
GOALS = {"processor_messages": 10_000_000, "controller_messages": 10_000_000,
         "spectrum_packets": 10_000_000, "host_session": 1_000_000}

# What is measured: the parameters, the plug-in and the parts of the tools that parse input.
MEASURED_FOLDERS = ("source/parameters/", "source/plugin/")
MEASURED_TOOL_FILES = ["tools/render/parameter_text.cpp", "tools/render/render_command.cpp",
                       "tools/render/audio_file.cpp", "tools/vst3_host/loaded_module.cpp"]

# The sources that take input from outside (hosts, peers, files, users): their functions with
# lines left unexecuted are listed one by one.
INPUT_HANDLING = [
    "source/parameters/state_stream.cpp", "source/parameters/state_blob.cpp",
    "source/parameters/value_parse.cpp", "source/parameters/value_format.cpp",
    "source/parameters/number_text.cpp", "source/parameters/choice_text.cpp",
    "source/parameters/text_family.cpp", "source/parameters/value_mapping.cpp",
    "source/parameters/normalized_range.cpp", "source/parameters/parameter_model.cpp",
    "source/plugin/spectrum_packet.cpp", "source/plugin/processor/processor.cpp",
    "source/plugin/processor/processor_messages.cpp",
    "source/plugin/processor/processing_loop.cpp",
    "source/plugin/processor/parameter_exchange.cpp",
    "source/plugin/controller/controller.cpp", "source/plugin/controller/controller_values.cpp",
    "source/plugin/controller/controller_bridge.cpp",
    "source/plugin/controller/controller_spectrum.cpp",
    "tools/render/parameter_text.cpp", "tools/render/render_command.cpp",
    "tools/render/audio_file.cpp", "tools/vst3_host/loaded_module.cpp",
]


# Why lines that no input reaches stay unexecuted, for the functions where the reason is not
# visible from the code's shape (lines inside catch handlers and functions evaluated while
# compiling are recognised by themselves). A function not found here or by shape is marked as
# input that the corpora and tests have not reached yet.
REASONS = {
    ("source/parameters/value_mapping.cpp", "normalized_to_raw"):
        "range kinds and lookups no parameter of the fixed table has",
    ("source/parameters/value_mapping.cpp", "raw_to_normalized"):
        "range kinds and lookups no parameter of the fixed table has",
    ("source/parameters/normalized_range.cpp", "make_bound_captured_range"):
        "range kinds no parameter of the fixed table has",
    ("source/parameters/normalized_range.cpp", "map_normalized_to_display_raw"):
        "display callbacks no parameter of the fixed table has",
    ("source/parameters/choice_text.cpp", "choice_text"):
        "an index out of range: every caller checks it first",
    ("source/parameters/value_format.cpp", "host_text"):
        "a choice beyond its list: values are validated before they are formatted",
    ("source/parameters/number_text.cpp", "fixed_text"):
        "to_chars failing: the buffer holds any double",
    ("source/parameters/number_text.cpp", "integer_text"):
        "to_chars failing: the buffer holds any 64-bit integer",
    ("source/parameters/parameter_model.cpp", "ParameterModel::setNormalized"):
        "values the model holds that do not map back: every valid value maps",
    ("source/plugin/processor/parameter_exchange.cpp", "ParameterExchange::consume"):
        "a host state replaced while the audio thread copies it: only the thread tests' timing reaches it",
}


def unexecuted_reason(file, name, missed, calls):
    """Why the missed lines are not executed, or None where input could reach them."""
    for (reason_file, prefix), reason in REASONS.items():
        if file == reason_file and name.split("(")[0].split("::(anonymous namespace)::")[-1].endswith(prefix):
            return reason
    try:
        source = (ROOT / file).read_text(errors="replace").splitlines()
    except OSError:
        return None
    if calls == 0 and any("constexpr" in source[l - 1] for l in missed[:1] if l <= len(source)):
        return "evaluated while compiling"

    def indent(text):
        return len(text) - len(text.lstrip())

    def in_handler(line):
        depth = indent(source[line - 1])
        for k in range(line - 2, -1, -1):
            text = source[k]
            if text.strip() and indent(text) < depth:
                return re.match(r"\s*\}?\s*catch\b", text) is not None
        return False
    if all(l <= len(source) and in_handler(l) for l in missed):
        return "a failed allocation (catch handler)"
    return None


def relative(path):
    try:
        return str(pathlib.Path(path).resolve().relative_to(ROOT))
    except ValueError:
        return path


def line_counts(segments):
    """Per line, as llvm-cov counts lines: None when no code starts or continues there, else the
    largest count of the regions entered on the line or carried into it."""
    counts = {}
    if not segments:
        return counts
    wrapped = None
    index = 0
    last_line = segments[-1][0]
    for line in range(segments[0][0], last_line + 1):
        on_line = []
        while index < len(segments) and segments[index][0] == line:
            on_line.append(segments[index])
            index += 1
        starts = [s for s in on_line if s[3] and s[4] and not s[5]]
        mapped = bool(starts) or (wrapped is not None and wrapped[3] and not wrapped[5])
        if mapped:
            values = [s[2] for s in starts]
            if wrapped is not None and wrapped[3]:
                values.append(wrapped[2])
            counts[line] = max(values)
        if on_line:
            wrapped = on_line[-1]
    return counts


def demangle(names):
    if not names:
        return {}
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                             check=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}
    return dict(zip(names, out))


def short_name(name):
    # Drop the namespaces and the parameter list's types where they make the name unreadable.
    name = name.replace("orq::qelm::", "").replace("Steinberg::Vst::", "").replace("Steinberg::", "")
    return name if len(name) <= 110 else name[:107] + "..."


def coverage_section(report):
    data = json.loads(report.read_text())["data"][0]
    files = {}
    for f in data["files"]:
        name = relative(f["filename"])
        if name.startswith(MEASURED_FOLDERS) or name in MEASURED_TOOL_FILES:
            files[name] = {"summary": f["summary"]["lines"], "lines": line_counts(f["segments"])}
    count = sum(f["summary"]["count"] for f in files.values())
    covered = sum(f["summary"]["covered"] for f in files.values())
    totals = {"count": count, "covered": covered, "percent": 100.0 * covered / max(count, 1)}
    out = ["## Line coverage", "",
           f"Measured {datetime.datetime.fromtimestamp(report.stat().st_mtime, datetime.timezone.utc):%Y-%m-%d %H:%M UTC}"
           " by `scripts/coverage.sh`: every unit of the fuzz corpora in `fuzz/corpus` executed once, "
           "plus the native tests of the parameters, the plug-in and the render tool (clang-14 "
           "source-based coverage, llvm-cov).", "",
           f"**Total: {totals['covered']} of {totals['count']} lines ({totals['percent']:.1f} %).**",
           "", "| File | Lines | Covered | % |", "|---|---:|---:|---:|"]
    for name in sorted(files):
        s = files[name]["summary"]
        out.append(f"| `{name}` | {s['count']} | {s['covered']} | {s['percent']:.1f} |")

    # Functions of the input-handling sources with unexecuted lines.
    functions = {}
    for fn in data["functions"]:
        file = relative(fn["filenames"][0])
        if file not in INPUT_HANDLING:
            continue
        lines = [r[0] for r in fn["regions"] if r[5] == 0] + [r[2] for r in fn["regions"] if r[5] == 0]
        if not lines:
            continue
        key = (file, fn["name"])
        first, last = min(lines), max(lines)
        entry = functions.setdefault(key, [first, last, 0])
        entry[0], entry[1] = min(entry[0], first), max(entry[1], last)
        entry[2] += fn["count"]
    names = demangle(sorted({name for _, name in functions}))
    rows = []
    for (file, name), (first, last, calls) in functions.items():
        counts = files.get(file, {}).get("lines", {})
        missed = [l for l in range(first, last + 1) if counts.get(l) == 0]
        if missed:
            rows.append((file, first, names.get(name, name), len(missed), last - first + 1, missed,
                         calls))
    out += ["", "## Input-handling functions with unexecuted lines", "",
            "Every function of the sources that take input from hosts, peers, files or users "
            "(listed in `scripts/robustness_page.py`) that has a line neither the corpora nor the "
            "tests executed, with the reason where no input can reach them; **not reached yet** "
            "marks lines that input could reach and that want a seed or a test.", ""]
    if not rows:
        out.append("None.")
    else:
        out += ["| Function | File:line | Unexecuted lines | Executions | Why |",
                "|---|---|---|---:|---|"]
        seen = set()
        for file, first, name, count, span, missed, calls in sorted(rows):
            if (file, first, name) in seen:
                continue
            seen.add((file, first, name))
            listed = ", ".join(str(l) for l in missed[:12]) + (" ..." if len(missed) > 12 else "")
            why = unexecuted_reason(file, name, missed, calls) or "**not reached yet**"
            out.append(f"| `{short_name(name)}` | `{file}:{first}` | {count}: {listed} | {calls} "
                       f"| {why} |")
    return out


def kept_section(page, heading):
    """A section of the page as it stands, from its heading to the next one, or None."""
    if not page.exists():
        return None
    lines = page.read_text().splitlines()
    if heading not in lines:
        return None
    start = lines.index(heading)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    section = lines[start:end]
    while section and not section[-1].strip():
        section.pop()
    return section


def ledger_runs(ledger):
    """The recorded runs by target, oldest first."""
    runs = {target: [] for target in TARGETS}
    if ledger.exists():
        for line in ledger.read_text().splitlines():
            if line.strip():
                run = json.loads(line)
                runs.setdefault(run["target"], []).append(run)
    return runs


def fuzz_section(ledger):
    out = ["## Long fuzzing runs", "",
           "`scripts/fuzz-long.sh` runs each libFuzzer target (AddressSanitizer and "
           "UndefinedBehaviorSanitizer, `build/fuzz`) at the lowest priority, one target at a time, "
           "over its corpus, then merges what it found back into `fuzz/corpus/<target>` (minimised "
           "with `-merge=1`; seeds with names of their own are kept) and records the run in "
           "`fuzz/runs.jsonl`. Each run starts from the corpus the runs before it left, so the "
           "executions of a target are summed over its runs; a run stopped with the machine is "
           "counted from its log up to where it stopped, and its corpus is merged the same way. "
           "Coverage here is libFuzzer's count of instrumented edges (`cov`) and features (`ft`) "
           "reached in the latest run. Slow units are inputs that took longer than libFuzzer's "
           "10 s report threshold (kept in the build tree): on a machine shared with other builds, "
           "at the lowest priority, they measure the wait for a core rather than the input.", "",
           "| Target | Latest run | Executions (all runs) | Goal | Runs | Exec/s (latest) | "
           "Time (s, all runs) | cov | ft | Corpus files | Findings |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    details = []
    for target, runs in ledger_runs(ledger).items():
        if not runs:
            out.append(f"| `{target}` | not run | | | | | | | | | |")
            continue
        latest = runs[-1]
        executions = sum(r["executions"] for r in runs)
        goal = GOALS.get(target)
        reached = "" if goal is None else (" (reached)" if executions >= goal else " (short)")
        findings_count = sum(r["findings"] for r in runs)
        failed = [r for r in runs if r["exit_status"] != 0]
        findings = "none" if findings_count == 0 and not failed else \
            f"{findings_count}" + (f" (exit {failed[-1]['exit_status']})" if failed else "")
        slow = sum(r.get("slow_units", 0) for r in runs)
        if slow:
            # A stopped run leaves no final statistics: its slowest unit is not known.
            slowest = max(r.get("slowest_unit_seconds", 0) for r in runs)
            findings += f"; {slow} slow units" + (f", slowest {slowest} s" if slowest else "")
        stopped = sum(1 for r in runs if r.get("interrupted"))
        run_count = f"{len(runs)}" + (f" ({stopped} stopped)" if stopped else "")
        out.append(f"| `{target}` | {latest['date']} | {executions:,}{reached} | "
                   f"{'' if goal is None else f'{goal:,}'} | {run_count} | "
                   f"{latest['exec_per_sec']:,} | {sum(r['seconds'] for r in runs):,} | "
                   f"{latest['cov']} | {latest['ft']} | {latest['corpus_files']} | {findings} |")
        for run in runs:
            if run["finding_lines"]:
                details.append(f"- `{target}` ({run['date']}): " +
                               "; ".join(f"`{l.strip()}`" for l in run["finding_lines"]))
    if details:
        out += ["", "Findings:", ""] + details
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", default=str(ROOT / "docs" / "robustness.md"))
    args = parser.parse_args()
    lines = ["# Robustness", "",
             "How far the inputs from outside have been exercised: the long fuzzing runs and the "
             "line coverage of the code that reads those inputs. Generated by "
             "`scripts/fuzz-long.sh` and `scripts/coverage.sh` (`scripts/robustness_page.py`); "
             "do not edit by hand.", ""]
    page = pathlib.Path(args.output)
    lines += fuzz_section(ROOT / "fuzz" / "runs.jsonl")
    lines.append("")
    report = ROOT / "build" / "coverage" / "report" / "coverage.json"
    if report.exists():
        lines += coverage_section(report)
    else:
        # Measured in another build tree: the page keeps what was measured there.
        coverage = kept_section(page, "## Line coverage")
        if coverage is None:
            lines += ["## Line coverage", "", "Not measured yet: run `scripts/coverage.sh`."]
        else:
            lines += coverage
            functions = kept_section(page, "## Input-handling functions with unexecuted lines")
            if functions:
                lines += [""] + functions
    pathlib.Path(args.output).write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
