#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test:
# native, AddressSanitizer + UndefinedBehaviorSanitizer, and the Windows build under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="${ORQ_JOBS:-$(nproc)}"

run_tests() {
  local kind="$1"
  echo "== $kind: build"
  "$root/scripts/build.sh" "$kind"
  echo "== $kind: test"
  ctest --test-dir "$root/build/$kind" --output-on-failure -j "$jobs"
}

run_tests native
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests sanitize
run_tests windows
echo "all test suites passed"
