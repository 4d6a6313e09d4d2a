#!/usr/bin/env bash
# Runs the real kro-obj-script process over a table of command lines and checks, byte for
# byte, what it prints on each stream and its exit code.
#
# Usage: cli_test.sh [--wine WINE] output|write|failures <program> <data folder> <version>
#                    [window_save]
# With --wine the program is a Windows one, run through WINE and given Windows paths.
set -euo pipefail

wine=()
if [ "${1:-}" = --wine ]; then
  wine=("$2")
  shift 2
fi
group=$1
CLI=$2
DATA=$3
VERSION=$4
WINDOW_SAVE=${5:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

run() {
  "${wine[@]}" "$CLI" "$@"
}

on_windows() {
  [ "${#wine[@]}" -ne 0 ]
}

# A path the program takes as absolute: Z:\... under wine, where "/" is drive Z:.
native() {
  if on_windows; then winepath -w "$1"; else printf '%s\n' "$1"; fi
}

# The saved script's path as the program reports it: the model's folder as given, then the name.
saved_as() {
  if on_windows; then printf '%s\\obj.cfg' "$(native "$1")"; else printf '%s/obj.cfg' "$1"; fi
}

# No file permission stops root, so there the cases that need a refusal run as "nobody"
# (through setpriv, in "${as_nobody[@]}"); false where they cannot run at all.
can_refuse_by_permission() {
  as_nobody=()
  [ "$(id -u)" -ne 0 ] && return 0
  command -v setpriv >/dev/null || return 1
  as_nobody=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
  chmod 755 "$work"
}

skip() {
  echo "skip: $*"
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A file holding exactly the bytes printf makes of its arguments.
bytes() {
  local file=$1
  shift
  printf "$@" >"$file"
}

# Prints "ok: NAME" when no check has failed since the count of failures was BEFORE.
ok_unless_failed() {  # name before
  [ "$failures" -ne "$2" ] || echo "ok: $1"
}

# The golden script GOLDEN (of ship.obj) as the script of a copy named NAME: the golden's
# first line is its load line, which names the model; the rest does not depend on the name.
script_of_copy() {  # name golden
  local load
  IFS= read -r load <"$2"
  case "$load" in
  *'"ship.obj"'*) ;;
  *) echo "the first line of $2 is not the load line of ship.obj: $load" >&2; exit 1 ;;
  esac
  printf '%s"%s"%s\n' "${load%%\"ship.obj\"*}" "$1" "${load#*\"ship.obj\"}"
  tail -n +2 "$2"
}

same_file() {  # what got expected
  if ! cmp -s "$2" "$3"; then
    fail "$1: the bytes differ"
    echo "--- got:"; od -c "$2" | head -20
    echo "--- expected:"; od -c "$3" | head -20
  fi
}

# case NAME RC STDOUT STDERR ARGS...: STDOUT is a file of the expected bytes, STDERR the
# expected text (a line break is added to every message).
case_() {
  local name=$1 want_rc=$2 want_out=$3 want_err=$4
  shift 4
  local rc=0 before=$failures
  run "$@" >out 2>err || rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "$name: exit code $rc, expected $want_rc"
  same_file "$name: standard output" out "$want_out"
  if [ -n "$want_err" ]; then printf '%s\n' "$want_err" >want_err; else : >want_err; fi
  same_file "$name: standard error" err want_err
  ok_unless_failed "$name" "$before"
}

: >empty
plain=$DATA/ship_plain.cfg
bump=$DATA/ship_bump_map.cfg
cp "$DATA/ship.obj" ship.obj
usage_hint="Try 'kro-obj-script --help' for more information."
# Every message on standard error starts with the program's name.
me="kro-obj-script: "
# Names no single-byte code page holds, so only a program that takes its arguments as
# Unicode finds them.
unicode_dir="ü-船"
unicode_model="модель.obj"
mkdir "$unicode_dir"
cp ship.obj "$unicode_dir/$unicode_model"
script_of_copy "$unicode_model" "$plain" >unicode_script

