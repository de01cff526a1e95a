# Sourced by the bench scripts that run the application: a private Xvfb and temporary HOME,
# settings, runtime folder and socket, removed again at exit.
#   private_desktop NAME [SETTINGS_JSON]
# makes $work, writes SETTINGS_JSON (when given) as the application's settings file, starts Xvfb
# and exports DISPLAY and the rest for every program the script runs after it.
private_desktop() {
    work="$(mktemp -d "/tmp/cv-$1-bench-XXXXXX")"
    xvfb=""
    trap 'private_desktop_cleanup' EXIT
    mkdir -p "$work/home" "$work/config/Corvelle" "$work/runtime"
    chmod 700 "$work/runtime"
    if [ -n "${2:-}" ]; then
        printf '%s\n' "$2" > "$work/config/Corvelle/Corvelle.json"
    fi
    exec 3>"$work/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
    xvfb=$!
    while [ ! -s "$work/display" ]; do sleep 0.05; done
    export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        XDG_RUNTIME_DIR="$work/runtime" CORVELLE_SOCKET="$work/corvelle.sock" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
}

private_desktop_cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
