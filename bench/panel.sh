#!/bin/sh
# Runs bench_Panel on a private Xvfb with temporary HOME, settings and socket, for a user who
# has been through the setup guide, in the interface style STYLE (classic, focus, aurora or
# studio; classic by default).
# usage: bench/panel.sh BUILD_FOLDER [STYLE]
set -eu
build="${1:?usage: bench/panel.sh BUILD_FOLDER [STYLE]}"
style="${2:-classic}"
. "$(dirname "$0")/private-desktop.sh"
private_desktop panel "{\"welcomeSeen\": true, \"interfaceStyle\": \"$style\"}"
echo "style: $style"
"$build/bench/bench_Panel"
