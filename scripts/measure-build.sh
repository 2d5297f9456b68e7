#!/usr/bin/env bash
# Measures the clean and the warm two-core build and the test run of this checkout, as CI
# would see them on a two-core machine. Not run by the tests: it takes an hour or more.
#
#   scripts/measure-build.sh [--keep]
#
# ORV_MEASURE_CPUS picks the two cores (default 0,1), to keep off cores other work is using.
# Clones the committed checkout into a temporary folder, then, pinned to two cores
# (taskset -c 0,1 by default): configure and build with the compiler cache off (clean), the same again
# in a second clone with the cache on (the first build of the second clone fills it, the
# timed one reads it: warm), and ctest -j 2 in the warm clone. Prints
#   clean <min> warm <min> tests <min>
# and the load average before and after. --keep leaves the clones in place.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[[ "${1:-}" == "--keep" ]] && keep=1
work=$(mktemp -d /tmp/orv-measure.XXXXXX)
cleanup() { [[ $keep -eq 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

pin=(taskset -c "${ORV_MEASURE_CPUS:-0,1}")
minutes() { awk -v s="$1" 'BEGIN { printf "%.1f", s / 60 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

"$source_dir/scripts/install-deps.sh"
echo "load before: $(load)"

git clone -q "$source_dir" "$work/clean"
git clone -q "$source_dir" "$work/warm"

# Clean: no cache at all.
start=$(date +%s)
(cd "$work/clean" && CCACHE_DISABLE=1 "${pin[@]}" cmake --preset release >/dev/null &&
  CCACHE_DISABLE=1 "${pin[@]}" cmake --build build -j 2 >"$work/clean-build.log")
clean=$(( $(date +%s) - start ))

# Warm: a private cache, filled by one build of the warm clone, then a build from scratch
# of the same sources.
export CCACHE_DIR="$work/cache"
(cd "$work/warm" && cmake --preset release >/dev/null && cmake --build build -j "$(nproc)" >/dev/null)
rm -rf "$work/warm/build"
start=$(date +%s)
(cd "$work/warm" && "${pin[@]}" cmake --preset release >/dev/null &&
  "${pin[@]}" cmake --build build -j 2 >"$work/warm-build.log")
warm=$(( $(date +%s) - start ))

start=$(date +%s)
(cd "$work/warm" && "${pin[@]}" ctest --test-dir build -j 2 >"$work/tests.log" 2>&1) || {
  echo "tests failed: see $work/tests.log"; keep=1; }
tests=$(( $(date +%s) - start ))

echo "load after: $(load)"
echo "clean $(minutes $clean) warm $(minutes $warm) tests $(minutes $tests)"