case "$group" in
output)
  case_ "plain script" 0 "$plain" "" ship.obj
  case_ "bump map, the option after the model" 0 "$bump" "" ship.obj --bump-map
  case_ "full path" 0 "$plain" "" "$(native "$work/ship.obj")"
  cat "$bump" "$bump" >two
  case_ "two models, one script after the other" 0 two "" --bump-map ship.obj "$(native "$work/ship.obj")"
  case_ "non-ASCII folder and name" 0 unicode_script "" "$unicode_dir/$unicode_model"

  cp ship.obj ./-ship.obj
  script_of_copy -ship.obj "$plain" >dash
  case_ "a model named with a leading dash after --" 0 dash "" -- -ship.obj

  # As GNU programs give it, with the licence, which help2man puts in the man page.
  bytes version '%s\n' "kro-obj-script $VERSION" \
    "Copyright (C) 2026 the KRO Obj Importer developers." "License: MIT." \
    "This is free software: you are free to change and redistribute it." \
    "There is NO WARRANTY, to the extent permitted by law."
  case_ "version" 0 version "" --version
  before=$failures
  run --help >help || fail "help: exit code $?"
  head -n 1 help | grep -qx 'Usage: kro-obj-script \[OPTION\]... MODEL...' || fail "help: no usage line"
  for option in --bump-map --write --help --version --; do
    grep -q -- "^  $option " help || fail "help: $option is not described"
  done
  grep -q '^Exit status:' help || fail "help: no exit status"
  ok_unless_failed help "$before"
  ;;

write)
  if [ -z "$WINDOW_SAVE" ]; then
    skip "obj.cfg against the window's save: this build has no window"
  fi
  # Each save in a folder of its own, so nothing one wrote can pass for another's.
  for option in "" --bump-map; do
    golden=$plain
    [ -n "$option" ] && golden=$bump
    mkdir -p "cli$option" "window$option"
    cp ship.obj "cli$option/" && cp ship.obj "window$option/"
    bytes saved 'Saved to "%s"\n' "$(saved_as "$work/cli$option")"
    case_ "write ${option:-plain}" 0 saved "" --write $option "$(native "$work/cli$option/ship.obj")"
    same_file "write ${option:-plain}: obj.cfg against the golden script" "cli$option/obj.cfg" "$golden"
    if [ -n "$WINDOW_SAVE" ]; then
      "$WINDOW_SAVE" $option "$work/window$option/ship.obj" >/dev/null || fail "the window did not save"
      same_file "write ${option:-plain}: obj.cfg against the window's save" \
        "cli$option/obj.cfg" "window$option/obj.cfg"
    fi
  done

  # Group names the editor cannot hold as they are: non-ASCII, broken UTF-8, a NUL, a tab,
  # a line cut off by the end of the file without a break.
  mkdir -p odd/cli odd/window
  bytes odd/cli/odd.obj '# odd names\r\ng caf\xc3\xa9\r\ng bad\xff\xfe name\rg nul\0after\ng\ttab\ng unfinished\xe2\x82'
  cp odd/cli/odd.obj odd/window/odd.obj
  bytes saved 'Saved to "%s"\n' "$(saved_as "$work/odd/cli")"
  case_ "write odd names" 0 saved "" --bump-map --write "$(native "$work/odd/cli/odd.obj")"
  run --bump-map odd/cli/odd.obj >printed || fail "odd names: printing failed"
  same_file "odd names: printed against saved" printed odd/cli/obj.cfg
  if [ -n "$WINDOW_SAVE" ]; then
    "$WINDOW_SAVE" --bump-map "$work/odd/window/odd.obj" >/dev/null || fail "the window did not save"
    same_file "odd names: obj.cfg against the window's save" odd/cli/obj.cfg odd/window/obj.cfg
  fi

  # The printout goes out while the model is read: over many chunks, with names cut by a
  # NUL on both sides of every chunk's end, it is still the saved script byte for byte.
  mkdir -p chunks/window
  for _ in $(seq 120000); do printf 'g nul\0cut\ng caf\xc3\xa9\r\nv 1 2 3\n'; done >chunks/many.obj
  cp chunks/many.obj chunks/window/many.obj
  run --write "$(native "$work/chunks/many.obj")" >/dev/null || fail "many chunks: saving failed"
  run chunks/many.obj >printed || fail "many chunks: printing failed"
  same_file "many chunks: printed against saved" printed chunks/obj.cfg
  if [ -n "$WINDOW_SAVE" ]; then
    "$WINDOW_SAVE" "$work/chunks/window/many.obj" >/dev/null || fail "the window did not save"
    same_file "many chunks: obj.cfg against the window's save" chunks/obj.cfg chunks/window/obj.cfg
  fi

  # The message carries the non-ASCII folder as UTF-8, like the script.
  bytes saved 'Saved to "%s"\n' "$(saved_as "$work/$unicode_dir")"
  case_ "write into a non-ASCII folder" 0 saved "" --write "$(native "$work/$unicode_dir/$unicode_model")"
  same_file "write into a non-ASCII folder: obj.cfg" "$unicode_dir/obj.cfg" unicode_script

  # A bare file name saves into the current folder, and says so as it was given.
  mkdir here && cp ship.obj here/
  bytes saved 'Saved to "obj.cfg"\n'
  cd here
  case_ "write a bare name" 0 ../saved "" --write ship.obj
  cd ..
  same_file "write a bare name: obj.cfg" here/obj.cfg "$plain"

  # A save that fails is reported, in the words the system uses for writing to a folder, and
  # the next model is still saved.
  a_folder=": Is a directory"
  on_windows && a_folder=": Access denied"
  mkdir -p blocked/obj.cfg fine && cp ship.obj blocked/ && cp ship.obj fine/
  bytes saved 'Saved to "%s"\n' "$(saved_as "$work/fine")"
  case_ "write: one save fails" 1 saved "${me}Unable to create file \"$(saved_as "$work/blocked")\"$a_folder" \
    --write "$(native "$work/blocked/ship.obj")" "$(native "$work/fine/ship.obj")"
  same_file "write: the other save" fine/obj.cfg "$plain"
  ;;

