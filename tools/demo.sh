#!/usr/bin/env bash
# The whole launcher at work against a real HTTPS server on this machine.
#
#   tools/demo.sh [--headless] [--windows] [--no-build] [--out DIR]
#
# Builds (or reuses) the demo launcher, makes a demo client, publishes it with
# zarvenor-publish and the development key, serves it with zarvenor-devserver and the demo CA,
# and starts the launcher three times in one client folder:
#   1. an empty folder, while the server is still down: the check fails ("TENTAR NOVAMENTE");
#      the server starts, the retry downloads the whole client;
#   2. after a second version with one file changed: a one-file update;
#   3. unchanged: the fast path (one request to the updater API, nothing read or downloaded).
# Each run ends with "JOGAR AGORA": the demo client (the test client as "cliente.exe")
# confirms its authorization and the launcher quits.
#
# With a display the player watches and presses the buttons. Without one (or with --headless)
# the demo runs under Xvfb, presses them itself with xdotool and saves a screenshot of each
# state, each taken once the window shows that state (its status line, compared with the
# window's own rendering by zarvenor-screenshots --shows; under Wine, whose fonts differ, once
# the window is painted). It prints a summary and exits non-zero if any step failed, also when
# a screenshot could not be taken.
#
# --windows runs the same three runs with the Windows program under Wine: ZarvenorLauncher.exe
# deployed by tools/build-windows.sh for the demo server (in ${BUILD_DIR}-windows-demo), the
# Windows test client as "cliente.exe", in a Wine prefix of its own that is removed at the end.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${TMPDIR:-/tmp}/zarvenor-demo"
headless=0
build=1
windows=0
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=1 ;;
    --no-build) build=0 ;;
    --windows) windows=1 ;;
    --out) out="$2"; shift ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $1" >&2; exit 64 ;;
  esac
  shift
