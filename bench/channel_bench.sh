#!/usr/bin/env bash
# Command channel benchmark in the real program (a test or benchmark build):
#  - round trip of an inline command (updater_status), median and p99 over 10,000 calls, next to a fetch of
#    the page's own origin over the same web view (the peer);
#  - the longest gap of a 30 ms main-loop timer over the run, while a 64 MiB save_workspace argument crosses
#    (target: no gap over 50 ms);
#  - the resident memory that call adds, as a multiple of the argument size.
# Runs on a virtual display with a private keyring:
#   scripts/harness/with-keyring scripts/harness/with-display bench/channel_bench.sh build/bench/desktop/tavik
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state XDG_CACHE_HOME=$home/cache
export TAVIK_TEST_PAGE_SCRIPT=$here/channel_page.js TAVIK_TEST_LOOP_PROBE=1

"$program" 2>"$home/stderr" &
pid=$!
for _ in $(seq 1 1200); do
  grep -q "tavik-test: done" "$home/stderr" && break
  kill -0 "$pid" 2>/dev/null || { cat "$home/stderr" >&2; exit 1; }
  # Resident size next to the number of saves seen so far; the last save is the large one.
  echo "$(grep -c "tavik-test: request save_workspace" "$home/stderr") $(awk '/^VmRSS/ {print $2}' /proc/$pid/status)" >>"$home/rss"
  sleep 0.05
done
saves=$(grep -c "tavik-test: request save_workspace" "$home/stderr")
baseline=$(awk -v n="$saves" '$1 < n {rss = $2} END {print rss}' "$home/rss")
hwm=$(awk '/^VmHWM/ {print $2}' /proc/$pid/status)
python3 - "$home/stderr" "$baseline" "$hwm" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
ws = next(json.loads(l.split(" ", 3)[3]) for l in lines if l.startswith("tavik-test: result workspace "))
def mark(what):
    # The last save is the benchmark's own; the page's frame may have saved its workspace before.
    return [float(l.split()[-2]) for l in lines if l.startswith(f"tavik-test: {what} ") and "save_workspace" in l][-1]
start, arrived, end = mark("request"), mark("call"), mark("answer")
gaps = [(float(l.split()[3]), float(l.split()[-2])) for l in lines if l.startswith("tavik-test: loop gap ")]
# Gaps of the timer while the call crossed: the one that ends as our handler starts is WebKit's own receipt
# of the request (before any code of ours runs); the others fall between our handler's start and the answer.
receipt = max([g for g, ended in gaps if start <= ended <= start + 1.0] or [0.0])
gap = max([g for g, ended in gaps if start + 1.0 < ended and ended - g <= end] or [0.0])
overall = float(next(l.split()[-2] for l in lines if "longest main-loop gap" in l))
base, hwm = int(sys.argv[2]), int(sys.argv[3])
rt, peer = ws["roundTrip"], ws["assetFetch"]
print(f"inline command round trip: median {rt['median']:.3f} ms, p99 {rt['p99']:.3f} ms")
print(f"peer (fetch of our own origin): median {peer['median']:.3f} ms, p99 {peer['p99']:.3f} ms")
print(f"ratio (median): {rt['median'] / max(peer['median'], 1e-9):.2f}")
print(f"64 MiB save_workspace: {ws['saveMs']:.0f} ms, answer ok={ws['save']['ok']}")
print(f"64 MiB call: request to answer {end - start:.0f} ms on the native side: body read {arrived - start:.0f} ms, then arguments read, saved and answered {end - arrived:.0f} ms")
transfer = ws["transferMs"]
assert ws["transfer"]["refused"], ws["transfer"]
print(f"peer (the same body to a command refused once it has arrived): {transfer:.0f} ms; ratio save / peer {ws['saveMs'] / transfer:.2f}")
# The save alone is only part of what follows the body's arrival, so against the peer + the save alone the
# ratio is at least this one.
print(f"ratio save / (peer + arguments read, saved and answered): {ws['saveMs'] / (transfer + end - arrived):.2f} (target against peer + save: at most 2)")
if "scriptMessage" in ws:
    message = ws["scriptMessage"]
    print(f"the same body as a script message with reply: {message['ms']:.0f} ms ({message['length']} bytes arrived); ratio POST peer / script message {transfer / message['ms']:.2f}")
print(f"longest main-loop gap of the 30 ms timer while our side handled it: {gap:.1f} ms (ratio to the 30 ms cadence {gap / 30:.2f}; target: under 50 ms)")
print(f"gap while WebKit received the request, before our handler ran: {receipt:.1f} ms; longest over the whole run, start-up included: {overall:.1f} ms")
print(f"peak resident growth over the size before the call: {(hwm - base) / 65536:.2f} x the 64 MiB argument")
PY
