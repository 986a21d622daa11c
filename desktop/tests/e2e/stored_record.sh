#!/usr/bin/env bash
# The stored workspace in the real program, with the real keyring for the store key, in three starts:
#  1. long pastes are refused with the notice and a typed draft is stored;
#  2. after a restart the record loads with that draft; the page then stores a record that cannot be read back;
#  3. after a restart the workspace backs the stored text up (the save dialog answered by the test seam; the
#     file must equal the stored text byte for byte), deletes everything after its question and saves again.
# Each start runs stored_record_page.js (a test-build seam) with its phase and ends with the tray's quit item
# and exit code 0; screenshots go to ARTIFACTS. Runs inside with-keyring and with-display.
#   stored_record.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
source "$(dirname "$0")/phases.sh"

# Starts the program with the page script of one phase and waits until the pages are done; leaves the pid in $pid.

e2e_start_tray_host "$watcher"
start_phase paste
paste=$(result_of paste)
check 'r["alerts"] == ["The text is too long (100,000 characters at most)."] * 2 and r["storedSources"] == 0 and r["steps"] == ["stored"]' \
  "$paste" "long pastes"
shoot stored-record-paste.png
stop_program

start_phase restart
restart=$(result_of restart)
check 'r["composer"] == "Kapitel 3" and not r["banner"] and r["steps"] == ["stored an unreadable record"]' "$restart" "restart"
stop_program

export TAVIK_TEST_DIALOG_ANSWER=$work/tavik-data.json
start_phase recover
python3 - "$work/stderr-recover" "$work/stored.json" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result workspace "):
        stored = json.loads(line[len("tavik-test: result workspace "):])["stored"]
        open(sys.argv[2], "wb").write(stored.encode("utf-8"))
PY
[ -f "$work/tavik-data.json" ] || fail "no backup was written"
cmp "$work/tavik-data.json" "$work/stored.json" || fail "the backup differs from the stored text"
recover=$(result_of recover)
check '"blocks" in r["loadNotice"] and r["backupNotice"] == "Your Tavik data was backed up." and r["clearNotice"] == "Everything deleted."
  and r["afterClear"] == {"status": "saved", "banner": False}
  and r["final"] == {"sources": 0, "draft": "wieder da", "status": "saved"}' "$recover" "recovery"
shoot stored-record-recovered.png
stop_program
echo "stored record: all checks passed; each quit ends with 0"
