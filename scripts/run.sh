#!/usr/bin/env bash
# Installs what is missing, builds, and starts Orvane for the current user.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
top=$PWD
. scripts/lib/owner.sh
continue_as_owner "$top/scripts/run.sh" "$@"
cmake --preset default
cmake --build --preset default --target orvane menulet
exec ./build/default/orvane
