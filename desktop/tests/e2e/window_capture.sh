#!/usr/bin/env bash
# Window capture in the real program: a test window of another process painted with a known pattern is
# captured through the picker (a click), and dragged by its title bar onto the bar (xdotool), which takes it as a
# picture source of the workspace; both pictures equal `import -window` of the same window; the drop's token works
# once; the same window dropped again stays one source; a window minimised between its drop and the bar's capture
# is refused (WINDOW_DROP_EXPIRED); Escape in the picker gives null (a window of more than 16 megapixels and a
# window closed during its capture are in window_capture_errors.sh, on a display of their own). The tray's quit
# item ends the program with exit code 0. Runs inside with-keyring and with-display.
#   window_capture.sh TAVIK_PROGRAM PAGE_SCRIPT PATTERN_WINDOW_PROGRAM ARTIFACTS WATCHER_PROGRAM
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
# A user who has seen the introduction: the workspace stays hidden at start instead of lying over the test window.
e2e_introduced
TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script")
export TAVIK_TEST_PAGE_SCRIPT
entry=$work/config/autostart/com.tavik.desktop.desktop

# step_begins / step_ends: the page's autostart entry appears when it is ready, and goes when it is done.
step_begins() { within 180 test -f "$entry" || fail "the bar's page did not begin step $1"; }
step_ended() { ! test -f "$entry"; }
# answer: the harness saw the step end; a second start brings the bar forward, which the page waits for.
answer() { "$program" 2>>"$work/second-start.stderr" || fail "a second start did not end with 0"; }
# repeat_until_done COMMAND...: repeats COMMAND every 0.3 s until the page ends the step (the first ones may come
# before the picker holds the pointer).
repeat_until_done() {
  for _ in $(seq 1 400); do
    step_ended && { answer; return 0; }
    "$@" >/dev/null 2>&1 || true
    sleep 0.3
  done
  fail "the page did not end its step after: $*"
}
# origin WINDOW: the client area's top-left corner on the screen.
# Without a window id xwininfo would wait for a click on a window: an empty or zero id prints nothing.
origin() {
  [[ $1 =~ ^0x0*[1-9a-fA-F][0-9a-fA-F]*$ ]] || return 0
  timeout 20 xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}
# frame_extents WINDOW: the manager's frame around the client area, "LEFT RIGHT TOP BOTTOM".
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | awk -F' = ' '{gsub(/,/, ""); print $2}'; }
# at_place WINDOW X Y: the client area's top-left corner is at X,Y.
at_place() { [ "$(origin "$1")" = "$2 $3" ]; }
# move_window WINDOW X Y: asks the manager to put the window's frame at X,Y and waits until it is there, so that
# a drag that follows presses the title bar where it now is.
move_window() {
  local left right top bottom
  read -r left right top bottom < <(frame_extents "$1")
  [ -n "$top" ] || fail "the test window has no frame: $(xprop -id "$1" _NET_FRAME_EXTENTS)"
  xdotool windowmove "$1" "$2" "$3"
  within 60 at_place "$1" $(($2 + left)) $(($3 + top)) || fail "the test window did not move to $2,$3: $(origin "$1")"
}
# drag_onto_bar WINDOW [quick]: the title bar pressed, moved in steps onto the bar's interactive strip, released
# there; then pictures of the bar taking it, unless quick.
# The watcher follows a window only when it had seen it, with the button up, shortly before the press; on a busy
# machine its look may come too early, and then this press can never become a drop. So the button is released on
# the bar only once the page was told the window is being dragged onto it (tavik:window-drag true), which the
# watcher sends only while it follows the window: the release there then makes exactly one offer. Without that
# word the window is carried back and released away from the bar, where no release makes an offer, and dragged
# again, with a longer look each time.
drag_onto_bar() {
  local look=20
  until drag_once "$1" "$look"; do
    [ "$look" -lt "$e2e_hang_guard" ] || fail "the bar was never told of the dragged window"
    look=$((look * 2))
  done
  [ "${2:-}" = quick ] && return 0
  # The bar taking the window (receiving, then accepted), for looking at.
  local bx by
  read -r bx by < <(origin "$bar")
  for n in 1 2 3 4 5; do
    sleep 0.4
    import -window root -crop "320x220+$bx+$by" "$artifacts/window-capture-dropped-$n.png" 2>/dev/null || true
  done
}
# drag_once WINDOW LOOK: one drag; true when it was released on the bar, false when the page did not hear of the
# drag within LOOK seconds and the window was put down away from the bar.
drag_once() {
  local x y bx by left right top bottom
  read -r x y < <(origin "$1")
  read -r bx by < <(origin "$bar")
  [ -n "$x" ] && [ -n "$bx" ] || fail "no position of the test window ($1) or the bar ($bar)"
  read -r left right top bottom < <(frame_extents "$1")
  [ -n "$top" ] && [ "$top" -gt 4 ] || fail "the test window has no title bar: $(xprop -id "$1" _NET_FRAME_EXTENTS)"
  local sx=$((x + 60)) sy=$((y - top / 2)) tx=$((bx + 160)) ty=$((by + 14))
  xdotool mousemove "$sx" "$sy"
  sleep 0.6  # seen by the watcher with the button up
  e2e_note_mark
  xdotool mousedown 1
  sleep 0.3
  for i in $(seq 1 10); do
    xdotool mousemove $((sx + (tx - sx) * i / 10)) $((sy + (ty - sy) * i / 10))
    sleep 0.15
  done
  if ! within_exactly "$2" e2e_noted bar '"drag":true'; then
    echo "the bar was not told of the drag within $2 s: the window is put down away from the bar and dragged again" >&2
    xdotool mousemove "$sx" "$sy"
    sleep 0.3
    xdotool mouseup 1
    return 1
  fi
  import -window root "$artifacts/window-capture-dragging.png" 2>/dev/null || true
  xdotool mouseup 1
}

