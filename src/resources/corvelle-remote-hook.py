#!/usr/bin/env python3
"""Corvelle's hook client for a remote machine.

Claude Code on this machine runs it for each hook event. It reads the event from standard input,
sends one message line to ~/.corvelle/corvelle.sock, which an SSH reverse tunnel carries to the
Corvelle application on the user's desktop, and for a permission request prints the decision
the user made there. When Corvelle cannot be reached it prints nothing and exits 0, so Claude
Code asks in its own terminal as usual.

"--install claude" adds this client's hook entries to ~/.claude/settings.json, leaving every
other entry as it is.

Only the Python standard library is used: nothing needs installing on the remote machine.
"""

import json
import os
import shlex
import socket
import struct
import sys
import tempfile

PROTOCOL_VERSION = 1
# The application reads lines up to this many bytes and drops longer ones whole.
LINE_LIMIT = 1000000
# Long texts are cut to this many characters so the line stays under the limit.
TEXT_LIMIT = 100000
REPLY_WAIT_SECONDS = 86400
CONNECT_WAIT_SECONDS = 5
HEADLINE_LENGTH = 120
TOOL_OUTPUT_LENGTH = 1200
STOP_TEXT_LENGTH = 6000

SUMMARY_KEYS = ("command", "file_path", "path", "url", "pattern")
OUTPUT_KEYS = ("stdout", "output", "content", "result", "stderr")
IMAGE_EXTENSIONS = ("png", "jpg", "jpeg", "gif", "webp", "heic")

# Event name -> which detail the message carries.
EVENTS = {
    "PreToolUse": "summary",
    "PostToolUse": "toolOutput",
    "PostToolUseFailure": "toolOutput",
    "Notification": "message",
    "Stop": "assistantText",
    "StopFailure": "assistantText",
    "SessionStart": None,
    "UserPromptSubmit": None,
    "SessionEnd": None,
    "SubagentStart": None,
    "SubagentStop": None,
    "PreCompact": None,
}
HOOK_EVENTS = ["PermissionRequest"] + list(EVENTS)


def socket_path():
    return os.path.join(os.path.expanduser("~"), ".corvelle", "corvelle.sock")


def text(value):
    return value if isinstance(value, str) else None


def cut(value, length):
    if value is None or len(value) <= length:
        return value
    return value[:length]


def one_line(value):
    """The first line of prose: no blank lines, headings or fenced code."""
    if value is None:
        return None
    in_fence = False
    for line in value.split("\n"):
        piece = line.rstrip(" \t\r").lstrip(" \t")
        if piece.startswith("```"):
            in_fence = not in_fence
        elif not in_fence and piece and not piece.startswith("#"):
            return piece[:HEADLINE_LENGTH]
    return None


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def summarize(tool_input):
    if not isinstance(tool_input, dict):
        return None
    for key in SUMMARY_KEYS:
        if isinstance(tool_input.get(key), str):
            return tool_input[key]
    return compact(tool_input)


def tool_output(event):
    response = event.get("tool_response")
    if isinstance(response, str):
        return response or None
    if not isinstance(response, dict):
        return None
    for key in OUTPUT_KEYS:
        if isinstance(response.get(key), str) and response[key]:
            return response[key]
    content = response.get("content")
    if isinstance(content, list) and all(isinstance(block, dict) for block in content):
        joined = "\n".join(block["text"] for block in content if isinstance(block.get("text"), str))
        return joined or None
    return None


def image_path(tool_input):
    if not isinstance(tool_input, dict):
        return None
    path = text(tool_input.get("file_path")) or text(tool_input.get("path"))
    if not path:
        return None
    name = path.rsplit("/", 1)[-1]
    if "." not in name or name.rsplit(".", 1)[1].lower() not in IMAGE_EXTENSIONS:
        return None
    return path


def objects(value):
    return value if isinstance(value, list) and all(isinstance(item, dict) for item in value) else None


def questions(tool_input):
    items = objects(tool_input.get("questions")) if isinstance(tool_input, dict) else None
    if not items:
        return None
    result = []
    for item in items:
        if not isinstance(item.get("question"), str):
            continue
        question = {"question": item["question"], "multiSelect": item.get("multiSelect") is True, "options": []}
        if isinstance(item.get("header"), str):
            question["header"] = item["header"]
        for option in objects(item.get("options")) or []:
            if isinstance(option.get("label"), str):
                entry = {"label": option["label"]}
                if isinstance(option.get("description"), str):
                    entry["description"] = option["description"]
                question["options"].append(entry)
        result.append(question)
    return result or None


