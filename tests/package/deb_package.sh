#!/usr/bin/env bash
# Builds the Debian package from the build folder it is given (any preset), unpacks it
# into a temporary folder, checks what it holds and how, checks its programs' hardening
# (hardening-check) and runs lintian on it, then starts the unpacked program on a private X
# display and loads and saves a model as a user does: "Load .obj", the path typed into the
# chooser, Return, then one click on "Save .cfg".
#
# Usage: deb_package.sh <cpack> <build folder> <application id> <test data folder> <close-request helper>

source "$(dirname "$0")/../e2e/e2e_lib.sh"

if [ $# -ne 5 ]; then
    echo "usage: $0 <cpack> <build folder> <application id> <test data folder> <close-request helper>" >&2
    exit 2
fi
CPACK=$1 BUILD_DIR=$2 APP_ID=$3 DATA_DIR=$4 E2E_CLOSE_REQUEST=$5
e2e_require_tools dpkg-deb dpkg-shlibdeps lintian hardening-check readelf file xprop cmp strings zcat
e2e_make_work_folder

# --- the package
e2e_log "building the package from $BUILD_DIR"
# Under the strictest umask, so that modes that depend on it show below.
(umask 077; "$CPACK" -G DEB -B "$E2E_WORK/cpack" --config "$BUILD_DIR/CPackConfig.cmake") \
    >"$E2E_WORK/cpack.log" 2>&1 || { cat "$E2E_WORK/cpack.log" >&2; e2e_fail "cpack did not build the package"; }
debs=("$E2E_WORK"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || e2e_fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
e2e_log "built $(basename "$deb")"

control_field() { dpkg-deb --field "$deb" "$1"; }
[ "$(control_field Package)" = kro-obj-importer ] || e2e_fail "the package is named $(control_field Package)"
[ "$(control_field Section)" = graphics ] || e2e_fail "the section is $(control_field Section)"
[ "$(control_field Maintainer)" = "$KRO_PACKAGE_MAINTAINER" ] ||
    e2e_fail "the maintainer is $(control_field Maintainer), configured: $KRO_PACKAGE_MAINTAINER"
[ "$(control_field Homepage)" = "${KRO_HOMEPAGE_URL:-}" ] ||
    e2e_fail "the homepage is \"$(control_field Homepage)\", configured: \"${KRO_HOMEPAGE_URL:-}\""
[ "$(control_field Description | wc -l)" -gt 1 ] || e2e_fail "the package has no long description"
# dpkg-shlibdeps found the libraries the program links against.
depends=$(control_field Depends)
libraries=(libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6)
for library in "${libraries[@]}"; do
    [[ ", $depends," == *", $library "* ]] || e2e_fail "Depends lacks $library: $depends"
done
# Qt's Wayland plugin, for desktops without XWayland; recommended, since X11 serves better.
[ "$(control_field Recommends)" = qt6-wayland ] ||
    e2e_fail "the package recommends \"$(control_field Recommends)\", expected qt6-wayland"

# Owners and modes as dpkg will install them, whatever the umask of the build.
while read -r mode owner _size _date _time path; do
    case "$mode" in
      d*) expected=drwxr-xr-x ;;
      *) if [[ "$path" == ./usr/bin/* ]]; then expected=-rwxr-xr-x; else expected=-rw-r--r--; fi ;;
    esac
    [ "$mode" = "$expected" ] || e2e_fail "$path has mode $mode, expected $expected"
    [ "$owner" = root/root ] || e2e_fail "$path belongs to $owner"
done < <(dpkg-deb --contents "$deb")

root="$E2E_WORK/root"
dpkg-deb --extract "$deb" "$root"
icons="$root/usr/share/icons/hicolor"
required=(
    usr/bin/kro-obj-importer
    usr/share/applications/$APP_ID.desktop
    usr/share/metainfo/$APP_ID.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/$APP_ID.svg
    usr/share/doc/kro-obj-importer/copyright
    usr/share/doc/kro-obj-importer/changelog.gz
    usr/share/doc/kro-obj-importer/examples/ship.obj
)
for size in 16 22 24 32 48 64 128 256; do
    required+=("usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
done
for path in "${required[@]}"; do
    [ -f "$root/$path" ] || e2e_fail "the package lacks /$path"
done
# A new version needs its changelog entry and its AppStream release, or neither tells of it.
version=$(control_field Version)
[[ "$(zcat "$root/usr/share/doc/kro-obj-importer/changelog.gz" | head -n 1)" == "kro-obj-importer ($version) "* ]] ||
    e2e_fail "the changelog's newest entry is not version $version"
newest_release=$(grep -o -m 1 '<release version="[^"]*"' "$root/usr/share/metainfo/$APP_ID.metainfo.xml")
[ "$newest_release" = "<release version=\"$version\"" ] ||
    e2e_fail "the metadata's newest release ($newest_release) is not version $version"
# The sample model the README has users try is the one the tests load.
cmp -s "$root/usr/share/doc/kro-obj-importer/examples/ship.obj" "$DATA_DIR/ship.obj" ||
    e2e_fail "the packaged examples/ship.obj is not the sample model"
# Both manual pages bear the release's date, the changelog's newest entry's month.
release_day=$(zcat "$root/usr/share/doc/kro-obj-importer/changelog.gz" | sed -n '0,/^ -- .*>  /s/^ -- .*>  //p')
release_month=$(LC_ALL=C date -u -d "$release_day" '+%B %Y') || e2e_fail "the changelog's date \"$release_day\" is no date"
for page in kro-obj-importer kro-obj-script; do
    page_date=$(zcat "$root/usr/share/man/man1/$page.1.gz" | sed -n 's/^\.TH [^ ]* "\{0,1\}1"\{0,1\} "\([^"]*\)".*/\1/p')
    [ "$page_date" = "$release_month" ] ||
        e2e_fail "$page's manual page is dated \"$page_date\", the release \"$release_month\" ($release_day)"
done
# The licence, in Debian's machine-readable form.
copyright="$root/usr/share/doc/kro-obj-importer/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    e2e_fail "the copyright file is not machine-readable"
grep -qx 'License: Expat' "$copyright" || e2e_fail "the copyright file does not give the Expat (MIT) licence"
grep -q '^ Permission is hereby granted, free of charge' "$copyright" || e2e_fail "the copyright file lacks the licence text"
zcat "$root/usr/share/man/man1/kro-obj-importer.1.gz" | grep -q '^License: MIT' ||
    e2e_fail "the window's manual page does not name the licence"
zcat "$root/usr/share/man/man1/kro-obj-script.1.gz" | grep -q 'License: MIT' ||
    e2e_fail "kro-obj-script's manual page does not name the licence"
# help2man runs the copyright and the licence together: the copyright ends its sentence.
zcat "$root/usr/share/man/man1/kro-obj-script.1.gz" | grep -q '^Copyright .* developers\.$' ||
    e2e_fail "kro-obj-script's manual page runs its copyright into the licence"

# No address reaches users but those the build was configured with. Besides them only the
# identifiers of the file formats themselves appear: the copyright format and SVG's
# namespace, which nobody is sent to.
allowed=("${KRO_HOMEPAGE_URL:-}" "${KRO_SOURCE_URL:-}" "${KRO_SCREENSHOT_URL:-}"
         "$(sed -n 's/.*<\(.*\)>.*/\1/p' <<<"$KRO_PACKAGE_MAINTAINER")"
         https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
         http://www.w3.org/2000/svg)
while IFS= read -r file; do
    case "$file" in
      *.gz) text=$(zcat "$file") ;;
      # An address in XML stands with its & escaped.
      *.xml) text=$(sed 's/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' "$file") ;;
      *) text=$(strings -n 6 "$file") ;;
    esac
    while IFS= read -r address; do
        [ -n "$address" ] || continue
        known=0
        for candidate in "${allowed[@]}"; do
            [ "$address" != "$candidate" ] || known=1
        done
        [ "$known" -eq 1 ] || e2e_fail "${file#"$root"} carries the address $address, which the build was not given"
    done < <(grep -oE '[A-Za-z][A-Za-z0-9+.-]*://[^][ "<>()]*|[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+' <<<"$text" | sort -u)