done
[ -n "${DISPLAY:-}" ] || headless=1
out="$(realpath -m "$out")"
case "$out/" in
  "$(realpath "$root")"/*)
    # The launcher refuses to update inside a source tree (a folder with .git or
    # CMakeLists.txt up to five levels above the client folder).
    echo "demo: --out must lie outside the source tree ($root)" >&2; exit 64 ;;
esac

export BUILD_DIR="${BUILD_DIR:-$root/build}"
port="${ZARVENOR_DEMO_PORT:-48600}"
rate="${ZARVENOR_DEMO_RATE:-12000000}" # bytes per second, so the progress can be watched

say() { printf 'demo: %s\n' "$*"; }
die() { printf 'demo: FAILED: %s\n' "$*" >&2; exit 1; }

windows_build="${BUILD_DIR}-windows-demo"
windows_client_build="${BUILD_DIR}-windows-testclient"
if [ "$build" = 1 ]; then
  "$root/tools/setup-debian.sh"
  BUILD_TARGETS="ZarvenorLauncherDemo zarvenor-publish zarvenor-devserver zarvenor-testclient zarvenor-xgrab zarvenor-screenshots" \
    "$root/tools/build.sh" -DZARVENOR_DEMO_PORT="$port"
  if [ "$windows" = 1 ]; then
    BUILD_DIR="$windows_build" "$root/tools/build-windows.sh" -- -DZARVENOR_BUILD_TESTS=OFF \
      -DZARVENOR_SITE_HOST="127.0.0.1:$port" -DZARVENOR_EXTRA_CA="$root/tools/demo/tls/demo-ca.pem" \
      >/dev/null
    cmake -S "$root/tests/wine" -B "$windows_client_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
    cmake --build "$windows_client_build" --target zarvenor-testclient >/dev/null
  fi
fi
launcher="$BUILD_DIR/ZarvenorLauncherDemo/ZarvenorLauncher"
testclient="$BUILD_DIR/tests/zarvenor-testclient"
if [ "$windows" = 1 ]; then
  launcher="$windows_build/deploy/ZarvenorLauncher/ZarvenorLauncher.exe"
  testclient="$windows_client_build/zarvenor-testclient.exe"
fi
publish="$BUILD_DIR/tools/publish/zarvenor-publish"
devserver="$BUILD_DIR/tools/devserver/zarvenor-devserver"
xgrab="$BUILD_DIR/tools/xgrab/zarvenor-xgrab"
screenshots="$BUILD_DIR/tools/screenshots/zarvenor-screenshots"
for tool in "$launcher" "$publish" "$devserver" "$testclient" "$xgrab" "$screenshots"; do
  [ -f "$tool" ] || die "missing $tool (build it, or run without --no-build)"
done

rm -rf "$out"
mkdir -p "$out"/{client,release,install,screenshots,logs}
# The server sends its certificate followed by the demo CA: Wine's Schannel builds the chain
# only from what the server sends, even for a CA that the launcher trusts.
cat "$root/tools/demo/tls/demo-server-cert.pem" "$root/tools/demo/tls/demo-ca.pem" \
  > "$out/demo-server-chain.pem"
client="$out/client" release="$out/release" install="$out/install" shots="$out/screenshots"
logs="$out/logs"

pids=()
wineprefix=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$wineprefix" ]; then
    WINEPREFIX="$wineprefix" timeout 30 "$wineserver" -k 2>/dev/null || true
    rm -rf "$wineprefix"
  fi
  wait 2>/dev/null || true
}
trap cleanup EXIT

# ---- the demo client: the test client as cliente.exe, and some game data ----
make_client() {
  cp "$testclient" "$client/cliente.exe"
  mkdir -p "$client/data/textures" "$client/modules" "$client/mods/exemplo"
  head -c $((40 * 1024 * 1024)) /dev/urandom > "$client/data/mundo.pak"
  head -c $((6 * 1024 * 1024)) /dev/urandom > "$client/data/textures/terreno.dds"
  head -c $((3 * 1024 * 1024)) /dev/urandom > "$client/modules/nucleo.mod"
  head -c $((1024 * 1024)) /dev/urandom > "$client/modules/interface.mod"
  printf 'idioma=pt-BR\nqualidade=alta\n' > "$client/data/config.ini"
  printf 'Mods do jogador ficam aqui.\n' > "$client/mods/LEIA-ME.txt"
  printf '{"nome":"exemplo","versao":1}\n' > "$client/mods/exemplo/mod.json"
  : > "$client/mods/exemplo/vazio.txt"
}

publish_release() { # version
  rm -rf "$release" && mkdir -p "$release"
  "$publish" --client-dir "$client" --client-version "$1" \
    --base-url "https://127.0.0.1:$port/update/cliente/$1/" \
    --private-key "$root/keys/development/zarvenor-DEVELOPMENT-ONLY-private.pem" --development \
    --out "$release" 2>"$logs/publish-$1.log" || die "zarvenor-publish $1 (see $logs/publish-$1.log)"
}

server_pid=""
start_server() { # log
  "$devserver" --publish-dir "$release" --client-dir "$client" --port "$port" \
    --cert "$out/demo-server-chain.pem" --key "$root/tools/demo/tls/demo-server-key.pem" \
    --rate "$rate" >/dev/null 2>"$1" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do
    grep -q "on https://" "$1" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || die "zarvenor-devserver did not start (see $1)"
    sleep 0.1
  done
  die "zarvenor-devserver did not start in 10 s (see $1)"
}
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# ---- the display ----
if [ "$headless" = 1 ]; then
  command -v Xvfb >/dev/null || die "Xvfb is missing (tools/setup-debian.sh installs it)"
  Xvfb -displayfd 8 -screen 0 1600x900x24 -nolisten tcp 8>"$logs/xvfb.display" 2>"$logs/xvfb.log" &
  pids+=("$!")
  for _ in $(seq 100); do [ -s "$logs/xvfb.display" ] && break; sleep 0.1; done
  [ -s "$logs/xvfb.display" ] || die "Xvfb did not start (see $logs/xvfb.log)"
  DISPLAY=":$(tr -d '\n' < "$logs/xvfb.display")"
  export DISPLAY
  say "running without a display: Xvfb on $DISPLAY, the demo presses the play button itself"
fi
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

# ---- Wine: a prefix of this run's own, reporting Windows 10, with one wineserver ----
if [ "$windows" = 1 ]; then
  wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
  if [ ! -x "$wine" ] || [ ! -x "$wineserver" ]; then
    die "wine64 is missing (tools/setup-debian.sh installs it)"
  fi
  wineprefix="$(mktemp -d "${TMPDIR:-/tmp}/zarvenor-demo-wine.XXXXXX")"
  export WINEPREFIX="$wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
  say "making a Wine prefix in $wineprefix"
  if ! { timeout 300 "$wine" wineboot --init >"$logs/wineboot.log" 2>&1 \
    && timeout 60 "$wine" winecfg /v win10 >>"$logs/wineboot.log" 2>&1 \
    && timeout 60 "$wineserver" -w >>"$logs/wineboot.log" 2>&1; }; then
    die "Wine could not make its prefix (see $logs/wineboot.log)"
  fi
  "$wineserver" -p </dev/null >/dev/null 2>&1
fi

state_version() {
  sed -n 's/.*"clientVersion":"\([^"]*\)".*/\1/p' "$install/.zarvenor-launcher-state.json" 2>/dev/null
}

