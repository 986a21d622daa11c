#!/usr/bin/env bash
# The web frame in the real program on an English desktop, with the real keyring for the store key: both
# pages render the frame; an edit typed into each window's composer ends in the stored workspace, each window
# adopting the other's save; a save that sets the language to German reaches configure, which re-titles the
# workspace; the bar, whose frame missed that save, takes it once it is shown again. Both pages run web_frame_page.js (a test-build seam); screenshots of both windows go to ARTIFACTS.
# The tray's quit item ends the program with exit code 0. Runs inside with-keyring and with-display.
#   web_frame.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script")
export TAVIK_TEST_PAGE_SCRIPT
title_of() { xdotool getwindowname "$1" 2>/dev/null || true; }
german='Tavik — Arbeitsbereich'
english='Tavik — Workspace'

e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
# The workspace, once the bar opened it, keeps its English title until the bar saves German, which the bar's
# page does only after the bar was closed here.
workspace=
for _ in $(seq 1 1200); do
  e2e_running "$pid" || fail "tavik ended early"
  ! grep -q "tavik-test: script error" "$work/stderr" || fail "a page script failed before the workspace opened"
  [ -n "$workspace" ] || workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' 2>/dev/null | head -n1 || true)
  if [ -n "$workspace" ] && [ "$(title_of "$workspace")" = "$english" ] &&
     grep -q 'Map State: IsViewable' <<<"$(xwininfo -id "$workspace" 2>/dev/null)"; then
    break
  fi
  sleep 0.1
done
[ -n "$workspace" ] || fail "no workspace window"
[ "$(title_of "$workspace")" = "$english" ] || fail "the opened workspace is not titled '$english' on the English desktop (now: $(title_of "$workspace"))"
bar=$(xdotool search --name '^Tavik — Avatar$' | head -n1 || true)
[ -n "$bar" ] || fail "no bar window"
wmctrl -i -c "$bar"

e2e_wait_for_pages "$pid"
[ "$(title_of "$workspace")" = "$german" ] || fail "workspace title after configure: $(title_of "$workspace")"
grep -q 'Map State: IsViewable' <<<"$(xwininfo -id "$workspace")" || fail "the workspace was not shown"

# Screenshots of both windows once the page has painted its layout. A second start brings the closed bar
# forward, and ends at once with 0.
shoot() {
  local problem=
  for _ in $(seq 1 50); do
    import -window "$1" "$artifacts/$3"
    problem=$(/usr/bin/python3 "$(dirname "$0")/painted.py" "$2" "$artifacts/$3") && return 0
    sleep 0.2
  done
  fail "the screenshot $3: $problem"
}
shoot "$workspace" workspace web-frame-workspace.png
timeout 20 "$program" 2>>"$work/second.err" || fail "a second start ended with $?: $(cat "$work/second.err")"
for _ in $(seq 1 100); do
  grep -q 'Map State: IsViewable' <<<"$(xwininfo -id "$bar")" && break
  sleep 0.1
done
# The bar's page saved German past its own frame (a change the frame missed): shown again, the bar holds it.
german_draft='"composer":"Aus der Leiste, und mehr aus dem Arbeitsbereich – auf Deutsch"'
within "$e2e_hang_guard" e2e_noted bar "$german_draft" ||
  fail "the bar shown again does not hold the stored record: $(grep -a 'tavik-test: note bar' "$work/stderr" | tail -n 2)"
# Brought forward by the second start, the bar opened its island with the keyboard focus in it; the screenshot is of
# the collapsed island, which it returns to once the user turns to another window.
xdotool windowactivate --sync "$workspace" >/dev/null 2>&1 || true
shoot "$bar" bar web-frame-bar.png

python3 - "$work/stderr" <<'PY' || fail "unexpected page results"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
        results[label] = json.loads(payload)
bar, ws = results["bar"], results["workspace"]
both = "Aus der Leiste, und mehr aus dem Arbeitsbereich"
german = "Aus der Leiste, und mehr aus dem Arbeitsbereich – auf Deutsch"
checks = [
    (bar["frame"] == {"lang": "en", "window": "bar", "title": "Tavik — your space to understand", "app": False, "bar": True}, "bar frame"),
    (ws["frame"] == {"lang": "en", "window": "workspace", "title": "Tavik — your space to understand", "app": True, "bar": False}, "workspace frame"),
    (bar["steps"] == ["loaded", "opened the workspace", "stored the bar's edit", "adopted the workspace's edit", "saved German"], "bar steps"),
    (ws["steps"] == ["loaded", "adopted the bar's edit", "stored the workspace's edit", "switched to German", "configured German"], "workspace steps"),
    (ws["final"]["composer"] == german and ws["final"]["storedDraft"] == german and ws["final"]["storedLanguage"] == "de", "stored workspace holds both edits and German"),
    (ws["final"]["lang"] == "de" and not ws["final"]["banner"] and ws["final"]["status"] == "saved" and not ws["final"]["debugLine"], "workspace in German, saved"),
    (bar["final"]["composer"] == both and not bar["final"]["banner"], "bar holds both edits"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps(results, indent=1, ensure_ascii=False), file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "web frame: all checks passed; quit ends with 0"
