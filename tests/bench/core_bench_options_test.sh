#!/usr/bin/env bash
# The benchmark script's own options: a bad one is answered with its usage and exit code 2
# before anything is built, generated or timed; --help prints the same usage and exit 0.
#
# Usage: core_bench_options_test.sh <core_bench.sh>
set -uo pipefail

bench=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# check_usage NAME FILE: FILE is the usage, the script's own comment lines from "Usage:"
# on, with every option that the usage line names described on a line of its own.
check_usage() {
  local name=$1 file=$2 line option before=$failures
  head -n 1 "$file" | grep -q '^Usage: bash bench/core_bench.sh ' ||
    fail "$name: the usage does not start with its Usage: line: $(head -n 1 "$file")"
  while IFS= read -r line; do
    grep -qxF -- "# $line" "$bench" || fail "$name: not a line of the usage: $line"
  done <"$file"
  for option in $(head -n 1 "$file" | grep -o -- '--[a-z]*'); do
    grep -q -- "^  $option " "$file" || fail "$name: $option is not described"
  done
  [ "$failures" -ne "$before" ] || echo "ok: $name"
}

# A bad option, then where it would be taken for a model size, a missing value.
for args in "--bogus" "--size 64M --frobnicate" "--runs"; do
  rc=0
  # shellcheck disable=SC2086  # the words are the arguments
  bash "$bench" $args >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" -eq 2 ] || fail "$args: exit code $rc, expected 2"
  [ ! -s "$work/out" ] || fail "$args: printed on standard output: $(head -c 200 "$work/out")"
  head -n 1 "$work/err" | grep -q -- "core_bench.sh: .*${args##* }" ||
    fail "$args: the first line does not name the option: $(head -n 1 "$work/err")"
  tail -n +2 "$work/err" >"$work/usage"
  check_usage "$args" "$work/usage"
done

rc=0
bash "$bench" --help >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" -eq 0 ] || fail "--help: exit code $rc, expected 0"
[ ! -s "$work/err" ] || fail "--help: printed on standard error: $(head -c 200 "$work/err")"
check_usage "--help" "$work/out"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo PASS
