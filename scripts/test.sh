#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
#   scripts/test.sh [--quick]
# --quick: the unit and API tests of the default build alone, for the edit-build-test loop.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
quick=no
case "${1-}" in
  '') ;;
  --quick) quick=yes ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac
./scripts/setup.sh
. scripts/lib/owner.sh
continue_as_owner "$top/scripts/test.sh" "$@"
if [ "$quick" = yes ]; then
  cmake --preset default
  cmake --build --preset default
  exec ctest --preset quick
fi
# The front-end packages the server serves: none with a known advisory of high severity.
scripts/audit.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
# The README's pictures, from that build in a real panel and in Chromium (into build/ci/pictures).
tests/api/netns.sh tests/pictures/take.sh build/ci
# The Debian package of that build: checked, installed, started from PATH and purged again.
tests/package/deb.sh build/ci

# The Windows programs: cross-built, checked as executables, packed, installed from their .msi
# under wine, run there, and uninstalled.
cmake --preset windows
cmake --build --preset windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
maker=$(sed -n 's/^ORVANE_MAKER_NAME:STRING=//p' build/windows/CMakeCache.txt)
python3 tests/windows/pe_check.py build/windows/orvane.exe build/windows/menulet.exe src/common/icons/kestrel.ico \
  "$version" "$maker"
scripts/package-windows.sh build/windows
tests/api/netns.sh python3 tests/windows/smoke.py build/windows "build/windows/orvane-$version-x64.msi"

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer (all but the browser's),
# the server and the process manager under ThreadSanitizer, and each fuzz target for half a minute.
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
cmake --preset tsan
cmake --build --preset tsan --target api_test api_robustness_test process_test process_manager_test growing_pool_test
ctest --preset tsan
fuzz/run.sh 30
