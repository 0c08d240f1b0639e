#!/usr/bin/env bash
# Builds the Windows programs and packs them, with the licences, into
# build/windows/orvane-windows-x64.zip: one folder "Orvane" holding orvane.exe and menulet.exe
# side by side, as the server expects them. Needs the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows
cmake --build --preset windows

build=build/windows
stage=$build/package/Orvane
rm -rf "$build/package" "$build/orvane-windows-x64.zip"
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
