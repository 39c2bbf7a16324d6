#!/usr/bin/env bash
# windows_installer_roundtrip.sh SETUP VALIDATOR PRESETS PREFIX VERSION: in a fresh 64-bit Wine
# prefix, installs silently (/S), checks that the bundle and the factory presets are where hosts
# look and that the uninstaller is registered, runs the SDK's validator on the installed bundle,
# uninstalls silently and checks that nothing is left, the uninstall key included.
set -euo pipefail
. "$(dirname "$0")/test_skip.sh"
setup="$1" validator="$2" presets="$3" prefix="$4" version="$5"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w

drive="$WINEPREFIX/drive_c"
bundle="$drive/Program Files/Common Files/VST3/ORQ Plyvo(i).vst3"
preset_dir="$drive/ProgramData/VST3 Presets/ORQ/ORQ Plyvo(i)"
docs="$drive/Program Files/ORQ/ORQ Plyvo(i)"
key='Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ORQ Plyvo(i)'
# The machine's files outside Wine's own folders, before and after.
snapshot() {
  (cd "$drive" && find "Program Files" "Program Files (x86)" ProgramData 2>/dev/null | sort)
}
uninstall_key_present() { grep -qiF "[$key]" "$WINEPREFIX/system.reg"; }
snapshot >"$WINEPREFIX/before.txt"

status=0
wine "$setup" /S || status=$?
wineserver -w
[ "$status" -eq 0 ] || { echo "the silent install failed ($status)"; exit 1; }

fail=0
for path in "$bundle/Contents/x86_64-win/ORQ Plyvo(i).vst3" \
  "$bundle/Contents/Resources/moduleinfo.json" "$docs/Uninstall.exe" "$docs/LICENSE.txt"; do
  [ -f "$path" ] || { echo "not installed: $path"; fail=1; }
done
for preset in "$presets"/*.vstpreset; do
  cmp -s "$preset" "$preset_dir/$(basename "$preset")" ||
    { echo "factory preset not installed: $(basename "$preset")"; fail=1; }
done
uninstall_key_present || { echo "no uninstall key"; fail=1; }
grep -A8 -iF "[$key]" "$WINEPREFIX/system.reg" | grep -qF "\"DisplayVersion\"=\"$version\"" ||
  { echo "the uninstall key does not carry version $version"; fail=1; }
[ "$fail" -eq 0 ] || exit 1

# The SDK's conformance suite on the bundle where hosts find it.
result="$(wine "$validator" 'C:\Program Files\Common Files\VST3\ORQ Plyvo(i).vst3' 2>&1 || true)"
echo "$result" | grep -E 'Result: [0-9]+ tests passed' || true
echo "$result" | grep -qE 'Result: [0-9]+ tests passed, 0 tests failed' ||
  { echo "$result" | tail -40; echo "the validator failed on the installed bundle"; exit 1; }

# The silent uninstall as the key describes it; the uninstaller runs on from a copy of itself, so
# wait for every process of the prefix.
status=0
wine 'C:\Program Files\ORQ\ORQ Plyvo(i)\Uninstall.exe' /S || status=$?
wineserver -w
[ "$status" -eq 0 ] || { echo "the silent uninstall failed ($status)"; exit 1; }

snapshot >"$WINEPREFIX/after.txt"
if ! diff "$WINEPREFIX/before.txt" "$WINEPREFIX/after.txt"; then
  echo "the uninstall left the files above"
  exit 1
fi
if uninstall_key_present; then
  echo "the uninstall key is still there"
  exit 1
fi
echo "installed, validated and removed without trace"
