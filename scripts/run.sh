#!/usr/bin/env bash
# Builds the program (optimised) and starts it on the desktop: X11 where there is an X
# display (XWayland on a Wayland desktop), else Wayland.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release --target kro-obj-importer
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop to show the window on. On a headless machine start a virtual one first:" >&2
  echo "  Xvfb :99 -noreset -screen 0 1280x1024x24 & export DISPLAY=:99" >&2
  exit 1
fi
# A Wayland-only desktop needs Qt's Wayland plugin; without it the program says so itself.
if [ -z "${DISPLAY:-}" ] && ! dpkg-query -W -f='${Status}' qt6-wayland 2>/dev/null | grep -q 'install ok installed'; then
  echo "This Wayland desktop has no X display (XWayland), so the window needs Qt's Wayland" >&2
  echo "plugin: install Debian's package qt6-wayland (apt-get install qt6-wayland)." >&2
fi
exec build/release/app/kro-obj-importer
