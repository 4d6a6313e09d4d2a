#!/usr/bin/env bash
# Nothing outlives a run: a user with a fresh home folder loads a model through the chooser,
# saves its script and closes the window, and the home folder is as empty as before. Qt's own chooser would
# keep its history, last folder and view there (.config/QtProject.conf) for the next run.
#
# Usage: nothing_kept.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

model_dir=$(e2e_model_folder)
export HOME="$E2E_WORK/home"
mkdir "$HOME"
# Every place the desktop's rules let a program keep things follows the home folder.
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
e2e_give_to_program_account "$HOME"

e2e_start_program "$PROGRAM"
e2e_load_model "$model_dir/ship.obj"
e2e_wait_for_focus "$MAIN_WINDOW"
e2e_save_and_confirm
e2e_expect_same_file "$model_dir/obj.cfg" "$DATA_DIR/ship_plain.cfg"
e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0

left=$(find "$HOME" -mindepth 1)
[ -z "$left" ] || e2e_fail "the run left this in the home folder: $(tr '\n' ' ' <<<"$left")"
echo "PASS"
