#!/usr/bin/env bash
# The mascot on the bar's stage in the real program (WebKitGTK; on a virtual display WebGL comes from Mesa's
# software renderer): the global shortcut opens the bar, whose stage then draws the mascot in 3D or, where the
# web view gives no WebGL or the drawing is given up, shows its still picture. bar_mascot_page.js (a test-build
# seam) tells the harness the stage's renderer mode and place; the harness waits until the mode has left
# "loading", and a screenshot of the bar must show the mascot's blue in the stage's region above the request
# field either way (the island around it is black). Screenshots go to ARTIFACTS. The tray's quit item ends the
# program with exit code 0. Runs inside with-keyring (for the tray's session bus) and with-display.
#   bar_mascot.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"

E2E_PRIVATE_HOME=1 source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
# A user who has seen the introduction: the workspace stays hidden at start and leaves the screen to the bar.
e2e_introduced
export TAVIK_TEST_REPORT_LOADS=1

script=$(e2e_page_script "$page_script")
e2e_start "$program" "$watcher" "$script"
within 300 e2e_has "$work/stderr" "page loaded bar" || fail "the bar page did not load"
find_bar() { bar=$(xdotool search --onlyvisible --name '^Tavik — Avatar$' 2>/dev/null | head -n1 || true); [ -n "$bar" ]; }
within 60 find_bar || fail "no visible window titled 'Tavik — Avatar'"
# What the bar page told last, for the checks and the messages of a failure.
told() { grep '^tavik-test: note bar ' "$work/stderr" | tail -n 1 || true; }
within 120 e2e_noted bar '"expanded":"false"' || fail "the bar page did not tell its collapsed island: $(told)"

# The shortcut opens the bar (its request field focused keeps it open) to its full size; the stage's mascot
# loads, then draws or shows its still picture. Software WebGL on a busy machine can take minutes for the first
# frame.
# On a busy machine the first press can come before the program has taken the shortcut (the island then stays
# collapsed): it is pressed again, as a user would, until the island opens.
e2e_note_mark
for _ in 1 2 3; do
  xdotool key ctrl+shift+d
  within_exactly 30 e2e_noted bar '"expanded":"true"' && break
done
within 300 e2e_noted bar '"expanded":"true"' || fail "the shortcut did not open the bar: $(told)"
open_island=('"expanded":"true"' '"island":{"width":300,"height":210}')
stage_shown() { e2e_noted bar "${open_island[@]}" '"mode":"3d"' || e2e_noted bar "${open_island[@]}" '"mode":"static"'; }
within 300 stage_shown || fail "the bar's stage did not leave its loading mode: $(told)"

# The mascot's blue in the stage's region of a screenshot of the bar, with the page's latest note.
shows_mascot() {
  import -window "$bar" "$work/bar.png"
  told >"$work/told"
  /usr/bin/python3 - "$work/bar.png" "$work/told" >"$work/seen" <<'PY'
import json, sys
from PIL import Image
picture = Image.open(sys.argv[1]).convert("RGB")
note = json.loads(open(sys.argv[2], encoding="utf-8").read().split(" ", 3)[3])
box = note["stage"]
# The stage above the request field (whose focus ring is blue too).
bottom = min(box["top"] + box["height"], note["fieldTop"] - 6)
region = picture.crop((box["left"], box["top"], box["left"] + box["width"], bottom))
# The mascot's saturated blue fur (drawn, or in the still picture) on the black island.
blue = sum(1 for r, g, b in region.getdata() if b > 150 and b - r > 90)
print(json.dumps({"blue": blue, **note}))
shown = note["expanded"] == "true" and note["island"] == {"width": 300, "height": 210} and note["mode"] != "loading"
sys.exit(0 if shown and blue > 1000 else 1)
PY
}
within 120 shows_mascot || { cp "$work/bar.png" "$artifacts/bar-mascot-failed.png"; fail "no mascot in the bar's stage: $(cat "$work/seen")"; }
cp "$work/bar.png" "$artifacts/bar-mascot.png"
seen=$(cat "$work/seen")
echo "bar stage: $seen" >&2
mode=$(/usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1])["mode"])' "$seen")

/usr/bin/python3 - "$seen" <<'PY' || fail "the bar's stage: $seen"
import json, sys
seen = json.loads(sys.argv[1])
drawn = seen["mode"] == "3d"
# Drawn: the canvas and no still picture; the still picture: the picture (a canvas may stay, transparent).
assert (seen["canvas"] and not seen["still"]) if drawn else seen["still"], seen
PY

# Ends the page's notes: "fertig" typed into the focused request field; with the pointer far from the bar, the
# open island at rest must be idle (no CSS animation; no frames but a drawn mascot's) over five seconds after ten
# of settling; then Escape empties the field and collapses the bar to its pill. The collapsed page must be idle: no animation frame
# asked for, no mascot frame drawn, no CSS animation running over five seconds (what the native side still sends
# is named).
# The bar may have let go of the focus meanwhile (then the keys reach no field): the shortcut brings it back.
typed=false
for _ in 1 2 3; do
  xdotool type --delay 40 fertig
  if within_exactly 30 e2e_noted bar '"typed":true'; then typed=true; break; fi
  xdotool key ctrl+shift+d
done
# The last word may just be slow to come on a busy machine: waited for against a hang only.
[ "$typed" = true ] || within 300 e2e_noted bar '"typed":true' || fail "typing never reached the bar's request field: $(told)"
# The island open and waiting, its field focused and the pointer away: the page settles and records it.
xdotool mousemove 5 700
within 120 e2e_noted bar '"rested":"open"' || fail "the bar page did not record its open island: $(told)"
import -window "$bar" "$artifacts/bar-mascot-open-rest.png"
xdotool key Escape
e2e_wait_for_pages "$pid"
grep '^tavik-test: result bar ' "$work/stderr" | sed 's/^tavik-test: result bar //' >"$artifacts/bar-mascot-notes.json"
open_rest=$(/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["open"]))' "$artifacts/bar-mascot-notes.json")
echo "open bar at rest over 5 s: $open_rest" >&2
# Open and waiting, the island runs no CSS animation (its edge light has come to rest) and asks for frames only
# for a mascot that is drawn; a still picture asks for none.
/usr/bin/python3 - "$open_rest" <<'PY' || fail "the open bar at rest still animates: $open_rest"
import json, sys
rest = json.loads(sys.argv[1])
assert rest["expanded"] == "true", rest
assert rest["animations"] == [], rest
if rest["mode"] != "3d":
    assert rest["frameRequests"] == 0 and rest["mascotFrames"] == 0, rest
PY
idle=$(/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["idle"]))' "$artifacts/bar-mascot-notes.json")
echo "collapsed bar over 5 s: $idle" >&2
/usr/bin/python3 - "$idle" <<'PY' || fail "the collapsed bar is not idle: $idle"
import json, sys
idle = json.loads(sys.argv[1])
assert idle["expanded"] == "false", idle
assert idle["frameRequests"] == 0 and idle["mascotFrames"] == 0 and idle["animations"] == [], idle
PY
e2e_quit "$pid"
echo "bar mascot: the stage shows the mascot ($mode); collapsed, the page asks for no frame; quit ends with 0"
