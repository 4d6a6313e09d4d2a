#!/usr/bin/env bash
# A user loads a model of 20 groups, saves its script, then triple-clicks one of the lines
# in the script editor and types a letter over it, and saves again. As in any editor, the
# triple-click selects that one line with its break, so the second obj.cfg is the first with
# exactly that line replaced by the letter: nothing else of the script is lost.
#
# Usage: triple_click.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"

model_dir="$E2E_WORK/$E2E_MODEL_FOLDER_NAME"
mkdir "$model_dir"
{
    echo "# twenty groups"
    for group in $(seq 1 20); do
        printf 'v %d 0 0\ng group%d\n' "$group" "$group"
    done
} >"$model_dir/twenty.obj"
script="$model_dir/obj.cfg"

e2e_start_program "$PROGRAM"
e2e_load_model "$model_dir/twenty.obj"
e2e_wait_for_focus "$MAIN_WINDOW"
e2e_save_and_confirm
cp "$script" "$E2E_WORK/loaded.cfg"

# A few lines down from the editor's top, where the skin lines are.
e2e_window_geometry "$MAIN_WINDOW"
xdotool mousemove $((WINDOW_X + EDITOR[0] + 100)) $((WINDOW_Y + EDITOR[1] + 90)) \
    click --repeat 3 --delay 80 1
xdotool type X
e2e_save_and_confirm

python3 - "$E2E_WORK/loaded.cfg" "$script" <<'EOF' || e2e_fail "the triple-click did not select exactly one line"
import sys
loaded = open(sys.argv[1], "rb").read().split(b"\r\n")
saved = open(sys.argv[2], "rb").read()
# The loaded script ends with a break, so its last element is empty.
for line in range(len(loaded) - 1):
    lines = loaded[:line] + [b"X" + loaded[line + 1]] + loaded[line + 2:]
    if saved == b"\r\n".join(lines):
        if not loaded[line].startswith(b"objskin "):
            sys.exit(f"line {line + 1} was replaced, not a skin line: {loaded[line]!r}")
        print(f"line {line + 1} ({loaded[line].decode()}) was replaced by the letter")
        sys.exit(0)
sys.exit(f"the script is no loaded script with one line replaced: {saved[:200]!r}")
EOF

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
echo "PASS"
