#!/usr/bin/env bash
# Renders the settings page's pictures from art/page/*.svg into src/orvane/web/fonts/, and the
# product logo in the desktop's icon sizes into packaging/linux/icons/ (its 512 px size is the
# page's icon_512.png). The build only takes the committed PNG files; run this after editing the
# artwork.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/../src/orvane/web/fonts"
icons="$here/../packaging/linux/icons"

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "render-pictures.sh: rsvg-convert not found; install the Debian package librsvg2-bin" >&2
  exit 1
fi

mkdir -p "$out" "$icons"
render() {  # name size
  rsvg-convert --width "$2" --height "$2" --format png --output "$out/$1.png" "$here/page/$1.svg"
  echo "wrote src/orvane/web/fonts/$1.png"
}
render folder 468
render folderup 468
render icon_512 512
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "$icons/$size.png" "$here/page/icon_512.svg"
  echo "wrote packaging/linux/icons/$size.png"
done
