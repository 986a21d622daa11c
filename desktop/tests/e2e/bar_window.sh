#!/usr/bin/env bash
# Starts tavik on the virtual display that scripts/harness/with-display made and checks the two windows:
# the bar "Tavik — Avatar" at 320 x 220, above the others and out of the taskbar, its page rendered from the
# bundle; the workspace created and hidden (for a user who has seen the introduction); closing the bar hides it and the tray's quit item ends the
# program with exit code 0. The screenshot is kept in ARTIFACTS for a person to look at.
# Runs inside with-keyring (for the session bus of the tray) and with-display.
#   bar_window.sh TAVIK_PROGRAM ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
artifacts=$2
watcher=$3
mkdir -p "$artifacts"

E2E_PRIVATE_HOME=1 source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
export TAVIK_TEST_REPORT_LOADS=1

e2e_start_tray_host "$watcher"
e2e_introduced
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")

# Both pages loaded, as long as the program runs (a hang guard only: a web view's first load took 89 s on a busy
# machine).
pages_loaded() {
  e2e_running "$pid" || fail "tavik ended early"
  e2e_has "$work/stderr" "page loaded bar" && e2e_has "$work/stderr" "page loaded workspace"
}
within_exactly 300 pages_loaded || true
grep -q "page loaded bar" "$work/stderr" || fail "the bar page did not load"
grep -q "page loaded workspace" "$work/stderr" || fail "the workspace page did not load"

bar=$(xdotool search --name '^Tavik — Avatar$' | head -n1 || true)
[ -n "$bar" ] || fail "no window titled 'Tavik — Avatar'"
workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$workspace" ] || fail "no workspace window"

info=$(xwininfo -id "$bar")
grep -q 'Width: 320$' <<<"$info" || fail "bar width: $info"
grep -q 'Height: 220$' <<<"$info" || fail "bar height: $info"
grep -q 'Map State: IsViewable' <<<"$info" || fail "bar not shown: $info"
state=$(xprop -id "$bar" _NET_WM_STATE)
grep -q '_NET_WM_STATE_ABOVE' <<<"$state" || fail "bar not above: $state"
grep -q '_NET_WM_STATE_SKIP_TASKBAR' <<<"$state" || fail "bar in the taskbar: $state"
grep -q 'Map State: IsUnMapped' <<<"$(xwininfo -id "$workspace")" || fail "workspace is shown"

# The page needs a moment after loading to paint its first frame: until its layout shows.
painted=
for _ in $(seq 1 50); do
  import -window "$bar" "$artifacts/bar.png"
  painted=$(/usr/bin/python3 "$(dirname "$0")/painted.py" bar "$artifacts/bar.png") && break
  sleep 0.2
done
[ -z "$painted" ] || fail "the bar's screenshot: $painted"
import -window root "$artifacts/screen.png"

# Closing the bar (as its close button or Alt+F4 would) only hides it; the program keeps running.
wmctrl -i -c "$bar"
for _ in $(seq 1 50); do
  grep -q 'Map State: IsUnMapped' <<<"$(xwininfo -id "$bar" 2>/dev/null)" && break
  sleep 0.1
done
grep -q 'Map State: IsUnMapped' <<<"$(xwininfo -id "$bar")" || fail "the bar is still shown after closing it"
# Still running: the tray's quit item ends it.
e2e_quit "$pid"
echo "bar $bar 320x220 above, skip-taskbar; workspace $workspace hidden; painted as laid out; close hides; quit ends with 0"
