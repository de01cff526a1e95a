#!/bin/sh
# Installs what building and running Corvelle needs on Debian 12; with --tests, also what only
# the tests and benchmarks need. Safe to run again: when every package is present it returns
# without touching apt.
set -eu

# Building and running: compiler and libraries, the bundled fonts, and the programs the
# application hands work to (git for the hook's branch state, perl for the now-playing script,
# python3 for the Codex reply script, xdotool for typing into terminals without a remote-control
# channel; xdg-utils and gio to find and start the default audio player and to open files and
# links, and `file`, with which xdg-open tells a file's type where no desktop session does; ssh
# and scp for the SSH remotes; libxcb for the X11 window questions; GStreamer's base and good
# plug-ins, without which Qt's media player crashes; pw-dump (pipewire-bin, which also brings the
# server the tests run) to follow the desktop's own screen casts; evolution-data-server's client
# library for the calendar card, loaded at run time, so the application still runs where it is
# removed).
RUN_PACKAGES="cmake ninja-build g++ pkg-config git nlohmann-json3-dev libutf8proc-dev libtomlplusplus-dev qt6-base-dev qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good libdbus-1-3 perl python3 fonts-material-design-icons-iconfont fonts-comfortaa fonts-dejavu-core libxcb1-dev libxcb-record0-dev xdotool xdg-utils file openssh-client libglib2.0-bin libglib2.0-dev libecal-2.0-2 pipewire-bin"

# Tests only: the test frameworks, real programs the tests drive (tmux, xterm, D-Bus, Node.js for the
# OpenCode plug-in, npm and the certificates it fetches OpenCode with, xterm's desktop entry), an X
# server, window manager and tray host for the desktop tests, Google Benchmark for bench/, an SSH
# server for the real tunnel test and a headless browser for the dashboard's page,
# desktop-file-validate for the autostart entry, evolution-data-server's services for the calendar
# test's private store, and clang-format for the check that every source keeps the project's format.
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev tmux dbus-daemon python3-dbus python3-gi nodejs npm ca-certificates xvfb x11-utils xterm openbox trayer imagemagick openssh-server chromium desktop-file-utils evolution-data-server clang-format-14"

PACKAGES="$RUN_PACKAGES"
if [ "${1:-}" = "--tests" ]; then
    PACKAGES="$RUN_PACKAGES $TEST_PACKAGES"
fi

# A package counts as present when it is installed or an installed package provides it (a Node.js
# from NodeSource provides npm, and conflicts with Debian's npm package).
provided=$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
    sed -n 's/^ii *|//p' | tr ',' '\n' | sed 's/([^)]*)//; s/^ *//; s/ *$//' | sort -u)
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" &&
        ! printf '%s\n' "$provided" | grep -qx "$p"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
