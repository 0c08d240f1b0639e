#!/usr/bin/env bash
# bench/menulet_memory.sh with a real panel behind the icon: xfce4-panel under Xvfb, on a
# session bus of its own, reads the icon's pixmaps and its menu as it draws them.
#
#   bench/panel_memory.sh [build-folder] [idle-seconds] [description.json]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
idle=${2:-60}
description=${3:-}

if [ "${ORVANE_IN_PANEL:-}" = 1 ]; then
  xfce4-panel --disable-wm-check >/dev/null 2>&1 &
  until busctl --user status org.kde.StatusNotifierWatcher >/dev/null 2>&1; do sleep 0.1; done
  ORVANE_BENCH_PANEL=1 "$top/bench/menulet_memory.sh" "$build" "$idle" ${description:+"$description"}
  status=$?
  kill %1
  exit $status
fi

work=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$top/tests/pictures/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"
Xvfb -displayfd 3 -nolisten tcp -screen 0 420x260x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
# The session bus tells of every service the panel starts; only the figures matter here.
ORVANE_IN_PANEL=1 dbus-run-session -- "$0" "$build" "$idle" ${description:+"$description"} \
  2> >(grep -v -e '^dbus-daemon' -e '^SpiRegistry' -e 'xfconfd' -e '^X connection' >&2)
