#!/usr/bin/env bash
# The real Windows program under wine, driven by real clicks and keys in the wine
# session's display: Bump Map ticked, the model chosen by typing its Windows path (Z:\...)
# into the chooser and pressing Return, "Save .cfg", and obj.cfg compared byte for byte
# with the golden script; the same again with Ctrl+O and Ctrl+S. Then a model that another
# program holds open for writing cannot be read, and the failure report's Cancel ends the
# program with exit code 0.
#
# The chooser is Qt's own (the windows platform's dialogs=none): wine's stand-in for the
# system dialog is not the one Windows users see, so driving it would test nothing of ours.
#
# Usage: e2e_save_and_cancel.sh <program.exe> <data folder> <hold_file.exe> <session folder>
#   WINEPREFIX names the session's prefix; a program that needs WINEPATH or WINEQT_PLUGIN_PATH
#   to find its DLLs gets them from the caller.

source "$(dirname "$0")/../e2e/e2e_lib.sh"
source "$(dirname "$0")/wine_lib.sh"

if [ $# -ne 4 ]; then
    echo "usage: $0 <program.exe> <data folder> <hold_file.exe> <session folder>" >&2
    exit 2
fi
PROGRAM=$1
DATA_DIR=$2
HOLD_FILE=$3
SESSION=$4
e2e_session_join "$SESSION" || exit 1
e2e_require_tools cmp
wine_use_build_dlls
e2e_make_work_folder

# Processes that this script started under wine end with the script.
HOLDER_PID=""
stop_holder()
{
    if [ -n "$HOLDER_PID" ]; then
        kill "$HOLDER_PID" 2>/dev/null || true
        wait "$HOLDER_PID" 2>/dev/null || true
        HOLDER_PID=""
    fi
}
# e2e_cleanup ends with the exit status it finds in $?, so the holder's stop must hand it on.
trap 'status=$?; set +e; stop_holder; (exit "$status"); e2e_cleanup' EXIT

# With no window manager on the display wine leaves the X input focus following the
# pointer and hands each key to the Windows focus window itself, which is the newest modal
# window. So a key reaches the program whenever the pointer is over one of its windows,
# where the last click left it; that is what this wait checks in place of the X focus.
pointer_over_program()
{
    local window
    window=$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p')
    [ -n "$window" ] && [ "$(xdotool getwindowpid "$window" 2>/dev/null)" = "$PROGRAM_PID" ]
}
e2e_wait_for_focus()
{
    e2e_poll pointer_over_program || e2e_fail "the pointer is not over a window of the program"
}

start_program_under_wine()
{
    # Wine hands WINEQT_QPA_PLATFORM to the program as QT_QPA_PLATFORM.
    WINEQT_QPA_PLATFORM=windows:dialogs=none wine "$PROGRAM" >"$E2E_WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    MAIN_WINDOW=$(e2e_wait_for_window "$MAIN_WINDOW_TITLE")
    e2e_expect_main_window_size
}

model_dir=$(e2e_model_folder)
cp "$DATA_DIR/ship.obj" "$model_dir/locked.obj"

start_program_under_wine
e2e_click_bump_map
e2e_load_model "$(wine_windows_path "$model_dir/ship.obj")"
e2e_save_and_confirm
e2e_expect_same_file "$model_dir/obj.cfg" "$DATA_DIR/ship_bump_map.cfg"

# The same by keyboard: Ctrl+O, the typed path and Return, then Ctrl+S and Return.
rm "$model_dir/obj.cfg"
xdotool key ctrl+o
chooser=$(e2e_wait_for_chooser)
e2e_log "chooser $chooser opened by Ctrl+O"
e2e_choose_file "$chooser" "$(wine_windows_path "$model_dir/ship.obj")"
xdotool key ctrl+s
e2e_confirm_save
e2e_expect_same_file "$model_dir/obj.cfg" "$DATA_DIR/ship_bump_map.cfg"

# Another program writing the model: the load's open refuses to share with a writer.
wine "$HOLD_FILE" "$(wine_windows_path "$model_dir/locked.obj")" \
    "$(wine_windows_path "$E2E_WORK/held")" >"$E2E_WORK/holder.log" 2>&1 &
HOLDER_PID=$!
e2e_poll e2e_file_has_content "$E2E_WORK/held" || { cat "$E2E_WORK/holder.log" >&2; e2e_fail "the holder did not open the model"; }

e2e_load_model "$(wine_windows_path "$model_dir/locked.obj")"
report=$(e2e_wait_for_box)
e2e_log "failure report $report is up; answering with Cancel"
# OK has the focus; Tab moves it to Cancel and Space presses that.
xdotool key Tab
xdotool key space
e2e_expect_exit 0
stop_holder
cmp -s "$model_dir/obj.cfg" "$DATA_DIR/ship_bump_map.cfg" || e2e_fail "the failed load changed obj.cfg"
echo "PASS"
