#!/usr/bin/env bash
# Measures the editor's frame cost (poll, paint and blit; 600 frames at 1000 x 614 and 2000 x 1228,
# with the reduction display alone, with a knob turning and with a band moving)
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
  echo "Measured $(date +%F) by \`scripts/editor-timing.sh\`: one frame is the frame clock's tick"
  echo "(\`poll\`, then the repaint: overlay brought up to date, back buffer composed, one blit to the"
  echo "window), 600 frames after 10 warm-up frames, under Wine's GDI+ in xvfb. The reduction display"
  echo "changes every frame; in the second and third rows of each size a knob turns or a band's"
  echo "frequency moves every frame as well."
  echo
  echo "$table"
  echo
  cat "$root/docs/editor-performance-notes.md"
} > "$root/docs/editor-performance.md"
echo "wrote docs/editor-performance.md"
