#!/usr/bin/env bash
# Renders the program's icon from its SVG sources into the PNG sizes the program and the
# desktop use and the one multi-size ICO for Windows. Sizes up to 24 px come from the
# picture redrawn for small sizes, since the full picture's thin lines blur into the
# background there. Needs rsvg-convert (librsvg2-bin) and icotool (icoutils); run it after
# changing an SVG and commit the results.
set -euo pipefail
cd "$(dirname "$0")/../app/icons"
small_sizes=(16 22 24)
large_sizes=(32 48 64 128 256)
for size in "${small_sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" kro-obj-importer-small.svg -o "MAINICON-${size}.png"
done
for size in "${large_sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" kro-obj-importer.svg -o "MAINICON-${size}.png"
done
# The 256 px entry stays PNG inside the ICO (as Windows expects at that size); the rest are bitmaps.
icotool --create --output MAINICON.ico --raw MAINICON-256.png \
  MAINICON-128.png MAINICON-64.png MAINICON-48.png MAINICON-32.png MAINICON-16.png
