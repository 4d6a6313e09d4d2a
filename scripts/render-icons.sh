#!/usr/bin/env bash
# Renders the program's icon from its SVG source into the sizes the program ships
# (PNG for Qt and the desktop, one multi-size ICO for Windows). Needs ImageMagick;
# run it after changing the SVG and commit the results.
set -euo pipefail
cd "$(dirname "$0")/../app/icons"
sizes=(256 128 64 48 32 16)
for size in "${sizes[@]}"; do
  convert -background none -density 384 kro-obj-importer.svg -resize "${size}x${size}" \
    -depth 8 -define png:color-type=6 "MAINICON-${size}.png"
done
pngs=()
for size in "${sizes[@]}"; do pngs+=("MAINICON-${size}.png"); done
convert "${pngs[@]}" -depth 8 MAINICON.ico
