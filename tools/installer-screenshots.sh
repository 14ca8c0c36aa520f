#!/usr/bin/env bash
# shellcheck disable=SC2154 # wine and wineserver: set by find_wine (tests/wine/winetools.sh)
# Pictures of the installer's and the uninstaller's pages under Wine, for the README: the
# installer of a Windows build (tools/build-windows.sh) runs on a private Xvfb display in a
# Wine desktop of its own, in a fresh Wine prefix that is removed at the end; each page is
# saved as docs/installer-<n>-<page>.png, cut to the window, and Enter takes it to the next.
#
#   tools/installer-screenshots.sh [--out DIR]
#
# Uses BUILD_DIR (default build/, for zarvenor-xgrab) and WINDOWS_BUILD_DIR (default
# build-windows/). Run by hand when the pages change; the tests do not run it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
windows_build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
out="$root/docs"
if [ "${1:-}" = "--out" ]; then out="${2:?--out DIR}"; fi

fail() {
  echo "installer-screenshots: $*" >&2
  exit 1
}
# shellcheck source=tests/wine/winetools.sh disable=SC1091 # checked on its own
source "$root/tests/wine/winetools.sh"
find_wine
version="$(sed -n 's/^project(ZarvenorLauncher VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
installer="$windows_build/deploy/ZarvenorLauncher-$version-setup.exe"
xgrab="$build/tools/xgrab/zarvenor-xgrab"
[ -f "$installer" ] || fail "no $installer: run tools/build-windows.sh"
[ -x "$xgrab" ] || fail "no $xgrab: run tools/build.sh"
mkdir -p "$out"

work="$(mktemp -d)"
xvfb=""
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The screen is the Wine desktop's size, so that everything around the window is that
# desktop's colour, which zarvenor-xgrab --trim cuts away.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display="$(cat "$work/display")"
export DISPLAY=":$display" WINEPREFIX="$work/prefix" WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8
make_prefix "$work/wine.log" || fail "Wine could not make its prefix (see $work/wine.log)"

# Waits for the next page and saves it as <name>: the screen is grabbed four times a second,
# and a page has settled when the last eight grabs show at most two pictures (a blinking caret
# alternates between two), none of them one of the page saved before.
shown="" # the pictures of the page saved last
shot() { # <name>
  local recent=() current sum distinct file="$out/installer-$1.png"
  for _ in $(seq 240); do
    sleep 0.25
    "$xgrab" "$work/shot.png" --trim 2>/dev/null || continue
    current="$(md5sum <"$work/shot.png" | cut -d' ' -f1)"
    cp "$work/shot.png" "$work/shot-$current.png"
    recent+=("$current")
    [ ${#recent[@]} -le 8 ] || recent=("${recent[@]:1}")
    [ ${#recent[@]} -eq 8 ] || continue
    distinct="$(printf '%s\n' "${recent[@]}" | sort -u)"
    [ "$(wc -l <<<"$distinct")" -le 2 ] || continue
    for sum in $distinct; do
      case " $shown " in *" $sum "*) continue 2 ;; esac
    done
    cp "$work/shot-$current.png" "$file"
    shown="${distinct//$'\n'/ }"
    echo "$file"
    return 0
  done
  cp "$work/shot.png" "$out/installer-$1-not-reached.png" 2>/dev/null || true
  fail "the page $1 did not appear (the screen at the end: $out/installer-$1-not-reached.png)"
}

# A page's button by its accelerator (Enter would not leave the list of the components page);
# the pointer rests on the empty desktop, so that no hover changes a page.
press() { xdotool mousemove 2 2 key "alt+$1"; }

run_in_desktop() { # <windows program>
  "$wine" explorer /desktop=zarvenor,800x600 "$1" >/dev/null 2>&1 &
}

run_in_desktop "Z:${installer//\//\\}"
shot 1-boas-vindas
press p # Próximo
shot 2-componentes
press p
shot 3-pasta
press i # Instalar
# The files are copied; the finish page follows by itself.
shot 4-concluido
"$wineserver" -k >/dev/null 2>&1 || true

local_folders=("$WINEPREFIX"/drive_c/users/*/AppData/Local)
local_app_data="${local_folders[0]}"
user="$(basename "$(dirname "$(dirname "$local_app_data")")")"
[ -f "$local_app_data/Programs/Zarvenor/Desinstalar.exe" ] || fail "the installer installed nothing"
run_in_desktop "C:\\users\\$user\\AppData\\Local\\Programs\\Zarvenor\\Desinstalar.exe"
shot 5-desinstalar
press d # Desinstalar
shot 6-desinstalado
