#!/bin/sh
# Runs the browser tests of the settings page: node's own test runner, inside a network
# namespace of their own (the server's ports are fixed), one test file at a time.
#   tests/web/run.sh <build-dir> [test file ...]
# Node 18 (Debian 12's) has no runner options for concurrency or time-outs: each file runs in a
# node of its own, ended after 20 minutes (the whole run's limit under ctest) should it hang.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
if [ $# -eq 0 ]; then
  set -- "$here"/*.test.mjs
fi
export ORVANE_BUILD_DIR="$build"
export ORVANE_SHOT_DIR="${ORVANE_SHOT_DIR:-$build/page-screenshots}"
# Chromium keeps its profile under HOME; a test never writes into the user's.
HOME=$(mktemp -d)
export HOME
trap 'rm -rf "$HOME"' EXIT
"$here/../api/netns.sh" sh -c '
  failed=0
  for file; do
    timeout -k 10 1200 node --test "$file" || { echo "FAILED: $file" >&2; failed=1; }
  done
  exit $failed
' sh "$@"
