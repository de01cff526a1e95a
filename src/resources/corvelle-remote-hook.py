#!/usr/bin/env python3
"""Corvelle's hook client for a remote machine.

Claude Code on this machine runs it for each hook event. It reads the event from standard input,
sends one message line to ~/.corvelle/corvelle.sock, which an SSH reverse tunnel carries to the
Corvelle application on the user's desktop, and for a permission request prints the decision
the user made there. When Corvelle cannot be reached it prints nothing and exits 0, so Claude
Code asks in its own terminal as usual.

"--install claude" adds this client's hook entries to ~/.claude/settings.json, leaving every
other entry as it is. "--print-message" prints the line an event would send and sends nothing.

Only the Python standard library is used: nothing needs installing on the remote machine.
"""

import codecs
import json
import os
import re
import shlex
import socket
import stat
import struct
import sys
import tempfile
import unicodedata

PROTOCOL_VERSION = 1
# The application reads lines up to this many bytes (the line feed aside) and drops longer ones
# whole: a longer message is cut to fit, see fit_line_limit.
LINE_LIMIT = 1000000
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


ZWJ = "\u200d"


def is_control(character):
    """Characters that stand alone as a user-perceived character: controls, line and paragraph
    separators, and format characters other than joiners, tags and prefixed number signs."""
    category = unicodedata.category(character)
    if category in ("Cc", "Zl", "Zp"):
        return True
    code = ord(character)
    return category == "Cf" and not (
        code in (0x200C, 0x200D, 0x06DD, 0x070F, 0x08E2, 0x110BD, 0x110CD)
        or 0x0600 <= code <= 0x0605
        or 0xE0020 <= code <= 0xE007F
    )


def extends(character):
    """Whether the character belongs to the one before it: marks, joiners, variation selectors,
    emoji modifiers and tags."""
    code = ord(character)
    return (
        unicodedata.category(character) in ("Mn", "Mc", "Me")
        or code in (0x200C, 0x200D)
        or 0xFE00 <= code <= 0xFE0F
        or 0x1F3FB <= code <= 0x1F3FF
        or 0xE0020 <= code <= 0xE007F
        or 0xE0100 <= code <= 0xE01EF
    )


def is_pictograph(character):
    """Emoji and the pictographs a joiner can glue together."""
    code = ord(character)
    return (
        code in (0x00A9, 0x00AE, 0x203C, 0x2049, 0x2122, 0x2139, 0x24C2, 0x3030, 0x303D, 0x3297, 0x3299)
        or 0x2194 <= code <= 0x21AA
        or 0x231A <= code <= 0x23FF
        or 0x25AA <= code <= 0x25FE
        or 0x2600 <= code <= 0x27BF
        or 0x2934 <= code <= 0x2935
        or 0x2B05 <= code <= 0x2B55
        or (0x1F000 <= code <= 0x1FFFD and not 0x1F1E6 <= code <= 0x1F1FF and not 0x1F3FB <= code <= 0x1F3FF)
    )


def is_regional_indicator(character):
    return 0x1F1E6 <= ord(character) <= 0x1F1FF


def hangul_kind(character):
    code = ord(character)
    if 0x1100 <= code <= 0x115F or 0xA960 <= code <= 0xA97C:
        return "L"
    if 0x1160 <= code <= 0x11A7 or 0xD7B0 <= code <= 0xD7C6:
        return "V"
    if 0x11A8 <= code <= 0x11FF or 0xD7CB <= code <= 0xD7FB:
        return "T"
    if 0xAC00 <= code <= 0xD7A3:
        return "LV" if (code - 0xAC00) % 28 == 0 else "LVT"
    return None


HANGUL_JOINS = {
    "L": ("L", "V", "LV", "LVT"),
    "LV": ("V", "T"),
    "V": ("V", "T"),
    "LVT": ("T",),
    "T": ("T",),
}


