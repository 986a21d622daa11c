#!/usr/bin/env bash
# The bar at rest in the real program (on a virtual display the page is composited and WebGL drawn in software):
# two runs of bar_rest_run.sh, the first with the mascot drawn, the second with the energy saver on (the peer).
# Each state's CPU of every process of the program over 30 s after 10 s of settling, with the load average; the
# open bar's figures next to the saver's, with the ratio and its target, and whether the bar collapsed after the
# answer and after the task with the pointer away.
# Screenshots of the task's end state go to ARTIFACTS when it is set.
#   bench/bar_rest_bench.sh build/bench/desktop/tavik build/bench/bench/tavik_e2e_sni_watcher
set -euo pipefail
program=$(realpath "$1")
watcher=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
harness=$here/../scripts/harness
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for variant in drawn saver; do
  env -u DISPLAY -u WAYLAND_DISPLAY LSAN_OPTIONS="suppressions=$here/../desktop/tests/e2e/lsan_suppressions.txt" \
    "$harness/with-keyring" "$harness/with-display" --timeout 1200 \
    "$here/bar_rest_run.sh" "$program" "$variant" "$results/$variant.jsonl" "$watcher" >"$results/$variant.log" 2>&1 ||
    { tail -n 40 "$results/$variant.log"; exit 1; }
done
/usr/bin/python3 - "$results/drawn.jsonl" "$results/saver.jsonl" <<'PY'
import json, sys
runs = [[json.loads(line) for line in open(path)] for path in sys.argv[1:3]]
by = [{row["state"]: row for row in rows} for rows in runs]
def figures(row):
    return ", ".join(f"{name} {value:.1f} %" for name, value in row["cpu"].items())
for state in ("collapsed-start", "open-idle", "collapsed-answer", "collapsed-task"):
    drawn, saver = by[0][state], by[1][state]
    top_d, top_s = max(drawn["cpu"].values()), max(saver["cpu"].values())
    total_d, total_s = sum(drawn["cpu"].values()), sum(saver["cpu"].values())
    ratio = total_d / total_s if total_s > 0 else float("inf")
    limit = 10 if state == "open-idle" else 2
    verdict = "MET" if top_d <= limit and (state != "open-idle" or ratio <= 1.5) else "NOT MET"
    print(f"{state}: drawn [{figures(drawn)}] (load {'→'.join(drawn['load'])}); energy saver [{figures(saver)}] "
          f"(load {'→'.join(saver['load'])}); all processes {total_d:.1f} % next to {total_s:.1f} %: ratio {ratio:.2f}; "
          f"busiest process {top_d:.1f} % (target: at most {limit} %" + (", at most 1.5x the saver" if state == "open-idle" else "") + f") {verdict}")
for variant, rows in zip(("drawn", "energy saver"), runs):
    for row in rows:
        if "collapsed" in row:
            print(f"{variant}: {row['state']} with the pointer away: {'collapsed' if row['collapsed'] else 'still open after 20 s'}")
PY
