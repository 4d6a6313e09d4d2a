#!/usr/bin/env bash
# A power cut after every change that kro-obj-script --write makes while it saves, into the
# test file system cut_fs, which keeps only what was synced (lossy_disk.h). For a save over
# an old obj.cfg and for a first save, of a small model and of one whose script takes many
# writes:
#
#   1. the save runs once uncut; its changes are counted (N) and it must be kept whole by a
#      cut right after it reported;
#   2. for each k below N, the same save runs again and the power goes after its kth
#      change, killing it; each state the disk may have kept is mounted again and must hold
#      the old obj.cfg or the new one byte for byte, with the old file's mode (no obj.cfg
#      only where there was none), the model untouched, and nothing else but the save's
#      own hidden temporary files;
#   3. on each of those disks the next save must go through and leave only the model and
#      its obj.cfg behind.
#
# The write in place (a folder that takes no new file) is left out: it promises less than
# all or nothing, and is tested on its own in tests/faults.
#
# Usage: cli_power_cut.sh [--planted WHAT PRELOAD] <cut_fs> <kro-obj-script> <ship.obj>
# With --planted the save runs with a sync fault of the fault library's (KRO_FAULT_SYNCS=WHAT,
# the library and what must load ahead of it in PRELOAD, for the saving process alone) and
# the sweep must catch it: it passes only if some cut point fails.
set -euo pipefail

planted=""
preload=""
if [ "${1:-}" = --planted ]; then
  planted=$2
  preload=$3
  shift 3
fi
CUT_FS=$1
CLI=$2
SHIP=$3

skip() {
  echo "SKIP: $*"
  exit 77
}
[ -e /dev/fuse ] || skip "no /dev/fuse: the kernel has no FUSE here"
command -v fusermount3 >/dev/null 2>&1 || skip "no fusermount3 (Debian's fuse3)"
[ "$(id -u)" -eq 0 ] || skip "the test mounts its file system as root"