def suggestion_label(suggestion):
    kind = suggestion.get("type")
    if kind == "addRules":
        rules = objects(suggestion.get("rules"))
        if rules is None:
            return "Always: this"
        parts = []
        for rule in rules:
            part = text(rule.get("toolName")) or "?"
            if isinstance(rule.get("ruleContent"), str):
                part += "(" + rule["ruleContent"] + ")"
            parts.append(part)
        return "Always: " + ", ".join(parts)
    if kind == "setMode":
        mode = text(suggestion.get("mode"))
        return "Auto-accept edits" if mode == "acceptEdits" else "Mode: " + (mode or "?")
    return "Always allow"


def suggestions(event):
    items = objects(event.get("permission_suggestions"))
    if not items:
        return None
    return [{"label": suggestion_label(item), "json": compact(item)} for item in items]


def todos(tool_input):
    items = objects(tool_input.get("todos")) if isinstance(tool_input, dict) else None
    if items is None:
        return None
    return [
        {"content": item["content"], "status": text(item.get("status")) or "pending"}
        for item in items
        if isinstance(item.get("content"), str)
    ]


def put(message, key, value):
    if value is not None:
        message[key] = value


def build_message(event):
    """The message for one Claude Code hook event, or None for events that are not sent.

    Terminal fields are left out: no terminal of the desktop machine runs this session, and
    the application ignores them on a tunnel's socket anyway.
    """
    name = text(event.get("hook_event_name")) or "Unknown"
    is_request = name == "PermissionRequest"
    if not is_request and name not in EVENTS:
        return None
    if name == "Notification" and event.get("notification_type") == "idle_prompt":
        return None
    tool = text(event.get("tool_name"))
    tool_input = event.get("tool_input") if isinstance(event.get("tool_input"), dict) else None
    message = {"v": PROTOCOL_VERSION, "type": "request" if is_request else "notify", "source": "claude", "event": name}
    put(message, "cwd", text(event.get("cwd")))
    put(message, "sessionId", text(event.get("session_id")))
    if is_request:
        put(message, "tool", tool)
        put(message, "detail", summarize(tool_input))
        if tool_input is not None:
            put(message, "commandDescription", text(tool_input.get("description")))
            put(message, "plan", text(tool_input.get("plan")))
            put(message, "diffOld", text(tool_input.get("old_string")))
            new = text(tool_input.get("new_string"))
            if new is None and tool == "Write":
                new = text(tool_input.get("content"))
            put(message, "diffNew", new)
        put(message, "imagePath", image_path(tool_input))
        put(message, "questions", questions(tool_input))
        put(message, "suggestions", suggestions(event))
    else:
        if name in ("PreToolUse", "PostToolUse"):
            put(message, "tool", tool)
        detail = EVENTS[name]
        if detail == "summary":
            put(message, "detail", summarize(tool_input))
        elif detail == "toolOutput":
            put(message, "detail", cut(tool_output(event), TOOL_OUTPUT_LENGTH))
        elif detail == "message":
            put(message, "detail", text(event.get("message")))
        elif detail == "assistantText":
            put(message, "detail", cut(text(event.get("last_assistant_message")), STOP_TEXT_LENGTH))
        if tool == "TodoWrite":
            put(message, "todos", todos(tool_input))
    for key in ("detail", "commandDescription", "plan", "diffOld", "diffNew"):
        if isinstance(message.get(key), str) and len(message[key]) > TEXT_LIMIT:
            message[key] = message[key][:TEXT_LIMIT]
            message.setdefault("cutFields", []).append(key)
    return message


def same_user(connection):
    """Only a socket of our own user may decide for us (Linux tells; elsewhere we trust the folder)."""
    option = getattr(socket, "SO_PEERCRED", None)
    if option is None:
        return True
    try:
        credentials = connection.getsockopt(socket.SOL_SOCKET, option, struct.calcsize("3i"))
    except OSError:
        return False
    _pid, uid, _gid = struct.unpack("3i", credentials)
    return uid == os.getuid()


def send(message, expect_reply):
    """Sends the line; for a request, the reply read as an object. None on any failure."""
    line = (json.dumps(message, ensure_ascii=False, separators=(",", ":")) + "\n").encode("utf-8", "replace")
    if len(line) > LINE_LIMIT:
        return None
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(CONNECT_WAIT_SECONDS)
            connection.connect(socket_path())
            if not same_user(connection):
                return None
            connection.sendall(line)
            if not expect_reply:
                return None
            connection.settimeout(REPLY_WAIT_SECONDS)
            received = b""
            while b"\n" not in received and len(received) < LINE_LIMIT:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                received += chunk
    except OSError:
        return None
    try:
        reply = json.loads(received.split(b"\n", 1)[0].decode("utf-8"))
    except ValueError:
        return None
    if not isinstance(reply, dict) or reply.get("decision") not in ("allow", "deny", "ask", "alwaysAllow", "bypass"):
        return None
    return reply


