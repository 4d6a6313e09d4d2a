#!/usr/bin/env bash
# Lays out the portable folder of the Windows program and zips it: the .exe, every DLL it
# and its plugins load that is not part of Windows (Qt's and the mingw runtime's, found by
# walking their import tables), platforms\qwindows.dll, styles\qwindowsvistastyle.dll (the
# native look; without it Qt draws its plain Windows style) and the read-me. Nothing needs
# installing: Windows finds DLLs beside the .exe and Qt its plugin folders there.
#
# Usage: make_portable_zip.sh <program.exe> <Qt prefix> <read-me> <folder> <zip> <DLL folder>...
#   The DLL folders are searched in order for each DLL named in an import table.
set -euo pipefail
if [ $# -lt 6 ]; then
    echo "usage: $0 <program.exe> <Qt prefix> <read-me> <folder> <zip> <DLL folder>..." >&2
    exit 2
fi
program=$1 qt_prefix=$2 readme=$3 folder=$4 zip_file=$5
shift 5
dll_folders=("$@")
objdump=${KRO_MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}

rm -rf "$folder" "$zip_file"
mkdir -p "$folder/platforms" "$folder/styles"
cp "$program" "$folder/"
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
# Notepad on older Windows shows only CR LF line breaks.
sed 's/\r*$/\r/' "$readme" >"$folder/README.txt"

imports_of() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }

# DLLs that none of the folders holds belong to Windows (KERNEL32.dll, USER32.dll, ...).
pending=("$folder/$(basename "$program")" "$folder/platforms/qwindows.dll"
         "$folder/styles/qwindowsvistastyle.dll")
while [ ${#pending[@]} -gt 0 ]; do
    binary=${pending[0]}
    pending=("${pending[@]:1}")
    while IFS= read -r dll; do
        [ -e "$folder/$dll" ] && continue
        for dll_folder in "${dll_folders[@]}"; do
            if [ -f "$dll_folder/$dll" ]; then
                cp "$dll_folder/$dll" "$folder/$dll"
                pending+=("$folder/$dll")
                break
            fi
        done
    done < <(imports_of "$binary")
done

(cd "$(dirname "$folder")" && zip -q -r -X "$zip_file" "$(basename "$folder")")
echo "portable folder: $(cd "$folder" && find . -type f | sort | tr '\n' ' ')"
