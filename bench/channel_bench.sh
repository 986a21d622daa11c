#!/usr/bin/env bash
# Command channel benchmark in the real program (a test or benchmark build):
#  - round trip of an inline command (updater_status), median and p99 over 10,000 calls, next to a fetch of
#    the page's own origin over the same web view (the peer);
#  - the longest gap of a 30 ms main-loop timer while a 64 MiB save_workspace argument crosses, and how much of
#    any one gap our own callbacks held the main loop (target: under 50 ms; the rest is the web view's own work,
#    such as its receipt of the body, or a main thread that was runnable but not run);
#  - the same for the peers: the body to a command refused on arrival, and the body as a script message;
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
# A user who has seen the introduction: the workspace stays hidden, as in the runs this benchmark is compared with,
# instead of coming up with the introduction as a first start does.
/usr/bin/python3 "$here/../desktop/tests/e2e/introduced_record.py" "$XDG_DATA_HOME/com.tavik.desktop"

load_start=$(cut -d' ' -f1 /proc/loadavg)
"$program" 2>"$home/stderr" &
pid=$!
# Only against a hang: the bar follows the large save for seconds before the peers run.
baseline=
for _ in $(seq 1 6000); do
  grep -q "tavik-test: done" "$home/stderr" && break
  kill -0 "$pid" 2>/dev/null || { cat "$home/stderr" >&2; exit 1; }
  # The baseline is the resident size once the page has said that the large save comes next (it waits half a second
  # before sending it), and the peak mark starts again from there: a mark taken while the body was already arriving
  # (the web view receives it whole before our handler is called) would leave part of it out.
  if [ -z "$baseline" ] && grep -q 'tavik-test: note workspace {"step":"large-save"}' "$home/stderr"; then
    echo 5 >"/proc/$pid/clear_refs"
    baseline=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
  fi
  # The number of saves asked for and answered so far (the last save is the large one), the resident size and its
  # peak mark.
  echo "$(grep -c "tavik-test: request save_workspace" "$home/stderr") $(grep -c "tavik-test: answer /save_workspace" "$home/stderr")" \
    "$(awk '/^VmRSS/ {rss = $2} /^VmHWM/ {hwm = $2} END {print rss, hwm}' /proc/$pid/status)" >>"$home/rss"
  sleep 0.05
done
saves=$(grep -c "tavik-test: request save_workspace" "$home/stderr")
[ -n "$baseline" ] || { echo "the page never said that the large save comes next" >&2; exit 1; }
# The peak once the large save was answered, before the bar's reload of the saved workspace and the peers add theirs.
hwm=$(awk -v n="$saves" '$2 >= n {print $4; exit}' "$home/rss")
[ -n "$hwm" ] || hwm=$(awk '/^VmHWM/ {print $2}' /proc/$pid/status)
python3 - "$home/stderr" "$baseline" "$hwm" "$load_start" "$(cut -d' ' -f1 /proc/loadavg)" <<'PY'
import json, re, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
ws = next(json.loads(l.split(" ", 3)[3]) for l in lines if l.startswith("tavik-test: result workspace "))
def mark(what, call):
    # The last call is the benchmark's own; the page's frame may have saved its workspace before.
    found = [float(l.split()[-2]) for l in lines if l.startswith(f"tavik-test: {what} ") and call in l]
    return found[-1] if found else None
start, arrived, end = mark("request", "save_workspace"), mark("call", "save_workspace"), mark("answer", "save_workspace")
# Each gap of the 30 ms timer over 40 ms, with the time our own callbacks ran in it and the main thread's CPU time.
gap_line = re.compile(r"tavik-test: loop gap ([\d.]+) ms ending at ([\d.]+) ms; ours ([\d.]+) ms \(on CPU ([\d.]+) ms\), "
                      r"longest (.+) ([\d.]+) ms \((on CPU [\d.]+ ms, \d+ waits, \d+ preemptions)\); main thread on CPU ([\d.]+) ms")
gaps = [dict(gap=float(m[1]), ended=float(m[2]), ours=float(m[3]), ours_cpu=float(m[4]), name=m[5], longest=float(m[6]),
             longest_detail=m[7], cpu=float(m[8])) for m in map(gap_line.match, lines) if m]
