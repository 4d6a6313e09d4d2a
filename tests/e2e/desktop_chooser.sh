#!/usr/bin/env bash
# The desktop's own chooser (GTK's, through Qt's gtk3 platform theme, as on many GNOME
# desktops) offers models in any letter case, and only models: read over the accessibility
# bus, its list of a folder holding UPPER.OBJ, lower.obj, Mixed.Obj and other.txt, and its
# one file type, "Wavefront obj". Then the user types a model's path and presses Return,
# and the chooser loads it at once.
#
# Usage: desktop_chooser.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_require_accessibility_bus
theme=""
for folder in $(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null) /usr/lib/*/qt6/plugins; do
    [ -e "$folder/platformthemes/libqgtk3.so" ] && theme="$folder/platformthemes/libqgtk3.so"
done
if [ -z "$theme" ]; then
    echo "SKIP: Qt's gtk3 platform theme is not installed (Debian package qt6-gtk-platformtheme)" >&2
    exit 77
fi
e2e_init "$@"
e2e_start_accessibility_bus

model_dir=$(e2e_model_folder)
for name in UPPER.OBJ lower.obj Mixed.Obj other.txt; do
    cp "$DATA_DIR/ship.obj" "$model_dir/$name"
done

# The chooser opens in the program's folder: the program is started from the models' one.
cp "$PROGRAM" "$model_dir/"
QT_QPA_PLATFORMTHEME=gtk3 e2e_start_program "$model_dir/$(basename "$PROGRAM")"
e2e_click_load
chooser=$(e2e_wait_for_chooser)
listed=$(/usr/bin/python3 "$E2E_DIR/chooser_files.py" "$PROGRAM_PID" "$CHOOSER_TITLE" lower.obj) ||
    e2e_fail "the desktop's chooser could not be read"
e2e_log "the desktop's chooser $chooser lists: $(tr '\n' ' ' <<<"$listed")"
for name in UPPER.OBJ lower.obj Mixed.Obj; do
    grep -qx "$name" <<<"$listed" || e2e_fail "the desktop's chooser does not offer $name"
done
! grep -qx other.txt <<<"$listed" || e2e_fail "the desktop's chooser offers other.txt"
[ "$(grep '^type: ' <<<"$listed")" = "type: Wavefront obj" ] ||
    e2e_fail "the desktop's chooser's file types are not just \"Wavefront obj\""

# The first key typed opens the chooser's location field; Return there opens the file.
LC_ALL=C.UTF-8 xdotool type --delay 15 "$model_dir/ship.obj"
xdotool key Return
e2e_wait_until_gone "$CHOOSER_TITLE"
e2e_wait_for_focus "$MAIN_WINDOW"
e2e_save_and_confirm
e2e_expect_same_file "$model_dir/obj.cfg" "$DATA_DIR/ship_plain.cfg"

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
echo "PASS"