def decision_output(reply, tool_input, offered):
    """Claude Code's answer to a permission request, or None when it should ask itself."""
    decision = reply["decision"]
    if decision == "ask":
        return None
    behavior = "deny" if decision == "deny" else "allow"
    result = {"behavior": behavior}
    if behavior == "allow":
        permissions = reply.get("permissions")
        if isinstance(permissions, list):
            # The reply comes from a socket peer: only pass on what this request itself offered.
            offered_values = []
            for suggestion in offered or []:
                try:
                    offered_values.append(json.loads(suggestion["json"]))
                except ValueError:
                    pass
            updated = []
            for item in permissions:
                try:
                    value = json.loads(item) if isinstance(item, str) else None
                except ValueError:
                    value = None
                if isinstance(value, (dict, list)) and value in offered_values:
                    updated.append(value)
            result["updatedPermissions"] = updated
        answers = reply.get("answers")
        if isinstance(answers, list) and isinstance(tool_input, dict):
            texts = [text(q.get("question")) or "" for q in objects(tool_input.get("questions")) or []]
            updated_input = dict(tool_input)
            updated_input["answers"] = {texts[i]: answers[i] for i in range(min(len(texts), len(answers)))}
            result["updatedInput"] = updated_input
    return {"hookSpecificOutput": {"hookEventName": "PermissionRequest", "decision": result}}


def run_hook():
    try:
        raw = sys.stdin.buffer.read() if not sys.stdin.isatty() else b""
        event = json.loads(raw.decode("utf-8", "replace")) if raw.strip() else {}
    except ValueError:
        event = {}
    if not isinstance(event, dict):
        event = {}
    message = build_message(event)
    if message is None:
        return
    if message["type"] != "request":
        send(message, False)
        return
    reply = send(message, True)
    if reply is None:
        return
    tool_input = event.get("tool_input") if isinstance(event.get("tool_input"), dict) else None
    output = decision_output(reply, tool_input, message.get("suggestions"))
    if output is not None:
        sys.stdout.write(json.dumps(output, ensure_ascii=False, separators=(",", ":")) + "\n")
        sys.stdout.flush()


def is_ours(hook, command):
    """Our own entry: the command this client writes, or one naming the deployed client."""
    value = hook.get("command") if isinstance(hook, dict) else None
    if not isinstance(value, str):
        return False
    return value == command or value.rstrip("'\"").endswith("/.corvelle/corvelle-hook.py")


def write_atomic(path, data, mode):
    folder = os.path.dirname(path)
    handle, temporary = tempfile.mkstemp(prefix=".corvelle-", dir=folder)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def install_claude():
    """Adds our entries to ~/.claude/settings.json; running it again changes nothing."""
    script = os.path.realpath(os.path.abspath(__file__))
    command = "python3 " + shlex.quote(script)
    folder = os.path.join(os.path.expanduser("~"), ".claude")
    path = os.path.realpath(os.path.join(folder, "settings.json"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = 0o600
    original = None
    if os.path.exists(path):
        with open(path, "r", encoding="utf-8") as existing:
            original = existing.read()
        mode = os.stat(path).st_mode & 0o777
    try:
        settings = json.loads(original) if original and original.strip() else {}
    except ValueError:
        sys.stderr.write("corvelle: " + path + " is not valid JSON; left unchanged\n")
        return 1
    if not isinstance(settings, dict) or not isinstance(settings.get("hooks", {}), dict):
        sys.stderr.write("corvelle: " + path + " has an unexpected shape; left unchanged\n")
        return 1
    hooks = settings.setdefault("hooks", {})
    for name in HOOK_EVENTS:
        entries = hooks.get(name, [])
        if not isinstance(entries, list):
            sys.stderr.write("corvelle: hooks." + name + " in " + path + " is not a list; left unchanged\n")
            return 1
        kept = []
        for entry in entries:
            inner = entry.get("hooks") if isinstance(entry, dict) else None
            if isinstance(inner, list):
                remaining = [hook for hook in inner if not is_ours(hook, command)]
                if not remaining and inner:
                    continue
                if len(remaining) != len(inner):
                    entry = dict(entry, hooks=remaining)
            kept.append(entry)
        hook = {"type": "command", "command": command}
        if name == "PermissionRequest":
            hook["timeout"] = REPLY_WAIT_SECONDS
        kept.append({"matcher": "*", "hooks": [hook]})
        hooks[name] = kept
    updated = json.dumps(settings, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    if updated == original:
        return 0
    if original is not None:
        write_atomic(path + ".corvelle-backup", original, 0o600)
    write_atomic(path, updated, mode)
    return 0


def main(arguments):
    if len(arguments) >= 2 and arguments[0] == "--install":
        if arguments[1] != "claude":
            sys.stderr.write("corvelle: only \"--install claude\" is supported\n")
            return 2
        return install_claude()
    try:
        run_hook()
    except Exception:  # noqa: BLE001 - whatever failed, the agent must go on and ask itself
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
