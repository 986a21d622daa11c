# Ends the program under test as a user does: with the tray's quit item. Source it after `set -euo pipefail`,
# in a script that has $work, `fail` and a session bus (scripts/harness/with-keyring), and that started the
# tray host before the program:
#   e2e_start_tray_host WATCHER_PROGRAM   a status-notifier watcher of ours, as a desktop's tray host;
#   e2e_start PROGRAM WATCHER_PROGRAM PAGE_SCRIPT
#                                         starts the tray host, then PROGRAM with PAGE_SCRIPT as its page script
#                                         (TAVIK_TEST_PAGE_SCRIPT) and its standard error in $work/stderr; sets
#                                         pid (with lib.sh, its clean-up ends it);
#   e2e_answers PID                       true while PID runs and its event loop answers: its tray item answers a
#                                         call over the session bus within e2e_answer_wait seconds (a program
#                                         starved by other work answers late; one that left its event loop, such as
#                                         one stuck in its exit, never does);
#   e2e_quit PID                          clicks the quit item of PID's tray menu, waits for PID to end and
#                                         fails unless it ended with exit code 0 (so that the sanitizers' leak
#                                         check and any abort at shutdown fail the test).

# The pause of lib.sh's polls (without a process per pause), or sleep where lib.sh is not sourced.
declare -F e2e_pause >/dev/null || e2e_pause() { sleep "$1"; }
# lib.sh's e2e_running where it is not sourced: PID exists and is neither a zombie nor dead.
declare -F e2e_running >/dev/null || e2e_running() {
  local stat state
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  state=${stat##*) }
  state=${state%% *}
  [[ $state != [ZXx] ]]
}

# Each wait below only guards against a hang, as long as lib.sh's where that is sourced: on two processors shared
# with other work the tray host's start took longer than the 10 s it once had.
e2e_tray_wait=${e2e_hang_guard:-300}
# How long a call on the tray item may take before the program counts as not answering: long enough for a program
# that other work starves, and far below the hang guard.
e2e_answer_wait=60

e2e_tray_host_pid=
e2e_stop_tray_host() {
  if [ -n "$e2e_tray_host_pid" ]; then
    kill "$e2e_tray_host_pid" 2>/dev/null || true
    wait "$e2e_tray_host_pid" 2>/dev/null || true
    e2e_tray_host_pid=
  fi
}

e2e_start_tray_host() {
  "$1" >"$work/tray-host.out" 2>&1 &
  e2e_tray_host_pid=$!
  # With lib.sh, its clean-up ends the host; otherwise call e2e_stop_tray_host.
  if declare -p e2e_pids >/dev/null 2>&1; then e2e_pids+=("$e2e_tray_host_pid"); fi
  local deadline=$((SECONDS + e2e_tray_wait))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -q "watcher ready" "$work/tray-host.out" && return 0
    e2e_running "$e2e_tray_host_pid" || break
    e2e_pause 0.1
  done
  fail "the tray host did not start: $(cat "$work/tray-host.out")"
}

e2e_start() {
  e2e_start_tray_host "$2"
  : >"$work/stderr"
  TAVIK_TEST_PAGE_SCRIPT=$3 "$1" 2>"$work/stderr" &
  pid=$!
  if declare -p e2e_pids >/dev/null 2>&1; then e2e_pids+=("$pid"); fi
}

# The status-notifier item that PID registered with the tray host, as "CONNECTION ITEM_PATH"; nothing (and
# false) while there is none.
e2e_tray_address() {
  local pid=$1 connection item owner
  while read -r _ connection item; do
    owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
              --method org.freedesktop.DBus.GetConnectionUnixProcessID "$connection" 2>/dev/null |
            sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
    [ "$owner" = "$pid" ] || continue
    echo "$connection $item"
    return 0
  done < <(grep '^registered ' "$work/tray-host.out" 2>/dev/null || true)
  return 1
}

# The dbusmenu address of PID's tray menu, asked of the connection that registered its item with the tray host,
# as "CONNECTION MENU_PATH"; nothing (and false) while there is none. The item answers from the program's event
# loop.
e2e_tray_menu() {
  local address connection item menu timeout=${2:-25}
  address=$(e2e_tray_address "$1") || return 1
  read -r connection item <<<"$address"
  menu=$(gdbus call --session --timeout "$timeout" --dest "$connection" --object-path "$item" \
           --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu 2>/dev/null |
         sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
  [ -n "$menu" ] || return 1
  echo "$connection $menu"
}

e2e_answers() {
  e2e_running "$1" && e2e_tray_menu "$1" "$e2e_answer_wait" >/dev/null
}

# The dbusmenu address of the first item of PID's tray menu whose label is one of LABELS, as
# "CONNECTION MENU_PATH ITEM_ID"; nothing (and false) while there is none.
e2e_tray_item() {
  local pid=$1 address connection menu
  shift
  address=$(e2e_tray_menu "$pid") || return 1
  read -r connection menu <<<"$address"
  gdbus call --session --dest "$connection" --object-path "$menu" \
    --method com.canonical.dbusmenu.GetLayout 0 -- -1 "@as []" 2>/dev/null |
    python3 -c '
import re, sys
for item_id, label in re.findall(r"<\((\d+), \{[^}]*?\x27label\x27: <\x27([^\x27]*)\x27>", sys.stdin.read()):
    if label in sys.argv[3:]:
        print(sys.argv[1], sys.argv[2], item_id)
        sys.exit(0)
sys.exit(1)
' "$connection" "$menu" "$@"
}

# Clicks the item of PID's tray menu labelled with one of LABELS, once it is there.
e2e_tray_click() {
  local pid=$1 address="" deadline=$((SECONDS + e2e_tray_wait))
  while [ "$SECONDS" -lt "$deadline" ]; do
    address=$(e2e_tray_item "$@") && break
    e2e_running "$pid" || fail "tavik ended before its tray item was clicked"
    e2e_pause 0.1
  done
  shift
  [ -n "$address" ] || fail "no tray item '$*': $(cat "$work/tray-host.out")"
  local connection menu item
  read -r connection menu item <<<"$address"
  gdbus call --session --dest "$connection" --object-path "$menu" \
    --method com.canonical.dbusmenu.Event "$item" clicked '<int32 0>' 0 >/dev/null ||
    fail "the tray item '$*' could not be clicked"
}

e2e_quit() {
  local pid=$1 rc=0 deadline
  e2e_tray_click "$pid" "Quit Tavik" "Tavik beenden"
  # The sanitizer build's shutdown and leak check take a moment, longer on a machine shared with other work: the
  # wait only guards against a hang, and says whether the program still answered at its end.
  deadline=$((SECONDS + e2e_tray_wait))
  while [ "$SECONDS" -lt "$deadline" ]; do
    e2e_running "$pid" || break
    e2e_pause 0.1
  done
  if e2e_running "$pid"; then
    if e2e_answers "$pid"; then fail "tavik still runs and answers $e2e_tray_wait s after the tray's quit item"; fi
    fail "tavik is stuck in its exit: it no longer answers, and still runs $e2e_tray_wait s after the tray's quit item"
  fi
  wait "$pid" || rc=$?
  if declare -p e2e_pids >/dev/null 2>&1; then
    local kept=() p
    for p in "${e2e_pids[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
    e2e_pids=("${kept[@]}")
  fi
  [ "$rc" -eq 0 ] || fail "tavik ended with $rc after the tray's quit item"
}
