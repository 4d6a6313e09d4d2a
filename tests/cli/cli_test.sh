#!/usr/bin/env bash
# Runs the real kro-obj-script process over a table of command lines and checks, byte for
# byte, what it prints on each stream and its exit code.
#
# Usage: cli_test.sh output|write|failures <program> <data folder> <version> [window_save]
set -euo pipefail

group=$1
CLI=$2
DATA=$3
VERSION=$4
WINDOW_SAVE=${5:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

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
  "$CLI" "$@" >out 2>err || rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "$name: exit code $rc, expected $want_rc"
  same_file "$name: standard output" out "$want_out"
  if [ -n "$want_err" ]; then printf '%s\n' "$want_err" >want_err; else : >want_err; fi
  same_file "$name: standard error" err want_err
  [ "$failures" -ne "$before" ] || echo "ok: $name"
}

: >empty
plain=$DATA/ship_plain.cfg
bump=$DATA/ship_bump_map.cfg
cp "$DATA/ship.obj" ship.obj
usage_hint="Try 'kro-obj-script --help' for more information."

case "$group" in
output)
  case_ "plain script" 0 "$plain" "" ship.obj
  case_ "bump map, the option after the model" 0 "$bump" "" ship.obj --bump-map
  case_ "full path" 0 "$plain" "" "$work/ship.obj"
  cat "$bump" "$bump" >two
  case_ "two models, one script after the other" 0 two "" --bump-map ship.obj "$work/ship.obj"

  cp ship.obj ./-ship.obj
  { printf 'objload "-ship.obj"\r\n'; tail -c +21 "$plain"; } >dash
  case_ "a model named with a leading dash after --" 0 dash "" -- -ship.obj

  bytes version '%s\n' "kro-obj-script $VERSION"
  case_ "version" 0 version "" --version
  "$CLI" --help >help || fail "help: exit code $?"
  head -n 1 help | grep -qx 'Usage: kro-obj-script \[OPTION\]... MODEL...' || fail "help: no usage line"
  for option in --bump-map --write --help --version --; do
    grep -q -- "^  $option " help || fail "help: $option is not described"
  done
  grep -q '^Exit status:' help || fail "help: no exit status"
  echo "ok: help"
  ;;

write)
  # Each save in a folder of its own, so nothing one wrote can pass for another's.
  for option in "" --bump-map; do
    golden=$plain
    [ -n "$option" ] && golden=$bump
    mkdir -p "cli$option" "window$option"
    cp ship.obj "cli$option/" && cp ship.obj "window$option/"
    bytes saved 'Saved to "%s"\n' "$work/cli$option/obj.cfg"
    case_ "write ${option:-plain}" 0 saved "" --write $option "$work/cli$option/ship.obj"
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
  bytes saved 'Saved to "%s"\n' "$work/odd/cli/obj.cfg"
  case_ "write odd names" 0 saved "" --bump-map --write "$work/odd/cli/odd.obj"
  "$CLI" --bump-map odd/cli/odd.obj >printed || fail "odd names: printing failed"
  same_file "odd names: printed against saved" printed odd/cli/obj.cfg
  if [ -n "$WINDOW_SAVE" ]; then
    "$WINDOW_SAVE" --bump-map "$work/odd/window/odd.obj" >/dev/null || fail "the window did not save"
    same_file "odd names: obj.cfg against the window's save" odd/cli/obj.cfg odd/window/obj.cfg
  fi

  # A bare file name saves into the current folder, and says so as it was given.
  mkdir here && cp ship.obj here/
  bytes saved 'Saved to "obj.cfg"\n'
  cd here
  case_ "write a bare name" 0 ../saved "" --write ship.obj
  cd ..
  same_file "write a bare name: obj.cfg" here/obj.cfg "$plain"

  # A save that fails is reported and the next model is still saved.
  mkdir -p blocked/obj.cfg fine && cp ship.obj blocked/ && cp ship.obj fine/
  bytes saved 'Saved to "%s"\n' "$work/fine/obj.cfg"
  case_ "write: one save fails" 1 saved "Unable to create file \"$work/blocked/obj.cfg\"" \
    --write "$work/blocked/ship.obj" "$work/fine/ship.obj"
  same_file "write: the other save" fine/obj.cfg "$plain"
  ;;

failures)
  mkdir folder
  case_ "missing model" 1 empty 'Unable to open file "missing.obj"' missing.obj
  case_ "a folder" 1 empty 'Unable to open file "folder"' folder
  # Reading a process's own memory at offset 0 fails with EIO after a successful open.
  case_ "read failure" 1 empty "Stream read error" /proc/self/mem
  cat "$plain" "$plain" >two
  case_ "one of three fails, the others are printed" 1 two 'Unable to open file "missing.obj"' \
    ship.obj missing.obj ship.obj
  "$CLI" ship.obj >/dev/full 2>err && fail "a full standard output went unnoticed"
  printf 'Stream write error\n' >want_err
  same_file "full standard output: message" err want_err

  case_ "unknown option" 2 empty "kro-obj-script: unrecognized option '--bogus'
$usage_hint" --bogus ship.obj
  case_ "a lone dash" 2 empty "kro-obj-script: unrecognized option '-'
$usage_hint" -
  case_ "no model" 2 empty "kro-obj-script: no MODEL given
$usage_hint" --bump-map
  case_ "only --" 2 empty "kro-obj-script: no MODEL given
$usage_hint" --

  # A single group line larger than the address space the process may use.
  if [ "${KRO_UNDER_ASAN:-0}" != 1 ]; then
    { printf '# one long group\ng '; head -c 64000000 /dev/zero | tr '\0' 'x'; printf '\n'; } >long.obj
    cat "$plain" >want_out
    rc=0
    (ulimit -v 60000 && "$CLI" long.obj ship.obj >out 2>err) || rc=$?
    [ "$rc" -eq 1 ] || fail "out of memory: exit code $rc, expected 1"
    printf 'Out of memory\n' >want_err
    same_file "out of memory: message" err want_err
    same_file "out of memory: the next model is still printed" out want_out
    echo "ok: out of memory"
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
