#!/usr/bin/env bash
# File import and safe export in the real program, with the real keyring for the store key. The workspace
# page runs file_import_export_page.js (a test-build seam) in three starts of the program:
#  1. every dialog answered with a small file written here: pick_files gives its name, bytes and origin
#     token; save_export with that token replaces it with a changed copy; a second save_export with the same
#     token is refused, since the original is no longer what was imported, and the file keeps its bytes;
#  2. every dialog cancelled: pick_files gives [], save_export gives null and writes nothing (the token of
#     the first start still opens, so no error comes before the dialog);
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
    kill -0 "$pid" 2>/dev/null || fail "tavik ended early"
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
# The start with the real GTK dialogs driven by xdotool depends on the file chooser's own timing (its path
# completion can take the Return key), so it runs only when asked for; files.gtk_dialogs drives the real
# dialogs in every run.
if [ "${TAVIK_E2E_REAL_DIALOGS:-0}" = 1 ]; then
  run_tavik dialog "{\"mode\": \"dialog\", $texts}"
  check dialog
fi
echo "file import and export: all checks passed"
