#!/usr/bin/env bash
# Installs what is missing, builds the native and Windows trees and reports what was built:
# the VST 3 bundles first, then the libraries and test programs.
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
