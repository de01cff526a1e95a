#!/bin/sh
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-test/, and runs every test.
# With --tsan: builds the test programs that run threads of their own (ctest label "threads")
# with ThreadSanitizer in build-tsan/ and runs them; any report fails its test. With
# CORVELLE_TSAN_QT=<prefix> (a Qt built by scripts/qt-tsan.sh) they are built against that Qt, in
# build-tsan-qt/, and Qt's own locks are checked too.
set -eu
cd "$(dirname "$0")/.."
tsan=false
if [ "${1:-}" = "--tsan" ]; then
    tsan=true
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--tsan]" >&2
    exit 2
fi
./scripts/install-deps.sh --tests

# Runs ctest with the arguments given, then counts the tests that were skipped: ctest counts a
# skip as a pass, but a test that did not run is not one. Every skip is listed with its reason;
# any fails the run unless CORVELLE_ALLOW_NO_DESKTOP=1 (a machine that cannot give tests a
# display, where the desktop tests skip). Tests that run only as children of other tests are
# disabled rather than skipped, so they are not counted.
run_tests() {
    status=0
    ctest "$@" --output-log ctest-run.log || status=$?
    skipped=$(grep -c '(Skipped)$' ctest-run.log || true)
    if [ "$skipped" -gt 0 ]; then
        echo "$skipped test(s) skipped:"
        grep '(Skipped)$' ctest-run.log
        # The reasons, as GoogleTest printed them.
        awk '/: Skipped$/ { on = 1 } on { print } /^\[  SKIPPED \]/ { on = 0 }' Testing/Temporary/LastTest.log
        if [ "${CORVELLE_ALLOW_NO_DESKTOP:-}" = 1 ]; then
            echo "(allowed: CORVELLE_ALLOW_NO_DESKTOP=1)"
        elif [ "$status" -eq 0 ]; then
            echo "a skipped test did not run: failing (CORVELLE_ALLOW_NO_DESKTOP=1 allows skips)" >&2
            status=1
        fi
    fi
    return "$status"
}
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
fi
if [ "$tsan" = true ]; then
    # A report stops the program (exit code 66), so it fails its test. Why the suppressions are
    # there is told at the top of scripts/tsan.supp (scripts/tsan-qt.supp for an instrumented
    # Qt). A program that forks while it runs threads and starts a thread in the child is ended
    # too; QProcess's clone, which the check mistook for such a fork, is an ordinary fork in this
    # build (tools/tsan/CloneAsFork.c).
    launcher=""
    if command -v ccache >/dev/null 2>&1; then
        launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    fi
    # With CORVELLE_TSAN_QT naming a Qt and GLib built with the check (scripts/qt-tsan.sh), the
    # programs are built against them in a folder of their own (GLib is found through the prefix's
    # pkg-config files): run paths load their libraries, and plugins come from that Qt. Their own
    # locks and atomics are then seen, so a hand-off inside Qt or GLib is no race.
    # Modules it does not build (Multimedia) are Debian's, running against it.
    dir=build-tsan
    qt=""
    supp=scripts/tsan.supp
    if [ -n "${CORVELLE_TSAN_QT:-}" ]; then
        [ -f "$CORVELLE_TSAN_QT/lib/cmake/Qt6/Qt6Config.cmake" ] ||
            { echo "CORVELLE_TSAN_QT=$CORVELLE_TSAN_QT holds no Qt (build one with scripts/qt-tsan.sh)" >&2; exit 2; }
        [ -f "$CORVELLE_TSAN_QT/lib/pkgconfig/glib-2.0.pc" ] ||
            { echo "CORVELLE_TSAN_QT=$CORVELLE_TSAN_QT holds no GLib (run scripts/qt-tsan.sh on it again)" >&2; exit 2; }
        dir=build-tsan-qt
        qt="-DCMAKE_PREFIX_PATH=$CORVELLE_TSAN_QT -DQt6_DIR=$CORVELLE_TSAN_QT/lib/cmake/Qt6"
        qt="$qt -DQt6Multimedia_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake/Qt6Multimedia"
        # Qt's own hand-offs are seen here; the lines that stand for them with Debian's Qt would
        # hide races of ours (scripts/tsan-qt.supp says why).
        supp=scripts/tsan-qt.supp
    fi
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/$supp}"
    # GSlice's magazine cache reads its counters without a lock on purpose; allocated with
    # malloc, GLib's small blocks go through no such cache.
    export G_SLICE=always-malloc
    # shellcheck disable=SC2086
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVELLE_TSAN=ON -DCORVELLE_TESTS=ON \
        -DCORVELLE_WERROR=ON $launcher $qt
    cmake --build "$dir" -j "${CORVELLE_JOBS:-4}" --target core_base_tests core_protocol_tests \
        core_terminal_tests app_launch_tests app_prefs_tests app_settings_tests app_services_tests \
        app_panel_tests app_shell_tests platform_tests
    cd "$dir"
    # Two at a time: the instrumented programs are several times slower, and the desktop tests
    # start the instrumented application.
    run_tests --output-on-failure -L threads -j 2
    exit
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVELLE_SANITIZE=ON -DCORVELLE_TESTS=ON -DCORVELLE_WERROR=ON
cmake --build build-test -j "${CORVELLE_JOBS:-$(nproc)}"
cd build-test
run_tests --output-on-failure -j "$(nproc)"
