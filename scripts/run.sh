#!/usr/bin/env bash
# Installs what is missing, builds the native and Windows trees and reports what was built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native
"$root/scripts/build.sh" windows
echo
echo "Built:"
for dir in "$root/build/native" "$root/build/windows"; do
  find "$dir" -maxdepth 4 \( -name '*.a' -o -name '*.so' -o -name '*.dll' -o -name '*.vst3' -o -name '*.exe' \) \
    -not -path '*/googletest/*' -not -path '*/CMakeFiles/*' -not -path '*/wineprefix/*' \
    | sort | sed "s|$root/||"
done