work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
fs_pid=""
cleanup() {
  if [ -n "$fs_pid" ]; then
    fusermount3 -u -z "$mnt" 2>/dev/null || true
    wait "$fs_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
umask 022

failures=0
fail() {
  echo "FAIL: $*" | tee -a "$work/failures"
  failures=$((failures + 1))
}

mounted() { mountpoint -q "$mnt"; }

# Serves SEED on the mount point until unmount_fs; the disk it leaves goes to SURVIVORS.
mount_fs() {  # seed survivors log [cut-after]
  "$CUT_FS" --from "$1" --survivors "$2" --log "$3" ${4:+--cut-after "$4"} "$mnt" &
  fs_pid=$!
  local tries=0
  until mounted; do
    kill -0 "$fs_pid" 2>/dev/null || { echo "cut_fs did not start"; exit 1; }
    tries=$((tries + 1))
    [ "$tries" -lt 500 ] || { echo "cut_fs did not mount in 10 s"; exit 1; }
    sleep 0.02
  done
}

unmount_fs() {
  fusermount3 -u "$mnt"
  local status=0
  wait "$fs_pid" || status=$?
  fs_pid=""
  [ "$status" -eq 0 ] || { echo "cut_fs ended with exit code $status"; exit 1; }
}

# Runs the save of the model on the mount point; sets save_status and save_said.
save() {  # model-name [--bump-map]
  save_status=0
  if [ -n "$planted" ]; then
    save_said=$(KRO_FAULT_SYNCS=$planted LD_PRELOAD=$preload "$CLI" --write "${@:2}" "$mnt/$1" 2>&1) ||
      save_status=$?
  else
    save_said=$("$CLI" --write "${@:2}" "$mnt/$1" 2>&1) || save_status=$?
  fi
}

# The changes a log lists, the temporary file's random digits set aside.
changes() {  # log
  grep -v '^cut after ' "$1" | sed -E 's/\.obj\.cfg\.[0-9]+\.tmp/.obj.cfg.N.tmp/g'
}

mode_of() { stat -c %a "$1"; }

# Names in FOLDER other than the model and obj.cfg, one a line.
others() {  # folder model-name
  find "$1" -mindepth 1 -maxdepth 1 ! -name "$2" ! -name obj.cfg -printf '%f\n' | sort
}

# A disk a cut left: the old obj.cfg or the new one, whole; nothing else of the save's but
# its hidden temporary files; then the next save there leaves only the model and obj.cfg.
check_disk() {  # disk case-folder model-name what must-be-new
  local disk=$1 case=$2 model=$3 what=$4 must_be_new=$5
  cmp -s "$disk/$model" "$case/seed/$model" || fail "$what: the model changed"
  if [ ! -e "$disk/obj.cfg" ]; then
    [ ! -e "$case/seed/obj.cfg" ] || fail "$what: obj.cfg is gone"
    [ "$must_be_new" = no ] || fail "$what: the saved obj.cfg is gone"
  elif cmp -s "$disk/obj.cfg" "$case/new"; then
    [ "$(mode_of "$disk/obj.cfg")" = "$(cat "$case/mode")" ] ||
      fail "$what: the new obj.cfg has mode $(mode_of "$disk/obj.cfg"), not $(cat "$case/mode")"
  elif [ "$must_be_new" = yes ]; then
    fail "$what: obj.cfg is not the script saved ($(stat -c %s "$disk/obj.cfg") bytes)"
  elif ! cmp -s "$disk/obj.cfg" "$case/seed/obj.cfg" 2>/dev/null; then
    fail "$what: obj.cfg is neither the old script nor the new ($(stat -c %s "$disk/obj.cfg") bytes)"
  fi
  local name
  while IFS= read -r name; do
    [[ "$name" =~ ^\.obj\.cfg\.[0-9]+\.tmp$ ]] || fail "$what: $name is on the disk"
  done < <(others "$disk" "$model")

  mount_fs "$disk" "$disk.next" "$disk.next.log"
  local saved=$planted
  planted=""
  save "$model"
  planted=$saved
  [ "$save_status" -eq 0 ] || fail "$what: the next save failed ($save_status): $save_said"
  [ -z "$(others "$mnt" "$model")" ] || fail "$what: the next save left $(others "$mnt" "$model" | tr '\n' ' ')"
  cmp -s "$mnt/obj.cfg" "$case/next" || fail "$what: the next save did not write its script"
  unmount_fs
  disks=$((disks + 1))
}

# Every disk under SURVIVORS, each checked.
check_disks() {  # survivors case-folder model-name what must-be-new
  local found=0 disk
  for disk in "$1"/*/; do
    [ -d "$disk" ] || continue
    found=$((found + 1))
    check_disk "${disk%/}" "$2" "$3" "$4, disk $(basename "$disk")" "$5"
  done
  [ "$found" -gt 0 ] || fail "$4: the cut left no disk"
}

sweep() {  # case-name model-file old-script-or-empty
  local name=$1 model_file=$2 old=$3
  local case=$work/$name model
  model=$(basename "$model_file")
  mkdir -p "$case/seed"
  cp "$model_file" "$case/seed/"
  if [ -n "$old" ]; then
    printf '%s' "$old" >"$case/seed/obj.cfg"
    chmod 640 "$case/seed/obj.cfg"  # unusual, so a replacement that drops it shows
    echo 640 >"$case/mode"
  else
    echo 644 >"$case/mode"
  fi
  "$CLI" --bump-map "$model_file" >"$case/new"
  "$CLI" "$model_file" >"$case/next"

  mount_fs "$case/seed" "$case/end" "$case/changes"
  save "$model" --bump-map
  unmount_fs
  [ "$save_status" -eq 0 ] || { fail "$name: the uncut save failed ($save_status): $save_said"; return; }
  local n
  n=$(changes "$case/changes" | wc -l)
  check_disks "$case/end" "$case" "$model" "$name, cut after the save reported" yes

  local k
  for ((k = 0; k < n; k++)); do
    mount_fs "$case/seed" "$case/cut-$k" "$case/changes-$k" "$k"
    save "$model" --bump-map
    unmount_fs
    local what="$name, cut after $k of $n changes ($(changes "$case/changes" | sed -n "$((k + 1))p") not made)"
    # SIGKILL: the cut came in the middle of the save, as planned.
    [ "$save_status" -eq 137 ] || fail "$what: the save was not cut short ($save_status): $save_said"
    [ "$(changes "$case/changes-$k")" = "$(changes "$case/changes" | head -n "$k")" ] ||
      fail "$what: the save changed other things than in the uncut run"
    check_disks "$case/cut-$k" "$case" "$model" "$what" no
  done
  echo "$name: $((n + 1)) cut points, $disks disks checked so far"
  cuts=$((cuts + n + 1))
}

# A model whose script goes out in many writes.
big=$work/big.obj
{
  echo "# many groups"
  for ((i = 0; i < 6000; i++)); do printf 'g group_%05d with a longer name\nv 1 2 3\n' "$i"; done
} >"$big"

cuts=0
disks=0
old_script=$'objload "old.obj"\r\n\r\nmdlscale 100\r\n'
sweep over_old_script "$SHIP" "$old_script"
sweep first_save "$SHIP" ""
sweep over_old_script_many_writes "$big" "$old_script"
sweep first_save_many_writes "$big" ""
echo "$cuts cut points in all, $disks disks checked"

# Where each planted fault must show: after the save reported, on the disk that keeps only what
# was synced, for a missing sync; between the rename and the file's late sync, on a disk that
# kept the rename.
if [ -n "$planted" ]; then
  case "$planted" in
  file-skipped) caught="cut after the save reported, disk 0: obj.cfg is not the script saved" ;;
  folder-skipped) caught="cut after the save reported, disk 0: " ;;
  file-after-rename) caught="\(fsync obj.cfg not made\), disk [0-9]+: obj.cfg is neither" ;;
  *) echo "unknown planted fault: $planted"; exit 2 ;;
  esac
  grep -qE "$caught" "$work/failures" 2>/dev/null ||
    { echo "FAIL: the save with $planted was not caught at: $caught"; exit 1; }
  echo "PASS: the save with $planted was caught ($failures failed checks)"
  exit 0
fi
[ "$failures" -eq 0 ] || { echo "$failures failed checks"; exit 1; }
echo PASS
