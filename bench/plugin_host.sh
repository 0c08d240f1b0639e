#!/usr/bin/env bash
# Memory and CPU time of an idle plugin host (the default menu, and before it the menu of a
# plugin run once an hour) against the same menu made by hand: bench/menulet_memory.sh on both.
# Then a plugin whose title is short ("21°") with its text drawn into the icon and without.
#
#   bench/plugin_host.sh [build-folder] [idle-seconds]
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

mkdir -m 700 "$work/plugins"
cat >"$work/plugins/menu.1h.sh" <<'SH'
#!/bin/sh
echo "Plugin"
echo "---"
for i in 1 2 3 4 5 6 7 8; do echo "Site $i | href=https://example.org/$i"; done
SH
chmod 700 "$work/plugins/menu.1h.sh"
cat >"$work/plugins/short.1h.sh" <<'SH'
#!/bin/sh
printf '21\302\260\n---\nLine\n'
SH
chmod 700 "$work/plugins/short.1h.sh"

"$build/tests/tray_stub_server" >"$work/stub" &
stub=$!
until grep -q '^port ' "$work/stub" 2>/dev/null; do sleep 0.1; done
port=$(awk '/^port /{print $2}' "$work/stub")
python3 - "$port" "$work" <<'PY'
import json, sys, urllib.request
port, work = sys.argv[1], sys.argv[2]
plain = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/tray/5"))
# The hand-made twin: the plugin's eight lines as entries of the host's own.
made = json.loads(json.dumps(plain))
for i in range(1, 9):
    made["tentries"].append({"name": f"Site {i}", "dtype": "openurl", "tooltip": "", "id": 100 + i,
                             "data": {"location": f"https://example.org/{i}"}})
json.dump(made, open(f"{work}/hand-made.json", "w"))
plain["plugin"] = "menu.1h.sh"
plain["plugin_path"] = f"{work}/plugins/menu.1h.sh"
json.dump(plain, open(f"{work}/plugin.json", "w"))
plain["plugin"] = "short.1h.sh"
plain["plugin_path"] = f"{work}/plugins/short.1h.sh"
for drawn in (False, True):
    plain["icon_text"] = drawn
    json.dump(plain, open(f"{work}/{'text-in-icon' if drawn else 'text-beside'}.json", "w"))
PY
kill "$stub"
wait "$stub" 2>/dev/null || true
stub=

for menu in hand-made plugin text-beside text-in-icon; do
  echo "$menu:"
  "$top/bench/menulet_memory.sh" "$build" "$idle" "$work/$menu.json" | grep -E '^(menu lines|RSS|CPU)'
done
