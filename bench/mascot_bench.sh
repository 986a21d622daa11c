#!/usr/bin/env bash
# Mascot benchmark in the real program (a test or benchmark build; on a virtual display WebGL is drawn in
# software): STARTS starts of each (default 3), each with fresh folders, with the mascot drawn and with the energy
# saver turned on (the peer), in pairs whose order alternates (drawn first, then the saver first), so that neither
# always starts on the machine the other left behind. In each, the bar opens the workspace at once, and
# mascot_page.js drives it:
#  - time from the program's start to the workspace leaving its loading screen;
#  - CPU of the workspace's web process over 30 s idle on the home (after 15 s of settling; the pointer away);
#  - time from a typed character to its paint in the home's composer, for 23 characters typed one at a time;
#  - CPU of the bar's web process over 30 s with the bar collapsed to its pill and the workspace hidden (after
#    25 s of settling), and of `tavik` itself.
# Each figure is the median over the starts of its kind, printed with their count next to the saver's, with the
# ratio and its target. The machine's load (from /proc/loadavg, its lowest and highest over the starts) is printed
# next to every figure.
# With --first-seconds [ROUNDS] it measures the first seconds after a fresh start instead, by pixels on screen,
# ROUNDS starts of each (default 10), alternating with the saver and a minimal web view window as the peer, with four
# busy loops per processor it may use beside them (first_seconds.py): the open island's web processes, "Open" to
# the workspace painted, the burst (click into the composer, 0.3 s, 20 letters at 120 ms: click to caret, letters
# lost), the idle home's web processes and tavik, first hover to the bar fully expanded, start to the workspace
# ready by the user's path.
# With --open-and-shortcut [ROUNDS [REVEAL]] it measures "Open" and the global shortcut in the first seconds after a
# fresh start instead, by pixels on screen in any build (open_and_shortcut.py), ROUNDS rounds (default 10) of one
# start for each, the energy saver on in every second round, four busy loops per processor it may use beside them:
# "Open" clicked to the home drawn whole and the empty frames shown before it (REVEAL: the benchmark build's
# tavik_e2e_window_reveal), the shortcut to the island open on screen and the letters of a burst typed right after
# it that the bar's field lost. Pinned with taskset, TAVIK_AFFINITY_GUARD (the benchmark build's
# libtavik_e2e_affinity_guard.so) keeps the display server and the program on the processors it was given.
#   TAVIK_WATCHDOG_SECONDS=2400 scripts/harness/with-keyring scripts/harness/with-display bench/mascot_bench.sh build/bench/desktop/tavik [STARTS]
#   TAVIK_WATCHDOG_SECONDS=4800 scripts/harness/with-keyring scripts/harness/with-display bench/mascot_bench.sh build/bench/desktop/tavik --first-seconds 10
#   TAVIK_AFFINITY_GUARD=$PWD/build/bench/bench/libtavik_e2e_affinity_guard.so TAVIK_WATCHDOG_SECONDS=3600 taskset -c 4,5 \
#     scripts/harness/with-keyring scripts/harness/with-display bench/mascot_bench.sh build/release/desktop/tavik --open-and-shortcut 10
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
if [ "${2:-}" = --first-seconds ]; then
  exec /usr/bin/python3 "$here/first_seconds.py" "$program" "${3:-10}"
fi
if [ "${2:-}" = --open-and-shortcut ]; then
  exec /usr/bin/python3 "$here/open_and_shortcut.py" "$program" "${3:-10}" \
    "${4:-$here/../build/bench/bench/tavik_e2e_window_reveal}"
fi
starts=${2:-3}
[[ "$starts" =~ ^[1-9][0-9]*$ ]] || { echo "STARTS must be a positive number" >&2; exit 2; }
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

order=(drawn saver)
for round in $(seq 1 "$starts"); do
  for variant in "${order[@]}"; do
  saver=false
  [ "$variant" = saver ] && saver=true
  /usr/bin/python3 - "$program" "$here/mascot_page.js" "$saver" "$results/$variant.$round.json" <<'PY'
import json, os, re, shutil, signal, subprocess, sys, tempfile, time

