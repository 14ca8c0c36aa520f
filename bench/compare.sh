#!/usr/bin/env bash
# The launcher side by side with its references: builds in release mode, prepares its data in
# a temporary folder, serves it with its own nginx on 127.0.0.1 and prints one table of
# medians and ratios (also written as Markdown).
#
#   bench/compare.sh                 the full sizes (about 4 GiB of temporary space)
#   bench/compare.sh --quick         small sizes, for trying a change
#   bench/compare.sh --link-only     first installs over an emulated link alone (--link: as
#                                    well); about 20 minutes a round with the default sizes
#   bench/compare.sh [--runs N] [--big-mib N] [--large-count N] [--small-count N]
#                    [--download-count N] [--port N] [--work DIR] [--markdown FILE]
#                    [--ahead N,N...] [--link-mbit N] [--link-small-count N]
#                    [--link-medium-count N] [--link-large-mib N]
#
# Environment: BUILD_DIR (default build-bench), ZARVENOR_BENCH_PORT (first of the twelve ports
# of nginx and the link emulator, default 49580), SKIP_SETUP=1 to skip tools/setup-debian.sh,
# JOBS (build jobs, default nproc).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"

args=()
markdown="$build/compare.md"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) args+=(--runs 3 --big-mib 128 --large-count 64 --small-count 10000 --download-count 200) ;;
    --markdown) markdown="$2"; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done

if [ "${SKIP_SETUP:-0}" != 1 ]; then "$root/tools/setup-debian.sh"; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVENOR_BUILD_BENCH=ON \
  >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" \
  --target bench_compare --target bench_manifest_parse --target bench_noflush \
  --target bench_linkemu --target zarvenor-publish

exec "$build/bench/bench_compare" run --source "$root" \
  --publisher "$build/tools/publish/zarvenor-publish" \
  --gbench "$build/bench/bench_manifest_parse" --noflush "$build/bench/libbench_noflush.so" \
  --linkemu "$build/bench/bench_linkemu" \
  --markdown "$markdown" "${args[@]}"
