#!/usr/bin/env bash
# Closing the main window with a loaded, unsaved script ends the program at once with exit
# code 0: no question, no save.
#
# Usage: close_window.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

model_dir=$(e2e_model_folder)

e2e_start_program "$PROGRAM"
e2e_click_bump_map
e2e_load_model "$model_dir/ship.obj"

e2e_request_close "$MAIN_WINDOW"
# A question would keep the program waiting here until the deadline.
e2e_expect_exit 0

[ "$(ls -A "$model_dir")" = "ship.obj" ] || e2e_fail "closing left files beside the model: $(ls -A "$model_dir")"
echo "PASS"
