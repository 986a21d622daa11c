#!/usr/bin/env bash
# Command channel benchmark in the real program (a test or benchmark build):
#  - round trip of an inline command (updater_status), median and p99 over 10,000 calls, next to a fetch of
#    the page's own origin over the same web view (the peer);
#  - the longest gap of a 30 ms main-loop timer over the run, while a 64 MiB save_workspace argument crosses
#    (target: no gap over 50 ms);
#  - the resident memory that call adds, as a multiple of the argument size.
# Runs on a virtual display with a private keyring:
#   scripts/harness/with-keyring scripts/harness/with-display bench/channel_bench.sh build/release/desktop/tavik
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
baseline=
for _ in $(seq 1 1200); do
  grep -q "tavik-test: done" "$home/stderr" && break
  kill -0 "$pid" 2>/dev/null || { cat "$home/stderr" >&2; exit 1; }
  # The resident size last seen before the large call arrives is the baseline (the page idles before it).
  if ! grep -q "tavik-test: request save_workspace" "$home/stderr"; then
    baseline=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
  fi
  sleep 0.05
done
hwm=$(awk '/^VmHWM/ {print $2}' /proc/$pid/status)
python3 - "$home/stderr" "$baseline" "$hwm" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
ws = next(json.loads(l.split(" ", 3)[3]) for l in lines if l.startswith("tavik-test: result workspace "))
def mark(what):
    return next(float(l.split()[-2]) for l in lines if l.startswith(f"tavik-test: {what} ") and "save_workspace" in l)
start, end = mark("request"), mark("answer")
gaps = [(float(l.split()[3]), float(l.split()[-2])) for l in lines if l.startswith("tavik-test: loop gap ")]
# A gap counts for the call when the timer was held at any moment between the request and the answer.
gap = max([g for g, ended in gaps if ended - g <= end and ended >= start] or [0.0])
overall = float(next(l.split()[-2] for l in lines if "longest main-loop gap" in l))
base, hwm = int(sys.argv[2]), int(sys.argv[3])
rt, peer = ws["roundTrip"], ws["assetFetch"]
print(f"inline command round trip: median {rt['median']:.3f} ms, p99 {rt['p99']:.3f} ms")
print(f"peer (fetch of our own origin): median {peer['median']:.3f} ms, p99 {peer['p99']:.3f} ms")
print(f"ratio (median): {rt['median'] / max(peer['median'], 1e-9):.2f}")
print(f"64 MiB save_workspace: {ws['saveMs']:.0f} ms, answer ok={ws['save']['ok']}")
print(f"64 MiB call: request to answer {end - start:.0f} ms on the native side")
print(f"longest main-loop gap of the 30 ms timer while it crossed: {gap:.1f} ms (ratio to the 30 ms cadence {gap / 30:.2f}; target: under 50 ms); over the whole run, start-up included: {overall:.1f} ms")
print(f"peak resident growth over the size before the call: {(hwm - base) / 65536:.2f} x the 64 MiB argument")
PY
