#!/bin/sh
# Installs what building and testing Corvelle needs on Debian 12. Safe to run again:
# when every package is present it returns without touching apt.
set -eu

PACKAGES="cmake ninja-build g++ pkg-config git nlohmann-json3-dev libutf8proc-dev libtomlplusplus-dev libgtest-dev libgmock-dev tmux python3 perl dbus-daemon libdbus-1-3 python3-dbus python3-gi qt6-base-dev xvfb x11-utils nodejs fonts-material-design-icons-iconfont fonts-comfortaa qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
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
