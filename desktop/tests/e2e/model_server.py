#!/usr/bin/env python3
"""A scripted stand-in for the AI services, on 127.0.0.1, for the end-to-end tests of the real program.

    model_server.py SCRIPT LOG CERT KEY PORTS_FILE

Serves HTTPS (CERT/KEY, for the hosted services the test build maps here) and plain HTTP (for the model
servers on this computer) on two free loopback ports, written as "TLS_PORT PLAIN_PORT" to PORTS_FILE once
both listen. SCRIPT is a JSON object read at every request, so a test can change it between requests:

    {"GET /openai/v1/models": {"status": 200, "json": {...}},
     "POST /openai/v1/chat/completions": [TURN, TURN, ...]}

A list is used up in order, one entry per request; an entry with "when" is only taken by a request whose body
holds that text (so that runs started side by side get their own answers). A route without a script entry (or
a list used up) answers 404 with a JSON error. A chat TURN is one of
    {"text": "..."}                         the answer, streamed in pieces
    {"tool_calls": [{"name": ..., "arguments": {...}}, ...], "text": "..." (optional)}
    {"status": 401, "json": {...}}          a plain answer instead of a stream
    {"text": "...", "hold": SECONDS}        the text (slowly), then nothing until the client goes away (or SECONDS
                                            passed, when the answer ends); LOG gets {"closed": path, "when": ...}
                                            when the client closed the connection
and is streamed as server-sent chat-completions events, or as Ollama's NDJSON for paths ending in /api/chat.
In a text, "{tool_marker}" stands for the first citation marker ("[S3]") of the request's last tool message:
an answer can cite what a tool of the program found without the script knowing its number.

LOG gets one JSON line per request: method, path, the SHA-256 of the Authorization header (never the header:
the tests make sure keys reach no file) and the body, parsed when it is JSON.
"""

import hashlib
import http.server
import json
import os
import re
import select
import ssl
import sys
import threading
import time

script_path, log_path, cert_file, key_file, ports_file = sys.argv[1:6]
lock = threading.Lock()
used = {}  # route -> how many entries of its list were used


def next_entry(route, body_text):
    with lock:
        with open(script_path, encoding="utf-8") as f:
            script = json.load(f)
        entry = script.get(route)
        if isinstance(entry, list):
            taken = used.setdefault(route, set())
            for at, candidate in enumerate(entry):
                if at not in taken and (not isinstance(candidate, dict) or candidate.get("when", "") in body_text):
                    taken.add(at)
                    return candidate
            return None
        return entry


def pieces(text, size=7):
    return [text[i : i + size] for i in range(0, len(text), size)] or [""]


def sse_events(turn, model):
    def chunk(delta, finish=None):
        return {"id": "chatcmpl-test", "object": "chat.completion.chunk", "model": model,
                "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]}

    events = [chunk({"role": "assistant", "content": ""})]
    for piece in pieces(turn.get("text", "")):
        if piece:
            events.append(chunk({"content": piece}))
    calls = turn.get("tool_calls", [])
    for index, call in enumerate(calls):
        arguments = json.dumps(call.get("arguments", {}))
        half = len(arguments) // 2
        events.append(chunk({"tool_calls": [{"index": index, "id": f"call_{index}", "type": "function",
                                             "function": {"name": call["name"], "arguments": arguments[:half]}}]}))
        events.append(chunk({"tool_calls": [{"index": index, "function": {"arguments": arguments[half:]}}]}))
    events.append(chunk({}, "tool_calls" if calls else "stop"))
    return [b"data: " + json.dumps(e).encode() + b"\n\n" for e in events] + [b"data: [DONE]\n\n"]


def ndjson_lines(turn, model):
    def line(message, done=False):
        out = {"model": model, "message": {"role": "assistant", "content": "", **message}, "done": done}
        if done:
            out["done_reason"] = "stop"
        return json.dumps(out).encode() + b"\n"

    lines = [line({"content": piece}) for piece in pieces(turn.get("text", "")) if piece]
    calls = turn.get("tool_calls", [])
    if calls:
        lines.append(line({"tool_calls": [{"function": {"name": c["name"], "arguments": c.get("arguments", {})}}
                                          for c in calls]}))
    lines.append(line({}, True))
    return lines


def last_tool_marker(body):
    messages = body.get("messages", []) if isinstance(body, dict) else []
    for message in reversed(messages):
        if isinstance(message, dict) and message.get("role") == "tool":
            found = re.search(r"\[S\d+\]", str(message.get("content", "")))
            return found.group(0) if found else "[no marker in the tool message]"
    return "[no tool message]"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log(self, entry):
        with lock:
            with open(log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def record(self, body):
        auth = self.headers.get("Authorization")
        try:
            parsed = json.loads(body) if body else None
        except ValueError:
            parsed = body.decode("utf-8", "replace")
        self.log({"method": self.command, "path": self.path, "body": parsed,
                  "auth_sha256": hashlib.sha256(auth.encode()).hexdigest() if auth is not None else None})
        return parsed

    def answer(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def stream(self, content_type, parts, hold=None, closing=1):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for at, part in enumerate(parts):
            # A held answer stops before the CLOSING parts that end the turn, and waits.
            if hold is not None and at == len(parts) - closing and self.held(hold["seconds"]):
                self.log({"closed": self.path, "when": hold["when"]})
                self.close_connection = True
                return
            try:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                self.wfile.flush()
            except OSError:
                if hold is None:
                    raise
                # The program hung up while the held answer was still coming.
                self.log({"closed": self.path, "when": hold["when"]})
                self.close_connection = True
                return
            if hold is not None:
                # The program passes small text on with the next piece once 120 ms went by: the pieces of a
                # held answer come slowly enough that its text is shown while it waits.
                time.sleep(0.2)
        self.wfile.write(b"0\r\n\r\n")

    def held(self, seconds):
        """Waits until the client closes the connection (True) or SECONDS passed (False)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                try:
                    if self.connection.recv(1) == b"":
                        return True
                except (OSError, ssl.SSLError):
                    return True
        return False

    def handle_route(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        body = self.record(raw)
        route = f"{self.command} {self.path}"
        entry = next_entry(route, raw.decode("utf-8", "replace"))
        if entry is None:
            return self.answer(404, {"error": {"message": f"no scripted answer for {route}"}})
        if "status" in entry or "json" in entry:
            return self.answer(entry.get("status", 200), entry.get("json", {}))
        model = body.get("model", "") if isinstance(body, dict) else ""
        if "{tool_marker}" in entry.get("text", ""):
            entry = {**entry, "text": entry["text"].replace("{tool_marker}", last_tool_marker(body))}
        hold = {"seconds": entry["hold"], "when": entry.get("when", "")} if "hold" in entry else None
        if self.path.endswith("/api/chat"):
            return self.stream("application/x-ndjson", ndjson_lines(entry, model), hold, 1)
        return self.stream("text/event-stream", sse_events(entry, model), hold, 2)

    do_GET = handle_route
    do_POST = handle_route


def serve(tls):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


tls_port = serve(True)
plain_port = serve(False)
with open(ports_file + ".part", "w", encoding="utf-8") as f:
    f.write(f"{tls_port} {plain_port}\n")
os.replace(ports_file + ".part", ports_file)
threading.Event().wait()
