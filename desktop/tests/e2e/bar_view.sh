#!/usr/bin/env bash
# The bar's island in the real program, with a click recorder under every window: a click beside the pill
# reaches the recorder, one on the pill does not; the pointer on the pill expands the island; after the pointer
# left, a click beside the island passes once the island has shrunk; a click in the expanded island's request
# field (outside the pill's strip) reaches the page, not the recorder, and the focused field keeps the island
# open until Escape; the global shortcut opens the bar with its request field focused, Escape collapses it,
# and clicks beneath pass again. The harness waits on what the bar page tells it (expanded, its size, the
# focus), not on pixels: the page's mascot may draw slowly on a busy machine. Screenshots of the collapsed, the
# hovered and the activated island go to ARTIFACTS. Runs inside with-keyring (for the tray's session bus) and
# with-display.
#   bar_view.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM CLICK_RECORDER
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
recorder=$5
mkdir -p "$artifacts"

E2E_PRIVATE_HOME=1 source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
# A user who has seen the introduction: the workspace stays hidden at start and leaves the screen to the bar.
e2e_introduced
export TAVIK_TEST_REPORT_LOADS=1

"$recorder" >"$work/clicks.out" &
e2e_pids+=("$!")
within 60 e2e_has "$work/clicks.out" ready || fail "the click recorder did not start"

e2e_start_tray_host "$watcher"
TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script") "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
within 300 e2e_has "$work/stderr" "page loaded bar" || fail "the bar page did not load"

find_bar() { bar=$(xdotool search --onlyvisible --name '^Tavik — Avatar$' 2>/dev/null | head -n1 || true); [ -n "$bar" ]; }
within 60 find_bar || fail "no visible window titled 'Tavik — Avatar'"
read -r screen_w _ < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
x=$(((screen_w - 320) / 2))

# The colour of one screen pixel as "R G B" (what a person sees: the bar over the recorder's white window).
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n '2s/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'; }
is_light() { read -r r g b < <(pixel "$1" "$2"); [ $((r + g + b)) -gt 600 ]; }
presses() { grep -c "^press $1 $2\$" "$work/clicks.out" || true; }
click_at() { xdotool mousemove "$1" "$2" click 1; sleep 0.4; }
shot() { import -window root -crop "320x220+$x+0" "$artifacts/$1"; }
# What the bar page told last (its island's state), for the messages of a failure.
told() { grep '^tavik-test: note bar ' "$work/stderr" | tail -n 1 || true; }
open_island='"expanded":"true"'
full_size='"width":300,"height":210}'
closed_island='"expanded":"false"'
pill_size='"width":200,"height":28}'

# Beside the island (inside the window, outside the pill) and points on it.
beside_x=$((x + 20)); beside_y=150
pill_x=$((x + 160)); pill_y=14
field_x=$((x + 120)); field_y=187

# The page has painted its collapsed island.
painted=
for _ in $(seq 1 100); do
  import -window "$bar" "$work/bar.png"
  painted=$(/usr/bin/python3 "$(dirname "$0")/painted.py" bar "$work/bar.png") && break
  sleep 0.2
done
[ -z "$painted" ] || fail "the bar's island: $painted"
within 60 e2e_noted bar "$closed_island" "$pill_size" || fail "the bar page did not tell its collapsed island: $(told)"
within 60 is_light "$beside_x" "$beside_y" || fail "the window below does not show beside the pill"
shot bar-view-collapsed.png

# Collapsed: a click beside the pill passes, one on the pill does not.
click_at "$beside_x" "$beside_y"
[ "$(presses "$beside_x" "$beside_y")" -eq 1 ] || fail "a click beside the pill did not reach the window below"
click_at "$pill_x" "$pill_y"
[ "$(presses "$pill_x" "$pill_y")" -eq 0 ] || fail "a click on the pill went through the bar"