# The launcher window's place on the display: sets X, Y, WIDTH and HEIGHT.
window_geometry() {
  local wid geometry
  wid=$(xdotool search --onlyvisible --name '^Zarvenor Launcher$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] || return 1
  geometry=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null) || return 1
  eval "$(printf '%s\n' "$geometry" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')"
  [ -n "${WIDTH:-}" ] && [ -n "${HEIGHT:-}" ]
}

# shot <name> <status line>: saves the screen as <name>.png once the window shows that state,
# trying for at most 30 s. Fails (and saves what the screen last showed as
# <name>.NOT-SHOWN.png) when it never did.
shot() {
  local name="$1" status="$2" grab="$shots/.grab.png" start=$SECONDS expected
  while [ $((SECONDS - start)) -lt 30 ]; do
    if window_geometry && "$xgrab" "$grab" 2>/dev/null; then
      # Wine draws other fonts: there the window painted (not black) is what can be asked.
      expected="$status"
      [ "$windows" = 1 ] && expected=""
      if QT_QPA_PLATFORM='' "$screenshots" --shows "$grab" "$X" "$Y" "$WIDTH" "$HEIGHT" "$expected" \
          >/dev/null 2>&1; then
        mv "$grab" "$shots/$name.png"
        return 0
      fi
    fi
    sleep 0.2
  done
  [ -f "$grab" ] && mv "$grab" "$shots/$name.NOT-SHOWN.png"
  say "screenshot $name: the window never showed \"$status\""
  return 1
}

# shoot <name> <status line>: shot, with the outcome in the summary's checks.
shoot() {
  expect "screenshot $1 shows \"$2\"" shot "$1" "$2"
}

# Presses the button in the play button's place ("JOGAR AGORA" or "TENTAR NOVAMENTE"), at the
# centre that the window's own layout gives it in a window of this size.
press_button() {
  local x y
  window_geometry || return 1
  read -r x y < <(QT_QPA_PLATFORM='' "$screenshots" --play-button "$WIDTH" "$HEIGHT" 2>/dev/null) \
    || return 1
  xdotool mousemove "$((X + x))" "$((Y + y))" click 1
}

