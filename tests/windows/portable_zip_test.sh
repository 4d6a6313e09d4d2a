#!/usr/bin/env bash
# The portable zip as a modder gets it: unpacked into a fresh folder and run in a fresh
# wine prefix with no WINEPATH or WINEQT_PLUGIN_PATH pointing at the build's Qt, so a DLL or
# plugin missing from the zip fails the run. The end-to-end scenario runs from there, and
# leaves nothing in the prefix's registry.
#
# Usage: portable_zip_test.sh <zip> <data folder> <hold_file.exe>
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 <zip> <data folder> <hold_file.exe>" >&2
    exit 2
fi
zip_file=$1 data_dir=$2 hold_file=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/e2e_session.sh"
objdump=${KRO_MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}
e2e_session_require_tools unzip xdotool wine wineserver "$objdump"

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
folder=$(dirname "$program")
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$folder/README.txt" ] || fail "the zip holds no README.txt beside the program"
# The sample model its read-me has the user try.
cmp -s "$folder/examples/ship.obj" "$data_dir/ship.obj" || fail "the zip holds no examples/ship.obj as the source has it"
grep -q 'examples\\ship\.obj' "$folder/README.txt" || fail "the read-me does not point to examples\\ship.obj"

# Small enough to hand around: every binary stripped (about 21 MB unstripped).
zip_bytes=$(stat -c %s "$zip_file")
[ "$zip_bytes" -le 12000000 ] || fail "the zip is $zip_bytes bytes, more than 12 MB"
while IFS= read -r binary; do
    sections=$("$objdump" -h "$binary") || fail "objdump cannot read ${binary#"$folder"/}"
    if grep -q '\.debug_' <<<"$sections"; then
        fail "${binary#"$folder"/} keeps debug sections"
    fi
done < <(find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \))

# Whoever hands the zip on hands on the licences with it: every binary named in the
# notices, the texts they point to, and where Qt's source is.
for text in NOTICES.txt LICENSES/KRO-Obj-Importer-MIT.txt LICENSES/Qt-LGPL-3.0.txt \
            LICENSES/GPL-3.0.txt LICENSES/Qt-third-party.txt; do
    [ -s "$folder/$text" ] || fail "the zip holds no $text"
done
grep -q '^MIT License' "$folder/LICENSES/KRO-Obj-Importer-MIT.txt" || fail "the program's licence is not MIT"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$folder/LICENSES/Qt-LGPL-3.0.txt" || fail "no LGPL text for Qt"
while IFS= read -r binary; do
    name=${binary#"$folder"/}
    grep -qxF "${name//\//\\}"$'\r' "$folder/NOTICES.txt" || fail "NOTICES.txt does not name $name"
done < <(find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \))
while IFS= read -r referenced; do
    [ -f "$folder/$referenced" ] || fail "NOTICES.txt points to $referenced, which the zip lacks"
done < <(grep -o 'LICENSES/[^ ,;)]*\.txt' "$folder/NOTICES.txt" | sort -u)
grep -lq 'GCC RUNTIME LIBRARY EXCEPTION' "$folder"/LICENSES/*.txt || fail "no GCC Runtime Library Exception"
grep -lq 'winpthreads' "$folder"/LICENSES/*.txt || fail "no notice for libwinpthread"
grep -q 'qt6-base, version ' "$folder/README.txt" || fail "the read-me does not name Qt's source package"
grep -q 'scripts/build-qt-windows.sh' "$folder/README.txt" || fail "the read-me does not say how Qt was built"

bash "$here/wine_session.sh" start "$work/session"
bash "$here/e2e_save_and_cancel.sh" "$program" "$data_dir" "$hold_file" "$work/session"

# Nothing outlives the runs there either: Qt's chooser keeps no history, last folder or
# view in the registry (HKEY_CURRENT_USER\Software\QtProject).
if WINEDEBUG=-all wine reg query 'HKCU\Software\QtProject' >"$work/registry.txt" 2>&1; then
    cat "$work/registry.txt" >&2
    fail "the runs left HKEY_CURRENT_USER\Software\QtProject in the registry"
fi
