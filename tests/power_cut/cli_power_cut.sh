#!/usr/bin/env bash
# A power cut after every change that kro-obj-script --write makes while it saves, into the
# test file system cut_fs, which keeps what was synced and may keep any part of the rest
# (lossy_disk.h). For a save over an old obj.cfg (another account's, with an unusual mode, an
# ACL and an attribute of the user's) and for a first save, of a small model and of one whose
# script takes many writes:
#
#   1. the save runs once uncut; its changes are counted (N) and every state a cut right after
#      it reported may leave must hold the new script;
#   2. for each k below N, the same save runs again and the power goes after its kth change,
#      killing it; each state the disk may have kept (every one where they are few, a fixed
#      draw of them where they are many) is mounted again and must hold the old obj.cfg or
#      the new one byte for byte, with the old file's mode, owner, group, ACL and attributes
#      (no obj.cfg only where there was none), the model untouched, and nothing else but the
#      save's own hidden temporary files;
#   3. on each of those disks the next save must go through and leave only the model and its
#      obj.cfg behind, but for a temporary file already given the old file's owner, which is
#      not the saver's to remove.
#
# The write in place (a folder that takes no new file) promises less than all or nothing:
# its sweep holds it to the rest (whole once it reported, the file's attributes, nothing
# else left) and tells what the cuts in the middle left of the bytes.
#
# Usage: cli_power_cut.sh [--planted WHAT PRELOAD] <cut_fs> <kro-obj-script> <ship.obj>
#        cli_power_cut.sh --without WHAT
# With --planted the save runs with a fault the fault library plants (KRO_FAULT_PLANTED=WHAT,
# the library and what must load ahead of it in PRELOAD, for the saving process alone) and
# the sweep must catch it: it passes only if the cut point where that fault shows fails.
# What the test needs and does not find here (--without: what the build lacked) skips it,
# or fails it where the environment variable CI is set, so that it cannot vanish from CI.
set -euo pipefail

missing() {
  if [ -n "${CI+set}" ]; then
    echo "FAIL: CI is set, and the power-cut test cannot run without $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

planted=""
preload=""
case "${1:-}" in
--without) missing "$2" ;;
--planted)
  planted=$2
  preload=$3
  shift 3
  ;;
esac
CUT_FS=$1
CLI=$2
SHIP=$3

[ -c /dev/fuse ] || missing "/dev/fuse: the kernel offers no FUSE here"
command -v fusermount3 >/dev/null 2>&1 || missing "fusermount3 (Debian's fuse3)"
[ "$(id -u)" -eq 0 ] || missing "root: the test mounts its file system as root"

# States drawn at a cut point whose states are more: each is mounted and saved into.
STATES=12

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

fs_options=()  # the case's own, for every mount

# Serves SEED on the mount point until unmount_fs; the disk it leaves goes to SURVIVORS.
mount_fs() {  # seed survivors log [cut-after]
  "$CUT_FS" --from "$1" --survivors "$2" --log "$3" --states "$STATES" ${4:+--cut-after "$4"} \
    ${fs_options[@]+"${fs_options[@]}"} "$mnt" &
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
    save_said=$(KRO_FAULT_PLANTED=$planted LD_PRELOAD=$preload "$CLI" --write "${@:2}" "$mnt/$1" 2>&1) ||
      save_status=$?
  else
    save_said=$("$CLI" --write "${@:2}" "$mnt/$1" 2>&1) || save_status=$?
  fi
}

# The changes a log lists, the temporary file's random digits set aside.
changes() {  # log
  grep -v '^cut after ' "$1" | sed -E 's/\.obj\.cfg\.[0-9]+\.tmp/.obj.cfg.N.tmp/g'
}

# A file's mode, owner and group, then each extended attribute (the ACL among them) in hex.
attributes_of() {  # file
  python3 - "$1" <<'EOF'
import os, sys
path = sys.argv[1]
status = os.lstat(path)
print("%o %d %d" % (status.st_mode & 0o7777, status.st_uid, status.st_gid))
for name in sorted(os.listxattr(path, follow_symlinks=False)):
    print(name, os.getxattr(path, name, follow_symlinks=False).hex())
EOF
}

# All a save must carry over: an unusual mode, another account as owner and group, an ACL
# with a named entry (the account daemon may read) and an attribute of the user's.
give_old_attributes() {  # file
  python3 - "$1" <<'EOF'
import os, struct, sys
path = sys.argv[1]
os.chown(path, 65534, 100)
entries = [(0x01, 6, 0xFFFFFFFF), (0x02, 4, 1), (0x04, 4, 0xFFFFFFFF), (0x10, 4, 0xFFFFFFFF),
           (0x20, 0, 0xFFFFFFFF)]
acl = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)
os.setxattr(path, "system.posix_acl_access", acl)
os.setxattr(path, "user.kro.origin", b"kept by every save")
os.chmod(path, 0o640)
EOF
}

