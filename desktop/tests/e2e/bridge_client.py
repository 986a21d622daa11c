#!/usr/bin/python3
"""The browser's side of the bridge for the real-program tests, in code that is not the program's own.

  bridge_client.py capture NAME               the capture NAME as JSON (what the page should receive);
  bridge_client.py message NAME FILE          FILE: that capture as one native message (native-endian length,
                                              then the JSON), as a browser hands it to the native host;
  bridge_client.py oversize FILE              FILE: a native message announcing 1,048,577 bytes, with them;
  bridge_client.py host STDIN COMMAND...      runs COMMAND (the native host, perhaps behind faketime) with STDIN
                                              as its standard input and prints, as JSON, its exit code, what it
                                              wrote (length and reply text) and how far it read STDIN;
  bridge_client.py wire DATA_FOLDER           speaks the loopback protocol itself with Debian's
                                              python3-cryptography (AES-GCM) and the key that secret-tool reads:
                                              one fresh request, that request's bytes again, a stale one, and
                                              one sealed under a key of its own; prints what came back for each
                                              as JSON.
"""
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import time
import uuid

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

ORIGIN = "chrome-extension://fkbmjgoahpidnlcefkbmjgoahpidnlce/"
LABEL = b"tavik-browser-bridge/1"

CAPTURES = {
    # Reaches the visible workspace.
    "workspace": {
        "version": 1,
        "title": "Bridge test: Photosynthesis \U0001F33F notes",
        "url": "https://example.org/biology/photosynthesis?lang=en#light",
        "text": "Chlorophyll absorbs light mostly in the blue and red ranges.\nSecond line \u00e4\u00f6\u00fc.",
        "capturedAt": "2026-12-14T02:40:00.250+01:00",
        "scope": "selection",
    },
    # Sent by the wire client of this script while the workspace is visible.
    "wire": {
        "version": 1,
        "title": "Bridge test: wire client page",
        "url": "http://example.com/wire",
        "text": "Sealed by python3-cryptography.",
        "capturedAt": "2026-12-14T01:41:00Z",
        "scope": "accessible-page",
    },
    # Reaches the bar while the workspace is hidden.
    "bar": {
        "version": 1,
        "title": "Bridge test: to the bar",
        "url": "https://example.net/",
        "text": "Captured while only the bar was shown.",
        "capturedAt": "2026-12-14 01:42:00Z",
        "scope": "accessible-page",
    },
}


def native_message(body):
    return struct.pack("=I", len(body)) + body


def capture_json(name):
    return json.dumps(CAPTURES[name], ensure_ascii=False, separators=(",", ":")).encode()


def run_host(stdin_path, command):
    with open(stdin_path, "rb") as stdin:
        done = subprocess.run(command, stdin=stdin, stdout=subprocess.PIPE, timeout=60, check=False)
        consumed = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
    out = done.stdout
    reply = None
    if len(out) >= 4:
        (length,) = struct.unpack("=I", out[:4])
        reply = out[4:].decode("utf-8", "replace") if length == len(out) - 4 else None
    return {"exit": done.returncode, "written": len(out), "reply": reply, "consumed": consumed}


def secret_key():
    text = subprocess.run(["secret-tool", "lookup", "service", "com.tavik.desktop", "account", "native-bridge-key"],
                          stdout=subprocess.PIPE, check=True, timeout=30).stdout
    key = base64.b64decode(text.strip(), validate=True)
    assert len(key) == 32, "the bridge key is not 32 bytes"
    return key


def seal(key, plaintext):
    nonce = os.urandom(12)
    return b"TAVIK\x01" + nonce + AESGCM(key).encrypt(nonce, plaintext, LABEL)


def open_sealed(key, body):
    if body[:6] != b"TAVIK\x01":
        raise ValueError("not a sealed envelope")
    return AESGCM(key).decrypt(body[6:18], body[18:], LABEL)


def frame(key, request):
    body = seal(key, json.dumps(request, ensure_ascii=False, separators=(",", ":")).encode())
    return struct.pack("<I", len(body)) + body


def exchange(port, data):
    """Sends DATA on a new connection and returns everything the program sent back until it closed."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(data)
        received = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return received
            received += chunk


def wire(data_folder):
    key = secret_key()
    with open(os.path.join(data_folder, "native-bridge.json"), encoding="utf-8") as descriptor:
        port = json.load(descriptor)["port"]
    fresh = {"request_id": str(uuid.uuid4()), "sent_at": int(time.time()), "origin": ORIGIN,
             "capture": CAPTURES["wire"]}
    fresh_frame = frame(key, fresh)
    result = {}
    reply = exchange(port, fresh_frame)
    (length,) = struct.unpack("<I", reply[:4])
    result["ack_length_matches"] = length == len(reply) - 4
    result["ack"] = json.loads(open_sealed(key, reply[4:]))
    result["request_id"] = fresh["request_id"]
    # The same bytes once more: a replay, however well sealed.
    result["replay"] = len(exchange(port, fresh_frame))
    stale = dict(fresh, request_id=str(uuid.uuid4()), sent_at=int(time.time()) - 60)
    result["stale"] = len(exchange(port, frame(key, stale)))
    # A key that is neither the program's nor the keyring's.
    foreign = dict(fresh, request_id=str(uuid.uuid4()))
    result["foreign"] = len(exchange(port, frame(os.urandom(32), foreign)))
    return result


def main():
    command = sys.argv[1]
    if command == "capture":
        print(capture_json(sys.argv[2]).decode())
    elif command == "message":
        with open(sys.argv[3], "wb") as out:
            out.write(native_message(capture_json(sys.argv[2])))
    elif command == "oversize":
        with open(sys.argv[2], "wb") as out:
            out.write(struct.pack("=I", 1_048_577) + b"{" + b" " * 1_048_575 + b"}")
    elif command == "host":
        print(json.dumps(run_host(sys.argv[2], sys.argv[3:])))
    elif command == "wire":
        print(json.dumps(wire(sys.argv[2])))
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
