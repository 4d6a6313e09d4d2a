#!/usr/bin/env bash
# Checks the C++ files against .clang-format, then builds the project and runs every test:
# the core, the window offscreen and end to end under Xvfb, once optimised and once under
# AddressSanitizer and UndefinedBehaviorSanitizer; the core's tests once more with the group
# scan built as a processor without SSE2 gets it, since no other lane runs that code;
# then the core's libFuzzer targets, 20 seconds each (scripts/fuzz.sh runs them longer);
# then the core and its tests built for Windows and run under wine; then the Windows
# program's tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

echo "== format"
bash scripts/check-format.sh

for preset in release sanitize portable fuzz; do
  echo "== ${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  ctest --preset "${preset}"
done

echo "== windows"
bash scripts/test-windows-core.sh

echo "== windows program"
bash scripts/test-windows-app.sh
