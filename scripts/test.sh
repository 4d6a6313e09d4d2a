#!/usr/bin/env bash
# Builds the project and runs every test: the core, the window offscreen and end to end
# under Xvfb, once optimised and once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the core's libFuzzer targets, 20 seconds each (scripts/fuzz.sh runs them longer);
# then the Windows program's tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

for preset in release sanitize fuzz; do
  echo "== ${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  ctest --preset "${preset}"
done

# The Windows program under wine: its window tests, end to end, and its portable zip in a
# fresh prefix. Qt for Windows is built once per machine into a cache outside the checkout
# (the first time takes most of an hour on two cores) and reused after.
echo "== windows-app"
bash scripts/build-qt-windows.sh
cmake --preset windows-app -DCMAKE_FIND_ROOT_PATH="$(bash scripts/build-qt-windows.sh --prefix)" >/dev/null
cmake --build --preset windows-app
ctest --preset windows-app
