#!/usr/bin/env bash
# Takes the README's pictures from the real programs on a first start: the tray menu as a real
# panel (xfce4-panel under Xvfb) draws it after a right click on the icon, the settings page
# with that tray running, in Chromium, then, with the weather's temperature as the panel text
# drawn into the icon, the panel itself, and last a plugin's icon and menu. Fails when an icon,
# its menu or its text does not show.
# Only for a private network namespace (tests/api/netns.sh): the server's port is its own.
#   tests/pictures/take.sh <build-dir> [picture-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Polls the command for up to ten seconds.
waitfor() {
  local n=0
  until "$@" >/dev/null 2>&1; do
    n=$((n + 1))
    [ $n -lt 100 ] || return 1
    sleep 0.1
  done
}

# The bus name of the first item the panel hosts.
item() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems |
    grep -o "'[^'/@]*" | head -n 1 | tr -d "'"
}
hosted() { [ -n "$(item)" ]; }
# The default tray's weather entry has its first answer.
fetched() {
  gdbus call --session --dest "$(item)" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' |
    grep -q "Weather [A-Z]"
}
# The panel text has its first value.
valued() {
  gdbus call --session --dest "$(item)" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem XAyatanaLabel | grep -q "[0-9]"
}
# The first start's weather entry shows the temperature in the panel.
show_temperature() {
  python3 - "$XDG_CONFIG_HOME/Drelling/Orvane/settings.json" <<'PY'
import json, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    settings = json.load(f)
for host in settings["tray_hosts"].values():
    for entry in host["tentries"]:
        if entry["dtype"] == "apiget":
            entry["data"]["in_panel"] = True
            entry["data"]["template_name"] = "{{[[0]].Temperature.celcius}}\u00b0"
with open(path, "w", encoding="utf-8") as f:
    json.dump(settings, f, ensure_ascii=False)
PY
}
# The icon's place in the panel holds more than one colour: the text on its square.
icon_drawn() {
  import -window root -crop 32x32+0+0 "$work/icon.png" && [ "$(convert "$work/icon.png" -format '%[fx:standard_deviation>0.1]' info:)" = 1 ]
}
# The menu is white where the screen behind it is black.
menu_open() {
  import -window root "$work/menu.png" && [ "$(convert "$work/menu.png" -crop 40x100+150+40 -format '%[fx:mean>0.5]' info:)" = 1 ]
}
fail() {
  echo "take.sh: $1" >&2
  [ ! -f "$work/menu.png" ] || cp "$work/menu.png" "$out/failed.png"
  cat "$work"/*.log >&2
  exit 1
}

if [ "${1:-}" = --in-session ]; then
  shift
  build=$1 out=$2 work=$3
  xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 &
  "$build/orvane" >"$work/orvane.log" 2>&1 &
  server=$!
  waitfor hosted || fail "the panel never hosted the tray icon"
  waitfor fetched || fail "the weather entry never fetched"
  sleep 1  # the panel draws the icon once it has read its pixmaps
  xdotool mousemove 16 16 click 3
  waitfor menu_open || fail "a right click on the icon showed no menu"
  sleep 0.5  # the menu's fade-in
  import -window root "$out/tray-menu.png"
  node "$here/page.mjs" "http://127.0.0.1:28100/?t=5" "$out/settings-page.png"

  # Again with the temperature drawn into the icon. The option is turned on as the page does it,
  # which writes the file; the server reads it again only as it starts.
  xdotool key Escape
  curl -sf -H 'X-Requested-With: XMLHttpRequest' --data-urlencode TargetID=5 --data-urlencode Name=Kestrel \
    --data-urlencode 'Tooltip=Default custom tray' --data-urlencode ShowName=true --data-urlencode AutoStart=true \
    --data-urlencode IconText=true --data-urlencode Icontype=default --data-urlencode IconDefault=kestrel \
    http://127.0.0.1:28100/tray/edit >/dev/null || fail "the tray icon's edit was refused"
  tray=$(item)
  tray=${tray#org.kde.StatusNotifierItem-}
  kill "$server"
  wait "$server" || true
  kill "${tray%-1}" 2>/dev/null || true  # unless its server stopped it already
  waitfor test -z "$(item)" || fail "the tray icon stayed after its server ended"
  show_temperature
  "$build/orvane" >>"$work/orvane.log" 2>&1 &
  server=$!
  waitfor hosted || fail "the panel never hosted the tray icon again"
  waitfor valued || fail "the panel text never showed the temperature"
  sleep 1  # the panel draws the icon once it has read its pixmaps
  waitfor icon_drawn || fail "the icon shows no text"
  import -window root -crop 140x32+0+0 "$out/icon-text.png"

  # Last, a plugin's tray icon alone: the host of the first start stays stopped, and a plugin
  # dropped into the plugin folder while the server runs shows its title and menu.
  tray=$(item)
  tray=${tray#org.kde.StatusNotifierItem-}
  curl -sf -H 'X-Requested-With: XMLHttpRequest' http://127.0.0.1:28100/tray/action/stop/5 >/dev/null ||
    fail "the stop action was refused"
  kill "${tray%-1}" 2>/dev/null || true
  waitfor test -z "$(item)" || fail "the tray icon stayed after its stop"
  plugin="$XDG_CONFIG_HOME/Drelling/Orvane/plugins/weather.10m.sh"
  cat >"$plugin.part" <<'SH'
#!/bin/sh
echo "21°"
echo "---"
echo "Sunny, wind 3 m/s | href=https://example.org/forecast"
echo "Next days"
echo "--Tomorrow 18° | disabled=true"
echo "--Friday 16° | disabled=true"
echo "---"
echo "Show in Fahrenheit | checked=false refresh=true"
SH
  chmod 700 "$plugin.part"
  mv "$plugin.part" "$plugin"
  waitfor hosted || fail "the plugin's tray icon never showed"
  waitfor valued || fail "the plugin's title never showed"
  sleep 1  # the panel draws the icon once it has read its pixmaps
  waitfor icon_drawn || fail "the plugin's icon shows no text"
  xdotool mousemove 16 16 click 3
  waitfor menu_open || fail "a right click on the plugin's icon showed no menu"
  sleep 0.5  # the menu's fade-in
  import -window root "$out/plugin-menu.png"
  # The session bus ends with this script; the server and its tray end with their bus.
  kill %1 "$server"
  exit 0
fi

build=$(cd "$1" && pwd)
out=${2:-$build/pictures}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

# A fresh user with the panel's layout, and an xdg-open that opens nothing (a first start opens the page).
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml" "$work/bin" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$here/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

Xvfb -displayfd 3 -nolisten tcp -screen 0 420x260x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
waitfor test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
dbus-run-session -- "$0" --in-session "$build" "$out" "$work"
