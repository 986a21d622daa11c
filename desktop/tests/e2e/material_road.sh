#!/usr/bin/env bash
# The road after the first document, in the real program (test build) against the loopback model server, with the
# real keyring: klima.pdf added through "Add a file", a study sheet asked for and delivered (which leaves the
# request's sources unselected), "Neuer Chat", and a question about the PDF. That request either holds the PDF's
# text, or the answer says it went out without material and its one button selects the sources again, after which
# the same question holds it. Checked against what the model server received. Also checks that the source list's
# box takes a source out of the next request and puts it back. Runs inside with-keyring and with-display.
#   material_road.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"
here=$(dirname "$0")

source "$here/lib.sh"
source "$here/tray.sh"

key="sk-TavikE2e$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
mkdir -p "$work/material"
pdf="$work/material/klima.pdf"
# One page of plain text in a standard font; "Zugspitzgletscher" stands only in the PDF, never in a question.
python3 - "$pdf" <<'PY'
import sys
lines = ["Klimawandel in Bayern",
         "Der Zugspitzgletscher hat seit 1850 mehr als neun Zehntel seiner Flaeche verloren.",
         "Die Eis-Albedo-Rueckkopplung verstaerkt die Erwaermung: weniger Eis wirft weniger Licht zurueck."]
ops = ["BT", "/F1 11 Tf", "14 TL", "50 790 Td"]
for line in lines:
    ops.append("(%s) Tj T*" % line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)"))
ops.append("ET")
stream = "\n".join(ops).encode()
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
           b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
pdftotext "$pdf" - | grep -q "Zugspitzgletscher" || fail "the test PDF is not readable"

cat >"$work/script.json" <<'JSON'
{
  "GET /v1/models": {"json": {"object": "list", "data": [{"id": "gpt-5.1"}]}},
  "POST /v1/chat/completions": [
    {"text": "# Lernzettel Klimawandel in Bayern\n\nDie Gletscher schmelzen.\n\n- Eis-Albedo-Rueckkopplung verstaerkt die Erwaermung"},
    {"text": "Dazu finde ich gerade nichts."},
    {"text": "Laut deinen Unterlagen hat der Gletscher viel Flaeche verloren."},
    {"text": "Noch einmal: der Gletscher schrumpft."},
    {"text": "Jetzt wieder mit deinen Unterlagen."}
  ]
}
JSON
e2e_model_server "$work/script.json"

e2e_start_tray_host "$watcher"
script=$(e2e_page_script "$page_script" "const key = \"$key\";" "$(cat "$here/ai_page_lib.js")")
TAVIK_TEST_PAGE_SCRIPT=$script TAVIK_TEST_DIALOG_ANSWER="$pdf" "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
e2e_wait_for_pages "$pid"

workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -z "$workspace" ] || import -window "$workspace" "$artifacts/material-road.png" || true

result=$(sed -n 's/^tavik-test: result workspace //p' "$work/stderr")
cp "$work/model-requests.jsonl" "$artifacts/material-road-model-requests.jsonl"
python3 - "$result" "$work/model-requests.jsonl" <<'PY' || fail "material road: $result"
import json, sys
r = json.loads(sys.argv[1])
requests = [json.loads(line) for line in open(sys.argv[2])]
chats = [q for q in requests if q.get("path") == "/v1/chat/completions"]
# Everything the model was shown in a request: its messages and its tool descriptions.
shown = lambda q: json.dumps(q["body"], ensure_ascii=False)
holds = [("Zugspitzgletscher" in shown(q)) for q in chats]

assert r["steps"] == ["connected", "source", "sheet", "new chat", "asked", "selected", "asked again", "unticked",
                      "ticked"], r
assert len(chats) == 5, (len(chats), r)
assert holds[0], "the study sheet's request did not hold the PDF"
# After the delivery and a new chat: either the request held the PDF, or the answer said it held none.
if not holds[1]:
    assert r["withoutMaterial"]["notes"], r
    assert any("ohne" in note.lower() or "without" in note.lower() for note in r["withoutMaterial"]["notes"]), r
    assert r["withoutMaterial"]["button"], r
assert r["afterSelect"]["selected"] == [True], r
assert holds[2], "the question asked after selecting the sources again did not hold the PDF"
assert r["afterSelect"]["notes"] == [], r
# The list's box: unticked, the request goes out without the PDF (and says so); ticked again, it holds it.
assert r["unticked"]["selected"] == [False] and not holds[3], (r, holds)
assert r["unticked"]["notes"], r
assert r["ticked"]["selected"] == [True] and holds[4], (r, holds)
print("material road: requests holding the PDF:", holds)
PY
e2e_quit "$pid"
if e2e_warnings "$work/stderr" >&2; then fail "the program wrote the warnings above on its standard error"; fi
echo "material road: all checks passed"