def is_boundary(value, index, indicators_before=None):
    """Whether a user-perceived character (an extended grapheme cluster, as Unicode defines it)
    ends before value[index]. `indicators_before` is the number of regional indicators in a row
    that end at value[index - 1], when the caller counts them."""
    if index <= 0 or index >= len(value):
        return True
    previous, current = value[index - 1], value[index]
    if previous == "\r" and current == "\n":
        return False
    if is_control(previous) or is_control(current):
        return True
    if hangul_kind(current) in HANGUL_JOINS.get(hangul_kind(previous), ()):
        return False
    if extends(current):
        return False
    if previous == ZWJ and is_pictograph(current):
        # A joiner glues two pictographs, the first possibly followed by marks or modifiers.
        at = index - 2
        while at >= 0 and value[at] != ZWJ and extends(value[at]):
            at -= 1
        return not (at >= 0 and is_pictograph(value[at]))
    if is_regional_indicator(previous) and is_regional_indicator(current):
        if indicators_before is None:
            at = index - 1
            while at >= 0 and is_regional_indicator(value[at]):
                at -= 1
            indicators_before = index - 1 - at
        # Indicators pair up from the first of the row: a flag is two of them.
        return indicators_before % 2 == 0
    return True


def grapheme_prefix(value, count):
    """The first `count` user-perceived characters of the text; the whole text when it is shorter."""
    if value is None or len(value) <= count:
        return value
    seen = 0
    indicators = 0
    for index in range(1, len(value)):
        indicators = indicators + 1 if is_regional_indicator(value[index - 1]) else 0
        if is_boundary(value, index, indicators):
            seen += 1
            if seen == count:
                return value[:index]
    return value


def cut(value, length):
    """The text cut to its first `length` user-perceived characters."""
    return grapheme_prefix(value, length)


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
            return grapheme_prefix(piece, HEADLINE_LENGTH)
    return None


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def summarize(tool_input):
    if not isinstance(tool_input, dict):
        return None
    for key in SUMMARY_KEYS:
        if isinstance(tool_input.get(key), str):
            return tool_input[key]
    # A question put to the user reads as its words, not as the tool's JSON.
    asked = answered_questions(tool_input, tool_input.get("answers"))
    if asked is not None:
        return asked
    return compact(tool_input)


def answered_questions(tool_input, answers):
    """The questions one a line, each with " \u2192 " and its answer where `answers` has text for it."""
    items = questions(tool_input)
    if items is None:
        return None
    lines = []
    for item in items:
        answer = answers.get(item["question"]) if isinstance(answers, dict) else None
        lines.append(item["question"] + (" \u2192 " + answer if isinstance(answer, str) else ""))
    return "\n".join(lines)


def answers_given(event, tool_input):
    """What the user answered to the tool's questions: in its input, else in its response."""
    answers = tool_input.get("answers") if isinstance(tool_input, dict) else None
    if not isinstance(answers, dict):
        response = event.get("tool_response")
        answers = response.get("answers") if isinstance(response, dict) else None
    return answered_questions(tool_input, answers) if isinstance(answers, dict) else None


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
    # "path" only when "file_path" is not a string: an empty one still names no image.
    path = text(tool_input.get("file_path"))
    if path is None:
        path = text(tool_input.get("path"))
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
            part = text(rule.get("toolName"))
            part = "?" if part is None else part
            if isinstance(rule.get("ruleContent"), str):
                part += "(" + rule["ruleContent"] + ")"
            parts.append(part)
        return "Always: " + ", ".join(parts)
    if kind == "setMode":
        mode = text(suggestion.get("mode"))
        return "Auto-accept edits" if mode == "acceptEdits" else "Mode: " + ("?" if mode is None else mode)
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
        {"content": item["content"], "status": item["status"] if isinstance(item.get("status"), str) else "pending"}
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
        if name == "UserPromptSubmit":
            # The event carries the prompt being submitted: the session's latest prompt.
            put(message, "userMessage", one_line(text(event.get("prompt"))))
        detail = EVENTS[name]
        if detail == "summary":
            put(message, "detail", summarize(tool_input))
        elif detail == "toolOutput":
            answered = answers_given(event, tool_input)
            put(message, "detail", cut(answered if answered is not None else tool_output(event), TOOL_OUTPUT_LENGTH))
        elif detail == "message":
            put(message, "detail", text(event.get("message")))
        elif detail == "assistantText":
            put(message, "detail", cut(text(event.get("last_assistant_message")), STOP_TEXT_LENGTH))
        if tool == "TodoWrite":
            put(message, "todos", todos(tool_input))
    return message


