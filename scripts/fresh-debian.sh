#!/bin/sh
# Runs the README's two set-up commands as a new user would on a fresh Debian 12: makes a minimal
# Debian 12 root with debootstrap, gives it what an installed system has and a bare root lacks
# (/etc/hosts, the security and update archives), clones this repository's committed HEAD into
# /root/corvelle inside it, and there, as root, runs `./scripts/test.sh` and then
# `./scripts/run.sh` without a display, stopping the application once it serves its socket.
# Nothing is installed in the root beforehand: the commands install what they need themselves.
#
# The root is entered in a mount namespace of its own, with /proc, /sys, /dev, /dev/pts and
# /dev/shm mounted in it, by pivot_root rather than chroot: a chrooted process may not make a user
# namespace, which a test needs (SSHConfigHosts.SshAgreesWithEveryAliasListed), and nothing stays
# mounted on this machine when a step ends, however it ends.
#
# Usage (as root): scripts/fresh-debian.sh [ROOT]
#   ROOT             where the root is made (default /var/tmp/corvelle-fresh); it must not exist
#   CORVELLE_JOBS    compile jobs inside the root (default 3); ctest runs as the test command does
#   FRESH_LOGS       where the logs are kept (default ROOT.logs): debootstrap.log, test.log,
#                    run.log, app.log and summary
#   FRESH_KEEP=1     leaves the root in place afterwards (it takes about 20 GB once both builds
#                    are done); otherwise it is removed and only the logs stay
#   FRESH_MIRROR     the Debian mirror (default http://deb.debian.org/debian)
#   FRESH_CA_CERTS   certificate files (PEM, space-separated) of authorities this network's TLS
#                    goes through, added to the root's trusted ones as an installed system on
#                    that network has them (a proxy that re-signs TLS, as some build farms run);
#                    without them npm cannot fetch there
#   FRESH_CCACHE     a ccache folder of this machine to compile through (for example
#                    ~/.cache/ccache, warmed by builds of the same sources): ccache alone is
#                    installed in the root first, and both commands' builds use that folder.
#                    Paths are cached relative to the build folder, so a cache filled by builds
#                    with the same options elsewhere (ccache's base_dir above them) serves, but
#                    only where the root's system headers are the ones it was filled with: a
#                    root made from a newer point release (another linux-libc-dev) misses nearly
#                    everything. Only the time changes; without it everything compiles anew.
#
# Exit status 0 when the test command exits 0 and the run command builds and starts the
# application; the summary says what each step gave.
set -eu

root=${1:-/var/tmp/corvelle-fresh}
logs=${FRESH_LOGS:-$root.logs}
jobs=${CORVELLE_JOBS:-3}
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
repo=$(cd "$(dirname "$0")/.." && pwd)

fail() {
    echo "fresh-debian: $*" >&2
    exit 2
}

[ "$(id -u)" -eq 0 ] || fail "run it as root (debootstrap, mount and pivot_root need it)"
[ ! -e "$root" ] || fail "$root exists: give a path that does not"
git -C "$repo" rev-parse --verify -q HEAD >/dev/null || fail "$repo is not a git checkout"
if ! command -v debootstrap >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
fi
mkdir -p "$logs"
summary="$logs/summary"
: >"$summary"
say() {
    echo "$*" | tee -a "$summary"
}

