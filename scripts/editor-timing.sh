#!/usr/bin/env bash
# Measures the editor's frame cost (poll, paint and blit; 600 frames at 1000 x 614 and 2000 x 1228)
# under Wine in a virtual display and writes docs/editor-performance.md, which the benchmark page
# (docs/performance.md) includes when it is regenerated.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" windows --target editor_frame_timing >/dev/null
dir="$root/build/windows/tests/editor"
table="$(cd "$dir" && ORQ_WINEPREFIX="$root/build/windows/wineprefix" \
  "$root/scripts/display-run.sh" "$root/scripts/wine-run.sh" ./editor_frame_timing.exe 600 | grep '^|')"
{
  echo "## Editor frame timing (Windows build under Wine)"
  echo
  echo "Measured $(date +%F) by \`scripts/editor-timing.sh\`: one frame is \`poll\` plus a repaint"
  echo "(back buffer, plot, widgets, one blit to the window) with a reduction display that changes"
  echo "every frame, 600 frames after 10 warm-up frames, under Wine's GDI+ in xvfb."
  echo
  echo "$table"
  echo
  cat "$root/docs/editor-performance-notes.md"
} > "$root/docs/editor-performance.md"
echo "wrote docs/editor-performance.md"
