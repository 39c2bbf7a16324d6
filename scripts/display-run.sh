#!/usr/bin/env bash
# Runs a command that opens windows: on the current X display when one is set, otherwise inside a
# virtual one (xvfb-run).
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 2560x1600x24" "$@"
