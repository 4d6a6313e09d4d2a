#!/usr/bin/env bash
# Renders docs/window.png: the main window after loading the sample ship model with
# "Bump Map" ticked, driven through the real chooser on a private Xvfb display exactly as
# the end-to-end tests drive it. Needs Xvfb, xdotool, x11-utils and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cmake --preset release >/dev/null
cmake --build --preset release --target kro-obj-importer >/dev/null

source "$root/tests/e2e/e2e_lib.sh"
e2e_require_tools import convert compare
e2e_make_work_folder
e2e_start_display

model_dir="$E2E_WORK/model"
mkdir "$model_dir"
cp "$root/tests/convert/data/ship.obj" "$model_dir/ship.obj"

e2e_start_program "$root/build/release/app/kro-obj-importer"
e2e_click_bump_map
e2e_load_model "$model_dir/ship.obj"

# The editor repaints after the chooser has gone; take the picture once the editor shows
# text and two captures in a row agree.
shot="$E2E_WORK/shot.png"
previous="$E2E_WORK/previous.png"
window_settled()
{
    import -window "$MAIN_WINDOW" "png:$shot" 2>/dev/null || return 1
    local darkest
    darkest=$(convert "$shot" -crop 536x354+8+8 +repage -colorspace Gray -format '%[fx:minima]' info:)
    local settled=1
    if awk -v v="$darkest" 'BEGIN { exit !(v < 0.5) }' && [ -f "$previous" ] \
        && [ "$(compare -metric AE "$shot" "$previous" null: 2>&1 || true)" = "0" ]; then
        settled=0
    fi
    cp "$shot" "$previous"
    return "$settled"
}
e2e_poll window_settled || e2e_fail "the window did not settle on a loaded script"

mkdir -p docs
cp "$shot" docs/window.png
echo "wrote docs/window.png ($(identify -format '%wx%h' docs/window.png))"