start_pattern 400 300 "Muster — Fenster"
test_window=$started
e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
# A search can come back empty while other windows come and go: it is repeated until it names the bar.
find_bar() { bar=$(xdotool search --name '^Tavik — Avatar$' 2>/dev/null | head -n1 || true); [ -n "$bar" ]; }
within 120 find_bar || fail "no bar window"
bar=$(printf '0x%x' "$bar")

step_begins "1 (picker)"
read -r x y < <(origin "$test_window")
[ -n "$x" ] || fail "no position of the test window ($test_window)"
repeat_until_done xdotool mousemove $((x + 200)) $((y + 150)) click 1
import -window "$test_window" "png:$work/import.png"

step_begins "2 (Escape)"
repeat_until_done xdotool key Escape

# drop_onto_bar WINDOW: drags the window onto the bar until the bar takes it. When the bar's capture reached the
# program after the offer's 10 s (a busy machine), the page says "again": the window is put back and dropped anew.
step_or_again() { step_ended || e2e_noted bar '"again":'; }
drop_onto_bar() {
  while :; do
    drag_onto_bar "$1"
    within 60 step_or_again || fail "the page did not end the drop step"
    step_ended && return 0
    echo "the bar's capture came too late for its offer: the window is dropped again" >&2
    move_window "$1" 100 500
  done
}

step_begins "3 (drop)"
drop_onto_bar "$test_window"
answer

step_begins "4 (same window again)"
move_window "$test_window" 100 500
drop_onto_bar "$test_window"
answer

# The bar's capture must reach the program within the offer's life, or its refusal would not show the minimised
# window's: when the page finds that its word came too late for the offer, it says "again", and the window is
# shown again and dropped once more.
window_state_is() { xprop -id "$test_window" WM_STATE 2>/dev/null | grep -q "window state: $1"; }
page_done() { grep -q "tavik-test: done" "$work/stderr"; }
page_again() { e2e_noted bar '"again":'; }
page_answered() { page_done || page_again; }
while :; do
  step_begins "5 (dropped, then minimised)"
  move_window "$test_window" 100 200
  drag_onto_bar "$test_window" quick
  within 60 step_ended || fail "the bar did not ask for the third drop"
  xdotool windowminimize "$test_window"
  within 60 window_state_is Iconic || fail "the test window was not minimised"
  e2e_note_mark
  : >"$entry"  # the word for the page: the window is minimised
  within 60 page_answered || fail "the page neither finished nor asked for the drop again"
  page_done && break
  echo "the capture of the minimised window came too late for its offer: the window is dropped again" >&2
  xdotool windowactivate "$test_window"
  within 60 window_state_is Normal || fail "the test window was not shown again"
  within 60 step_ended || fail "the page did not end the late drop's step"
  answer
