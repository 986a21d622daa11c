#!/usr/bin/env bash
# The settings page and the introduction in the real program on a German desktop, with the real keyring for the
# store key, in two starts. settings_onboarding_page.js (a test-build seam) drives the pages as a user would;
# whenever this script is to look at the desktop the page hands over by maximising the workspace, and this
# script restores it once it has looked (answering the page's questions, dialogs titled "Tavik", meanwhile).
#  first start: the workspace comes up by itself, in front, with the introduction (not in the bar); its language buttons re-title the
#    workspace in English and in German again; always on top off and on shows in the bar's _NET_WM_STATE;
#    autostart on and off writes and removes the XDG autostart entry; a shortcut that another program holds is
#    refused, a free one brings the bar forward and the old one no longer does; English from the settings
#    re-titles the workspace.
#  second start: the workspace stays hidden until it is asked for, no introduction, the workspace titled in English as stored; keeping content 30 days and both
#    clearings, each asked and answered yes, reach the stored workspace; "Open folder" hands the logs folder to
#    the desktop's folder handler (here a recorder of ours); German from the settings re-titles the workspace.
# Each start ends with the tray's quit item and exit code 0; screenshots go to ARTIFACTS.
#   settings_onboarding.sh TAVIK_PROGRAM PAGE_SCRIPT KEY_GRABBER WATCHER_PROGRAM ARTIFACTS
set -euo pipefail
program=$1
page_script=$2
grabber=$3
watcher=$4
artifacts=$5

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
# German by the language list, on a locale that this machine has (GTK warns about one it lacks).
export LANG=C.UTF-8 LANGUAGE=de_DE:de

