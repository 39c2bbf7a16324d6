#!/usr/bin/env bash
# Runs a command that opens windows: on the current X display when one is set, otherwise inside a
# virtual one (xvfb-run). Listing a test program's tests opens no window and needs no display.
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then exec "$@"; fi
done
exec xvfb-run -a -s "-screen 0 2560x1600x24" "$@"
