#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero exit on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup-debian.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
"$root/tools/build.sh"
# Tests that wait long (deadlines, time-outs) run beside the others; -j keeps the run short
# even on two cores, since most of them wait on the network or a timer.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(( $(nproc) < 4 ? 4 : $(nproc) ))" --timeout 900