# run <n> <version> <title> [down]: starts the launcher, waits for its check, presses play
# (headless), and waits for the launcher to quit. With "down" the server starts only after the
# launcher's first check has failed, and the retry button runs the check again. Sets run_exit,
# run_gets, run_api.
run_launcher() {
  local n="$1" version="$2" serverlog="$logs/devserver-run$1.log" pid
  local down="${4:-}"
  [ -n "$down" ] || start_server "$serverlog"
  rm -f "$install/testclient-report.txt"
  say "run $n: $3"
  if [ "$windows" = 1 ]; then
    (cd "$install" && exec timeout 300 "$wine" ./ZarvenorLauncher.exe) >"$logs/launcher-run$n.log" 2>&1 &
  else
    (cd "$install" && exec ./ZarvenorLauncher) >"$logs/launcher-run$n.log" 2>&1 &
  fi
  pid=$!
  pids+=("$pid")

  if [ -n "$down" ]; then
    if [ "$headless" = 1 ]; then
      shoot "run$n-1-interrupted" "ATUALIZAÇÃO INTERROMPIDA"
    else
      say "run $n: the server is down: the check fails"
      sleep 3
    fi
    start_server "$serverlog"
    if [ "$headless" = 1 ]; then
      press_button || say "run $n: could not find the launcher window to press retry"
    else
      say "run $n: the server is up: press TENTAR NOVAMENTE"
    fi
  fi

  local ready=0 downloading_shot=0 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    # The record holds the version once the check has installed it (the fast path finds it
    # there already); the ready screenshot then waits until the window shows it.
    if [ "$ready" = 0 ] && [ "$(state_version)" = "$version" ]; then
      ready=1
      if [ "$headless" = 1 ]; then
        shoot "run$n-3-ready" "CLIENTE PRONTO"
        press_button || say "run $n: could not find the launcher window to press play"
      else
        say "run $n: the client is ready: press JOGAR AGORA"
      fi
    fi
    # The server logs a request when it has been answered; files come in path order, so once
    # data/config.ini is logged in the first run the large data/mundo.pak is on its way.
    if [ "$headless" = 1 ] && [ "$ready" = 0 ] && [ "$n" = 1 ] \
        && [ "$downloading_shot" = 0 ] \
        && grep -q 'GET /update/cliente/[^ ]*/data/config.ini' "$serverlog" 2>/dev/null; then
      downloading_shot=1
      shoot "run$n-2-downloading" "BAIXANDO ATUALIZAÇÃO..."
    fi
    if [ "$headless" = 1 ] && [ $((SECONDS - start)) -gt 120 ]; then
      "$xgrab" "$shots/run$n-9-stuck.png" 2>/dev/null || true
      kill "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.25
  done
  set +e
  wait "$pid"
  run_exit=$?
  set -e
  stop_server
  run_gets=$(grep -c 'GET /update/cliente/' "$serverlog" || true)
  run_api=$(grep -c 'POST /update/api/updater.php' "$serverlog" || true)
  run_accepted=$(sed -n 's/^accepted=//p' "$install/testclient-report.txt" 2>/dev/null || true)
  [ -n "$run_accepted" ] || run_accepted="no report"
  summary+=("run $n ($3): launcher exit $run_exit, $run_gets file(s) downloaded, $run_api updater API request(s), client authorized: $run_accepted")
  grep 'GET /update/cliente/' "$serverlog" | sed 's/^/    /' > "$logs/downloads-run$n.txt" || true
}

summary=()
failures=0
expect() { # description condition...
  local what="$1"; shift
  if "$@"; then :; else failures=$((failures + 1)); summary+=("  FAILED: $what"); fi
}

say "making the demo client (about 50 MB) in $client"
make_client
publish_release 1.0.0
if [ "$windows" = 1 ]; then
  cp -r "$(dirname "$launcher")/." "$install/"
else
  cp "$launcher" "$install/ZarvenorLauncher"
fi
files_v1=$(find "$client" -type f | wc -l)

run_launcher 1 1.0.0 "empty client folder, server down at first, whole client downloaded on retry" down
expect "run 1 exits 0" test "$run_exit" = 0
expect "run 1 downloads all $files_v1 files" test "$run_gets" = "$files_v1"
expect "run 1 client authorized" test "$run_accepted" = yes
for f in $(cd "$client" && find . -type f); do
  expect "run 1 installs $f exactly" cmp -s "$client/$f" "$install/$f"
done

printf 'idioma=pt-BR\nqualidade=ultra\n' > "$client/data/config.ini"
publish_release 1.0.1
run_launcher 2 1.0.1 "version 1.0.1 with one file changed"
expect "run 2 exits 0" test "$run_exit" = 0
expect "run 2 downloads exactly one file" test "$run_gets" = 1
expect "run 2 client authorized" test "$run_accepted" = yes
expect "run 2 installs data/config.ini" cmp -s "$client/data/config.ini" "$install/data/config.ini"

run_launcher 3 1.0.1 "unchanged: the fast path"
expect "run 3 exits 0" test "$run_exit" = 0
expect "run 3 downloads nothing" test "$run_gets" = 0
expect "run 3 asks the updater API once" test "$run_api" = 1
expect "run 3 client authorized" test "$run_accepted" = yes

echo
echo "==== Zarvenor launcher demo: summary ===="
printf '%s\n' "${summary[@]}"
for n in 1 2 3; do
  if [ -s "$logs/downloads-run$n.txt" ]; then echo "downloads of run $n:"; cat "$logs/downloads-run$n.txt"; fi
done
if [ "$headless" = 1 ]; then
  echo "screenshots: $shots"
  for file in "$shots"/*; do
    if [ -e "$file" ]; then printf '    %s\n' "${file##*/}"; fi
  done
fi
echo "logs: $logs"
echo "server: stopped"
if [ "$failures" -gt 0 ]; then
  echo "result: FAILED ($failures check(s))"
  exit 1
fi
echo "result: OK"
