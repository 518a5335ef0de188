#!/usr/bin/env bash
# Draws the window and button icons into resources/ with ImageMagick.
# Each is a 64x64 PNG of plain shapes on a transparent background;
# tb.ico holds the application icon at 16, 32, 48 and 64 pixels.
# Usage: scripts/draw-icons.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-resources}"
convert=/usr/bin/convert
mkdir -p "$out"

canvas=(-size 64x64 xc:none)
# Drawing as PNG32 keeps the alpha channel and the same bytes on every run.
png=(-strip -define png:exclude-chunks=date,time PNG32:)

# Points of a ring sector around CX,CY between radii R1 < R2, from angle A0
# to A1 (degrees, clockwise from three o'clock), as one filled polygon:
# this ImageMagick closes stroked open paths, so curves are drawn filled.
ring_sector() {
  awk -v cx="$1" -v cy="$2" -v r1="$3" -v r2="$4" -v a0="$5" -v a1="$6" 'BEGIN {
    pi = atan2(0, -1); steps = 48; out = ""
    for (i = 0; i <= steps; i++) { a = (a0 + (a1 - a0) * i / steps) * pi / 180
      out = out sprintf("%.1f,%.1f ", cx + r2 * cos(a), cy + r2 * sin(a)) }
    for (i = steps; i >= 0; i--) { a = (a0 + (a1 - a0) * i / steps) * pi / 180
      out = out sprintf("%.1f,%.1f ", cx + r1 * cos(a), cy + r1 * sin(a)) }
    print out }'
}

# Application: a hard-disk platter with a green rescue cross.
"$convert" "${canvas[@]}" \
  -fill '#2b5797' -stroke '#1a3a66' -strokewidth 2 -draw 'roundrectangle 4,8 59,56 8,8' \
  -fill '#d9e4f2' -stroke '#8aa4c8' -strokewidth 2 -draw 'circle 27,32 27,12' \
  -fill '#2b5797' -stroke none -draw 'circle 27,32 27,28' \
  -fill '#1faa4a' -stroke white -strokewidth 2 \
  -draw 'polygon 44,30 52,30 52,38 60,38 60,46 52,46 52,54 44,54 44,46 36,46 36,38 44,38' \
  "${png[@]}$out/salvagent.png"

# Window icon: the same picture at the sizes a title bar and a task bar use.
"$convert" "$out/salvagent.png" -define icon:auto-resize=64,48,32,16 "$out/tb.ico"

# Scan: a magnifying glass over a sector grid.
"$convert" "${canvas[@]}" \
  -fill '#e8eef7' -stroke '#7f93b3' -strokewidth 1 -draw 'rectangle 6,6 44,44' \
  -stroke '#b5c3d9' -draw 'line 6,19 44,19' -draw 'line 6,31 44,31' \
  -draw 'line 19,6 19,44' -draw 'line 31,6 31,44' \
  -fill none -stroke '#0b6fc2' -strokewidth 6 -draw 'circle 30,30 30,14' \
  -stroke '#0b6fc2' -strokewidth 8 -draw 'line 42,42 57,57' \
  "${png[@]}$out/scan.png"

# Reload: a green arrow turning clockwise.
"$convert" "${canvas[@]}" \
  -fill '#1b9e3e' -stroke none -draw "polygon $(ring_sector 32 34 16 25 -50 215)" \
  -draw 'polygon 35,3 56,18 33,27' \
  "${png[@]}$out/Reload.png"

# Save files: an orange arrow down into a tray.
"$convert" "${canvas[@]}" \
  -fill '#f28c1e' -stroke none -draw 'polygon 26,4 38,4 38,26 50,26 32,44 14,26 26,26' \
  -fill '#7a4a12' -draw 'rectangle 4,36 10,60' -draw 'rectangle 4,54 60,60' -draw 'rectangle 54,36 60,60' \
  "${png[@]}$out/save.png"

# Open a scan record: an open yellow folder with a page in it.
"$convert" "${canvas[@]}" \
  -fill '#c99a1c' -stroke '#8a6a10' -strokewidth 2 -draw 'polygon 4,14 22,14 27,20 56,20 56,54 4,54' \
  -fill white -stroke '#9aa7b8' -strokewidth 1 -draw 'rectangle 14,8 46,40' \
  -stroke '#9aa7b8' -draw 'line 19,16 41,16' -draw 'line 19,22 41,22' -draw 'line 19,28 35,28' \
  -fill '#f5c542' -stroke '#8a6a10' -strokewidth 2 -draw 'polygon 4,54 12,30 62,30 56,54' \
  "${png[@]}$out/OpenRecord.png"

# Save a scan record: a page with lines and a purple disk badge.
"$convert" "${canvas[@]}" \
  -fill white -stroke '#7d8899' -strokewidth 2 -draw 'polygon 8,4 36,4 46,14 46,58 8,58' \
  -fill '#d5dbe4' -stroke '#7d8899' -strokewidth 1 -draw 'polygon 36,4 36,14 46,14' \
  -stroke '#9aa7b8' -draw 'line 14,22 40,22' -draw 'line 14,30 40,30' -draw 'line 14,38 30,38' \
  -fill '#7b3fb5' -stroke '#4d2277' -strokewidth 2 -draw 'roundrectangle 32,32 62,62 3,3' \
  -fill '#e6d8f5' -stroke none -draw 'rectangle 38,34 56,44' \
  -fill '#4d2277' -draw 'rectangle 39,52 55,60' \
  "${png[@]}$out/SaveRecord.png"
