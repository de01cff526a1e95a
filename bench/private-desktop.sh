# Sourced by the bench scripts that run the application: a private Xvfb and temporary HOME,
# settings, runtime folder and socket, removed again at exit.
#   private_desktop NAME [SETTINGS_JSON]
# makes $work, writes SETTINGS_JSON (when given) as the application's settings file, starts Xvfb
# and exports DISPLAY and the rest for every program the script runs after it.
#   await_client CLIENT
# waits until the application answers the command-line client.
#   private_home FOLDER [SETTINGS_JSON]
# makes a fresh HOME, settings, runtime folder and socket under FOLDER and exports them, for a
# script that starts the application more than once; private_desktop makes the first in $work.
private_desktop() {
    work="$(mktemp -d "/tmp/cv-$1-bench-XXXXXX")"
    xvfb=""
    trap 'private_desktop_cleanup' EXIT
    private_home "$work" "${2:-}"
    exec 3>"$work/display"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 >/dev/null 2>&1 &
    xvfb=$!
    while [ ! -s "$work/display" ]; do sleep 0.05; done
    export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
}

private_home() {
    mkdir -p "$1/home" "$1/config/Corvelle" "$1/runtime"
    chmod 700 "$1/runtime"
    if [ -n "${2:-}" ]; then
        printf '%s\n' "$2" > "$1/config/Corvelle/Corvelle.json"
    fi
    export HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/runtime" CORVELLE_SOCKET="$1/corvelle.sock"
}

# await_client CLIENT: waits (up to a minute) until the application answers CLIENT's `list`.
await_client() {
    i=0
    until "$1" list >/dev/null 2>&1; do
        i=$((i + 1)); [ $i -gt 600 ] && { echo "the application did not start" >&2; exit 1; }
        sleep 0.1
    done
}

private_desktop_cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
