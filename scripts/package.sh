#!/usr/bin/env bash
# Builds the four packages of the current version:
#   build/native/packages/orq-plyvo_<version>_amd64.deb and orq-plyvo-<version>-linux-x86_64.tar.gz
#   build/windows/packages/ORQ-Plyvo-<version>-win64-setup.exe and ORQ-Plyvo-<version>-win64-vst3.zip
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native --target package
"$root/scripts/build.sh" windows --target installer
ls -l "$root"/build/native/packages/*.deb "$root"/build/native/packages/*.tar.gz \
  "$root"/build/windows/packages/*.exe "$root"/build/windows/packages/*.zip
