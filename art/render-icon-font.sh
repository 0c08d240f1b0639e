#!/usr/bin/env bash
# Renders the glyphs of DejaVu Sans Bold that the tray draws text into its icon with, into
# src/menulet/icon_font.bin. The build only embeds the committed file, so that both systems
# draw the same pixels without a font engine; run this after changing art/icon-font.cpp.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
if [[ ! -f "$font" ]]; then
  echo "render-icon-font.sh: $font not found; install the Debian package fonts-dejavu-core" >&2
  exit 1
fi
if ! pkg-config --exists freetype2; then
  echo "render-icon-font.sh: FreeType not found; install the Debian package libfreetype-dev" >&2
  exit 1
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2046
c++ -std=c++20 -O1 -o "$tmp/icon-font" "$here/icon-font.cpp" $(pkg-config --cflags --libs freetype2)
"$tmp/icon-font" "$font" "$here/../src/menulet/icon_font.bin"
echo "wrote src/menulet/icon_font.bin"
