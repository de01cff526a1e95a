#!/bin/sh
# Run by hand (not by CI). Installs Claude Code, Gemini CLI and Qwen Code with npm into a scratch
# folder, connects each with Corvelle's own installer in a scratch HOME (the hook program replaced by
# a recorder), then starts each agent once with a one-shot prompt against a closed local port. Each
# agent has to read its settings, accept them and run our hook for the events it fires before the
# model is reached. Nothing leaves the machine: every model address points at 127.0.0.1:9.
#
#   tools/check-agent-settings.sh            # fresh npm install into a temporary folder
#   AGENT_PREFIX=/some/folder tools/check-agent-settings.sh   # reuse (or fill) an npm prefix
#   CHECK_BUILD=/some/folder tools/check-agent-settings.sh    # reuse (or fill) a build folder
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-agents-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=${AGENT_PREFIX:-$work/npm}
build=${CHECK_BUILD:-$work/build}

echo "== building the core library"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLE_TESTS=OFF >/dev/null
cmake --build "$build" --target corvelle_core -j4 >/dev/null

cat >"$work/connect.cpp" <<'EOF'
// connect <hook program> <agent id>…: connects each agent in $HOME, prints its health.
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"

#include <cstdio>

int main(int argc, char** argv)
{
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const auto spec = corvelle::Agents::byID(argv[i]);
        if (!spec) {
            std::fprintf(stderr, "unknown agent %s\n", argv[i]);
            return 2;
        }
        const corvelle::AgentHookInstaller installer(*spec);
        if (auto connected = installer.connect(argv[1]); !connected) {
            std::fprintf(stderr, "%s: %s\n", argv[i], connected.error().message.c_str());
            ++failures;
            continue;
        }
        std::printf("%s: %s\n", argv[i], installer.health().summary().c_str());
    }
    return failures == 0 ? 0 : 1;
}
EOF
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -I"$repo/src" "$work/connect.cpp" "$build/src/libcorvelle_core.a" \
    $(pkg-config --libs libutf8proc) -pthread -o "$work/connect"

if [ ! -x "$prefix/node_modules/.bin/gemini" ] || [ ! -x "$prefix/node_modules/.bin/qwen" ] \
    || [ ! -d "$prefix/node_modules/@anthropic-ai/claude-code" ]; then
    echo "== installing the agents into $prefix"
    mkdir -p "$prefix"
    npm install --prefix "$prefix" --ignore-scripts --no-audit --no-fund \
        @anthropic-ai/claude-code @google/gemini-cli @qwen-code/qwen-code >/dev/null
fi
# Without its install script, Claude Code's launcher is a placeholder; run the platform binary.
claude=$(ls "$prefix"/node_modules/@anthropic-ai/claude-code-linux-*/claude 2>/dev/null | head -n 1)
gemini=$prefix/node_modules/.bin/gemini
qwen=$prefix/node_modules/.bin/qwen

# The recorder stands in for the hook program: one line per call with its arguments and the
# event name it was given.
cat >"$work/recorder" <<'EOF'
#!/bin/sh
input=$(cat)
event=$(printf '%s' "$input" | /usr/bin/python3 -c 'import json, sys
try:
    print(json.load(sys.stdin).get("hook_event_name", "?"))
except Exception:
    print("unparsable")')
printf '%s %s\n' "$*" "$event" >>"$HOME/hook-calls.log"
exit 0
EOF
chmod 0755 "$work/recorder"

status=0
run_agent() { # id, the user's own settings, then the command line
    id=$1
    home="$work/home-$id"
    project="$home/project"
    mkdir -p "$project" "$home/.$id"
    printf '%s' "$2" >"$home/.$id/settings.json"
    shift 2
    echo "== $id: $(HOME=$home "$work/connect" "$work/recorder" "$id")"
    cp "$home/.$id/settings.json" "$home/settings-connected.json"
    set +e
    (cd "$project" && HOME=$home timeout 45 "$@" >"$home/out.log" 2>&1 </dev/null)
    code=$?
    set -e
    echo "   exit status $code; last lines of its output:"
    tail -n 4 "$home/out.log" | sed 's/^/     | /'
    if grep -qiE 'invalid (setting|config)|settings (error|invalid)|failed to (parse|load) settings|hook.*(invalid|skipping)' "$home/out.log"; then
        echo "   !! the agent complained about its settings"
        status=1
    fi
    if [ -s "$home/hook-calls.log" ]; then
        echo "   hook calls:"
        sed 's/^/     /' "$home/hook-calls.log"
    else
        echo "   !! no hook call was recorded"
        status=1
    fi
    if ! cmp -s "$home/settings-connected.json" "$home/.$id/settings.json"; then
        echo "   note: the agent rewrote its settings.json:"
        diff -u "$home/settings-connected.json" "$home/.$id/settings.json" | tail -n +3 | head -n 20 | sed 's/^/     /'
    fi
    echo "   health afterwards: $(HOME=$home "$work/connect" "$work/recorder" "$id")"
}

closed=http://127.0.0.1:9

if [ -n "$claude" ]; then
    run_agent claude '{"model": "sonnet"}' env ANTHROPIC_API_KEY=sk-ant-offline ANTHROPIC_BASE_URL=$closed DISABLE_AUTOUPDATER=1 \
        CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 "$claude" -p "say hi" --max-turns 1
else
    echo "!! Claude Code's platform binary was not installed"
    status=1
fi
run_agent gemini '{"security": {"auth": {"selectedType": "gemini-api-key"}}}' env GEMINI_API_KEY=offline GOOGLE_GEMINI_BASE_URL=$closed GEMINI_CLI_NO_RELAUNCH=true GEMINI_CLI_TRUST_WORKSPACE=true \
    "$gemini" -p "say hi"
run_agent qwen '{"security": {"auth": {"selectedType": "openai"}}}' env OPENAI_API_KEY=offline OPENAI_BASE_URL=$closed/v1 OPENAI_MODEL=offline \
    "$qwen" -p "say hi"

exit $status
