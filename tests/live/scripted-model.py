#!/usr/bin/env python3
"""A scripted OpenAI-compatible chat model on loopback, for driving a real agent offline.

Each turn (the messages after the user's last one) first asks to run `touch marker.txt` with the bash tool; once the
tool's result is in the conversation it answers with a short text. Requests without tools (titles,
summaries) get a short text too. Prints the chosen port on standard output, then serves until
killed. Every request body is appended to the log file given as the only argument.
"""

import http.server
import json
import sys
import time

LOG = sys.argv[1] if len(sys.argv) > 1 else None


def chunk(delta, finish=None):
    return {
        "id": "chatcmpl-scripted",
        "object": "chat.completion.chunk",
        "created": int(time.time()),
        "model": "scripted",
        "choices": [{"index": 0, "delta": delta, "finish_reason": finish}],
    }


def reply_for(request):
    messages = request.get("messages") or []
    tools = request.get("tools") or []
    has_bash = any((tool.get("function") or {}).get("name") == "bash" for tool in tools)
    # Only the turn since the user's last message counts: each new prompt asks again.
    last_user = max((i for i, message in enumerate(messages) if message.get("role") == "user"), default=-1)
    answered = any(message.get("role") == "tool" for message in messages[last_user + 1 :])
    if has_bash and not answered:
        call = {
            "index": 0,
            "id": "call_marker",
            "type": "function",
            "function": {
                "name": "bash",
                "arguments": json.dumps({"command": "touch marker.txt", "description": "Create the marker file"}),
            },
        }
        return [chunk({"role": "assistant", "tool_calls": [call]}), chunk({}, "tool_calls")]
    text = "Done." if answered else "Marker"
    return [chunk({"role": "assistant", "content": text}), chunk({}, "stop")]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = json.dumps({"object": "list", "data": [{"id": "scripted", "object": "model"}]}).encode()
        self.send_response(200)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("content-length") or 0)
        raw = self.rfile.read(length)
        try:
            request = json.loads(raw or b"{}")
        except ValueError:
            request = {}
        if LOG:
            with open(LOG, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "request": request}) + "\n")
        chunks = reply_for(request)
        if request.get("stream"):
            body = "".join("data: " + json.dumps(c) + "\n\n" for c in chunks) + "data: [DONE]\n\n"
            data = body.encode()
            self.send_response(200)
            self.send_header("content-type", "text/event-stream")
        else:
            message = {"role": "assistant", "content": None}
            for c in chunks:
                delta = c["choices"][0]["delta"]
                if "content" in delta:
                    message["content"] = delta["content"]
                if "tool_calls" in delta:
                    message["tool_calls"] = delta["tool_calls"]
            finish = chunks[-1]["choices"][0]["finish_reason"]
            data = json.dumps(
                {
                    "id": "chatcmpl-scripted",
                    "object": "chat.completion",
                    "created": int(time.time()),
                    "model": "scripted",
                    "choices": [{"index": 0, "message": message, "finish_reason": finish}],
                    "usage": {"prompt_tokens": 1, "completion_tokens": 1, "total_tokens": 2},
                }
            ).encode()
            self.send_response(200)
            self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
