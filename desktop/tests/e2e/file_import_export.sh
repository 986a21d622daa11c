#!/usr/bin/env bash
# File import and safe export in the real program, with the real keyring for the store key. The workspace
# page runs file_import_export_page.js (a test-build seam) in three starts of the program:
#  1. every dialog answered with a small file written here: pick_files gives its name, bytes and origin
#     token; save_export with that token replaces it with a changed copy; a second save_export with the same
#     token is refused, since the original is no longer what was imported, and the file keeps its bytes;
#  2. every dialog cancelled: pick_files gives [], save_export gives null and writes nothing (the token of
#     the first start still opens, so no error comes before the dialog);
#  then a Word and an Excel file given to "Add a file" in a window set to German on this English system: their
#     notes are the German ones, with no library's own words;
#  3. (with TAVIK_E2E_REAL_DIALOGS=1) the real GTK dialogs, answered with xdotool: the open dialog imports the file, the save dialog writes
#     a new file under a typed name without extension, which gets the export's one.
# Each start ends as a user ends it, with the tray's quit item, and must end with exit code 0.
# Runs inside with-keyring and with-display.
#   file_import_export.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
watcher=$3

work=$(mktemp -d)
pid=
player=
source "$(dirname "$0")/tray.sh"
cleanup() {
  if [ -n "$player" ]; then kill "$player" 2>/dev/null || true; wait "$player" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  e2e_stop_tray_host
  # The program's web processes can outlive it by a moment and still write their shader cache in $work.
  for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap cleanup EXIT
mkdir -m 0700 "$work/run"
mkdir "$work/docs"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export XDG_CACHE_HOME=$work/cache LANG=C.UTF-8 LANGUAGE=
current=
fail() {
  echo "FAIL: $*" >&2
  if [ -n "$current" ]; then echo "--- tavik's standard error ($current):" >&2; cat "$work/$current.err" >&2 || true; fi
  exit 1
}

original=$work/docs/Notizen.txt
printf 'Erste Fassung\nmit Umlauten: äöü\n' >"$original"

# run_tavik NAME RUN_JSON [DIALOG_ANSWER]: one start of the program until its pages finished the script.
# Without DIALOG_ANSWER the real dialogs are shown and play_user answers them meanwhile.
run_tavik() {
  current=$1
  { printf 'const run = %s;\n' "$2"; cat "$page_script"; } >"$work/$1.js"
  if [ $# -ge 3 ]; then export TAVIK_TEST_DIALOG_ANSWER=$3; else unset TAVIK_TEST_DIALOG_ANSWER; fi
  TAVIK_TEST_PAGE_SCRIPT=$work/$1.js "$program" 2>"$work/$1.err" &
  pid=$!
  if [ $# -lt 3 ]; then play_user >"$work/player.log" 2>&1 & player=$!; fi
  for _ in $(seq 1 1200); do
    grep -q "tavik-test: done" "$work/$1.err" && break
    e2e_running "$pid" || fail "tavik ended early"
    sleep 0.1
  done
  grep -q "tavik-test: done" "$work/$1.err" || fail "the pages did not finish their script"
  ! grep -q "tavik-test: script error" "$work/$1.err" || fail "a page script failed"
  if [ -n "$player" ]; then
    wait "$player" || { cat "$work/player.log" >&2; player=; fail "xdotool could not answer the dialogs"; }
    player=
  fi
  e2e_quit "$pid"
  pid=
}

# answer TITLE_PATTERN KEYS...: waits for the dialog, focuses it and sends the keys, as a user would.
answer() {
  local id
  id=$(timeout 60 xdotool search --sync --name "$1" | head -n1)
  [ -n "$id" ] || { echo "no dialog matching $1" >&2; return 1; }
  shift
  sleep 0.5
  xdotool windowactivate --sync "$id"
  "$@"
}
play_user() {
  set -e
  answer '^(Choose context for Tavik|Kontext für Tavik auswählen)$' \
    sh -c 'xdotool key ctrl+l && xdotool type --delay 20 "$1" && sleep 0.3 && xdotool key Return' - "$original"
  answer '^(Save new result file|Neue Ergebnisdatei speichern)$' \
    sh -c 'xdotool key ctrl+a && xdotool type --delay 20 "$1" && sleep 0.3 && xdotool key Return' - "$work/docs/Ergebnis-neu"
}

# check NAME CHECKER_ARGS...: the workspace's answers of start NAME against the checks of that start.
check() {
  local name=$1
  shift
  python3 - "$work/$name.err" "$name" "$work" "$@" <<'PY' || fail "unexpected answers in the start '$name'"
import base64, json, os, sys
err, name, work = sys.argv[1:4]
results = {}
for line in open(err, encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line.strip().partition("tavik-test: result ")[2].partition(" ")
        results[label] = json.loads(payload)
calls = results["workspace"]["calls"]
original = os.path.join(work, "docs", "Notizen.txt")
first = "Erste Fassung\nmit Umlauten: äöü\n".encode()
changed = "Zweite Fassung\n".encode()
conflict = ("Die Originaldatei stimmt nicht mehr mit der importierten Version überein oder kann nicht gelesen "
            "werden. Sie bleibt unverändert. Speichere das Ergebnis als neue Kopie oder importiere die aktuelle "
            "Originaldatei erneut.")
def content(path):
    with open(path, "rb") as f:
        return f.read()
def imported(call, data):
    if not call["ok"] or len(call["value"]) != 1:
        return False
    f = call["value"][0]
    return (sorted(f) == ["bytes", "name", "originToken"] and f["name"] == "Notizen.txt"
            and base64.b64decode(f["bytes"], validate=True) == data
            and isinstance(f["originToken"], str) and 0 < len(f["originToken"]) <= 8192)
if name == "scripted":
    checks = [
        (imported(calls["pick"], first), "pick_files gives name, bytes and token of the chosen file"),
        (calls["saveOver"] == {"ok": True, "value": original}, "save_export over the unchanged original"),
        (calls["saveAgain"] == {"ok": False, "error": {"code": "SOURCE_CONFLICT", "message": conflict}},
         "save_export over an original changed since import is refused"),
        (content(original) == changed, "the original holds the saved copy and nothing of the refused one"),
        (sorted(os.listdir(os.path.dirname(original))) == ["Notizen.txt"], "no temporary file left beside it"),
    ]
elif name == "cancelled":
    checks = [
        (calls["pick"] == {"ok": True, "value": []}, "cancelled open dialog gives an empty list"),
        (calls["save"] == {"ok": True, "value": None}, "cancelled save dialog gives null"),
        (content(original) == changed, "nothing written"),
    ]
elif name == "notes":
    # The notes in the window's German, whatever the system's language, with no library's own words.
    notes = results["workspace"].get("notes", {})
    word = ("Word-Text, Überschriften, einfache Listen und Tabellen wurden übernommen. Bilder, Textfelder und "
            "komplexe Layouts werden nicht verlustfrei importiert.")
    shown = " ".join(" ".join(texts) for texts in notes.values())
    checks = [
        (results["workspace"].get("lang") == "de", "the window in German"),
        (notes.get("Brief.docx") == [word], "the Word file's note in German"),
        (notes.get("Noten.xlsx") == ["1 Formelzellen enthalten nur gespeicherte Ergebnisse. Sie können veraltet sein; "
                                     "Tavik berechnet sie nicht neu."], "the Excel file's note in German"),
        (not any(text in shown for text in ("Mammoth", "mammoth", "ExcelJS", "were imported", "stored results")),
         "no library's name and no English"),
    ]
else:
    target = os.path.join(work, "docs", "Ergebnis-neu.md")
    checks = [
        (imported(calls["pick"], changed), "the open dialog imports the chosen file"),
        (calls["save"] == {"ok": True, "value": target}, "the save dialog's typed name gets the extension"),
        (os.path.exists(target) and content(target) == changed, "the new file holds the export"),
        (content(original) == changed, "the original untouched"),
    ]
failed = [what for ok, what in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps(results, indent=1, ensure_ascii=False), file=sys.stderr)
    sys.exit(1)
if name == "scripted":
    print(calls["pick"]["value"][0]["originToken"])
PY
}

e2e_start_tray_host "$watcher"
texts='"name": "Notizen.txt", "changed": "Zweite Fassung\n", "second": "Dritte Fassung\n"'
run_tavik scripted "{\"mode\": \"scripted\", $texts}" "$original"
token=$(check scripted)
run_tavik cancelled "{\"mode\": \"cancelled\", \"token\": \"$token\", $texts}" ""
check cancelled
# A Word and an Excel file imported in a German window on this English system (LANGUAGE is empty).
python3 - "$work/docs" <<'PY'
import os, sys, zipfile
def archive(name, files):
    with zipfile.ZipFile(os.path.join(sys.argv[1], name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry, text in files.items():
            z.writestr(entry, text)
rels = lambda target: ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                       '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
                       f'Target="{target}"/></Relationships>')
types = lambda overrides: ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                           '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                           '<Default Extension="xml" ContentType="application/xml"/>' + overrides + '</Types>')
archive("Brief.docx", {
    "[Content_Types].xml": types('<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'),
    "_rels/.rels": rels("word/document.xml"),
    "word/document.xml": '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                         '<w:body><w:p><w:r><w:t>Hallo Welt</w:t></w:r></w:p></w:body></w:document>',
})
archive("Noten.xlsx", {
    "[Content_Types].xml": types('<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                                '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'),
    "_rels/.rels": rels("xl/workbook.xml"),
    "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                                  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
    "xl/worksheets/sheet1.xml": '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                                '<sheetData><row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row></sheetData></worksheet>',
})
PY
run_tavik notes '{"mode": "notes", "files": ["Noten.xlsx", "Brief.docx"]}' "$work/docs/Noten.xlsx
$work/docs/Brief.docx"
check notes
# The start with the real GTK dialogs driven by xdotool depends on the file chooser's own timing (its path
# completion can take the Return key), so it runs only when asked for; files.gtk_dialogs drives the real
# dialogs in every run.
if [ "${TAVIK_E2E_REAL_DIALOGS:-0}" = 1 ]; then
  run_tavik dialog "{\"mode\": \"dialog\", $texts}"
  check dialog
fi
echo "file import and export: all checks passed"
