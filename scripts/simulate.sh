#!/bin/sh
# Raises a real approval card without an agent: sends a session start and a permission request,
# as Claude Code would, through the real corvelle-hook to the running Corvelle, waits for the
# decision made on the card (or with `corvelle approve` / `deny`) and prints it.
#
#   ./scripts/simulate.sh [bash|edit|fetch]      (bash by default)
#
# The hook program is the one ./scripts/run.sh built in build/ (CORVELLE_BUILD names another build
# folder), else the copy Corvelle installs in ~/.corvelle/bin. CORVELLE_SOCKET is honoured as the
# application honours it.
set -eu
cd "$(dirname "$0")/.."

kind="${1:-bash}"
# JSON string of the working folder: backslashes and quotes escaped, control characters dropped.
cwd_json=$(printf '%s' "$PWD" | tr -d '\000-\037' | sed 's/\\/\\\\/g; s/"/\\"/g')
session="simulate-$$"

case "$kind" in
bash)
    tool='"tool_name":"Bash","tool_input":{"command":"npm test","description":"Run the test suite"}'
    ;;
edit)
    tool='"tool_name":"Edit","tool_input":{"file_path":"'"$cwd_json"'/README.md","old_string":"Corvelle","new_string":"Corvelle (simulated)"}'
    ;;
fetch)
    tool='"tool_name":"WebFetch","tool_input":{"url":"https://example.com/","prompt":"Summarise the page"}'
    ;;
*)
    echo "usage: $0 [bash|edit|fetch]" >&2
    exit 2
    ;;
esac

build="${CORVELLE_BUILD:-build}"
hook="$build/Corvelle.app/Contents/Helpers/corvelle-hook"
if [ ! -x "$hook" ]; then
    hook="$HOME/.corvelle/bin/corvelle-hook"
fi
if [ ! -x "$hook" ]; then
    echo "simulate.sh: no corvelle-hook found: run ./scripts/run.sh first" >&2
    exit 1
fi

common='"session_id":"'"$session"'","cwd":"'"$cwd_json"'"'
printf '{"hook_event_name":"SessionStart",%s,"source":"startup"}\n' "$common" | "$hook" --source claude >/dev/null
echo "A $kind permission request from session $session waits in Corvelle: decide it on the card."
decision=$(printf '{"hook_event_name":"PermissionRequest",%s,%s}\n' "$common" "$tool" | "$hook" --source claude)
if [ -z "$decision" ]; then
    echo "No decision: Corvelle is not running, or the request went back to the agent's own prompt."
else
    echo "Decision: $decision"
fi
printf '{"hook_event_name":"SessionEnd",%s,"reason":"exit"}\n' "$common" | "$hook" --source claude >/dev/null
