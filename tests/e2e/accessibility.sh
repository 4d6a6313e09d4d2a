#!/usr/bin/env bash
# The window as a screen reader reads it: the program on its own session bus with the
# accessibility bus beside it, its tree and the script a load put in its editor read over
# AT-SPI (atspi_tree.py). The script has more lines than the editor keeps in one paragraph.
#
# Usage: accessibility.sh <program> <data folder> <close-request helper>

source "$(dirname "$0")/e2e_lib.sh"
readonly AT_SPI_LAUNCHER=/usr/libexec/at-spi-bus-launcher
if [ ! -x "$AT_SPI_LAUNCHER" ] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: at-spi2-core or python3-pyatspi missing" >&2
    exit 77
fi
e2e_require_tools dbus-daemon
e2e_init "$@"

bus_address_file="$E2E_WORK/bus-address"
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$bus_address_file" \
    >"$E2E_WORK/dbus.log" 2>&1 &
E2E_HELPER_PIDS+=($!)
e2e_poll e2e_file_has_content "$bus_address_file" || e2e_fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$bus_address_file")
export DBUS_SESSION_BUS_ADDRESS
"$AT_SPI_LAUNCHER" --launch-immediately >"$E2E_WORK/at-spi.log" 2>&1 &
E2E_HELPER_PIDS+=($!)

accessibility_bus_up()
{
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1
}
e2e_poll accessibility_bus_up || e2e_fail "the accessibility bus did not start"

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
e2e_load_model "$model"
status=0
/usr/bin/python3 "$E2E_DIR/atspi_tree.py" "$PROGRAM_PID" "$expected" || status=$?

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
[ "$status" -eq 0 ] || e2e_fail "the accessibility tree is not as a screen reader needs it"
echo "PASS"
