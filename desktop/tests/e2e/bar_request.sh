#!/usr/bin/env bash
# The bar of the real program (test build) taking material and a request, with the real keyring and the
# loopback model server: a Markdown file, a link, a text and a page captured in the browser are dragged from a
# drag source of ours (through the window system's drag and drop) onto the collapsed island, each is taken
# ("Hab’s! Was soll ich tun?") and stored as a source, and browser data that is no JSON is refused with its notice;
# then a question typed into the bar's request field (after the global shortcut) is answered after a search_sources turn, the bar shows the working
# panel with the streamed text and then the reply, and the stored answer cites the dropped file; with the pointer
# away the answered bar collapses, and at rest it asks for no frame and runs no animation. The harness
# waits on what the pages tell it, not on pixels. Screenshots of the collapsed island, of each drag held over it
# (the drop preview), of the island opened by the shortcut, and of the working and reply states go to ARTIFACTS.
# Runs inside with-keyring and with-display.
#   bar_request.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM DRAG_SOURCE_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
drag_source=$5
mkdir -p "$artifacts"
here=$(dirname "$0")

E2E_PRIVATE_HOME=1 source "$here/lib.sh"
source "$here/tray.sh"
# A user who has seen the introduction: the workspace stays hidden at start and leaves the screen to the bar.
e2e_introduced
export TAVIK_TEST_REPORT_EVENTS=1 TAVIK_TEST_REPORT_LOADS=1

script=$(e2e_ai_page_script "$page_script")

mkdir -p "$work/material"
cat >"$work/material/Zellbiologie.md" <<'NOTES'
# Cell biology notes

The cell membrane separates the inside of the cell from its surroundings and controls what passes through.

Mitochondria are the powerhouses of the cell. They make ATP through cellular respiration, using oxygen
and glucose.

The nucleus holds the genetic information of the cell and controls its growth.
NOTES
link='https://biologie.example.org/zelle/atmung?page=2&session=abc123#mitochondrien'
text='Ribosomen bauen Proteine aus Aminosäuren nach dem Bauplan der mRNA zusammen.'
capture='{"version":1,"title":"Zellatmung – Lernportal","url":"https://lernen.example/zelle/atmung?page=2&access_token=abc#teil","text":"Die Zellatmung findet in den Mitochondrien statt und liefert ATP.","capturedAt":"2026-03-20T10:15:00Z","scope":"selection"}'

cat >"$work/script.json" <<'JSON'
{
  "GET /v1/models": {"json": {"object": "list", "data": [{"id": "gpt-5.1"}, {"id": "gpt-4o-mini"}]}},
  "POST /v1/chat/completions": [
    {"tool_calls": [{"name": "search_sources", "arguments": {"query": "mitochondria ATP"}}]},
    {"text": "Mitochondria are the **powerhouses** of the cell: they make ATP through cellular respiration {tool_marker}. The nucleus holds the genetic information.", "hold": 6}
  ]
}
JSON
e2e_model_server "$work/script.json"
e2e_start "$program" "$watcher" "$script"

# What the bar page told last, for the messages of a failure.
told() { grep '^tavik-test: note bar ' "$work/stderr" | tail -n 1 || true; }
find_bar() { bar=$(xdotool search --onlyvisible --name '^Tavik — Avatar$' 2>/dev/null | head -n1 || true); [ -n "$bar" ]; }
within 120 find_bar || fail "no visible window titled 'Tavik — Avatar'"
read -r screen_w _ < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
x=$(((screen_w - 320) / 2))
pill_x=$((x + 160)) pill_y=14
away() { xdotool mousemove 10 700; }
# A screenshot of the bar as it shows on the screen (the expanded island) or of its window (the collapsed pill,
# with nothing beneath it).
shot() { import -window root -crop "320x220+$x+0" "$artifacts/$1"; }
shot_bar() { import -window "$bar" "$artifacts/$1"; }

within 120 e2e_noted bar '"expanded":"false"' '"width":200,"height":28}' || fail "the bar page did not show its island: $(told)"
within 300 e2e_noted workspace '"connected":"Connected' || fail "the workspace page did not connect OpenAI"
away
sleep 1
shot_bar bar-request-collapsed.png

