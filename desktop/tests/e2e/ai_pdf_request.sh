#!/usr/bin/env bash
# Requests on a PDF source in the real program (test build) against the loopback model server, with the real
# keyring, in one start:
#  - biology.pdf (twelve pages, made here) added through "Add a file"; a question about photosynthesis, whose
#    excerpt in the first message holds the first pages only, answered after a search_sources turn that finds a
#    passage on page 11: the citation of that passage is kept with its page and quote, exactly as the tool showed
#    it, and pdftotext of that page holds the quote; a marker no tool produced ([S99]) is removed;
#  - a PDF asked for: the answer's document in the result view, saved with its button through the save dialog
#    (the test seam answers the open and the save dialog in turn) and read back by pdftotext;
#  - Ollama connected with "Check connection" and a question answered over its NDJSON stream after a calculate
#    turn, without any key sent.
# A screenshot of the last answer goes to ARTIFACTS. Runs inside with-keyring and with-display.
#   ai_pdf_request.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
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
mkdir -p "$work/material" "$work/out"
pdf="$work/material/biology.pdf"
# A plain PDF of twelve pages of text in a standard font: pages 1-3 on photosynthesis, page 11 on the citric
# acid cycle, the rest on other topics.
python3 - "$pdf" <<'PY'
import sys
topics = {1: "photosynthesis", 2: "chlorophyll", 3: "photosynthesis"}
def page_lines(number):
    if number == 11:
        lines = ["Chapter 11: Cell respiration",
                 "The citric acid cycle runs in the mitochondrial matrix and releases carbon dioxide",
                 "while it loads NADH and FADH2 for the electron transport chain."]
    elif number in topics:
        word = topics[number]
        lines = [f"Chapter {number}: {word}",
                 f"In {word}, chlorophyll in the thylakoid membranes absorbs light and splits water.",
                 "The Calvin cycle in the stroma fixes carbon dioxide into sugar."]
    else:
        lines = [f"Chapter {number}: Other topics of page {number}",
                 f"Page {number} describes microscopes, lenses and the history of cell theory."]
    filler = [f"Line {i} of page {number}: observations from the laboratory notebook, kept for review."
              for i in range(1, 41)]
    return lines + filler
objects = []
def add(body):
    objects.append(body)
    return len(objects)
font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
pages_id = len(objects) + 12 * 2 + 1
kids = []
for number in range(1, 13):
    ops = ["BT", "/F1 10 Tf", "12 TL", "50 790 Td"]
    for line in page_lines(number):
        text = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
        ops.append(f"({text}) Tj T*")
    ops.append("ET")
    stream = "\n".join(ops).encode()
    content = add(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
    kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                    b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (pages_id, content, font)))
