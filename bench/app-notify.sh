#!/bin/sh
# Runs bench_AppNotify on a private Xvfb with temporary HOME, settings and socket.
# usage: bench/app-notify.sh BUILD_FOLDER
set -eu
build="${1:?usage: bench/app-notify.sh BUILD_FOLDER}"
. "$(dirname "$0")/private-desktop.sh"
private_desktop app-notify
"$build/bench/bench_AppNotify"
