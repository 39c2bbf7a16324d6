#!/usr/bin/env bash
# Measures the editor's frame cost and writes docs/editor-performance.md, which the benchmark page
# (docs/performance.md) includes when it is regenerated:
#   windows  poll, paint and blit under Wine in a virtual display;
#   linux    the run loop's frame (events, tick, cairo render, one copy to the X11 window) in a
#            virtual display, and the idle editor's share of a core (docs/editor-performance-linux.md);
# 600 frames at 1000 x 614 and 2000 x 1228, with the reduction display alone, with a knob turning
# and with a band dragged.
#   scripts/editor-timing.sh [windows|linux]   (both when no argument is given)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
which="${1:-both}"
page="$root/docs/editor-performance.md"
linux_page="$root/docs/editor-performance-linux.md"

if [ "$which" = both ] || [ "$which" = windows ]; then
  "$root/scripts/build.sh" windows --target editor_frame_timing >/dev/null
  dir="$root/build/windows/tests/editor"
  load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
  table="$(cd "$dir" && ORQ_WINEPREFIX="$root/build/windows/wineprefix" \
    "$root/scripts/display-run.sh" "$root/scripts/wine-run.sh" ./editor_frame_timing.exe 600 | grep '^|')"
  load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
  {
    echo "## Editor frame timing (Windows build under Wine)"
    echo
    echo "Measured $(date +%F) by \`scripts/editor-timing.sh\`: one frame is the frame clock's tick"
    echo "(\`poll\`, the overlay and the kept frame image brought up to date where they changed, then the"
    echo "repaint of the changed rectangles, one blit each), 600 frames after 10 warm-up frames, under"
    echo "Wine's GDI+ in xvfb. The reduction display"
    echo "changes every frame; in the second and third rows of each size a knob turns, or a band is"
    echo "dragged (its frequency and sensitivity, so its handle and the curve's bell move), every frame"
    echo "as well. The machine's load average (1, 5, 15 min) at the start:"
    echo "$load_before; at the end: $load_after (figures taken beside other work are only indicative)."
    echo
    echo "$table"
    echo
    cat "$root/docs/editor-performance-notes.md"
  } > "$page"
fi

if [ "$which" = both ] || [ "$which" = linux ]; then
  "$root/scripts/build.sh" native --target linux_editor_frame_timing >/dev/null
  dir="$root/build/native/tests/editor/linux"
  load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
  output="$(cd "$dir" && "$root/scripts/display-run.sh" ./linux_editor_frame_timing 600)"
  load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
  {
    echo "## Editor frame timing (Linux build, X11)"
    echo
    echo "Measured $(date +%F) by \`scripts/editor-timing.sh\`: one frame is the host run loop's timer"
    echo "call (the X events, the model's tick, the frame brought up to date through cairo and on the"
    echo "pixels, and its changed rectangles sent to the window, waiting for the X server to take"
    echo "them), 600 frames after 10 warm-up frames, in"
    echo "xvfb, same scenes as above. The machine's load average (1, 5, 15 min) at the start:"
    echo "$load_before; at the end: $load_after (figures taken beside other work are only indicative)."
    echo "$output" | grep '^Frames reach'
    echo
    echo "$output" | grep '^|'
    echo
    echo "$output" | grep '^Idle'
    echo
    cat "$root/docs/editor-performance-linux-notes.md"
  } > "$linux_page"
fi

# The page: the Windows section as it stands, then the Linux one.
if [ -f "$linux_page" ]; then
  kept="$(sed '/^## Editor frame timing (Linux/,$d' "$page")"
  { echo "$kept"; echo; cat "$linux_page"; } > "$page"
fi
echo "wrote docs/editor-performance.md"
