#!/usr/bin/env bash
# The Win32 tests under Wine, in three steps that CTest runs as a fixture (tests/wine.cmake):
#
#   run-wine-tests.sh setup   <source dir> <work dir>   cross-build with mingw-w64, write the
#                                                       signature fixtures with openssl, make a
#                                                       fresh Wine prefix in a temporary folder
#   run-wine-tests.sh run     <work dir> <program.exe>  run one test program under wine64
#   run-wine-tests.sh native  <work dir> <program>      run a native program on the fixtures
#   run-wine-tests.sh cleanup <work dir>                stop the prefix's wineserver, remove it
#
# Every step keeps its output in <work dir>/logs and prints it only when it fails. A missing
# Wine or compiler is a failure, never a skip.
set -uo pipefail

step="${1:?step}"

fail() {
  echo "FAIL: $*"
  exit 1
}

# Prints a log, bounded, after a failure.
show_log() {
  echo "---- $1 ----"
  tail -n 200 "$1"
  echo "---- end of $1 ----"
}

source "$(dirname "${BASH_SOURCE[0]}")/winetools.sh"

# Console programs only: no display, no Mono or Gecko installers, no debug output.
wine_environment() {
  local work="$1"
  [ -f "$work/prefix-path" ] || fail "no Wine prefix: the wine_setup test did not run or failed"
  WINEPREFIX="$(cat "$work/prefix-path")"
  [ -d "$WINEPREFIX" ] || fail "the Wine prefix $WINEPREFIX is gone"
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  unset DISPLAY WAYLAND_DISPLAY
}

remove_prefix() {
  local work="$1"
  [ -f "$work/prefix-path" ] || return 0
  local prefix
  prefix="$(cat "$work/prefix-path")"
  if [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" timeout 30 "$wineserver" -k >/dev/null 2>&1
    rm -rf "$prefix"
  fi
  rm -f "$work/prefix-path"
}

write_fixtures() {
  local src="$1" out="$2"
  local private="$src/keys/development/zarvenor-DEVELOPMENT-ONLY-private.pem"
  rm -rf "$out" && mkdir -p "$out" || return 1
  cp "$src/keys/development/zarvenor-DEVELOPMENT-ONLY-public.pem" "$out/launcher-public.pem" &&
  printf '{"clientVersion":"1.2.3","files":[{"path":"cliente.exe","size":1024}]}' \
    > "$out/payload.json" &&
  printf '{"clientVersion":"9.9.9"}' > "$out/other.json" &&
  : > "$out/empty" &&
  cp "$private" "$out/private.pem" &&
  openssl rsa -in "$private" -traditional -out "$out/rsa-pkcs1-private.pem" &&
  openssl dgst -sha256 -sign "$private" -out "$out/payload.sig" "$out/payload.json" &&
  openssl dgst -sha256 -sign "$private" -out "$out/empty.sig" "$out/empty" &&
  openssl rsa -pubin -in "$out/launcher-public.pem" -RSAPublicKey_out \
    -out "$out/rsa-pkcs1-public.pem" &&
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$out/ec-private.pem" &&
  openssl pkey -in "$out/ec-private.pem" -pubout -out "$out/ec-public.pem" &&
  openssl dgst -sha256 -sign "$out/ec-private.pem" -out "$out/payload.ecsig" "$out/payload.json" &&
  # A SubjectPublicKeyInfo for rsaEncryption whose key bits are no RSAPublicKey.
  printf '\x30\x15\x30\x0d\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01\x05\x00\x03\x04\x00\x01\x02\x03' \
    > "$out/broken-rsa-public.der" &&
  { echo "-----BEGIN PUBLIC KEY-----"
    openssl base64 -in "$out/broken-rsa-public.der"
    echo "-----END PUBLIC KEY-----"; } > "$out/broken-rsa-public.pem"
}

# Serves a test program under Wine with what a Win32 program cannot make there: POSIX symbolic
# links (which Wine follows, and shows as reparse points where they lead to folders), FIFOs
# and device nodes, made in the fixtures folder as another local user of a shared folder
# would make them. The program writes one line "<request> <path> [<target>]" (paths relative
# to the fixtures folder, no "..") to agent/request and waits for agent/reply:
#   link <path> <target>   a symbolic link at <path> to <target>
#   fifo <path>            a FIFO
#   device <path>          a character device (the null device; root only)
#   swap <path> <target>   <path> renamed to <path>.moved and a link to <target> put in its place
# The reply is "ok", "unsupported" or "failed".
posix_agent() { # <fixtures folder>
  local base="$1" request reply result op path target
  request="$base/agent/request"
  reply="$base/agent/reply"
  mkdir -p "$base/agent" || return 1
  while :; do
    if [ -f "$request" ]; then
      op="" path="" target=""
      read -r op path target <"$request"
      rm -f "$request"
      result=failed
      case "/$path/$target/" in
      *"/../"* | "//"* | *"///"*) ;;
      *)
        case "$op" in
        link) [ -n "$target" ] && ln -s "$base/$target" "$base/$path" && result=ok ;;
        fifo) mkfifo "$base/$path" && result=ok ;;
        device)
          if [ "$(id -u)" -ne 0 ]; then result=unsupported
          elif mknod "$base/$path" c 1 3; then result=ok; fi ;;
        swap)
          [ -n "$target" ] && mv "$base/$path" "$base/$path.moved" \
            && ln -s "$base/$target" "$base/$path" && result=ok ;;
        esac ;;
      esac
      echo "$result" >"$reply.new" && mv "$reply.new" "$reply"
    fi
    sleep 0.02
  done
}

