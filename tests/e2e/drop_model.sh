#!/usr/bin/env bash
# Models dragged from another program and dropped on the window load as if chosen in the
# chooser: on the editor (which would otherwise paste the file's address as text) and on
# the rest of the window, with the Bump Map state of the moment, saving into the dropped
# model's folder, whatever the letter case of its ".obj". Drops of several files, of a
# folder or of a file the chooser would not offer (a picture) are refused and change nothing.
#
# Usage: drop_model.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

first_dir="$E2E_WORK/first"
second_dir="$E2E_WORK/second"
mkdir "$first_dir" "$second_dir"
cp "$DATA_DIR/ship.obj" "$first_dir/ship.obj"
cp "$DATA_DIR/ship.obj" "$second_dir/ship.obj"
cp "$DATA_DIR/ship.obj" "$second_dir/MODEL.OBJ"
printf '\x89PNG\r\n\x1a\n' >"$second_dir/picture.png"

e2e_start_program "$PROGRAM"
e2e_click_bump_map

# shellcheck disable=SC2046  # the position is two words on purpose
e2e_drag_files_to $(e2e_control_middle "${EDITOR[@]}") "$first_dir/ship.obj" ||
    e2e_fail "the window refused a model dropped on the editor"
e2e_save_and_confirm
e2e_expect_same_file "$first_dir/obj.cfg" "$DATA_DIR/ship_bump_map.cfg"
rm "$first_dir/obj.cfg"

# shellcheck disable=SC2046
if e2e_drag_files_to $(e2e_control_middle "${EDITOR[@]}") "$first_dir/ship.obj" "$second_dir/ship.obj"; then
    e2e_fail "the window took a drop of two files"
fi
# shellcheck disable=SC2046
if e2e_drag_files_to $(e2e_control_middle "${SAVE_BUTTON[@]}") "$second_dir"; then
    e2e_fail "the window took a dropped folder"
fi
for target in EDITOR SAVE_BUTTON; do
    declare -n control=$target
    # shellcheck disable=SC2046
    if e2e_drag_files_to $(e2e_control_middle "${control[@]}") "$second_dir/picture.png"; then
        e2e_fail "the window took a dropped picture ($target)"
    fi
done
# The script and its folder are still the first model's.
e2e_save_and_confirm
e2e_expect_same_file "$first_dir/obj.cfg" "$DATA_DIR/ship_bump_map.cfg"
[ ! -e "$second_dir/obj.cfg" ] || e2e_fail "a refused drop moved the save folder"

# Dropped beside the editor, with Bump Map now unticked.
e2e_click_bump_map
# shellcheck disable=SC2046
e2e_drag_files_to $(e2e_control_middle "${LOAD_BUTTON[@]}") "$second_dir/ship.obj" ||
    e2e_fail "the window refused a model dropped on its button"
e2e_save_and_confirm
e2e_expect_same_file "$second_dir/obj.cfg" "$DATA_DIR/ship_plain.cfg"

# A model named in capitals, as models from Windows often are.
# shellcheck disable=SC2046
e2e_drag_files_to $(e2e_control_middle "${EDITOR[@]}") "$second_dir/MODEL.OBJ" ||
    e2e_fail "the window refused MODEL.OBJ"
e2e_save_and_confirm
sed 's/"ship.obj"/"MODEL.OBJ"/' "$DATA_DIR/ship_plain.cfg" >"$E2E_WORK/model_plain.cfg"
e2e_expect_same_file "$second_dir/obj.cfg" "$E2E_WORK/model_plain.cfg"

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
echo "PASS"