# drop NAME OUTCOME ARGS...: starts the drag source with ARGS, drags from it onto the collapsed pill and waits
# until the bar has shown OUTCOME ("accepted": taken, "error": refused) and is idle again.
drop() {
  local name=$1 outcome=$2 source_pid source_window
  shift 2
  : >"$work/source.out"
  "$drag_source" "$@" >"$work/source.out" 2>&1 &
  source_pid=$!
  e2e_pids+=("$source_pid")
  within 60 e2e_has "$work/source.out" "drag-source ready" || fail "the drag source did not start: $(cat "$work/source.out")"
  source_window=$(xdotool search --name '^tavik-drag-source$' | head -n1)
  eval "$(xdotool getwindowgeometry --shell "$source_window")"
  local from_x=$((X + 100)) from_y=$((Y + 100)) step
  e2e_note_mark
  xdotool mousemove "$from_x" "$from_y"
  sleep 0.3
  xdotool mousedown 1
  for step in $(seq 1 20); do
    xdotool mousemove $((from_x + (pill_x - from_x) * step / 20)) $((from_y + (pill_y - from_y) * step / 20))
    sleep 0.05
  done
  # The page hears of the drag on the next motion once the web view has read the drag's data, and a preview of
  # the page's own drag ends 1.2 s after the last motion: the pointer keeps moving a little over the pill until
  # the page has shown the preview with the island open for two motions in a row (so that the screen has caught
  # up), and the screenshot of that drop state counts when the page still shows it afterwards.
  local picture="$artifacts/bar-request-drop-$name.png" shown= held=0
  rm -f "$picture"
  for step in $(seq 1 120); do
    xdotool mousemove $((pill_x + step % 2 * 4 - 2)) $((pill_y + step % 3 - 1))
    sleep 0.2
    if told | grep -q '"drop":"preview"'; then
      if told | grep -q '"width":300,"height":210}'; then held=$((held + 1)); else held=0; fi
      if [ "$held" -ge 2 ]; then
        shot "bar-request-drop-$name.png"
        if told | grep -q '"drop":"preview".*"width":300,"height":210}'; then shown=1; break; fi
        rm -f "$picture"
      fi
    else
      held=0
    fi
    # On a busy machine the motions can lie further apart than the preview lasts, so that it comes and goes and
    # may never be the page's latest note when looked at: after 60 motions the drop goes ahead without its
    # screenshot once the page has shown the preview since the drag began.
    if [ "$step" -ge 60 ] && e2e_noted bar '"drop":"preview"'; then shown=1; break; fi
  done
  [ -n "$shown" ] || { xdotool mouseup 1; fail "$name: no drag preview on the bar: $(told)"; }
  [ -f "$picture" ] || echo "$name: the drop preview did not hold still for a screenshot"
  xdotool mouseup 1
  within 60 e2e_noted bar "\"drop\":\"$outcome\"" || fail "$name: the bar did not show the drop $outcome: $(told)"
  # The bar is idle again once it has shown the taking; the pointer goes away so that the island collapses.
  away
  e2e_note_mark
  within 60 e2e_noted bar '"drop":"idle"' '"expanded":"false"' || fail "$name: the bar did not return to idle: $(told)"
  kill "$source_pid" 2>/dev/null || true
  wait "$source_pid" 2>/dev/null || true
}
drop file accepted "$work/material/Zellbiologie.md"
drop link accepted --offer text/uri-list "$link"
drop text accepted --offer "text/plain;charset=utf-8" "$text"
# A page captured by the browser extension, under its own drag type with a plain text beside it (as the
# extension offers it), and then data under that type that is not JSON.
drop browser accepted --offer application/x-tavik-browser-context "$capture" --offer "text/plain;charset=utf-8" "$text"
drop browser-invalid error --offer application/x-tavik-browser-context '{"version":1,"title":'

# The request: the global shortcut focuses the bar's request field, the question is typed and sent.
e2e_note_mark
xdotool key ctrl+shift+d
within 60 e2e_noted bar '"expanded":"true"' '"focus":"composer"' || fail "the shortcut did not focus the request field: $(told)"
within 60 e2e_noted bar '"expanded":"true"' '"width":300,"height":210}' || fail "the island did not open fully: $(told)"
shot bar-request-expanded.png
question="What do mitochondria do?"
xdotool type --delay 60 "$question"
xdotool key Return
# While the answer streams (the model server sends it slowly and holds it), the pointer on the pill shows the
# working panel with the live text.
xdotool mousemove "$pill_x" "$pill_y"
within 120 e2e_noted bar '"view":"working"' '"live":"Mitochondria' '"width":300,"height":210}' ||
  fail "the bar did not show the streamed answer: $(told)"
sleep 0.6
shot bar-request-working.png
e2e_note_mark
within 120 e2e_noted bar '"view":"reply"' '"width":300,"height":210}' || fail "the bar did not show the reply: $(told)"
sleep 0.6
shot bar-request-reply.png
# With the answer shown, the island holds no focus of the keyboard any more: it collapses once the pointer is
# away, and the answered bar at rest does nothing.
away
e2e_note_mark
# The pill's last spring frame may be held back by the web view while the window shrinks around it, which leaves
# the island a pixel above its 28 px: collapsed is what is checked here.
answered_pill() {
  e2e_noted bar '"view":"reply"' '"expanded":"false"' '"width":200,"height":28}' ||
    e2e_noted bar '"view":"reply"' '"expanded":"false"' '"width":200,"height":29}'
}
within 120 answered_pill || fail "the answered bar did not collapse with the pointer away: $(told)"
e2e_wait_for_pages "$pid"
shot_bar bar-request-answered.png

