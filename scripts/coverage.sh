#!/usr/bin/env bash
# Line coverage (llvm-cov) of the parameters, the plug-in and the parsing parts of the tools,
# measured over the fuzz corpora in fuzz/corpus plus the native tests of those parts, then
# docs/robustness.md written again with it.
#
#   scripts/coverage.sh [--no-build | --build-only] [--no-tests]
#
# The tree is build/coverage (clang-14, source-based coverage, no sanitizers). Every fuzz target
# executes each unit of its corpus once; the test executables of the parameters, the plug-in and
# the render tool run whole (the tool as the subprocess its tests start). The merged profile and
# llvm-cov's JSON export land in build/coverage/report.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$root/build/coverage"
report="$tree/report"
jobs="${ORQ_JOBS:-$(nproc)}"
build=1
measure=1
tests=1
for argument in "$@"; do
  case "$argument" in
    --no-build) build=0 ;;
    --build-only) measure=0 ;;
    --no-tests) tests=0 ;;
    *) echo "coverage: unknown argument $argument" >&2; exit 2 ;;
  esac
done

fuzzers=(state_blob value_text processor_messages controller_messages spectrum_packets host_session)
# The tests that feed the measured code its inputs (the threaded and long-running ones add no
# input handling of their own; plugin_signal_test captures structured bindings in lambdas, which
# clang-14 does not compile).
test_targets=(orq_parameters_tests plugin_module_test plugin_spectrum_test plugin_controller_test
              plugin_settings_test plugin_processor_test render_tool_test)

if ((build)); then
  flags="-fprofile-instr-generate -fcoverage-mapping"
  CC=clang-14 CXX=clang++-14 cmake -G Ninja -S "$root" -B "$tree" -Wno-dev \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORQ_BUILD_FUZZERS=ON -DORQ_WARNINGS_AS_ERRORS=OFF \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$flags" >/dev/null
  targets=()
  for f in "${fuzzers[@]}"; do targets+=("fuzz_$f"); done
  ((tests)) && targets+=("${test_targets[@]}" plyvo-render orq_plyvo_module)
  cmake --build "$tree" -j "$jobs" --target "${targets[@]}"
fi
((measure)) || exit 0

profiles="$tree/profiles"
rm -rf "$profiles" && mkdir -p "$profiles" "$report"
export LLVM_PROFILE_FILE="$profiles/%m-%p.profraw"
objects=()
for f in "${fuzzers[@]}"; do
  echo "coverage: corpus of $f" >&2
  "$tree/fuzz/fuzz_$f" -runs=0 -rss_limit_mb=2048 "$root/fuzz/corpus/$f" >"$report/fuzz_$f.log" 2>&1 \
    || echo "coverage: fuzz_$f failed on its corpus (see $report/fuzz_$f.log)" >&2
  objects+=(-object "$tree/fuzz/fuzz_$f")
done
if ((tests)); then
  for t in "${test_targets[@]}"; do
    binary=$(find "$tree/tests" -type f -name "$t" -perm -u+x | head -1)
    [ -n "$binary" ] || { echo "coverage: $t not built" >&2; continue; }
    echo "coverage: $t" >&2
    (cd "$(dirname "$binary")" && "$binary" --gtest_brief=1 >"$report/$t.log" 2>&1) \
      || echo "coverage: $t failed (see $report/$t.log)" >&2
    objects+=(-object "$binary")
  done
  objects+=(-object "$tree/tools/render/plyvo-render")
  module=$(find "$tree" -path '*x86_64-linux/*.so' -name 'ORQ*' | head -1)
  [ -n "$module" ] && objects+=(-object "$module")
fi

llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$report/merged.profdata"
sources=("$root/source/parameters" "$root/source/plugin" "$root/tools/render/parameter_text.cpp"
         "$root/tools/render/render_command.cpp" "$root/tools/render/audio_file.cpp"
         "$root/tools/vst3_host/loaded_module.cpp")
# The first object is the main binary; llvm-cov takes the others after it.
llvm-cov-14 export -format=text -instr-profile="$report/merged.profdata" "${objects[@]:1}" \
  "${sources[@]}" >"$report/coverage.json"
llvm-cov-14 report -instr-profile="$report/merged.profdata" "${objects[@]:1}" \
  "${sources[@]}" >"$report/summary.txt"
tail -1 "$report/summary.txt" >&2

python3 "$root/scripts/robustness_page.py" --output "$root/docs/robustness.md"
