#!/bin/sh
# Runs bench_AppNotify on a private Xvfb with temporary HOME, settings and socket.
# usage: bench/app-notify.sh BUILD_FOLDER
set -eu
build="${1:?usage: bench/app-notify.sh BUILD_FOLDER}"
work="$(mktemp -d /tmp/cv-app-notify-bench-XXXXXX)"
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.05; done
env DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" CORVELLE_SOCKET="$work/corvelle.sock" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$build/bench/bench_AppNotify"
