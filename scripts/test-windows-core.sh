#!/usr/bin/env bash
# Cross-builds the core and its tests for Windows with mingw-w64 and runs them under wine
# through ctest. The wine prefix lives in the build folder, so it is made once and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows

# The same values as the windows preset's environment, for the server started here.
export WINEPREFIX="$PWD/build/windows/wine"
source tests/windows/wine_lib.sh

cmake --preset windows >/dev/null

# Every wine program starts a server (and the first its background programs) that inherit
# its output; ctest and the test discovery at build time would wait for them after each
# test. One session started here, detached from every pipe, serves them all and is
# stopped however this ends. Wine's own background programs start with the first program of
# a session; started here, they too hold no pipe of ctest's. The first time this also makes
# the prefix.
mkdir -p "$WINEPREFIX"
wine_stop_server
trap wine_stop_server EXIT
wine_start_server

cmake --build --preset windows
ctest --preset windows