# Names in FOLDER other than the model and obj.cfg, one a line.
others() {  # folder model-name
  find "$1" -mindepth 1 -maxdepth 1 ! -name "$2" ! -name obj.cfg -printf '%f\n' | sort
}

# A disk a cut left: the old obj.cfg or the new one, whole and with the old one's attributes;
# nothing else of the save's but its hidden temporary files; then the next save there leaves
# only the model and obj.cfg, and the temporary files of another account's it may not remove.
check_disk() {  # disk case-folder model-name what must-be-new
  local disk=$1 case=$2 model=$3 what=$4 must_be_new=$5
  cmp -s "$disk/$model" "$case/seed/$model" || fail "$what: the model changed"
  if [ ! -e "$disk/obj.cfg" ]; then
    [ ! -e "$case/seed/obj.cfg" ] || fail "$what: obj.cfg is gone"
    [ "$must_be_new" = no ] || fail "$what: the saved obj.cfg is gone"
  elif cmp -s "$disk/obj.cfg" "$case/new"; then
    [ "$must_be_new" = yes ] || in_place_new=$((in_place_new + 1))
  elif [ "$must_be_new" = yes ]; then
    fail "$what: obj.cfg is not the script saved ($(stat -c %s "$disk/obj.cfg") bytes)"
  elif cmp -s "$disk/obj.cfg" "$case/seed/obj.cfg" 2>/dev/null; then
    in_place_old=$((in_place_old + 1))
  elif [ "$in_place" = yes ]; then
    in_place_torn+=("$(stat -c %s "$disk/obj.cfg")")
  else
    fail "$what: obj.cfg is neither the old script nor the new ($(stat -c %s "$disk/obj.cfg") bytes)"
  fi
  if [ -e "$disk/obj.cfg" ] && [ "$(attributes_of "$disk/obj.cfg")" != "$(cat "$case/attributes")" ]; then
    fail "$what: obj.cfg has not the old file's mode, owner, group, ACL and attributes:" \
      "$(attributes_of "$disk/obj.cfg" | tr '\n' ' ')instead of $(tr '\n' ' ' <"$case/attributes")"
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
  while IFS= read -r name; do
    if [[ "$name" =~ ^\.obj\.cfg\.[0-9]+\.tmp$ ]] && [ -e "$disk/$name" ] &&
      [ "$(stat -c %u "$disk/$name")" != 0 ]; then
      others_leftovers=$((others_leftovers + 1))
    else
      fail "$what: the next save left $name"
    fi
  done < <(others "$mnt" "$model")
  cmp -s "$mnt/obj.cfg" "$case/next" || fail "$what: the next save did not write its script"
  unmount_fs
  disks=$((disks + 1))
}

