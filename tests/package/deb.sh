#!/usr/bin/env bash
# The Debian package as a user meets it: made from a build folder by scripts/package-linux.sh,
# checked by lintian, desktop-file-validate and appstreamcli, installed into this machine's /usr,
# `orvane` started from PATH (in a network namespace of its own, with a fresh home and a session
# bus) until it serves and runs its tray program from /usr/lib/orvane, ended, and purged: none
# of its files may remain, the user's settings folder must.
#   tests/package/deb.sh <build folder>
# Installing needs root; as another user only the package itself is checked.
set -euo pipefail

readonly port=28100 app_dir=/usr/lib/orvane

fail() {
  echo "deb.sh: $*" >&2
  exit 1
}

# Polls a command for up to 20 s.
eventually() {
  local tries=200
  until "$@"; do
    ((--tries > 0)) || return 1
    sleep 0.1
  done
}

key_answers() {  # GET /key answers 200
  local status
  { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || return 1
  printf 'GET /key HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
  read -r _ status _ <&3 || status=
  exec 3<&-
  [ "$status" = 200 ]
}

# The server's child that runs the installed tray program, in $tray.
tray_started() {
  local child
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    if [ "$(readlink /proc/"$child"/exe)" = "$app_dir/menulet" ]; then
      tray=$child
      return 0
    fi
  done
  return 1
}

tray_ended() { [ "$(readlink /proc/"$tray"/exe 2>/dev/null)" != "$app_dir/menulet" ]; }

# Inside the namespace and the session bus: the installed server from PATH, as a user starts it.
inside() {
  local work=$1
  [ "$(command -v orvane)" = /usr/bin/orvane ] || fail "orvane on PATH is $(command -v orvane)"
  orvane >"$work/orvane.log" 2>&1 &
  pid=$!
  trap 'kill -KILL $pid 2>/dev/null || true' EXIT
  eventually key_answers || fail "orvane does not serve on port $port: $(cat "$work/orvane.log")"
  [ "$(readlink /proc/$pid/exe)" = "$app_dir/orvane" ] || fail "the server runs $(readlink /proc/$pid/exe)"
  eventually tray_started || fail "the server runs no $app_dir/menulet: $(cat "$work/orvane.log")"
  # A first start shows the settings page.
  eventually grep -qsx "http://127.0.0.1:$port" "$work/tools/xdg-open.log" || fail "the page was not opened"
  kill -TERM $pid
  wait $pid || fail "orvane ended with status $? on SIGTERM: $(cat "$work/orvane.log")"
  eventually tray_ended || fail "the tray program outlived the server"
}

if [ "${1:-}" = --inside ]; then
  inside "$2"
  exit 0
fi

top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: tests/package/deb.sh <build folder>}
work=$(mktemp -d)
installed=no
cleanup() {
  # A failed run takes away what it installed.
  if [ "$installed" = yes ]; then apt-get remove --purge -y -q orvane >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$top/scripts/package-linux.sh" "$build"
debs=("$top"/build/packages/orvane_*.deb)
[ ${#debs[@]} = 1 ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}

lintian --fail-on error "$deb"
dpkg-deb -x "$deb" "$work/tree"
dpkg-deb -e "$deb" "$work/control"
desktop-file-validate "$work/tree/usr/share/applications/com.drelling.Orvane.desktop"
appstreamcli validate --no-net "$work/tree/usr/share/metainfo/com.drelling.Orvane.metainfo.xml"
# The desktop entry's command and icon are found: the link on PATH and the icon in the theme.
[ "$(readlink "$work/tree/usr/bin/orvane")" = ../lib/orvane/orvane ] || fail "/usr/bin/orvane is no link to $app_dir/orvane"
for path in usr/lib/orvane/orvane usr/lib/orvane/menulet usr/share/icons/hicolor/scalable/apps/orvane.svg \
  usr/share/icons/hicolor/48x48/apps/orvane.png usr/share/doc/orvane/copyright usr/share/man/man1/orvane.1.gz; do
  [ -f "$work/tree/$path" ] || fail "the package has no /$path"
done
# Found by dpkg-shlibdeps (libc6), and the one library the server opens only at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libcurl4; do
  [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done

if [ "$(id -u)" != 0 ]; then
  echo "deb.sh: installing needs root; checked the package only" >&2
  exit 0
fi

# This machine's own installation is not ours to replace: an installed orvane must be this very
# package (left by an interrupted run), and no files of one installed by other means may exist.
if [ "$(dpkg-query -W -f='${db:Status-Status}' orvane 2>/dev/null)" = installed ]; then
  cmp -s "$work/control/md5sums" /var/lib/dpkg/info/orvane.md5sums ||
    fail "a different orvane package is installed; remove it first (apt-get remove orvane)"
elif [ -e /usr/bin/orvane ] || [ -L /usr/bin/orvane ] || [ -e "$app_dir" ]; then
  fail "/usr/bin/orvane or $app_dir exists outside any package; not overwriting it"
fi

installed=yes
apt-get install -y -q --no-install-recommends "$deb"
dpkg -L orvane >"$work/files"

home=$work/home
mkdir -p "$home" "$work/tools"
# Records the page the server opens instead of starting a browser.
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"$0.log"\n' >"$work/tools/xdg-open"
chmod +x "$work/tools/xdg-open"
"$top/tests/api/netns.sh" env -i HOME="$home" PATH="$work/tools:/usr/bin:/bin" \
  dbus-run-session -- "$top/tests/package/deb.sh" --inside "$work"

apt-get remove --purge -y -q orvane
installed=no
left=()
folders=()
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then folders+=("$path"); else left+=("$path"); fi
done <"$work/files"
# A folder stays only while another package owns it too.
if [ ${#folders[@]} -gt 0 ]; then
  owned=$(dpkg-query -S "${folders[@]}" 2>/dev/null | sed 's/.*: //' || true)
  for folder in "${folders[@]}"; do
    grep -qxF "$folder" <<<"$owned" || left+=("$folder")
  done
fi
[ ${#left[@]} = 0 ] || fail "left after purging: ${left[*]}"
[ -d "$home/.config/Drelling/Orvane" ] || fail "the user's settings folder went with the package"
echo "deb.sh: $(basename "$deb") installs, serves, starts its tray program and purges cleanly"
