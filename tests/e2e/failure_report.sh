#!/usr/bin/env bash
# A load that cannot read its file shows the failure report; the user's answer decides
# whether the program goes on.
#
# The model is one the user may not read, as a model of another account can be: the
# chooser lists and accepts it like any model, and the load cannot open it. (A named pipe
# fails to load too, but Qt's chooser leaves such "system" files out of its listing, and a
# typed path to one takes another way through the chooser than any model a user picks.)
#
# Usage: failure_report.sh <program> <data folder> <close-request helper> escape|close|ok
#   escape  Escape (the report's Cancel) ends the program with exit code 0.
#   close   closing the report's window ends the program with exit code 0.
#   ok      OK goes on, with the editor emptied by the failed load even though a model
#           was loaded before it: "Save .cfg" then saves nothing and says nothing, and
#           the next load and save work as usual.

source "$(dirname "$0")/e2e_lib.sh"
answer=${4:-}
case "$answer" in
  escape | close | ok) ;;
  *) echo "usage: $0 <program> <data folder> <close-request helper> escape|close|ok" >&2; exit 2 ;;
esac
e2e_init "$@"
e2e_run_program_as_user

bad_dir="$E2E_WORK/bad"
mkdir "$bad_dir"
cp "$DATA_DIR/ship.obj" "$bad_dir/locked.obj"
chmod 000 "$bad_dir/locked.obj"

model_dir=$(e2e_model_folder)
e2e_give_to_program_account "$model_dir"  # where the ok case saves

e2e_start_program "$PROGRAM"
e2e_click_bump_map
if [ "$answer" = ok ]; then
  # A script in the editor and the model's folder as the save folder, both of which the
  # failed load must not leave to a later save.
  e2e_load_model "$model_dir/ship.obj"
fi
e2e_load_model "$bad_dir/locked.obj"
report=$(e2e_wait_for_box)
e2e_log "failure report $report is up; answering with $answer"

case "$answer" in
  escape)
    xdotool key Escape
    e2e_expect_exit 0
    ;;
  close)
    e2e_request_close "$report"
    e2e_expect_exit 0
    ;;
  ok)
    xdotool key Return
    e2e_wait_until_gone "$BOX_CAPTION"
    e2e_program_running || e2e_fail "the program ended after OK"
    e2e_wait_for_focus "$MAIN_WINDOW"

    # With nothing in the editor a save must neither write nor confirm. The box would be
    # modal, so "Load .obj" opening the chooser right after shows that the save click has
    # been handled and raised no box.
    e2e_click_save
    e2e_click_load
    chooser=$(e2e_wait_for_chooser)
    e2e_no_window_titled "$BOX_CAPTION" || e2e_fail "saving an empty editor showed a box"
    [ -z "$(find "$E2E_WORK" -name obj.cfg)" ] || e2e_fail "saving an empty editor wrote obj.cfg"

    e2e_choose_file "$chooser" "$model_dir/ship.obj"
    e2e_save_and_confirm
    e2e_expect_same_file "$model_dir/obj.cfg" "$DATA_DIR/ship_bump_map.cfg"

    e2e_request_close "$MAIN_WINDOW"
    e2e_expect_exit 0
    ;;
esac

echo "PASS"