case "$step" in
setup)
  src="${2:?source dir}"
  work="${3:?work dir}"
  mkdir -p "$work/logs"
  find_wine
  remove_prefix "$work"

  command -v x86_64-w64-mingw32-g++-posix >/dev/null \
    || fail "x86_64-w64-mingw32-g++-posix not found (tools/setup-debian.sh installs g++-mingw-w64-x86-64-posix)"
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  log="$work/logs/build.log"
  if ! { cmake -S "$src/tests/wine" -B "$work/mingw" "${generator[@]}" \
           -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
           -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$work/mingw" --parallel "$(nproc)"; } >"$log" 2>&1; then
    show_log "$log"
    fail "the mingw-w64 build of the Win32 tests failed"
  fi

  log="$work/logs/fixtures.log"
  write_fixtures "$src" "$work/fixtures" >"$log" 2>&1 \
    || { show_log "$log"; fail "openssl could not write the signature fixtures"; }

  # A fresh prefix for this run. Its creation is the slow part of the Wine stage, so it is
  # made once here and bounded in time.
  prefix="$(mktemp -d "${TMPDIR:-/tmp}/zarvenor-wine.XXXXXX")" || fail "no temporary folder"
  echo "$prefix" > "$work/prefix-path"
  wine_environment "$work"
  log="$work/logs/wineboot.log"
  started=$(date +%s)
  : >"$log"
  if ! make_prefix "$log"; then
    show_log "$log"
    remove_prefix "$work"
    fail "Wine could not create its prefix within 300 s"
  fi
  echo "wine prefix made in $(( $(date +%s) - started )) s"
  ;;

run)
  work="${2:?work dir}"
  program="${3:?program}"
  find_wine
  wine_environment "$work"
  [ -f "$work/mingw/$program" ] || fail "$program was not built"
  log="$work/logs/$program.log"
  cd "$work/mingw" || fail "no build folder"
  posix_agent "$work/fixtures" >/dev/null 2>&1 &
  agent=$!
  timeout 240 "$wine" "./$program" "Z:$work/fixtures" >"$log" 2>&1
  rc=$?
  kill "$agent" 2>/dev/null
  wait "$agent" 2>/dev/null
  if [ $rc -ne 0 ]; then
    show_log "$log"
    [ $rc -eq 124 ] && fail "$program under wine did not finish within 240 s"
    fail "$program under wine exited with $rc"
  fi
  grep -c '^PASS' "$log" | xargs -I{} echo "$program: {} cases passed under wine"
  grep '^SKIP' "$log" || true
  ;;

native)
  work="${2:?work dir}"
  program="${3:?program}"
  log="$work/logs/$(basename "$program").log"
  timeout 60 "$program" "$work/fixtures" >"$log" 2>&1
  rc=$?
  [ $rc -eq 0 ] || { show_log "$log"; fail "$(basename "$program") exited with $rc"; }
  grep -c '^PASS' "$log" | xargs -I{} echo "$(basename "$program"): {} cases passed"
  ;;

cleanup)
  work="${2:?work dir}"
  find_wine
  remove_prefix "$work"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
