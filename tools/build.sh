#!/usr/bin/env bash
# Configures and builds the launcher and its tests into ${BUILD_DIR:-build}.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVENOR_WERROR=ON "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
