#!/usr/bin/env bash
# Twenty plugin hosts: the real orvane with twenty plugins in its plugin folder (each prints a
# title and ten lines with an address), every one run every 10 s, then in a fresh start every
# 1 s; beside them, as the reference, twenty hand-made hosts with ten address entries each.
#
#   bench/plugins.sh [build-folder] [seconds]
#
# For each case: the sum of the proportional set sizes (PSS) of orvane and its tray processes once
# all twenty icons are shown, and their CPU time over the measured seconds. The CPU time is each
# process's own (utime + stime of /proc/<pid>/stat, dead threads included); the plugin runs,
# collected by the tray processes, are counted apart (the growth of their cutime + cstime: each
# run's supervising copy of the tray process and the plugin's shell). The tray processes' own
# time per run counts everything they did in the while, their idle work too.
# Runs in a network namespace of its own (orvane's fixed port) with a private session bus and a
# watcher.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
seconds=${2:-60}
hosts=20

if [ "${ORVANE_IN_NETNS:-}" != 1 ]; then
  cmake --build "$build" --target orvane menulet sni_watcher >/dev/null
  exec env ORVANE_IN_NETNS=1 unshare -n -- sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>/dev/null &
pids+=($!)
until [ -s "$work/bus" ]; do sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
"$build/tests/sni_watcher" >"$work/watcher" &
pids+=($!)

# No browser opens, and the update check asks nobody.
mkdir "$work/tools"
printf '#!/bin/sh\nexit 0\n' >"$work/tools/xdg-open"
chmod 755 "$work/tools/xdg-open"

tray_pids() { cat /proc/"$1"/task/*/children 2>/dev/null | tr ' ' '\n' | grep . || true; }
shown() { grep -c '^registered ' "$work/watcher" || true; }
stat_ticks() { awk -v f="$2" '{ sub(/^.*\) /, ""); print $(f - 2) + $(f - 1) }' /proc/"$1"/stat; }
sum() { local total=0 p; for p in $2; do total=$((total + $($1 "$p"))); done; echo "$total"; }
own() { stat_ticks "$1" 14; }       # utime + stime
collected() { stat_ticks "$1" 16; } # cutime + cstime
pss() { awk '$1 == "Pss:" {print $2}' /proc/"$1"/smaps_rollup; }

# One case: $1 its name, $2 the interval in the plugins' names ("" for hand-made hosts).
measure() {
  local name=$1 interval=$2 home="$work/$1/home" settings
  settings="$home/Drelling/Orvane"
  mkdir -p "$settings"
  mkdir -m 700 "$settings/plugins"
  python3 - "$settings/settings.json" "$interval" "$hosts" <<'PY'
import json, sys
path, interval, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
hosts = {}
if not interval:
    for n in range(1, count + 1):
        hosts[str(100 + n)] = {
            "icon": {"IsDefault": True, "Defaultname": "kestrel", "B64": ""}, "name": f"Host {n}",
            "id": 100 + n, "auto_start": True,
            "tentries": [{"name": f"Site {i}", "dtype": "openurl", "tooltip": "", "id": 1000 + i,
                          "data": {"location": f"https://example.org/{n}/{i}"}} for i in range(1, 11)]}
json.dump({"local_port": 28100, "tray_hosts": hosts}, open(path, "w"))
PY
  if [ -n "$interval" ]; then
    for n in $(seq -w 1 "$hosts"); do
      cat >"$settings/plugins/p$n.$interval.sh" <<SH
#!/bin/sh
echo "Plugin $n"
echo "---"
for i in 1 2 3 4 5 6 7 8 9 10; do echo "Site \$i | href=https://example.org/$n/\$i"; done
echo >>"$work/$name/runs"
SH
      chmod 700 "$settings/plugins/p$n.$interval.sh"
    done
  fi

  local before
  before=$(shown)
  XDG_CONFIG_HOME="$home" HOME="$work/$name" PATH="$work/tools:/usr/bin:/bin" \
    ORVANE_UPDATE_URL=http://127.0.0.1:28199/none "$build/orvane" >"$work/$name/log" 2>&1 &
  local orvane=$!
  pids+=("$orvane")
  local waited=0
  until [ $(($(shown) - before)) -ge "$hosts" ]; do
    sleep 0.5
    waited=$((waited + 1))
    if [ $waited -gt 120 ]; then
      echo "$name: only $(($(shown) - before)) of $hosts icons shown" >&2
      exit 1
    fi
  done
  # Start-up and the first runs are over.
  sleep 5
  local trays all
  trays=$(tray_pids "$orvane")
  all="$orvane $trays"
  local count
  count=$(echo "$trays" | wc -w)
  local t0 o0 k0 r0 t1 o1 k1 r1
  runs() { if [ -f "$work/$name/runs" ]; then wc -l <"$work/$name/runs"; else echo 0; fi; }
  t0=$(sum own "$all")
  o0=$(own "$orvane")
  k0=$(sum collected "$trays")
  r0=$(runs)
  sleep "$seconds"
  t1=$(sum own "$all")
  o1=$(own "$orvane")
  k1=$(sum collected "$trays")
  r1=$(runs)
  local total_pss orvane_pss
  total_pss=$(sum pss "$all")
  orvane_pss=$(pss "$orvane")
  kill "$orvane"
  wait "$orvane" 2>/dev/null || true
  # The tray processes end once their liveness check finds the server gone.
  local p
  for p in $trays; do
    while kill -0 "$p" 2>/dev/null; do sleep 0.5; done
  done
  local hz
  hz=$(getconf CLK_TCK)
  awk -v name="$name" -v n="$count" -v pss="$total_pss" -v opss="$orvane_pss" -v t=$((t1 - t0)) -v o=$((o1 - o0)) \
    -v k=$((k1 - k0)) -v r=$((r1 - r0)) -v s="$seconds" -v hz="$hz" 'BEGIN {
      ms = t * 1000 / hz
      per = r > 0 ? sprintf("%.2f ms", (t - o) * 1000 / hz / r) : ""
      printf "| %s | %d | %.1f MB (orvane %.1f MB) | %d ms = %.2f %% of a core (orvane %d ms) | %d | %s | %d ms |\n",
        name, n, pss / 1024, opss / 1024, ms, ms / 10 / s, o * 1000 / hz, r, per, k * 1000 / hz
    }'
}

echo "Over $seconds s on $(nproc) cores, $hosts hosts each:"
echo
echo "| Case | Tray processes | PSS of orvane and its tray processes | Their own CPU time | Plugin runs | Tray CPU time per run | CPU time of the runs they collected |"
echo "|---|---|---|---|---|---|---|"
measure hand-made ""
measure plugins-10s 10s
measure plugins-1s 1s
