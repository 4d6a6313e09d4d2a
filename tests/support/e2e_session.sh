# The X session that the tests showing real windows run in: a private Xvfb display, its
# keyboard map, optionally a window manager, and their end. Sourced by
# tests/e2e/e2e_lib.sh (the Linux end-to-end tests, the package test, scripts/screenshot.sh)
# and by the wine session's scripts in tests/windows/; it starts nothing by itself.
#
# A session keeps its display, its log files and the ids of what it started in a folder of
# the caller's, so that another process can join it or end it: the wine session is started
# and stopped by two steps of a ctest fixture, with the tests in between.

# Long enough for a loaded machine or a sanitizer build; a wait that runs out fails the test.
E2E_DEADLINE_SECONDS=${E2E_DEADLINE_SECONDS:-30}
readonly E2E_POLL_INTERVAL=0.05

# The folder the tests keep the models in whose path they type. Many users' folders have
# names beyond ASCII, so the tests' do too; the session puts its letters on the keyboard.
readonly E2E_MODEL_FOLDER_NAME="modèle Ωμέγα 模型"

# Polls `condition...` until it succeeds or the deadline passes; returns 1 on timeout.
e2e_poll()
{
    local deadline=$((SECONDS + E2E_DEADLINE_SECONDS))
    until "$@"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            return 1
        fi
        sleep "$E2E_POLL_INTERVAL"
    done
}

e2e_file_has_content() { [ -s "$1" ]; }

# Skips the test (CTest's SKIP_RETURN_CODE) when the machine lacks the programs a session
# needs or those named; the project's scripts/install-deps.sh test installs them.
e2e_session_require_tools()
{
    local tool missing=()
    # xkbcomp comes with Xvfb, which compiles its keyboard map with it.
    for tool in Xvfb xdpyinfo xkbcomp iconv "$@"; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "SKIP: missing ${missing[*]}" >&2
        exit 77
    fi
}

# Polls `condition...` ($3...); when it does not come true in time, shows the log $1 of the
# program that was to bring it about and says $2.
e2e_session_wait()
{
    local log=$1 failure=$2
    shift 2
    e2e_poll "$@" && return 0
    cat "$log" >&2
    echo "$failure" >&2
    return 1
}

e2e_session_display_answers() { xdpyinfo >/dev/null 2>&1; }

e2e_session_window_manager_running()
{
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Starts a session in <folder> (which must exist) and exports its DISPLAY:
#   --screen WxHxD         the screen's size and depth (1280x1024x24 unless given)
#   --window-manager NAME  a window manager on the display (openbox); none unless given
#   --detach               for a session that outlives its starter: the display runs in a
#                          session of its own, so the starter's end and its terminal's
#                          signals leave it running (such a session has no window manager)
# Returns 1, with what the failing program said, when a step does not come up in time.
e2e_session_start()
{
    local screen=1280x1024x24 manager="" detach=()
    while [ $# -gt 1 ]; do
        case "$1" in
          --screen) screen=$2; shift 2 ;;
          --window-manager) manager=$2; shift 2 ;;
          --detach) detach=(setsid); shift ;;
          *) echo "e2e_session_start: unknown option $1" >&2; return 2 ;;
        esac
    done
    local folder=$1
    if [ -n "$manager" ] && [ ${#detach[@]} -gt 0 ]; then
        echo "e2e_session_start: a detached session has no window manager" >&2
        return 2
    fi
    # A display number of its own (-displayfd), so sessions side by side never share one.
    # -noreset: without it the server resets when its first client leaves, and a client
    # that connects at that moment fails now and then.
    : >"$folder/display-number"
    "${detach[@]}" Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$screen" \
        3>"$folder/display-number" </dev/null >"$folder/xvfb.log" 2>&1 &
    local pid=$!
    echo "$pid Xvfb" >"$folder/xvfb.pid"
    e2e_session_wait "$folder/xvfb.log" "Xvfb did not report a display number" \
        e2e_file_has_content "$folder/display-number" || return 1
    # setsid turns into Xvfb unless it has to fork first: then the id kept above would not
    # be the display's, and the session could not end it.
    if [ "$(ps -o comm= -p "$pid")" != Xvfb ]; then
        echo "the display runs under another process id than the one started ($pid)" >&2
        return 1
    fi
    DISPLAY=":$(tr -d '[:space:]' <"$folder/display-number")"
    export DISPLAY
    unset WAYLAND_DISPLAY XAUTHORITY
    e2e_session_wait "$folder/xvfb.log" "Xvfb on $DISPLAY does not answer" \
        e2e_session_display_answers || return 1
    echo "$DISPLAY" >"$folder/display"
    # Before any program starts: wine takes no letter put on a key after it has started.
    e2e_session_map_letters "$folder" "${TMPDIR:-/tmp}/$E2E_MODEL_FOLDER_NAME" || return 1
    if [ -n "$manager" ]; then
        e2e_session_start_window_manager "$folder" "$manager" || return 1
    fi
}

# Starts window manager $2 and waits until it manages the display (it announces itself on
# the root window).
e2e_session_start_window_manager()
{
    local folder=$1 manager=$2
    case "$manager" in
      openbox) openbox --sm-disable </dev/null >"$folder/wm.log" 2>&1 & ;;
      *) echo "unknown window manager \"$manager\"" >&2; return 1 ;;
    esac
    echo "$! $manager" >"$folder/wm.pid"
    e2e_session_wait "$folder/wm.log" "$manager did not start" \
        e2e_session_window_manager_running || return 1
}

