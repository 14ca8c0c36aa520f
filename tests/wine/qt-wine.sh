#!/usr/bin/env bash
# Runs the Windows build's Qt test programs under Wine: CTest's cross-compiling emulator for a
# build configured for x86_64-w64-mingw32 (tests/wine/emulator.cmake), in three steps.
#
#   qt-wine.sh setup   <state dir>                      a fresh Wine prefix in a temporary folder
#                                                       (Windows 10), its persistent wineserver,
#                                                       a private Xvfb display
#   qt-wine.sh run     <state dir> <dll path> <program.exe> [arguments...]
#                                                       one program under wine64, bounded in time
#   qt-wine.sh cleanup <state dir>                      stops the wineserver and Xvfb, removes
#                                                       the prefix
#
# <dll path> is a '|'-separated list of Linux folders that hold the DLLs the programs load
# (the Windows Qt's bin folder, the mingw-w64 runtime); Qt finds its plug-ins from its own DLLs.
# Wine does not pass QT_* variables on to the Windows process, but it does pass WINEQT_* ones
# as QT_*: every QT_* variable of the test (e.g. QT_QPA_PLATFORM from its CTest properties) is
# handed on that way, and Qt logs to standard error even without a console.
# ZARVENOR_WINE_TIMEOUT (seconds, default 240) bounds each run: a Qt program whose plug-in is
# missing waits behind a modal message box for ever. ZARVENOR_WINE_EXIT_GRACE (seconds, default
# 20) bounds the time from QtTest's closing line to the program's exit: a program that has
# printed its result and does not end fails with that reason (a failing case fails anyway).
set -uo pipefail

step="${1:?step}"

fail() {
  echo "qt-wine: FAIL: $*" >&2
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/winetools.sh"

load_state() {
  local state="$1"
  [ -f "$state/prefix" ] || fail "no Wine prefix: the Windows tests' setup (winqt_setup) did not run or failed"
  WINEPREFIX="$(cat "$state/prefix")"
  [ -d "$WINEPREFIX" ] || fail "the Wine prefix $WINEPREFIX is gone"
  export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset WAYLAND_DISPLAY
  if [ -f "$state/display" ]; then
    DISPLAY=":$(cat "$state/display")"
    export DISPLAY
  else
    unset DISPLAY
  fi
}

stop_all() {
  local state="$1"
  if [ -f "$state/prefix" ]; then
    local prefix
    prefix="$(cat "$state/prefix")"
    if [ -d "$prefix" ]; then
      WINEPREFIX="$prefix" timeout 30 "$wineserver" -k >/dev/null 2>&1
      rm -rf "$prefix"
    fi
    rm -f "$state/prefix"
  fi
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null
    rm -f "$state/xvfb.pid" "$state/display"
  fi
}

case "$step" in
setup)
  state="${2:?state dir}"
  find_wine
  mkdir -p "$state"
  stop_all "$state"
  log="$state/setup.log"
  : >"$log"

  # A private display for the programs that open windows; Xvfb picks a free number itself.
  command -v Xvfb >/dev/null || fail "Xvfb not found (tools/setup-debian.sh installs xvfb)"
  : >"$state/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$state/display" >>"$log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$state/display" ] && break
    sleep 0.2
  done
  display="$(tr -dc 0-9 <"$state/display")"
  [ -n "$display" ] || { cat "$log"; stop_all "$state"; fail "Xvfb did not start"; }
  echo "$display" >"$state/display"

  prefix="$(mktemp -d "${TMPDIR:-/tmp}/zarvenor-qtwine.XXXXXX")" || fail "no temporary folder"
  echo "$prefix" >"$state/prefix"
  load_state "$state"
  started=$(date +%s)
  if ! make_prefix "$log"; then
    tail -n 100 "$log"
    stop_all "$state"
    fail "Wine could not make its prefix within the time limit"
  fi
  echo "qt-wine: prefix (Windows 10) made in $(( $(date +%s) - started )) s, display :$display"
  ;;

run)
  state="${2:?state dir}"
  dllpath="${3:?dll path}"
  program="${4:?program}"
  shift 4
  find_wine
  load_state "$state"
  winepath=""
  IFS='|' read -r -a folders <<<"$dllpath"
  for folder in "${folders[@]}"; do
    [ -n "$folder" ] && winepath="${winepath:+$winepath;}Z:${folder//\//\\}"
  done
  export WINEPATH="$winepath"
  for name in $(compgen -e); do
    case "$name" in QT_*) export "WINE$name=${!name}" ;; esac
  done
  export WINEQT_FORCE_STDERR_LOGGING=1
  limit="${ZARVENOR_WINE_TIMEOUT:-240}"
  grace="${ZARVENOR_WINE_EXIT_GRACE:-20}"
  name="$(basename "$program")"

  # The program writes into a file that is shown as it grows, never straight into the pipe
  # CTest reads: the first program of the prefix that opens a window starts Wine's desktop
  # process (explorer.exe /desktop), which inherits that program's standard error and lives as
  # long as any other program of the prefix runs, so CTest would wait for the pipe's end long
  # after the test had exited.
  out="$(mktemp "$state/run.XXXXXX")" || fail "no output file in $state"
  "$wine" "$program" "$@" </dev/null >"$out" 2>&1 &
  pid=$!
  tail -n +1 -s 0.2 -f --pid="$pid" "$out" &
  shown=$!
  trap 'kill -KILL "$pid" "$shown" 2>/dev/null; rm -f "$out"; exit 1' TERM INT HUP
  problem=""
  finished=""
  started=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    # QtTest's last line: from here on the program only has to exit.
    if [ -z "$finished" ] && grep -q '^\*\*\*\*\*\*\*\*\* Finished testing of ' "$out"; then
      finished=$SECONDS
    fi
    if [ -n "$finished" ] && [ $((SECONDS - finished)) -ge "$grace" ]; then
      problem="$name under wine printed its whole result but did not exit within $grace s"
    elif [ $((SECONDS - started)) -ge "$limit" ]; then
      problem="$name under wine did not finish within $limit s"
    fi
    if [ -n "$problem" ]; then
      kill -TERM "$pid" 2>/dev/null
      sleep 2
      kill -KILL "$pid" 2>/dev/null
      break
    fi
    sleep 0.2
  done
  wait "$pid"
  rc=$?
  wait "$shown"
  rm -f "$out"
  [ -n "$problem" ] && fail "$problem"
  exit $rc
  ;;

cleanup)
  state="${2:?state dir}"
  find_wine
  stop_all "$state"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
