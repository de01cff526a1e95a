#!/bin/sh
# Builds the part of Qt our programs load (Core, Gui, Widgets, Network, Concurrent, DBus, Test and
# the xcb and offscreen platform plugins), and GLib (GLib, GObject, GIO, which Qt's event loop and
# our desktop watchers run on), with ThreadSanitizer and installs them into PREFIX, so the strict
# data-race run (`CORVELLE_TSAN_QT=PREFIX scripts/test.sh --tsan`) sees the locks and atomics
# inside both. Debian's own builds are not instrumented: with them, every hand-off inside Qt or
# GLib (a GMutex is a futex the check cannot see) looks like a race, and a Qt value raced inside
# our own objects is only seen without the option that would hide those.
#
# usage: scripts/qt-tsan.sh PREFIX
#   QT_TSAN_WORK   source and build trees (default ~/.cache/qt-tsan-src; never inside the checkout)
#   QT_TSAN_JOBS   parallel compile jobs (default 4)
#
# The sources are Debian's for the installed qt6-base-dev and libglib2.0-dev versions, taken only
# through the signed archive chain: InRelease is checked against Debian's archive keyring,
# Sources.xz against the SHA-256 in the verified text, and each tarball against Sources'
# Checksums-Sha256. Debian's patches are applied in order. Qt's configuration keeps every feature
# debian/rules sets that shows in the installed headers, so Debian's other Qt modules (Multimedia)
# run against this build; GLib keeps Debian's module folder, so the GIO modules Debian installs
# (dconf's settings backend) load into it as they do into Debian's.
#
# Needs, beside the project's own build tools: gpgv, debian-archive-keyring, curl, xz-utils,
# patch, and these Debian packages (the script installs the missing ones with apt-get when run as
# root): libatspi2.0-dev libb2-dev libdbus-1-dev libdouble-conversion-dev libdrm-dev libgbm-dev
# libharfbuzz-dev libinput-dev libkrb5-dev libmd4c-dev libmd4c-html0-dev libmtdev-dev
# libproxy-dev libsctp-dev libsystemd-dev libudev-dev libx11-xcb-dev libxcb-glx0-dev
# libxcb-icccm4-dev libxcb-image0-dev libxcb-keysyms1-dev libxcb-randr0-dev
# libxcb-render-util0-dev libxcb-render0-dev libxcb-shape0-dev libxcb-shm0-dev libxcb-sync-dev
# libxcb-util-dev libxcb-xfixes0-dev libxcb-xinerama0-dev libxcb-xinput-dev libxcb-xkb-dev
# libxi-dev libxkbcommon-dev libxkbcommon-x11-dev libzstd-dev libvulkan-dev libglib2.0-dev
# libfontconfig-dev libfreetype-dev libicu-dev libpcre2-dev libpng-dev libjpeg-dev libssl-dev
# libgl-dev libegl-dev libxext-dev libxrender-dev zlib1g-dev qt6-base-dev-tools (its moc, rcc, uic)
# meson libffi-dev libmount-dev libselinux1-dev (GLib's build)
#
# Run again with PREFIX complete, it does nothing.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 PREFIX" >&2
    exit 2
