#!/usr/bin/env bash
# A stored result saved as Markdown from the result view of the real program, with the real keyring for the
# store key, in two starts running result_markdown_page.js (a test-build seam):
#  1. a result (umlauts, a colon in its title, a chart, a cited source) is stored in the workspace;
#  2. after a restart it is opened from the recent list, its chart drawn in place of the fence, and saved as
#     Markdown; the save dialog is answered by the test seam with a path under the result name. The file must
#     equal the expected text byte for byte and end in exactly one line feed, and the notice names the file.
# Each start ends with the tray's quit item and exit code 0. Runs inside with-keyring and with-display.
#   result_markdown.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
source "$(dirname "$0")/phases.sh"


e2e_start_tray_host "$watcher"
start_phase store
check 'r["steps"] == ["stored"]' "$(result_of store)" "storing the result"
stop_program

name="Zellbiologie Übersicht für Anfänger.md"
mkdir "$work/out"
export TAVIK_TEST_DIALOG_ANSWER="$work/out/$name"
start_phase save
check "r['charts'] == 1 and r['notice'] in ('Saved: $name', 'Gespeichert: $name') and r['steps'] == ['saved']" \
  "$(result_of save)" "saving as Markdown"
shoot result-markdown.png
stop_program

[ -f "$work/out/$name" ] || fail "no Markdown file was written under its result name"
python3 - "$work/out/$name" <<'PY' || fail "the Markdown file differs from the expected text"
import sys
chart = '{"type":"bar","title":"Zellgrößen","unit":"µm","labels":["Bakterium","Hefe","Mensch"],"values":[2,8,25]}'
expected = "\n".join([
    "# Zellbiologie: Übersicht für Anfänger",
    "",
    "## Größen im Überblick",
    "",
    "Zellen sind **unterschiedlich groß** – Bakterien sind viel kleiner als menschliche Zellen [S1].",
    "",
    "```chart",
    chart,
    "```",
    "",
    "- Zellkern: enthält die Erbinformation",
    "- Mitochondrien: Kraftwerke der Zelle",
    "",
    "## Quellen",
    "",
    # The sources entry carries the name of the mark that cites it.
    "[S1] Biologie-Skript Kapitel 3.pdf, Seite 12",
    "„Bakterien sind meist nur wenige Mikrometer groß.“",
    "",
]).encode("utf-8")
data = open(sys.argv[1], "rb").read()
if data != expected or not data.endswith(b"\n") or data.endswith(b"\n\n"):
    sys.stderr.write("got:\n" + data.decode("utf-8", "replace") + "\nexpected:\n" + expected.decode("utf-8") + "\n")
    sys.exit(1)
PY
[ "$(ls "$work/out")" = "$name" ] || fail "other files beside the saved one: $(ls "$work/out")"
echo "result markdown: all checks passed"
