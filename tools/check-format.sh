#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from the checked-in .clang-format, or when a
# shell script (*.sh) has a finding of shellcheck. With --fix, formats the C++ files in place
# instead (the scripts' findings are mended by hand).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
formatter="${CLANG_FORMAT:-clang-format-14}"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${files[@]}"
  exit 0
fi

# Every script but the server's scripts in deploy/, which tools/test.sh checks in a stage of
# its own, and these, which still have findings.
not_yet_clean=(
  tools/build-windows.sh
  tests/wine/qt-wine.sh
  tests/wine/run-wine-tests.sh
  tests/wine/winetools.sh
)
mapfile -t scripts < <(git ls-files -- '*.sh' ':!:deploy/*.sh' \
  "${not_yet_clean[@]/#/:!:}")
scripts_ok=1
if ! shellcheck "${scripts[@]}" >&2; then
  scripts_ok=0
  echo "check-format: shellcheck found the above in the shell scripts" >&2
fi

if ! "$formatter" --dry-run --Werror "${files[@]}" 2>/tmp/zarvenor-format.$$; then
  grep -o '^[^:]*\.\(cpp\|h\)' /tmp/zarvenor-format.$$ | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/zarvenor-format.$$
  echo "check-format: run tools/check-format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/zarvenor-format.$$
[ "$scripts_ok" = 1 ] || exit 1
echo "check-format: ${#files[@]} files formatted, ${#scripts[@]} shell scripts clean"
