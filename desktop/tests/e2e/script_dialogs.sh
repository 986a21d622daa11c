#!/usr/bin/env bash
# The pages' questions in the real program (test build) on the virtual display: the save banner's "Reload"
# asks in a dialog of the program, titled "Tavik" (never the page's address or "JavaScript"), modal to the
# workspace window, with the buttons in the language of the native texts; cancelled, nothing changes;
# accepted, the stored state is loaded. A screenshot of the dialog goes to ARTIFACTS for a person to look at.
# The tray's quit item ends the program with exit code 0. Runs inside with-keyring and with-display.
#   script_dialogs.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script")
export TAVIK_TEST_PAGE_SCRIPT

dialog=
find_dialog() { dialog=$(xdotool search --onlyvisible --name '^Tavik$' 2>/dev/null | head -n1); [ -n "$dialog" ]; }
# The dialog with id $1 is gone (the page may already have asked again, in a new one).
gone() { ! xdotool search --onlyvisible --name '^Tavik$' 2>/dev/null | grep -qx "$1"; }

e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")

# Every managed window of the program, by the name it shows: none may name an address or "JavaScript".
check_titles() {
  local names
  names=$(wmctrl -lp | awk -v p="$pid" '$3 == p { $1 = $2 = $3 = $4 = ""; print }')
  grep -q 'Tavik' <<<"$names" || fail "no window of the program found: $(wmctrl -lp)"
  if grep -Eqi 'javascript|tavik://|localhost' <<<"$names"; then fail "window titles: $names"; fi
}

# 1: the question, cancelled.
# The first question comes once the program has started and loaded its pages.
within "$e2e_hang_guard" find_dialog || fail "no dialog titled 'Tavik' after Reload"
check_titles
workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$workspace" ] || fail "no workspace window"
transient=$(xprop -id "$dialog" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[ "$((transient))" = "$((workspace))" ] || fail "the dialog is not the workspace's (transient for '$transient')"
xprop -id "$dialog" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "the dialog is not modal: $(xprop -id "$dialog" _NET_WM_STATE)"
sleep 0.5  # painted
import -window "$dialog" "$artifacts/script-dialog.png"
import -window root "$artifacts/script-dialog-screen.png"
[ "$(identify -format '%k' "$artifacts/script-dialog.png")" -gt 1 ] || fail "the dialog's screenshot is blank"
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
xdotool key Escape
within 60 gone "$dialog" || fail "the dialog stayed after Escape"
first=$dialog

# 2: asked again, accepted with Return (OK is the default).
new_dialog() { find_dialog && [ "$dialog" != "$first" ]; }
within 60 new_dialog || fail "no dialog after the second Reload"
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
xdotool key Return
within 60 gone "$dialog" || fail "the dialog stayed after Return"

e2e_wait_for_pages "$pid"
result=$(sed -n 's/^tavik-test: result workspace //p' "$work/stderr")
python3 - "$result" <<'PY' || fail "unexpected page results: $result"
import json, sys
r = json.loads(sys.argv[1])
checks = [
    (r.get("afterCancel") == {"banner": True, "composer": "typed in this window"}, "cancelled: nothing changed"),
    (r.get("afterAccept") == {"banner": False, "composer": "saved by the other window"}, "accepted: the stored state loaded"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed:", failed, file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "script dialog: titled Tavik, modal to the workspace; cancel kept this window's version, OK loaded the stored one"
