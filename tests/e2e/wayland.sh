#!/usr/bin/env bash
# The program on a Wayland desktop, a real compositor (weston) of the test's own:
#   native      headless weston without XWayland: the window appears on Wayland with its
#               title, application id and size, as the protocol log (WAYLAND_DEBUG) shows.
#   xwayland    headless weston with XWayland, and Qt's Wayland plugin installed: the
#               program takes X11 all the same, and the window opens at its size where it
#               asks (weston's window manager puts the frame's corner there).
#   no_display  sessions where no display can be had: the program's own message and exit
#               code, never Qt's abort.
#   save        weston nested in Xvfb (which takes xdotool's keys), the program on Wayland:
#               a model loaded through the chooser by typing its path, and the script saved.
# Each case has its own runtime folder with the compositor's socket in it. weston's XWayland
# takes the lowest free X display and has no option for another, so the case that starts it
# keeps its own /tmp/.X11-unix in a private mount namespace; the case that hides Qt's
# plugins hides them there too.
#
# Usage: wayland.sh <program> <data folder> <close-request helper> <Qt's platform plugins> <case>

source "$(dirname "$0")/e2e_lib.sh"

if [ $# -ne 5 ]; then
    echo "usage: $0 <program> <data folder> <close-request helper> <Qt's platform plugins> native|xwayland|no_display|save" >&2
    exit 2
fi
PROGRAM=$1 DATA_DIR=$2 E2E_CLOSE_REQUEST=$3 QT_PLATFORMS=$4 CASE=$5
[ -d "$QT_PLATFORMS" ] || { echo "not a folder: $QT_PLATFORMS" >&2; exit 2; }
readonly WAYLAND_SOCKET=kro-wayland
readonly NO_DISPLAY_EXIT_CODE=1

wayland_skip() { echo "SKIP: $*" >&2; exit 77; }

command -v weston >/dev/null 2>&1 || wayland_skip "weston is missing (Debian's package weston)"
case "$CASE" in
  native | save)
    compgen -G "$QT_PLATFORMS/libqwayland-*.so" >/dev/null ||
        wayland_skip "Qt's Wayland platform plugin is missing (Debian's package qt6-wayland)" ;;
esac
case "$CASE" in
  xwayland | no_display)
    if [ -z "${KRO_PRIVATE_MOUNTS:-}" ]; then
        [ "$(id -u)" -eq 0 ] || wayland_skip "a private mount namespace needs root"
        command -v unshare >/dev/null 2>&1 || wayland_skip "unshare is missing"
        KRO_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
    fi
    ;;
  native | save) ;;
  *) echo "unknown case \"$CASE\"" >&2; exit 2 ;;
esac
tools=(cmp)
[ "$CASE" != xwayland ] || tools+=(xmessage)
e2e_require_tools "${tools[@]}"
e2e_make_work_folder
RUNTIME="$E2E_WORK/runtime"
mkdir -m 700 "$RUNTIME"

# Starts weston on backend $1 with the options that follow, and waits for its socket.
wayland_start_compositor()
{
    local backend=$1
    shift
    XDG_RUNTIME_DIR="$RUNTIME" weston --backend="$backend-backend.so" --socket="$WAYLAND_SOCKET" \
        --idle-time=0 "$@" </dev/null >"$E2E_WORK/weston.log" 2>&1 &
    E2E_HELPER_PIDS+=("$!")
    e2e_poll test -S "$RUNTIME/$WAYLAND_SOCKET" || { cat "$E2E_WORK/weston.log" >&2; e2e_fail "weston did not start"; }
    e2e_log "weston ($backend) listens on $WAYLAND_SOCKET"
}

# Runs the program in the background with the environment assignments given and none of
# the caller's display settings, its output (the protocol log included) in program.log.
wayland_start_program()
{
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE -u QT_SCALE_FACTOR \
        XDG_RUNTIME_DIR="$RUNTIME" \
        LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$E2E_DIR/lsan_suppressions.txt" \
        "$@" "$PROGRAM" >"$E2E_WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
}

wayland_log_has() { grep -q -E -- "$1" "$E2E_WORK/program.log"; }

wayland_wait_for_log()
{
    e2e_poll wayland_log_has "$1" || e2e_fail "the program's log never showed: $1"
}

# The id of the xdg_toplevel titled $1, once the program has set that title.
wayland_toplevel_titled()
{
    wayland_wait_for_log "xdg_toplevel@[0-9]+\.set_title\(\"$1\"\)"
    grep -o -E "xdg_toplevel@[0-9]+\.set_title\(\"$1\"\)" "$E2E_WORK/program.log" | tail -n 1 |
        sed -E 's/xdg_toplevel@([0-9]+).*/\1/'
}

# Whether the keyboard entered a surface after the log's line $1.
wayland_keyboard_entered_after()
{
    tail -n +"$(($1 + 1))" "$E2E_WORK/program.log" | grep -q -E 'wl_keyboard@[0-9]+\.enter\('
}

wayland_log_lines() { wc -l <"$E2E_WORK/program.log"; }

