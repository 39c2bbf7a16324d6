#!/usr/bin/env bash
# Long fuzzing runs outside the test command: every target (or the ones named) for a number of
# executions or a time, one after the other at the lowest priority; the grown corpus is minimised
# back into fuzz/corpus/<target>, and docs/robustness.md is written again.
#
#   scripts/fuzz-long.sh [--runs N | --seconds S] [--workers W] [--no-build] [--record-only]
#                        [target[=N]...]
#
#   --runs N      executions per target (default 1000000)
#   --seconds S   time per target (with a count too, whichever comes first ends the run)
#   --workers W   libFuzzer worker processes per target (-fork=W; default 1: one process, which
#                 leaves the other core to whoever shares the machine)
#   target=N      a count for that target alone, e.g. processor_messages=10000000
#   --record-only record the runs a machine stop cut short and write the page; start no run
#
# Every run is recorded in fuzz/runs.jsonl; the page sums a target's runs. Logs, scratch corpora,
# findings (crash-*, leak-*, timeout-*, oom-*) and the figures of each run land in
# build/fuzz/long/<target>. Seeds with a name of their own (not a 40-digit hash, such as
# the refuse-* states) are never removed; hash-named units are replaced by the merged minimum.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$root/build/fuzz"
all_targets=(state_blob value_text processor_messages controller_messages spectrum_packets
             host_session)

runs=1000000
runs_given=0
seconds=""
workers=1
build=1
record_only=0
declare -A count_of=()
targets=()
while (($#)); do
  case "$1" in
    --runs) runs="$2"; runs_given=1; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    --record-only) record_only=1; build=0; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    -*) echo "fuzz-long: unknown option $1" >&2; exit 2 ;;
    *=*) targets+=("${1%%=*}"); count_of["${1%%=*}"]="${1#*=}"; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done
((${#targets[@]})) || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] || { echo "fuzz-long: no target $target" >&2; exit 2; }
done

((build)) && "$root/scripts/build.sh" fuzz --target fuzz_targets

# The options each target's CTest entry passes (its input size limit): one place keeps them.
target_options() {
  ctest --test-dir "$tree" --show-only=json-v1 -R "^fuzz_$1\$" | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    print(" ".join(a for a in test["command"][1:] if a.startswith(("-max_len=", "-dict="))))'
}

# Minimises what a run found into fuzz/corpus/<target> and records the run in fuzz/runs.jsonl, the
# ledger the robustness page sums: each run starts from the corpus the runs before it left, so
# their executions add up. Arguments: target, exit status (or "interrupted"), elapsed seconds.
finish_run() {
  local target="$1" status="$2" elapsed="$3"
  local out="$tree/long/$target" seeds="$root/fuzz/corpus/$target"
  local options
  read -r -a options <<<"$(target_options "$target")"

  # Minimise: the named seeds first, then every hash-named unit of the repository and of the
  # scratch corpus that adds a feature.
  local merged="$out/merged" repo_units="$out/repo-units"
  local hashed='.*/[0-9a-f]\{40\}'  # find's default (emacs) regex has no intervals: posix-basic below
  rm -rf "$merged" && mkdir -p "$merged"
  find "$seeds" -maxdepth 1 -regextype posix-basic -type f ! -regex "$hashed" -exec cp {} "$merged/" \;
  rm -rf "$repo_units" && mkdir -p "$repo_units"
  find "$seeds" -maxdepth 1 -regextype posix-basic -type f -regex "$hashed" -exec cp {} "$repo_units/" \;
  if ! nice -n 19 "$tree/fuzz/fuzz_$target" -merge=1 -rss_limit_mb=2048 "${options[@]}" \
      "$merged" "$repo_units" "$out/corpus" >"$out/merge.log" 2>&1; then
    echo "fuzz-long: $target: merge failed, corpus and ledger left as they were (see $out/merge.log)" >&2
    return 0
  fi
  find "$seeds" -maxdepth 1 -regextype posix-basic -type f -regex "$hashed" -delete
  find "$merged" -maxdepth 1 -regextype posix-basic -type f -regex "$hashed" -exec cp {} "$seeds/" \;

  python3 - "$out/run.log" "$target" "$status" "$elapsed" "$(ls "$seeds" | wc -l)" \
    "$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) -newer "$out/.started" | wc -l)" \
    "$(find "$out" -maxdepth 1 -type f -name 'slow-unit-*' -newer "$out/.started" | wc -l)" \
    "$(date -u -r "$out/run.log" '+%Y-%m-%d %H:%M UTC')" \
    >"$out/stats.json" <<'PY'
import json, re, sys
log, target, status, elapsed, corpus, findings, slow, date = sys.argv[1:]
text = open(log, errors="replace").read()
def last(pattern, default=None):
    found = re.findall(pattern, text)
    return found[-1] if found else default
interrupted = status == "interrupted"
stats = {
    "target": target,
    "date": date,
    "executions": int(last(r"stat::number_of_executed_units:\s*(\d+)", last(r"#(\d+)\s", 0))),
    "exec_per_sec": int(last(r"stat::average_exec_per_sec:\s*(\d+)", last(r"exec/s: (\d+)", 0))),
    "seconds": int(elapsed),
    "cov": int(last(r"\bcov: (\d+)", 0)),
    "ft": int(last(r"\bft: (\d+)", 0)),
    "corpus_files": int(corpus),
    "exit_status": 0 if interrupted else int(status),
    "interrupted": interrupted,
    "findings": int(findings),
    "slow_units": int(slow),
    "slowest_unit_seconds": int(last(r"stat::slowest_unit_time_sec:\s*(\d+)", 0)),
    "finding_lines": re.findall(r"^==\d+==\s*ERROR:.*$|^SUMMARY:.*$|^invariant failed:.*$",
                                text, re.M)[:6],
}
json.dump(stats, sys.stdout, indent=1)
PY
  python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))))' "$out/stats.json" \
    >>"$root/fuzz/runs.jsonl"
  echo "fuzz-long: $target recorded ($(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["executions"])' "$out/stats.json") executions)" >&2
}

