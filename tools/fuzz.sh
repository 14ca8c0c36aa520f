#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-14 (coverage, AddressSanitizer,
# UndefinedBehaviorSanitizer) into ${FUZZ_BUILD_DIR:-build-fuzz} and runs every target at once
# from its seed corpus. Arguments go to each target, default -max_total_time=20:
#   tools/fuzz.sh                          the short run of tools/test.sh
#   tools/fuzz.sh -max_total_time=3600     a long run
#   tools/fuzz.sh -runs=1000000            a fixed number of inputs per target
#   FUZZ_TARGETS="fuzz_pathrules" FUZZ_JOBS=4 tools/fuzz.sh -runs=250000
#                                          one target, four processes side by side
# New inputs go to the work corpus <build>/corpus/<target> (the checked-in seeds stay as they
# are), a finding to <build>/findings/<target>/, the output to <build>/logs/<target>*.log.
# Prints executions and exec/s per target; non-zero exit when any target found a crash, a
# leak, a time-out or a property violation.
# FUZZ_ALSO_BUILD="<targets>" builds these targets of the same instrumented build as well
# (tools/test.sh runs the update service's tests from it); FUZZ_BUILD_ONLY=1 stops after the
# build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
read -r -a targets <<<"${FUZZ_TARGETS:-fuzz_envelope fuzz_payload fuzz_pathrules fuzz_downloadurl fuzz_statefile}"
jobs="${FUZZ_JOBS:-1}"
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-max_total_time=20)

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARVENOR_BUILD_FUZZ=ON -DZARVENOR_BUILD_TOOLS=OFF -DZARVENOR_WERROR=ON >/dev/null
build_targets=()
for t in "${targets[@]}" ${FUZZ_ALSO_BUILD:-}; do build_targets+=(--target "$t"); done
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${build_targets[@]}"
[ "${FUZZ_BUILD_ONLY:-0}" = 0 ] || exit 0

mkdir -p "$build/logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  rm -f "$build/logs/$t".*.log
  for ((j = 0; j < jobs; ++j)); do
    "$build/fuzz/$t" "${options[@]}" -dict="$root/fuzz/json.dict" -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
      >"$build/logs/$t.$j.log" 2>&1 &
    pids+=($!)
  done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for t in "${targets[@]}"; do
  runs=0
  rate=0
  for log in "$build/logs/$t".*.log; do
    r=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    s=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
    runs=$((runs + ${r:-0}))
    rate=$((rate + ${s:-0}))
  done
  findings=$(find "$build/findings/$t" -type f | wc -l)
  extra=""
  signed=$(awk '/^stat::signed_inputs:/ { n += $2; f = 1 } END { if (f) print n }' \
    "$build/logs/$t".*.log)
  [ -z "$signed" ] || extra=" ($signed of them signed)"
  echo "fuzz: $t: $runs executions$extra, $rate exec/s, $findings findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    find "$build/findings/$t" -type f | sed 's/^/fuzz:   /'
  fi
done
if [ "$status" -ne 0 ]; then
  echo "fuzz: a target failed; its output is in $build/logs/" >&2
fi
exit "$status"
