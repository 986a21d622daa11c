#!/usr/bin/env bash
# Letters typed right after a click into a text field while its page is busy, in the real program, as a student
# types (a click, 0.3 s, then 20 letters at 120 ms): busy_keys_page.js keeps a page's main thread busy at the
# moment that matters. First the workspace's composer, whose page is held for two seconds from the first pointer
# move over it. Then the bar's request field, twice: the island opened by the pointer over the pill and by the
# global shortcut, the bar page held from the moment the island opens, while the harness moves down onto the
# field, clicks into it and types right after, as a student who knows where the field appears does before the busy
# page has drawn it. The harness hears of the opening through a note; when that came too late for the hold (the
# first key after it), the page holds longer and the same way is tried again. Every letter of every burst must
# arrive after what the field held, in order, the field must keep the focus (the island stays open), and each way
# must have had a burst that began while the page was held busy. The tray's quit item ends the program with exit
# code 0.
# Runs inside with-keyring and with-display.
#   busy_keys.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
watcher=$3
letters=abcdefghijklmnopqrst
bar_letters=zyxwvutsrqponmlkjihg

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
script=$(e2e_page_script "$page_script" "const letters = \"$letters\";" "const barLetters = \"$bar_letters\";")
e2e_start "$program" "$watcher" "$script"

find_window() { found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true); [ -n "$found" ]; }
# The value KEY of the page LABEL's latest note of STEP.
noted_value() { grep "^tavik-test: note $1 " "$work/stderr" | grep "\"step\":\"$2\"" | tail -n1 | cut -d' ' -f4- |
  /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)[sys.argv[1]])' "$3"; }
told() { grep '^tavik-test: note bar ' "$work/stderr" | tail -n 1 || true; }
# Moves onto the field, clicks, and types the letters right after, as a student does: one xdotool for all of it,
# as a process started on a busy machine can take longer than the page's hold.
burst() { xdotool mousemove --window "$1" "$2" "$3" click 1 sleep 0.3 type --delay 120 "$4"; }

within 60 e2e_noted workspace '"step":"composer"' || fail "the home's composer never showed"
within 60 find_window '^Tavik — (Arbeitsbereich|Workspace)$' || fail "no workspace window"
burst "$found" "$(noted_value workspace composer x)" "$(noted_value workspace composer y)" "$letters"

within 60 find_window '^Tavik — Avatar$' || fail "no visible bar window"
bar=$found
# Each way of opening the island: the page turns busy the moment it opens, and the student goes on into the field
# at once.
for way in pointer shortcut; do
  for attempt in 1 2 3; do
    at="\"way\":\"$way\",\"attempt\":$attempt"
    within 120 e2e_noted bar '"step":"ready"' "$at" || fail "the bar was not ready for the burst ($way, $attempt): $(told)"
    field_x=$(noted_value bar ready x)
    field_y=$(noted_value bar ready y)
    if [ "$way" = pointer ]; then xdotool mousemove --window "$bar" 160 14; else xdotool key ctrl+shift+d; fi
    within 60 e2e_noted bar '"step":"open"' "$at" || fail "the island did not open ($way, $attempt): $(told)"
    burst "$bar" "$field_x" "$field_y" "$bar_letters"
    within 120 e2e_noted bar '"step":"typed"' "$at" || fail "the bar did not take the letters ($way, $attempt): $(told)"
    # A burst that went wrong ends the bar's part (the results below say what went wrong).
    e2e_noted bar '"step":"typed"' "$at" '"more":true' || break 2
    # The pointer away and Escape: the field empties and the island collapses.
    xdotool mousemove 5 700
    xdotool key Escape
    e2e_noted bar '"step":"typed"' "$at" '"again":true' || break
  done
done
e2e_wait_for_pages "$pid"
grep '^tavik-test: result' "$work/stderr" >&2

/usr/bin/python3 - "$work/stderr" "$letters" "$bar_letters" <<'PY' || fail "letters typed into a busy page were lost"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
        results[label] = json.loads(payload)
letters, bar_letters = sys.argv[2], sys.argv[3]
ws = results["workspace"]
cases = [("the composer", ws, letters)]
cases += [(f"the bar's field (opened by the {burst['way']}, try {burst['attempt']})", burst, bar_letters)
          for burst in results["bar"]["bursts"]]
failed = []
if ws.get("heldBusy") is not True:
    failed.append("the composer: the letters did not come while the page was held busy")
for way in ("pointer", "shortcut"):
    tries = [burst for burst in results["bar"]["bursts"] if burst["way"] == way]
    if tries and not any(burst.get("typedWhileBusy") for burst in tries):
        holds = ", ".join(f"{burst['hold'] / 1000:g} s" for burst in tries)
        failed.append(f"the bar's field (opened by the {way}): the letters did not come while the page was held "
                      f"busy, in {len(tries)} tries held {holds}")
for name, found, typed in cases:
    # All the letters, in order, at one place in what the field held: after it while the page was busy (the press
    # came before the field was drawn), where the press put the caret when the page had drawn it by then.
    before = found["before"]
    if found["typed"] not in {before[:at] + typed + before[at:] for at in range(len(before) + 1)}:
        failed.append(f"{name} holds {found['typed']!r}, expected {typed!r} whole and in order in {before!r}")
    if not found["focused"]:
        failed.append(f"{name} lost the focus")
    if found.get("expanded", "true") != "true":
        failed.append(f"{name}: the island collapsed")
    print(f"{name}: {found['typed']!r}" + (f", began while held busy: {found['typedWhileBusy']}"
                                           if "typedWhileBusy" in found else ""), file=sys.stderr)
if failed:
    print("failed checks:", failed, file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "busy keys: every letter typed into the busy composer and the busy bar arrived in order; quit ends with 0"