failures)
  # The system's reason follows the window's message, in the system's own words.
  if on_windows; then
    missing=": File not found" a_folder=": Access denied" pattern=": Invalid name"
  else
    missing=": No such file or directory" a_folder=": Is a directory" pattern=$missing
  fi
  mkdir folder
  case_ "missing model" 1 empty "${me}Unable to open file \"missing.obj\"$missing" missing.obj
  case_ "a folder" 1 empty "${me}Unable to open file \"folder\"$a_folder" folder
  if on_windows; then
    skip "unreadable model: wine gives every file the account's own permissions"
  elif can_refuse_by_permission; then
    cp ship.obj unreadable.obj && chmod 000 unreadable.obj
    before=$failures rc=0
    "${as_nobody[@]}" "$CLI" unreadable.obj >out 2>err || rc=$?
    printf '%sUnable to open file "unreadable.obj": Permission denied\n' "$me" >want_err
    [ "$rc" -eq 1 ] || fail "unreadable model: exit code $rc, expected 1"
    same_file "unreadable model: message" err want_err
    ok_unless_failed "unreadable model" "$before"
  else
    skip "unreadable model: no setpriv to run the program as another account than root"
  fi
  case_ "missing model in a non-ASCII folder" 1 empty \
    "${me}Unable to open file \"$unicode_dir/missing.obj\"$missing" "$unicode_dir/missing.obj"
  # Windows runtimes can expand patterns in the command line; a model is only ever a name.
  case_ "a pattern is not expanded" 1 empty "${me}Unable to open file \"*.obj\"$pattern" '*.obj'
  cat "$plain" "$plain" >two
  case_ "one of three fails, the others are printed" 1 two \
    "${me}Unable to open file \"missing.obj\"$missing" ship.obj missing.obj ship.obj
  if on_windows; then
    skip "read failure: /proc/self/mem is Linux's, and wine has no file that fails to read after opening"
    skip "full standard output: /dev/full is Linux's"
  else
    # Reading a process's own memory at offset 0 fails with EIO after a successful open. The
    # script is printed as far as it was made: its first two lines come before any read.
    printf 'objload "mem"\r\n\r\n' >mem_start
    case_ "read failure" 1 mem_start "${me}Stream read error: Input/output error" /proc/self/mem
    # The same failure with --write: the model is read whole before the save begins, so the
    # old obj.cfg stays as it was and nothing is left beside it.
    mkdir readfail && ln -s /proc/self/mem readfail/mem.obj
    printf 'old script\r\n' >readfail/obj.cfg && cp readfail/obj.cfg old_script
    before=$failures
    case_ "read failure while saving" 1 empty "${me}Stream read error: Input/output error" \
      --write readfail/mem.obj
    same_file "read failure while saving: the old obj.cfg" readfail/obj.cfg old_script
    [ "$(ls -A readfail | tr '\n' ' ')" = "mem.obj obj.cfg " ] ||
      fail "read failure while saving: left behind: $(ls -A readfail | tr '\n' ' ')"
    ok_unless_failed "read failure while saving leaves no trace" "$before"
    printf '%sStream write error: No space left on device\n' "$me" >want_err
    for args in ship.obj --help --version; do
      run $args >/dev/full 2>err && fail "$args: a full standard output went unnoticed"
      same_file "$args: full standard output: message" err want_err
    done
  fi

  # A file-size limit below the script's size: a write failure that keeps the old obj.cfg,
  # where the system would otherwise end the program with SIGXFSZ.
  if on_windows; then
    skip "file-size limit: ulimit -f is POSIX's"
  else
    mkdir limited
    { printf '# many groups\n'; for i in $(seq 300); do printf 'g group_%s\n' "$i"; done; } >limited/many.obj
    printf 'old script\r\n' >limited/obj.cfg && cp limited/obj.cfg old_script
    before=$failures
    rc=0
    (ulimit -f 2 && run --write limited/many.obj >out 2>err) || rc=$?
    [ "$rc" -eq 1 ] || fail "file-size limit: exit code $rc, expected 1"
    printf '%sStream write error: File too large\n' "$me" >want_err
    same_file "file-size limit: message" err want_err
    same_file "file-size limit: nothing printed" out empty
    same_file "file-size limit: the old obj.cfg" limited/obj.cfg old_script
    [ "$(ls -A limited | tr '\n' ' ')" = "many.obj obj.cfg " ] ||
      fail "file-size limit: left behind: $(ls -A limited | tr '\n' ' ')"
    ok_unless_failed "file-size limit" "$before"
  fi

  # Saves the system refuses, each with its reason; a rule of the save's own gives the words the
  # system uses for that rule.
  denied=": Permission denied"
  on_windows && denied=": Access denied"
  mkdir readonly && cp ship.obj readonly/ && printf 'old script\r\n' >readonly/obj.cfg
  chmod 444 readonly/obj.cfg && cp readonly/obj.cfg old_script
  case_ "read-only obj.cfg" 1 empty "${me}Unable to create file \"$(saved_as "$work/readonly")\"$denied" \
    --write "$(native "$work/readonly/ship.obj")"
  same_file "read-only obj.cfg: the old obj.cfg" readonly/obj.cfg old_script
  if on_windows; then
    skip "save refusals by permission: wine gives every file the account's own permissions"
    skip "full disk: wine runs in no mount namespace of the test's own"
  elif can_refuse_by_permission; then
    # A folder that takes no new file, with no obj.cfg to write in place; and one with an
    # obj.cfg that may be written in place, which must first fit the file-size limit.
    mkdir rofolder inplace && cp ship.obj rofolder/ && cp limited/many.obj inplace/
    printf 'old script\r\n' >inplace/obj.cfg && chmod 666 inplace/obj.cfg && cp inplace/obj.cfg old_script
    chmod 555 rofolder inplace
    while IFS='|' read -r name limit model want; do
      before=$failures rc=0
      (ulimit -f "$limit" && "${as_nobody[@]}" "$CLI" --write "$model" >out 2>err) || rc=$?
      [ "$rc" -eq 1 ] || fail "$name: exit code $rc, expected 1"
      printf '%s%s\n' "$me" "$want" >want_err
      same_file "$name: message" err want_err
      ok_unless_failed "$name" "$before"
    done <<EOF
