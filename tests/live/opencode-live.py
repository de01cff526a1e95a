#!/usr/bin/env python3
"""Drives the real OpenCode CLI against a headless Corvelle, offline.

A scripted model on loopback makes OpenCode ask to run `touch marker.txt` (its configuration says
`"permission": {"bash": "ask"}`). Corvelle, started with the welcome seen, connects OpenCode at
launch; then `corvelle approve` must make OpenCode run the command and `corvelle deny` must make it
refuse, with OpenCode's own prompt gone in both cases.

Usage: opencode-live.py --mode serve|protected-serve|interactive --bundle DIR --cache DIR
  serve            `opencode serve`, prompted over its HTTP interface
  protected-serve  the same with OPENCODE_SERVER_PASSWORD set
  interactive      `opencode` in its terminal interface, on a pseudo-terminal held by a private tmux

Exit status 0 when every check passes, 77 (with the reason on standard output) when OpenCode
cannot be fetched from the npm registry, anything else on failure (npm or tmux missing among them).
"""

import argparse
import base64
import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

VERSION = "1.19.5"
SKIP = 77
HERE = Path(__file__).resolve().parent
# A failed fetch is not retried by the other tests of the same run.
FAILED_FETCH_AGE = 15 * 60


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def wait_until(what, predicate, limit):
    end = time.monotonic() + limit
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {limit} s waiting for {what}")
        time.sleep(0.2)


def platform_binary(root):
    """The native OpenCode program npm put under `root`, for this processor."""
    flags = ""
    try:
        flags = Path("/proc/cpuinfo").read_text()
    except OSError:
        pass
    packages = ["opencode-linux-x64", "opencode-linux-x64-baseline"]
    if " avx2" not in flags:
        packages.reverse()
    for package in packages:
        program = root / "node_modules" / package / "bin" / "opencode"
        if os.access(program, os.X_OK):
            return program
    return None


def fetch_failed(marker, said):
    """Remembers a failed fetch for the other tests of this run; returns the reason to show."""
    reason = (
        f"opencode-ai {VERSION} could not be fetched from the npm registry ({said}); not tried again "
        f"for {FAILED_FETCH_AGE // 60} minutes unless {marker} is removed"
    )
    marker.write_text(reason)
    return reason


