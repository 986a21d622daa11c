#!/usr/bin/env bash
# Stopping requests in the real program (test build) against the loopback model server, with the real keyring:
# a request cancelled while the model answers, a request refused while two other runs hold both places, and a
# request that runs into its (shortened) time-out and gives its place back, so that trying it again works while
# another run still holds the other place. Checked against the server: every stopped answer's connection was
# closed by the program. A screenshot of the chat goes to ARTIFACTS. Runs inside with-keyring and with-display.
#   ai_request_control.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"
here=$(dirname "$0")

source "$here/lib.sh"
source "$here/tray.sh"
source "$here/phases.sh"

key="sk-TavikE2e$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
# Each answer is taken by the request that names its "when"; the held ones wait until the program hangs up.
# The program passes a text piece on when the next one comes, so every held text is at least two pieces long.
cat >"$work/script.json" <<'JSON'
{
  "GET /v1/models": {"json": {"object": "list", "data": [{"id": "gpt-5.1"}]}},
  "POST /v1/chat/completions": [
    {"when": "light reactions", "text": "Starting with the light reactions", "hold": 400},
    {"when": "held-one", "text": "Holding on", "hold": 400},
    {"when": "held-two", "text": "Holding on", "hold": 400},
    {"when": "held-three", "text": "Holding on", "hold": 400},
    {"when": "Krebs", "text": "The Krebs", "hold": 400},
    {"when": "Krebs", "text": "The Krebs cycle releases carbon dioxide."}
  ]
}
JSON
e2e_model_server "$work/script.json"

e2e_start_tray_host "$watcher"
page_script=$(e2e_page_script "$page_script" "const key = \"$key\";" "$(cat "$here/ai_page_lib.js")")
: >"$work/stderr"
TAVIK_TEST_PAGE_SCRIPT=$page_script "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
# On a busy machine the sanitizer build takes minutes for all of it; the watchdog guards a hang.
finished() { e2e_has "$work/stderr" 'tavik-test: done'; }
within 420 finished || fail "the pages did not finish their script"
! grep -q 'tavik-test: script error' "$work/stderr" || fail "a page script failed"
shoot ai-request-control.png

result=$(sed -n 's/^tavik-test: result workspace //p' "$work/stderr")
cp "$work/model-requests.jsonl" "$artifacts/ai-request-control-requests.jsonl"
python3 - "$result" "$work/model-requests.jsonl" <<'PY' || fail "request control: $result"
import json, sys
r = json.loads(sys.argv[1])
log = [json.loads(line) for line in open(sys.argv[2])]

assert r["steps"] == ["connected", "cancelled", "busy", "timeout"], r
assert r["cancel"]["error"] == "Canceled. Your files are still here.", r["cancel"]
assert r["cancel"]["input"] == "Explain the light reactions in detail", r["cancel"]
assert r["cancel"]["ended"] == 1, r["cancel"]
assert r["busy"]["error"] == "Tavik is already working on a task. Wait a moment or cancel it.", r["busy"]
assert r["busy"]["input"] == "Summarize the Calvin cycle", r["busy"]
assert r["busy"]["ended"] == ["cancelled", "cancelled"], r["busy"]
assert r["timeout"]["error"] == "The AI took too long. Your task is kept – please try again.", r["timeout"]
# The timed-out run was cancelled by the page (else it would have run on and kept its place).
assert r["timeout"]["ended"] == "cancelled", r["timeout"]
assert r["timeout"]["answer"] == "The Krebs cycle releases carbon dioxide.", r["timeout"]
assert r["timeout"]["heldStillRunning"] is True, r["timeout"]

chats = [q for q in log if q.get("path") == "/v1/chat/completions"]
# What each call asked: its last user message (earlier ones are the conversation's history).
asked = lambda q: json.dumps([m for m in q["body"]["messages"] if m["role"] == "user"][-1]["content"])
assert not any("Calvin" in asked(q) for q in chats), "the refused request reached the server"
assert sum("Krebs" in asked(q) for q in chats) == 2, [asked(q)[:200] for q in chats]
closed = sorted(entry["when"] for entry in log if "closed" in entry)
assert closed == ["Krebs", "held-one", "held-three", "held-two", "light reactions"], closed
print("request control: closed by the program:", ", ".join(closed))
PY
e2e_quit "$pid"
if e2e_warnings "$work/stderr" >&2; then fail "the program wrote the warnings above on its standard error"; fi
echo "AI request control: all checks passed"
