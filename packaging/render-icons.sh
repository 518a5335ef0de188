#!/usr/bin/env bash
# Renders the menu icon into packaging/icons/ at the sizes of the hicolor
# theme, with ImageMagick: the application picture of scripts/draw-icons.sh
# (the window icon), drawn at 64, 128 and 256 pixels on a scaled canvas so
# the large sizes stay sharp, and scaled down from 64 for 48, 32 and 16 as
# the window icon tb.ico is.
# Usage: packaging/render-icons.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-packaging/icons}"
convert=/usr/bin/convert
mkdir -p "$out"
# PNG32 keeps the alpha channel; no dates, so each run writes the same bytes.
png=(-strip -define "png:exclude-chunks=date,time")

# The picture in 64-pixel units (a hard-disk platter with a green rescue
# cross), the same shapes and colours as scripts/draw-icons.sh.
draw_application() {
  local size=$1 scale
  scale=$(awk -v s="$size" 'BEGIN { print s / 64 }')
  "$convert" -size "${size}x${size}" xc:none -affine "$scale,0,0,$scale,0,0" \
    -fill '#2b5797' -stroke '#1a3a66' -strokewidth 2 -draw 'roundrectangle 4,8 59,56 8,8' \
    -fill '#d9e4f2' -stroke '#8aa4c8' -strokewidth 2 -draw 'circle 27,32 27,12' \
    -fill '#2b5797' -stroke none -draw 'circle 27,32 27,28' \
    -fill '#1faa4a' -stroke white -strokewidth 2 \
    -draw 'polygon 44,30 52,30 52,38 60,38 60,46 52,46 52,54 44,54 44,46 36,46 36,38 44,38' \
    "${png[@]}" "PNG32:$out/salvagent-$size.png"
}

for size in 64 128 256; do
  draw_application "$size"
done
for size in 48 32 16; do
  "$convert" "$out/salvagent-64.png" -resize "${size}x${size}" "${png[@]}" "PNG32:$out/salvagent-$size.png"
done

# The 64-pixel drawing is the window icon itself, byte for byte; a
# difference means the picture in scripts/draw-icons.sh has changed and
# the drawing above must follow it.
if ! cmp -s "$out/salvagent-64.png" resources/salvagent.png; then
  echo "render-icons: $out/salvagent-64.png differs from resources/salvagent.png" >&2
  exit 1
fi