done < <(find "$root" -type f)
# The package's own control data too, which dpkg and apt show.
while IFS= read -r address; do
    [[ " ${allowed[*]} " == *" $address "* ]] || e2e_fail "the control data carries the address $address"
done < <(dpkg-deb --info "$deb" | grep -oE '[A-Za-z][A-Za-z0-9+.-]*://[^ ]*|[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+' | sort -u)

e2e_log "the package holds:"
(cd "$root" && find . -type f | sort | sed 's/^\./   /') >&2

# Every program is stripped and has its manual page; every icon has the size of its folder.
for program in "$root"/usr/bin/*; do
    description=$(file --brief "$program")
    [[ "$description" == ELF* && "$description" != *"not stripped"* ]] ||
        e2e_fail "$program is not a stripped program: $description"
    name=$(basename "$program")
    [ -f "$root/usr/share/man/man1/$name.1.gz" ] || e2e_fail "$name has no manual page"
done
for icon in "$icons"/*x*/apps/"$APP_ID".png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    [[ "$(file --brief "$icon")" == "PNG image data, ${size/x/ x }, "* ]] ||
        e2e_fail "$icon is not a $size PNG: $(file --brief "$icon")"
done
grep -q '<svg' "$icons/scalable/apps/$APP_ID.svg" || e2e_fail "the scalable icon is not an SVG"