cleanup() {
    if [ "${FRESH_KEEP:-}" != 1 ] && [ -d "$root" ]; then
        if grep -q " $root[/ ]" /proc/mounts; then
            echo "fresh-debian: $root has mounts; left in place" >&2
        else
            rm -rf --one-file-system "$root"
        fi
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$(date +%s)
say "commit $(git -C "$repo" rev-parse HEAD) ($(git -C "$repo" rev-parse --abbrev-ref HEAD))"
say "root $root, $jobs compile jobs, started $(date -u '+%F %T') UTC"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    fail "debootstrap failed (see $logs/debootstrap.log)"

# What the installer writes and debootstrap does not.
cat >"$root/etc/hosts" <<EOF
127.0.0.1	localhost
127.0.1.1	$(hostname)

# The following lines are desirable for IPv6 capable hosts
::1     localhost ip6-localhost ip6-loopback
ff02::1 ip6-allnodes
ff02::2 ip6-allrouters
EOF
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://security.debian.org/debian-security bookworm-security main
EOF
[ -s "$root/etc/resolv.conf" ] || cp /etc/resolv.conf "$root/etc/resolv.conf"
# Read by update-ca-certificates when the commands install ca-certificates.
for cert in ${FRESH_CA_CERTS:-}; do
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp "$cert" "$root/usr/local/share/ca-certificates/$(basename "$cert" .crt).crt" ||
        fail "cannot copy $cert"
done

# The committed state of this checkout, as a clone from the project's repository would give it.
git clone -q --no-hardlinks "$repo" "$root/root/corvelle"
git -C "$root/root/corvelle" checkout -q "$(git -C "$repo" rev-parse HEAD)"

# With FRESH_CCACHE, the environment that sends both builds through it (CMake takes the
# launcher from the environment when it configures a new build folder).
cache_env=""
if [ -n "${FRESH_CCACHE:-}" ]; then
    [ -d "$FRESH_CCACHE" ] || fail "FRESH_CCACHE=$FRESH_CCACHE is no folder"
    mkdir -p "$root/var/cache/fresh-ccache"
    cache_env="CCACHE_DIR=/var/cache/fresh-ccache CCACHE_BASEDIR=/root CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
        CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

# Runs a shell command in the root's /root/corvelle with a root login's environment: no display,
# no locale, nothing of this shell's. The mounts live in a mount namespace that ends with it. The
# folder is entered before the command, not joined to it with &&, so a command that starts with a
# background job runs all of itself there and its job's pid is the program's own.
in_root() {
    # shellcheck disable=SC2086
    unshare --mount --propagation private /bin/sh -c '
        root=$1; cache=$2; shift 2
        mount --bind "$root" "$root" &&
            { [ -z "$cache" ] || mount --bind "$cache" "$root/var/cache/fresh-ccache"; } &&
            mount -t proc proc "$root/proc" &&
            mount -t sysfs sysfs "$root/sys" &&
            mount --bind /dev "$root/dev" &&
            mount --bind /dev/pts "$root/dev/pts" &&
            mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm" &&
            mkdir -p "$root/.host" && cd "$root" && pivot_root . .host && cd / &&
            umount -l /.host && rmdir /.host || exit 2
        exec /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=xterm \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' \
        sh "$root" "${FRESH_CCACHE:-}" CORVELLE_JOBS="$jobs" $cache_env /bin/bash -c "cd /root/corvelle || exit 2; $1"
}

if [ -n "$cache_env" ]; then
    say "compiling through the ccache in $FRESH_CCACHE"
    in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ccache' \
        >"$logs/ccache-install.log" 2>&1 || fail "ccache could not be installed (see $logs/ccache-install.log)"
fi

status=0
say "test command: ./scripts/test.sh"
test_start=$(date +%s)
in_root ./scripts/test.sh >"$logs/test.log" 2>&1 || status=$?
say "  exit $status after $(($(date +%s) - test_start)) s"
grep -E '^[0-9]+% tests passed|tests? skipped:$|\(Skipped\)$|\(Failed\)$|\(Timeout\)$|\*\*\*Exception' \
    "$logs/test.log" | sed 's/^/  /' | tee -a "$summary" || true

# The run command, headless: it builds, starts and serves its socket; then it is asked to quit.
say "run command: ./scripts/run.sh (no display)"
run_start=$(date +%s)
run_status=0
in_root './scripts/run.sh >/root/run.out 2>&1 & app=$!
    socket=/root/.corvelle/run/corvelle.sock
    while kill -0 $app 2>/dev/null && [ ! -S $socket ]; do sleep 1; done
    if [ -S $socket ]; then
        listed=0
        build/Corvelle.app/Contents/Helpers/corvelle list && echo "serving on $socket" || listed=$?
        kill -TERM $app; wait $app; quit=$?; echo "quit with status $quit"
        [ "$listed" -eq 0 ] || { echo "corvelle list failed with status $listed"; exit 1; }
        exit $quit
    else
        wait $app; echo "the run command ended with status $? before serving"; exit 1
    fi' >"$logs/run.log" 2>&1 || run_status=$?
cp "$root/root/run.out" "$logs/app.log" 2>/dev/null || true
say "  exit $run_status after $(($(date +%s) - run_start)) s: $(tail -n 1 "$logs/run.log")"
say "finished $(date -u '+%F %T') UTC, $(($(date +%s) - start)) s in all"

[ "$status" -eq 0 ] && [ "$run_status" -eq 0 ]
