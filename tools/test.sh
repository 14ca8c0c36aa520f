#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero exit on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Every stage prints when it starts; at the end (also after a failure) a table shows how long
# each one took, so a run shows where its time goes.
stage_names=()
stage_starts=()
stage() { # <name>
  stage_names+=("$1")
  stage_starts+=("$SECONDS")
  echo "test.sh: [$(date -u +%H:%M:%S)] stage: $1" >&2
}
stage_report() {
  local status=$? i end
  [ ${#stage_names[@]} -gt 0 ] || return 0
  echo "test.sh: time per stage (wall clock):" >&2
  for ((i = 0; i < ${#stage_names[@]}; ++i)); do
    end=$SECONDS
    [ $((i + 1)) -lt ${#stage_names[@]} ] && end=${stage_starts[$((i + 1))]}
    printf 'test.sh: %6d s  %s\n' $((end - stage_starts[i])) "${stage_names[i]}" >&2
  done
  printf 'test.sh: %6d s  in all%s\n' "$SECONDS" "$([ $status -eq 0 ] || echo ", FAILED in the last stage")" >&2
}
trap stage_report EXIT

stage "packages (tools/setup-debian.sh)"
"$root/tools/setup-debian.sh"
stage "format (tools/check-format.sh: every C++ file as the checked-in .clang-format has it)"
"$root/tools/check-format.sh"
stage "shellcheck (the server's scripts in deploy/)"
shellcheck "$root"/deploy/*.sh
export BUILD_DIR="${BUILD_DIR:-$root/build}"
# The Windows program first (its Qt is built once and then reused) with its tests: the Linux
# build runs the deployed end-to-end launcher under Wine (tests/wine_headless.cmake), and the
# Windows tests run after the Linux ones.
windows_build="${WINDOWS_BUILD_DIR:-${BUILD_DIR}-windows}"
stage "Windows Qt (tools/windows-qt.sh; built once, then reused)"
"$root/tools/windows-qt.sh" >/dev/null
stage "Windows build: the program, its zip and its tests (tools/build-windows.sh)"
ZARVENOR_WINDOWS_TESTS=ON BUILD_DIR="$windows_build" "$root/tools/build-windows.sh"
stage "Linux build (tools/build.sh)"
"$root/tools/build.sh" -DZARVENOR_WINDOWS_BUILD_DIR="$windows_build"
jobs=$(( $(nproc) < 4 ? 4 : $(nproc) ))
# Tests that wait long (deadlines, time-outs) run beside the others; -j keeps the run short
# even on two cores, since most of them wait on the network or a timer.
stage "Linux tests (with the Windows launcher's end-to-end and window runs under Wine)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs" --timeout 900

# The Windows build's own tests under Wine, each .exe started through CTest's cross-compiling
# emulator (tests/wine/emulator.cmake): the update service's unit tests and the window tests,
# so that CNG, Schannel and the Windows file APIs run inside the real library.
stage "Windows tests under Wine"
# Two at a time; a test that fails gets one more run (Wine under load now and then loses a
# window's paint), so a failing case has to fail twice.
ctest --test-dir "$windows_build" --output-on-failure -j 2 --timeout 600 --repeat until-pass:2

# The update service's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer:
# the service is destroyed in the middle of verifications and downloads, replies are aborted
# from their own handlers, and work crosses threads. They are built in the clang build of the
# fuzz targets (tools/fuzz.sh), which instruments every target of it with both sanitizers, so
# the service's libraries are compiled once for both stages.
sanitized=(tst_updaterapi tst_signedenvelope tst_updatestate tst_manifest tst_pathrules
           tst_sha256 tst_localverification tst_download tst_downloadfaults tst_clientfolder
           tst_clientlinks)
fuzz_build="${BUILD_DIR}-fuzz"
stage "clang build with AddressSanitizer and UndefinedBehaviorSanitizer: the fuzz targets and the sanitizer tests (tools/fuzz.sh)"
FUZZ_BUILD_DIR="$fuzz_build" FUZZ_ALSO_BUILD="${sanitized[*]}" FUZZ_BUILD_ONLY=1 "$root/tools/fuzz.sh"
# Each test program must hold instrumented code of its own and of the update service, not only
# the sanitizers' run-time: clang gives every instrumented object file a module constructor.
for t in "${sanitized[@]}"; do
  exe="$fuzz_build/tests/$t"
  symbols="$(nm "$exe")"
  for symbol in asan.module_ctor __asan_init __ubsan_handle_; do
    grep -q -F "$symbol" <<<"$symbols" || {
      echo "test.sh: $exe is not built with the sanitizers ($symbol missing)" >&2
      exit 1
    }
  done
done
regex="^($(IFS='|'; echo "${sanitized[*]}"))\$"
stage "sanitizer tests (AddressSanitizer, UndefinedBehaviorSanitizer; the clang build)"
# Leak reports are off: Qt keeps process-wide objects until exit by design.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$fuzz_build" --output-on-failure -j "$jobs" --timeout 600 -R "$regex"

# The fuzz targets (fuzz/), about 20 s each, all at once, from their seed corpora.
stage "fuzz run (tools/fuzz.sh)"
FUZZ_BUILD_DIR="$fuzz_build" "$root/tools/fuzz.sh" -max_total_time=20