for target in "${targets[@]}"; do
  out="$tree/long/$target"
  mkdir -p "$out/corpus"
  seeds="$root/fuzz/corpus/$target"
  # A run that was stopped with the machine (no figures written after it started) still counts:
  # its log gives the executions it reached and its scratch corpus is merged like any other.
  if [ -f "$out/.started" ] && [ -f "$out/run.log" ] &&
     { [ ! -f "$out/stats.json" ] || [ "$out/.started" -nt "$out/stats.json" ]; }; then
    echo "fuzz-long: $target: recording the run stopped at $(date -u -r "$out/run.log" '+%H:%M')" >&2
    finish_run "$target" interrupted $(($(stat -c %Y "$out/run.log") - $(stat -c %Y "$out/.started")))
  fi
  ((record_only)) && continue
  read -r -a options <<<"$(target_options "$target")"
  # A count and a time together: whichever comes first ends the run.
  limit=()
  [ -n "$seconds" ] && limit+=(-max_total_time="$seconds")
  if [ -n "${count_of[$target]:-}" ] || [ -z "$seconds" ] || ((runs_given)); then
    limit+=(-runs="${count_of[$target]:-$runs}")
  fi
  parallel=()
  ((workers > 1)) && parallel=(-fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  echo "fuzz-long: $target ${limit[*]}" >&2
  started=$(date +%s)
  touch "$out/.started"  # findings newer than this belong to this run
  status=0
  # A smaller quarantine than the default 256 MB: freed engine buffers are reused sooner instead of
  # every large allocation faulting in fresh pages. host_session replays its corpus in about a
  # quarter less time, in 130 MB instead of 420 MB.
  ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32 nice -n 19 "$tree/fuzz/fuzz_$target" \
    "${limit[@]}" "${parallel[@]}" \
    -print_final_stats=1 -rss_limit_mb=2048 -artifact_prefix="$out/" "${options[@]}" \
    "$out/corpus" "$seeds" >"$out/run.log" 2>&1 || status=$?
  finish_run "$target" "$status" $(($(date +%s) - started))
  echo "fuzz-long: $target done (exit $status)" >&2
done

python3 "$root/scripts/robustness_page.py" --output "$root/docs/robustness.md"