read-only folder|unlimited|rofolder/ship.obj|Unable to create file "rofolder/obj.cfg"$denied
file-size limit in place|2|inplace/many.obj|Stream write error: File too large
EOF
    same_file "file-size limit in place: the old obj.cfg" inplace/obj.cfg old_script
    # The link rule of shared folders refuses as the kernel's own does.
    if [ "${#as_nobody[@]}" -ne 0 ]; then
      mkdir -m 1777 shared && cp ship.obj shared/
      "${as_nobody[@]}" ln -s "$work/elsewhere.cfg" shared/obj.cfg
      case_ "another account's link in a shared folder" 1 empty \
        "${me}Unable to create file \"shared/obj.cfg\"$denied" --write shared/ship.obj
    fi
  else
    skip "save refusals by permission: no setpriv to run the program as another account than root"
  fi
  if ! on_windows && unshare -rm true 2>/dev/null; then
    # A file system of two pages, the model taking one: the script does not fit.
    mkdir full
    before=$failures rc=0
    unshare -rm sh -c 'mount -t tmpfs -o size=8k tmpfs full && cp limited/many.obj full/ &&
      exec "$0" --write full/many.obj' "$CLI" >out 2>err || rc=$?
    [ "$rc" -eq 1 ] || fail "full disk: exit code $rc, expected 1"
    printf '%sStream write error: No space left on device\n' "$me" >want_err
    same_file "full disk: message" err want_err
    ok_unless_failed "full disk" "$before"
  elif ! on_windows; then
    skip "full disk: no mount namespace of the test's own (unshare -rm)"
  fi

  case_ "unknown option" 2 empty "kro-obj-script: unrecognized option '--bogus'
