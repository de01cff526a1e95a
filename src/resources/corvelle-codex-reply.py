#!/usr/bin/env python3
"""Delivers Corvelle's answer to a question of a running Codex thread.

Reads one JSON line {"threadId": "<thread uuid>", "text": "<user message>"} from standard input
and queues the text as the user's next message of that thread with Codex's own command
`codex queue --thread <id> --message <text> --resume`. Exits 0 only when Codex accepted it.
Every value is passed as a separate argument; no shell is involved.
"""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys

# Corvelle stops waiting at 15 s; giving up a little earlier lets this script end Codex itself.
TIME_LIMIT_SECONDS = 14.0
EXTRA_PATH = ["/opt/homebrew/bin", "/usr/local/bin"]
THREAD_ID = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")


def fail(message):
    sys.stderr.write("corvelle-codex-reply: " + message + "\n")
    return 1


def die_with_parent(parent=os.getpid()):
    """Runs in the child before codex starts: it is killed when this script ends, however that is.

    Corvelle gives up on the script with SIGTERM and, a moment later, SIGKILL. On a busy machine
    the script may not run its SIGTERM handler in that moment (or may not have installed it yet),
    and a codex left behind would still queue the message Corvelle reported as not delivered.
    """
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass
    # The script ended before the request was made: nothing would kill this child later.
    if os.getppid() != parent:
        os._exit(1)


def search_path():
    # A GUI-started program lacks the package managers' folders, where codex usually lives.
    folders = [folder for folder in os.environ.get("PATH", "/usr/bin:/bin").split(os.pathsep) if folder]
    for extra in EXTRA_PATH:
        if extra not in folders:
            folders.append(extra)
    return os.pathsep.join(folders)


def main():
    line = sys.stdin.buffer.readline()
    try:
        request = json.loads(line.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return fail("the request is not one JSON line")
    if not isinstance(request, dict):
        return fail("the request is not a JSON object")

    thread = request.get("threadId")
    text = request.get("text")
    # The id lands in an argument list: only a plain UUID can never be read as an option.
    if not isinstance(thread, str) or thread.startswith("-") or not THREAD_ID.fullmatch(thread):
        return fail("the thread id is not a UUID")
    if not isinstance(text, str) or not text.strip() or "\0" in text:
        return fail("the text is empty or cannot be passed on")

    codex = shutil.which("codex", path=search_path())
    if codex is None:
        return fail("codex was not found on PATH")

    child = None

    def stop(signum, frame):
        # Corvelle gave up on us: take Codex down too rather than leave it behind.
        if child is not None:
            child.kill()
            child.wait()
        os._exit(1)

    signal.signal(signal.SIGTERM, stop)
    child = subprocess.Popen(
        [codex, "queue", "--thread", thread, "--message", text, "--resume"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        close_fds=True,
        preexec_fn=die_with_parent,
    )
    try:
        status = child.wait(timeout=TIME_LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        return fail("codex did not answer in time")
    if status != 0:
        return fail("codex refused the message (status %d)" % status)
    return 0


if __name__ == "__main__":
    sys.exit(main())