results=$work/results.jsonl
sed -n 's/^tavik-test: result //p' "$work/stderr" >"$results"
cp "$work/model-requests.jsonl" "$artifacts/bar-request-model-requests.jsonl"
python3 - "$results" "$work/model-requests.jsonl" "$work/material/Zellbiologie.md" "$question" "$text" "$capture" <<'PY' ||
import json, re, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    label, _, payload = line.strip().partition(" ")
    results[label] = json.loads(payload)
requests = [json.loads(line) for line in open(sys.argv[2])]
notes, question, text, capture = open(sys.argv[3]).read(), sys.argv[4], sys.argv[5], json.loads(sys.argv[6])
collapse = lambda value: " ".join(value.split())
workspace, bar = results["workspace"], results["bar"]

# Each drop was taken with the bubble of a new source, and each became a source.
changes = bar["changes"]
taken = [c["bubble"] for before, c in zip(changes, changes[1:]) if c["drop"] == "accepted" and before["drop"] != "accepted"]
assert taken and set(taken) <= {"Hab’s! Was soll ich tun?", "Got it! What shall I do?"} and len(set(taken)) == 1, taken
sources = {s["kind"]: s for s in workspace["sources"]}
assert len(taken) == 4 and len(workspace["sources"]) == 4, (taken, workspace["sources"])
file = next(s for s in workspace["sources"] if s["name"] == "Zellbiologie.md")
assert "powerhouses of the cell" in file["text"], file
url = sources["url"]
assert url["name"] == "biologie.example.org", url
assert url["source"] == "https://biologie.example.org/zelle/atmung?page=2" and url["text"] == url["source"], url
dropped_text = next(s for s in workspace["sources"] if s["text"] == text)
assert dropped_text["kind"] == "text" and dropped_text["name"] == "Ribosomen bauen Proteine aus Aminosäuren", dropped_text
page = sources["browser"]
assert page["name"] == capture["title"] and page["text"] == capture["text"], page
assert page["source"] == "https://lernen.example/zelle/atmung?page=2", page
# The capture that was no JSON was refused with its notice, and nothing was added for it.
refused = [c["bubble"] for before, c in zip(changes, changes[1:]) if c["drop"] == "error" and before["drop"] != "error"]
assert refused == ["Die abgelegten Browserdaten sind ungültig."] or refused == ["The dropped browser data is invalid."], refused

# The request: a search_sources turn, then the answer citing the file at the marker the tool showed.
chats = [q for q in requests if q["method"] == "POST" and q["path"] == "/v1/chat/completions"]
assert len(chats) == 2, [q["path"] for q in requests]
assert chats[0]["body"]["messages"][-1]["content"].strip().endswith(question) or question in json.dumps(chats[0]["body"]["messages"]), chats[0]["body"]["messages"][-1]
tool = [m for m in chats[1]["body"]["messages"] if m["role"] == "tool"][-1]["content"]
marker = re.search(r"\[S\d+\]", tool).group(0)
users = [m for m in workspace["messages"] if m["role"] == "user"]
answers = [m for m in workspace["messages"] if m["role"] == "assistant"]
assert [m["text"] for m in users] == [question], users
assert len(answers) == 1 and marker in answers[0]["text"] and "powerhouses" in answers[0]["text"], answers
citation = answers[0]["citations"][0]
assert citation["contextId"] == file["id"], (citation, file["id"])
assert collapse(citation["quote"]) in collapse(notes), citation

# The bar showed the stream while it came and the reply as plain text: no Markdown, no source marker.
views = [c["view"] for c in bar["changes"]]
assert "working" in views and views.index("working") < len(views) - 1 - views[::-1].index("reply"), views
assert any(c["view"] == "working" and c["live"].startswith("Mitochondria") for c in bar["changes"]), "no live text"
reply = [c["reply"] for c in bar["changes"] if c["view"] == "reply" and c["reply"]][-1]
assert reply == "Mitochondria are the powerhouses of the cell: they make ATP through cellular respiration. The nucleus holds the genetic information.", reply
assert any(c["status"] == "Hat geantwortet" or c["status"] == "Answered" for c in bar["changes"]), [c["status"] for c in bar["changes"]][-5:]
# At rest after the answer: no animation frame asked for, no mascot frame drawn, no CSS animation running.
rest = bar["rest"]
assert rest["expanded"] == "false" and rest["status"] in ("Hat geantwortet", "Answered"), rest
assert rest["frameRequests"] == 0 and rest["mascotFrames"] == 0 and rest["animations"] == [], rest
print("bar request: four drops stored, one refused, answer cites", marker, "from", file["name"])
PY
  fail "bar request: $(head -c 3000 "$results")"
e2e_quit "$pid"
echo "screenshots:" "$artifacts"/bar-request-*.png
echo "bar drops and request: all checks passed"
