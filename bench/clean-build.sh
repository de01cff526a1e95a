#!/bin/sh
# Wall time of a clean build of the programs (no tests, Debug, no sanitizers) from an empty
# folder, without ccache, with the load average before and after: the machine's other work shows
# in the figure, so compare trees run back to back, alternating.
#
#   bench/clean-build.sh [source-tree] [jobs]
#
# The build folder is a temporary one; its .ninja_log is kept as clean-build-<time>.ninja_log in
# the current folder, for bench/build-schedule.py.
set -eu

src=$(cd "${1:-.}" && pwd)
jobs=${2:-4}
dir=$(mktemp -d /tmp/cv-cleanbuild-XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM

env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER CCACHE_DISABLE=1 \
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVELLE_TESTS=OFF >/dev/null
before=$(cut -d' ' -f1-3 /proc/loadavg)
start=$(date +%s.%N)
CCACHE_DISABLE=1 ninja -C "$dir" -j "$jobs" >/dev/null
end=$(date +%s.%N)
after=$(cut -d' ' -f1-3 /proc/loadavg)
log=clean-build-$(date +%H%M%S).ninja_log
cp "$dir/.ninja_log" "$log"
echo "$src -j$jobs: $(echo "$end - $start" | bc) s; load before [$before], after [$after]; log $log"
