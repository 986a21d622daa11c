#!/usr/bin/env bash
# A save while another program of the user's (a sync or backup tool can) holds the lock beside the store files,
# in the real program with the real keyring for the store key, in two starts:
#  1. flock(1) holds store.lock from before the start; a typed draft is turned away after the
#     save's wait: the workspace says it is not saved yet and why, beside the composer too and with no notice over
#     it, and nothing is stored. The tray's quit item
#     then asks what would be lost instead of quitting; once the lock is let go the page's next try stores the
#     draft and the program quits by itself with exit code 0;
#  2. after a restart the record loads with that draft.
# Each start runs held_store_lock_page.js (a test-build seam) with its phase; screenshots go to ARTIFACTS.
# Runs inside with-keyring and with-display.
#   held_store_lock.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
source "$(dirname "$0")/phases.sh"
# A failure keeps what the program wrote, beside the screenshots.
e2e_keep_stderr=$artifacts/held-store-lock-stderr.txt
rm -f "$e2e_keep_stderr"

# The lock is held by a flock(1) of its own (-o: not by the command it waits on), as another program of the
# user's would hold it; it lets go once a line reaches $work/unlock. A descriptor of this script would be
# inherited by the program under test, which would then hold the lock itself.
data=$XDG_DATA_HOME/com.tavik.desktop
mkdir -p -m 700 "$data"
: >"$data/store.lock"
chmod 600 "$data/store.lock"
mkfifo "$work/unlock"
flock -x -o "$data/store.lock" head -n1 "$work/unlock" >/dev/null &
locker=$!
e2e_pids+=("$locker")
# The clean-up ends the waiting head too: ending flock alone would leave it behind, holding the test's output open,
# and the test runner would wait for that until its time-out instead of reporting a failure. flock starts head only
# once it holds the lock, so head is looked for until it is there (a single look right after the lock was seen
# held could come before it, on a busy machine).
locker_head=
head_started() { locker_head=$(pgrep -P "$locker" -x head) || { e2e_running "$locker" || fail "flock ended"; return 1; }; }
within "$e2e_hang_guard" head_started || fail "flock did not start head"
e2e_pids+=("$locker_head")
lock_held() { ! flock -n "$data/store.lock" true; }
lock_held || fail "flock did not take store.lock"

e2e_start_tray_host "$watcher"
start_phase held
held_result=$(result_of held)
check 'r["banner"] == "Not saved yet: another program is using Tavik'"'"'s files. Tavik keeps trying."
  and r["note"] == r["banner"] and r["notice"] == ""
  and r["status"] == "error" and r["stored"] is None' "$held_result" "the turned-away save"
shoot held-store-lock.png

# The quit waits: the program asks what would be lost and keeps running. A program that quits instead fails the
# wait as soon as it has ended, not after the hang guard.
e2e_tray_click "$pid" "Quit Tavik" "Tavik beenden"
question_shown() { xdotool search --onlyvisible --name '^Tavik$' >/dev/null 2>&1; }
question_or_end() { question_shown || ! e2e_running "$pid"; }
within "$e2e_hang_guard" question_or_end || fail "no question after the tray's quit item"
e2e_answers "$pid" || fail "tavik quit with the draft unsaved (it no longer answers)"
question_shown || fail "no question after the tray's quit item"
import -window "$(xdotool search --onlyvisible --name '^Tavik$' | head -n1)" "$artifacts/held-store-lock-question.png" ||
  true

# Let go: the page's next try lands and the program ends on its own.
echo >"$work/unlock"
wait "$locker"
ended() { ! e2e_running "$pid"; }
within "$e2e_hang_guard" ended || fail "tavik still runs $e2e_hang_guard s after the lock was let go"
rc=0
wait "$pid" || rc=$?
# Out of the clean-up's list, exactly that entry (a substitution would cut its digits out of other entries too).
kept=()
for p in "${e2e_pids[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
e2e_pids=("${kept[@]}")
[ "$rc" -eq 0 ] || fail "tavik ended with $rc after storing the draft"
if e2e_warnings "$work/stderr" >&2; then fail "the program wrote the warnings above on its standard error"; fi

start_phase restart
restart=$(result_of restart)
check 'r["composer"] == "trotz Sperre" and r["stored"] == "trotz Sperre" and not r["banner"]' "$restart" "restart"
stop_program
echo "held store lock: all checks passed; the draft was stored once the lock was let go"
