#!/usr/bin/env bash
# deb_roundtrip.sh DEB: installs the package with dpkg, makes the demonstration signal and renders
# it with the installed tools (the renderer must find the installed bundle by itself), then purges
# the package and checks that none of its files or folders is left.
set -euo pipefail
. "$(dirname "$0")/test_skip.sh"
name=Packaging.DebInstallRenderRemove
deb="$1"
[ "$(id -u)" -eq 0 ] ||
  skip_test "$name" "dpkg needs root to install the package; run the test command as root"
if dpkg-query -W -f='${Status}' orq-plyvo 2>/dev/null | grep -q 'ok installed'; then
  skip_test "$name" "orq-plyvo is installed on this system already; the test would remove it"
fi

work="$(mktemp -d)"
files="$work/files"
cleanup() {
  dpkg --purge orq-plyvo >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' >"$files"

dpkg -i "$deb"
for path in "/usr/lib/vst3/ORQ Plyvo(i).vst3/Contents/x86_64-linux/ORQ Plyvo(i).so" \
  "/usr/lib/vst3/ORQ Plyvo(i).vst3/Contents/Resources/moduleinfo.json" \
  "/usr/share/vst3/presets/ORQ/ORQ Plyvo(i)/Spoken Voice.vstpreset" \
  /usr/share/man/man1/plyvo-render.1.gz /usr/share/doc/orq-plyvo/copyright; do
  [ -f "$path" ] || { echo "not installed: $path"; exit 1; }
done

# A home of its own and no ORQ_PLYVO_VST3: only the system folders can offer the bundle.
mkdir "$work/home"
run() { env -u ORQ_PLYVO_VST3 HOME="$work/home" "$@"; }
version="$(run /usr/bin/plyvo-render --version)"
echo "$version"
grep -qF "(/usr/lib/vst3/ORQ Plyvo(i).vst3)" <<<"$version" ||
  { echo "the installed renderer did not find the installed bundle"; exit 1; }
run /usr/bin/plyvo-demo --seconds 3 "$work/demo.wav"
run /usr/bin/plyvo-render "$work/demo.wav" -o "$work/rendered.wav" --json-out "$work/summary.json"
[ -s "$work/rendered.wav" ] && [ -s "$work/summary.json" ] || { echo "nothing rendered"; exit 1; }

# The factory presets by name, from the installed folder.
listed="$(run /usr/bin/plyvo-render --presets)"
echo "$listed"
for name in "Spoken Voice" "Sung Vocal" "Acoustic Guitar" "Gentle Mix Bus" "Drum Room Ring" \
  "Harsh Cymbals" "Keyed by Sidechain" "Distorted Guitar Fizz"; do
  grep -qF "$name"$'\t'"/usr/share/vst3/presets/ORQ/ORQ Plyvo(i)" <<<"$listed" ||
    { echo "the installed renderer does not list the preset $name"; exit 1; }
done
run /usr/bin/plyvo-render "$work/demo.wav" --preset "harsh cymbals" -o "$work/cymbals.wav" \
  --json-out "$work/cymbals.json"
grep -qF '"Low Cut Freq": "2000 Hz"' "$work/cymbals.json" ||
  { echo "the preset named harsh cymbals was not the one rendered"; cat "$work/cymbals.json"; exit 1; }

dpkg --purge orq-plyvo
if dpkg-query -W -f='${Status}' orq-plyvo 2>/dev/null | grep -q 'installed'; then
  echo "the package is still known to dpkg"; exit 1
fi
# Every file of the package is gone, and so is every folder of it that nothing else fills: a
# folder shared with other packages (/usr/bin, /usr/share/man/man1 ...) or holding files that
# other software put there stays, as dpkg leaves it.
left=0
while IFS= read -r path; do
  [ -n "$path" ] || continue
  if [ -d "$path" ]; then
    if [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
      echo "left behind: the empty folder $path"; left=1
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path"; left=1
  fi
done <"$files"
exit "$left"
