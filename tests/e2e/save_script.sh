#!/usr/bin/env bash
# A user loads the ship model with "Bump Map" ticked, saves, then loads it again with the
# box unticked and saves again, in one run of the program. Each saved obj.cfg must match
# its golden file byte for byte, so line breaks, quoting and the bump map lines all count.
#
# Usage: save_script.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

model_dir="$E2E_WORK/model"
mkdir "$model_dir"
cp "$DATA_DIR/ship.obj" "$model_dir/ship.obj"
script="$model_dir/obj.cfg"

e2e_start_program "$PROGRAM"

e2e_click_bump_map
e2e_load_model "$model_dir/ship.obj"
e2e_save_and_confirm
e2e_expect_same_file "$script" "$DATA_DIR/ship_bump_map.cfg"

# The second load must follow the box as it is now, and the save must replace the file.
e2e_click_bump_map
e2e_load_model "$model_dir/ship.obj"
e2e_save_and_confirm
e2e_expect_same_file "$script" "$DATA_DIR/ship_plain.cfg"

leftovers=$(find "$model_dir" -mindepth 1 ! -name ship.obj ! -name obj.cfg)
[ -z "$leftovers" ] || e2e_fail "the save left other files behind: $leftovers"

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
echo "PASS"
