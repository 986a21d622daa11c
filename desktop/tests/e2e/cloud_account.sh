#!/usr/bin/env bash
# The cloud account and a cloud task in the real program (test build) against our loopback TLS cloud endpoint
# and sign-in project (cloud_server.py, reached through the test build's host mapping and a test CA made for
# this run), with the real keyring, in two starts:
#   first: the endpoint checked and adopted in the settings' cloud section, the e-mail code sign-in (the bar
#     takes the session over), a request run as a cloud task whose stream the endpoint cuts once and resumes
#     after the last event the program had (Last-Event-ID), the shown document kept as cloud version 1 and
#     opened again as a bound local copy; quit from the tray;
#   second: the session restored in both windows from the store without a new sign-in; signing out in the
#     workspace signs the bar out too, and the endpoint sees no request for the bar's sign-out.
# Checked against what the endpoint received: the header names of every relayed request lie in the relay's
# list (they are written to ARTIFACTS), and no issued token reaches a file of the program or its output.
# Screenshots of the account section, signed in and signed out, go to ARTIFACTS. Runs inside with-keyring and
# with-display.
#   cloud_account.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
source "$(dirname "$0")/phases.sh"

tls=$work/tls
e2e_test_ca "$tls" api.tavik-cloud.test proj.tavik-cloud.test
python3 "$(dirname "$0")/cloud_server.py" "$work/cloud-requests.jsonl" "$tls/server.pem" "$tls/server.key" \
  "$work/cloud-port" "$work/cloud-tokens" 2>"$work/cloud-server.stderr" &
e2e_pids+=("$!")
within 60 test -s "$work/cloud-port" || fail "the cloud endpoint did not start: $(cat "$work/cloud-server.stderr")"
port=$(cat "$work/cloud-port")
export TAVIK_TEST_CONNECT_TO="api.tavik-cloud.test:443:$port proj.tavik-cloud.test:443:$port"
export TAVIK_TEST_CA_FILE=$tls/ca.pem

log=$work/cloud-requests.jsonl
# Starts the program with the page script of PHASE; sets $pid.
launch() {
  : >"$work/stderr"
  TAVIK_TEST_PAGE_SCRIPT=$(e2e_page_script "$page_script" "const phase = \"$1\";" \
    "$(cat "$(dirname "$0")/ai_page_lib.js")") "$program" 2>"$work/stderr" &
  pid=$!
  e2e_pids+=("$pid")
}
bar_result_of() { sed -n 's/^tavik-test: result bar //p' "$work/stderr-$1"; }
# No token the sign-in project issued stands in the program's files or output.
no_token_stored() {
  while read -r token; do
    [ -n "$token" ] || continue
    if grep -rqF -- "$token" "$work"/stderr* "$work/config" "$work/data" "$work/state" "$work/cache" 2>/dev/null; then
      fail "an access or refresh token reached a file or the output of the program ($1)"
    fi
  done <"$work/cloud-tokens"
}

e2e_start_tray_host "$watcher"

# ---- First start: connect, sign in, a cloud task, a cloud copy.
launch first
e2e_wait_for_pages "$pid"
echo "cloud account: first start's pages done at ${SECONDS}s" >&2
cp "$work/stderr" "$work/stderr-first"
shoot cloud-account-signed-in.png
python3 - "$(result_of first)" "$log" "$artifacts/cloud-relayed-headers.txt" "$(bar_result_of first)" <<'PY' || fail "first start: $(result_of first) $(bar_result_of first)"
import json, sys
r = json.loads(sys.argv[1])
requests = [json.loads(line) for line in open(sys.argv[2])]
bar = json.loads(sys.argv[4])
# The endpoint check is the workspace's alone: the permission table refuses the bar before the command runs.
assert bar["bootstrap"] == "Command read_cloud_bootstrap not allowed by ACL", bar
assert r["steps"] == ["connected", "signed in", "task", "cloud copy"], r
assert "ada@example.com" in r["signedIn"], r
# The bar took the signed-in session over: its client stored it again, which the event names.
assert [u["windowLabel"] for u in r["sessionUpdates"]][:2] == ["workspace", "bar"], r["sessionUpdates"]

# The task: cut after its third event, then resumed after exactly that event; the answer shown once.
tasks = [q for q in requests if q["method"] == "POST" and q["path"] == "/v1/tasks"]
assert len(tasks) == 2, [q["path"] for q in requests]
assert tasks[0]["last_event_id"] is None and tasks[0]["authorized"], tasks[0]
assert tasks[1]["last_event_id"] is not None and tasks[1]["last_event_id"].endswith(":3"), tasks[1]
assert r["text"].count("Second part of the answer.") >= 1, r["text"]
assert r["text"].count("First part of the answer.") == r["text"].count("Second part of the answer."), r["text"]

