#!/usr/bin/env bash
# Requests in the real program (test build) against the loopback model server, with the real keyring: OpenAI
# connected with a typed key, notes.md added through "Add a file" (the test dialog seam), a question answered
# after a search_sources turn with a citation, and a document shown in the result view. Checked against what the
# server received: the citation's quote is exactly the passage the tool showed the model under the cited
# marker, and it stands in notes.md. Screenshots of the chat and the result go to ARTIFACTS. Runs inside
# with-keyring and with-display.
#   ai_request.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"

key="sk-TavikE2e$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
script=$(e2e_page_script "$page_script" "const key = \"$key\";" "$(cat "$(dirname "$0")/ai_page_lib.js")")

mkdir -p "$work/material"
cat >"$work/material/notes.md" <<'NOTES'
# Cell biology notes

The cell membrane separates the inside of the cell from its surroundings and controls what passes through.

Mitochondria are the powerhouses of the cell. They make ATP through cellular respiration, using oxygen
and glucose.

The nucleus holds the genetic information of the cell and controls its growth.
NOTES

cat >"$work/script.json" <<'JSON'
{
  "GET /v1/models": {"json": {"object": "list", "data": [{"id": "gpt-5.1"}, {"id": "gpt-4o-mini"},
                                                        {"id": "text-embedding-3-large"}]}},
  "POST /v1/chat/completions": [
    {"tool_calls": [{"name": "search_sources", "arguments": {"query": "mitochondria ATP"}}]},
    {"text": "Mitochondria are the powerhouses of the cell: they make ATP through cellular respiration {tool_marker}."},
    {"text": "# Cell basics\n\nMitochondria make ATP; the nucleus holds the genetic information.\n\n- Membrane: controls what passes\n- Nucleus: genetic information"}
  ]
}
JSON
e2e_model_server "$work/script.json"

e2e_start_tray_host "$watcher"
TAVIK_TEST_PAGE_SCRIPT=$script TAVIK_TEST_REPORT_EVENTS=1 TAVIK_TEST_DIALOG_ANSWER="$work/material/notes.md" \
  "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")

workspace_window() { xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1; }
screenshot() {
  local window
  window=$(workspace_window || true)
  [ -n "$window" ] || fail "no workspace window"
  for _ in $(seq 1 50); do
    import -window "$window" "$artifacts/$1"
    [ "$(identify -format '%k' "$artifacts/$1")" -gt 1 ] && return 0
    sleep 0.2
  done
}

# The page asks for the chat's screenshot with open_workspace (the event is reported), then waits for a Mistral key.
within 240 e2e_has "$work/stderr" 'tavik-test: event workspace tavik:open-source' || fail "the chat answer did not come"
echo "chat answered at ${SECONDS}s" >&2
screenshot ai-request-chat.png
echo "screenshot taken at ${SECONDS}s" >&2
printf %s "TavikE2eSignal0123456789abcdefAB" |
  secret-tool store --label "Tavik e2e" service com.tavik.desktop account ai-key-mistral || fail "no signal key stored"
echo "signal key stored at ${SECONDS}s" >&2
e2e_wait_for_pages "$pid"
screenshot ai-request-result.png

result=$(sed -n 's/^tavik-test: result workspace //p' "$work/stderr")
cp "$work/model-requests.jsonl" "$artifacts/ai-request-model-requests.jsonl"
python3 - "$result" "$work/model-requests.jsonl" "$work/material/notes.md" "$key" <<'PY' || fail "request: $result"
import hashlib, json, re, sys
r = json.loads(sys.argv[1])
requests = [json.loads(line) for line in open(sys.argv[2])]
notes = open(sys.argv[3]).read()
key = sys.argv[4]
collapse = lambda text: " ".join(text.split())

assert r["steps"] == ["connected", "source", "chat", "result"], r
assert r["connected"].startswith("Connected · "), r
chats = [q for q in requests if q["method"] == "POST" and q["path"] == "/v1/chat/completions"]
assert len(chats) == 3, [q["path"] for q in requests]
bearer = hashlib.sha256(("Bearer " + key).encode()).hexdigest()
assert all(q["auth_sha256"] == bearer for q in requests), "a request without the key"
# The first turn offers the tools; the second carries the search's result as a tool message.
assert any(t["function"]["name"] == "search_sources" for t in chats[0]["body"]["tools"]), chats[0]["body"].get("tools")
assert chats[0]["body"]["stream"] is True
tool = [m for m in chats[1]["body"]["messages"] if m["role"] == "tool"][-1]["content"]
marker = re.search(r"\[S\d+\]", tool).group(0)
shown = tool.split(marker, 1)[1].split("\n\n[S", 1)[0]
shown_name, shown_quote = shown.split("\n", 1)
assert shown_name.strip() == "notes.md", tool

chat = r["chat"]
assert chat["user"] == "What do mitochondria do?", chat
assert "powerhouses of the cell" in chat["text"], chat
# The mark the model wrote is shown as a chip naming the cited file, which opens it.
assert [(c["mark"], c["opens"]) for c in chat["cites"]] == [(marker.strip("[]"), True)], (chat["cites"], marker)
assert "notes.md" in chat["cites"][0]["text"], chat["cites"]
assert chat["status"].startswith("Agent · OpenAI · 2 rounds"), chat
assert len(chat["citations"]) == 1, chat
citation = chat["citations"][0]
assert citation["contextId"] == r["sourceId"], (citation, r["sourceId"])
assert citation["quote"] == shown_quote.strip(), (citation["quote"], shown_quote)
assert collapse(citation["quote"]) in collapse(notes), citation
assert [ref["contextId"] for ref in chat["sourceRefs"]] == [r["sourceId"]], chat

assert r["result"]["heading"] == "Cell basics", r["result"]
# (The result view keeps a paragraph's last two words together with a no-break space.)
assert "the nucleus holds the genetic information" in collapse(r["result"]["text"]), r["result"]
print("request: cited", marker, repr(citation["quote"][:60]))
PY
e2e_quit "$pid"
if e2e_warnings "$work/stderr" >&2; then fail "the program wrote the warnings above on its standard error"; fi
echo "AI request: all checks passed"
