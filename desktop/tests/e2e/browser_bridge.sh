#!/usr/bin/env bash
# The browser bridge between the real programs: bridge_client.py speaks native messaging to tavik_native_host,
# which hands the capture to the running tavik. A capture reaches the workspace while it is shown and the bar
# while it is hidden, each listed or stored as a source, and the host writes exactly {"ok":true} after the
# length and ends with 0. A key that another start put in the keyring is taken by the running program. Refused:
# a host clock 60 s off (faketime), a wrong origin (nothing written, standard input untouched), a message of
# 1,048,577 bytes (nothing written, its body unread), a replayed and a stale frame of the script's own client
# and one under a key of its own (closed without a reply), and once the program ended, the host finds it not
# running. A start where the system cannot tell the owners of connections keeps the bridge closed, says why in
# the settings and the bar and through the host; a start without the keyring reports the bridge unavailable.
# Runs inside with-keyring and with-display.
#   browser_bridge.sh TAVIK_PROGRAM NATIVE_HOST PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
host=$2
page_script=$3
watcher=$4

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
source "$(dirname "$0")/phases.sh"
client() { /usr/bin/python3 "$(dirname "$0")/bridge_client.py" "$@"; }
origin=chrome-extension://fkbmjgoahpidnlcefkbmjgoahpidnlce/
data=$work/data/com.tavik.desktop
lookup_key() { secret-tool lookup service com.tavik.desktop account native-bridge-key; }
# replace_key TEXT: the bridge key in the keyring becomes TEXT (the only item for its service and account).
replace_key() {
  secret-tool clear service com.tavik.desktop account native-bridge-key
  printf %s "$1" | secret-tool store --label="com.tavik.desktop native-bridge-key" service com.tavik.desktop \
    account native-bridge-key
}
refused_with() {
  # The host's outcome: a reply with CODE and exit code 1.
  check "r['exit'] == 1 and r['reply'] is not None and json.loads(r['reply'])['ok'] is False
         and json.loads(r['reply'])['error']['code'] == '$1'" "$2" "$3"
}

for name in workspace bar; do client message "$name" "$work/$name.msg"; done
client oversize "$work/oversize.msg"

