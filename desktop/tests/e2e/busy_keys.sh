#!/usr/bin/env bash
# Letters typed right after a click into the composer while the page is busy, in the real program: the workspace
# page holds its main thread for two seconds from the first pointer move over its composer (busy_keys_page.js),
# and the harness clicks into the composer, waits 0.3 s and types 20 letters at 120 ms, as a student does. Every
# letter must arrive after what the composer held, in order, and the composer must keep the focus. The tray's
# quit item ends the program with exit code 0. Runs inside with-keyring and with-display.
#   busy_keys.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
watcher=$3
letters=abcdefghijklmnopqrst

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
script=$(e2e_page_script "$page_script" "const letters = \"$letters\";")
e2e_start "$program" "$watcher" "$script"

find_window() { found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true); [ -n "$found" ]; }
noted_value() { grep "^tavik-test: note $1 " "$work/stderr" | grep "\"step\":\"$2\"" | head -n1 | cut -d' ' -f4- |
  /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)[sys.argv[1]])' "$3"; }
# Moves onto the field, clicks, and types the letters right after, as a student does.
burst() {
  xdotool mousemove --window "$1" "$2" "$3"
  xdotool click 1
  sleep 0.3
  xdotool type --delay 120 "$4"
}

within 60 e2e_noted workspace '"step":"composer"' || fail "the home's composer never showed"
within 60 find_window '^Tavik — (Arbeitsbereich|Workspace)$' || fail "no workspace window"
burst "$found" "$(noted_value workspace composer x)" "$(noted_value workspace composer y)" "$letters"
e2e_wait_for_pages "$pid"
grep '^tavik-test: result' "$work/stderr" >&2

/usr/bin/python3 - "$work/stderr" "$letters" <<'PY' || fail "letters typed into a busy page were lost"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
        results[label] = json.loads(payload)
failed = []
for label, letters, name in (("workspace", sys.argv[2], "the composer"),):
    found = results[label]
    if not found.get("heldBusy"):
        failed.append(f"{name}: the page was never held busy")
    if found["typed"] != found["before"] + letters:
        failed.append(f"{name} holds {found['typed']!r}, expected {found['before'] + letters!r}")
    if not found["focused"]:
        failed.append(f"{name} lost the focus")
print(f"composer: {results['workspace']['typed']!r}", file=sys.stderr)
if failed:
    print("failed checks:", failed, file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "busy keys: every letter typed into the busy workspace arrived in order; quit ends with 0"
