#!/usr/bin/env bash
# One run of bar_rest_bench.sh (inside with-keyring and with-display): the real program with the loopback model
# server, the energy saver off ("drawn") or on ("saver"). Each state of the bar, after 10 s of settling, for
# SECONDS (default 30): the CPU of `tavik` and of each of its web processes, with the load average, one JSON line
# per state into OUT:
#  - collapsed at start;
#  - open and idle (the global shortcut opens it with its request field focused; the pointer away);
#  - collapsed after a chat answer (asked from the focused field; the pointer away), noting whether it collapsed;
#  - collapsed after a finished document task (asked the same way).
#   bar_rest_run.sh TAVIK_PROGRAM VARIANT OUT WATCHER_PROGRAM
set -euo pipefail
program=$(realpath "$1")
variant=$2
out=$3
watcher=$4
here=$(cd "$(dirname "$0")" && pwd)
e2e=$here/../desktop/tests/e2e
seconds=${SECONDS_PER_STATE:-30}
saver=false
[ "$variant" = saver ] && saver=true

E2E_PRIVATE_HOME=1 source "$e2e/lib.sh"
source "$e2e/tray.sh"
e2e_introduced
script=$(e2e_ai_page_script "$here/bar_rest_page.js" "const saver = $saver;")
# The answers of the real-program test of the bar at rest: the chat answer, then the document task's text.
e2e_model_server "$e2e/bar_rest_model.json"
e2e_start "$program" "$watcher" "$script"
told() { grep '^tavik-test: note bar ' "$work/stderr" | tail -n 1 || true; }
away() { xdotool mousemove 10 700; }
# Whether the bar's latest note shows each of the given texts.
shows() { local text; for text in "$@"; do told | grep -qF -- "$text" || return 1; done; }

within 300 e2e_noted workspace '"connected":"Connected' || fail "the workspace page did not connect OpenAI"
within 120 e2e_noted bar "\"saver\":\"$saver\"" '"expanded":"false"' || fail "the bar did not show the setting: $(told)"

# measure STATE: 10 s of settling, then SECONDS of CPU of tavik and of each process it started.
measure() {
  sleep 10
  /usr/bin/python3 - "$pid" "$seconds" "$1" "$variant" "$(told)" >>"$out" <<'PY'
import json, os, sys, time
root, seconds, state, variant, told = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
ticks = os.sysconf("SC_CLK_TCK")
def stat(pid):
    try:
        text = open(f"/proc/{pid}/stat").read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text.rsplit(")", 1)[1].split()
    return name, int(fields[1]), (int(fields[11]) + int(fields[12])) / ticks
def processes():
    found = {root: stat(root)}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            seen = stat(int(entry))
            if seen and seen[1] == root:
                found[int(entry)] = seen
    return {pid: value for pid, value in found.items() if value}
load = lambda: open("/proc/loadavg").read().split()[0]
before, loads = processes(), [load()]
time.sleep(seconds)
after = processes()
loads.append(load())
cpu = {f"{before[pid][0]}[{pid}]": round(100 * (after[pid][2] - before[pid][2]) / seconds, 1) for pid in before if pid in after}
note = json.loads(told.split(" ", 3)[3]) if told else {}
print(json.dumps({"variant": variant, "state": state, "cpu": cpu, "load": loads, "bar": note}))
PY
}

away
measure collapsed-start

# Open by the shortcut (its field focused keeps it open), the pointer away.
e2e_note_mark
xdotool key ctrl+shift+d
within 120 e2e_noted bar '"expanded":"true"' '"width":300,"height":210}' || fail "the bar did not open: $(told)"
away
measure open-idle

# ask TEXT VIEW: asks in the bar from its focused field and waits for VIEW; then, with the pointer away, whether
# the island collapses within 20 s. The notes are looked at from before the question on: the island collapses
# 180 ms after the view shows, and a busy machine (the mascot's first frames drawn in software on the same two
# processors) can take longer than that to see the view, so the collapse may have been noted already by then.
ask() {
  e2e_note_mark
  xdotool key ctrl+shift+d
  within 120 shows '"expanded":"true"' '"focus":"composer"' || fail "the shortcut did not focus the field: $(told)"
  xdotool type --delay 40 "$1"
  xdotool key Return
  away
  within 300 e2e_noted bar "\"view\":\"$2\"" || fail "the bar did not show $2: $(told)"
  if within_exactly 20 e2e_noted bar "\"view\":\"$2\"" '"expanded":"false"'; then collapsed=true; else collapsed=false; fi
  echo "{\"variant\": \"$variant\", \"state\": \"collapse after $2\", \"collapsed\": $collapsed}" >>"$out"
}
ask "What do mitochondria do?" reply
measure collapsed-answer
ask "Erstelle eine Zusammenfassung als PDF über Photosynthese" result
measure collapsed-task
# Screenshots of the states (into ARTIFACTS when set): the pill after the task, then the result panel with the
# pointer over the island.
if [ -n "${ARTIFACTS:-}" ]; then
  mkdir -p "$ARTIFACTS"
  read -r screen_w _ < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
  x=$(((screen_w - 320) / 2))
  import -window root -crop "320x220+$x+0" "$ARTIFACTS/bar-rest-$variant-task-collapsed.png"
  xdotool mousemove $((x + 160)) 14
  within 60 shows '"expanded":"true"' '"width":300,"height":210}' || fail "the bar did not open over the pointer: $(told)"
  sleep 1
  import -window root -crop "320x220+$x+0" "$ARTIFACTS/bar-rest-$variant-task-open.png"
  away
fi
e2e_quit "$pid"
