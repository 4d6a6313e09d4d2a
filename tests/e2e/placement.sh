#!/usr/bin/env bash
# Where the window opens: at its layout's place when that fits on the screen, else moved
# just enough that the whole window, frame included, is on the screen, at its full size.
#
# Usage: placement.sh <program> <data folder> <close-request helper> fits|small|scaled
#   fits    a 1280x1024 screen: the client area exactly at 380,165.
#   small   an 800x600 screen, too narrow for the layout's place.
#   scaled  QT_SCALE_FACTOR=2 on a 1280x1024 screen: twice the size, so too large for its place.

source "$(dirname "$0")/e2e_lib.sh"
case "${4:-}" in
  fits) ;;
  small) E2E_SCREEN=800x600x24 ;;
  scaled) export QT_SCALE_FACTOR=2 ;;
  *) echo "usage: $0 <program> <data folder> <close-request helper> fits|small|scaled" >&2; exit 2 ;;
esac
e2e_init "$@"

read -r screen_width screen_height < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
e2e_start_program "$PROGRAM"

# The frame a window manager put around the window: left, right, top, bottom.
frame_extents()
{
    local extents
    extents=$(xprop -id "$MAIN_WINDOW" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')
    echo "${extents:-0 0 0 0}"
}

# The window manager may move the window once more as it frames it: poll until it is on
# the screen as a whole.
frame_on_screen()
{
    local left right top bottom
    read -r left right top bottom < <(frame_extents)
    e2e_window_geometry "$MAIN_WINDOW"
    [ $((WINDOW_X - left)) -ge 0 ] && [ $((WINDOW_Y - top)) -ge 0 ] &&
        [ $((WINDOW_X + WINDOW_WIDTH + right)) -le "$screen_width" ] &&
        [ $((WINDOW_Y + WINDOW_HEIGHT + bottom)) -le "$screen_height" ]
}
if ! e2e_poll frame_on_screen; then
    e2e_fail "the window ($WINDOW_WIDTH x $WINDOW_HEIGHT at $WINDOW_X,$WINDOW_Y, frame $(frame_extents))" \
             "is not wholly on the ${screen_width}x${screen_height} screen"
fi
e2e_log "client area ${WINDOW_WIDTH}x${WINDOW_HEIGHT} at $WINDOW_X,$WINDOW_Y, frame $(frame_extents)"
if [ "$4" = fits ] && { [ "$WINDOW_X" -ne 380 ] || [ "$WINDOW_Y" -ne 165 ]; }; then
    e2e_fail "the window fits at its place but opened at $WINDOW_X,$WINDOW_Y"
fi

e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0
echo "PASS"
