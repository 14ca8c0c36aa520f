#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero exit on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup-debian.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
# The Windows program first (its Qt is built once and then reused): the Linux build runs its
# deployed end-to-end launcher under Wine (tests/wine_headless.cmake).
windows_build="${WINDOWS_BUILD_DIR:-${BUILD_DIR}-windows}"
BUILD_DIR="$windows_build" "$root/tools/build-windows.sh"
"$root/tools/build.sh" -DZARVENOR_WINDOWS_BUILD_DIR="$windows_build"
jobs=$(( $(nproc) < 4 ? 4 : $(nproc) ))
# Tests that wait long (deadlines, time-outs) run beside the others; -j keeps the run short
# even on two cores, since most of them wait on the network or a timer.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs" --timeout 900

# The Windows build's own tests under Wine, each .exe started through CTest's cross-compiling
# emulator (tests/wine/emulator.cmake): the update service's unit tests and the window tests,
# so that CNG, Schannel and the Windows file APIs run inside the real library.
windows_tests="${windows_build:-${BUILD_DIR}-windows}"
if [ -x "$root/tools/build-windows.sh" ]; then
  ZARVENOR_WINDOWS_TESTS=ON BUILD_DIR="$windows_tests" "$root/tools/build-windows.sh" >/dev/null
  # Two at a time, and a test whose Wine process hangs at exit (seen now and then with several
  # Wine programs starting together) gets one more run; a failing case fails both runs.
  ctest --test-dir "$windows_tests" --output-on-failure -j 2 --timeout 600 --repeat until-pass:2
else
  echo "test.sh: NOT RUN: the Windows tests under Wine (tools/build-windows.sh is missing)" >&2
fi

# The update service's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer:
# the service is destroyed in the middle of verifications and downloads, replies are aborted
# from their own handlers, and work crosses threads.
sanitized=(tst_updaterapi tst_signedenvelope tst_updatestate tst_manifest tst_pathrules
           tst_sha256 tst_localverification tst_download tst_downloadfaults tst_clientfiles
           tst_clientlinks)
asan="${BUILD_DIR}-sanitizers"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARVENOR_WERROR=ON \
  -DZARVENOR_BUILD_TOOLS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  >/dev/null
targets=()
for t in "${sanitized[@]}"; do targets+=(--target "$t"); done
cmake --build "$asan" --parallel "$(nproc)" "${targets[@]}"
regex="^($(IFS='|'; echo "${sanitized[*]}"))\$"
# Leak reports are off: Qt keeps process-wide objects until exit by design.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 600 -R "$regex"

# The fuzz targets (fuzz/), about 20 s each, all at once, from their seed corpora.
FUZZ_BUILD_DIR="${BUILD_DIR}-fuzz" "$root/tools/fuzz.sh" -max_total_time=20
