#!/usr/bin/env bash
# Starts or stops the wine session that the Windows window tests share: one X session
# (tests/support/e2e_session.sh) and one persistent wineserver for the build's wine prefix.
#
# A persistent wineserver matters for more than speed: without one, each wine process
# leaves background processes holding its stdout, and ctest waits for them. And wine's
# desktop process, started with the first program, picks the display every later program
# draws on, so all of them must see the same DISPLAY: this session's.
#
# Usage: wine_session.sh start|stop <session folder>
#   WINEPREFIX must name the prefix (it is made on first use).
set -euo pipefail
action=${1:-}
session=${2:-}
[ -n "$session" ] && [ -n "${WINEPREFIX:-}" ] || { echo "usage: $0 start|stop <session folder>, with WINEPREFIX set" >&2; exit 2; }
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/../support/e2e_session.sh"

stop_session()
{
    wine_stop_server
    e2e_session_stop "$session"
}

case "$action" in
  start)
    mkdir -p "$session" "$WINEPREFIX"
    stop_session  # what an interrupted run left behind
    # Detached: the display outlives this fixture step, for the tests after it.
    e2e_session_start --detach "$session"
    wine_start_server
    echo "wine session on $DISPLAY with prefix $WINEPREFIX"
    ;;
  stop)
    stop_session
    ;;
  *) echo "usage: $0 start|stop <session folder>" >&2; exit 2 ;;
esac