$usage_hint" --bogus ship.obj
  case_ "a lone dash" 2 empty "kro-obj-script: unrecognized option '-'
$usage_hint" -
  case_ "no model" 2 empty "kro-obj-script: no MODEL given
$usage_hint" --bump-map
  case_ "only --" 2 empty "kro-obj-script: no MODEL given
$usage_hint" --

  # A single group line larger than the address space the process may use.
  if on_windows; then
    skip "out of memory: wine does not start under ulimit -v, since it reserves its address space up front"
  elif [ "${KRO_UNDER_ASAN:-0}" != 1 ]; then
    { printf '# one long group\ng '; head -c 64000000 /dev/zero | tr '\0' 'x'; printf '\n'; } >long.obj
    # The script is printed as far as it was made: the long model's first two lines went out
    # before the group line that could not be held.
    { printf 'objload "long.obj"\r\n\r\n'; cat "$plain"; } >want_out
    before=$failures
    rc=0
    (ulimit -v 60000 && run long.obj ship.obj >out 2>err) || rc=$?
    [ "$rc" -eq 1 ] || fail "out of memory: exit code $rc, expected 1"
    printf '%sOut of memory\n' "$me" >want_err
    same_file "out of memory: message" err want_err
    same_file "out of memory: the next model is still printed" out want_out
    ok_unless_failed "out of memory" "$before"

    # The same with --write, which holds the whole script before it saves: the old obj.cfg
    # stays as it was and nothing is left beside it.
    mkdir oom && mv long.obj oom/ && printf 'old script\r\n' >oom/obj.cfg && cp oom/obj.cfg old_script
    before=$failures
    rc=0
    (ulimit -v 60000 && run --write oom/long.obj >out 2>err) || rc=$?
    [ "$rc" -eq 1 ] || fail "out of memory while saving: exit code $rc, expected 1"
    same_file "out of memory while saving: message" err want_err
    same_file "out of memory while saving: nothing printed" out empty
    same_file "out of memory while saving: the old obj.cfg" oom/obj.cfg old_script
    [ "$(ls -A oom | tr '\n' ' ')" = "long.obj obj.cfg " ] ||
      fail "out of memory while saving: left behind: $(ls -A oom | tr '\n' ' ')"
    ok_unless_failed "out of memory while saving" "$before"
  fi
  ;;
*)
  echo "unknown group $group" >&2
  exit 2
  ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo PASS
