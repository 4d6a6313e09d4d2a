#!/usr/bin/env bash
# Checks every C++ file of the project against .clang-format, so the style holds without
# reviews. With --fix it rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(find app bench cli convert tests -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "Some files differ from .clang-format; bash scripts/check-format.sh --fix rewrites them." >&2
  exit 1
fi
echo "All ${#files[@]} C++ files match .clang-format."
