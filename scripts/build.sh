#!/usr/bin/env bash
# Configures and builds one of the build trees.
#   scripts/build.sh native|sanitize|tsan|windows|bench|fuzz
# Trees land in build/<name>. Extra arguments go to the build tool.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:?usage: build.sh native|sanitize|tsan|windows|bench|fuzz}"
shift || true
dir="$root/build/$kind"
jobs="${ORQ_JOBS:-$(nproc)}"

common=(-G Ninja -S "$root" -B "$dir" -Wno-dev)
# ccache, when installed, serves unchanged sources from earlier builds of any checkout.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  # Debug-info trees too: their objects then name the folder of the build that first made them.
  export CCACHE_NOHASHDIR=1
  common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
case "$kind" in
  native)
    cmake "${common[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null ;;
  sanitize)
    cmake "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
      "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" \
      "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null ;;
  tsan)
    cmake "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS=-fsanitize=thread" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" \
      "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" \
      "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread" >/dev/null ;;
  windows)
    cmake "${common[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-posix.cmake" >/dev/null ;;
  fuzz)
    # libFuzzer targets: every library instrumented for coverage, AddressSanitizer and
    # UndefinedBehaviorSanitizer; only the fuzz targets link the fuzzer's main.
    fuzz_flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
    fuzz_flags+=" -fno-omit-frame-pointer -fsanitize-coverage-ignorelist=$root/fuzz/coverage_ignorelist.txt"
    CC=clang-14 CXX=clang++-14 cmake "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DORQ_BUILD_TESTS=OFF -DORQ_BUILD_FUZZERS=ON -DORQ_WARNINGS_AS_ERRORS=OFF \
      "-DCMAKE_C_FLAGS=$fuzz_flags" "-DCMAKE_CXX_FLAGS=$fuzz_flags" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null ;;
  bench)
    cmake "${common[@]}" -DCMAKE_BUILD_TYPE=Release -DORQ_BUILD_TESTS=OFF \
      -DORQ_BUILD_BENCHMARKS=ON >/dev/null ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake --build "$dir" -j "$jobs" "$@"
