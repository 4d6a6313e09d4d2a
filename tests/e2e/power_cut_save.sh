#!/usr/bin/env bash
# The window's save, then a power cut: the model lies in a folder of the test file system
# cut_fs (tests/power_cut), which keeps only what was synced. A user loads it with "Bump
# Map" ticked and saves over an old obj.cfg with one click; while the confirmation is up the
# power goes. Every state the disk may have kept must hold the new script byte for byte,
# with the old file's mode, and nothing else of the save's.
#
# Usage: power_cut_save.sh <program> <data folder> <close-request helper> <cut_fs>

source "$(dirname "$0")/e2e_lib.sh"
e2e_init "$@"
CUT_FS=$4

# As the power-cut sweeps do: what the test needs and does not find skips it, or fails it
# where the environment variable CI is set, so that it cannot vanish from CI.
missing() {
  [ -z "${CI+set}" ] || e2e_fail "CI is set, and the power-cut test cannot run without $*"
  echo "SKIP: $*"
  exit 77
}
[ -c /dev/fuse ] || missing "/dev/fuse: the kernel offers no FUSE here"
command -v fusermount3 >/dev/null 2>&1 || missing "fusermount3 (Debian's fuse3)"
[ "$(id -u)" -eq 0 ] || missing "root: the test mounts its file system as root"

seed="$E2E_WORK/seed"
mkdir "$seed"
cp "$DATA_DIR/ship.obj" "$seed/"
cp "$DATA_DIR/ship_plain.cfg" "$seed/obj.cfg"
chmod 640 "$seed/obj.cfg"

# The mount point has the name of the tests' model folder, so the typed path goes beyond ASCII.
model_dir="$E2E_WORK/$E2E_MODEL_FOLDER_NAME"
mkdir "$model_dir"
"$CUT_FS" --from "$seed" --survivors "$E2E_WORK/survivors" --log "$E2E_WORK/changes" "$model_dir" &
fs_pid=$!
E2E_HELPER_PIDS+=("$fs_pid")
e2e_poll mountpoint -q "$model_dir" || e2e_fail "cut_fs did not mount $model_dir"

e2e_start_program "$PROGRAM"
e2e_click_bump_map
e2e_load_model "$model_dir/ship.obj"
e2e_wait_for_focus "$MAIN_WINDOW"
e2e_click_save
box=$(e2e_wait_for_box)
e2e_log "confirmation box $box is up: the power goes"
kill -USR1 "$fs_pid"
e2e_poll grep -q '^cut after ' "$E2E_WORK/changes" || e2e_fail "cut_fs did not cut the power"
xdotool key Return
e2e_wait_until_gone "$BOX_CAPTION"
e2e_request_close "$MAIN_WINDOW"
e2e_expect_exit 0

fusermount3 -u "$model_dir"
wait "$fs_pid" || e2e_fail "cut_fs ended with a failure"
e2e_log "the save's changes: $(grep -v '^cut after ' "$E2E_WORK/changes" | cut -d' ' -f1 | tr '\n' ' ')"
grep -q '^rename \.obj\.cfg\.[0-9]*\.tmp obj\.cfg$' "$E2E_WORK/changes" ||
    e2e_fail "the save did not go through cut_fs as a replacement"

disks=0
for disk in "$E2E_WORK"/survivors/*/; do
    e2e_expect_same_file "$disk/obj.cfg" "$DATA_DIR/ship_bump_map.cfg"
    [ "$(stat -c %a "$disk/obj.cfg")" = 640 ] || e2e_fail "$disk: obj.cfg lost its mode"
    cmp -s "$disk/ship.obj" "$DATA_DIR/ship.obj" || e2e_fail "$disk: the model changed"
    others=$(find "$disk" -mindepth 1 ! -name ship.obj ! -name obj.cfg)
    [ -z "$others" ] || e2e_fail "the cut kept other files: $others"
    disks=$((disks + 1))
done
[ "$disks" -gt 0 ] || e2e_fail "the cut left no disk"
e2e_log "$disks disks checked"
echo "PASS"
