#!/usr/bin/env python3
"""Writes the small seed corpus of every fuzz target (fuzz/corpus/TARGET/) from the native tests' own fixtures.

Run it again after a fixture it reads changes; the files it writes are committed.
"""
import hashlib
import json
import pathlib
import re
import shutil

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


if __name__ == "__main__":
    main()
