#!/usr/bin/env bash
# Window capture in the real program when the picked window cannot be taken, each shown to the user in the
# workspace's notice: a window of more than 16 megapixels picked with a click (CAPTURE_SIZE), and a window
# closed after the pick while the program holds the capture before the picture (CAPTURE_FAILED, through the
# test build's TAVIK_TEST_CAPTURE_HOLD). Nothing is added as a source, and the tray's quit item ends the program
# with exit code 0 afterwards. Runs inside with-keyring and with-display on a display large enough that the
# window manager leaves a window of 4097 x 4096 at that size.
#   window_capture_errors.sh TAVIK_PROGRAM PAGE_SCRIPT PATTERN_WINDOW_PROGRAM ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
pattern=$3
artifacts=$4
watcher=$5
mkdir -p "$artifacts"

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
source "$(dirname "$0")/pattern_window.sh"
TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script")
TAVIK_TEST_CAPTURE_HOLD=$work/capture-held
export TAVIK_TEST_PAGE_SCRIPT TAVIK_TEST_CAPTURE_HOLD
entry=$work/config/autostart/com.tavik.desktop.desktop

# geometry WINDOW: "X Y WIDTH HEIGHT" of its client area on the screen.
geometry() {
  timeout 20 xwininfo -id "$1" |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
         END {print x, y, w, h}'
}
# click_until COMMAND...: clicks at $click_x $click_y every 0.3 s until COMMAND holds (the first clicks may come
# before the picker holds the pointer); the clicks that the picker does not take raise the window clicked, so the
# workspace is brought forward again after each.
click_until() {
  for _ in $(seq 1 400); do
    "$@" && return 0
    xdotool mousemove "$click_x" "$click_y" click 1 >/dev/null 2>&1 || true
    xdotool windowactivate "$workspace" >/dev/null 2>&1 || true
    sleep 0.3
  done
  fail "no answer to the clicks at $click_x $click_y: $*"
}
# look_at FILE: a picture of the workspace as $artifacts/FILE, raised first; taken again (for up to 6 s) until the
# red error notice is on it, since a window that was covered draws again only after a moment.
look_at() {
  xdotool windowraise "$workspace" >/dev/null 2>&1 || true
  for _ in $(seq 1 12); do
    sleep 0.5
    import -window "$workspace" "$artifacts/$1" 2>/dev/null || continue
    /usr/bin/python3 -c '
import sys
from PIL import Image
picture = Image.open(sys.argv[1]).convert("RGB")
sys.exit(0 if any(r > 190 and g < 90 and b < 90 for r, g, b in picture.getdata()) else 1)
' "$artifacts/$1" && return 0
  done
  echo "the picture $1 shows no error notice" >&2
}
gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
# uncovered X Y WIDTH HEIGHT: true when that rectangle keeps 20 px away from every shown window of the program (the
# picker picks the topmost window under the pointer).
uncovered() {
  local ox oy ow oh window
  for window in $(xdotool search --onlyvisible --name '^Tavik — ' 2>/dev/null); do
    read -r ox oy ow oh < <(geometry "$window")
    [ -n "$oh" ] || continue
    if [ $(($1 + $3 + 20)) -gt "$ox" ] && [ "$1" -lt $((ox + ow + 20)) ] &&
       [ $(($2 + $4 + 20)) -gt "$oy" ] && [ "$2" -lt $((oy + oh + 20)) ]; then
      return 1
    fi
  done
}

start_pattern 4097 4096 "Riesig"
huge=$started
huge_pid=$started_pid
read -r x y w h < <(geometry "$huge")
[ $((w * h)) -gt 16777216 ] || fail "the window manager shrank the large window to ${w}x$h"
e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")

# 1: the large window, clicked where no window of the program lies over it.
within 180 test -f "$entry" || fail "the workspace's page did not begin"
within 60 bash -c "xdotool search --onlyvisible --name '^Tavik — (Arbeitsbereich|Workspace)\$' >/dev/null 2>&1" ||
  fail "the workspace did not open"
workspace=$(xdotool search --onlyvisible --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1)
click_x=
for dy in 100 1000 2000 3000 3900; do
  for dx in 100 1000 2000 3000 3900; do
    if [ -z "$click_x" ] && uncovered $((x + dx)) $((y + dy)) 1 1; then click_x=$((x + dx)) click_y=$((y + dy)); fi
  done
done
[ -n "$click_x" ] || fail "the program's windows cover every spot tried on the large window"
click_until bash -c "! test -f '$entry'"
look_at window-capture-size-notice.png
kill "$huge_pid"
within 60 gone "$huge" || fail "the large window did not go"

# 2: a window of normal size, closed once the program has picked it and holds the capture.
start_pattern 400 300 "Schließt gleich"
closing=$started
closing_pid=$started_pid
spot=
for top in 100 800 1600 2400 3200; do
  for left in 100 800 1600 2400 3200; do
    if [ -z "$spot" ] && uncovered "$left" "$top" 400 340; then spot="$left $top"; fi
  done
done
[ -n "$spot" ] || fail "no spot on the screen is free of the program's windows"
xdotool windowmove "$closing" $spot windowraise "$closing"
moved() { read -r x y w h < <(geometry "$closing") && uncovered "$x" "$y" "$w" "$h"; }
within 60 moved || fail "the second window lies under a window of the program at $x $y"
click_x=$((x + 200)) click_y=$((y + 150))
: >"$entry"  # the word for the page: the second window is shown
click_until test -s "$TAVIK_TEST_CAPTURE_HOLD"
held=$(cat "$TAVIK_TEST_CAPTURE_HOLD")
[ "$(printf '0x%x' "$held")" = "$closing" ] || fail "the program held the capture of $held, not of $closing"
kill "$closing_pid"
within 60 gone "$closing" || fail "the second window did not close"
rm -f "$TAVIK_TEST_CAPTURE_HOLD"

e2e_wait_for_pages "$pid"
look_at window-capture-failed-notice.png
e2e_quit "$pid"

/usr/bin/python3 - "$work/stderr" <<'PY' || fail "unexpected answers"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line.strip()[len("tavik-test: result "):].partition(" ")
        results[label] = json.loads(payload)
page = results.get("workspace") or {}
replies = page.get("replies", [])
notices = page.get("notices", [])
def refused(index, code, message):
    if len(replies) <= index or len(notices) <= index:
        return False
    value = replies[index].get("value") or {}
    return (replies[index].get("status") != 200 and value.get("code") == code and value.get("message") == message
            and notices[index] == message)
checks = [
    (refused(0, "CAPTURE_SIZE", "Der Fensterausschnitt ist leer oder größer als 16 Megapixel."),
     "the large window refused, and the user told why"),
    (refused(1, "CAPTURE_FAILED", "Dieses Fenster kann nicht aufgenommen werden. Es ist möglicherweise geschützt, "
              "minimiert oder die Freigabe fehlt. Füge eine Datei oder Text hinzu."),
     "the window closed during the capture refused, and the user told why"),
    (len(replies) == 2, "one answer per press"),
    (page.get("sources") == 0, "nothing added as a source"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps(results, indent=1), file=sys.stderr)
    sys.exit(1)
PY
echo "window capture errors: all checks passed; quit ends with 0"
