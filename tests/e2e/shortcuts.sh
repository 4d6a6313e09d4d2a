#!/usr/bin/env bash
# A user who opens and saves with the keyboard: Ctrl+O right after start, the model's path
# typed into the chooser and Return; then a click into the script editor and Ctrl+S there,
# where the key must save rather than reach the text. The confirmation is answered with
# Return and obj.cfg must match its golden file byte for byte.
#
# Usage: shortcuts.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

model_dir=$(e2e_model_folder)
script="$model_dir/obj.cfg"

e2e_start_program "$PROGRAM"

xdotool key ctrl+o
chooser=$(e2e_wait_for_chooser)
e2e_log "chooser $chooser opened by Ctrl+O"
e2e_choose_file "$chooser" "$model_dir/ship.obj"
e2e_wait_for_focus "$MAIN_WINDOW"

e2e_click_control "${EDITOR[@]}"
xdotool key ctrl+s
e2e_confirm_save
e2e_expect_same_file "$script" "$DATA_DIR/ship_plain.cfg"

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
echo "PASS"
