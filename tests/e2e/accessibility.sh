#!/usr/bin/env bash
# The window as a screen reader reads it: the program on its own session bus with the
# accessibility bus beside it, what a load inserts into its editor, its tree and the script
# in its editor read over AT-SPI (atspi_tree.py).
#
# Usage: accessibility.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_require_accessibility_bus
e2e_init "$@"
e2e_start_accessibility_bus

export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
model_dir=$(e2e_model_folder)
model="$model_dir/many.obj"
expected="$E2E_WORK/expected-script.txt"
{
    echo "# many groups"
    for group in $(seq 300); do echo "g group$group"; done
} >"$model"
{
    printf 'objload "many.obj"\n\n'
    for group in $(seq 300); do printf 'objskin group%d "texture.jpg"\n' "$group"; done
    printf '\nmdlscale 100\n'
} >"$expected"

e2e_start_program "$PROGRAM"
listening="$E2E_WORK/listening" loaded="$E2E_WORK/loaded"
/usr/bin/python3 "$E2E_DIR/atspi_tree.py" "$PROGRAM_PID" "$expected" "$listening" "$loaded" &
reader=$!
e2e_poll test -e "$listening" || e2e_fail "the reader never listened"
e2e_load_model "$model"
e2e_wait_for_focus "$MAIN_WINDOW"
touch "$loaded"
status=0
wait "$reader" || status=$?

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
[ "$status" -eq 0 ] || e2e_fail "the accessibility tree is not as a screen reader needs it"
echo "PASS"
