#!/usr/bin/env bash
# A scanned PDF in the real program: the workspace page imports it (all scan pages) and recognises page 1 with
# the bundled text recognition engine, its WebAssembly build and the German and English models, all served by
# the program's bundle under its page policy in WebKitGTK's workers. The tray's quit item ends the program with
# exit code 0. Runs inside with-keyring and with-display.
#   pdf_scan.sh TAVIK_PROGRAM PAGE_SCRIPT DIST_FOLDER WATCHER_PROGRAM
set -euo pipefail
program=$1
page_template=$2
dist=$3
watcher=$4

E2E_PRIVATE_HOME=1 source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"

# One page of German and English text, drawn and wrapped as a scan.
convert -size 1240x700 xc:white -fill black -pointsize 44 \
  -annotate +80+140 "Lernplan für die Prüfungswoche" \
  -annotate +80+260 "Die Zellbiologie beschreibt den Aufbau" \
  -annotate +80+340 "Reading notes on climate history" \
  -annotate +80+420 "Glaciers advanced and retreated" "$work/page.png"
img2pdf "$work/page.png" -o "$work/scan.pdf"

chunk() {
  python3 -c 'import json,sys; print("/" + json.load(open(sys.argv[1]))[sys.argv[2]]["file"])' \
    "$dist/.vite/manifest.json" "$1"
}
python3 - "$page_template" "$work/page_script.js" "$(base64 -w0 "$work/scan.pdf")" \
  "$(chunk src/pdf/import.ts)" "$(chunk src/pdf/recognition.ts)" <<'PY'
import sys
template, target, scan, pdf_chunk, ocr_chunk = sys.argv[1:]
text = open(template, encoding="utf-8").read()
text = text.replace("@SCAN_BASE64@", scan).replace("@PDF_IMPORT_CHUNK@", pdf_chunk).replace("@RECOGNITION_CHUNK@", ocr_chunk)
open(target, "w", encoding="utf-8").write(text)
PY
export TAVIK_TEST_PAGE_SCRIPT=$work/page_script.js

e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
e2e_wait_for_pages "$pid"

python3 - "$work/stderr" <<'PY' || fail "unexpected results"
import json, re, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        _, _, rest = line.partition("tavik-test: result ")
        label, _, payload = rest.strip().partition(" ")
        results[label] = json.loads(payload)
ws = results.get("workspace") or {}
words = set(re.findall(r"\w+", (ws.get("text") or "").lower()))
wanted = {"lernplan", "für", "die", "prüfungswoche", "zellbiologie", "beschreibt", "aufbau", "reading", "notes",
          "climate", "history", "glaciers", "advanced", "retreated"}
checks = [
    ("error" not in ws, "no failure"),
    (ws.get("scanPages") == [1] and ws.get("operations") == ["preview", "export"], "imported as a scan"),
    (ws.get("bytesKept") is True, "the file's bytes kept"),
    (ws.get("steps") == ["0/1", "1/1"], "progress reported"),
    (len(wanted & words) >= 13, "recognised text"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps(results, indent=1, ensure_ascii=False), file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "pdf scan: imported and recognised in the real program; quit ends with 0"