# Every disk under SURVIVORS, each checked; LOG tells whether they were all or a draw.
check_disks() {  # survivors log case-folder model-name what must-be-new
  local found=0 disk
  grep -q '^cut after .*, sampled$' "$2" && sampled=$((sampled + 1))
  for disk in "$1"/*/; do
    [ -d "$disk" ] || continue
    found=$((found + 1))
    check_disk "${disk%/}" "$3" "$4" "$5, disk $(basename "$disk")" "$6"
  done
  [ "$found" -gt 0 ] || fail "$5: the cut left no disk"
}

sweep() {  # case-name model-file old-script-or-empty [in-place]
  local name=$1 model_file=$2 old=$3
  local case=$work/$name model
  in_place=no
  fs_options=()
  if [ "${4:-}" = in-place ]; then
    in_place=yes
    fs_options=(--refuse-new-files)
  fi
  in_place_old=0 in_place_new=0 in_place_torn=()
  model=$(basename "$model_file")
  mkdir -p "$case/seed"
  cp "$model_file" "$case/seed/"
  if [ -n "$old" ]; then
    printf '%s' "$old" >"$case/seed/obj.cfg"
    give_old_attributes "$case/seed/obj.cfg"
    attributes_of "$case/seed/obj.cfg" >"$case/attributes"
  else
    echo "644 0 0" >"$case/attributes"
  fi
  "$CLI" --bump-map "$model_file" >"$case/new"
  "$CLI" "$model_file" >"$case/next"

  local disks_before=$disks
  mount_fs "$case/seed" "$case/end" "$case/changes"
  save "$model" --bump-map
  unmount_fs
  [ "$save_status" -eq 0 ] || { fail "$name: the uncut save failed ($save_status): $save_said"; return; }
  local n
  n=$(changes "$case/changes" | wc -l)
  check_disks "$case/end" "$case/changes" "$case" "$model" "$name, cut after the save reported" yes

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
    check_disks "$case/cut-$k" "$case/changes-$k" "$case" "$model" "$what" no
  done
  echo "$name: $((n + 1)) cut points, $((disks - disks_before)) disks checked"
  if [ "$in_place" = yes ]; then
    echo "$name: a cut in the middle of the write in place left the old script on" \
      "$in_place_old disks, the new one on $in_place_new and a torn file on" \
      "${#in_place_torn[@]} (sizes in bytes: $(printf '%s\n' ${in_place_torn[@]+"${in_place_torn[@]}"} | sort -n | uniq -c | awk '{printf "%s%s x%s", sep, $2, $1; sep=", "}'))"
  fi
  cuts=$((cuts + n + 1))
}

# cut_fs itself: an open with O_TRUNC (which the kernel hands over whole) cuts the file short,
# is logged, and is a change the power can be cut at.
check_open_truncates() {
  local seed=$work/truncating
  mkdir -p "$seed/seed"
  printf 'old old old old old\n' >"$seed/seed/file"
  mount_fs "$seed/seed" "$seed/end" "$seed/log"
  printf 'new\n' >"$mnt/file"
  [ "$(cat "$mnt/file")" = new ] || fail "cut_fs: an open with O_TRUNC left $(stat -c %s "$mnt/file") bytes, not 4"
  unmount_fs
  [ "$(changes "$seed/log" | head -n 1)" = "open O_TRUNC file" ] ||
    fail "cut_fs: the open with O_TRUNC was logged as: $(changes "$seed/log" | head -n 1)"
  mount_fs "$seed/seed" "$seed/cut" "$seed/cut.log" 0
  { (printf 'new\n' >"$mnt/file"); } 2>/dev/null && fail "cut_fs: the cut did not stop the open with O_TRUNC"
  unmount_fs
  cmp -s "$seed/cut/0/file" "$seed/seed/file" || fail "cut_fs: a cut before the open with O_TRUNC changed the file"
}

# A model whose script goes out in many writes.
big=$work/big.obj
{
  echo "# many groups"
  for ((i = 0; i < 6000; i++)); do printf 'g group_%05d with a longer name\nv 1 2 3\n' "$i"; done
} >"$big"

cuts=0
disks=0
sampled=0
others_leftovers=0
[ -n "$planted" ] || check_open_truncates
old_script=$'objload "old.obj"\r\n\r\nmdlscale 100\r\n'
sweep over_old_script "$SHIP" "$old_script"
sweep first_save "$SHIP" ""
sweep over_old_script_many_writes "$big" "$old_script"
sweep first_save_many_writes "$big" ""
sweep in_place "$SHIP" "$old_script" in-place
sweep in_place_many_writes "$big" "$old_script" in-place
echo "$cuts cut points in all, $disks disks checked: every state a cut may leave at" \
  "$((cuts - sampled)) cut points, $STATES drawn with a fixed seed at each of the other $sampled;" \
  "$others_leftovers disks kept a temporary file already given the old file's owner, which no later save removes"

# Where each planted fault must show: after the save reported, on the disk that keeps only
# what was synced, for a missing sync; between the rename and the file's late sync, or between
# the cut to nothing and the first write of a save in place, on a disk that kept the change.
if [ -n "$planted" ]; then
  case "$planted" in
  file-skipped) caught="cut after the save reported, disk 0: obj.cfg is not the script saved" ;;
  folder-skipped) caught="cut after the save reported, disk 0: " ;;
  file-after-rename) caught="\(fsync obj.cfg not made\), disk [0-9]+: obj.cfg is neither" ;;
  in-place) caught="\(write obj.cfg 0 [0-9]+ not made\), disk [0-9]+: obj.cfg is neither" ;;
  *) echo "unknown planted fault: $planted"; exit 2 ;;
  esac
  first=$(grep -E -m 1 "$caught" "$work/failures" 2>/dev/null) ||
    { echo "FAIL: the save with $planted was not caught at: $caught"; exit 1; }
  echo "PASS: the save with $planted was caught ($failures failed checks), first at: $first"
  exit 0
fi
[ "$failures" -eq 0 ] || { echo "$failures failed checks"; exit 1; }
echo PASS
