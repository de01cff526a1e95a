#!/bin/sh
# Runs bench_Panel on a private Xvfb with temporary HOME, settings and socket, for a user who
# has been through the setup guide, in the interface style STYLE (classic, focus, aurora or
# studio; classic by default).
# usage: bench/panel.sh BUILD_FOLDER [STYLE]
set -eu
build="${1:?usage: bench/panel.sh BUILD_FOLDER [STYLE]}"
style="${2:-classic}"
work="$(mktemp -d /tmp/cv-panel-bench-XXXXXX)"
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config/Corvelle" "$work/runtime"
chmod 700 "$work/runtime"
printf '{"welcomeSeen": true, "interfaceStyle": "%s"}\n' "$style" > "$work/config/Corvelle/Corvelle.json"
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.05; done
echo "style: $style"
env DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" CORVELLE_SOCKET="$work/corvelle.sock" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$build/bench/bench_Panel"
