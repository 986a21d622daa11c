#!/usr/bin/env bash
# "Open" in the real program on a busy machine: a user who has seen the introduction starts Tavik (the workspace
# loads hidden), points at the bar, and clicks the island's "Open Tavik" tool once while four busy loops per
# processor run beside it. That one click must bring the workspace window up, and from the moment the X server has
# it viewable until it shows its home, the screen where it stands must never show an empty or half-drawn page (a
# top bar over an empty body, a home still rising into view): only the desktop before and the whole home after
# (window_reveal reads the window and the screen there again and again). The click shows at once that it was taken:
# the open tool stays pressed until the workspace is seen (made opaque), and lets go only then. Where GL is drawn in
# software, the workspace's page must be put together without GL (with it, the home comes seconds later on a busy
# machine). A picture of the opened window goes to ARTIFACTS. The tray's quit item ends the program with exit code
# 0. Runs inside with-keyring and with-display.
#   workspace_open.sh TAVIK_PROGRAM PAGE_SCRIPT REVEAL_PROGRAM ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
reveal=$3
artifacts=$4
watcher=$5
mkdir -p "$artifacts"

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
export TAVIK_TEST_REPORT_LOADS=1
e2e_introduced
xdotool mousemove 5 5
e2e_start "$program" "$watcher" "$(e2e_page_script "$page_script")"
pages_loaded() {
  e2e_running "$pid" || fail "tavik ended early"
  e2e_has "$work/stderr" "page loaded bar" && e2e_has "$work/stderr" "page loaded workspace"
}
within 300 pages_loaded || fail "the pages did not load"
bar=$(xdotool search --name '^Tavik — Avatar$' | head -n1 || true)
workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$bar" ] && [ -n "$workspace" ] || fail "no bar or workspace window"
grep -q 'Map State: IsUnMapped' <<<"$(xwininfo -id "$workspace")" || fail "the workspace is shown before it was asked for"
within 60 e2e_noted workspace '"step":"drawing"' || fail "the workspace did not tell how its page is put together"
drawing=$(grep '^tavik-test: note workspace ' "$work/stderr" | grep '"step":"drawing"' | head -n1 | cut -d' ' -f4-)
case "$drawing" in
  *'"composited":true'*'"graphics":"software"'*)
    fail "the workspace's page is composited with GL although GL is drawn in software here: $drawing" ;;
esac

# Point at the pill; the island opens and the bar's page says where its open tool stands.
eval "$(xdotool getwindowgeometry --shell "$bar")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 14))
within 60 e2e_noted bar '"step":"open"' || fail "the island did not show its open tool"
tool=$(grep '^tavik-test: note bar ' "$work/stderr" | grep '"step":"open"' | head -n1 | cut -d' ' -f4-)
read -r tool_x tool_y < <(/usr/bin/python3 -c 'import json, sys; t = json.loads(sys.argv[1]); print(t["x"], t["y"])' "$tool")

# Four busy loops per processor this run has, from just before the click until the window shows its page (lib.sh's
# clean-up ends them too).
busy=()
stop_busy() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  busy=()
}
for _ in $(seq 1 $((4 * $(nproc)))); do
  (while :; do :; done) &
  busy+=("$!")
  e2e_pids+=("$!")
done
"$reveal" "$workspace" "$e2e_hang_guard" >"$work/reveal.out" 2>&1 &
reveal_pid=$!
e2e_pids+=("$reveal_pid")
# The moment the open tool lets go, whether the workspace is seen: a window waiting unseen carries an opacity of 0.
(
  within "$e2e_hang_guard" e2e_noted bar '"step":"released"' || exit 1
  xprop -id "$workspace" _NET_WM_WINDOW_OPACITY >"$work/released.opacity" 2>&1
) &
release_pid=$!
e2e_pids+=("$release_pid")
xdotool mousemove $((X + tool_x)) $((Y + tool_y)) click 1
seen=0
wait "$reveal_pid" || seen=$?
stop_busy
cat "$work/reveal.out" >&2
case "$seen" in
  0) ;;
  1) fail "after one click on Open, the workspace window showed an empty page before its home (or never came): $(tail -n1 "$work/reveal.out")" ;;
  *) fail "the screen could not be read: $(cat "$work/reveal.out")" ;;
esac
wait "$release_pid" || fail "the open tool never let go after the click"
e2e_noted bar '"step":"pressed"' || fail "the open tool did not show that the click was taken"
e2e_noted bar '"step":"released"' '"busy":"false"' || fail "the open tool went away instead of letting go"
case "$(cat "$work/released.opacity")" in
  *'not found'* | *'= 4294967295'*) ;;
  *) fail "the open tool let go while the workspace was still unseen: $(cat "$work/released.opacity")" ;;
esac
import -window "$workspace" "$artifacts/workspace-opened.png"
e2e_quit "$pid"
echo "one click on Open: the workspace showed its whole home without an empty page ($drawing); $(tail -n1 "$work/reveal.out")"
