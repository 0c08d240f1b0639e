#!/usr/bin/env bash
# Packs the Windows programs, with the licences, twice: into build/windows/orvane-windows-x64.zip,
# one folder "Orvane" holding orvane.exe and menulet.exe side by side, as the server expects them,
# and into build/windows/orvane-<version>-x64.msi, an installer for the user alone
# (packaging/windows/orvane.wxs). Needs the packages of scripts/setup.sh.
#   scripts/package-windows.sh [build folder]
# Without a folder it configures and builds the windows preset first; a folder is packed as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  cmake --preset windows
  cmake --build --preset windows
fi
build=${1:-build/windows}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
if [ -z "$version" ]; then
  echo "package-windows.sh: $build holds no configured build" >&2
  exit 1
fi
stage=$build/package/Orvane
rm -rf "$build/package" "$build/orvane-windows-x64.zip" "$build"/orvane-*-x64.msi
mkdir -p "$stage"
cp "$build/orvane.exe" "$build/menulet.exe" src/orvane/licenses.json "$stage/"
# The MinGW-w64 runtime (winpthreads among it) and GCC's support code are linked into both programs.
{
  printf 'Orvane for Windows links in the MinGW-w64 runtime and the GCC runtime libraries.\n\n'
  printf '==== MinGW-w64 ====\n\n'
  cat /usr/share/doc/mingw-w64-common/copyright
  printf '\n\n==== GCC runtime libraries ====\n\n'
  cat /usr/share/doc/gcc-mingw-w64-base/copyright
} >"$stage/runtime-licenses.txt"

python3 - "$build/package" "$build/orvane-windows-x64.zip" <<'PY'
import os
import sys
import zipfile

top, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zf:
    for folder, _, files in sorted(os.walk(top)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            zf.write(path, os.path.relpath(path, top))
PY
echo "$build/orvane-windows-x64.zip"

msi=$build/orvane-$version-x64.msi
# wixl takes a file's source only as a path relative to where it runs.
wixl --arch x64 -o "$msi" -D Version="$version" -D Maker="$(cache ORVANE_MAKER_NAME)" \
  -D ProductPage="$(cache ORVANE_PRODUCT_PAGE)" -D Stage="$(realpath --relative-to=. "$stage")" \
  -D Icon=src/common/icons/kestrel.ico packaging/windows/orvane.wxs
echo "$msi"