fi
case "$1" in
/*) prefix="$1" ;;
*) prefix="$(pwd)/$1" ;;
esac
work="${QT_TSAN_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/qt-tsan-src}"
jobs="${QT_TSAN_JOBS:-4}"
mirror="http://deb.debian.org/debian"
suite="bookworm"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

fail() {
    echo "qt-tsan: $*" >&2
    exit 1
}

version="$(dpkg-query -W -f='${Version}' qt6-base-dev)" || fail "qt6-base-dev is not installed"
glib_version="$(dpkg-query -W -f='${Version}' libglib2.0-dev)" || fail "libglib2.0-dev is not installed"
stamp="$prefix/.qt-tsan-$version"
glib_stamp="$prefix/.glib-tsan-$glib_version"
if [ -f "$stamp" ] && [ -f "$glib_stamp" ]; then
    echo "qt-tsan: $prefix already holds Qt $version and GLib $glib_version built with ThreadSanitizer"
    exit 0
fi

packages="libatspi2.0-dev libb2-dev libdbus-1-dev libdouble-conversion-dev libdrm-dev libgbm-dev
libharfbuzz-dev libinput-dev libkrb5-dev libmd4c-dev libmd4c-html0-dev libmtdev-dev libproxy-dev
libsctp-dev libsystemd-dev libudev-dev libx11-xcb-dev libxcb-glx0-dev libxcb-icccm4-dev
libxcb-image0-dev libxcb-keysyms1-dev libxcb-randr0-dev libxcb-render-util0-dev libxcb-render0-dev
libxcb-shape0-dev libxcb-shm0-dev libxcb-sync-dev libxcb-util-dev libxcb-xfixes0-dev
libxcb-xinerama0-dev libxcb-xinput-dev libxcb-xkb-dev libxi-dev libxkbcommon-dev
libxkbcommon-x11-dev libzstd-dev libvulkan-dev libglib2.0-dev libfontconfig-dev libfreetype-dev
libicu-dev libpcre2-dev libpng-dev libjpeg-dev libssl-dev libgl-dev libegl-dev libxext-dev
libxrender-dev zlib1g-dev qt6-base-dev-tools gpgv debian-archive-keyring curl xz-utils patch
meson libffi-dev libmount-dev libselinux1-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
    [ "$(id -u)" = 0 ] || fail "missing Debian packages (install them as root):$missing"
    # shellcheck disable=SC2086 # one word per package
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

mkdir -p "$work"
cd "$work"

# --- The signed chain: InRelease -> Sources.xz -> the two tarballs. ---------------------------
curl -fsS -o InRelease "$mirror/dists/$suite/InRelease" || fail "could not fetch InRelease"
rm -f signed
gpgv --keyring "$keyring" --output signed InRelease ||
    fail "InRelease does not carry a good signature from Debian's archive keyring"
# The SHA256 section lists "hash size path"; only the verified text is read.
sources_sha="$(awk '/^SHA256:/ { s = 1; next } /^[^ ]/ { s = 0 }
    s && $3 == "main/source/Sources.xz" { print $1 }' signed)"
[ -n "$sources_sha" ] || fail "the verified InRelease names no main/source/Sources.xz"
if ! echo "$sources_sha  Sources.xz" | sha256sum -c --status - 2>/dev/null; then
    curl -fsS -o Sources.xz "$mirror/dists/$suite/main/source/Sources.xz" ||
        fail "could not fetch Sources.xz"
    echo "$sources_sha  Sources.xz" | sha256sum -c --status - ||
        fail "Sources.xz does not match the SHA-256 in the signed InRelease"
fi

# Prints the folder holding source package $1 at version $2: upstream's tarball unpacked, with
# Debian's patches applied in the order of debian/patches/series. Both tarballs are checked
# against the Checksums-Sha256 of the package's stanza in the verified Sources.xz.
debian_source() {
    package="$1"
    v="$2"
    xz -dc Sources.xz | awk -v p="$package" -v v="$v" 'BEGIN { RS = "" }
        index("\n" $0 "\n", "\nPackage: " p "\n") && index($0 "\n", "\nVersion: " v "\n")' >stanza
    [ -s stanza ] || fail "Sources.xz has no $package $v"
    awk '/^Checksums-Sha256:/ { s = 1; next } /^[^ ]/ { s = 0 } s { print $1 "  " $3 }' stanza >sums
    directory="$(awk '/^Directory:/ { print $2 }' stanza)"
    orig="$(grep -o "  ${package}_${v%-*}\.orig\.tar\.[a-z0-9]*\$" sums | sed 's/^  //')" ||
        fail "the signed $package stanza names no upstream tarball"
    debian="${package}_${v}.debian.tar.xz"
    for f in "$orig" "$debian"; do
        line="$(grep "  $f\$" sums)" || fail "the signed $package stanza names no $f"
        if ! echo "$line" | sha256sum -c --status - 2>/dev/null; then
            curl -fsS -o "$f" "$mirror/$directory/$f" || fail "could not fetch $f"
            echo "$line" | sha256sum -c --status - ||
                fail "$f does not match the SHA-256 in the signed Sources"
        fi
    done
    tree="$work/$package-$v"
    if [ ! -f "$tree/.patched" ]; then
        rm -rf "$tree" "$work/unpack"
        mkdir -p "$work/unpack"
        tar -xf "$orig" -C "$work/unpack"
        mv "$work/unpack"/* "$tree"
        tar -xJf "$debian" -C "$tree"
        rmdir "$work/unpack"
        grep -v -e '^#' -e '^[[:space:]]*$' "$tree/debian/patches/series" | while read -r patch _; do
            patch -d "$tree" -p1 --batch --quiet <"$tree/debian/patches/$patch" ||
                fail "$package: patch $patch does not apply"
        done
        touch "$tree/.patched"
    fi
    echo "$tree"
}

multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

# --- GLib: Debian's module folder, no tests or documents, and the sanitizer. --------------------
if [ ! -f "$glib_stamp" ]; then
    glib_src="$(debian_source glib2.0 "$glib_version")"
    glib_build="$work/glib-build-$glib_version"
    if [ ! -f "$glib_build/build.ninja" ]; then
        rm -rf "$glib_build"
        meson setup "$glib_build" "$glib_src" --prefix="$prefix" --libdir=lib --buildtype=release \
            -Dc_args=-g1 -Db_sanitize=thread -Db_lundef=false \
            -Dgio_module_dir="/usr/lib/$multiarch/gio/modules" \
            -Dtests=false -Dinstalled_tests=false -Dman=false -Dgtk_doc=false -Dnls=disabled \
            -Dlibmount=enabled -Dselinux=enabled >"$work/glib-setup.log" 2>&1 ||
            { tail -n 30 "$work/glib-setup.log" >&2; fail "GLib's configuration failed"; }
    fi
    nice -n 10 ninja -C "$glib_build" -j "$jobs" || fail "GLib's build failed"
    meson install -C "$glib_build" --no-rebuild --quiet || fail "installing GLib failed"
    touch "$glib_stamp"
    echo "qt-tsan: GLib $glib_version with ThreadSanitizer is in $prefix"
fi
if [ -f "$stamp" ]; then
    exit 0
fi

# --- Qt ------------------------------------------------------------------------------------------
src="$(debian_source qt6-base "$version")"

# --- Configure as debian/rules does, in a plain prefix with run paths of its own. --------------
# What differs from debian/rules, none of it in the installed headers: the install layout (a prefix
# of its own, with run paths so plugins load this build's libraries and not the system's), no
# link-time optimisation, no examples, no tests, no Sql (a module we do not load, whose drivers
# would need database client libraries), and the sanitizer. The build tools (moc, rcc, uic, ...)
# are Debian's own of the same version: built with the sanitizer they ran several times slower,
# and the build runs them thousands of times.
build="$work/build-$version"
if [ ! -f "$build/build.ninja" ]; then
    rm -rf "$build"
    cmake -S "$src" -B "$build" -G Ninja --log-level=STATUS \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="-g1" -DCMAKE_CXX_FLAGS="-g1" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_LIBRARY_PATH="$multiarch" \
        -DQT_BUILD_EXAMPLES=OFF -DBUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_sanitize_thread=ON \
        -DQT_FORCE_FIND_TOOLS=ON -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
        -DFEATURE_sql=OFF \
        -DFEATURE_mimetype_database=OFF \
        -DFEATURE_dbus_linked=ON \
        -DFEATURE_accessibility=ON \
        -DFEATURE_doubleconversion=ON \
        -DFEATURE_glib=ON \
        -DFEATURE_icu=ON \
        -DFEATURE_pcre2=ON \
        -DFEATURE_system_pcre2=ON \
        -DFEATURE_zlib=ON \
        -DFEATURE_ssl=ON \
        -DFEATURE_libproxy=ON \
        -DFEATURE_system_proxies=ON \
        -DFEATURE_fontconfig=ON \
        -DFEATURE_freetype=ON \
        -DFEATURE_harfbuzz=ON \
        -DFEATURE_directfb=OFF \
        -DFEATURE_jpeg=ON \
        -DFEATURE_system_jpeg=ON \
        -DFEATURE_png=ON \
        -DFEATURE_system_png=ON \
        -DFEATURE_system_libb2=ON \
        -DFEATURE_sctp=ON \
        -DFEATURE_rpath=ON \
        -DFEATURE_relocatable=OFF
fi

# The public configuration headers must say what Debian's say, or code compiled against Debian's
# headers (Debian's other Qt modules) would meet a different Qt here.
debian_include="/usr/include/$multiarch/qt6"
differ=""
for h in QtCore/qconfig.h QtCore/qtcore-config.h QtGui/qtgui-config.h QtWidgets/qtwidgets-config.h \
    QtNetwork/qtnetwork-config.h; do
    ours="$(find "$build/src" -name "$(basename "$h")" | head -n 1)"
    [ -n "$ours" ] || fail "configure wrote no $h"
    # Run paths are the one intended difference; they are not seen by code that includes this.
    if ! diff -u -I 'QT_FEATURE_rpath' "$debian_include/$h" "$ours" >"$work/config-diff" 2>&1; then
        cat "$work/config-diff" >&2
        differ="$differ $h"
    fi
done
[ -z "$differ" ] || fail "these configuration headers differ from Debian's:$differ"

# --- Build only what our programs load. ----------------------------------------------------------
nice -n 10 cmake --build "$build" -j "$jobs" --target \
    Core Gui Widgets Network Concurrent DBus Test QXcbIntegrationPlugin QOffscreenIntegrationPlugin

# Install directory by directory (each one's own rules only), so the modules not built are not
# looked for.
for d in . src src/entrypoint src/corelib src/gui src/widgets src/network src/concurrent src/dbus \
    src/testlib src/plugins src/plugins/platforms src/plugins/platforms/xcb \
    src/plugins/platforms/offscreen; do
    (cd "$build/$d" && cmake -DCMAKE_INSTALL_LOCAL_ONLY=1 -P cmake_install.cmake) >/dev/null ||
        fail "installing $d failed"
done
# Qt writes some packages' target details from the install rules of a later directory (the xcb
# plugin's from its EGL integration's, which is not built): each installed package gets its own.
for config in "$prefix"/lib/cmake/*/*Config.cmake; do
    name="$(basename "$config" Config.cmake)"
    package="$(basename "$(dirname "$config")")"
    info="$build/lib/cmake/$package/${name}AdditionalTargetInfo.cmake"
    if [ -f "$info" ] && [ ! -f "$prefix/lib/cmake/$package/${name}AdditionalTargetInfo.cmake" ]; then
        cp "$info" "$prefix/lib/cmake/$package/"
    fi
done
touch "$stamp"
echo "qt-tsan: Qt $version with ThreadSanitizer is in $prefix"
