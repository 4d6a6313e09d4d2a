#!/usr/bin/env bash
# Runs every fuzz target of the core for longer than the test suite does, each on its own
# corpus in build/fuzz/corpus-long/<target>/, which grows from run to run (the seeds in
# tests/fuzz/corpus/ are only read). Prints per target the executions and whether it
# crashed; an input that crashed one is kept in build/fuzz/artifacts-long/<target>/.
# Usage: fuzz.sh [seconds per target, default 600]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
bash scripts/install-deps.sh fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

crashed=0
for seeds in tests/fuzz/corpus/*/; do
  target="$(basename "${seeds}")"
  corpus="build/fuzz/corpus-long/${target}"
  artifacts="build/fuzz/artifacts-long/${target}"
  log="build/fuzz/fuzz-long-${target}.log"
  mkdir -p "${corpus}" "${artifacts}"
  echo "== ${target}: ${seconds} s, log in ${log}"
  status=0
  # New inputs go to the first folder only, so the seeds stay as they are.
  "build/fuzz/tests/fuzz/${target}" -max_total_time="${seconds}" -print_final_stats=1 \
    -timeout=30 -artifact_prefix="${artifacts}/" "${corpus}" "${seeds}" >"${log}" 2>&1 || status=$?
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "${log}" | tail -n 1)"
  echo "   executions: ${executions:-unknown}, corpus: $(find "${corpus}" -type f | wc -l) inputs"
  if [ "${status}" -eq 0 ]; then
    echo "   no crash"
  else
    crashed=1
    echo "   CRASH (exit ${status}):"
    grep -E 'rule broken|ERROR: |SUMMARY: |runtime error|Test unit written to|artifact_prefix' "${log}" | head -n 8 | sed 's/^/     /'
  fi
done
exit "${crashed}"
