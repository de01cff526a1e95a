#!/bin/sh
# Whole-process cost of one hook run, the way agents pay it on every tool call: a PreToolUse
# notify outside any git repository, with an application listening on the socket. Compared with
# /bin/true (the floor of starting any program) and with the system Python's start-up with the
# modules a hook script needs (the usual language of hook scripts).
#
#   bench/hook-startup.sh [path/to/corvelle-hook] [runs]
#
# By default it times the hook of the optimised build that ./scripts/run.sh makes in build/.
# Uses hyperfine when it can feed standard input (--input, hyperfine 1.16 or later); otherwise a
# python3 loop that starts every program the same way (posix_spawn, input from a file).
set -eu

hook=${1:-build/Corvelle.app/Contents/Helpers/corvelle-hook}
runs=${2:-1000}
python=/usr/bin/python3

if [ ! -x "$hook" ]; then
    echo "no hook program at $hook" >&2
    exit 1
fi
hook=$(cd "$(dirname "$hook")" && pwd)/$(basename "$hook")

work=$(mktemp -d /tmp/cv-hookbench-XXXXXX)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir "$work/project" "$work/home"
cat >"$work/event.json" <<JSON
{"session_id":"bench","transcript_path":"$work/project/none.jsonl","cwd":"$work/project","hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"npm test","description":"Run the tests"},"tool_use_id":"toolu_1","permission_mode":"default"}
JSON

# The application: accepts every connection and reads it to its end, counting messages.
"$python" - "$work/app.sock" "$work/ready" "$work/count" <<'PY' &
import os, socket, sys
path, ready, count = sys.argv[1:4]
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
listener.listen(128)
open(ready, "w").close()
received = 0
while True:
    connection, _ = listener.accept()
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    connection.close()
    if data.endswith(b"\n"):
        received += 1
        with open(count, "w") as f:
            f.write(str(received))
PY
server=$!
while [ ! -e "$work/ready" ]; do sleep 0.05; done

export CORVELLE_SOCKET="$work/app.sock"
export HOME="$work/home"
cd "$work/project"

if hyperfine --help 2>/dev/null | grep -q -- '--input'; then
    hyperfine -N --warmup 50 --runs "$runs" --input "$work/event.json" --export-json "$work/results.json" \
        "$hook --source claude" "/bin/true" "$python -c 'import json,socket'" >/dev/null
    "$python" - "$work/results.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
hook, true, py = (r["median"] * 1000 for r in results)
print(f"tool: hyperfine, runs: {len(results[0]['times'])} each")
print(f"median ms: hook {hook:.3f}  /bin/true {true:.3f}  python3 {py:.3f}")
print(f"hook / true = {hook / true:.2f} (goal <= 3)   python3 / hook = {py / hook:.1f} (goal >= 10)")
PY
else
    "$python" - "$hook" "$work/event.json" "$runs" <<'PY'
import os, statistics, sys, time
hook, event, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {
    "hook": [hook, "--source", "claude"],
    "/bin/true": ["/bin/true"],
    "python3": ["/usr/bin/python3", "-c", "import json,socket"],
}
actions = [
    (os.POSIX_SPAWN_OPEN, 0, event, os.O_RDONLY, 0),
    (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
    (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0),
]
def once(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    return (time.perf_counter_ns() - start) / 1e6
times = {name: [] for name in commands}
for _ in range(20):
    for argv in commands.values():
        once(argv)
# Interleaved, so that drift in machine load affects all three alike.
for _ in range(runs):
    for name, argv in commands.items():
        times[name].append(once(argv))
median = {name: statistics.median(t) for name, t in times.items()}
print(f"tool: python3 posix_spawn loop, runs: {runs} each (interleaved)")
print("median ms: hook {:.3f}  /bin/true {:.3f}  python3 {:.3f}".format(median["hook"], median["/bin/true"], median["python3"]))
print("hook / true = {:.2f} (goal <= 3)   python3 / hook = {:.1f} (goal >= 10)".format(
    median["hook"] / median["/bin/true"], median["python3"] / median["hook"]))
PY
fi
echo "messages received by the application: $(cat "$work/count" 2>/dev/null || echo 0)"