# The cloud copy: one new cloud document saved as version 1 (expectedVersion 0), loaded once, and two local
# documents bound to it: the shown one and its new local copy, which is listed among the results and shown.
puts = [q for q in requests if q["method"] == "PUT" and q["path"].startswith("/v1/documents/")]
gets = [q for q in requests if q["method"] == "GET" and q["path"].startswith("/v1/documents/")]
assert len(puts) == 1 and puts[0]["expected_version"] == 0 and puts[0]["authorized"], puts
cloud_id = puts[0]["path"].rsplit("/", 1)[1]
assert [q["path"] for q in gets] == [puts[0]["path"]] and gets[0]["authorized"], gets
assert ("New cloud copy" in r["before"] or "Neue Cloud-Kopie" in r["before"]), r["before"]
assert ("Cloud version 1" in r["after"] or "Cloud-Version 1" in r["after"]), r["after"]
bindings = r["bindings"]
expected = {"origin": "https://api.tavik-cloud.test", "owner": "3b241101-e2bb-4255-8caf-4136c566a962",
            "documentId": cloud_id, "version": 1}
assert len(bindings) == 2 and all(b == expected for b in bindings.values()), bindings
copy = [key for key in bindings if key != r["savedLocalId"]]
assert r["savedLocalId"] in bindings and len(copy) == 1, bindings
ids = [d["id"] for d in r["documents"]]
assert r["savedLocalId"] in ids and copy[0] in ids and len(set(ids)) == len(ids), r["documents"]
assert copy[0] in r["resultIds"], r["resultIds"]
titles = {d["id"]: d["title"] for d in r["documents"]}
assert titles[copy[0]] == titles[r["savedLocalId"]] and r["shownTitle"] == titles[copy[0]], (titles, r["shownTitle"])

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
no_token_stored "first start"
stop_program
first_requests=$(wc -l <"$log")

# ---- Second start: both windows restore the stored session (each checks it with the project once); once
# they have, the harness says so by storing a Mistral key (ai_status shows it), and the workspace signs out.
launch again
restored() {
  [ "$(tail -n +$((first_requests + 1)) "$log" | grep -c '"path": "/auth/v1/user"')" -ge 2 ]
}
within 120 restored || fail "the two windows did not check the stored session with the project"
echo "cloud account: both windows restored the session at ${SECONDS}s" >&2
printf %s "TavikE2eSignal0123456789abcdefAB" |
  secret-tool store --label "Tavik e2e" service com.tavik.desktop account ai-key-mistral || fail "no signal key stored"
e2e_wait_for_pages "$pid"
echo "cloud account: second start's pages done at ${SECONDS}s" >&2
cp "$work/stderr" "$work/stderr-again"
shoot cloud-account-signed-out.png
cp "$log" "$artifacts/cloud-account-requests.jsonl"
python3 - "$(result_of again)" "$log" "$first_requests" <<'PY' || fail "second start: $(result_of again)"
import json, sys
r = json.loads(sys.argv[1])
requests = [json.loads(line) for line in open(sys.argv[2])][int(sys.argv[3]):]
assert r["steps"] == ["restored", "signed out"], r
assert r["stored"] == 2, r
assert "ada@example.com" in r["signedIn"] and "12,345" in r["usage"], r
assert r["row"].startswith("Write a summary about bees as a document"), r
paths = [f'{q["method"]} {q["path"]}' for q in requests]
assert not any("/auth/v1/otp" in p or "/auth/v1/verify" in p for p in paths), paths
# One sign-out reached the project: the workspace's, for every session of the account. The bar followed
# (its own sign-out stored the deletion again) without a request: nothing went to the project after it.
logouts = [i for i, q in enumerate(requests) if q["path"].startswith("/auth/v1/logout")]
assert len(logouts) == 1 and requests[logouts[0]]["path"] == "/auth/v1/logout?scope=global", paths
assert requests[logouts[0]]["authorized"], requests[logouts[0]]
later = requests[logouts[0] + 1:]
assert not any(q["host"] == "proj.tavik-cloud.test" for q in later), paths
assert len([p for p in paths[:logouts[0]] if p == "GET /auth/v1/user"]) >= 2, paths
after = [u["windowLabel"] for u in r["sessionUpdates"] if u["step"] == "signed out"]
assert after[:1] == ["workspace"] and "bar" in after, r["sessionUpdates"]
assert r["storedSession"] is None, r
PY
no_token_stored "second start"
stop_program
echo "cloud account: all checks passed"