# Every text field a sender can make long, in the order their names go into "cutFields".
LONG_TEXTS = (
    "source",
    "event",
    "title",
    "tool",
    "detail",
    "commandDescription",
    "plan",
    "diffOld",
    "diffNew",
    "imagePath",
    "userMessage",
    "cwd",
    "terminal",
    "tty",
    "model",
    "host",
    "gitBranch",
    "sessionId",
)


def encode_line(message):
    """The message as sent, without its line feed."""
    return json.dumps(message, ensure_ascii=False, separators=(",", ":")).encode("utf-8", "replace")


# What escaping adds to each byte of UTF-8 in a JSON text: one byte for these, five for the other
# control characters, nothing for the rest.
ESCAPE_EXTRA = bytes(
    (1 if byte in b'"\\\b\f\n\r\t' else 5 if byte < 0x20 else 0) for byte in range(256)
)


def escaped_size(extra, length):
    """The JSON size, without quotes, of the first `length` bytes of a text whose bytes escaping
    lengthens are `extra` (the text's UTF-8 translated with ESCAPE_EXTRA)."""
    return length + extra.count(1, 0, length) + 5 * extra.count(5, 0, length)


def json_size(value):
    """The length of `encode_line(value)`, counted without building the text (which, for a long
    text, costs far more than counting)."""
    if isinstance(value, str):
        data = value.encode("utf-8", "replace")
        return escaped_size(data.translate(ESCAPE_EXTRA), len(data)) + 2
    if isinstance(value, dict):
        inner = sum(json_size(key) + 1 + json_size(item) for key, item in value.items())
        return 2 + inner + max(len(value) - 1, 0)
    if isinstance(value, list):
        return 2 + sum(json_size(item) for item in value) + max(len(value) - 1, 0)
    return len(encode_line(value))


def cut_text(value, budget):
    """The text cut to at most `budget` bytes of UTF-8 where a user-perceived character begins, and
    whether it was."""
    data = value.encode("utf-8", "replace")
    if len(data) <= budget:
        return value, False
    # Each character of the text is one of `data` (a lone surrogate becomes "?"), so the count of
    # whole characters within the budget indexes the text too. The cut moves back to where the
    # user-perceived character it falls in begins.
    end = len(data[:budget].decode("utf-8", "ignore"))
    while end > 0 and not is_boundary(value, end):
        end -= 1
    return value[:end], True


def cut_list(items, budget, cut_item):
    """Each item cut, and the longest run of first items whose JSON fits the budget."""
    changed = False
    used = 2  # the brackets
    kept = []
    for item in items:
        item, item_changed = cut_item(item, budget)
        changed = changed or item_changed
        used += json_size(item) + (1 if kept else 0)
        if used > budget:
            return kept, True
        kept.append(item)
    return kept, changed


def cut_members(item, names, budget):
    item = dict(item)
    changed = False
    for name in names:
        if isinstance(item.get(name), str):
            item[name], cut = cut_text(item[name], budget)
            changed = changed or cut
    return item, changed


def cut_question(question, budget):
    question, changed = cut_members(question, ("question", "header"), budget)
    if isinstance(question.get("options"), list):
        question["options"], options_cut = cut_list(
            question["options"], budget, lambda option, b: cut_members(option, ("label", "description"), b)
        )
        changed = changed or options_cut
    return question, changed


