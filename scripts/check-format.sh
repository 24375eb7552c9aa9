#!/usr/bin/env bash
# Checks that every C++ file keeps the one layout of .clang-format, and names each file that
# clang-format would change (exit 1). With --fix it rewrites them instead.
#   bash scripts/check-format.sh [--fix] [CLANG_FORMAT]    (default: clang-format-14, Debian 12's)
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; shift; fi
clang_format=${1:-clang-format-14}
mapfile -t files < <(find src cli gui tests fuzz bench python \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "$fix" = 1 ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
changed=0
for f in "${files[@]}"; do
  if ! "$clang_format" "$f" | cmp -s - "$f"; then
    echo "not in the .clang-format layout: $f (bash scripts/check-format.sh --fix rewrites it)"
    changed=1
  fi
done
echo "${#files[@]} files checked"
exit "$changed"
