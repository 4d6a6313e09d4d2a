#!/usr/bin/env bash
# Lays out the portable folder of the Windows program and zips it: the .exe, every DLL it
# and its plugins load that is not part of Windows (Qt's and the mingw runtime's, found by
# walking their import tables), platforms\qwindows.dll, styles\qwindowsvistastyle.dll (the
# native look; without it Qt draws its plain Windows style), the read-me with the note on
# Qt's source, the sample model in examples\, NOTICES.txt naming every binary's licence, and their texts under LICENSES.
# Nothing needs installing: Windows finds DLLs beside the .exe and Qt its plugin folders there.
#
# Every binary is stripped, which takes the zip from about 21 MB to about 10; what the
# strip takes goes into a second zip of .debug files (linked from the binaries), so a
# crash report can still be read.
#
# Usage: make_portable_zip.sh <program.exe> <Qt prefix> <read-me> <licence> <sample model>
#                             <folder> <zip> <debug zip> <DLL folder>...
#   The DLL folders are searched in order for each DLL named in an import table.
set -euo pipefail
if [ $# -lt 9 ]; then
    echo "usage: $0 <program.exe> <Qt prefix> <read-me> <licence> <sample model> <folder> <zip> <debug zip> <DLL folder>..." >&2
    exit 2
fi
program=$1 qt_prefix=$2 readme=$3 licence=$4 sample_model=$5 folder=$6 zip_file=$7 debug_zip=$8
shift 8
dll_folders=("$@")
objdump=${KRO_MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}
objcopy=${KRO_MINGW_OBJCOPY:-x86_64-w64-mingw32-objcopy}
strip=${KRO_MINGW_STRIP:-x86_64-w64-mingw32-strip}
qt_notices="$qt_prefix/share/kro-notices"
for notice in Qt-LGPL-3.0.txt GPL-3.0.txt Qt-third-party.txt qt-source.txt; do
    [ -f "$qt_notices/$notice" ] || {
        echo "$qt_notices/$notice is missing: build Qt with scripts/build-qt-windows.sh" >&2
        exit 1
    }
done

debug_folder="$folder-debug"
rm -rf "$folder" "$zip_file" "$debug_folder" "$debug_zip"
mkdir -p "$folder/platforms" "$folder/styles" "$folder/LICENSES" "$folder/examples"
cp "$program" "$folder/"
cp "$sample_model" "$folder/examples/"
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"

imports_of() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }

# DLLs that none of the folders holds belong to Windows (KERNEL32.dll, USER32.dll, ...).
# Each DLL's source folder is remembered: it decides whose licence the DLL is under.
declare -A dll_source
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
                dll_source[$dll]=$(readlink -f "$dll_folder/$dll")
                pending+=("$folder/$dll")
                break
            fi
        done
    done < <(imports_of "$binary")
done

# --- Stripped binaries, their debug information kept aside.
while IFS= read -r binary; do
    relative=${binary#"$folder"/}
    mkdir -p "$debug_folder/$(dirname "$relative")"
    "$objcopy" --only-keep-debug "$binary" "$debug_folder/$relative.debug"
    "$strip" --strip-all "$binary"
    # Found by a debugger beside the binary, or wherever the debug zip is unpacked.
    "$objcopy" --add-gnu-debuglink="$debug_folder/$relative.debug" "$binary"
done < <(find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \) | sort)

# --- The licences, and which binary is under which.
cp "$licence" "$folder/LICENSES/KRO-Obj-Importer-MIT.txt"
cp "$qt_notices/Qt-LGPL-3.0.txt" "$qt_notices/GPL-3.0.txt" "$qt_notices/Qt-third-party.txt" \
   "$folder/LICENSES/"
qt_licence="LGPL-3.0: LICENSES/Qt-LGPL-3.0.txt (with LICENSES/GPL-3.0.txt);
      third-party code in Qt: LICENSES/Qt-third-party.txt"
{
    echo "Licences of the files in this folder"
    echo
    echo "kro-obj-importer.exe"
    echo "    KRO Obj Importer, MIT: LICENSES/KRO-Obj-Importer-MIT.txt"
    for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
        echo "${plugin//\//\\}"
        echo "    Qt, $qt_licence"
    done
    for dll in $(printf '%s\n' "${!dll_source[@]}" | sort); do
        echo "$dll"
        source_file=${dll_source[$dll]}
        if [[ "$source_file" == "$(readlink -f "$qt_prefix")"/* ]]; then
            echo "    Qt, $qt_licence"
            continue
        fi
        # The mingw runtime comes from Debian's packages, whose copyright files hold its
        # licences: the GCC Runtime Library Exception to the GPL-3.0 for libstdc++ and
        # libgcc, and winpthreads' notices.
        package=$(dpkg-query -S "$source_file" 2>/dev/null | head -n 1 | cut -d: -f1) || true
        copyright="/usr/share/doc/$package/copyright"
        if [ -z "$package" ] || [ ! -f "$copyright" ]; then
            echo "no licence found for $dll ($source_file)" >&2
            exit 1
        fi
        cp "$copyright" "$folder/LICENSES/$package.txt"
        version=$(dpkg-query -W -f='${Version}' "$package")
        echo "    from Debian's package $package $version: LICENSES/$package.txt"
        [[ "$package" != gcc-* ]] || echo "    (GPL-3.0 with the GCC Runtime Library Exception; LICENSES/GPL-3.0.txt)"
    done
} >"$folder/NOTICES.txt"

{
    cat "$readme"
    echo
    echo "Qt and its source"
    echo "-----------------"
    echo
    cat "$qt_notices/qt-source.txt"
    echo
    echo "The Qt DLLs and the platforms and styles folders sit beside the program, so you may"
    echo "replace them with Qt libraries of the same version that you built yourself."
} >"$folder/README.txt"
# Notepad on older Windows shows only CR LF line breaks.
for text in "$folder/README.txt" "$folder/NOTICES.txt" "$folder"/LICENSES/*.txt; do
    sed -i 's/\r*$/\r/' "$text"
done

(cd "$(dirname "$folder")" && zip -q -r -X -9 "$zip_file" "$(basename "$folder")")
(cd "$(dirname "$debug_folder")" && zip -q -r -X "$debug_zip" "$(basename "$debug_folder")")
echo "portable folder: $(cd "$folder" && find . -type f | sort | tr '\n' ' ')"
echo "portable zip: $(stat -c %s "$zip_file") bytes; debug zip: $(stat -c %s "$debug_zip") bytes"
