#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci

# The Windows programs: cross-built, checked as executables, and run under wine.
cmake --preset windows
cmake --build --preset windows
python3 tests/windows/pe_check.py build/windows/orvane.exe build/windows/menulet.exe src/common/icons/kestrel.ico
tests/api/netns.sh python3 tests/windows/smoke.py build/windows

