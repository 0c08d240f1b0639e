#!/usr/bin/env bash
# Memory and CPU time of one idle menulet showing the default menu (nine entries, the weather
# item polling every 30 s, the liveness check every 10 s), on a private session bus with a
# watcher, fed by the stand-in server of the tray tests.
#
#   bench/menulet_memory.sh [build-folder] [idle-seconds] [description.json]
#
# Given a description file, the menulet shows that instead of the default menu. With
# ORVANE_BENCH_PANEL=1 it runs on the session bus as it finds it, whose panel hosts the icon
# (bench/panel_memory.sh), instead of a private bus with a watcher.
# The build folder must be configured with the tests (default: build/default, RelWithDebInfo).
# Resident memory is read from /proc/<pid>/smaps_rollup after the idle period: RSS counts every
# shared library page the process touched, PSS shares those pages out among the processes that
# map them, USS is what the process alone holds. CPU time is the sum of the threads' run time
# (/proc/<pid>/task/*/schedstat, nanoseconds) over the idle period.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
idle=${2:-60}
description=${3:-}

cmake --build "$build" --target menulet tray_stub_server sni_watcher bus_floor >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

panel=${ORVANE_BENCH_PANEL:-0}
if [ "$panel" != 1 ]; then
  dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>/dev/null &
  pids+=($!)
  until [ -s "$work/bus" ]; do sleep 0.1; done
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS

  "$build/tests/sni_watcher" >"$work/watcher" &
  pids+=($!)
fi
"$build/tests/tray_stub_server" ${description:+"$description"} >"$work/stub" &
pids+=($!)
until grep -q '^port ' "$work/stub" 2>/dev/null; do sleep 0.1; done
port=$(awk '/^port /{print $2}' "$work/stub")

"$build/menulet" ":$port" 5 >/dev/null 2>&1 &
menulet=$!
pids+=("$menulet")

# Start-up, the first feed fetch and the first liveness check are over after 15 s.
sleep 15
registered() {
  if [ "$panel" = 1 ]; then
    busctl --user get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.kde.StatusNotifierWatcher \
      RegisteredStatusNotifierItems | grep -q "StatusNotifierItem-$menulet-1"
  else
    grep -q "registered org.kde.StatusNotifierItem-$menulet-1" "$work/watcher"
  fi
}
if ! registered; then
  echo "the menulet did not show its icon" >&2
  exit 1
fi
lines=$(busctl --user --json=short call -- "org.kde.StatusNotifierItem-$menulet-1" /MenuBar com.canonical.dbusmenu \
  GetLayout iias 0 -1 0 | grep -o '"(ia{sv}av)"' | wc -l)

cpu_ns() {
  local sum=0 ns rest f
  for f in /proc/"$menulet"/task/*/schedstat; do
    read -r ns rest <"$f"
    sum=$((sum + ns))
  done
  echo "$sum"
}
ticks() { awk '{print $14 + $15}' /proc/"$menulet"/stat; }
# The feed is fetched in short-lived copies of menulet; their time counts once they are collected.
child_ticks() { awk '{print $16 + $17}' /proc/"$menulet"/stat; }

c0=$(cpu_ns)
t0=$(ticks)
k0=$(child_ticks)
sleep "$idle"
c1=$(cpu_ns)
t1=$(ticks)
k1=$(child_ticks)
kill -0 "$menulet"

kb() { awk -v key="$1:" '$1 == key {print $2}' /proc/"$menulet"/smaps_rollup; }
rss=$(kb Rss)
pss=$(kb Pss)
uss=$(($(kb Private_Clean) + $(kb Private_Dirty)))
threads=$(awk '/^Threads:/{print $2}' /proc/"$menulet"/status)

"$build/bench/bus_floor" &
floor=$!
pids+=("$floor")
sleep 1
floor_rss=$(awk '$1 == "Rss:" {print $2}' /proc/"$floor"/smaps_rollup)
cpu_ms=$(awk -v d=$((c1 - c0)) 'BEGIN {printf "%.2f", d / 1e6}')
tick_ms=$(( (t1 - t0) * 1000 / $(getconf CLK_TCK) ))
child_ms=$(( (k1 - k0) * 1000 / $(getconf CLK_TCK) ))

echo "menu lines: $lines, threads: $threads"
echo "RSS: $rss kB, PSS: $pss kB, USS: $uss kB"
echo "CPU over $idle idle seconds: $cpu_ms ms (clock ticks: $tick_ms ms), feed fetches: $child_ms ms"
echo
mb() { echo "$(($1 / 1024)).$(( ($1 % 1024) * 10 / 1024 ))"; }
echo "| Resident memory of one idle menulet with the default menu | RSS $(mb "$rss") MB (PSS $(mb "$pss") MB, USS $(mb "$uss") MB) | at most 4 MB |"
echo "| The floor: a program with the same system libraries that only opens the session bus | RSS $(mb "$floor_rss") MB | |"
echo "| CPU time of that menulet over $idle idle seconds | $cpu_ms ms | at most 10 ms |"
echo "| CPU time of its feed fetches (one every 30 s, each in a short-lived copy) over the same time | $child_ms ms | |"
