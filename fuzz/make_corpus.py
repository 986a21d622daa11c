#!/usr/bin/env python3
"""Writes the small seed corpus of every fuzz target (fuzz/corpus/TARGET/) from the native tests' own fixtures.

Run it again after a fixture it reads changes; the files it writes are committed.
"""
import base64
import hashlib
import json
import pathlib
import re
import shutil
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"


def cpp_string(source: str, name: str) -> bytes:
    """The value of `const std::string NAME = "..." "...";` in a C++ test file (ASCII source, C escapes)."""
    match = re.search(r"const std::string " + name + r" =(.*?);\n", source, re.S)
    literals = re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(1))
    return b"".join(lit.encode("ascii").decode("unicode_escape").encode("latin-1") for lit in literals)


def raw_strings(source: str) -> list[bytes]:
    return [text.encode() for text in re.findall(r'R"\((.*?)\)"', source, re.S)]


def write(target: str, seeds: list[bytes]) -> None:
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for seed in dict.fromkeys(seeds):
        (folder / hashlib.sha1(seed).hexdigest()[:16]).write_bytes(seed)


def main() -> None:
    url_cases = json.loads((ROOT / "desktop/tests/store/fixtures/url_cases.json").read_text())["cases"]
    # Every twelfth case of the address table: names, IPv4 and IPv6 forms, international names, other schemes.
    write("url", [case["input"].encode() for case in url_cases[::12]])

    json_tests = (ROOT / "common/tests/json_test.cpp").read_text()
    agent_tests = (ROOT / "desktop/tests/local_ai/agent_message_test.cpp").read_text()
    write("json", raw_strings(json_tests)[:6] + [json.dumps(url_cases[1]).encode(), b"[[[[]]]]", b'"\\u00e4\\ud83d\\ude00"'])
    # Requests as [messages, tools]: without them no request passes the check and the request bodies go unread.
    requests = [
        b'[["user","Hallo"]]',
        json.dumps([
            [{"role": "system", "content": "S"},
             {"role": "user", "content": "Hallo", "images": [{"mime": "image/png", "data": "iVBORw0KGgo="}]},
             {"role": "assistant", "content": "", "reasoning_content": "r", "tool_calls": [
                 {"id": "c1", "type": "function", "function": {"name": "f", "arguments": '{"a":1}'}}]},
             {"role": "tool", "content": "ok", "tool_call_id": "c1"}],
            [{"type": "function", "function": {"name": "f", "description": "d",
                                               "parameters": {"type": "object", "properties": {"a": {"type": "integer"}}}}}],
        ], separators=(",", ":")).encode(),
    ]
    write("agent_message", raw_strings(agent_tests)[:12] + requests)

    streams = (ROOT / "desktop/tests/local_ai/stream_parser_test.cpp").read_text()
    # The first byte picks the service row (0: hosted chat completions, 3: messages, 8: NDJSON of a model on this
    # computer, 9: chat completions on this computer), the next two the cut.
    write("ai_stream", [
        bytes([0, 0, 200]) + cpp_string(streams, "kChatStream"),
        bytes([9, 1, 3]) + cpp_string(streams, "kChatStream"),
        bytes([3, 2, 10]) + cpp_string(streams, "kMessagesStream"),
        bytes([8, 0, 90]) + cpp_string(streams, "kNdjsonStream"),
    ])

    write("envelope", [b"", b"{}", json.dumps(url_cases[1]).encode(), b"TAVIK\x01" + bytes(40)])

    # The task event stream (after two bytes choosing the cuts), as in task_stream_test.cpp.
    server_id = "6a1f0c3e-2b4d-4e8f-9a0b-1c2d3e4f5a6b"
    write("task_stream", [
        bytes([40, 160]) + (
            f": comment\r\nevent: start\r\nretry: 10\r\nid: {server_id}:1\r\ndata: {{\"type\":\"start\",\r\n"
            f"data:  \"taskId\":\"{server_id}\"}}\r\n\r\nid:  {server_id}:+2 \ndata:\t{{\"type\":\"text\",\"text\":\"Grüße\"}}\n\n"
            "data: {\"type\":\"progress\"}\r\n\ndata: {\"type\":\"citation\"}\n\r\n\r\n"
            "data: {\"type\":\"done\"}\n\ndata: {\"type\":\"text\",\"text\":\"after\"}\n\n").encode(),
        bytes([0, 255]) + b'data: {"type":\ndata: "result","v":"x"}\n\n',
        bytes([128, 128]) + f'id: nope\nid: {server_id}:2\ndata: {{"type":"text"}}\n\n'.encode()
        + b'data: {"type":"error","code":"X"}\n\n',
        bytes([10, 20]) + f'id: {{{server_id}}}:+7\r\ndata: {{"type":"citation","n":[1,{{"a":null}}]}}\r\n\r\n'.encode(),
        bytes([0, 0]) + f"{server_id.replace('-', '').upper()}:18446744073709551615\n".encode(),
    ])

    # Release descriptions as the update service answers (update_harness.hpp), versions from update_rules_test.cpp.
    release = {"version": "1.2.0", "url": "https://updates.tavik.app/releases/1.2.0/tavik-linux-x86_64.tar.gz",
               "signature": "dW50cnVzdGVkIGNvbW1lbnQ6", "notes": "Neu", "date": "2026-12-01T10:00:00Z"}
    write("update_release", [
        json.dumps(release).encode(),
        json.dumps({**release, "version": "1.10.0-rc.2+build.5", "notes": None, "date": "2026-12-01t10:00:00.500+02:00"}).encode(),
        b"1.0.0-alpha.1\n1.0.0-alpha.beta\n1.0.0-beta.11",
        b"1.1.1-rc.1\n1.1.1\n1.2.0+build.5",
        b"2026-12-01T10:00:00.000-00:00",
    ])

    # One byte of choices, the trusted comment's other fields, the version, the file; a public-key file; a
    # signature file's Base64 whose key id is the fuzz target's (the signatures themselves are made up).
    key_id = b"\x5a" * 8
    signature_file = (b"untrusted comment: signature from minisign secret key\n"
                      + base64.b64encode(b"ED" + key_id + hashlib.sha512(b"file").digest()) + b"\n"
                      + b"trusted comment: timestamp:1765700000\tfile:tavik.tar.gz\tversion:1.2.0\n"
                      + base64.b64encode(hashlib.sha512(b"global").digest()) + b"\n")
    write("update_signature", [
        b"\x00timestamp:1765700000\tfile:tavik.tar.gz\n1.2.0\ntavik release archive",
        b"\x01version:0.9.0 hashed\n1.2.0-rc.1\n" + bytes(range(64)),
        b"untrusted comment: minisign public key 5A5A5A5A5A5A5A5A\n" + base64.b64encode(b"Ed" + key_id + bytes(range(32))) + b"\n",
        base64.b64encode(signature_file),
    ])

    # The browser bridge's records (bridge_test.cpp): a capture as object and as array, a request, an Ack, a
    # descriptor, a key text. The server target takes one byte of choices first (1: seal the rest as a request).
    capture = {"version": 1, "title": "Seite", "url": "https://a.example/artikel?x=1", "text": "Ein Absatz.",
               "capturedAt": "2025-12-14T08:00:00Z", "scope": "selection"}
    request = {"request_id": server_id, "sent_at": 1765700000,
               "origin": "chrome-extension://fkbmjgoahpidnlcefkbmjgoahpidnlce/", "capture": capture}
    request_array = ["{" + server_id.upper() + "}", 1765699990, request["origin"],
                     [1, "T", "http://b.example/", "x", "2025-12-31T23:59:60Z", "accessible-page"]]
    compact = {"separators": (",", ":"), "ensure_ascii": False}
    write("bridge", [
        json.dumps(capture, **compact).encode(),
        b'[1,"T","https://a.example/","x","2024-05-01T10:00:00Z","selection"]',
        json.dumps(request, **compact).encode(),
        json.dumps({"request_id": server_id, "ok": True}, **compact).encode(),
        b'{"version":1,"port":47113}',
        b'{"version":1,"port":0,"closed":"BRIDGE_PEER_CHECK"}',
        base64.b64encode(bytes(range(32))),
    ])
    write("bridge_server", [
        b"\x01" + json.dumps(request, **compact).encode(),
        b"\x01" + json.dumps(request_array, **compact).encode(),
        b"\x00\x10\x00\x00\x00" + b"x" * 16,
    ])

    # The host's message on standard input: one byte of choices (bit 0: a body of the declared length plus the
    # fifth byte is made by the target; bit 1: a pipe fed in pieces of 2^(bits 2-5) bytes instead of a file),
    # then the stream. A capture with bytes after it, lengths of 0, the cap and one beyond, streams cut short.
    # Only one seed has a body as long as the cap: such a run takes a thousand times longer than the others.
    cap = 1_048_576
    capture_json = json.dumps(capture, **compact).encode()

    def length(n: int) -> bytes:
        return n.to_bytes(4, sys.byteorder)

    write("native_message", [
        b"\x00" + length(len(capture_json)) + capture_json + b"{}",
        b"\x02" + length(len(capture_json)) + capture_json,
        b"\x00" + length(0) + b"{}",
        b"\x00" + length(cap + 1) + b"x" * 16,
        b"\x01" + length(cap) + b"\x00" + b'"ab"',
        b"\x01" + length(cap + 300) + b"\xff" + b"y",
        b"\x01" + length(16) + b"\x01" + b"[1,2]",
        b"\x3e" + length(40) + capture_json[:20],
        b"\x00" + length(5)[:3],
    ])


if __name__ == "__main__":
    main()
