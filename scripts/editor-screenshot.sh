#!/usr/bin/env bash
# Regenerates docs/images/editor.png: the Windows editor test host plays a resonance through the
# processor, captures the editor at 1000 x 614 with its live reduction display (under Wine, in a
# virtual display, with the fallback font) and the capture is copied into the documentation.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" windows --target editor_window_test >/dev/null
dir="$root/build/windows/tests/editor"
cd "$dir"
ORQ_WINEPREFIX="$root/build/windows/wineprefix" "$root/scripts/display-run.sh" \
  "$root/scripts/wine-run.sh" ./editor_window_test.exe \
  --gtest_filter=EditorWindow.DrawsTheReductionTheProcessorMeasured
mkdir -p "$root/docs/images"
cp "$dir/editor-captures/editor-live.png" "$root/docs/images/editor.png"
echo "wrote docs/images/editor.png"
