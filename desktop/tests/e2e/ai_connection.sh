#!/usr/bin/env bash
# A provider key typed into the AI connection panel of the real program (test build), with the real keyring:
# the page sends it once with set_ai_key, the key field is empty afterwards, the key is in the keyring entry
# of its provider, and nowhere else: not in the stored workspace (load_workspace), the page, the program's
# standard error or any file under its folders (the diagnostic log among them). A screenshot of the panel goes
# to ARTIFACTS. Runs inside with-keyring and with-display.
#   ai_connection.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
mkdir -p "$artifacts"

source "$(dirname "$0")/lib.sh"

key="gsk_TavikE2e$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
# The page script holds the key; it is the one file under $work that may (searched for the key below).
{ printf 'const key = "%s";\n' "$key"; cat "$page_script"; } >"$work/page.js"

TAVIK_TEST_PAGE_SCRIPT="$work/page.js" "$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
e2e_wait_for_pages "$pid"

result=$(sed -n 's/^tavik-test: result workspace //p' "$work/stderr")
python3 -c '
import json, sys
r = json.loads(sys.argv[1])
assert r["steps"] == ["sent"], r
assert r["before"] is False and r["after"] is True, r
assert r["field"] == {"type": "password", "autocomplete": "off", "spellcheck": False}, r
assert r["fieldAfter"] == "", r
assert r["message"] != "", r
assert r["storedHasKey"] is False and r["pageHasKey"] is False, r
' "$result" || fail "panel: $result"

[ "$(secret-tool lookup service com.tavik.desktop account ai-key-groq)" = "$key" ] || fail "the key is not in the keyring"
if grep -rlF --exclude=page.js -- "$key" "$work" >&2; then fail "the key was written to the files above"; fi
grep -qF -- "$key" "$work/stderr" && fail "the key is on the program's standard error"

window=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$window" ] || fail "no workspace window"
for _ in $(seq 1 50); do
  import -window "$window" "$artifacts/ai-connection-real.png"
  [ "$(identify -format '%k' "$artifacts/ai-connection-real.png")" -gt 1 ] && break
  sleep 0.2
done
logs=$(find "$work" -name 'tavik.log*' -printf '%P ' || true)
echo "AI connection: all checks passed (logs searched: ${logs:-none}) ($(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["message"])' "$result"))"
