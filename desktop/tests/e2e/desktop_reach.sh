#!/usr/bin/env bash
# How the user reaches the running program from outside its windows, in the real program (test build) on the
# virtual display with a session bus and the keyring: the tray menu read and clicked through dbusmenu on the
# session bus (registered with a status-notifier watcher of ours, as with a desktop's tray host), the workspace fitted back into the work area after it was moved off-screen, shrunk, and grown beyond it by quick resizes from outside, a file
# dragged onto the workspace from a drag source of ours (announced and granted), the global shortcut, a second
# start (with and without --autostart, and with another runtime folder or none) and quitting from the tray with exit
# code 0; the data folder is narrowed to the user at start.
# Runs inside with-keyring and with-display.
#   desktop_reach.sh TAVIK_PROGRAM PAGE_SCRIPT DRAG_SOURCE_PROGRAM WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
drag_source=$3
watcher=$4

work=$(mktemp -d)
pid=
source_pid=
watcher_pid=
configures_pid=
cleanup() {
  if [ -n "$configures_pid" ]; then kill "$configures_pid" 2>/dev/null || true; wait "$configures_pid" 2>/dev/null || true; fi
  if [ -n "$watcher_pid" ]; then kill "$watcher_pid" 2>/dev/null || true; wait "$watcher_pid" 2>/dev/null || true; fi
  if [ -n "$source_pid" ]; then kill "$source_pid" 2>/dev/null || true; wait "$source_pid" 2>/dev/null || true; fi
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  # The program's web processes can outlive it by a moment and still write their shader cache in $work.
  for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap cleanup EXIT
mkdir -m 0700 "$work/run"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export XDG_CACHE_HOME=$work/cache LANG=C.UTF-8 LANGUAGE=
export TAVIK_TEST_REPORT_LOADS=1 TAVIK_TEST_REPORT_EVENTS=1
source "$(dirname "$0")/ended.sh"
fail() {
  echo "FAIL: $*" >&2
  # The program, no longer running where the test still counted on it: how it ended.
  if [ -n "$pid" ] && ! running "$pid"; then e2e_describe_end "$pid" tavik >&2; fi
  echo "--- tavik's standard error:" >&2
  cat "$work/stderr" >&2 || true
  exit 1
}
now() { echo "$EPOCHREALTIME"; }
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }
# Polls CONDITION (a command) every 100 ms; false when it never held within SECONDS. SECONDS is what the wait
# lasts for a program that is stuck, chosen for two processors busy with other work (as lib.sh's `within`): at
# least 60 s for anything the program does, 300 s for its start. `within` says on standard error what it waited
# for when it gives up; `within_exactly` gives up without a word, for a look whose failure the caller handles.
within() {
  local seconds=$1
  shift
  within_exactly "$seconds" "$@" && return 0
  echo "gave up after $seconds s waiting for: $*" >&2
  return 1
}
within_exactly() {
  local seconds=$1
  shift
  local now=${EPOCHREALTIME//[!0-9]/}
  local until=$((now + seconds * 1000000))
  while true; do
    "$@" && return 0
    now=${EPOCHREALTIME//[!0-9]/}
    [ "$now" -lt "$until" ] || return 1
    read -r -t 0.1 -u "$pause_fd" _ || true
  done
}
# The poll's pause: a read with a time limit from a pipe that never gets a line (no process started per poll).
exec {pause_fd}<> <(:)
# Whether FILE (which may not exist yet) holds TEXT, read with bash's own builtins, for the polls.
e2e_has() {
  local lines=() IFS=
  mapfile lines 2>/dev/null <"$1" || true
  [[ "${lines[*]}" == *"$2"* ]]
}
# Whether PID runs: it exists and is neither a zombie nor dead (its state in /proc/PID/stat; `kill -0` holds for
# a zombie too).
running() { e2e_process_runs "$1"; }
# Whether the program runs and its event loop answers: its tray item answers a call on the session bus within 60 s
# (a program starved by other work answers late; one that left its event loop, stuck in its exit, never does).
answers() {
  running "$pid" && gdbus call --session --timeout 60 --dest "$tray_connection" --object-path "$tray_item" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu >/dev/null 2>&1
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
shown_and_active() { viewable "$1" && active_is "$1"; }
# X, Y, WIDTH, HEIGHT of a window (position on the screen).
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }

# The page script, with the path of the file to drop in front.
mkdir -p "$work/drop"
drop_file=$work/drop/notes.txt
printf 'Notes for the drop test.\n' >"$drop_file"
printf 'const dropFile = "%s";\n' "$drop_file" | cat - "$page_script" >"$work/page.js"
export TAVIK_TEST_PAGE_SCRIPT=$work/page.js

# The tray host's watcher, before the program, as on a desktop.
"$watcher" >"$work/watcher.out" 2>&1 &
watcher_pid=$!
within 60 e2e_has "$work/watcher.out" "watcher ready" || fail "the status-notifier watcher did not start: $(cat "$work/watcher.out")"

# A user who has seen the introduction: the workspace stays hidden until the tray's item shows it.
/usr/bin/python3 "$(dirname "$0")/introduced_record.py" "$XDG_DATA_HOME/com.tavik.desktop" ||
  fail "the introduced user's record could not be stored"
# A data folder left open to everyone is taken, narrowed to the user alone.
mkdir -p "$work/data/com.tavik.desktop"
chmod 0777 "$work/data/com.tavik.desktop"
"$program" 2>"$work/stderr" &
pid=$!
# A page that loads, while the program runs (one that ended fails at once, not after the hang guard).
page_loaded() { e2e_has "$work/stderr" "page loaded $1" || { running "$pid" || fail "tavik ended early"; return 1; }; }
within 300 page_loaded workspace || fail "the workspace page did not load"
within 300 page_loaded bar || fail "the bar page did not load"
bar=$(xdotool search --name '^Tavik — Avatar$' | head -n1 || true)
workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$bar" ] && [ -n "$workspace" ] || fail "the windows were not found (bar '$bar', workspace '$workspace')"
within 60 viewable "$bar" || fail "the bar is not shown after start"
mode=$(stat -c %a "$work/data/com.tavik.desktop")
[ "$mode" = 700 ] || fail "the data folder has mode $mode after start"
for file in "$work"/data/com.tavik.desktop/*; do
  [ -f "$file" ] || continue
  mode=$(stat -c %a "$file")
  [ "$mode" = 600 ] || fail "$(basename "$file") in the data folder has mode $mode"
done

# --- The tray: its item registers with the watcher (from tavik's own connection); the item names its menu,
# read through dbusmenu.
tray_registered() {
  local name
  read -r _ tray_connection tray_item < <(grep '^registered ' "$work/watcher.out" | head -n1) || return 1
  [ -n "$tray_item" ] || return 1
  name=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
           --method org.freedesktop.DBus.GetConnectionUnixProcessID "$tray_connection" 2>/dev/null |
         sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
  [ "$name" = "$pid" ]
}
within 60 tray_registered || fail "the tray did not register with the watcher: $(cat "$work/watcher.out")"
tray_menu=$(gdbus call --session --dest "$tray_connection" --object-path "$tray_item" \
              --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu 2>/dev/null |
            sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
[ -n "$tray_menu" ] || fail "the status-notifier item $tray_item names no menu"
gdbus call --session --dest "$tray_connection" --object-path "$tray_menu" \
  --method com.canonical.dbusmenu.GetLayout 0 -- -1 "@as []" >"$work/layout" || fail "no dbusmenu layout at $tray_menu"
# The top level's children in order, as "id<TAB>label" lines.
python3 - "$work/layout" >"$work/items" <<'PY' || fail "the tray layout could not be read: $(cat "$work/layout")"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for item_id, label in re.findall(r"<\((\d+), \{[^}]*?'label': <'([^']*)'>", text):
    print(f"{item_id}\t{label}")
PY
labels=$(cut -f2 "$work/items" | paste -sd '|')
case "$labels" in
  'Open Tavik bar|Open workspace|Quit Tavik' | 'Tavik-Leiste öffnen|Arbeitsbereich öffnen|Tavik beenden') ;;
  *) fail "tray items: '$labels'" ;;
esac
item_id() { sed -n "${1}p" "$work/items" | cut -f1; }
click() {
  gdbus call --session --dest "$tray_connection" --object-path "$tray_menu" \
    --method com.canonical.dbusmenu.Event "$1" clicked '<int32 0>' 0 >/dev/null
}
echo "tray: registered as $tray_item, menu $tray_menu: $labels"

# The workspace's configure events as the display sends them, so that a move or resize made from outside is seen
# landing before the test waits for the program's answer to it: each event as "SYNTHETIC X Y WIDTH HEIGHT", the
# window manager's own (synthetic, "YES") with the position on the screen.
stdbuf -oL xev -id "$workspace" -event structure -event property >"$work/configures" 2>/dev/null &
configures_pid=$!
# xev listens once it reports a property set on the window (set again until it does).
xev_listens() {
  xprop -id "$workspace" -f _TAVIK_TEST_MARK 8s -set _TAVIK_TEST_MARK listening 2>/dev/null
  within_exactly 1 e2e_has "$work/configures" "PropertyNotify event"
}
within 60 xev_listens || fail "xev did not report the workspace's events"
configures_from=0
# configure_mark: later checks look only at the events from now on.
configure_mark() {
  local lines=()
  mapfile lines 2>/dev/null <"$work/configures" || true
  configures_from=${#lines[@]}
  [[ $configures_from -eq 0 || ${lines[-1]} == *$'\n' ]] || configures_from=$((configures_from - 1))
}
# configured CHECK: true when an event since the mark makes CHECK true (a bash test of $synthetic, $cx, $cy, $cw, $ch).
configured() {
  local lines=() line synthetic=NO cx cy cw ch
  mapfile -t -s "$configures_from" lines 2>/dev/null <"$work/configures" || true
  for line in "${lines[@]}"; do
    if [[ $line =~ ^ConfigureNotify\ event,.*synthetic\ (YES|NO) ]]; then synthetic=${BASH_REMATCH[1]}; continue; fi
    [[ $line =~ \((-?[0-9]+),(-?[0-9]+)\),\ width\ ([0-9]+),\ height\ ([0-9]+) ]] || continue
    cx=${BASH_REMATCH[1]} cy=${BASH_REMATCH[2]} cw=${BASH_REMATCH[3]} ch=${BASH_REMATCH[4]}
    eval "$1" && return 0
  done
  return 1
}

# --- The tray's workspace item shows the workspace, with no event for a source, document or panel.
click "$(item_id 2)" || fail "the tray's workspace item could not be clicked"
within 60 viewable "$workspace" || fail "the tray's workspace item did not show the workspace"
! grep -Eq 'tavik:(open-source|open-document|show-panel)' "$work/stderr" || fail "the tray sent a workspace event"

# --- The re-placement loop: moved partly off the screen, then shrunk; each fixed within about 2.5 s.
read -r work_x work_y work_w work_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk '{print $1, $2, $3, $4}')
inside() {
  geometry "$workspace"
  [ "$X" -ge "$work_x" ] && [ "$Y" -ge "$work_y" ] &&
    [ $((X + WIDTH)) -le $((work_x + work_w)) ] && [ $((Y + HEIGHT)) -le $((work_y + work_h)) ]
}
within 60 inside || { geometry "$workspace"; fail "the opened workspace is not inside the work area: $X,$Y ${WIDTH}x$HEIGHT"; }
# Each change from outside is made once and waited for until the window manager's event says it landed; only
# then does the wait for the program's answer begin (the re-placement loop runs every 2 s and may answer at once).
configure_mark
xdotool windowmove "$workspace" $((work_x + work_w - 300)) $((work_y + work_h - 200))
within 60 configured '[ "$synthetic" = YES ] && [ "$cx" -gt $((work_x + work_w - 400)) ]' ||
  fail "the workspace could not be moved off the screen"
start=$(now)
within 60 inside || { geometry "$workspace"; fail "the workspace moved off the screen was not brought back: $X,$Y ${WIDTH}x$HEIGHT"; }
moved_back=$(since "$start")
# Shrunk below its minimum: the minimum size it holds (540 x 430 at scale 1) keeps it at least that big, the
# window manager enforcing it at once or the next pass restoring it.
xdotool windowsize "$workspace" 300 200
start=$(now)
big_enough() { geometry "$workspace"; [ "$WIDTH" -ge 540 ] && [ "$HEIGHT" -ge 430 ]; }
sleep 0.2
within 60 big_enough || { geometry "$workspace"; fail "the shrunk workspace did not grow to its minimum: ${WIDTH}x$HEIGHT"; }
grown=$(since "$start")
xprop -id "$workspace" WM_NORMAL_HINTS | grep -q 'minimum size: 540 by 430' ||
  fail "the workspace's minimum size: $(xprop -id "$workspace" WM_NORMAL_HINTS)"
small="${WIDTH}x$HEIGHT"
# Grown beyond the work area, in rounds of one to three quick resizes from outside as a user's drag makes them:
# the next pass fits it back each time. Each fit asks for the size of the last one; an outside change that
# reached the program just before a pass asked again kept the window larger than the screen for good.
for round in 1 2 3 4 5 6 7 8; do
  configure_mark
  for _ in $(seq 1 $((round % 3 + 1))); do
    xdotool windowsize "$workspace" $((work_w + 400)) $((work_h + 300))
    xdotool windowsize "$workspace" $((work_w + 200)) $((work_h + 100))
  done
  within 60 configured '[ "$cw" -eq $((work_w + 200)) ]' ||
    fail "the workspace could not be made wider than the work area (round $round)"
  start=$(now)
  within 60 inside || {
    geometry "$workspace"
    fail "the workspace larger than the work area was not fitted (round $round): $X,$Y ${WIDTH}x$HEIGHT"
  }
  fitted=$(since "$start")
done
echo "placement: back inside after ${moved_back}s; shrunk kept at $small (${grown}s); fitted to ${WIDTH}x$HEIGHT after ${fitted}s"

# --- A file dragged onto the workspace from another program: announced to the workspace's page and granted.
xdotool windowsize "$workspace" 1080 760
xdotool windowmove "$workspace" 600 300
"$drag_source" "$drop_file" >"$work/source.out" 2>&1 &
source_pid=$!
within 60 e2e_has "$work/source.out" "drag-source ready" || fail "the drag source did not start: $(cat "$work/source.out")"
source_window=$(xdotool search --name '^tavik-drag-source$' | head -n1)
xdotool windowactivate --sync "$workspace" >/dev/null 2>&1 || true
geometry "$source_window"
from_x=$((X + 100)) from_y=$((Y + 100))
geometry "$workspace"
to_x=$((X + WIDTH / 2)) to_y=$((Y + HEIGHT / 2))
xdotool mousemove "$from_x" "$from_y"
sleep 0.3
xdotool mousedown 1
for step in $(seq 1 20); do
  xdotool mousemove $((from_x + (to_x - from_x) * step / 20)) $((from_y + (to_y - from_y) * step / 20))
  sleep 0.05
done
# Held over the window, moving a little, until the page says it shows its overlay (on a busy machine that takes
# a while); the limit only guards against a hang.
step=0
until e2e_has "$work/stderr" $'\ntavik-test: note workspace drop overlay shown'; do
  [ "$step" -lt 1200 ] || { xdotool mouseup 1; fail "the page never showed its drop overlay during the drag"; }
  step=$((step + 1))
  sleep 0.1
  xdotool mousemove $((to_x + step % 5)) $((to_y + step % 5))
done
xdotool mouseup 1
within 60 e2e_has "$work/stderr" "tavik-test: event workspace tavik:file-drop" || fail "no tavik:file-drop after the drag"
within 60 e2e_has "$work/stderr" "tavik-test: done" || fail "the pages did not finish their script"
! grep -q "tavik-test: script error" "$work/stderr" || fail "a page script failed"
python3 - "$work/stderr" "$drop_file" <<'PY' || fail "the drop was not announced and granted as expected"
import json, sys
stderr, drop_file = sys.argv[1], sys.argv[2]
events, results = [], {}
for line in open(stderr, encoding="utf-8"):
    if line.startswith("tavik-test: event "):
        label, event, payload = line[len("tavik-test: event "):].rstrip("\n").split(" ", 2)
        if event == "tavik:file-drop":
            events.append((label, json.loads(payload)))
    elif line.startswith("tavik-test: result "):
        label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
        results[label] = json.loads(payload)
ws = results["workspace"]
checks = [
    (events == [("workspace", {"paths": [drop_file]})], "one tavik:file-drop to the workspace with the path"),
    (ws["drops"] == [{"paths": [drop_file]}], "the workspace's page got the event"),
    (ws["beforeDrop"].get("error", {}).get("code") == "FILE_GRANT_REQUIRED", "no grant before the drop"),
    (ws.get("afterDrop") == {"ok": True, "names": ["notes.txt"]}, "the frame read the dropped file with its grant and stored it"),
    (results["bar"]["drops"] == [], "nothing reached the bar"),
    (ws["overlay"] == {"seen": True, "afterDrop": False}, "the drop overlay showed during the drag and went with the drop"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps({"events": events, "results": results}, indent=1), file=sys.stderr)
    sys.exit(1)
PY
kill "$source_pid" 2>/dev/null || true
wait "$source_pid" 2>/dev/null || true
source_pid=
echo "file drop: announced to the workspace and granted"

# --- The global shortcut brings the hidden bar forward.
hide_bar() {
  wmctrl -i -c "$bar"
  within 60 hidden "$bar" || fail "the bar could not be hidden"
  xdotool windowactivate --sync "$workspace" >/dev/null 2>&1 || true
  within 60 active_is "$workspace" || fail "the workspace could not be made active"
}
hide_bar
xdotool key ctrl+shift+d
within 60 shown_and_active "$bar" || fail "the shortcut did not bring the bar forward"
echo "shortcut: the bar is shown and active"

# --- A second start: with --autostart nothing changes; without it the bar comes forward. Both hand over and
# end with 0 (the time it took is printed; the time limit only guards against a hang).
second_start() {
  local start rc=0
  start=$(now)
  timeout 20 "$program" "$@" 2>>"$work/second.err" || rc=$?
  [ "$rc" -eq 0 ] || fail "a second start ($*) ended with $rc: $(cat "$work/second.err")"
  took=$(since "$start")
}
hide_bar
second_start --autostart
sleep 1
hidden "$bar" && active_is "$workspace" || fail "a second start with --autostart changed the windows"
echo "second start with --autostart: ended 0 after ${took}s, nothing changed"
second_start
within 60 shown_and_active "$bar" || fail "a second start did not bring the bar forward"
echo "second start: ended 0 after ${took}s, the bar is shown and active"
# One program per data folder, whatever the runtime folder: a start with another runtime folder, or with none,
# still hands over to the running program.
mkdir -m 0700 "$work/run-other"
hide_bar
XDG_RUNTIME_DIR=$work/run-other second_start
within 60 shown_and_active "$bar" || fail "a second start with another runtime folder did not bring the bar forward"
echo "second start with another runtime folder: ended 0 after ${took}s, the bar is shown and active"
hide_bar
(unset XDG_RUNTIME_DIR; second_start) || exit 1
within 60 shown_and_active "$bar" || fail "a second start without a runtime folder did not bring the bar forward"
echo "second start without a runtime folder: ended 0, the bar is shown and active"
answers || fail "tavik ended or no longer answers"

# --- The tray's quit item ends the program with exit code 0. The sanitizer build's shutdown and leak check take a
# moment, longer on a machine shared with other work: the wait only guards against a hang, and says whether the
# program still answered at its end.
click "$(item_id 3)" || fail "the tray's quit item could not be clicked"
start=$(now)
ended() { ! running "$pid"; }
if ! within 300 ended; then
  if answers; then fail "tavik still runs and answers 300 s after the tray's quit item"; fi
  fail "tavik is stuck in its exit: it no longer answers, and still runs 300 s after the tray's quit item"
fi
quit_took=$(since "$start")
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || fail "tavik ended with $rc after the tray's quit item"
# Nothing went wrong on the way, in the program or its web processes: no GTK, GDK, GLib or WebKit warning.
sleep 0.5
if grep -E '^\([^)]*\): (Gtk|Gdk|GLib|GLib-[A-Za-z]+|WebKit[A-Za-z]*)-(CRITICAL|WARNING) \*\*|X connection to .* broken' \
     "$work/stderr" >&2; then
  fail "tavik wrote the warnings above on its standard error"
fi
echo "tray quit: exit code 0 after ${quit_took}s"