def keep_whole(item, _budget):
    # A suggestion is the agent's own JSON text: cut, it would mean nothing.
    return item, False


LONG_LISTS = (
    ("questions", cut_question),
    ("todos", lambda todo, b: cut_members(todo, ("content", "status"), b)),
    ("suggestions", keep_whole),
)


def cut_to_budget(message, budget):
    """The message with every long field cut to `budget` bytes and the cut fields named."""
    message = dict(message)
    cut = list(message.get("cutFields") or [])

    def mark(name, changed):
        if changed and name not in cut:
            cut.append(name)

    for name in LONG_TEXTS:
        if isinstance(message.get(name), str):
            message[name], changed = cut_text(message[name], budget)
            mark(name, changed)
    for name, cut_item in LONG_LISTS:
        if isinstance(message.get(name), list):
            message[name], changed = cut_list(message[name], budget, cut_item)
            mark(name, changed)
    if cut:
        message["cutFields"] = cut
    return message


class TextCost:
    """What a text costs on the line, without its quotes, when only its first bytes are sent."""

    def __init__(self, name, value):
        self.name = name
        self.data = value.encode("utf-8", "replace")
        self.extra = self.data.translate(ESCAPE_EXTRA)

    def escaped(self, length):
        """The JSON size of the text cut to at most `length` bytes."""
        length = min(length, len(self.data))
        # A character is never split: the cut moves back to where it begins.
        while 0 < length < len(self.data) and (self.data[length] & 0xC0) == 0x80:
            length -= 1
        return escaped_size(self.extra, length)


class LineModel:
    """The line's length as a function of the budget, computed without cutting anything. It is
    never shorter than the line cut_to_budget gives: lists count as if they filled their budget."""

    def __init__(self, message):
        self.already_cut = list(message.get("cutFields") or [])
        empty = dict(message)
        empty.pop("cutFields", None)
        self.texts = []
        for name in LONG_TEXTS:
            if isinstance(message.get(name), str):
                self.texts.append(TextCost(name, message[name]))
                empty[name] = ""
        self.lists = []
        for name, _ in LONG_LISTS:
            if isinstance(message.get(name), list):
                self.lists.append((name, json_size(message[name])))
                empty[name] = []
        self.base = json_size(empty)

    def estimate(self, budget):
        total = self.base
        cut = list(self.already_cut)
        for text in self.texts:
            total += text.escaped(budget)
            if len(text.data) > budget:
                cut.append(text.name)
        for name, size in self.lists:
            # The empty list's brackets are in the base already.
            total += min(size, max(budget, 2)) - 2
            if size > budget:
                cut.append(name)
        if cut:
            total += len(',"cutFields":') + json_size(cut)
        return total

    def largest(self):
        """The smallest budget that cuts nothing."""
        return max([len(text.data) for text in self.texts] + [size for _, size in self.lists] + [0])


def fit_line_limit(message):
    """The message, or when its line is too long for the application, the message with its long
    fields cut to one byte budget, the largest whose line fits, and named in "cutFields"."""
    if json_size(message) <= LINE_LIMIT:
        return message
    # The largest budget whose line fits, found on the model so that nothing is cut or encoded on
    # the way: budget `low` fits (with every field empty the line is tiny), `high` cuts nothing
    # and does not.
    model = LineModel(message)
    low, high = 0, model.largest()
    while high - low > 1:
        middle = (low + high) // 2
        if model.estimate(middle) <= LINE_LIMIT:
            low = middle
        else:
            high = middle
    # The model never falls short of the real line, so the first try fits; the loop only guards
    # that promise.
    while True:
        fitted = cut_to_budget(message, low)
        if low == 0 or json_size(fitted) <= LINE_LIMIT:
            return fitted
        low //= 2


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
    line = encode_line(message)
    if len(line) > LINE_LIMIT:
        return None
    line += b"\n"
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