# --- Debian's hardening: every check hardening-check makes passes, but two that cannot on
# Debian 12, shown and not counted there. Control-flow protection is marked on a program
# only when every object linked into it carries the mark, and the C library's start file
# Scrt1.o does not (every Debian 12 program lacks it); it counts wherever that file has it.
# Fortified calls are counted on kro-obj-script: the window, built with the same flags,
# makes no call that fortify checks at run time (each has a size either proven at compile
# time or unknown), which the check takes for unprotected.
# A Debug build (the sanitizer lane's) is no build that ships, and has no hardening to check.
if [ "${KRO_BUILD_TYPE:-}" = Debug ]; then
  echo "--- hardening-check: not run on a Debug build, which does not ship" >&2
else
  skipped=()
  start_file=$("${KRO_CXX:-c++}" -print-file-name=Scrt1.o)
  [ -f "$start_file" ] || e2e_fail "the compiler names no start file Scrt1.o (\"$start_file\")"
  readelf -n "$start_file" | grep -q 'x86 feature: IBT, SHSTK' || skipped+=(--nocfprotection)
  hardening_status=0
  echo "--- hardening-check:" >&2
  hardening-check "${skipped[@]}" "$root/usr/bin/kro-obj-script" >&2 || hardening_status=$?
  hardening-check "${skipped[@]}" --nofortify "$root/usr/bin/kro-obj-importer" >&2 || hardening_status=$?
  [ "$hardening_status" -eq 0 ] || e2e_fail "hardening-check finds the programs built without Debian's hardening"
fi

# --- lintian: errors fail, warnings and remarks are shown
lintian_status=0
lintian_output=$(lintian --fail-on error --tag-display-limit 0 --display-level '>=info' "$deb" 2>&1) ||
    lintian_status=$?
echo "--- lintian:" >&2
echo "${lintian_output:-  (nothing)}" >&2
[ "$lintian_status" -eq 0 ] || e2e_fail "lintian reports errors or could not check the package"

# --- the unpacked program, as a user starts and uses it
e2e_start_display
e2e_start_program "$root/usr/bin/kro-obj-importer"

# Docks match a window to its launcher by the window class the entry names.
wm_class=$(xprop -id "$MAIN_WINDOW" -notype WM_CLASS)
startup_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$APP_ID.desktop")
[[ "$wm_class" == *", \"$startup_class\"" ]] ||
    e2e_fail "the window's class ($wm_class) is not the desktop entry's StartupWMClass ($startup_class)"

model_dir=$(e2e_model_folder)

e2e_click_load
e2e_wait_for_chooser >/dev/null
e2e_type_path "$model_dir/ship.obj"
left_over=$(e2e_completion_lists)
[ -z "$left_over" ] || e2e_log "the chooser's completion list ($left_over) is still on the screen"

e2e_click_save
if ! e2e_poll e2e_one_window_titled "$BOX_CAPTION"; then
    [ -z "$left_over" ] || e2e_log "the click on \"Save .cfg\" met the left-over completion list"
    e2e_fail "one click on \"Save .cfg\" brought no confirmation"
fi
e2e_confirm_save
e2e_expect_same_file "$model_dir/obj.cfg" "$DATA_DIR/ship_plain.cfg"

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
echo PASS
