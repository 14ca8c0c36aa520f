#!/usr/bin/env bash
# Cross-builds the Windows program into ${BUILD_DIR:-build-windows} with mingw-w64 against the
# Windows Qt of tools/windows-qt.sh (built once, then reused), warnings as errors, and deploys
# it: <build>/deploy/ZarvenorLauncher/ (the exe with every DLL and plug-in it loads) and
# <build>/deploy/ZarvenorLauncher-<version>-windows-x64.zip.
#
#   tools/build-windows.sh [-- <CMake options>]
#   tools/build-windows.sh -- -DZARVENOR_SITE_HOST=<host> -DZARVENOR_PUBLIC_KEY=<pem> \
#                             -DZARVENOR_EXTRA_CA=<pem> [-DZARVENOR_RELEASE=ON]
#
# CMAKE_BUILD_PARALLEL_LEVEL bounds the build's jobs (default: one per processor).
# ZARVENOR_WINDOWS_TESTS=ON|OFF (default OFF) builds the tests for Windows as well; the
# end-to-end launcher that the Wine stage runs (ZarvenorLauncherTest) is built either way.
# Prints the deployed folder as the last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"
if [ "${1:-}" = "--" ]; then shift; fi

qt="$("$root/tools/windows-qt.sh" | tail -n 1)"
[ -f "$qt/.complete" ] || { echo "build-windows: no Windows Qt at $qt" >&2; exit 1; }

# The toolchain searches only the mingw-w64 tree; the Windows Qt is added as a second root.
mkdir -p "$build"
toolchain="$build/windows-qt-toolchain.cmake"
printf 'include("%s")\nlist(APPEND CMAKE_FIND_ROOT_PATH "%s")\n' \
  "$root/cmake/mingw-w64-x86_64.cmake" "$qt" >"$toolchain.new"
cmp -s "$toolchain.new" "$toolchain" && rm "$toolchain.new" || mv "$toolchain.new" "$toolchain"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVENOR_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DZARVENOR_BUILD_TESTS=ON -DZARVENOR_WINDOWS_TESTS="${ZARVENOR_WINDOWS_TESTS:-OFF}" \
  -DZARVENOR_BUILD_TOOLS=OFF "$@" >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "$build/deploy/ZarvenorLauncher"
