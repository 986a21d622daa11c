#!/usr/bin/env bash
# Provider keys typed into the AI connection panel of the real program (test build), with the real keyring and
# the AI services served by the loopback model server: a Groq key passes the connection test (the server sees
# it on the models list request), the panel shows the chosen model and the store holds provider and model; a
# Mistral key the server answers with 401 is removed from the keyring again. The key field is empty after each
# submit, and no key is anywhere else: not in the stored workspace (load_workspace), the page, the program's
# standard error or any file under its folders (the diagnostic log among them). A screenshot of the panel goes
# to ARTIFACTS. Runs inside with-keyring and with-display.
#   ai_connection.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4
mkdir -p "$artifacts"

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"

random_hex() { head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n'; }
key="gsk_TavikE2e$(random_hex)"
rejected_key="TavikE2eMistral$(random_hex)"
# The page script holds the keys; it is the one file under $work that may (searched for the keys below).
script=$(e2e_page_script "$page_script" "const key = \"$key\";" "const rejectedKey = \"$rejected_key\";")

cat >"$work/script.json" <<'JSON'
{
  "GET /openai/v1/models": {"json": {"object": "list", "data": [
    {"id": "llama-3.3-70b-versatile"}, {"id": "whisper-large-v3"}, {"id": "moonshotai/kimi-k2-instruct"},
    {"id": "meta-llama/llama-guard-4-12b"}]}},
  "GET /v1/models": {"status": 401, "json": {"message": "Unauthorized"}}
}
JSON
e2e_model_server "$work/script.json"

e2e_start_tray_host "$watcher"
TAVIK_TEST_PAGE_SCRIPT=$script "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
e2e_wait_for_pages "$pid"

result=$(sed -n 's/^tavik-test: result workspace //p' "$work/stderr")
python3 -c '
import json, sys
r = json.loads(sys.argv[1])
assert r["steps"] == ["groq", "mistral", "done"], r
assert r["before"] == {"groq": False, "mistral": False}, r
field = {"type": "password", "autocomplete": "off", "spellcheck": False}
groq, mistral = r["groq"], r["mistral"]
assert groq["field"] == field and mistral["field"] == field, r
assert groq["fieldAfter"] == "" and mistral["fieldAfter"] == "", r
# Of the listed models the usable ones are sorted by preference; the first is chosen.
assert groq["message"] == "Connected · moonshotai/kimi-k2-instruct", r
assert groq["configured"] is True and groq["state"] == "Active" and groq["notice"] is True, r
assert groq["settings"] == {"aiProvider": "groq", "aiModel": "moonshotai/kimi-k2-instruct"}, r
assert mistral["message"] != "" and mistral["configured"] == "removed", r
assert r["storedHasKey"] is False and r["pageHasKey"] is False, r
' "$result" || fail "panel: $result"

# The server saw each key once, on its service's models list, as a bearer token.
python3 -c '
import hashlib, json, sys
seen = [json.loads(line) for line in open(sys.argv[1])]
bearer = lambda key: hashlib.sha256(("Bearer " + key).encode()).hexdigest()
asked = [(r["method"], r["path"], r["auth_sha256"]) for r in seen]
assert asked == [("GET", "/openai/v1/models", bearer(sys.argv[2])), ("GET", "/v1/models", bearer(sys.argv[3]))], asked
' "$work/model-requests.jsonl" "$key" "$rejected_key" || fail "model server: $(cat "$work/model-requests.jsonl")"

[ "$(secret-tool lookup service com.tavik.desktop account ai-key-groq)" = "$key" ] || fail "the key is not in the keyring"
[ -z "$(secret-tool lookup service com.tavik.desktop account ai-key-mistral || true)" ] ||
  fail "the rejected key is still in the keyring"
for typed in "$key" "$rejected_key"; do
  if grep -rlF --exclude="page-script-*" -- "$typed" "$work" >&2; then fail "a key was written to the files above"; fi
  grep -qF -- "$typed" "$work/stderr" && fail "a key is on the program's standard error"
done

window=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$window" ] || fail "no workspace window"
for _ in $(seq 1 50); do
  import -window "$window" "$artifacts/ai-connection-real.png"
  [ "$(identify -format '%k' "$artifacts/ai-connection-real.png")" -gt 1 ] && break
  sleep 0.2
done
e2e_quit "$pid"
if e2e_warnings "$work/stderr" >&2; then fail "the program wrote the warnings above on its standard error"; fi
logs=$(find "$work" -name 'tavik.log*' -printf '%P ' || true)
echo "AI connection: all checks passed (logs searched: ${logs:-none}) (rejected: $(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["mistral"]["message"])' "$result"))"
