#!/usr/bin/env bash
# Regenerates the editor's pictures in docs/images, each captured by the editor's own test host
# while a resonance plays through the processor, at 1000 x 614 with its live reduction display, in
# a virtual display with the fallback font:
#   editor.png        the Windows editor under Wine
#   editor-linux.png  the Linux editor in its X11 window
#   scripts/editor-screenshot.sh [windows|linux]   (both when no argument is given)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
which="${1:-both}"
mkdir -p "$root/docs/images"

if [ "$which" = both ] || [ "$which" = windows ]; then
  "$root/scripts/build.sh" windows --target editor_window_test >/dev/null
  dir="$root/build/windows/tests/editor"
  (cd "$dir" && ORQ_WINEPREFIX="$root/build/windows/wineprefix" "$root/scripts/display-run.sh" \
    "$root/scripts/wine-run.sh" ./editor_window_test.exe \
    --gtest_filter=EditorWindow.DrawsTheReductionTheProcessorMeasured)
  cp "$dir/editor-captures/editor-live.png" "$root/docs/images/editor.png"
  echo "wrote docs/images/editor.png"
fi

if [ "$which" = both ] || [ "$which" = linux ]; then
  "$root/scripts/build.sh" native --target linux_editor_input_test >/dev/null
  dir="$root/build/native/tests/editor/linux"
  (cd "$dir" && "$root/scripts/display-run.sh" ./linux_editor_input_test \
    --gtest_filter=X11EditorInput.DrawsTheReductionTheProcessorMeasured)
  cp "$dir/editor-captures/linux-editor-live.png" "$root/docs/images/editor-linux.png"
  echo "wrote docs/images/editor-linux.png"
fi
