#!/usr/bin/env bash
# The portable zip as a modder gets it: unpacked into a fresh folder and run in a fresh
# wine prefix with no WINEPATH or WINEQT_PLUGIN_PATH pointing at the build's Qt, so a DLL or
# plugin missing from the zip fails the run. The end-to-end scenario runs from there.
#
# Usage: portable_zip_test.sh <zip> <data folder> <hold_file.exe>
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 <zip> <data folder> <hold_file.exe>" >&2
    exit 2
fi
zip_file=$1 data_dir=$2 hold_file=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in unzip Xvfb xdpyinfo xdotool wine wineserver; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: missing $tool" >&2; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kro-portable.XXXXXXXXXX")
export WINEPREFIX="$work/prefix"
unset WINEPATH WINEQT_PLUGIN_PATH WINEQT_QPA_PLATFORM_PLUGIN_PATH KRO_WINE_DLL_FOLDERS KRO_WINE_QT_PLUGINS
finish()
{
    local status=$?
    bash "$here/wine_session.sh" stop "$work/session" || true
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT

unzip -q "$zip_file" -d "$work/unpacked"
program=$(find "$work/unpacked" -name kro-obj-importer.exe)
[ -n "$program" ] || { echo "FAIL: the zip holds no kro-obj-importer.exe" >&2; exit 1; }
[ -f "$(dirname "$program")/README.txt" ] || { echo "FAIL: the zip holds no README.txt beside the program" >&2; exit 1; }

bash "$here/wine_session.sh" start "$work/session"
bash "$here/e2e_save_and_cancel.sh" "$program" "$data_dir" "$hold_file" "$work/session"