# Puts every letter beyond ASCII in the texts ($2...) that the tests will type on a spare
# key of the display's keyboard map. xdotool types a letter the map lacks by binding it to
# a scratch key for that one press and unbinding it straight after, and wine drops such
# letters.
e2e_session_map_letters()
{
    local folder=$1
    shift
    local letters
    # The code points, one a line: iconv and od read the text whatever the locale.
    letters=$(printf '%s' "$*" | iconv -f UTF-8 -t UTF-32BE | od -An -v -tx1 |
              awk '{ for (i = 1; i <= NF; i++) bytes[++count] = $i }
                   END { for (i = 1; i + 3 <= count; i += 4) {
                             code = bytes[i] bytes[i + 1] bytes[i + 2] bytes[i + 3]
                             if (code <= "0000007f") continue
                             sub(/^0+/, "", code)
                             while (length(code) < 4) code = "0" code
                             print toupper(code) } }' | sort -u) || return 1
    [ -n "$letters" ] || return 0
    xkbcomp -xkb "$DISPLAY" "$folder/keymap.xkb" 2>"$folder/xkbcomp.log" || {
        cat "$folder/xkbcomp.log" >&2; echo "could not read the keyboard map of $DISPLAY" >&2; return 1; }
    # A spare key has a name in the map's keycodes and no symbols. Each takes two letters,
    # the second with Shift, since under wine only the first six spare keys of Xvfb's map
    # type anything at all.
    awk -v letters="$(tr '\n' ' ' <<<"$letters")" '
        /^xkb_keycodes/ { section = "keycodes" }
        /^xkb_types|^xkb_compat/ { section = "" }
        /^xkb_symbols/ { section = "symbols" }
        section == "keycodes" && /^[ \t]*<[^>]+>[ \t]*=[ \t]*[0-9]+;/ {
            name = $0; sub(/^[ \t]*</, "", name); sub(/>.*/, "", name); named[++count] = name
        }
        section == "symbols" && /^[ \t]*key[ \t]+</ {
            name = $0; sub(/^[ \t]*key[ \t]+</, "", name); sub(/>.*/, "", name); bound[name] = 1
        }
        section == "symbols" && /^};/ {
            wanted = split(letters, letter, " "); given = 0
            for (i = 1; i <= count && given < wanted; i++) {
                if (named[i] in bound) continue
                second = given + 2 <= wanted ? ", U" letter[given + 2] : ""
                printf "    key <%s> { type= \"TWO_LEVEL\", symbols[Group1]= [ U%s%s ] };\n",
                       named[i], letter[given + 1], second
                given += 2
            }
            if (given < wanted) { print "too few spare keys for " wanted " letters" > "/dev/stderr"; exit 1 }
            section = ""
        }
        { print }' "$folder/keymap.xkb" >"$folder/keymap-with-letters.xkb" || return 1
    xkbcomp -w 0 "$folder/keymap-with-letters.xkb" "$DISPLAY" 2>"$folder/xkbcomp.log" || {
        cat "$folder/xkbcomp.log" >&2; echo "could not load the letters into the keyboard map of $DISPLAY" >&2; return 1; }
}

# Exports the DISPLAY of the session in <folder>, which another process started.
e2e_session_join()
{
    local folder=$1
    [ -f "$folder/display" ] || { echo "no X session in $folder" >&2; return 1; }
    DISPLAY=$(cat "$folder/display")
    export DISPLAY
    unset WAYLAND_DISPLAY XAUTHORITY
}

# Ends the program whose id and name the file $1 holds, if it is still that program (an id
# left by an interrupted run may belong to another program by now), and waits until it is
# gone. A program this shell started is reaped too.
e2e_session_end_recorded()
{
    local file=$1 pid name
    [ -f "$file" ] || return 0
    read -r pid name <"$file"
    rm -f "$file"
    [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = "$name" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    wait "$pid" 2>/dev/null || true
    e2e_poll e2e_session_gone "$pid" || { echo "$name ($pid) did not end" >&2; return 1; }
}

# A program that ended counts as gone while it waits to be reaped (Z): a detached one's
# new parent may take its time.
e2e_session_gone()
{
    ! kill -0 "$1" 2>/dev/null || [[ "$(ps -o stat= -p "$1" 2>/dev/null)" == Z* ]]
}

# Ends the session in <folder>: its window manager, then its display.
e2e_session_stop()
{
    local folder=$1 status=0
    e2e_session_end_recorded "$folder/wm.pid" || status=1
    e2e_session_end_recorded "$folder/xvfb.pid" || status=1
    rm -f "$folder/display"
    return "$status"
}
