#!/usr/bin/env bash
# Runs a Windows program under wine on the display of the shared wine session; ctest uses
# it as the emulator of the window tests.
#
# Usage: run_in_wine_session.sh <session folder> <program.exe> [arguments...]
set -euo pipefail
session=$1
shift
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/../support/e2e_session.sh"
e2e_session_join "$session" || { echo "(the wine session's fixture did not run)" >&2; exit 1; }
wine_use_build_dlls
wine_pass_qt_variables
exec wine "$@"
