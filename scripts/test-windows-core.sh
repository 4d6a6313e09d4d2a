#!/usr/bin/env bash
# Cross-builds the core and its tests for Windows with mingw-w64 and runs them under wine
# through ctest. The wine prefix lives in the build folder, so it is made once and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows

# The same values as the windows preset's environment, for the server started here.
export WINEPREFIX="$PWD/build/windows/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

cmake --preset windows >/dev/null

# Every wine program starts a server (and the first its background programs) that inherit
# its output; ctest and the test discovery at build time would wait for them after each
# test. One session started here, detached from every pipe, serves them all and is
# stopped however this ends.
mkdir -p "$WINEPREFIX"
stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
stop_wineserver  # one left over by an interrupted run would refuse a second
trap stop_wineserver EXIT
wineserver -p </dev/null >/dev/null 2>&1
# Wine's own background programs start with the first program of a session; started here,
# they too hold no pipe of ctest's. The first time this also makes the prefix.
wineboot -i </dev/null >/dev/null 2>&1

cmake --build --preset windows
ctest --preset windows
