#!/bin/sh
# How long the real application takes to list a request whose lists or fields an agent made large,
# with the panel open, and how slow `corvelle list` gets while that request is shown: each shape at
# n and at 8n, each in a fresh application on a private Xvfb, through the real hook. The shapes:
# one question with n options, n questions of two options each, and a request whose `cwd` or
# command is n bytes long. Goals: the 2,000-option question listed within 2 s of its hook starting,
# and no `list` slower than 500 ms while it is shown.
# A shape ending in `-wheel` (options-2000-wheel) also turns the wheel over the card's rows from
# the moment the request is listed, through the whole list, as a user reading every option would,
# one notch every 10 ms (`-wheel25`: every 25 ms); its window lasts until the wheel has stopped,
# and 5 s more.
# usage: bench/lists.sh BUILD_FOLDER [SHAPE ...]   (a Release build: cmake -DCMAKE_BUILD_TYPE=Release)
#   SHAPE: options-250 options-2000 questions-250 questions-2000 cwd-125000 cwd-1000000
#          command-125000 command-1000000 (all by default), any of them with another count, and
#          any of them ending in -wheel or -wheelMS
set -eu
build="${1:?usage: bench/lists.sh BUILD_FOLDER [SHAPE ...]}"
shift
app="$build/Corvelle.app/Contents/MacOS/Corvelle"
hook="$build/Corvelle.app/Contents/Helpers/corvelle-hook"
client="$build/Corvelle.app/Contents/Helpers/corvelle"
shapes="${*:-options-250 options-2000 questions-250 questions-2000 cwd-125000 cwd-1000000 command-125000 command-1000000}"
. "$(dirname "$0")/private-desktop.sh"
private_desktop lists
corvelle=""
cleanup() {
    [ -n "$corvelle" ] && kill "$corvelle" 2>/dev/null
    private_desktop_cleanup
}
trap cleanup EXIT

for shape in $shapes; do
    home="$work/$shape"
    private_home "$home" '{"welcomeSeen": true, "smartSuppression": false}'
    log="$home/stalls.log"
    CORVELLE_STALL_MS=10 CORVELLE_STALL_LOG="$log" "$app" 2>"$home/app.log" &
    corvelle=$!
    await_client "$client"
    sleep 2 # launch is not measured; let the first paints pass
    timeout 60 "$client" open --detail 600 >/dev/null
    : > "$log"
    echo "== $shape (load $(cut -d' ' -f1 /proc/loadavg))"
    # The driver sends the event through the hook, then lists every 100 ms for 15 s: when the
    # request first shows in a reply, and the slowest reply. With the wheel, xdotool turns it
    # (one notch every 10 ms unless the shape names another pause) over the middle of the
    # panel's window once the request is listed.
    python3 - "$shape" "$hook" "$client" <<'PY'
import json, subprocess, sys, time
shape, hook, client = sys.argv[1], sys.argv[2], sys.argv[3]
kind, n = shape.split("-")[:2]
n = int(n)
wheel = "-wheel" in shape
pause = shape.split("-wheel")[1] or "10" if wheel else None
window = 15
session = "bench-" + shape
event = {"session_id": session, "cwd": "/tmp", "hook_event_name": "PermissionRequest"}
if kind == "options":
    event.update(tool_name="AskUserQuestion", tool_input={"questions": [{
        "question": "Which one?", "header": "Pick", "multiSelect": False,
        "options": [{"label": "option %d" % i, "description": "what option %d does" % i} for i in range(n)]}]})
elif kind == "questions":
    event.update(tool_name="AskUserQuestion", tool_input={"questions": [{
        "question": "Question %d?" % i, "header": "Q%d" % i, "multiSelect": False,
        "options": [{"label": "yes"}, {"label": "no"}]} for i in range(n)]})
elif kind == "cwd":
    event.update(cwd="/tmp/" + "d" * n, tool_name="Bash", tool_input={"command": "make test"})
else:
    event.update(tool_name="Bash", tool_input={"command": "echo " + "x" * n})
started = time.monotonic()
hooked = subprocess.Popen([hook, "--source", "claude"], stdin=subprocess.PIPE,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
hooked.stdin.write(json.dumps(event).encode())
hooked.stdin.close()
listed = None
slowest = 0.0
failed = 0
times = []
turning = None
turned_for = None


def start_wheel():
    # The panel is the largest of the application's top-level windows.
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    best = None
    for line in tree.splitlines():
        if '"Corvelle"' not in line:
            continue
        size = line.split(")")[-1].split()[0]  # WxH+X+Y
        w, rest = size.split("x", 1)
        h, x, y = rest.replace("-", "+-").split("+")[:3]
        if best is None or int(w) * int(h) > best[0] * best[1]:
            best = (int(w), int(h), int(x), int(y))
    w, h, x, y = best
    # Enough notches to pass the last of the 45 px rows at 60 px a notch twice over, and the
    # notches the panel lets pass while the pointer first comes to rest on it.
    notches = n * 45 * 2 // 60 + 600
    return subprocess.Popen(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2),
                             "click", "--repeat", str(notches), "--delay", pause, "5"]), notches


while time.monotonic() - started < window:
    t0 = time.monotonic()
    try:
        out = subprocess.run([client, "list"], capture_output=True, timeout=60).stdout
        reply = json.loads(out)
    except Exception:
        reply = None
    spent = time.monotonic() - t0
    times.append(spent)
    slowest = max(slowest, spent)
    if reply is None or not reply.get("ok"):
        failed += 1
    elif listed is None and any(p.get("session") == session for p in reply.get("pending", [])):
        listed = time.monotonic() - started
        if wheel:
            turning, notches = start_wheel()
            turning_from = time.monotonic()
    if turning is not None and turned_for is None and turning.poll() is not None:
        turned_for = time.monotonic() - turning_from
        window = min(180, turned_for + (turning_from - started) + 5)
    elif turning is not None and turned_for is None:
        window = 180
    time.sleep(0.1)
if turning is not None and turned_for is None:
    turning.kill()
    turning.wait()
subprocess.run([client, "deny"], capture_output=True, timeout=60)
try:
    hooked.wait(timeout=30)
except subprocess.TimeoutExpired:
    hooked.kill()
times.sort()
print("listed after: %s" % ("%.0f ms" % (listed * 1000) if listed is not None else "never (%d s)" % window))
if wheel:
    print("wheel: %s" % ("%d notches, one every %s ms, turned in %.1f s" % (notches, pause, turned_for)
                         if turned_for is not None
                         else "not done in the window" if turning is not None else "never turned"))
print("list replies: %d, median %.0f ms, slowest %.0f ms, failed %d"
      % (len(times), times[len(times) // 2] * 1000, slowest * 1000, failed))
PY
    alive=no
    kill -0 "$corvelle" 2>/dev/null && alive=yes
    kill -TERM "$corvelle" 2>/dev/null || true
    i=0
    while kill -0 "$corvelle" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    corvelle=""
    echo "application still running: $alive"
    [ "$alive" = yes ] || tail -5 "$home/app.log" | sed 's/^/  app: /'
    if [ -s "$log" ]; then
        # Lines are "late <tab> waiting for a CPU <tab> own <tab> what"; judged by their own time.
        worst=$(sort -t "$(printf '\t')" -k3,3 -n -r "$log" | head -1)
        echo "stalls over 10 ms: $(wc -l < "$log"); longest $(echo "$worst" | cut -f3) ms its own ($(echo "$worst" | cut -f4))"
    else
        echo "stalls over 10 ms: 0"
    fi
done
