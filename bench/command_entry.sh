#!/usr/bin/env bash
# Memory and CPU time of an idle menulet whose menu has an entry fed by a command run every
# second (/bin/date), against the same menu without that entry: bench/menulet_memory.sh on both.
#
#   bench/command_entry.sh [build-folder] [idle-seconds]
#
# Both menus are the default one as the stand-in server sends it, saved to a file first, so their
# weather item points at a server that has gone and fails at once in both.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
idle=${2:-60}

cmake --build "$build" --target tray_stub_server >/dev/null
work=$(mktemp -d)
stub=
cleanup() {
  [ -n "$stub" ] && kill "$stub" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tests/tray_stub_server" >"$work/stub" &
stub=$!
until grep -q '^port ' "$work/stub" 2>/dev/null; do sleep 0.1; done
port=$(awk '/^port /{print $2}' "$work/stub")
python3 - "$port" "$work" <<'PY'
import json, sys, urllib.request
port, work = sys.argv[1], sys.argv[2]
plain = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/tray/5"))
json.dump(plain, open(f"{work}/plain.json", "w"))
plain["tentries"].append({"name": "?", "dtype": "apiget", "tooltip": "", "id": 99, "data": {
    "apiurl": "", "interval": 1, "template_name": "{{text}}", "template_command": "", "template_url": "",
    "template_tooltip": "", "dtype": "nothing", "source": "command", "source_command": "/bin/date +%T",
    "timeout": 10}})
json.dump(plain, open(f"{work}/command.json", "w"))
PY
kill "$stub"
wait "$stub" 2>/dev/null || true
stub=

for menu in plain command; do
  echo "$menu:"
  "$top/bench/menulet_memory.sh" "$build" "$idle" "$work/$menu.json" | grep -E '^(menu lines|RSS|CPU)'
done
