#!/usr/bin/env bash
# The bar at rest in each of its states in the real program (test build; on a virtual display the page is
# composited and WebGL drawn in software), with the real keyring and the loopback model server. The global
# shortcut opens the bar; with the pointer away, the open island waiting at rest runs no CSS animation and asks for
# frames only for a mascot that is drawn. A chat question typed into it is answered, and with the pointer away the
# answered island collapses; a document task asked the same way finishes, and the bar collapses again. The pill
# after the answer and after the task asks for no animation frame, draws no mascot frame and runs no CSS
# animation. bar_rest_page.js records each state; screenshots of the open island, of the answer and of the task
# (the pill, and the island opened over it by the pointer) go to ARTIFACTS. Runs inside with-keyring and
# with-display.
#   bar_rest.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"
here=$(dirname "$0")

E2E_PRIVATE_HOME=1 source "$here/lib.sh"
source "$here/tray.sh"
# A user who has seen the introduction: the workspace stays hidden at start and leaves the screen to the bar.
e2e_introduced

script=$(e2e_ai_page_script "$page_script")
# The model's answers: the chat answer, then the document task's text.
e2e_model_server "$here/bar_rest_model.json"
e2e_start "$program" "$watcher" "$script"

# What the bar shows by its latest note (the notes of a recorded state left aside).
told() { grep '^tavik-test: note bar {"expanded"' "$work/stderr" | tail -n 1 || true; }
# Whether the bar's latest note shows each of the given texts.
shows() { local text; for text in "$@"; do told | grep -qF -- "$text" || return 1; done; }
away() { xdotool mousemove 10 700; }
within 300 e2e_noted workspace '"connected":"Connected' || fail "the workspace page did not connect OpenAI"
within 120 e2e_noted bar '"expanded":"false"' '"width":200' || fail "the bar page did not show its pill: $(told)"
read -r screen_w _ < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
x=$(((screen_w - 320) / 2))
shot() { import -window root -crop "320x220+$x+0" "$artifacts/$1"; }
# The island opened by the pointer over the pill (the pill's latest look first), then the pointer away again.
shot_both() {
  shot "bar-rest-$1-pill.png"
  e2e_note_mark
  xdotool mousemove $((x + 160)) 14
  within 60 e2e_noted bar '"expanded":"true"' '"width":300,"height":210' || fail "the bar did not open over the pointer: $(told)"
  sleep 1
  shot "bar-rest-$1-open.png"
  away
  e2e_note_mark
  within 60 e2e_noted bar '"expanded":"false"' || fail "the bar did not collapse with the pointer away: $(told)"
}

# Open by the shortcut (its focused field keeps it open), the pointer away.
away
e2e_note_mark
xdotool key ctrl+shift+d
within 300 e2e_noted bar '"rested":"open"' || fail "the bar page did not record its open island: $(told)"
shot bar-rest-open.png

# ask TEXT VIEW: asks in the bar from its focused field and waits until it shows VIEW, with the pointer away.
ask() {
  e2e_note_mark
  xdotool key ctrl+shift+d
  within 60 shows '"expanded":"true"' '"focus":"composer"' || fail "the shortcut did not focus the field: $(told)"
  xdotool type --delay 40 "$1"
  xdotool key Return
  away
  within 300 e2e_noted bar "\"view\":\"$2\"" || fail "the bar did not show $2: $(told)"
}
ask "What do mitochondria do?" reply
# The answered island lets the focus go: with the pointer away it collapses.
within 120 e2e_noted bar '"rested":"answered"' || fail "the answered bar did not collapse with the pointer away: $(told)"
within 120 e2e_noted bar '"rested":"answer"' || fail "the bar page did not record the answered pill: $(told)"
shot_both answer
ask "Erstelle eine Zusammenfassung als PDF über Photosynthese" result
# The finished task lets the focus go as the answer does: with the pointer away the island collapses (looked for in
# the notes since the question, so that a collapse noted before the harness saw the result counts).
within 120 e2e_noted bar '"view":"result"' '"expanded":"false"' || fail "the bar did not collapse after the task with the pointer away: $(told)"
within 300 e2e_noted bar '"rested":"task"' || fail "the bar page did not record the pill after the task: $(told)"
shot_both task
e2e_wait_for_pages "$pid"

sed -n 's/^tavik-test: result bar //p' "$work/stderr" >"$artifacts/bar-rest-states.json"
python3 - "$artifacts/bar-rest-states.json" <<'PY' || fail "the bar at rest: $(head -c 4000 "$artifacts/bar-rest-states.json")"
import json, sys
states = json.load(open(sys.argv[1]))
for name in ("open", "answered", "answer", "task"):
    print(f"{name}: {json.dumps(states[name])}")
# Open and waiting: the edge light has come to rest; frames only for a mascot that is drawn.
open_ = states["open"]
assert open_["expanded"] == "true" and open_["animations"] == [], open_
if open_["mode"] != "3d":
    assert open_["frameRequests"] == 0 and open_["mascotFrames"] == 0, open_
# Right after the answer the island collapsed with the pointer away.
assert states["answered"]["expanded"] == "false", states["answered"]
# The pills after the answer and after the task: nothing at all.
for name, status in (("answer", ("Hat geantwortet", "Answered")), ("task", ("Fertig!", "Done!"))):
    pill = states[name]
    assert pill["expanded"] == "false" and pill["width"] == 200 and pill["status"] in status, (name, pill)
    assert pill["frameRequests"] == 0 and pill["mascotFrames"] == 0 and pill["animations"] == [], (name, pill)
PY
e2e_quit "$pid"
echo "screenshots:" "$artifacts"/bar-rest-*.png
echo "bar at rest: open, answered, after the answer and after the task: all checks passed"