program, page_script, saver, out_path = sys.argv[1:5]
sys.path.insert(0, os.path.dirname(page_script))
from proc_stat import children as child_processes, cpu  # noqa: E402
home = tempfile.mkdtemp()
script = os.path.join(home, "page.js")
with open(script, "w", encoding="utf-8") as target:
    target.write(f"const saver = {saver};\n")
    target.write(open(page_script, encoding="utf-8").read())
env = dict(os.environ, XDG_DATA_HOME=f"{home}/data", XDG_STATE_HOME=f"{home}/state", XDG_CACHE_HOME=f"{home}/cache",
           XDG_CONFIG_HOME=f"{home}/config", TAVIK_TEST_PAGE_SCRIPT=script, LANG="C.UTF-8")
def children(pid):
    return child_processes(pid, "WebKitWebProces")

def load():
    return open("/proc/loadavg").read().split()[0]

stderr_path = os.path.join(home, "stderr")
started = time.time() * 1000
proc = subprocess.Popen([program], env=env, stderr=open(stderr_path, "w"))
position = 0
notes = []

def read_notes():
    global position
    with open(stderr_path, encoding="utf-8", errors="replace") as source:
        source.seek(position)
        text = source.read()
    cut = text.rfind("\n") + 1
    position += len(text[:cut].encode("utf-8", errors="replace"))
    for line in text[:cut].splitlines():
        if line.startswith("tavik-test: note workspace "):
            notes.append(json.loads(line.split(" ", 3)[3]))
        if "tavik-test: script error" in line:
            raise SystemExit(f"page script failed: {line}")

def wait_note(step, limit=600, poll=0.005):
    deadline = time.time() + limit
    while time.time() < deadline:
        read_notes()
        for index, found in enumerate(notes):
            if found.get("step") == step:
                return notes.pop(index)
        if proc.poll() is not None:
            raise SystemExit(f"tavik ended early: {open(stderr_path).read()[-3000:]}")
        time.sleep(poll)
    raise SystemExit(f"no note {step}: {open(stderr_path).read()[-3000:]}")

def window(name):
    found = subprocess.run(["xdotool", "search", "--name", name], capture_output=True, text=True).stdout.split()
    return found[0] if found else None

