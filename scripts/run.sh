#!/usr/bin/env bash
# Builds the program as users get it (the programs preset: optimised and hardened, without
# the tests) and starts it on the desktop: X11 where there is an X display (XWayland on a
# Wayland desktop), else Wayland.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake --preset programs >/dev/null
cmake --build --preset programs --target kro-obj-importer
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop to show the window on. On a headless machine start a virtual one first:" >&2
  echo "  Xvfb :99 -noreset -screen 0 1280x1024x24 & export DISPLAY=:99" >&2
  exit 1
fi
# In a Wayland-only session without Qt's Wayland plugin the program says what to install.
exec build/programs/app/kro-obj-importer