# passes_again WHEN: a click beside the island reaches the window below again (the collapsed region follows the
# shrunk island, so it may take a few tries).
away() { xdotool mousemove 10 $((screen_w > 900 ? 600 : 300)); }
shrunk() { told | grep -q "$closed_island" && told | grep -q "$pill_size"; }
passes_again() {
  local before passed=
  before=$(presses "$beside_x" "$beside_y")
  for _ in $(seq 1 20); do
    click_at "$beside_x" "$beside_y"
    if [ "$(presses "$beside_x" "$beside_y")" -gt "$before" ]; then passed=1; break; fi
    # The click reached the bar before its region shrank and opened the island again: the next try waits until
    # the island has shrunk once more (on a busy machine that outlasts a fixed pause).
    away
    within_exactly 60 shrunk || true
    sleep 0.5
  done
  [ -n "$passed" ] || fail "$1, a click beside the island did not reach the window below"
}

# The pointer on the pill expands the island; once it has left and the island has shrunk, a click beside it
# passes again.
e2e_note_mark
xdotool mousemove "$pill_x" "$pill_y"
within 60 e2e_noted bar "$open_island" "$full_size" || { shot bar-view-failed.png; fail "the island did not expand under the pointer: $(told)"; }
sleep 0.8
shot bar-view-expanded.png
e2e_note_mark
away
within 60 e2e_noted bar "$closed_island" "$pill_size" || fail "the island did not shrink after the pointer left: $(told)"
passes_again "after the island shrank"

# Expanded again under the pointer, a click in the request field (below the pill's strip) stays in the bar and
# focuses the field, which keeps the island open until Escape.
e2e_note_mark
xdotool mousemove "$pill_x" "$pill_y"
within 60 e2e_noted bar "$open_island" "$full_size" || fail "the island did not expand under the pointer again: $(told)"
e2e_note_mark
click_at "$field_x" "$field_y"
within 60 e2e_noted bar '"focus":"composer"' || fail "a click in the request field did not focus it: $(told)"
[ "$(presses "$field_x" "$field_y")" -eq 0 ] || fail "a click in the request field went through the bar"
away
sleep 1
[ "$(told | grep -c '"expanded":"true"')" -eq 1 ] || fail "the island collapsed while its request field had the focus: $(told)"
e2e_note_mark
xdotool key Escape
within 60 e2e_noted bar "$closed_island" "$pill_size" || fail "Escape in the request field did not collapse the island: $(told)"
passes_again "after Escape in the request field"

# The global shortcut opens the bar with its request field focused; Escape collapses it again.
xdotool mousemove 10 300
e2e_note_mark
xdotool key ctrl+shift+d
within 60 e2e_noted bar "$open_island" '"focus":"composer"' "$full_size" ||
  fail "the activated bar did not expand with its request field focused: $(told)"
sleep 0.8
shot bar-view-activated.png
e2e_note_mark
xdotool key Escape
within 60 e2e_noted bar "$closed_island" "$pill_size" || fail "Escape did not collapse the activated bar: $(told)"
passes_again "after the activated bar collapsed"

# Tells the page to end its notes: "fertig" typed into the request field of the activated bar.
xdotool key ctrl+shift+d
sleep 0.5
xdotool type --delay 40 fertig
e2e_wait_for_pages "$pid"
notes=$(sed -n 's/^tavik-test: result bar //p' "$work/stderr")
echo "$notes" >"$artifacts/bar-view-notes.json"
/usr/bin/python3 - "$notes" <<'PY' || fail "the bar's notes: $notes"
import json, sys
notes = json.loads(sys.argv[1])
changes = notes["changes"]
expanded = [c for c in changes if c["expanded"] == "true"]
assert changes[0]["expanded"] == "false" and changes[0]["width"] == 200, changes[0]
# The click in the field focused it; the shortcut focused it without a click.
assert any(c["focus"] == "composer" for c in expanded), changes
assert any(c["width"] == 300 for c in expanded), changes
# It changed between its shapes through the spring (widths between the two), not in one step.
assert any(200 < c["width"] < 300 for c in changes), changes
print("bar notes:", len(changes), "changes")
PY
e2e_quit "$pid"
echo "bar view: clicks pass beside the pill and after shrinking, not on the pill or the request field; hover and the shortcut expand it"
