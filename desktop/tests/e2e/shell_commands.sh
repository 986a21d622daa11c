#!/usr/bin/env bash
# The shell commands in the real program on a German desktop: configure switches the workspace title to
# English together with the tray items and drops the sign-in of another project (both pages are told),
# set_autostart writes and removes the XDG autostart entry, and open_external hands exactly the checked
# address to the desktop's https handler, here a script of ours that records its arguments. The harness tells
# the workspace's page when it may go on by maximising the workspace (the bar ready, German title and tray read)
# and restoring it (autostart entry copied). The tray's quit item ends the program with exit code 0. Runs
# inside with-keyring and with-display.
#   shell_commands.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
watcher=$3

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
# German by the language list, on a locale that this machine has (GTK warns about one it lacks).
export LANG=C.UTF-8 LANGUAGE=de_DE:de
TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script")
export TAVIK_TEST_PAGE_SCRIPT
# The titles of all windows, as xprop writes them (bytes beyond ASCII as octal escapes, whatever the locale).
titles() {
  local w
  for w in $(xwininfo -root -tree 2>/dev/null | awk '/^ *0x/ {print $1}'); do
    LC_ALL=C xprop -id "$w" -notype _NET_WM_NAME 2>/dev/null || true
  done
}
# The tray menu's labels as the status-notifier item publishes them (dbusmenu on the session bus). Only the
# connection that registered the item serves the menu: another of the program's connections lets a call run into
# D-Bus's 25 s limit.
tray_layout() {
  local address connection menu
  address=$(e2e_tray_menu "$pid") || return 0
  read -r connection menu <<<"$address"
  gdbus call --session --dest "$connection" --object-path "$menu" \
    --method com.canonical.dbusmenu.GetLayout 0 -- -1 "@as []" 2>/dev/null || true
}
german='"Tavik \342\200\224 Arbeitsbereich"'
english='"Tavik \342\200\224 Workspace"'

# The desktop's default https handler: a recorder of its arguments (in $work/opened).
e2e_recorder x-scheme-handler/https

# maximized WINDOW on|off: the workspace's maximised state, set through the window manager.
maximized() {
  local change=add
  [ "$2" = on ] || change=remove
  wmctrl -i -r "$1" -b "$change,maximized_vert,maximized_horz"
}
viewable() { grep -q 'Map State: IsViewable' <<<"$(xwininfo -id "$1" 2>/dev/null)"; }

entry=$work/config/autostart/com.tavik.desktop.desktop
e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
saw_german=no
workspace=
for _ in $(seq 1 1800); do
  e2e_has "$work/stderr" "tavik-test: done" && break
  e2e_running "$pid" || fail "tavik ended early"
  [ -n "$workspace" ] || workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' 2>/dev/null | head -n1 || true)
  if [ $saw_german = no ] && [ -n "$workspace" ] && e2e_has "$work/stderr" 'tavik-test: note bar "bar ready"' &&
     viewable "$workspace" && titles | grep -qF "$german"; then
    tray_layout >"$work/tray-before"
    # gdbus may escape the umlauts outside a UTF-8 locale: the ASCII parts are compared.
    if grep -qF "'Tavik-Leiste " "$work/tray-before" && grep -qF "'Arbeitsbereich " "$work/tray-before" &&
       grep -qF "'Tavik beenden'" "$work/tray-before"; then
      saw_german=yes
      maximized "$workspace" on
    fi
  fi
  if [ -f "$entry" ] && [ ! -f "$work/entry" ]; then
    cp "$entry" "$work/entry"
    maximized "$workspace" off
  fi
  sleep 0.1
done
grep -q "tavik-test: done" "$work/stderr" || fail "the pages did not finish their script"
! grep -q "tavik-test: script error" "$work/stderr" || fail "a page script failed"

[ $saw_german = yes ] || fail "the workspace was never titled 'Tavik — Arbeitsbereich' with the German tray items"
titles | grep -qF "$english" || { titles >&2; fail "no window titled 'Tavik — Workspace'"; }
! titles | grep -qF "$german" || fail "a German title is left"
tray_layout >"$work/tray-after"
for item in "Open Tavik bar" "Open workspace" "Quit Tavik"; do
  grep -qF "'$item'" "$work/tray-after" || { cat "$work/tray-after" >&2; fail "tray item '$item' after"; }
done

[ -f "$work/entry" ] || fail "the autostart entry was never written"
grep -qx "Exec=$(readlink -f "$program") --autostart" "$work/entry" || { cat "$work/entry" >&2; fail "Exec= line"; }
[ ! -e "$entry" ] || fail "the autostart entry was not removed"
[ ! -e "$work/data/com.tavik.desktop/session.enc" ] || fail "the other project's session.enc is still there"

within 60 test -f "$work/opened" || fail "the https handler was not started"
printf 'HTTPS://example.com/a%%20b?q=1&r=$(id)#frag\n' | cmp -s - "$work/opened" || {
  echo "opened:" >&2; cat -A "$work/opened" >&2; fail "the handler did not get exactly the checked address"; }

python3 - "$work/stderr" <<'PY' || fail "unexpected answers"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line.strip()[len("tavik-test: result "):].partition(" ")
        results[label] = json.loads(payload)
bar, ws = results["bar"], results["workspace"]
c = ws["calls"]
https_required = {"ok": False, "error": {"code": "HTTPS_REQUIRED",
                  "message": "Konfiguriere eine öffentliche HTTPS-Adresse ohne Zugangsdaten, Query oder Fragment."}}
checks = [
    (c["configureA"] == {"ok": True, "value": None}, "configure A"),
    (c["setSession"]["ok"] and c["sessionA"] == {"ok": True, "value": "{\"access_token\":\"t\"}"}, "session of A stored"),
    (c["appInfoBefore"]["value"]["locale"] == "de" and c["appInfoBefore"]["value"]["os"] == "linux", "German before"),
    (c["configureEn"] == {"ok": True, "value": None}, "configure en with B"),
    (c["sessionB"] == {"ok": True, "value": None}, "no session for B"),
    (c["appInfoAfter"]["value"]["locale"] == "en", "English after"),
    (ws["events"] == bar["events"] and ws["events"][-1] == {"windowLabel": "workspace"}, "both pages told"),
    (c["autostartOn"]["ok"] and c["capabilitiesOn"]["value"]["autostart"] is True, "autostart on"),
    (c["autostartOff"]["ok"] and c["capabilitiesOff"]["value"]["autostart"] is False, "autostart off"),
    (c["capabilitiesOn"]["value"]["platform"] == "linux", "platform"),
    # The browser bridge started with the keyring at hand.
    (c["capabilitiesOn"]["value"]["browser"] is True and c["capabilitiesOn"]["value"]["browserError"] is None,
     "browser bridge running"),
    # The virtual display has Composite: window capture is offered.
    (c["capabilitiesOn"]["value"]["capture"]["available"] is True
     and c["capabilitiesOn"]["value"]["capture"]["error"] is None, "capture available"),
    (c["openTab"] == https_required and c["openHttp"] == https_required, "refused addresses"),
    (c["open"] == {"ok": True, "value": None}, "opened"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps(results, indent=1), file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "shell commands: all checks passed; quit ends with 0"
