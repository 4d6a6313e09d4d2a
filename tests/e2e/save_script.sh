#!/usr/bin/env bash
# A user loads the ship model with "Bump Map" ticked by typing its path into the chooser
# and pressing Return, and saves with one click; then, by keyboard alone, loads it again
# with the box unticked and saves again, in one run of the program. Each saved obj.cfg
# must match its golden file byte for byte, so line breaks, quoting and the bump map lines
# all count. The keys only reach their controls if every chooser and box hands the focus
# back to the control that had it.
#
# Usage: save_script.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

model_dir=$(e2e_model_folder)
script="$model_dir/obj.cfg"

e2e_start_program "$PROGRAM"

e2e_click_bump_map
e2e_load_model "$model_dir/ship.obj"
e2e_wait_for_focus "$MAIN_WINDOW"
# One click: a list left over from the chooser would swallow it.
e2e_save_and_confirm
e2e_expect_same_file "$script" "$DATA_DIR/ship_bump_map.cfg"

# The focus is back on "Save .cfg": Space saves again.
rm "$script"
xdotool key space
box=$(e2e_wait_for_box)
xdotool key Escape
e2e_wait_until_gone "$BOX_CAPTION"
e2e_wait_for_focus "$MAIN_WINDOW"
e2e_expect_same_file "$script" "$DATA_DIR/ship_bump_map.cfg"

# Keyboard only from here: Tab to "Bump Map" and untick it, Tab round to "Load .obj".
# The second load must follow the box as it is now, and the save must replace the file.
xdotool key Tab space Tab space
chooser=$(e2e_wait_for_chooser)
e2e_log "chooser $chooser opened from the keyboard"
e2e_choose_file "$chooser" "$model_dir/ship.obj"
e2e_wait_for_focus "$MAIN_WINDOW"
# Back on "Load .obj": Tab past the editor to "Save .cfg".
xdotool key Tab Tab space
e2e_confirm_save
e2e_expect_same_file "$script" "$DATA_DIR/ship_plain.cfg"

leftovers=$(find "$model_dir" -mindepth 1 ! -name ship.obj ! -name obj.cfg)
[ -z "$leftovers" ] || e2e_fail "the save left other files behind: $leftovers"

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
echo "PASS"
