#!/usr/bin/env bash
# The workspace window in the real program, with the real keyring for the store key, while another program
# holds the default shortcut: the failure to register it is shown in both windows (its text in the workspace's
# notice, the note in the bar's status line); a result edited in the editor reaches the stored workspace; the
# window moves when its top bar is dragged (xdotool, xwininfo) and a double click on the top bar maximises it
# (xprop); after a click on the window's Maximize button and Tab only the focused button shows its tooltip, not
# the one that was under the resting pointer. Runs workspace_window_page.js (a test-build seam);
# screenshots go to ARTIFACTS. The tray's quit item ends the program with exit code 0. Runs inside with-keyring
# and with-display.
#   workspace_window.sh TAVIK_PROGRAM PAGE_SCRIPT KEY_GRABBER ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
grabber=$3
artifacts=$4
watcher=$5

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script")
export TAVIK_TEST_PAGE_SCRIPT
# X, Y, WIDTH, HEIGHT of a window (position on the screen).
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
maximised() { xprop -id "$1" _NET_WM_STATE | grep -q '_NET_WM_STATE_MAXIMIZED_VERT'; }
shoot() {
  local colours=0
  for _ in $(seq 1 50); do
    import -window "$1" "$artifacts/$2"
    colours=$(identify -format '%k' "$artifacts/$2")
    [ "$colours" -gt 1 ] && return 0
    sleep 0.2
  done
  fail "the screenshot $2 is blank"
}

"$grabber" >"$work/grabber.out" 2>&1 &
e2e_pids+=("$!")
within 60 e2e_has "$work/grabber.out" "key-grabber ready" || fail "the key grabber did not start: $(cat "$work/grabber.out")"

e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
e2e_wait_for_pages "$pid"
python3 - "$work/stderr" <<'PY' || fail "unexpected page results"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
        results[label] = json.loads(payload)
bar, ws = results["bar"], results["workspace"]
checks = [
    ("hortcut" in ws["nativeNotice"], "the workspace shows the shortcut failure"),
    (bar.get("status") in ("Hinweis ansehen", "See the note"), "the bar shows the native failure as its note"),
    (bar["steps"] == ["loaded", "stored a result"], "bar steps"),
    (ws["steps"] == ["loaded", "stored the edit"], "workspace steps"),
    (ws["final"] == {"view": "editor", "status": "saved", "debugLine": False}, "the editor, saved, no debug line"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps(results, indent=1, ensure_ascii=False), file=sys.stderr)
    sys.exit(1)
PY

workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$workspace" ] || fail "no workspace window"
grep -q 'Map State: IsViewable' <<<"$(xwininfo -id "$workspace")" || fail "the workspace was not shown"
shoot "$workspace" workspace-window-editor.png

# Dragging the top bar (its free middle, away from the buttons) moves the window.
xdotool windowsize "$workspace" 1080 760
xdotool windowmove "$workspace" 300 200
sleep 0.5
geometry "$workspace"
before_x=$X before_y=$Y
from_x=$((X + WIDTH / 2)) from_y=$((Y + 28))
xdotool mousemove "$from_x" "$from_y"
sleep 0.3
xdotool mousedown 1
for step in $(seq 1 20); do
  xdotool mousemove $((from_x + 8 * step)) $((from_y + 4 * step))
  sleep 0.05
done
sleep 0.3
xdotool mouseup 1
sleep 0.5
geometry "$workspace"
moved_x=$((X - before_x)) moved_y=$((Y - before_y))
[ "$moved_x" -ge 140 ] && [ "$moved_x" -le 180 ] && [ "$moved_y" -ge 60 ] && [ "$moved_y" -le 100 ] ||
  fail "dragging the top bar by (160, 80) moved the window by ($moved_x, $moved_y) (xwininfo: $(xwininfo -id "$workspace" | grep Absolute | tr '\n' ' '))"
echo "drag: the window moved by ($moved_x, $moved_y)"
maximised "$workspace" && fail "the window is maximised before the double click"

# A double click on the top bar maximises the window.
xdotool mousemove $((X + WIDTH / 2)) $((Y + 28))
sleep 0.3
xdotool click --repeat 2 --delay 80 1
within 60 maximised "$workspace" || fail "a double click on the top bar did not maximise the window ($(xprop -id "$workspace" _NET_WM_STATE))"
echo "double click: the window is maximised"
# The page lays itself out anew for the larger window before the picture is taken.
within 60 bash -c '[ "$(xdotool getwindowgeometry --shell '"$workspace"' | sed -n "s/^WIDTH=//p")" -gt 1080 ]' ||
  fail "the maximised window did not grow"
sleep 2
shoot "$workspace" workspace-window-maximised.png

# Tooltips under a pointer at rest: a click on the window's Maximize button (the second from the right) grows the
# window from under the pointer, which stays inside it; once the keyboard focus moves on (Tab), only the focused
# button shows its tip, not the one that was under the pointer before the window changed.
tips_told() { grep '^tavik-test: note workspace {"tips"' "$work/stderr" | tail -n 1 || true; }
geometry "$workspace"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 28))
sleep 0.3
xdotool click --repeat 2 --delay 80 1
within 60 bash -c "! xprop -id $workspace _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT" ||
  fail "a second double click on the top bar did not restore the window"
within 60 bash -c '[ "$(xdotool getwindowgeometry --shell '"$workspace"' | sed -n "s/^WIDTH=//p")" -eq 1080 ]' ||
  fail "the restored window did not come back to its width"
geometry "$workspace"
xdotool mousemove $((X + WIDTH - 64)) $((Y + 27))
within 60 e2e_noted workspace '"tips":["Maximize"]' || fail "the tip of Maximize did not show under the pointer: $(tips_told)"
xdotool click 1
within 60 maximised "$workspace" || fail "the Maximize button did not maximise the window"
e2e_note_mark
xdotool key Tab
within 60 e2e_noted workspace '"focused":"Close"' '"Close"]' || fail "Tab did not show the tip of Close: $(tips_told)"
# Both tips would come after the same delay: a moment for one that was late.
sleep 1
shoot "$workspace" workspace-window-tips.png
[ "$(tips_told)" = 'tavik-test: note workspace {"tips":["Close"],"focused":"Close"}' ] ||
  fail "after the window grew from under the pointer, a tip shows away from the pointer: $(tips_told)"
echo "tooltips: after Maximize and Tab only the focused button's tip shows"
e2e_quit "$pid"
echo "workspace window: all checks passed; quit ends with 0"