# The workspace's title as xprop writes it (bytes beyond ASCII as octal escapes, whatever the locale).
title() { LC_ALL=C xprop -id "$workspace" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = //p'; }
german='"Tavik \342\200\224 Arbeitsbereich"'
english='"Tavik \342\200\224 Workspace"'
titled() { [ "$(title)" = "$1" ]; }
wm_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null || true; }
maximized() { wm_state "$workspace" | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
above() { wm_state "$bar" | grep -q _NET_WM_STATE_ABOVE; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
bar_forward() { viewable "$bar" && [ "$(xdotool getactivewindow 2>/dev/null)" = "$bar" ]; }
not() { ! "$@"; }

# The desktop's folder handler: a recorder of its arguments (in $work/opened).
e2e_recorder inode/directory
entry=$work/config/autostart/com.tavik.desktop.desktop

# Another program holds Ctrl+Alt+J, the shortcut the page tries first.
"$grabber" ctrl+alt+j >"$work/grabber.out" 2>&1 &
e2e_pids+=("$!")
within 60 e2e_has "$work/grabber.out" "key-grabber ready" || fail "the key grabber did not start: $(cat "$work/grabber.out")"
e2e_start_tray_host "$watcher"

# Starts the program with the page script of PHASE; leaves its pid in $pid and its windows in $bar, $workspace.
start() {
  phase=$1
  : >"$work/stderr"
  TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script" "const phase = \"$phase\";") "$program" 2>"$work/stderr" &
  pid=$!
  e2e_pids+=("$pid")
  bar=
  workspace=
  for _ in $(seq 1 1200); do
    e2e_running "$pid" || fail "tavik ended early"
    [ -n "$bar" ] || bar=$(xdotool search --name '^Tavik — Avatar$' 2>/dev/null | head -n1 || true)
    [ -n "$workspace" ] || workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' 2>/dev/null | head -n1 || true)
    [ -n "$bar" ] && [ -n "$workspace" ] && return 0
    sleep 0.1
  done
  fail "the windows were not found (bar '$bar', workspace '$workspace')"
}

# The page's questions: answered yes (Return; OK is the default), counted.
questions=0
answer() {
  local dialog=$1
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  xdotool key Return
  gone() { ! xdotool search --onlyvisible --name '^Tavik$' 2>/dev/null | grep -qx "$dialog"; }
  within 60 gone || fail "a question stayed after Return"
  questions=$((questions + 1))
}
# The page's mark in the window's top left corner: it has seen the window maximised.
marked() {
  import -window "$workspace" "$work/mark.png" 2>/dev/null &&
    [ "$(convert "$work/mark.png" -crop 1x1+19+19 +repage -format '%[hex:p{0,0}]' info:)" = FF00FF ]
}
# Waits until the page hands over for WHAT (the workspace maximised and the page's mark shown), answering its
# questions meanwhile.
await_look() {
  local what=$1 dialog
  for _ in $(seq 1 1800); do
    e2e_running "$pid" || fail "tavik ended early (waiting for: $what)"
    ! grep -q "tavik-test: script error" "$work/stderr" || fail "a page script failed (waiting for: $what)"
    ! grep -q "tavik-test: done" "$work/stderr" || fail "the pages ended without handing over for: $what"
    if maximized; then
      within 60 marked || fail "the page did not mark that it saw the window maximised for: $what"
      return 0
    fi
    dialog=$(xdotool search --onlyvisible --name '^Tavik$' 2>/dev/null | head -n1 || true)
    [ -z "$dialog" ] || answer "$dialog"
    sleep 0.1
  done
  fail "the page did not hand over for: $what"
}
# Gives the page back its turn.
end_look() {
  wmctrl -i -r "$workspace" -b remove,maximized_vert,maximized_horz
  within 60 not maximized || fail "the workspace could not be restored"
}
# A screenshot of the maximised workspace once its page fills it: the bottom right corner shows the page, not
# the window's own background (the theme's grey) where the page has not grown yet.
grey=F6F5F4
shoot() {
  local corner
  for _ in $(seq 1 50); do
    import -window "$workspace" "$artifacts/$1"
    corner=$(convert "$artifacts/$1" -gravity SouthEast -crop 1x1+4+4 +repage -format '%[hex:p{0,0}]' info:)
    [ "$(identify -format '%k' "$artifacts/$1")" -gt 1 ] && [ "$corner" != "$grey" ] && return 0
    sleep 0.2
  done
  fail "the screenshot $1 is blank or the page does not fill the window (corner $corner)"
}
expect_title() { within 60 titled "$1" || fail "$2: the workspace is titled $(title)"; }
expect_tray() { within 60 e2e_tray_item "$pid" "$1" >/dev/null || fail "$2: no tray item '$1'"; }
# The pages' results, once they are done, as one JSON object by label.
results() {
  within 60 e2e_has "$work/stderr" "tavik-test: done" || fail "the pages did not finish their script"
  ! grep -q "tavik-test: script error" "$work/stderr" || fail "a page script failed"
  python3 - "$work/stderr" <<'PY'
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line.strip()[len("tavik-test: result "):].partition(" ")
        results[label] = json.loads(payload)
print(json.dumps(results))
PY
}
# check RESULTS PHASE PYTHON: fails with the names of the failed checks; PYTHON sets `checks` from bar and ws.
check() {
  python3 - "$1" "$3" <<'PY' || fail "unexpected page results in the $2 start"
import json, sys
results = json.loads(sys.argv[1])
bar, ws = results["bar"], results["workspace"]
scope = {"bar": bar, "ws": ws}
exec(sys.argv[2], scope)
failed = [name for ok, name in scope["checks"] if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps(results, indent=1, ensure_ascii=False), file=sys.stderr)
    sys.exit(1)
PY
}

# ---- First start: the introduction, the desktop settings, English.
start first
in_front() { viewable "$workspace" && [ "$(xdotool getactivewindow 2>/dev/null)" = "$workspace" ]; }
within 120 in_front || fail "the first start did not bring the workspace forward"
await_look "German start"
expect_title "$german" "first start on a German desktop"
expect_tray "Tavik beenden" "first start on a German desktop"
shoot onboarding-de.png
end_look
await_look "English from the introduction"
expect_title "$english" "English chosen in the introduction"
expect_tray "Quit Tavik" "English chosen in the introduction"
end_look
await_look "German from the introduction"
expect_title "$german" "German chosen in the introduction"
end_look

await_look "not on top"
within 60 not above || fail "the bar is still kept above: $(wm_state "$bar")"
end_look
await_look "on top"
within 60 above || fail "the bar is not kept above: $(wm_state "$bar")"
shoot settings-de.png
end_look

await_look "autostart on"
within 60 test -f "$entry" || fail "the autostart entry was not written"
cp "$entry" "$work/entry"
grep -qx "Exec=$(readlink -f "$program") --autostart" "$work/entry" || { cat "$work/entry" >&2; fail "Exec= line of the autostart entry"; }
end_look
await_look "autostart off"
within 60 not test -e "$entry" || fail "the autostart entry was not removed"
end_look

await_look "new shortcut"
hide_bar() {
  wmctrl -i -c "$bar"
  within 60 hidden "$bar" || fail "the bar could not be hidden"
  xdotool windowactivate --sync "$workspace" >/dev/null 2>&1 || true
}
hide_bar
xdotool key ctrl+alt+k
within 60 bar_forward || fail "the new shortcut Ctrl+Alt+K did not bring the bar forward"
hide_bar
xdotool key ctrl+shift+d
# Nothing may happen here: a moment for the bar to come up if it (wrongly) would.
sleep 1.5
hidden "$bar" || fail "the old shortcut Ctrl+Shift+D still brings the bar forward"
xdotool key ctrl+alt+k
within 60 bar_forward || fail "the new shortcut did not bring the bar forward a second time"
end_look

await_look "English from the settings"
expect_title "$english" "English chosen in the settings"
end_look

first=$(results)
check "$first" first '
o, s = ws["onboarding"], ws["shortcut"]
checks = [
    (bar["onboarding"] is False, "no introduction in the bar"),
    (ws["shownWithIntroduction"] is True, "the workspace shown by itself with the introduction"),
    (o["shown"] is True and o["lang"] == "de", "introduction on the first start, in German"),
    (o["headings"] == ["Hi, ich bin Tavik!", "Hi, I\x27m Tavik!", "Hi, ich bin Tavik!",
                       "Mein Kopf ist schon eingebaut", "Ich wohne oben am Bildschirmrand", "Deine Sachen bleiben deine"],
     "introduction re-texted by its language buttons, walked to its end"),
    (o["buttons"][0] == "Los geht\u2019s" and o["buttons"][2:] == ["Verstanden", "Fertig \u2013 zeig mir Tavik"], "the steps\x27 buttons"),
    (ws["autostartNotices"] == ["Tavik startet jetzt mit dem Computer.", "Autostart ist aus."], "autostart notices"),
    (s["shown"] == "Strg + Umschalt + D", "stored shortcut shown in German"),
    ("belegt" in s["refusal"] and s["afterRefusal"] == "Strg + Umschalt + D"
     and s["storedAfterRefusal"] == "CommandOrControl+Shift+D", "held shortcut refused, the stored one kept"),
    (s["accepted"] == "Strg + Alt + K" and s["notice"] == "", "free shortcut accepted without a notice"),
    (ws["englishHeading"] == "Settings", "settings page in English"),
    (ws["seeded"] == 3, "record for the next start stored"),
    (ws["looks"] == ["German start", "English from the introduction", "German from the introduction", "not on top", "on top",
                     "autostart on", "autostart off", "new shortcut", "English from the settings"], "hand-overs"),
    (ws["steps"] == ["introduced", "always on top", "autostart", "shortcut", "English", "stored the next start\x27s record"], "steps"),
]'
e2e_quit "$pid"
if e2e_warnings "$work/stderr" >&2; then fail "the first start wrote the warnings above on its standard error"; fi
cp "$work/stderr" "$work/stderr-first"

# ---- Second start: no introduction, retention and clearing, the logs folder, German.
start second
await_look "English start"
expect_title "$english" "second start with English stored"
end_look
await_look "logs folder"
within 60 test -s "$work/opened" || fail "the folder handler was not started"
# GIO hands a local folder over as its path.
printf '%s/state/com.tavik.desktop/logs\n' "$work" | cmp -s - "$work/opened" || {
  echo "opened:" >&2; cat -A "$work/opened" >&2; fail "the folder handler did not get the logs folder"; }
shoot settings-en.png
end_look
await_look "German from the settings"
expect_title "$german" "German chosen in the settings"
expect_tray "Tavik beenden" "German chosen in the settings"
end_look
[ "$questions" -eq 3 ] || fail "$questions questions answered; expected 3 (keeping 30 days, history, everything)"

second=$(results)
check "$second" second '
everything = ["Alte Frage", "Alte Antwort", "Neue Frage"]
checks = [
    (bar["onboarding"] is False and ws["onboarding"] == {"shown": False, "lang": "en"}, "no introduction on the second start"),
    (ws["hiddenAtStart"] is True, "the workspace hidden until it was asked for"),
    (ws["before"] == {"messages": everything, "documents": ["Altes Ergebnis", "Neues Ergebnis", "Eigene Notizen"],
                      "resultIds": ["bbbbbbbb-0000-4000-8000-000000000001", "bbbbbbbb-0000-4000-8000-000000000002"], "days": 0},
     "stored record as left by the first start"),
    (ws["keepShown"] == "0" and ws["keepAfter"] == "30", "keeping content shown"),
    (ws["afterRetention"]["messages"] == ["Neue Frage"] and ws["afterRetention"]["documents"] == ["Neues Ergebnis", "Eigene Notizen"]
     and ws["afterRetention"]["days"] == 30, "30 days removed what is older"),
    (ws["afterHistory"] == {"messages": [], "documents": ["Eigene Notizen"], "resultIds": [], "days": 30},
     "history deleted: conversations and results, the own document kept"),
    (ws["historyNotice"] != "" and ws["everythingNotice"] != "", "clearing notices"),
    (ws["afterEverything"] == {"messages": [], "documents": [], "resultIds": [], "days": 30, "language": "en", "onboarded": True},
     "everything deleted, the settings kept"),
    (ws["germanHeading"] == "Einstellungen", "settings page in German"),
    (ws["looks"] == ["English start", "logs folder", "German from the settings"], "hand-overs"),
    (ws["steps"] == ["retention and clearing", "logs folder", "German"], "steps"),
]'
e2e_quit "$pid"
echo "settings and introduction: all checks passed in both starts; quit ends with 0"
