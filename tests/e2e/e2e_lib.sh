# Shared steps of the end-to-end tests: the program on the tests' X session
# (tests/support/e2e_session.sh) and the user's actions on the window (clicks and keys
# through XTEST, as a person would make them). Sourced by the test scripts here, by the
# package test, by the wine end-to-end test and by scripts/screenshot.sh; it sets nothing
# off by itself.
#
# The display runs without a window manager, or with openbox when E2E_WINDOW_MANAGER=openbox:
# without one nobody but the program places its windows and hands the input focus around,
# with one the manager frames, places and focuses them. Every wait polls for a condition
# against a deadline, with a short pause between polls; the only other pauses are those
# between the keys xdotool types (--delay) and xdotool's own within a click.

set -euo pipefail
# Failures inside $(...) must end the step there too, not run on with an empty result.
shopt -s inherit_errexit

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly E2E_DIR
source "$E2E_DIR/../support/e2e_session.sh"

readonly MAIN_WINDOW_TITLE="KRO Obj Importer"
readonly CHOOSER_TITLE="Open existing file"
readonly BOX_CAPTION="kro-obj-importer"
readonly MAIN_WINDOW_WIDTH=549
readonly MAIN_WINDOW_HEIGHT=423

# Controls of the main window: left, top, width, height inside the client area.
readonly LOAD_BUTTON=(184 368 112 44)
readonly SAVE_BUTTON=(376 368 91 44)
readonly BUMP_MAP_BOX=(16 376 112 36)
readonly EDITOR=(8 8 536 354)

E2E_WORK=""
E2E_SESSION=""  # the folder of the X session this test started, once it has
E2E_HELPER_PIDS=()  # further background programs a test starts, ended with the display
E2E_WINDOW_MANAGER=${E2E_WINDOW_MANAGER:-}
E2E_SCREEN=${E2E_SCREEN:-1280x1024x24}
PROGRAM_PID=""
# The account the program runs as when the tests run as root (see e2e_run_program_as_user);
# empty: the tests' own.
E2E_PROGRAM_ACCOUNT=""
MAIN_WINDOW=""
WINDOW_X=0 WINDOW_Y=0 WINDOW_WIDTH=0 WINDOW_HEIGHT=0

e2e_log() { echo "[e2e $(date +%H:%M:%S.%N | cut -c1-12)] $*" >&2; }

e2e_fail()
{
    echo "FAIL: $*" >&2
    e2e_dump_state
    exit 1
}

# What the display shows when a test fails, so the log says why without a rerun.
e2e_dump_state()
{
    [ -n "${DISPLAY:-}" ] || return 0
    echo "--- visible windows:" >&2
    local window
    for window in $(xdotool search --onlyvisible --name '' 2>/dev/null || true); do
        echo "  $window \"$(xdotool getwindowname "$window" 2>/dev/null || true)\"" \
             "$(xdotool getwindowgeometry "$window" 2>/dev/null | tr -s '\n ' ' ')" >&2
    done
    echo "--- input focus: $(xdotool getwindowfocus 2>/dev/null || true)" >&2
    if [ -n "$E2E_WORK" ] && [ -f "$E2E_WORK/program.log" ]; then
        echo "--- program output:" >&2
        cat "$E2E_WORK/program.log" >&2
    fi
}