# Waits for the window titled $1 to open and take the keyboard; prints its toplevel's id.
wayland_wait_for_window()
{
    local toplevel since
    toplevel=$(wayland_toplevel_titled "$1")
    since=$(grep -n -E "xdg_toplevel@$toplevel\.set_title" "$E2E_WORK/program.log" | tail -n 1 | cut -d: -f1)
    e2e_poll wayland_keyboard_entered_after "$since" ||
        e2e_fail "the window \"$1\" did not get the keyboard"
    echo "$toplevel"
}

wayland_wait_until_destroyed()
{
    wayland_wait_for_log "xdg_toplevel@$1\.destroy\(\)"
}

case "$CASE" in
  native)
    wayland_start_compositor headless --width=1280 --height=1024
    # Qt draws its own frame on weston, inside the surface; without it the surface is the
    # client area alone.
    wayland_start_program WAYLAND_DISPLAY="$WAYLAND_SOCKET" WAYLAND_DEBUG=client \
        QT_WAYLAND_DISABLE_WINDOWDECORATION=1
    toplevel=$(wayland_toplevel_titled "$MAIN_WINDOW_TITLE")
    wayland_wait_for_log "xdg_toplevel@$toplevel\.set_app_id\(\"io\.github\.kro\.ObjImporter\"\)"
    wayland_wait_for_log "set_window_geometry\(0, 0, $MAIN_WINDOW_WIDTH, $MAIN_WINDOW_HEIGHT\)"
    wayland_wait_for_log "create_buffer\(new id wl_buffer@[0-9]+, [0-9]+, $MAIN_WINDOW_WIDTH, $MAIN_WINDOW_HEIGHT,"
    wayland_wait_for_log 'wl_surface@[0-9]+\.attach\(wl_buffer@'
    e2e_program_running || e2e_fail "the program ended after showing its window"
    ! wayland_log_has 'qt\.qpa\.(plugin|xcb)' || e2e_fail "Qt tried another platform first"
    e2e_log "the window is on Wayland: $(grep -o -E 'set_window_geometry\([^)]*\)' "$E2E_WORK/program.log" | tail -n 1)"
    ;;

  xwayland)
    # XWayland's socket goes into a socket folder of the test's own, where it replaces no
    # other server's; the lock files in /tmp and the abstract sockets, which every X server
    # here sees, keep the display numbers apart.
    [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 kro-x11-sockets /tmp/.X11-unix || e2e_fail "cannot mount a socket folder"
    wayland_start_compositor headless --width=1280 --height=1024 --xwayland
    # The only X display in this folder is XWayland's.
    x_socket_listed() { compgen -G '/tmp/.X11-unix/X*' >/dev/null; }
    e2e_poll x_socket_listed || e2e_fail "weston made no X display"
    DISPLAY=":$(basename /tmp/.X11-unix/X* | cut -c2-)"
    export DISPLAY
    e2e_poll e2e_session_display_answers || e2e_fail "XWayland on $DISPLAY does not answer"
    e2e_log "XWayland on $DISPLAY"
    compgen -G "$QT_PLATFORMS/libqwayland-*.so" >/dev/null ||
        e2e_log "Qt's Wayland plugin is missing: X11 is the only way, whatever the program prefers"

    # weston 10 puts the first X window its window manager maps at a place of its own,
    # whatever that asks for: a throwaway window takes that turn.
    xmessage -name first -title first -geometry +0+0 first 2>/dev/null &
    first_pid=$!
    # xmessage names no process on its window: its title alone finds it.
    first_shown() { [ -n "$(xdotool search --all --onlyvisible --name '^first$' 2>/dev/null)" ]; }
    e2e_poll first_shown || e2e_fail "xmessage showed no window"
    kill "$first_pid"
    wait "$first_pid" 2>/dev/null || true

    # A Wayland session as GNOME's or KDE's: both displays, and the session type.
    wayland_start_program DISPLAY="$DISPLAY" WAYLAND_DISPLAY="$WAYLAND_SOCKET" XDG_SESSION_TYPE=wayland
    MAIN_WINDOW=$(e2e_wait_for_window "$MAIN_WINDOW_TITLE")
    e2e_expect_main_window_size
    # weston's window manager puts the corner of a window's frame where the window asks for
    # its client area, whatever its gravity; the frame is a border of 6 pixels and a title
    # bar of 27 inside a shadow, all in the frame's X window around the client.
    readonly FRAME_BORDER=6 TITLE_BAR=27
    frame=$(xwininfo -tree -id "$MAIN_WINDOW" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    # weston may show the window elsewhere first and move it to its place a moment later.
    at_its_place()
    {
        e2e_window_geometry "$frame"
        frame_x=$WINDOW_X frame_y=$WINDOW_Y
        local shadow=$(((WINDOW_WIDTH - MAIN_WINDOW_WIDTH) / 2 - FRAME_BORDER))
        e2e_window_geometry "$MAIN_WINDOW"
        [ $((WINDOW_X - FRAME_BORDER)) -eq 380 ] && [ $((WINDOW_Y - TITLE_BAR)) -eq 165 ] &&
            [ $((WINDOW_X - frame_x)) -eq $((shadow + FRAME_BORDER)) ] &&
            [ $((WINDOW_Y - frame_y)) -eq $((shadow + TITLE_BAR)) ]
    }
    e2e_poll at_its_place ||
        e2e_fail "the client area is at $WINDOW_X,$WINDOW_Y in a frame window at $frame_x,$frame_y:" \
                 "its frame's corner is not at 380,165, or weston's frame is not as this test takes it"
    e2e_log "on XWayland: client area ${WINDOW_WIDTH}x$WINDOW_HEIGHT at $WINDOW_X,$WINDOW_Y, its frame's corner at 380,165"
    e2e_request_close "$MAIN_WINDOW"
    e2e_expect_exit 0
    ;;

  no_display)
    wayland_start_compositor headless --width=1280 --height=1024
    # Qt as it is without Debian's qt6-wayland: its platform plugins less Wayland's.
    without_wayland="$E2E_WORK/platforms-without-wayland"
    mkdir "$without_wayland"
    find "$QT_PLATFORMS" -maxdepth 1 -name '*.so' ! -name 'libqwayland-*' -exec cp {} "$without_wayland/" \;
    hide_wayland_plugin() { mount --bind "$without_wayland" "$QT_PLATFORMS" || e2e_fail "cannot hide Qt's Wayland plugin"; }
    show_wayland_plugin() { umount "$QT_PLATFORMS"; }

    # Each: a name, whether Qt's Wayland plugin is there, and the environment.
    cases=(
        "no desktop|with|XDG_RUNTIME_DIR=$RUNTIME"
        "Wayland-only desktop without the plugin|without|WAYLAND_DISPLAY=$WAYLAND_SOCKET XDG_SESSION_TYPE=wayland"
        "Wayland chosen without the plugin|without|QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$WAYLAND_SOCKET"
        "Wayland display gone|with|WAYLAND_DISPLAY=kro-wayland-gone"
    )
    for entry in "${cases[@]}"; do
        IFS='|' read -r name plugin environment <<<"$entry"
        [ "$plugin" = with ] || hide_wayland_plugin
        # shellcheck disable=SC2086  # the assignments split at spaces
        wayland_start_program $environment
        e2e_poll e2e_program_ended || e2e_fail "$name: the program is still running"
        status=0
        wait "$PROGRAM_PID" || status=$?
        PROGRAM_PID=""
        [ "$plugin" = with ] || show_wayland_plugin
        log="$E2E_WORK/program.log"
        e2e_log "$name: exit code $status, last words: $(tail -n 2 "$log" | tr '\n' ' ')"
        [ "$status" -eq "$NO_DISPLAY_EXIT_CODE" ] ||
            e2e_fail "$name: exit code $status, expected $NO_DISPLAY_EXIT_CODE"
        grep -q -F 'kro-obj-importer: no window can be shown: ' "$log" || e2e_fail "$name: no message of the program's own"
        grep -q -F 'qt6-wayland' "$log" || e2e_fail "$name: the message does not name qt6-wayland"
        ! grep -q -F 'Reinstalling the application' "$log" || e2e_fail "$name: Qt's advice to reinstall came"
    done
    ;;

  save)
    # weston's window inside the Xvfb screen, so the pointer can leave it.
    e2e_start_display
    wayland_start_compositor x11 --use-pixman --width=1024 --height=800
    # weston builds its keymap from the X server's layout names, so the letters beyond ASCII
    # that the X tests put on spare keys never reach it: this folder's name is ASCII.
    model_dir="$E2E_WORK/models"
    mkdir "$model_dir"
    cp "$DATA_DIR/ship.obj" "$model_dir/"
    wayland_start_program WAYLAND_DISPLAY="$WAYLAND_SOCKET" WAYLAND_DEBUG=client
    main=$(wayland_wait_for_window "$MAIN_WINDOW_TITLE")
    e2e_log "the window is up on Wayland as xdg_toplevel@$main"
    # weston's X window takes input once the pointer has left it and come back.
    xdotool mousemove 1200 1000 sleep 0.2 mousemove 500 400
    # The focus starts on "Load .obj".
    xdotool key space
    chooser=$(wayland_wait_for_window "$CHOOSER_TITLE")
    e2e_log "chooser xdg_toplevel@$chooser is open"
    since=$(wayland_log_lines)
    xdotool key --clearmodifiers ctrl+a
    LC_ALL=C.UTF-8 xdotool type --delay 15 "$model_dir/ship.obj"
    xdotool key Return
    wayland_wait_until_destroyed "$chooser"
    e2e_poll wayland_keyboard_entered_after "$since" || e2e_fail "the window did not get the keyboard back"
    # Back on "Load .obj": Tab past the editor to "Save .cfg".
    xdotool key Tab Tab space
    box=$(wayland_wait_for_window "$BOX_CAPTION")
    xdotool key Return
    wayland_wait_until_destroyed "$box"
    e2e_expect_same_file "$model_dir/obj.cfg" "$DATA_DIR/ship_plain.cfg"
    ;;
esac
echo "PASS"
