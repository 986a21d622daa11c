#!/usr/bin/env bash
# The first seconds after a fresh start in the real program (on a virtual display WebGL is drawn in software):
# the bar opens the workspace, the introduction is skipped, and the moment the home's composer can be used the
# harness clicks into it and types 20 letters at once, as a user does. Every letter must arrive in the composer,
# in order; the introduction's and the home's mascot must stand in place from the moment they show (the still
# picture, or a drawing already shown), never an empty stage; on the virtual display, where WebGL can only be drawn
# in software, the pages are told so, the home's mascot and the bar's stage report their still pictures, and no
# canvas for a scene was made by then. The tray's quit item ends the program with exit code 0. Runs inside
# with-keyring and with-display.
#   first_keys.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
watcher=$3
letters=zusammenfassungbitte

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
script=$(e2e_page_script "$page_script" "const expected = \"$letters\";")
e2e_start "$program" "$watcher" "$script"
within 60 e2e_noted workspace '"step":"home"' || fail "the home's composer never showed"
point=$(grep '^tavik-test: note workspace ' "$work/stderr" | grep '"step":"home"' | head -n1 | cut -d' ' -f4-)
x=$(/usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1])["x"])' "$point")
y=$(/usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1])["y"])' "$point")
workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$workspace" ] || fail "no workspace window"
# Click into the composer and type right after it, without waiting for anything on screen.
xdotool mousemove --window "$workspace" "$x" "$y" click 1
xdotool type --delay 40 "$letters"
e2e_wait_for_pages "$pid"
grep '^tavik-test: result' "$work/stderr" >&2

/usr/bin/python3 - "$work/stderr" "$letters" <<'PY' || fail "unexpected results of the first seconds"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
        results[label] = json.loads(payload)
ws, bar, letters = results["workspace"], results["bar"], sys.argv[2]
checks = [
    (ws["typed"] == letters, f"every typed letter in the composer: {ws['typed']!r}, typed {letters!r}"),
    (ws["focused"], "the composer has the focus"),
    (ws["introduction"] in ("still picture", "drawn"), f"the introduction's mascot stands in place when it shows ({ws['introduction']})"),
    (ws["home"] in ("still picture", "drawn"), f"the home's mascot stands in place when it shows ({ws['home']})"),
    (ws["graphics"] == "software", f"the program tells the page that WebGL is drawn in software here ({ws['graphics']})"),
    (ws["homeCanvases"] == {"made": 0, "present": 0}, f"no mascot of the workspace made a scene in software ({ws['homeCanvases']})"),
    (bar["stage"] == "static", f"the bar's stage reports its still picture from the start ({bar['stage']})"),
    (bar["stageCanvases"] == {"made": 0, "present": 0}, f"the bar's stage made no scene in software ({bar['stageCanvases']})"),
]
failed = [name for ok, name in checks if not ok]
print(f"typed {ws['typed']!r}; introduction's mascot: {ws['introduction']}; home's: {ws['home']}", file=sys.stderr)
if failed:
    print("failed checks:", failed, file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "first keys: every letter arrived, the mascots stood in place; quit ends with 0"
