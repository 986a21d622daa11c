#!/usr/bin/env python3
"""A stand-in for a Tavik cloud endpoint and its sign-in project, on 127.0.0.1 over TLS, for the end-to-end
test of the real program's cloud account and cloud tasks.

    cloud_server.py LOG CERT KEY PORT_FILE TOKENS

Serves both hosts on one free loopback port (written to PORT_FILE once it listens); the test build maps the
hosts to it. Routes:
    GET  /v1/config                  the public configuration, sign-in at https://proj.tavik-cloud.test
    POST /auth/v1/otp, /auth/v1/verify (code 246810), GET /auth/v1/user, POST /auth/v1/token?grant_type=...,
    POST /auth/v1/logout             the sign-in project's e-mail code sign-in
    POST /v1/tasks                   a task's event stream: the first one is cut off after three events (the
                                     connection closes inside the chunked body); with Last-Event-ID it goes on
                                     after that event
    GET  /v1/usage, /v1/account/retention
    GET  /v1/documents, GET and PUT /v1/documents/<id>
                                     the cloud documents: a PUT saves the next version when its expectedVersion is
                                     the stored one (409 otherwise)
Anything else (and a request without a valid bearer token where one is needed) answers 404 or 401.

LOG gets one JSON line per request: method, path, the header names as the client wrote them (in order), the
Last-Event-ID value, whether an Authorization header was sent (never its value), and for a document's PUT the
expectedVersion it named. TOKENS gets every
access and refresh token handed out, one a line, so that the test can look for them in the program's files.
"""

import base64
import http.server
import json
import os
import re
import ssl
import sys
import threading
import time
import uuid

log_path, cert_file, key_file, port_file, tokens_path = sys.argv[1:6]
lock = threading.Lock()

API = "https://api.tavik-cloud.test"
PROJECT = "https://proj.tavik-cloud.test"
CODE = "246810"
USER_ID = "3b241101-e2bb-4255-8caf-4136c566a962"


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def fake_token(payload):
    head = b64url(b'{"alg":"HS256","typ":"JWT"}')
    return f"{head}.{b64url(json.dumps(payload).encode())}.ZmFrZS1zaWduYXR1cmU"


ANON_KEY = fake_token({"iss": "supabase", "role": "anon"})
CONFIG = {
    "version": 1,
    "auth": True,
    "ai": True,
    "research": False,
    "limits": {"fileBytes": 26214400, "requestBytes": 2097152, "contexts": 12, "contextCharacters": 200000,
               "outputTokens": 8192, "timeoutMs": 180000},
    "login": {"supabaseUrl": PROJECT, "supabaseAnonKey": ANON_KEY},
}

state = {"access": set(), "refresh": {}, "codes": {}, "email": "", "tasks": {}, "cut": True, "documents": {}}


def user(email):
    return {"id": USER_ID, "aud": "authenticated", "role": "authenticated", "email": email, "app_metadata": {},
            "user_metadata": {}, "created_at": "2026-01-01T00:00:00Z"}


def issue_session(email):
    now = int(time.time())
    access = fake_token({"sub": USER_ID, "email": email, "role": "authenticated", "exp": now + 3600,
                         "session_id": str(uuid.uuid4())})
    refresh = uuid.uuid4().hex
    state["access"].add(access)
    state["refresh"][refresh] = "fresh"
    state["email"] = email
    with open(tokens_path, "a", encoding="utf-8") as f:
        f.write(f"{access}\n{refresh}\n")
    return {"access_token": access, "token_type": "bearer", "expires_in": 3600, "expires_at": now + 3600,
            "refresh_token": refresh, "user": user(email)}