assert add(b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count 12 >>") == pages_id
catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
open(sys.argv[1], "wb").write(out)
PY
pdftotext -f 11 -l 11 "$pdf" - | grep -q "mitochondrial matrix" || fail "the test PDF is not readable"

cat >"$work/script.json" <<'JSON'
{
  "GET /v1/models": {"json": {"object": "list", "data": [{"id": "gpt-5.1"}]}},
  "POST /v1/chat/completions": [
    {"tool_calls": [{"name": "search_sources", "arguments": {"query": "citric acid cycle mitochondrial matrix"}}]},
    {"text": "Chlorophyll absorbs the light. Your notes also say that the citric acid cycle runs in the mitochondrial matrix {tool_marker}, as the lab sheet shows [S99]."},
    {"text": "# Photosynthesis in brief\n\nChlorophyll in the thylakoid membranes absorbs light and splits water.\n\n- The Calvin cycle fixes carbon dioxide\n- Sugar is the product"}
  ],
  "GET /api/tags": {"json": {"models": [{"name": "nomic-embed-text:latest"}, {"name": "qwen3:8b"}, {"name": "llama3.2:3b"}]}},
  "POST /api/chat": [
    {"tool_calls": [{"name": "calculate", "arguments": {"expression": "17 * 23"}}]},
    {"text": "17 times 23 is 391."}
  ]
}
JSON
e2e_model_server "$work/script.json"

e2e_start_tray_host "$watcher"
# The first dialog opens the PDF, the second saves the result.
export TAVIK_TEST_DIALOG_ANSWER="$pdf"$'\x1e'"$work/out/summary.pdf"
page_script=$(e2e_page_script "$page_script" "const key = \"$key\";" "$(cat "$here/ai_page_lib.js")")
: >"$work/stderr"
TAVIK_TEST_PAGE_SCRIPT=$page_script "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
# On a busy machine the sanitizer build takes minutes for the whole conversation; the watchdog guards a hang.
finished() { e2e_has "$work/stderr" 'tavik-test: done'; }
within 540 finished || fail "the pages did not finish their script"
! grep -q 'tavik-test: script error' "$work/stderr" || fail "a page script failed"
shoot ai-pdf-ollama.png

result=$(sed -n 's/^tavik-test: result workspace //p' "$work/stderr")
cp "$work/model-requests.jsonl" "$artifacts/ai-pdf-model-requests.jsonl"
[ -s "$work/out/summary.pdf" ] || fail "the result was not saved through the dialog: $result"
pdftotext -enc UTF-8 "$work/out/summary.pdf" "$work/summary.txt"
pdftotext -enc UTF-8 -f 11 -l 11 "$pdf" "$work/page11.txt"
python3 - "$result" "$work/model-requests.jsonl" "$work/page11.txt" "$work/summary.txt" "$key" <<'PY' || fail "request: $result"
import hashlib, json, re, sys
r = json.loads(sys.argv[1])
requests = [json.loads(line) for line in open(sys.argv[2])]
page11 = open(sys.argv[3], encoding="utf-8").read()
summary = open(sys.argv[4], encoding="utf-8").read()
key = sys.argv[5]
collapse = lambda text: " ".join(text.split())

assert r["steps"] == ["connected", "source", "chat", "result", "saved", "ollama"], r
chats = [q for q in requests if q.get("path") == "/v1/chat/completions"]
assert len(chats) == 3, [q.get("path") for q in requests]
bearer = hashlib.sha256(("Bearer " + key).encode()).hexdigest()
assert all(q["auth_sha256"] == bearer for q in chats), "an OpenAI request without the key"

# The request's excerpt (first user message) holds the photosynthesis pages, not page 11's passage.
first = [m for m in chats[0]["body"]["messages"] if m["role"] == "user"][0]["content"]
first = first if isinstance(first, str) else json.dumps(first)
assert "thylakoid" in first and "mitochondrial matrix" not in first, first[:2000]
# The search's tool message shows the passage of page 11 under the marker the answer cites.
tool = [m for m in chats[1]["body"]["messages"] if m["role"] == "tool"][-1]["content"]
marker = re.search(r"\[S\d+\]", tool).group(0)
shown = tool.split(marker, 1)[1].split("\n\n[S", 1)[0]
shown_where, shown_quote = shown.split("\n", 1)
assert shown_where.strip() == "biology.pdf · p. 11", shown_where

chat = r["chat"]
assert [(c["mark"], c["opens"]) for c in chat["cites"]] == [(marker.strip("[]"), True)], (chat["cites"], marker)
assert "biology.pdf" in chat["cites"][0]["text"], chat["cites"]
assert "[S99]" not in chat["text"] and "S99" not in chat["text"], chat["text"]
assert chat["status"] == "Agent · OpenAI · 2 rounds · search_sources", chat["status"]
assert len(chat["citations"]) == 1, chat["citations"]
citation = chat["citations"][0]
assert citation["contextId"] == r["sourceId"] and citation["page"] == 11, citation
assert citation["quote"] == shown_quote.strip(), (citation["quote"], shown_quote)
assert collapse(citation["quote"]) in collapse(page11), (citation["quote"], page11[:400])
assert [(ref["contextId"], ref.get("page")) for ref in chat["sourceRefs"]] == [(r["sourceId"], 11)], chat["sourceRefs"]

# The PDF result: shown, saved through the dialog, read back.
assert r["result"]["heading"] == "Photosynthesis in brief", r["result"]
# The notice names the file the dialog wrote (its answer here is another name than the one offered).
assert r["notice"] == "Saved: summary.pdf", r["notice"]
text = collapse(summary)
for expected in ["Photosynthesis in brief", "Chlorophyll in the thylakoid membranes absorbs light and splits water.",
                 "The Calvin cycle fixes carbon dioxide", "Sugar is the product"]:
    assert expected in text, (expected, text)
sent = [q for q in chats[2]["body"]["messages"] if q["role"] == "user"][-1]["content"]
assert "PDF" in (sent if isinstance(sent, str) else json.dumps(sent)), sent

# Ollama: two NDJSON turns on the plain loopback port, the calculation's result in the second, no key sent.
local = [q for q in requests if q.get("path") in ("/api/tags", "/api/chat")]
assert [q["path"] for q in local] == ["/api/tags", "/api/chat", "/api/chat"], [q["path"] for q in local]
assert all(q["auth_sha256"] is None for q in local), "a key went to the local model server"
assert all(q["body"]["model"] == "qwen3:8b" and q["body"]["stream"] is True for q in local[1:]), local[1]["body"]
assert "calculate" in [t["function"]["name"] for t in local[1]["body"]["tools"]], local[1]["body"].get("tools")
tool = [m for m in local[2]["body"]["messages"] if m["role"] == "tool"][-1]["content"]
assert "391" in tool, tool
assert r["ollama"]["connected"] == "Connected · qwen3:8b", r["ollama"]
assert r["ollama"]["text"] == "17 times 23 is 391.", r["ollama"]
assert r["ollama"]["status"] == "Agent · Ollama · 2 rounds · calculate", r["ollama"]
print("pdf request: cited", marker, "on page 11; saved", len(summary), "characters of text")
PY
e2e_quit "$pid"
if e2e_warnings "$work/stderr" >&2; then fail "the program wrote the warnings above on its standard error"; fi
echo "AI requests on a PDF: all checks passed"
