#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12: as root when something is
# missing, as anyone when nothing is. Safe to run again. Root installs system packages; what goes
# into the tree (deps/, node_modules/) is written as the tree's owner.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/owner.sh"
. "$top/scripts/lib/apt-sources.sh"
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev zlib1g-dev libpng-dev libsystemd-dev libsodium-dev
  python3 iproute2 util-linux
  dbus-daemon libglib2.0-bin systemd
  chromium librsvg2-bin
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev wine64
  clang-14 libclang-rt-14-dev  # fuzz/run.sh: the compiler with libFuzzer and the sanitizer runtimes
  file lintian desktop-file-utils appstream  # scripts/package-linux.sh and the package's checks
  xvfb xfce4-panel xdotool imagemagick curl  # tests/pictures/take.sh: a real panel to show the tray in, and its requests
  wixl  # scripts/package-windows.sh: the .msi installer (msitools' builder; its own package in Debian)
)
# The machine's own Node.js comes with npm; Debian's splits them (and would clash with it).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
deps="$top/deps"
# cpp-httplib: one revision of Debian's source, its header known by digest.
readonly httplib_version=0.11.4+ds-1+deb12u1
readonly httplib_sha256=2bcaaeb62b3fee7beed69aa51e14f811f4d0bac3a0c1d6f0f095b02655d80a4e
header_sum() { sha256sum "$1" | cut -d' ' -f1; }
need_httplib=no
[ -f "$deps/cpp-httplib/httplib.h" ] && [ "$(header_sum "$deps/cpp-httplib/httplib.h")" = "$httplib_sha256" ] ||
  need_httplib=yes

# Only what is missing needs root: a user who has everything builds without it.
if [ "$(id -u)" -ne 0 ] && { [ ${#missing[@]} -gt 0 ] || [ "$need_httplib" = yes ]; }; then
  [ "$need_httplib" = yes ] && missing+=("cpp-httplib's source into $deps")
  echo "setup: run this once as root to install: ${missing[*]}" >&2
  exit 1
fi

updated=no
apt_update() {
  [ "$updated" = yes ] || apt-get update -q
  updated=yes
}

if [ ${#missing[@]} -gt 0 ]; then
  apt_update
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# cpp-httplib is used as its single header from Debian's source package (the binary package
# splits it into a header and a library whose settings we cannot change).
if [ "$need_httplib" = yes ]; then
  shopt -s nullglob
  one_line=(/etc/apt/sources.list.d/*.list)
  [ -f /etc/apt/sources.list ] && one_line=(/etc/apt/sources.list "${one_line[@]}")
  deb822=(/etc/apt/sources.list.d/*.sources)
  shopt -u nullglob
  lines='' stanzas=''
  ((${#one_line[@]} == 0)) || lines=$(deb_src_lines "${one_line[@]}")
  ((${#deb822[@]} == 0)) || stanzas=$(deb_src_stanzas "${deb822[@]}")
  if [ -z "$lines$stanzas" ]; then
    echo "setup: no deb entry in /etc/apt/sources.list or /etc/apt/sources.list.d to fetch sources from" >&2
    exit 1
  fi
  # Each form in a file of its own; a form the machine does not use leaves none.
  for form in list sources; do
    file=/etc/apt/sources.list.d/orvane-src.$form
    if [ "$form" = list ]; then text=$lines; else text=$stanzas; fi
    if [ -z "$text" ]; then
      if [ -e "$file" ]; then
        rm "$file"
        updated=no
      fi
    elif ! printf '%s\n' "$text" | cmp -s - "$file"; then
      printf '%s\n' "$text" >"$file"
      updated=no
    fi
  done
  [ "$updated" = yes ] || apt_update
  work=$(as_owner mktemp -d)
  if ! (cd "$work" && as_owner apt-get source -q "cpp-httplib=$httplib_version"); then
    as_owner rm -rf "$work"
    echo "setup: Debian's source of cpp-httplib $httplib_version is not to be had from this machine's package" \
      "sources; the build takes that revision alone" >&2
    exit 1
  fi
  got=$(header_sum "$work"/cpp-httplib-*/httplib.h)
  if [ "$got" != "$httplib_sha256" ]; then
    as_owner rm -rf "$work"
    echo "setup: httplib.h of cpp-httplib $httplib_version has SHA-256 $got, not $httplib_sha256;" \
      "not using it" >&2
    exit 1
  fi
  as_owner mkdir -p "$deps/cpp-httplib"
  as_owner cp "$work"/cpp-httplib-*/httplib.h "$work"/cpp-httplib-*/LICENSE "$deps/cpp-httplib/"
  as_owner rm -rf "$work"
fi

# The settings page's front-end packages and the browser-test driver, at the versions
# package-lock.json pins. The browser is Debian's chromium: no download of one of its own.
if [ ! -f "$top/node_modules/.package-lock.json" ] || ! cmp -s "$top/package-lock.json" "$top/node_modules/.orvane-lock"; then
  (cd "$top" && as_owner env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)
  as_owner cp "$top/package-lock.json" "$top/node_modules/.orvane-lock"
fi
