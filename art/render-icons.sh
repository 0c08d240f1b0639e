#!/usr/bin/env bash
# Renders art/icons/*.svg into src/common/icons/<name>.ico.
# The build only embeds the committed .ico files; run this after editing the artwork.
# 16 px comes from <name>-small.svg when it exists: drawn on the 16 px grid so it stays crisp.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/icons"
out="$here/../src/common/icons"
names=(align brick focus glass kestrel user)
# 20, 24 and 40 px are the small and large icons at 125 % and 150 % scaling: without them
# Windows scales the next larger image down, which blurs it.
sizes=(256 128 64 48 40 32 24 20 16)

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "render-icons.sh: rsvg-convert not found; install the Debian package librsvg2-bin" >&2
  exit 1
fi
if ! command -v python3 >/dev/null 2>&1; then
  echo "render-icons.sh: python3 not found; install the Debian package python3" >&2
  exit 1
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

for name in "${names[@]}"; do
  pngs=()
  for size in "${sizes[@]}"; do
    svg="$src/$name.svg"
    if (( size <= 16 )) && [[ -f "$src/$name-small.svg" ]]; then
      svg="$src/$name-small.svg"
    fi
    rsvg-convert --width "$size" --height "$size" --format png --output "$tmp/$name-$size.png" "$svg"
    pngs+=("$tmp/$name-$size.png")
  done
  python3 "$here/make_ico.py" "$out/$name.ico" "${pngs[@]}"
  echo "wrote src/common/icons/$name.ico"
done