def task_events(task_id, prompt):
    title = (prompt.split("\n", 1)[0][:60]) or "Result"
    return [
        {"type": "start", "taskId": task_id},
        {"type": "progress", "message": "Reading the sources"},
        {"type": "text", "text": "First part of the answer. "},
        {"type": "text", "text": "Second part of the answer."},
        {"type": "result", "title": title, "markdown": f"# {title}\n\nFirst part of the answer. Second part of the answer."},
        {"type": "done", "taskId": task_id},
    ]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, extra):
        entry = {"method": self.command, "path": self.path, "host": self.headers.get("Host"),
                 "header_names": [name for name in self.headers.keys()],
                 "last_event_id": self.headers.get("Last-Event-ID"),
                 "authorized": self.headers.get("Authorization") is not None, **extra}
        with lock:
            with open(log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def answer(self, status, value=None, extra=None):
        data = b"" if value is None else json.dumps(value).encode()
        self.send_response(status)
        if value is not None:
            self.send_header("Content-Type", "application/json")
        for name, text in (extra or {}).items():
            self.send_header(name, text)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def auth_error(self, status, code, message):
        self.answer(status, {"code": code, "message": message}, {"x-supabase-api-version": "2024-01-01"})

    def bearer(self):
        value = self.headers.get("Authorization") or ""
        token = value[7:] if value.startswith("Bearer ") else ""
        return token if token in state["access"] else None

    def handle_route(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        body = json.loads(raw) if raw else {}
        path, _, query = self.path.partition("?")
        route = f"{self.command} {path}"
        document = re.fullmatch(r"/v1/documents/([0-9a-f-]{36})", path)
        self.record({"expected_version": body.get("expectedVersion")} if document and self.command == "PUT" else {})
        with lock:
            if path.startswith("/auth/v1/"):
                return self.auth(route, query, body)
            if route == "GET /v1/config":
                return self.answer(200, CONFIG)
            if self.bearer() is None:
                return self.answer(401, {"error": {"message": "not signed in"}})
            if route == "GET /v1/usage":
                return self.answer(200, {"plan": "pro", "period": "2026-12",
                                         "usage": {"used_tokens": 12345, "reserved_tokens": 500},
                                         "limits": {"monthly_tokens": 1000000, "parallel_tasks": 2}})
            if route == "GET /v1/account/retention":
                return self.answer(200, {"contentRetentionDays": 0})
            if route == "GET /v1/documents":
                return self.answer(200, {"documents": [
                    {"id": key, "title": entry["title"], "kind": entry["kind"], "updated_at": entry["updated_at"]}
                    for key, entry in state["documents"].items()]})
            if document:
                return self.document(document.group(1), body)
            if route != "POST /v1/tasks":
                return self.answer(404, {"error": {"message": f"unknown: {route}"}})
            resume = self.headers.get("Last-Event-ID")
            if resume is None:
                task_id = str(uuid.uuid4())
                state["tasks"][task_id] = task_events(task_id, str(body.get("prompt", "")))
                start = 0
            else:
                task_id, _, sequence = resume.partition(":")
                start = int(sequence)
            events = state["tasks"].get(task_id.lower())
            cut = resume is None and state["cut"]
            state["cut"] = state["cut"] and not cut
        if events is None:
            return self.answer(404, {"error": {"message": "unknown task"}})
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        end = 3 if cut else len(events)
        for index in range(start, end):
            block = f"id: {task_id}:{index + 1}\ndata: {json.dumps(events[index])}\n\n".encode()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
            self.wfile.flush()
        if cut:
            # The connection breaks inside the body: no closing chunk.
            self.close_connection = True
            return
        self.wfile.write(b"0\r\n\r\n")

    def document(self, key, body):
        stored = state["documents"].get(key)
        if self.command == "GET":
            if stored is None:
                return self.answer(404, {"error": {"message": "no such document"}})
            return self.answer(200, {"document_id": key, "version": stored["version"], "content": stored["content"]})
        if self.command != "PUT":
            return self.answer(404, {"error": {"message": f"unknown: {self.command} document"}})
        if (stored["version"] if stored else 0) != body.get("expectedVersion"):
            return self.answer(409, {"error": {"message": "version conflict"}})
        stored = {"version": (stored["version"] if stored else 0) + 1, "content": body.get("content"),
                  "title": str(body.get("title")), "kind": str(body.get("kind")),
                  "updated_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}
        state["documents"][key] = stored
        return self.answer(200, {"document_id": key, "version": stored["version"], "content": stored["content"]})

    def auth(self, route, query, body):
        if route == "POST /auth/v1/otp":
            state["codes"][str(body.get("email"))] = CODE
            return self.answer(200, {})
        if route == "POST /auth/v1/verify":
            email = str(body.get("email"))
            if state["codes"].get(email) != body.get("token"):
                return self.auth_error(403, "otp_expired", "Token has expired or is invalid")
            del state["codes"][email]
            return self.answer(200, issue_session(email))
        if route == "GET /auth/v1/user":
            if self.bearer() is None:
                return self.auth_error(403, "bad_jwt", "invalid JWT")
            return self.answer(200, user(state["email"]))
        if route == "POST /auth/v1/token" and "grant_type=refresh_token" in query:
            token = str(body.get("refresh_token"))
            if state["refresh"].get(token) != "fresh":
                return self.auth_error(400, "refresh_token_not_found", "Invalid Refresh Token")
            state["refresh"][token] = "used"
            return self.answer(200, issue_session(state["email"]))
        if route == "POST /auth/v1/logout":
            token = self.bearer()
            if token is not None:
                state["access"].discard(token)
            return self.answer(204)
        return self.answer(404, {"message": f"unknown: {route}"})

    do_GET = handle_route
    do_POST = handle_route
    do_PUT = handle_route
    do_DELETE = handle_route


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert_file, key_file)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".part", "w", encoding="utf-8") as f:
    f.write(f"{server.server_address[1]}\n")
os.replace(port_file + ".part", port_file)
server.serve_forever()