overall = float(next(l.split()[-2] for l in lines if "longest main-loop gap" in l))
own_overall = next(l.split(" ", 5)[5] for l in lines if "longest callback of ours" in l)
base, hwm = int(sys.argv[2]), int(sys.argv[3])
rt, peer = ws["roundTrip"], ws["assetFetch"]
print(f"load {sys.argv[4]} at the start, {sys.argv[5]} at the end")
print(f"inline command round trip: median {rt['median']:.3f} ms, p99 {rt['p99']:.3f} ms")
print(f"peer (fetch of our own origin): median {peer['median']:.3f} ms, p99 {peer['p99']:.3f} ms")
print(f"ratio (median): {rt['median'] / max(peer['median'], 1e-9):.2f}")
print(f"64 MiB save_workspace: {ws['saveMs']:.0f} ms, answer ok={ws['save']['ok']}")
print(f"64 MiB call: request to answer {end - start:.0f} ms on the native side: body read {arrived - start:.0f} ms, then arguments read, saved and answered {end - arrived:.0f} ms")
print(f"the bar followed the save (reloaded the stored workspace) and was quiet again after {ws['barFollowedMs']:.0f} ms; the peers ran after that")
transfer = ws["transferMs"]
assert ws["transfer"]["refused"], ws["transfer"]
print(f"peer (the same body to a command refused once it has arrived): {transfer:.0f} ms; ratio save / peer {ws['saveMs'] / transfer:.2f}")
# The save alone is only part of what follows the body's arrival, so against the peer + the save alone the
# ratio is at least this one.
save_ratio = ws['saveMs'] / (transfer + end - arrived)
print(f"ratio save / (peer + arguments read, saved and answered): {save_ratio:.2f} (target against peer + save: at most 2) "
      f"{'met' if save_ratio <= 2 else 'NOT met'}")
if "scriptMessage" in ws:
    message = ws["scriptMessage"]
    print(f"the same body as a script message with reply: {message['ms']:.0f} ms ({message['length']} bytes arrived); ratio POST peer / script message {transfer / message['ms']:.2f}")

def held(title, first, last, bounded=True):
    # The gaps that ended from the web view's receipt of the call (it ends as our request handler runs) until the
    # next large call began: the longest gap overall, and the most of any one gap that our own callbacks ran.
    within = [g for g in gaps if first <= g["ended"] < last]
    if not within:
        print(f"{title}: no main-loop gap over 40 ms")
        return
    worst = max(within, key=lambda g: g["gap"])
    ours = max(within, key=lambda g: g["ours"])
    print(f"{title}: longest main-loop gap {worst['gap']:.1f} ms (ours {worst['ours']:.1f} ms of it, main thread on CPU "
          f"{worst['cpu']:.1f} ms); most of one gap held by our callbacks {ours['ours']:.1f} ms, on CPU {ours['ours_cpu']:.1f} ms "
          f"(longest: {ours['name']} {ours['longest']:.1f} ms, {ours['longest_detail']}; ratio to the 30 ms cadence {ours['ours'] / 30:.2f}; target: under 50 ms) "
          + (f"{'met' if ours['ours'] < 50 else 'NOT met'}" if bounded else "(a peer: no target)"))

refused_start, refused_end = mark("request", "channel_bench_refused"), mark("answer", "channel_bench_refused")
script_start, script_end = mark("request", "channel_bench_script"), mark("answer", "channel_bench_script")
held("main loop while the save crossed", start, refused_start or end + 1000)
if refused_start is not None:
    held("main loop while the refused peer crossed", refused_start, script_start or refused_end + 1000)
if script_start is not None:
    # The script message's receipt and our handler run in one dispatch, so its gap ends after the handler.
    held("main loop while the script message crossed", script_start, script_end + 1000, bounded=False)
print(f"longest over the whole run, start-up included: {overall:.1f} ms; longest single callback of ours {own_overall}")
growth = (hwm - base) / 65536
print(f"peak resident growth of the call, from before its body arrived to its answer: {growth:.2f} x the 64 MiB argument "
      f"(target: at most 2x) {'met' if growth <= 2 else 'NOT met'}")
PY