e2e_cleanup()
{
    local status=$?
    if [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then
        kill "$PROGRAM_PID" 2>/dev/null || true
        wait "$PROGRAM_PID" 2>/dev/null || true
    fi
    local helper
    for helper in "${E2E_HELPER_PIDS[@]}"; do
        kill "$helper" 2>/dev/null || true
        wait "$helper" 2>/dev/null || true
    done
    if [ -n "$E2E_SESSION" ]; then
        e2e_session_stop "$E2E_SESSION" || true
    fi
    if [ -n "$E2E_WORK" ]; then
        rm -rf "$E2E_WORK"
    fi
    exit "$status"
}

# Skips the test (CTest's SKIP_RETURN_CODE) when the machine lacks the X tools or those
# named; the project's scripts/install-deps.sh test installs them.
e2e_require_tools()
{
    e2e_session_require_tools xdotool xwininfo xprop ${E2E_WINDOW_MANAGER:+"$E2E_WINDOW_MANAGER"} "$@"
}

e2e_make_work_folder()
{
    E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kro-e2e.XXXXXXXXXX")
    trap e2e_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# The test's own X session: a display of E2E_SCREEN's size, with the window manager that
# E2E_WINDOW_MANAGER names.
e2e_start_display()
{
    E2E_SESSION="$E2E_WORK/session"
    mkdir "$E2E_SESSION"
    e2e_session_start --screen "$E2E_SCREEN" ${E2E_WINDOW_MANAGER:+--window-manager "$E2E_WINDOW_MANAGER"} \
        "$E2E_SESSION" || e2e_fail "the X session did not start"
    e2e_log "display $DISPLAY is up${E2E_WINDOW_MANAGER:+ with $E2E_WINDOW_MANAGER}"
}

# Visible top-level windows of process $1 whose title is exactly $2.
e2e_windows_of()
{
    xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null || true
}

e2e_one_window_of()
{
    local found
    found=$(e2e_windows_of "$1" "$2")
    [ -n "$found" ] && [ "$(wc -w <<<"$found")" -eq 1 ]
}

# The same for the program's windows.
e2e_windows_titled() { e2e_windows_of "$PROGRAM_PID" "$1"; }
e2e_one_window_titled() { e2e_one_window_of "$PROGRAM_PID" "$1"; }

# Waits until exactly one window titled $1 is visible and prints its id.
e2e_wait_for_window()
{
    if ! e2e_poll e2e_one_window_titled "$1"; then
        e2e_fail "no window titled \"$1\" appeared"
    fi
    e2e_windows_titled "$1"
}

e2e_no_window_titled() { [ -z "$(e2e_windows_titled "$1")" ]; }

e2e_wait_until_gone()
{
    e2e_poll e2e_no_window_titled "$1" || e2e_fail "the window titled \"$1\" did not close"
}

e2e_has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# Keys go wherever the X input focus is; Qt gives it to a new dialog a moment after the
# window is mapped, so a key sent in between would land in the window underneath.
e2e_wait_for_focus()
{
    e2e_poll e2e_has_focus "$1" || e2e_fail "window $1 did not get the keyboard focus"
}

# The completion list the chooser's file name field opens while a path is typed. It is an
# override-redirect window without a title.
e2e_completion_lists()
{
    local window
    for window in $(xdotool search --all --onlyvisible --pid "$PROGRAM_PID" \
                        --classname '' 2>/dev/null || true); do
        # A button's tooltip, up while the pointer rests on the button, is no left-over list.
        if xwininfo -id "$window" 2>/dev/null | grep -q 'Override Redirect State: yes' &&
            ! xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_TOOLTIP'; then
            echo "$window"
        fi
    done
}

# Sets WINDOW_X, WINDOW_Y (the screen position) and WINDOW_WIDTH, WINDOW_HEIGHT of window $1.
# (xwininfo, since xdotool counts the offset inside a window manager's frame twice.)
e2e_window_geometry()
{
    local geometry line
    geometry=$(xwininfo -id "$1" 2>/dev/null) || e2e_fail "window $1 is gone"
    while IFS= read -r line; do
        case "$line" in
          *"Absolute upper-left X:"*) WINDOW_X=${line##* } ;;
          *"Absolute upper-left Y:"*) WINDOW_Y=${line##* } ;;
          *"Width:"*) WINDOW_WIDTH=${line##* } ;;
          *"Height:"*) WINDOW_HEIGHT=${line##* } ;;
        esac
    done <<<"$geometry"
}

e2e_program_running() { kill -0 "$PROGRAM_PID" 2>/dev/null; }
e2e_program_ended() { ! e2e_program_running; }

# For a test whose files must be out of the user's reach (a model the user may not read):
# when the tests run as root, whom no file permission stops, the program runs as "nobody",
# an account that owns nothing here. Call it before e2e_start_program; folders the program
# must write to are handed over with e2e_give_to_program_account.
e2e_run_program_as_user()
{
    [ "$(id -u)" -eq 0 ] || return 0
    command -v setpriv >/dev/null 2>&1 || { echo "SKIP: missing setpriv" >&2; exit 77; }
    E2E_PROGRAM_ACCOUNT=nobody
    # Only the tests' own files below it are private; the models' folders are not.
    chmod 755 "$E2E_WORK"
}

e2e_give_to_program_account()
{
    [ -z "$E2E_PROGRAM_ACCOUNT" ] || chown "$E2E_PROGRAM_ACCOUNT" "$@"
}

# A folder of the user's holding the ship model, where most tests load and save; prints it.
# Its name goes beyond ASCII (E2E_MODEL_FOLDER_NAME), so the typed paths do too.
e2e_model_folder()
{
    local folder="$E2E_WORK/$E2E_MODEL_FOLDER_NAME"
    mkdir "$folder"
    cp "$DATA_DIR/ship.obj" "$folder/ship.obj"
    echo "$folder"
}

# Starts the program and waits for its main window.
e2e_start_program()
{
    local program=$1
    mkdir "$E2E_WORK/runtime"
    chmod 700 "$E2E_WORK/runtime"
    local as_account=() suppressions="$E2E_DIR/lsan_suppressions.txt"
    if [ -n "$E2E_PROGRAM_ACCOUNT" ]; then
        e2e_give_to_program_account "$E2E_WORK/runtime"
        as_account=(setpriv --reuid="$E2E_PROGRAM_ACCOUNT" --regid="$(id -gn "$E2E_PROGRAM_ACCOUNT")"
                    --clear-groups)
        # The checkout may lie where only root can reach (a private temporary folder): the
        # account runs the same program, and reads the sanitizer's suppressions, from copies.
        mkdir -m 755 "$E2E_WORK/program"
        cp "$program" "$suppressions" "$E2E_WORK/program/"
        program="$E2E_WORK/program/$(basename "$program")"
        suppressions="$E2E_WORK/program/$(basename "$suppressions")"
    fi
    # The real X display, whatever the caller's environment asks for. The suppressions
    # only matter to a sanitizer build and are ignored otherwise.
    QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$E2E_WORK/runtime" \
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions" \
        "${as_account[@]}" "$program" >"$E2E_WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    MAIN_WINDOW=$(e2e_wait_for_window "$MAIN_WINDOW_TITLE")
    # The window starts with the keyboard focus; only then is it placed and ready for input.
    e2e_wait_for_focus "$MAIN_WINDOW"
    e2e_expect_main_window_size
}

# The main window must have the form's size: the control positions above are relative to it.
e2e_expect_main_window_size()
{
    e2e_window_geometry "$MAIN_WINDOW"
    local scale=${QT_SCALE_FACTOR:-1}
    if [ "$WINDOW_WIDTH" -ne $((MAIN_WINDOW_WIDTH * scale)) ] ||
       [ "$WINDOW_HEIGHT" -ne $((MAIN_WINDOW_HEIGHT * scale)) ]; then
        e2e_fail "main window is ${WINDOW_WIDTH}x${WINDOW_HEIGHT}," \
                 "expected $((MAIN_WINDOW_WIDTH * scale))x$((MAIN_WINDOW_HEIGHT * scale))"
    fi
    e2e_log "program $PROGRAM_PID shows its window $MAIN_WINDOW at $WINDOW_X,$WINDOW_Y"
}

# Clicks the middle of a control given as left top width height inside the main window.
e2e_click_control()
{
    local left=$1 top=$2 width=$3 height=$4
    e2e_window_geometry "$MAIN_WINDOW"
    xdotool mousemove $((WINDOW_X + left + width / 2)) $((WINDOW_Y + top + height / 2)) click 1
}

e2e_click_load() { e2e_click_control "${LOAD_BUTTON[@]}"; }
e2e_click_save() { e2e_click_control "${SAVE_BUTTON[@]}"; }
e2e_click_bump_map() { e2e_click_control "${BUMP_MAP_BOX[@]}"; }

# Waits for the chooser the "Load .obj" button opened and prints its id.
e2e_wait_for_chooser()
{
    local chooser
    chooser=$(e2e_wait_for_window "$CHOOSER_TITLE")
    e2e_wait_for_focus "$chooser"
    echo "$chooser"
}

# Types a full path into the chooser's file name field (which has the focus when the
# chooser opens) and presses Return, as a user does, and waits for the chooser to close.
e2e_type_path()
{
    xdotool key --clearmodifiers ctrl+a
    # xdotool reads the text's letters by the locale, whatever the test's own is.
    LC_ALL=C.UTF-8 xdotool type --delay 15 "$1"
    xdotool key Return
    e2e_wait_until_gone "$CHOOSER_TITLE"
}

# Chooses the file at a typed path. The field opens its completion list while the path is
# typed; none of it may outlive the chooser.
e2e_choose_file()
{
    local chooser=$1 path=$2
    e2e_type_path "$path"
    e2e_expect_no_completion_list
}

e2e_no_completion_list() { [ -z "$(e2e_completion_lists)" ]; }

# The list may be closing as the chooser goes: give it until the deadline.
e2e_expect_no_completion_list()
{
    e2e_poll e2e_no_completion_list ||
        e2e_fail "a completion list ($(e2e_completion_lists)) is still open after the chooser closed"
}

# Loads a model the way a user does: "Load .obj", the path typed into the chooser, Return.
e2e_load_model()
{
    e2e_click_load
    local chooser
    chooser=$(e2e_wait_for_chooser)
    e2e_log "chooser $chooser is open; choosing $1"
    e2e_choose_file "$chooser" "$1"
}

# Waits for a message box captioned exactly with the program's file name and prints its
# id once it has the keyboard focus. (The completion list carries the same name only as
# _NET_WM_NAME, with an empty WM_NAME, so this search never takes it for a box.)
e2e_wait_for_box()
{
    local box
    box=$(e2e_wait_for_window "$BOX_CAPTION")
    e2e_wait_for_focus "$box"
    echo "$box"
}

# Waits for the confirmation of a save and dismisses it with Return.
e2e_confirm_save()
{
    local box
    box=$(e2e_wait_for_box)
    e2e_log "confirmation box $box is up"
    xdotool key Return
    e2e_wait_until_gone "$BOX_CAPTION"
}

# Saves with "Save .cfg" and dismisses the confirmation; the focus goes back to the window.
e2e_save_and_confirm()
{
    e2e_click_save
    e2e_confirm_save
    e2e_wait_for_focus "$MAIN_WINDOW"
}

# How many answers (XDND status messages) the drag source logged in $1 from window $2.
e2e_drag_answers() { grep -c "^answer $2 " "$1" || true; }

# Whether the main window answered more often than $2 times, as the source logged in $1.
e2e_window_answered_since()
{
    [ "$(e2e_drag_answers "$1" "$MAIN_WINDOW")" -gt "$2" ]
}

# Drags files ($3...) from a stand-in file manager and drops them at screen position $1,$2,
# all with the real pointer: press on the source, move over in steps, release. The release
# waits until the main window has answered the drag after the pointer reached $1,$2 (the
# source logs every answer), so a refused drop is the window's refusal, never a drop that
# went elsewhere. Returns 0 when the target took the drop, 1 when it refused it. The
# source runs on until the test ends, as a file manager would.
e2e_drag_files_to()
{
    local x=$1 y=$2
    shift 2
    local log="$E2E_WORK/drag-${#E2E_HELPER_PIDS[@]}.log"
    QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$E2E_WORK/runtime" "$E2E_DRAG_FILES" "$@" >"$log" 2>&1 &
    local source_pid=$!
    E2E_HELPER_PIDS+=("$source_pid")
    e2e_poll e2e_one_window_of "$source_pid" 'drag source' || e2e_fail "the drag source did not show its window"
    e2e_window_geometry "$(e2e_windows_of "$source_pid" 'drag source')"
    local from_x=$((WINDOW_X + WINDOW_WIDTH / 2)) from_y=$((WINDOW_Y + WINDOW_HEIGHT / 2))
    xdotool mousemove "$from_x" "$from_y" mousedown 1
    e2e_poll grep -q '^drag started$' "$log" || e2e_fail "the press on the drag source started no drag"
    local step
    for step in 1 2 3 4 5 6 7 8 9; do
        xdotool mousemove $((from_x + (x - from_x) * step / 10)) $((from_y + (y - from_y) * step / 10))
    done
    local answers
    answers=$(e2e_drag_answers "$log" "$MAIN_WINDOW")
    xdotool mousemove "$x" "$y"
    e2e_poll e2e_window_answered_since "$log" "$answers" ||
        e2e_fail "the window did not answer the drag at $x,$y ($(grep -c '^answer ' "$log" || true) answers from any window)"
    xdotool mouseup 1
    e2e_poll grep -q '^drop ' "$log" || e2e_fail "the drag did not end"
    e2e_log "drag of $* to $x,$y: $(grep "^answer $MAIN_WINDOW " "$log" | tail -n 1), $(grep '^drop ' "$log")"
    grep -q '^drop taken' "$log"
}

# Screen position of the middle of a control given as left top width height.
e2e_control_middle()
{
    local left=$1 top=$2 width=$3 height=$4
    e2e_window_geometry "$MAIN_WINDOW"
    echo "$((WINDOW_X + left + width / 2)) $((WINDOW_Y + top + height / 2))"
}

# Asks a window to close as a window manager does (WM_DELETE_WINDOW).
e2e_request_close()
{
    "$E2E_CLOSE_REQUEST" "$1" || e2e_fail "could not send the close request to window $1"
}

# Waits for the program to end and checks its exit code.
e2e_expect_exit()
{
    local expected=$1
    e2e_poll e2e_program_ended || e2e_fail "the program is still running"
    local status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=""
    [ "$status" -eq "$expected" ] || e2e_fail "the program ended with exit code $status, expected $expected"
    e2e_log "the program ended with exit code $status"
}

# Byte-for-byte comparison with a golden file, showing both on a difference.
e2e_expect_same_file()
{
    local actual=$1 expected=$2
    [ -f "$actual" ] || e2e_fail "$actual was not written"
    if ! cmp "$actual" "$expected"; then
        echo "--- written:" >&2; od -c "$actual" >&2
        echo "--- expected:" >&2; od -c "$expected" >&2
        e2e_fail "$actual differs from $expected"
    fi
}

readonly E2E_AT_SPI_LAUNCHER=/usr/libexec/at-spi-bus-launcher

# Skips the test when the accessibility bus or the Python client of AT-SPI is missing.
e2e_require_accessibility_bus()
{
    if [ ! -x "$E2E_AT_SPI_LAUNCHER" ] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
        echo "SKIP: at-spi2-core or python3-pyatspi missing" >&2
        exit 77
    fi
    e2e_require_tools dbus-daemon
}

e2e_accessibility_bus_up()
{
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1
}

# A session bus of the test's own with the accessibility bus beside it, where screen readers
# (and the tests' AT-SPI scripts) meet the programs of the session.
e2e_start_accessibility_bus()
{
    local bus_address_file="$E2E_WORK/bus-address"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$bus_address_file" \
        >"$E2E_WORK/dbus.log" 2>&1 &
    E2E_HELPER_PIDS+=($!)
    e2e_poll e2e_file_has_content "$bus_address_file" || e2e_fail "the session bus did not start"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$bus_address_file")
    export DBUS_SESSION_BUS_ADDRESS
    "$E2E_AT_SPI_LAUNCHER" --launch-immediately >"$E2E_WORK/at-spi.log" 2>&1 &
    E2E_HELPER_PIDS+=($!)
    e2e_poll e2e_accessibility_bus_up || e2e_fail "the accessibility bus did not start"
}

# Every test script takes the program, the test data folder and the close-request helper.
e2e_init()
{
    if [ $# -lt 3 ]; then
        echo "usage: $0 <program> <data folder> <close-request helper> [case]" >&2
        exit 2
    fi
    PROGRAM=$1
    DATA_DIR=$2
    E2E_CLOSE_REQUEST=$3
    [ -x "$PROGRAM" ] || { echo "not a program: $PROGRAM" >&2; exit 2; }
    [ -d "$DATA_DIR" ] || { echo "not a folder: $DATA_DIR" >&2; exit 2; }
    e2e_require_tools cmp
    e2e_make_work_folder
    e2e_start_display
}