def replace_invalid(error):
    """One U+FFFD for a byte that begins no UTF-8 character and for the continuation bytes after
    it, as the hook program reads such bytes."""
    end = error.start + 1
    while end < len(error.object) and error.object[end] & 0xC0 == 0x80:
        end += 1
    return "\ufffd", end


codecs.register_error("corvelle-replace", replace_invalid)

LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def without_lone_surrogates(value):
    """The value with every half of a surrogate pair (which JavaScript writes as a lone escape,
    "\\ud83d") read as U+FFFD."""
    if isinstance(value, str):
        return LONE_SURROGATE.sub("\ufffd", value)
    if isinstance(value, list):
        return [without_lone_surrogates(item) for item in value]
    if isinstance(value, dict):
        return {without_lone_surrogates(key): without_lone_surrogates(item) for key, item in value.items()}
    return value


# Events nested deeper than this are not read, as the hook program does not read them.
MAX_NESTING = 512
JSON_STRING = re.compile(r'"[^"\\]*(?:\\.[^"\\]*)*"', re.S)
JSON_BRACKET = re.compile(r"[\[\]{}]")


def nesting_depth(text):
    """How deeply the JSON text nests, counted without parsing it."""
    depth = deepest = 0
    for bracket in JSON_BRACKET.finditer(JSON_STRING.sub("", text)):
        if bracket.group() in "[{":
            depth += 1
            deepest = max(deepest, depth)
        elif depth > 0:
            depth -= 1
    return deepest


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def read_integer(digits):
    """A JSON integer as the hook program reads it: exact within 64 bits, else a double."""
    value = int(digits)
    return value if -(2**63) <= value < 2**64 else float(digits)


def parse_json(text):
    """The JSON value of the text, read strictly as the hook program reads it: no NaN or Infinity,
    no more than MAX_NESTING levels. Raises ValueError for anything else."""
    if nesting_depth(text) > MAX_NESTING:
        raise ValueError("nested too deeply")
    return json.loads(text, parse_constant=refuse_constant, parse_int=read_integer)


def read_event():
    """The event object on standard input; the empty object for anything else. Bytes that are
    not UTF-8 and halves of surrogate pairs read as U+FFFD instead of voiding the event."""
    try:
        raw = sys.stdin.buffer.read() if not sys.stdin.isatty() else b""
        event = parse_json(raw.decode("utf-8-sig", "corvelle-replace")) if raw.strip() else {}
    except ValueError:
        event = {}
    return without_lone_surrogates(event) if isinstance(event, dict) else {}


def message_for(event):
    """The message line's content as it is sent for the event, or None when nothing is sent."""
    message = build_message(event)
    return None if message is None else fit_line_limit(message)


def print_message():
    """Prints the line the event on standard input would send, and sends nothing: the hook
    program's tests hold this client's messages against its own."""
    message = message_for(read_event())
    if message is not None:
        sys.stdout.buffer.write(encode_line(message) + b"\n")
        sys.stdout.flush()


def run_hook():
    event = read_event()
    message = message_for(event)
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
    try:
        # Not blocking: a named pipe or a device at the path would otherwise hold the install,
        # and the desktop's "Add host" with it, for ever. Only a regular file is read.
        handle = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        handle = None
    except OSError as error:
        sys.stderr.write("corvelle: cannot read " + path + ": " + error.strerror + "; left unchanged\n")
        return 1
    if handle is not None:
        with os.fdopen(handle, "rb") as existing:
            status = os.fstat(existing.fileno())
            if not stat.S_ISREG(status.st_mode):
                sys.stderr.write("corvelle: " + path + " is not a regular file; left unchanged\n")
                return 1
            raw = existing.read()
        mode = status.st_mode & 0o777
        try:
            original = raw.decode("utf-8")
        except ValueError:
            sys.stderr.write("corvelle: " + path + " is not valid JSON; left unchanged\n")
            return 1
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
    if arguments == ["--print-message"]:
        print_message()
        return 0
    try:
        run_hook()
    except Exception:  # noqa: BLE001 - whatever failed, the agent must go on and ask itself
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