done

e2e_wait_for_pages "$pid"
e2e_quit "$pid"

/usr/bin/python3 - "$work/stderr" "$work/import.png" <<'PY' || fail "unexpected answers"
import base64, io, json, sys
from PIL import Image
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line.strip()[len("tavik-test: result "):].partition(" ")
        results[label] = json.loads(payload)
bar = results["bar"]
c = bar["calls"]
reference = Image.open(sys.argv[2]).convert("RGBA")
def same_picture(data):
    picture = Image.open(io.BytesIO(base64.b64decode(data)))
    return picture.mode == "RGBA" and picture.size == (400, 300) and picture.tobytes() == reference.tobytes()
def same_as_import(name):
    value = c[name].get("value") or {}
    if not c[name]["ok"] or value.get("mime") != "image/png" or value.get("scope") != "snapshot":
        return False
    return ((value["width"], value["height"]) == (400, 300) and same_picture(value["bytes"])
            and value["name"] == "Muster — Fenster")
def code(name):
    return None if c[name]["ok"] else c[name]["error"].get("code")
def in_order(seen, wanted):
    rest = iter(seen)
    return all(state in rest for state in wanted)
snapshots = bar["snapshots"]
first_drop = bar["dropStates"][:bar["dropStates"].index("|")] if "|" in bar["dropStates"] else []
minimised = c.get("minimised") or {}
checks = [
    (reference.size == (400, 300), "import read the test window"),
    (same_as_import("picked"), "picked window equals import -window"),
    (c["escaped"] == {"ok": True, "value": None}, "Escape gives null"),
    (len(snapshots) == 2 and snapshots[0]["name"] == "Muster — Fenster" and same_picture(snapshots[0]["data"]),
     "the dropped window is a stored source equal to import -window"),
    (snapshots[0]["scope"].startswith(("Sichtbarer Fensterausschnitt — aufgenommen um ",
                                       "Visible part of a window — captured at ")) if snapshots else False,
     "the source's scope"),
    (len(snapshots) == 2 and snapshots[1]["name"] == "Muster — Fenster", "the same window dropped twice is one source"),
    (in_order(first_drop, ["preview", "receiving", "accepted", "idle"]), "the bar showed the drop"),
    (code("droppedAgain") == "WINDOW_DROP_EXPIRED", "a token works once"),
    (bar["offers"] == 3 + bar["lateDrops"] + bar.get("lateOffers", 0), "one offer per drop"),
    (bar.get("heldCalls") == 1 + bar.get("lateOffers", 0) and minimised.get("status") != 200
     and (minimised.get("value") or {}).get("code") == "WINDOW_DROP_EXPIRED", "a window minimised before the capture"),
    # Within the offer's 10 s, so it is the minimised window that refused the capture, not the offer's age.
    (bar.get("minimisedAfterMs", 10000) < 10000, "the capture asked for within the offer's life"),
    (bar.get("minimisedMessage", "") != "" and bar.get("snapshotsAfterMinimised") == 1,
     "the bar showed the refusal and added nothing"),
    (True in bar["drags"] and bar["drags"][-1] is False, "the drop indicator on and off"),
    (len(bar["points"]) > 0 and all(0 <= p["x"] <= 320 and 0 <= p["y"] <= 220 for p in bar["points"]),
     "drag points inside the bar"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    for call in c.values():
        if call.get("ok") and isinstance(call.get("value"), dict):
            call["value"]["bytes"] = "(%d characters)" % len(call["value"].get("bytes", ""))
    for snapshot in snapshots:
        snapshot["data"] = "(%d characters)" % len(snapshot["data"])
    print(json.dumps(results, indent=1), file=sys.stderr)
    sys.exit(1)
print("window capture: the minimised window's capture went out %d ms after its offer reached the page"
      % bar["minimisedAfterMs"])
PY
echo "window capture: all checks passed; quit ends with 0"
