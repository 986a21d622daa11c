#!/usr/bin/env bash
# An update of the real program from its install root, with the real keyring for the store key:
#   ROOT/versions/1.1.1/ holds the test build of tavik, ROOT/current links to it, and the program starts as
#   ROOT/current/tavik. A release 1.2.0 (a tar.gz of the same programs) is signed with a key pair that minisign
#   makes for this run (prehashed, trusted comment "version:1.2.0") and served by update_server.py behind a
#   test CA; the test build reads its updater section (our endpoint and that key) from the environment.
# The page script (update_page.js) stores a draft, checks for updates in the settings page and installs; the
# program must then run from ROOT/versions/1.2.0 (the same process: /proc/PID/exe), with `current` moved there,
# the stored workspace file exactly as it was when the release was fetched, the draft shown again, and an autostart
# entry switched on there naming ROOT/current/tavik. It ends
# with the tray's quit item and exit code 0. Runs inside with-keyring and with-display.
#   update.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
built=$1
page_script=$2
watcher=$3

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"

# The install root, as the build's install step lays it out.
root=$work/root
mkdir -p "$root/versions/1.1.1"
cp "$built" "$(dirname "$built")/tavik-message-box" "$root/versions/1.1.1/"
ln -s versions/1.1.1 "$root/current"

# The release: the same programs packed and signed.
release=$work/release
mkdir -p "$release/content"
cp "$built" "$(dirname "$built")/tavik-message-box" "$release/content/"
tar -C "$release/content" -czf "$release/tavik-1.2.0.tar.gz" tavik tavik-message-box
minisign -G -W -p "$release/key.pub" -s "$release/key.sec" >/dev/null
minisign -S -s "$release/key.sec" -m "$release/tavik-1.2.0.tar.gz" -t "version:1.2.0" >/dev/null
python3 - "$release" <<'PY'
import base64, json, sys
folder = sys.argv[1]
signature = base64.b64encode(open(folder + "/tavik-1.2.0.tar.gz.minisig", "rb").read()).decode()
json.dump({"version": "1.2.0", "url": "https://updates.tavik.app/files/tavik-1.2.0.tar.gz", "signature": signature,
           "notes": "Schneller", "date": "2026-12-14T03:00:00Z"}, open(folder + "/description.json", "w"))
pubkey = base64.b64encode(open(folder + "/key.pub", "rb").read()).decode()
json.dump({"endpoints": ["https://updates.tavik.app/update/{{target}}/{{arch}}/{{current_version}}"],
           "pubkey": pubkey, "requireSignedVersion": True}, open(folder + "/section.json", "w"))
PY

# The update service behind a test CA whose certificate names updates.tavik.app.
tls=$work/tls
mkdir -p "$tls"
(
  cd "$tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj '/CN=Tavik Update Test CA' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
    -subj /CN=updates.tavik.app
  printf 'subjectAltName=DNS:updates.tavik.app\n' >ext.cnf
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
) 2>/dev/null || fail "the test certificates could not be made"
workspace_file=$XDG_DATA_HOME/com.tavik.desktop/workspace.enc
python3 "$(dirname "$0")/update_server.py" "$release/description.json" "$release/tavik-1.2.0.tar.gz" \
  "$tls/server.pem" "$tls/server.key" "$work/update-port" "$workspace_file" "$work/workspace-at-fetch.enc" \
  2>"$work/update-server.stderr" &
e2e_pids+=("$!")
within 60 test -s "$work/update-port" || fail "the update service did not start: $(cat "$work/update-server.stderr")"
export TAVIK_TEST_CONNECT_TO="updates.tavik.app:443:$(cat "$work/update-port")" TAVIK_TEST_CA_FILE=$tls/ca.pem
export TAVIK_TEST_UPDATER_SECTION=$(cat "$release/section.json")

e2e_start_tray_host "$watcher"
script=$(e2e_page_script "$page_script")
: >"$work/stderr"
TAVIK_TEST_PAGE_SCRIPT=$script "$root/current/tavik" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
# The pages finish only in the restarted program: after the download, the unpacking and a second start.
for _ in $(seq 1 5500); do
  grep -q "tavik-test: done" "$work/stderr" && break
  e2e_running "$pid" || fail "tavik ended during the update"
  sleep 0.1
done
grep -q "tavik-test: done" "$work/stderr" || fail "the restarted program's pages did not finish their script"
! grep -q "tavik-test: script error" "$work/stderr" || fail "a page script failed"

[ "$(readlink "/proc/$pid/exe")" = "$root/versions/1.2.0/tavik" ] ||
  fail "the program does not run from the new version: $(readlink "/proc/$pid/exe")"
[ "$(readlink "$root/current")" = versions/1.2.0 ] || fail "current does not link to the new version"
cmp "$root/versions/1.2.0/tavik" "$built" || fail "the installed program differs from the release's"
[ -x "$root/versions/1.2.0/tavik" ] || fail "the installed program is not executable"
[ -f "$root/versions/1.1.1/tavik" ] || fail "the old version was removed"
grep -qx /files/tavik-1.2.0.tar.gz "$work/requests.log" || fail "the release was not fetched"
[ "$(grep -c '^/update/linux/x86_64/1.1.1$' "$work/requests.log")" -eq 2 ] || fail "not one check before and one after"
cmp "$workspace_file" "$work/workspace-at-fetch.enc" || fail "the stored workspace changed over the update"
# The autostart entry switched on by the new version names the `current` link: after the next update, log-on
# starts that one, not the version that wrote the entry.
entry=$XDG_CONFIG_HOME/autostart/com.tavik.desktop.desktop
[ -f "$entry" ] || fail "the autostart entry was not written"
grep -qx "Exec=$root/current/tavik --autostart" "$entry" || { cat "$entry" >&2; fail "the autostart entry's Exec= line"; }

result=$(python3 - "$work/stderr" <<'PY'
import sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result workspace "):
        print(line[len("tavik-test: result workspace "):].strip())
PY
)
python3 -c '
import json, sys
r = json.loads(sys.argv[1])
ok = (r["draft"] == "Vor dem Update: Kapitel 4" and r["composer"] == r["draft"] and r["version"] == "1.1.1"
      and r["message"] in ("Tavik ist aktuell.", "Tavik is up to date.") and r["autostart"] == "on")
sys.exit(0 if ok else 1)' "$result" || fail "after the update: $result"

e2e_quit "$pid"
echo "update: installed 1.2.0 and restarted from it; workspace unchanged; the quit ends with 0"
