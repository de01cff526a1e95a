#!/bin/sh
# Runs bench_Launch on a private Xvfb with temporary HOME, settings and socket: the application
# and the Qt floor, each launched RUNS times (20 by default).
# usage: bench/launch.sh BUILD_FOLDER [RUNS]
set -eu
build="${1:?usage: bench/launch.sh BUILD_FOLDER [RUNS]}"
runs="${2:-20}"
. "$(dirname "$0")/private-desktop.sh"
# A user who has been through the setup guide.
private_desktop launch '{"welcomeSeen": true}'
"$build/bench/bench_Launch" "$build/Corvelle.app/Contents/MacOS/Corvelle" "$build/bench/bench_QtListenFloor" "$runs"
