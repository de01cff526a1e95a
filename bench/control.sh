#!/bin/sh
# Runs bench_Control on a private Xvfb with temporary HOME, settings and socket.
# usage: bench/control.sh BUILD_FOLDER
set -eu
build="${1:?usage: bench/control.sh BUILD_FOLDER}"
. "$(dirname "$0")/private-desktop.sh"
private_desktop control
"$build/bench/bench_Control"
