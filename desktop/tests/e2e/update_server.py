#!/usr/bin/env python3
"""The update service of the real-program update test, over TLS on 127.0.0.1 (the program reaches it as
updates.tavik.app through the test build's host map).

  update_server.py DESCRIPTION RELEASE CERT KEY PORT_FILE WORKSPACE SNAPSHOT

GET /update/linux/x86_64/1.1.1 answers the release description (DESCRIPTION, JSON) until the release file was
fetched, and 204 (no update) after that. GET /files/<name of RELEASE> first copies the stored workspace file
(WORKSPACE) to SNAPSHOT, so that the test can compare it with what the new version leaves, then sends the file.
Every request is appended to PORT_FILE's folder as requests.log."""
import http.server
import os
import shutil
import socketserver
import ssl
import sys
import threading

description_path, release_path, cert, key, port_file, workspace, snapshot = sys.argv[1:8]
log_path = os.path.join(os.path.dirname(port_file), "requests.log")
state = {"fetched": False}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="application/json"):
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if status != 204:
            self.wfile.write(body)

    def do_GET(self):
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        if self.path == "/update/linux/x86_64/1.1.1":
            with lock:
                fetched = state["fetched"]
            if fetched:
                self.answer(204)
            else:
                self.answer(200, open(description_path, "rb").read())
        elif self.path == "/files/" + os.path.basename(release_path):
            with lock:
                state["fetched"] = True
            shutil.copyfile(workspace, snapshot)
            self.answer(200, open(release_path, "rb").read(), "application/octet-stream")
        else:
            self.answer(404, b"{}")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
