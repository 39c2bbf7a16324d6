#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test:
# native, AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer (threaded tests only),
# the libFuzzer targets for a few seconds each, and the Windows build under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="${ORQ_JOBS:-$(nproc)}"

# run_tests <build kind> [build arguments...] [-- ctest arguments...]
# ORQ_TEST_RUNNER, when set, is a command that ctest runs under (the Windows phase's display).
# A phase that finds no tests fails; each phase names the tests it skipped, and why.
results=()
run_tests() {
  local kind="$1"
  shift
  local build_args=() ctest_args=()
  while (($#)) && [ "$1" != "--" ]; do build_args+=("$1"); shift; done
  (($#)) && shift
  ctest_args=("$@")
  echo "== $kind: build"
  "$root/scripts/build.sh" "$kind" "${build_args[@]}"
  echo "== $kind: test"
  local junit="$root/build/$kind/ctest-results.xml" status=0
  rm -f "$junit"
  ${ORQ_TEST_RUNNER:-} ctest --test-dir "$root/build/$kind" --output-on-failure -j "$jobs" \
    --no-tests=error --output-junit "$junit" --test-output-size-passed 1048576 \
    "${ctest_args[@]}" || status=$?
  if [ -f "$junit" ]; then
    results+=("$kind=$junit")
    python3 "$root/scripts/skipped-tests.py" "$kind=$junit"
  fi
  return "$status"
}

# The Linux editor's window tests need a display: each phase shares one virtual display.
ORQ_TEST_RUNNER="$root/scripts/display-run.sh" run_tests native
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ORQ_TEST_RUNNER="$root/scripts/display-run.sh" run_tests sanitize
# ThreadSanitizer runs the tests labelled "threads": the lock-free exchanges between host threads.
TSAN_OPTIONS=halt_on_error=1 run_tests tsan --target threaded_tests -- -L threads
# Every input from outside, fuzzed with AddressSanitizer and UndefinedBehaviorSanitizer over the
# seed corpora in fuzz/corpus, a few seconds per target (CMake cache variable ORQ_FUZZ_SECONDS).
ASAN_OPTIONS=detect_leaks=1 run_tests fuzz --target fuzz_targets -- -L fuzz
# The editor's window tests need a display: the whole phase shares one virtual display, so Wine's
# desktop process and every test of the prefix see the same one.
ORQ_TEST_RUNNER="$root/scripts/display-run.sh" run_tests windows
python3 "$root/scripts/skipped-tests.py" "${results[@]}"
echo "all test suites passed"
