#!/bin/sh
# Runs the browser tests of the settings page: node's own test runner, inside a network
# namespace of their own (the server's ports are fixed), one test file at a time.
#   tests/web/run.sh <build-dir> [test file ...]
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
"$here/../api/netns.sh" node --test --test-concurrency=1 --test-timeout=300000 "$@"
