#!/usr/bin/env bash
# The cloud account and a cloud task in the real program (test build) against our loopback TLS cloud endpoint
# and sign-in project (cloud_server.py, reached through the test build's host mapping and a test CA made for
# this run), with the real keyring: the endpoint checked and adopted in the settings' cloud section, the e-mail
# code sign-in, and a request run as a cloud task whose stream the endpoint cuts once and resumes after the
# last event the program had (Last-Event-ID). Checked against what the endpoint received: the header names of
# every relayed request lie in the relay's list (they are written to ARTIFACTS), and no issued token reaches
# a file of the program or its output. Runs inside with-keyring and with-display.
#   cloud_account.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"

tls=$work/tls
e2e_test_ca "$tls" api.tavik-cloud.test proj.tavik-cloud.test
python3 "$(dirname "$0")/cloud_server.py" "$work/cloud-requests.jsonl" "$tls/server.pem" "$tls/server.key" \
  "$work/cloud-port" "$work/cloud-tokens" 2>"$work/cloud-server.stderr" &
e2e_pids+=("$!")
within 20 test -s "$work/cloud-port" || fail "the cloud endpoint did not start: $(cat "$work/cloud-server.stderr")"
port=$(cat "$work/cloud-port")
export TAVIK_TEST_CONNECT_TO="api.tavik-cloud.test:443:$port proj.tavik-cloud.test:443:$port"
export TAVIK_TEST_CA_FILE=$tls/ca.pem

script=$(e2e_page_script "$page_script" "$(cat "$(dirname "$0")/ai_page_lib.js")")
e2e_start_tray_host "$watcher"
TAVIK_TEST_PAGE_SCRIPT=$script "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
e2e_wait_for_pages "$pid"

result=$(sed -n 's/^tavik-test: result workspace //p' "$work/stderr")
bar_result=$(sed -n 's/^tavik-test: result bar //p' "$work/stderr")
cp "$work/cloud-requests.jsonl" "$artifacts/cloud-account-requests.jsonl"
python3 - "$result" "$work/cloud-requests.jsonl" "$artifacts/cloud-relayed-headers.txt" "$bar_result" <<'PY' || fail "cloud: $result $bar_result"
import json, sys
r = json.loads(sys.argv[1])
requests = [json.loads(line) for line in open(sys.argv[2])]
bar = json.loads(sys.argv[4])
assert bar["bootstrap"] != "answered", bar
print("cloud: the bar's endpoint check was refused:", bar["bootstrap"])
assert r["steps"] == ["connected", "signed in", "task"], r
assert "ada@example.com" in r["signedIn"], r

# The task: cut after its third event, then resumed after exactly that event; the answer shown once.
tasks = [q for q in requests if q["method"] == "POST" and q["path"] == "/v1/tasks"]
assert len(tasks) == 2, [q["path"] for q in requests]
assert tasks[0]["last_event_id"] is None and tasks[0]["authorized"], tasks[0]
assert tasks[1]["last_event_id"] is not None and tasks[1]["last_event_id"].endswith(":3"), tasks[1]
assert r["text"].count("Second part of the answer.") >= 1, r["text"]
assert r["text"].count("First part of the answer.") == r["text"].count("Second part of the answer."), r["text"]

# Every request the pages relayed (the sign-in library's and the account's) carries only header names of the
# relay's list, besides those the transport itself writes.
allowed = {"authorization", "apikey", "content-type", "accept", "prefer", "x-client-info", "x-supabase-api-version"}
transport = {"host", "user-agent", "content-length"}
relayed = [q for q in requests if q["path"] != "/v1/tasks" and q["path"] != "/v1/config"]
assert any(q["host"] == "proj.tavik-cloud.test" for q in relayed), "no request reached the sign-in project"
names = sorted({name.lower() for q in relayed for name in q["header_names"]})
with open(sys.argv[3], "w") as out:
    for q in relayed:
        out.write(f'{q["method"]} {q["host"]}{q["path"]}: {", ".join(q["header_names"])}\n')
assert set(names) <= allowed | transport, sorted(set(names) - allowed - transport)
assert {"apikey", "x-client-info"} <= set(names), names
print("cloud: relayed header names:", ", ".join(names))
PY

# No token the sign-in project issued stands in the program's files or output.
while read -r token; do
  [ -n "$token" ] || continue
  if grep -rqF -- "$token" "$work/stderr" "$work/config" "$work/data" "$work/state" "$work/cache" 2>/dev/null; then
    fail "an access or refresh token reached a file or the output of the program"
  fi
done <"$work/cloud-tokens"
e2e_quit "$pid"
if e2e_warnings "$work/stderr" >&2; then fail "the program wrote the warnings above on its standard error"; fi
echo "cloud account: all checks passed"