result = {}
try:
    loaded = wait_note("loaded")
    result["loadingMs"] = loaded["at"] - started
    result["startLoad"] = load()
    # Which web process is the workspace's: the one that spent the page's spin.
    wait_note("spin")
    before = {pid: cpu(pid) for pid in children(proc.pid)}
    wait_note("spun")
    gained = {pid: (cpu(pid) or 0) - (before.get(pid) or 0) for pid in children(proc.pid)}
    workspace_pid = max(gained, key=gained.get)
    bar_pids = [pid for pid in children(proc.pid) if pid != workspace_pid]
    home_note = wait_note("home")
    subprocess.run(["xdotool", "mousemove", "5", "700"], check=False)
    time.sleep(15)
    first, loads = cpu(workspace_pid), [load()]
    time.sleep(30)
    result["workspaceIdleCpu"] = (cpu(workspace_pid) - first) / 30
    loads.append(load())
    result["workspaceLoad"] = loads

    # Typing, one character at a time into the focused composer.
    ws = window("^Tavik — (Arbeitsbereich|Workspace)$")
    if ws:
        subprocess.run(["xdotool", "windowactivate", "--sync", ws], check=False, capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", ws], check=False, capture_output=True)
    latencies = []
    for index, char in enumerate("Zusammenfassung bitte!!"[:23]):
        t0 = time.time()
        subprocess.run(["xdotool", "type", "--delay", "0", char], check=True)
        found = wait_note("typed", limit=120, poll=0.001)
        latencies.append((time.time() - t0) * 1000)
        time.sleep(0.15)
    result["typingMs"] = latencies
    result["typingLoad"] = load()

    # The bar collapsed to its pill, the workspace hidden: 25 s of settling, then 30 s.
    subprocess.run(["xdotool", "type", "--delay", "0", "#"], check=True)
    hidden = wait_note("hidden", limit=120)
    result["homeRendererAtEnd"] = hidden.get("renderer")
    result["frames"] = hidden.get("frames")
    result["stillAfter"] = hidden.get("stillAfter")
    time.sleep(25)
    bar_first = {pid: cpu(pid) for pid in bar_pids}
    own_first = cpu(proc.pid)
    loads = [load()]
    time.sleep(30)
    result["barCpu"] = sum((cpu(pid) or 0) - (bar_first[pid] or 0) for pid in bar_pids) / 30
    result["tavikCpu"] = (cpu(proc.pid) - own_first) / 30
    loads.append(load())
    result["barLoad"] = loads
    result["homeRendererAtStart"] = home_note.get("renderer")
    read_notes()
finally:
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    shutil.rmtree(home, ignore_errors=True)
json.dump(result, open(out_path, "w"))
PY
  done
  order=("${order[1]}" "${order[0]}")
done

/usr/bin/python3 - "$results" "$starts" <<'PY'
import glob, json, os, statistics, sys
folder, starts = sys.argv[1], int(sys.argv[2])
runs = {kind: [json.load(open(path)) for path in sorted(glob.glob(os.path.join(folder, f"{kind}.*.json")), key=lambda p: int(p.split(".")[-2]))]
        for kind in ("drawn", "saver")}
drawn, saver = runs["drawn"], runs["saver"]
count = f"median of {len(drawn)} starts each, the order alternating"

def median(data, key):
    return statistics.median(run[key] for run in data)

def loads(key):
    # The lowest and highest load seen over the starts of both kinds.
    values = []
    for run in drawn + saver:
        value = run[key]
        values.extend(float(v) for v in (value if isinstance(value, list) else [value]))
    return f"load {min(values):.1f}–{max(values):.1f}"

def line(title, a, b, unit, target, scale=1):
    ratio = a / b if b > 0 else float("inf")
    verdict = "MET" if ratio <= target else "NOT MET"
    return (f"{title} ({count}): {a * scale:.1f} {unit} next to the energy saver's {b * scale:.1f} {unit}: "
            f"ratio {ratio:.2f} (target: at most {target}x) {verdict}")

for name, data in (("mascot drawn", drawn), ("energy saver", saver)):
    print(f"home mascot ({name}), by start: " + "; ".join(
        f"{run['homeRendererAtStart']} on the home, {run['homeRendererAtEnd']} after typing, {run['frames']} frames drawn"
        + (f", still picture {run['stillAfter'] / 1000:.1f} s after the home showed" if run.get("stillAfter") else "")
        for run in data))
print(line("start to the workspace leaving its loading screen", median(drawn, "loadingMs"), median(saver, "loadingMs"), "ms", 1.2)
      + f"; by start {[round(r['loadingMs']) for r in drawn]} / {[round(r['loadingMs']) for r in saver]} [{loads('startLoad')}]")
print(line("workspace web process, 30 s idle on the home", median(drawn, "workspaceIdleCpu"), median(saver, "workspaceIdleCpu"),
           "% of a core", 1.5, 100) + f" [{loads('workspaceLoad')}]")
typing = {kind: [statistics.median(r["typingMs"]) for r in data] for kind, data in runs.items()}
print(line("typed character to its paint (median of 23 a start)", statistics.median(typing["drawn"]),
           statistics.median(typing["saver"]), "ms", 2)
      + f"; longest {max(max(r['typingMs']) for r in drawn):.0f} ms / {max(max(r['typingMs']) for r in saver):.0f} ms [{loads('typingLoad')}]")
for name, data in (("mascot drawn", drawn), ("energy saver", saver)):
    bar = median(data, "barCpu")
    verdict = "MET" if bar <= 0.02 else "NOT MET"
    print(f"collapsed bar's web process over 30 s ({name}, median of {len(data)} starts): {bar * 100:.1f} % of a core "
          f"(target: at most 2 %) {verdict}; tavik itself {median(data, 'tavikCpu') * 100:.1f} % "
          f"[load {min(float(v) for r in data for v in r['barLoad']):.1f}–{max(float(v) for r in data for v in r['barLoad']):.1f}]")
PY
