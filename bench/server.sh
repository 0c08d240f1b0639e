#!/usr/bin/env bash
# The settings server under load beside nginx, its start-up and its idle memory; prints a
# Markdown section. Runs in a network namespace of its own so that its fixed ports are free.
set -euo pipefail
build=$1
if [ "${ORVANE_IN_NETNS:-}" != 1 ]; then
  for tool in wrk nginx; do
    command -v $tool >/dev/null || { apt-get install -y -q --no-install-recommends wrk nginx-light >/dev/null; break; }
  done
  exec env ORVANE_IN_NETNS=1 unshare -n -- sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

work=$(mktemp -d)
cleanup() { kill $(jobs -p) 2>/dev/null || true; nginx -p "$work" -c nginx.conf -s stop 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/home" "$work/www" "$work/logs" "$work/bin"
# A program folder without the tray program: the server is measured alone, and no tray process
# outlives a run.
cp "$build/orvane" "$work/bin/"

HOME="$work/home" PATH=/nonexistent "$work/bin/orvane" >/dev/null 2>&1 &
orvane=$!
until curl -sf http://127.0.0.1:28100/key >/dev/null; do sleep 0.05; done
sleep 2
rss_idle=$(awk '/VmRSS/{print $2}' /proc/$orvane/status)

curl -s http://127.0.0.1:28100/tray/status/5 >"$work/www/status"
curl -s http://127.0.0.1:28100/tray/5 >"$work/www/tray"
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
error_log $work/logs/error.log;
pid $work/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  server { listen 127.0.0.1:8080; root $work/www; default_type application/json; }
}
CONF
nginx -p "$work" -c nginx.conf

rate() { wrk -t2 -c32 -d10s "$1" | awk '/Requests\/sec/{print $2}'; }
status_orvane=$(rate http://127.0.0.1:28100/tray/status/5)
status_nginx=$(rate http://127.0.0.1:8080/status)
tray_orvane=$(rate http://127.0.0.1:28100/tray/5)
tray_nginx=$(rate http://127.0.0.1:8080/tray)
rss_after=$(awk '/VmRSS/{print $2}' /proc/$orvane/status)
kill $orvane
wait $orvane 2>/dev/null || true

read -r first_min first_median first_max < <("$build/bench/first_answer" "$work/bin/orvane" 20)

# The tray list with 10, 100 and 500 hosts (each with a built-in icon and 10 entries).
trays_rows=()
for hosts in 10 100 500; do
  home="$work/home-$hosts"
  "$build/bench/orvane_bench" --write-settings "$hosts" "$home/.config"
  HOME="$home" PATH=/nonexistent "$work/bin/orvane" >/dev/null 2>&1 &
  orvane=$!
  until curl -sf http://127.0.0.1:28100/key >/dev/null; do sleep 0.05; done
  bytes=$(curl -s http://127.0.0.1:28100/trays/ | wc -c)
  trays_rows+=("| GET /trays/ with $hosts hosts ($bytes bytes), requests/s | $(rate http://127.0.0.1:28100/trays/) | |")
  kill $orvane
  wait $orvane 2>/dev/null || true
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "## Settings server"
echo
echo "Command: \`bench/server.sh $build\` (wrk -t2 -c32 -d10s per address, one run; orvane and nginx on the"
echo "same loopback in a private network namespace; nginx serves a file with the same bytes as the answer)."
echo
echo "| Measure | orvane | nginx | orvane / nginx | Target |"
echo "|---|---|---|---|---|"
echo "| GET /tray/status/5, requests/s | $status_orvane | $status_nginx | $(ratio "$status_orvane" "$status_nginx") | at least 0.5 |"
echo "| GET /tray/5 ($(stat -c %s "$work/www/tray") bytes), requests/s | $tray_orvane | $tray_nginx | $(ratio "$tray_orvane" "$tray_nginx") | |"
echo
echo "| Measure | Figure | Target |"
echo "|---|---|---|"
echo "| Start to first GET /key answer (20 starts: min / median / max) | $first_min / $first_median / $first_max ms | under 50 ms |"
echo "| Resident memory of orvane, idle after start | $((rss_idle / 1024)).$(( (rss_idle % 1024) * 10 / 1024 )) MB | under 10 MB |"
echo "| Resident memory of orvane after the load runs | $((rss_after / 1024)).$(( (rss_after % 1024) * 10 / 1024 )) MB | |"
printf '%s\n' "${trays_rows[@]}"
