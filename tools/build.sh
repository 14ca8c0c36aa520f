#!/usr/bin/env bash
# Configures and builds the launcher into ${BUILD_DIR:-build}: everything, or only the targets
# named in BUILD_TARGETS. Extra arguments go to the configure step. CMAKE_BUILD_PARALLEL_LEVEL
# bounds the build's jobs (default: one per processor).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVENOR_WERROR=ON "$@" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
