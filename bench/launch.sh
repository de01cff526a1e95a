#!/bin/sh
# Runs bench_Launch on a private Xvfb with temporary HOME, settings and socket: the application
# and the Qt floor, each launched RUNS times (20 by default).
# usage: bench/launch.sh BUILD_FOLDER [RUNS]
set -eu
build="${1:?usage: bench/launch.sh BUILD_FOLDER [RUNS]}"
runs="${2:-20}"
work="$(mktemp -d /tmp/cv-launch-bench-XXXXXX)"
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config/Corvelle" "$work/runtime"
chmod 700 "$work/runtime"
# A user who has been through the setup guide.
printf '{"welcomeSeen": true}\n' > "$work/config/Corvelle/Corvelle.json"
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.05; done
env DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" CORVELLE_SOCKET="$work/corvelle.sock" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$build/bench/bench_Launch" "$build/Corvelle.app/Contents/MacOS/Corvelle" "$build/bench/bench_QtListenFloor" "$runs"
