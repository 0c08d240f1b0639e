#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12: as root when something is
# missing, as anyone when nothing is. Safe to run again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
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
  xvfb xfce4-panel xdotool imagemagick  # tests/pictures/take.sh: a real panel to show the tray in
  wixl  # scripts/package-windows.sh: the .msi installer (msitools' builder; its own package in Debian)
)
# The machine's own Node.js comes with npm; Debian's splits them (and would clash with it).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
deps="$top/deps"
need_httplib=no
[ -f "$deps/cpp-httplib/httplib.h" ] || need_httplib=yes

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
  src_list=/etc/apt/sources.list.d/orvane-src.sources
  if [ ! -f "$src_list" ]; then
    cat >"$src_list" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    updated=no
  fi
  work=$(mktemp -d)
  (cd "$work" && apt-get source -q cpp-httplib >/dev/null 2>&1) || {
    apt_update && (cd "$work" && apt-get source -q cpp-httplib)
  }
  mkdir -p "$deps/cpp-httplib"
  cp "$work"/cpp-httplib-*/httplib.h "$work"/cpp-httplib-*/LICENSE "$deps/cpp-httplib/"
  rm -rf "$work"
fi

# The settings page's front-end packages and the browser-test driver, at the versions
# package-lock.json pins. The browser is Debian's chromium: no download of one of its own.
if [ ! -f "$top/node_modules/.package-lock.json" ] || ! cmp -s "$top/package-lock.json" "$top/node_modules/.orvane-lock"; then
  (cd "$top" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)
  cp "$top/package-lock.json" "$top/node_modules/.orvane-lock"
fi
