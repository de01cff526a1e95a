#!/bin/sh
# GUI-thread stalls of the real application with the screen-share guard on while eight terminals
# retitle themselves every 100 ms, as terminals do while an agent works: the guard reads every
# window's name after each rename. The application's stall detector logs every stall over 10 ms;
# the goal is none over 50 ms of the thread's own time. Runs on a private Xvfb with temporary
# HOME, settings and socket.
# usage: bench/retitle.sh BUILD_FOLDER [SECONDS]   (a Release build: cmake -DCMAKE_BUILD_TYPE=Release)
set -eu
build="${1:?usage: bench/retitle.sh BUILD_FOLDER [SECONDS]}"
seconds="${2:-30}"
app="$build/Corvelle.app/Contents/MacOS/Corvelle"
client="$build/Corvelle.app/Contents/Helpers/corvelle"
. "$(dirname "$0")/private-desktop.sh"
private_desktop retitle '{"welcomeSeen": true, "screenShareGuard": true}'
corvelle=""
terminals=""
cleanup() {
    [ -n "$corvelle" ] && kill "$corvelle" 2>/dev/null
    for pid in $terminals; do kill "$pid" 2>/dev/null; done
    private_desktop_cleanup
}
trap cleanup EXIT

log="$work/stalls.log"
CORVELLE_STALL_MS=10 CORVELLE_STALL_LOG="$log" "$app" 2>"$work/app.log" &
corvelle=$!
await_client "$client"
for n in 1 2 3 4 5 6 7 8; do
    xterm -geometry 60x10+$((n * 40))+$((n * 30)) -e sh -c \
        'i=0; while :; do i=$((i + 1)); printf "\033]0;agent %s step %d\007" "$0" $i; sleep 0.1; done' "$n" &
    terminals="$terminals $!"
done
sleep 2 # launch and the terminals' first paints are not measured
: > "$log"
sleep "$seconds"
kill -TERM "$corvelle" 2>/dev/null || true
i=0
while kill -0 "$corvelle" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
corvelle=""
echo "== 8 terminals retitled every 100 ms for $seconds s; load $(cut -d' ' -f1 /proc/loadavg)"
if [ -s "$log" ]; then
    echo "stalls over 10 ms: $(wc -l < "$log")"
    echo "stalls over 50 ms of the thread's own time: $(awk -F '\t' '$3 > 50' "$log" | wc -l)"
    worst=$(sort -t "$(printf '\t')" -k3,3 -n -r "$log" | head -1)
    echo "longest stall: $(echo "$worst" | cut -f3) ms its own ($(echo "$worst" | cut -f1) ms late, $(echo "$worst" | cut -f2) ms of it waiting for a CPU; $(echo "$worst" | cut -f4))"
else
    echo "stalls over 10 ms: 0"
fi