e2e_start_tray_host "$watcher"
script=$(e2e_page_script "$page_script" 'const phase = "deliver";')
TAVIK_TEST_PAGE_SCRIPT=$script "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
workspace=
maximised() { xprop -id "$workspace" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
viewable() { grep -q 'Map State: IsViewable' <<<"$(xwininfo -id "$workspace" 2>/dev/null)"; }
listening() {
  e2e_running "$pid" || fail "tavik ended early"
  [ -n "$workspace" ] || workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' 2>/dev/null | head -n1 || true)
  [ -n "$workspace" ] && viewable && maximised
}
within 300 listening || fail "the workspace never signalled that it listens"
echo "browser bridge: the workspace is shown and listens" >&2

# The workspace is shown: the capture goes there.
r=$(client host "$work/workspace.msg" "$host" "$origin")
check "r == {'exit': 0, 'written': 15, 'reply': '{\"ok\":true}', 'consumed': r['consumed']}" "$r" "delivery to the workspace"
check "r['consumed'] == $(stat -c %s "$work/workspace.msg")" "$r" "the message read whole"

# Code not ours: a fresh frame is acknowledged under the key secret-tool reads; the same frame again, a frame
# sent 60 s ago and one under a key that is neither the program's nor the keyring's are closed without a byte of
# reply.
r=$(client wire "$data")
check "r['ack'] == {'request_id': r['request_id'], 'ok': True} and r['ack_length_matches']" "$r" "the wire client's Ack"
check "r['replay'] == 0 and r['stale'] == 0 and r['foreign'] == 0" "$r" "replayed, stale or foreign-key frame answered"

# Another key in the keyring, as a start of the program on another data folder leaves it: the host seals with
# that key, and the running program takes it (and the earlier one again once it is back).
key=$(lookup_key)
[ -n "$key" ] || fail "no bridge key in the keyring"
replace_key "$(head -c 32 /dev/urandom | base64 -w0)"
r=$(client host "$work/workspace.msg" "$host" "$origin")
replace_key "$key"
check "r['exit'] == 0 and r['reply'] == '{\"ok\":true}'" "$r" "delivery under a key another start stored"

# The host's clock 60 s off either way. The sanitizer run-time may not come first in the test build then.
for offset in -60s +60s; do
  r=$(ASAN_OPTIONS="verify_asan_link_order=0:${ASAN_OPTIONS:-}" client host "$work/workspace.msg" \
        faketime -f "$offset" "$host" "$origin")
  refused_with BROWSER_CAPTURE_INVALID "$r" "a request from a clock $offset off"
done

# Refused before anything is read past what decides it, and before a byte is written.
for case in "wrong-origin chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/ workspace 0" \
            "no-final-slash ${origin%/} workspace 0" "oversize $origin oversize 4"; do
  read -r name argument message consumed <<<"$case"
  r=$(client host "$work/$message.msg" "$host" "$argument")
  check "r == {'exit': 1, 'written': 0, 'reply': None, 'consumed': $consumed}" "$r" "refusal $name"
done

echo "browser bridge: delivered to the workspace, refusals checked" >&2

# Done with the shown workspace: it checks its sources and hides itself; the next capture goes to the bar.
wmctrl -i -r "$workspace" -b remove,maximized_vert,maximized_horz
within 300 eval '! viewable' || fail "the workspace did not hide itself"
r=$(client host "$work/bar.msg" "$host" "$origin")
check "r['exit'] == 0 and r['reply'] == '{\"ok\":true}'" "$r" "delivery to the bar"

e2e_wait_for_pages "$pid"
cp "$work/stderr" "$work/stderr-deliver"
results=$(python3 - "$work/stderr" <<'PY'
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line.strip()[len("tavik-test: result "):].partition(" ")
        results[label] = json.loads(payload)
print(json.dumps(results))
PY
)
sent() { printf "json.loads(r'''%s''')" "$(client capture "$1")"; }
check "r['workspace']['captures'] == [$(sent workspace), $(sent wire), $(sent workspace)]
       and r['workspace']['capturesWhileShown'] == 3
       and r['bar']['captures'] == [$(sent bar)]" "$results" "what each page heard"
check "all(c['title'] in r['workspace']['listed'] for c in r['workspace']['captures'])" "$results" \
  "the workspace lists the captures"
check "r['bar']['captures'][0]['title'] in r['bar']['stored']" "$results" "the bar's capture stored"
stop_program

# The program ended: its descriptor names a port nobody listens on.
[ -f "$data/native-bridge.json" ] || fail "no native-bridge.json"
r=$(client host "$work/workspace.msg" "$host" "$origin")
refused_with APP_NOT_RUNNING "$r" "the host without the program"

# A start where the system cannot tell who owns a loopback connection (the test build's stand-in for a kernel
# without socket diagnostics): the bridge stays closed, the descriptor of the run before is replaced by one that
# says why, the host answers with that reason and connects nowhere, and the settings and the bar's status show it.
# (The introduced user's record, so that the workspace opens its settings without the introduction over them.)
rm -f "$data/workspace.enc"
e2e_introduced
export TAVIK_TEST_NO_PEER_LOOKUP=1
start_phase closed
unset TAVIK_TEST_NO_PEER_LOOKUP
peer_check='Die lokale Browser-Verbindung bleibt geschlossen: Das System gibt nicht an, welchem Benutzer eine Verbindung gehört (die Socket-Diagnose des Kernels fehlt).'
check "r == {'version': 1, 'port': 0, 'closed': 'BRIDGE_PEER_CHECK'}" "$(cat "$data/native-bridge.json")" \
  "the descriptor of a start whose bridge stayed closed"
r=$(client host "$work/workspace.msg" "$host" "$origin")
refused_with BRIDGE_PEER_CHECK "$r" "the host while the bridge is closed"
check "json.loads(r['reply'])['error']['message'] == '$peer_check'" "$r" "the host's reason"
closed=$(python3 - "$work/stderr-closed" <<'PY'
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line.strip()[len("tavik-test: result "):].partition(" ")
        results[label] = json.loads(payload)
print(json.dumps(results))
PY
)
check "r['workspace']['capabilities']['browser'] is False
       and r['workspace']['capabilities']['browserError'] == '$peer_check'
       and '$peer_check' in r['workspace']['settingsRow']
       and ('Browser-Verbindung' in r['workspace']['settingsRow'] or 'Browser connection' in r['workspace']['settingsRow'])
       and r['bar']['status'] in ('Browser getrennt', 'Browser cut off')
       and r['bar']['statusTitle'] == '$peer_check'" \
  "$closed" "what the windows show of the closed bridge"
stop_program
echo "browser bridge: the closed bridge is named" >&2

# A start without the keyring: on a session bus of its own that offers no Secret Service (a locked keyring would
# ask for its password instead), no key can be stored, so the bridge does not start and the program says why.
e2e_stop_tray_host
cat >"$work/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus-address" 2>/dev/null &
e2e_pids+=("$!")
within 60 test -s "$work/bus-address" || fail "the second session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1
e2e_start_tray_host "$watcher"
start_phase started
check "r['capabilities']['browser'] is False and r['capabilities']['browserError'] ==
       'Der geschützte System-Schlüsselspeicher ist nicht verfügbar. Inhalte werden nicht unverschlüsselt gespeichert.'" \
  "$(result_of started)" "capabilities without the keyring"
stop_program
echo "browser bridge: all checks passed"
