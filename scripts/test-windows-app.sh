#!/usr/bin/env bash
# The Windows program: builds Qt for Windows the first time (then it comes from the cache),
# the program and its portable zip, and runs the window's tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows-app
bash scripts/build-qt-windows.sh
source tests/windows/wine_lib.sh

# The same prefix as the windows-app preset's environment.
export WINEPREFIX="$PWD/build/windows-app/wine"
cmake --preset windows-app -DCMAKE_FIND_ROOT_PATH="$(bash scripts/build-qt-windows.sh --prefix)" >/dev/null

# The build runs the core's test programs under wine to list their tests; a server of its
# own, detached from every pipe, keeps that from waiting on wine's background processes.
mkdir -p "$WINEPREFIX"
wine_stop_server
trap wine_stop_server EXIT
wine_start_server
# Here the programs share the mingw runtime DLLs with Qt rather than linking it in, so the
# core's test programs that the build lists need its folders to start at all.
runtime_folders=()
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  runtime_folders+=("$(wine_windows_path "$(dirname "$(readlink -f "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")")")")")
done
WINEPATH=$(printf '%s\n' "${runtime_folders[@]}" | sort -u | paste -sd ';') cmake --build --preset windows-app
# The tests start their own session, with a display for the windows.
wine_stop_server
ctest --preset windows-app
