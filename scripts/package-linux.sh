#!/usr/bin/env bash
# Makes build/packages/orvane_<version>_<arch>.deb from a configured build folder (build/ci by
# default), building only the programs and the package's generated files, never configuring a
# new folder. Needs the packages of scripts/setup.sh (dpkg-shlibdeps comes with dpkg-dev).
#   scripts/package-linux.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
out=build/packages
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "package-linux.sh: $build holds no configured build; configure it first (cmake --preset ci)" >&2
  exit 1
fi
cmake --build "$build" --target orvane menulet orvane_package_files
mkdir -p "$out"
rm -f "$out"/orvane_*.deb
# CPack stages the installed tree under -B; only the package stays.
cpack --config "$build/CPackConfig.cmake" -B "$out"
rm -rf "$out/_CPack_Packages"
ls "$out"/orvane_*.deb
