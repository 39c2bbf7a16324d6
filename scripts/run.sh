#!/usr/bin/env bash
# Installs what is missing, builds the native and Windows trees, reports what was built (the VST 3
# bundles first, then the libraries and test programs), and runs the main job: the demonstration
# file rendered through the built plug-in with plyvo-render, at the factory settings and at a
# stronger setting, with outputs, pictures and JSON summaries under out/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native
"$root/scripts/build.sh" windows

echo
echo "VST 3 bundles (copy a bundle folder into the host's VST3 folder):"
for dir in "$root/build/windows" "$root/build/native"; do
  find "$dir/vst3" -path '*/Contents/x86_64-*/*' -type f -name 'ORQ Plyvo(i).*' 2>/dev/null \
    | sort | sed "s|$root/|  |"
done
echo
echo "Libraries and test programs:"
for dir in "$root/build/native" "$root/build/windows"; do
  find "$dir" -maxdepth 5 -type f \( -name '*.a' -o -name '*.exe' -o -perm -u+x -path '*/tests/*' \) \
    -not -path '*/googletest/*' -not -path '*/CMakeFiles/*' -not -path '*/wineprefix/*' \
    -not -name '*.cmake' | sort | sed "s|$root/|  |"
done

# The main job: render the demonstration file through the native bundle.
render="$root/build/native/tools/render/plyvo-render"
out="$root/out"
mkdir -p "$out"
if [ ! -f "$out/demo.wav" ]; then
  "$root/build/native/tools/demo/plyvo-demo" "$out/demo.wav"
fi

# render <name> [--set ...]: out/<name>.wav, .png, -time.png, .json and .state
render() {
  local name="$1"
  shift
  echo
  "$render" "$out/demo.wav" -o "$out/$name.wav" --overwrite --plot "$out/$name.png" \
    --plot-time "$out/$name-time.png" --json-out "$out/$name.json" --save-state "$out/$name.state" "$@" \
    | sed "s|$root/||g"
}
echo
echo "Rendering out/demo.wav (10 s, stereo, 48 kHz) with plyvo-render:"
render demo-factory
render demo-strong --set "Depth=9" --set "Sharpness=6" --set "Selectivity=6" \
  --set "Offline Resolution=high"
echo
echo "Outputs, pictures, JSON summaries and states are in out/."
