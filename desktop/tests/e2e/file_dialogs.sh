#!/usr/bin/env bash
# The real open dialog of the real program, answered as a user does: Ctrl+L, the path typed, Return. While the
# dialog is open the workspace behind it still shows its page (a screenshot of the workspace window, checked
# by painted.py, goes to ARTIFACTS); the chosen file reaches the page; and the program writes no GTK warning
# over it all (lib.sh checks its standard error at the end). The workspace page runs file_dialogs_page.js (a
# test-build seam); the tray's quit item ends the program with exit code 0. Runs inside with-keyring and
# with-display.
#   file_dialogs.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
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
unset TAVIK_TEST_DIALOG_ANSWER
mkdir "$work/docs"
chosen=$work/docs/Notiz.txt
printf 'Eine Notiz\n' >"$chosen"
dialog_title='^(Choose context for Tavik|Kontext für Tavik auswählen)$'
dialog_shown() { xdotool search --onlyvisible --name "$dialog_title" >/dev/null 2>&1; }
dialog_gone() { ! dialog_shown; }

e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
within 60 e2e_noted workspace '"opening the dialog"' || fail "the workspace did not get ready for the dialog"
within 60 dialog_shown || fail "the open dialog was not shown"
dialog=$(xdotool search --onlyvisible --name "$dialog_title" | head -n1)
workspace=$(xdotool search --onlyvisible --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1)
[ -n "$workspace" ] || fail "the workspace was not shown"

# Behind the open dialog the workspace keeps its page: its window's own picture shows the painted layout.
problem=
painted=0
for _ in $(seq 1 50); do
  dialog_shown || fail "the dialog closed before the workspace behind it was looked at"
  import -window "$workspace" "$artifacts/file-dialog-workspace.png"
  problem=$(/usr/bin/python3 "$(dirname "$0")/painted.py" workspace "$artifacts/file-dialog-workspace.png") &&
    { painted=1; break; }
  sleep 0.2
done
[ "$painted" = 1 ] || fail "the workspace behind the open dialog does not show its page: $problem"

# Ctrl+L opens the location field; once the path is typed, Return chooses the file. The path completion can
# take a Return, so Return is pressed again while the dialog stays open.
xdotool windowactivate --sync "$dialog"
xdotool key ctrl+l
xdotool type --delay 20 "$chosen"
for _ in $(seq 1 100); do
  xdotool key Return
  within_exactly 3 dialog_gone && break
done
if ! dialog_gone; then
  import -window "$dialog" "$artifacts/file-dialog-left-open.png" || true
  fail "the open dialog did not close (its picture: $artifacts/file-dialog-left-open.png)"
fi
e2e_wait_for_pages "$pid"
grep -q '^tavik-test: result workspace .*"picked":\["Notiz.txt"\]' "$work/stderr" ||
  fail "the page did not get the chosen file"
e2e_quit "$pid"
echo "file dialogs: all checks passed"
