#!/usr/bin/env bash
# The global shortcut in the real program (test build) on the virtual display: Control+Shift+D pressed 20
# times, as people press it, with the bar hidden, shown behind the workspace and focused in between: quick
# taps, the modifiers let go before the letter or after it, a press held long enough to repeat, and presses
# in quick succession. Every press must bring the bar forward, and the bar's page must hear exactly one
# tavik:bar-activated per press (counted by shortcut_presses_page.js until the end mark F8).
# The tray's quit item ends the program with exit code 0. Runs inside with-keyring and with-display.
#   shortcut_presses.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
watcher=$3

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
export TAVIK_TEST_PAGE_SCRIPT=$page_script TAVIK_TEST_REPORT_LOADS=1

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
bar_forward() { viewable "$bar" && active_is "$bar"; }

e2e_start_tray_host "$watcher"
# A user who has seen the introduction: the workspace is shown by the bar's page alone, before the presses.
e2e_introduced
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
within 300 e2e_has "$work/stderr" "page loaded workspace" || fail "the workspace page did not load"
within 300 e2e_has "$work/stderr" "page loaded bar" || fail "the bar page did not load"
bar=$(xdotool search --name '^Tavik — Avatar$' | head -n1 || true)
workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$bar" ] && [ -n "$workspace" ] || fail "the windows were not found (bar '$bar', workspace '$workspace')"
within 60 viewable "$bar" || fail "the bar is not shown after start"
# The bar's page script opens the workspace once it listens.
within 60 viewable "$workspace" || fail "the workspace was not opened"

# The states the bar is left in before a press.
show_workspace() {
  xdotool windowactivate --sync "$workspace" >/dev/null 2>&1 || true
  within 60 active_is "$workspace" || fail "the workspace could not be made active"
}
before_hidden() {
  wmctrl -i -c "$bar"
  within 60 hidden "$bar" || fail "the bar could not be hidden"
  show_workspace
}
before_behind() {
  viewable "$bar" || fail "the bar is not shown before a press"
  show_workspace
}
before_focused() {
  within_exactly 5 bar_forward || xdotool windowactivate --sync "$bar" >/dev/null 2>&1 || true
  within 60 bar_forward || fail "the bar could not be focused"
}

# The ways of pressing.
tap() { xdotool key ctrl+shift+d; }
modifiers_first() { xdotool keydown ctrl shift d; sleep 0.05; xdotool keyup shift ctrl; sleep 0.05; xdotool keyup d; }
letter_first() { xdotool keydown ctrl shift d; sleep 0.05; xdotool keyup d; sleep 0.05; xdotool keyup shift ctrl; }
held() { xdotool keydown ctrl shift d; sleep 1.2; xdotool keyup d shift ctrl; }  # long enough to repeat

# before | way of pressing, one line per press; with the three in quick succession below, 20 presses.
steps=(
  "hidden tap" "behind tap" "focused tap" "hidden modifiers_first" "focused modifiers_first"
  "behind letter_first" "focused letter_first" "hidden held" "focused held" "behind held"
  "hidden tap" "focused tap" "behind modifiers_first" "hidden letter_first" "behind tap"
  "hidden tap" "focused held"
)
n=0
for step in "${steps[@]}"; do
  read -r before way <<<"$step"
  "before_$before"
  "$way"
  n=$((n + 1))
  within 60 bar_forward || fail "press $n ($before, $way) did not bring the bar forward"
done
# Quick succession: the presses above were spaced; these come 80 ms apart, with the bar focused.
xdotool key --delay 80 ctrl+shift+d ctrl+shift+d ctrl+shift+d
n=$((n + 3))

# The end mark, typed into the focused bar; then the page's count.
within 60 bar_forward || fail "the bar is not focused for the end mark"
sleep 0.5
xdotool key F8
within 60 e2e_has "$work/stderr" "tavik-test: done" || fail "the pages did not finish their script"
! grep -q "tavik-test: script error" "$work/stderr" || fail "a page script failed"
result=$(sed -n 's/^tavik-test: result bar //p' "$work/stderr")
python3 - "$result" "$n" <<'PY' || fail "activations: $result after $n presses"
import json, sys
result, presses = json.loads(sys.argv[1]), int(sys.argv[2])
sys.exit(0 if result.get("ended") is True and result.get("activations") == presses else 1)
PY
e2e_quit "$pid"
echo "shortcut: $n presses, $n activations; quit ends with 0"
