#!/usr/bin/env bash
# The Windows host under wine against the real Linux tavik: tavik starts its bridge (listener, key in the
# keyring, native-bridge.json); a Windows test tool places that descriptor in the wine prefix's data folder and
# the key in wine's credential manager; bridge_client.py then starts tavik_native_host.exe under wine as a
# browser starts it, and the host delivers the capture and writes exactly {"ok":true} after the length.
# Runs inside with-keyring and with-display.
#   windows_host.sh TAVIK_PROGRAM WINDOWS_BUILD WATCHER_PROGRAM
set -euo pipefail
program=$1
windows_build=$(realpath "$2")
watcher=$3

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
source "$(dirname "$0")/phases.sh"
client=$(realpath "$(dirname "$0")/bridge_client.py")
root=$(realpath "$(dirname "$0")/../../..")
origin=chrome-extension://fkbmjgoahpidnlcefkbmjgoahpidnlce/
data=$work/data/com.tavik.desktop

/usr/bin/python3 "$client" message workspace "$work/workspace.msg"
e2e_start_tray_host "$watcher"
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
published() {
  e2e_running "$pid" || fail "tavik ended early"
  [ -s "$data/native-bridge.json" ] &&
    secret-tool lookup service com.tavik.desktop account native-bridge-key >/dev/null 2>&1
}
within 300 published || fail "tavik did not publish its bridge"

# One wine prefix for the tool and the host. The key goes over standard input, never on a command line.
cat >"$work/in-wine.sh" <<'SH'
set -euo pipefail
secret-tool lookup service com.tavik.desktop account native-bridge-key |
  wine "$1/native_host/tests/tavik_place_bridge_files.exe" "$(winepath -w "$2")"
# The program's windows may still be loading: a capture is only acknowledged once a window takes it.
for attempt in 1 2 3 4 5 6; do
  r=$(/usr/bin/python3 "$3" host "$4" wine "$1/native_host/tavik_native_host.exe" "$5")
  case "$r" in *'"exit": 0'*) break ;; esac
  sleep 2
done
printf '%s\n' "$r"
SH
r=$("$root/scripts/harness/with-wine" --template "$windows_build/wine-template" --timeout 240 --shell \
      bash "$work/in-wine.sh" "$windows_build" "$data/native-bridge.json" "$client" "$work/workspace.msg" "$origin")
check "r['exit'] == 0 and r['written'] == 15 and r['reply'] == '{\"ok\":true}'" "$r" "delivery by the Windows host"
check "r['consumed'] == $(stat -c %s "$work/workspace.msg")" "$r" "the message read whole"
echo "windows host: delivered to the Linux program, reply {\"ok\":true}" >&2
stop_program
