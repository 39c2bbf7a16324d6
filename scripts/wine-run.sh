#!/usr/bin/env bash
# Runs a Windows executable under Wine with a prefix private to the build directory.
# ORQ_WINEPREFIX is set by CTest (see cmake/OrqTesting.cmake); the fallback keeps manual runs working.
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX="${ORQ_WINEPREFIX:-${WINEPREFIX:-$PWD/wineprefix}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"
exec wine "$@"