def opencode_program(cache):
    """Installs opencode-ai once into `cache` (shared by the tests of a build) and returns it."""
    cache.mkdir(parents=True, exist_ok=True)
    with open(cache / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        root = cache / f"opencode-ai-{VERSION}"
        program = platform_binary(root)
        if program:
            return program
        failed = cache / f"opencode-ai-{VERSION}.failed"
        if failed.exists() and time.time() - failed.stat().st_mtime < FAILED_FETCH_AGE:
            raise Skip(failed.read_text())
        npm = shutil.which("npm")
        if not npm:
            raise Failure(
                f"npm is not installed, so opencode-ai {VERSION} cannot be fetched "
                "(scripts/install-deps.sh --tests installs it)"
            )
        staging = Path(tempfile.mkdtemp(prefix="staging-", dir=cache))
        try:
            env = dict(os.environ, npm_config_update_notifier="false", npm_config_fund="false")
            # The package's install script only links the native program into place; it is
            # run directly instead. The fetch is about 400 MB: over three minutes on a busy machine.
            result = subprocess.run(
                [npm, "install", "--prefix", str(staging), "--no-audit", "--ignore-scripts", f"opencode-ai@{VERSION}"],
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
                timeout=420,
                env=env,
            )
            if result.returncode != 0 or not platform_binary(staging):
                errors = [
                    line
                    for line in result.stderr.splitlines()
                    if line.startswith("npm error") and "complete log" not in line
                ]
                said = "; ".join(errors[:3]) or f"npm exited with {result.returncode}"
                raise Skip(fetch_failed(failed, said))
            shutil.rmtree(root, ignore_errors=True)
            staging.rename(root)
        except subprocess.TimeoutExpired:
            raise Skip(fetch_failed(failed, "npm did not finish in time"))
        finally:
            shutil.rmtree(staging, ignore_errors=True)
        return platform_binary(root)


class Scenario:
    def __init__(self, bundle, program):
        self.bundle = bundle
        self.program = program
        self.work = Path(tempfile.mkdtemp(prefix="cv-opencode-"))
        self.children = []
        self.tmux_socket = None
        self.home = self.work / "home"
        self.config = self.work / "config"
        self.project = self.work / "project"
        for folder in ("home", "config/opencode", "config/Corvelle", "data", "cache", "state", "project"):
            (self.work / folder).mkdir(parents=True)
        (self.work / "runtime").mkdir(mode=0o700)
        self.socket = self.work / "corvelle.sock"
        self.marker = self.project / "marker.txt"
        self.env = self.environment()

    def environment(self):
        env = {
            name: value
            for name, value in os.environ.items()
            if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TMUX", "TMUX_PANE")
            and not name.startswith("OPENCODE")
        }
        env.update(
            HOME=str(self.home),
            XDG_CONFIG_HOME=str(self.config),
            XDG_DATA_HOME=str(self.work / "data"),
            XDG_CACHE_HOME=str(self.work / "cache"),
            XDG_STATE_HOME=str(self.work / "state"),
            XDG_RUNTIME_DIR=str(self.work / "runtime"),
            CORVELLE_SOCKET=str(self.socket),
            TERM="xterm-256color",
            # Offline: no update check, no model list, no downloads of OpenCode's own extras.
            OPENCODE_DISABLE_AUTOUPDATE="1",
            OPENCODE_DISABLE_MODELS_FETCH="1",
            OPENCODE_DISABLE_LSP_DOWNLOAD="1",
            OPENCODE_DISABLE_DEFAULT_PLUGINS="1",
            OPENCODE_DISABLE_TERMINAL_TITLE="1",
        )
        return env

    def start(self, args, name, **options):
        out = open(self.work / f"{name}.out", "wb")
        child = subprocess.Popen(
            args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=self.env, **options
        )
        out.close()
        self.children.append(child)
        return child

    def text(self, name):
        try:
            return (self.work / f"{name}.out").read_text(errors="replace")
        except OSError:
            return ""

    # --- Corvelle -----------------------------------------------------------------------------

    def corvelle(self, *args):
        result = subprocess.run(
            [str(self.bundle / "Contents/Helpers/corvelle"), *args],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            env=self.env,
            timeout=60,
        )
        try:
            return json.loads(result.stdout)
        except ValueError:
            return None

    def pending(self, session):
        listed = self.corvelle("list") or {}
        return [item for item in listed.get("pending", []) if item.get("session") == session]

    def start_model(self):
        model = subprocess.Popen(
            [sys.executable, str(HERE / "scripted-model.py"), str(self.work / "model.log")],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            text=True,
            env=self.env,
        )
        self.children.append(model)
        port = model.stdout.readline().strip()
        if not port.isdigit():
            raise Failure("the scripted model did not start")
        configuration = {
            "$schema": "https://opencode.ai/config.json",
            "autoupdate": False,
            "share": "disabled",
            "model": "scripted/scripted",
            "small_model": "scripted/scripted",
            "permission": {"bash": "ask"},
            "provider": {
                "scripted": {
                    "npm": "@ai-sdk/openai-compatible",
                    "name": "Scripted",
                    "options": {"baseURL": f"http://127.0.0.1:{int(port)}/v1", "apiKey": "none"},
                    "models": {"scripted": {"name": "Scripted", "tool_call": True}},
                }
            },
        }
        (self.config / "opencode" / "opencode.json").write_text(json.dumps(configuration, indent=2))

    def start_corvelle(self):
        (self.config / "Corvelle" / "Corvelle.json").write_text('{"welcomeSeen": true}\n')
        self.start([str(self.bundle / "Contents/MacOS/Corvelle")], "corvelle")
        wait_until("Corvelle to serve its socket", lambda: (self.corvelle("list") or {}).get("ok"), 90)
        # Connected at launch, in the folder OpenCode reads. The connecting is file work that the
        # application does off its GUI thread once it serves, so it is waited for.
        plugin = self.config / "opencode" / "plugins" / "corvelle.js"
        settings = self.config / "opencode" / "opencode.json"

        def connected():
            configuration = json.loads(settings.read_text())
            return str(plugin) in configuration.get("plugin", []) and plugin.is_file()

        try:
            wait_until("Corvelle to connect OpenCode", connected, 60)
        except Failure:
            raise Failure(f"Corvelle did not connect OpenCode: {settings.read_text()}") from None
        wait_until(
            "Corvelle to install its hook program",
            lambda: os.access(self.home / ".corvelle/bin/corvelle-hook", os.X_OK),
            60,
        )

    def decide(self, session, action):
        """Waits for OpenCode's request to reach Corvelle and decides it there."""
        wait_until(f"the permission request in Corvelle before `{action}`", lambda: self.pending(session), 120)
        reply = self.corvelle(action, "--session", session)
        if not reply or not reply.get("ok"):
            raise Failure(f"`corvelle {action}` answered {reply}")

    def check_outcome(self, action):
        if action == "approve":
            wait_until("marker.txt after `corvelle approve`", self.marker.exists, 60)
        elif self.marker.exists():
            raise Failure("marker.txt was made although Corvelle denied it")

    # --- opencode serve -----------------------------------------------------------------------

    def run_serve(self, password=None):
        if password:
            self.env["OPENCODE_SERVER_PASSWORD"] = password
        # OpenCode's own "--port 0" tries 4096 first; a port the system hands out leaves that one to
        # the user's own OpenCode.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.start(
            [str(self.program), "serve", "--port", str(port), "--hostname", "127.0.0.1"], "opencode", cwd=self.project
        )
        line = wait_until(
            "opencode serve to listen",
            lambda: next((l for l in self.text("opencode").splitlines() if "listening on http://" in l), None),
            120,
        )
        base = line[line.index("http://") :].strip().rstrip("/")

        def call(method, path, body=None):
            data = None if body is None else json.dumps(body).encode()
            request = urllib.request.Request(base + path, data=data, method=method)
            request.add_header("content-type", "application/json")
            if password:
                request.add_header("authorization", "Basic " + base64.b64encode(f"opencode:{password}".encode()).decode())
            with urllib.request.urlopen(request, timeout=60) as response:
                text = response.read().decode()
                return json.loads(text) if text else None

        session = call("POST", "/session", {})["id"]
        asking = lambda: [p for p in call("GET", "/permission") if p.get("sessionID") == session]
        idle = lambda: session not in (call("GET", "/session/status") or {})
        for prompt, action in (("make the marker", "approve"), ("make it again", "deny")):
            self.marker.unlink(missing_ok=True)
            call("POST", f"/session/{session}/prompt_async", {"parts": [{"type": "text", "text": prompt}]})
            wait_until(f"OpenCode to ask before `{action}`", asking, 120)
            self.decide(session, action)
            wait_until(f"OpenCode to stop asking after `{action}`", lambda: not asking(), 60)
            self.check_outcome(action)
            wait_until(f"the session to finish after `{action}`", idle, 60)
            self.check_outcome(action)

    # --- interactive --------------------------------------------------------------------------

    def tmux(self, *args):
        return subprocess.run(
            ["tmux", "-S", str(self.tmux_socket), "-f", "/dev/null", *args],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            env=self.env,
            timeout=30,
        )

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "opencode").stdout

    def sessions_in_corvelle(self):
        listed = self.corvelle("list") or {}
        return [s["sessionId"] for s in listed.get("sessions", []) if s.get("source") == "opencode"]

    def run_interactive(self):
        if not shutil.which("tmux"):
            raise Failure("tmux is not installed (scripts/install-deps.sh --tests installs it)")
        self.tmux_socket = self.work / "tmux.sock"
        started = self.tmux(
            "new-session", "-d", "-s", "opencode", "-x", "120", "-y", "40", "-c", str(self.project),
            str(self.program), "--prompt", "make the marker",
        )
        if started.returncode != 0:
            raise Failure(f"tmux did not start: {started.stderr}")
        session = wait_until("the OpenCode session in Corvelle", lambda: next(iter(self.sessions_in_corvelle()), None), 120)
        for action in ("approve", "deny"):
            if action == "deny":
                self.marker.unlink(missing_ok=True)
                self.tmux("send-keys", "-t", "opencode", "-l", "make it again")
                self.tmux("send-keys", "-t", "opencode", "Enter")
            wait_until(f"OpenCode's own prompt before `{action}`", lambda: "Permission required" in self.screen(), 120)
            self.decide(session, action)
            wait_until(
                f"OpenCode's own prompt to go after `{action}`",
                lambda: "Permission required" not in self.screen(),
                60,
            )
            self.check_outcome(action)
            # Idle again: the footer offers no interruption any more.
            wait_until(f"OpenCode to finish after `{action}`", lambda: "esc interrupt" not in self.screen(), 60)
            self.check_outcome(action)

    # --- end ----------------------------------------------------------------------------------

    def report(self):
        lines = []
        if self.tmux_socket:
            lines += ["--- screen", "\n".join(line for line in self.screen().splitlines() if line.strip())]
        lines += ["--- corvelle", self.text("corvelle")[-3000:], "--- opencode", self.text("opencode")[-3000:]]
        logs = sorted((self.work / "data/opencode/log").glob("*.log"))
        if logs:
            lines += ["--- opencode log", logs[-1].read_text(errors="replace")[-4000:]]
        return "\n".join(lines)

    def close(self):
        if self.tmux_socket:
            self.tmux("kill-server")
        for child in reversed(self.children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
        for child in self.children:
            try:
                child.wait(timeout=30)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
            if child.stdout:
                child.stdout.close()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=("serve", "protected-serve", "interactive"), required=True)
    parser.add_argument("--bundle", type=Path, required=True)
    parser.add_argument("--cache", type=Path, required=True)
    options = parser.parse_args()
    try:
        program = opencode_program(options.cache.resolve())
    except Skip as skip:
        print(skip)
        return SKIP
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    scenario = Scenario(options.bundle.resolve(), program)
    try:
        scenario.start_model()
        scenario.start_corvelle()
        if options.mode == "serve":
            scenario.run_serve()
        elif options.mode == "protected-serve":
            scenario.run_serve(password=os.urandom(12).hex())
        else:
            scenario.run_interactive()
    except Skip as skip:
        print(skip)
        return SKIP
    except (Failure, OSError, ValueError, KeyError, subprocess.SubprocessError) as failure:
        print(f"FAILED ({options.mode}): {failure!r}")
        print(scenario.report())
        return 1
    finally:
        scenario.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
