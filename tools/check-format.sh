#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from the checked-in .clang-format.
# With --fix, formats those files in place instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
formatter="${CLANG_FORMAT:-clang-format-14}"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${files[@]}"
  exit 0
fi
if ! "$formatter" --dry-run --Werror "${files[@]}" 2>/tmp/zarvenor-format.$$; then
  grep -o '^[^:]*\.\(cpp\|h\)' /tmp/zarvenor-format.$$ | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/zarvenor-format.$$
  echo "check-format: run tools/check-format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/zarvenor-format.$$
echo "check-format: ${#files[@]} files formatted"
