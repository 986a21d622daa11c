#!/usr/bin/python3
# CPU of `tavik` itself (its own process, not its web processes) at rest, from /proc, with a split by thread:
#  - collapsed: the bar collapsed to its pill, the workspace hidden, nothing open, the pointer away;
#  - home: the workspace open on its home with the composer focused, nothing changing on screen, the pointer away.
# Its helper processes (the web processes) are listed beside it over the same interval, and its hover poll's
# thread is set against an idle 30 ms timer thread in a process of its own (tavik_bench_idle_timer, beside the
# program in the build) over the same interval: target at most 1.5x.
# Each start has fresh folders (a user who has seen the introduction); the figures are taken over SECONDS after
# SETTLE seconds. The machine's load (from /proc/loadavg) is printed next to every figure. Target: `tavik` at most
# 2 % of a core in both.
#   scripts/harness/with-keyring scripts/harness/with-display bench/native_idle.py build/bench/desktop/tavik [SECONDS] [SETTLE]
import os, shutil, subprocess, sys, tempfile, time

from first_seconds import end_process
from proc_stat import children, cpu as process_cpu

here = os.path.dirname(os.path.abspath(__file__))
program = os.path.realpath(sys.argv[1])
idle_timer = os.path.join(os.path.dirname(os.path.dirname(program)), "bench", "tavik_bench_idle_timer")
HOVER_THREAD = "tavik-widget-ho"  # the hover poll's thread name as /proc keeps it (15 characters)
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
settle = float(sys.argv[3]) if len(sys.argv) > 3 else 20

PAGE = r"""
const note = (value) => window.webkit?.messageHandlers?.tavikTestNote?.postMessage(JSON.stringify(value));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (test) => { for (;;) { const v = test(); if (v) return v; await sleep(100); } };
if (label === "bar") {
  if (open) await window.__TAVIK_IPC__.invoke("open_workspace", {});
  note({ step: "bar" });
  return;
}
if (!open) return;
const composer = await until(() => {
  const found = document.querySelector('.tavik-home textarea[data-testid="composer"]');
  return found && !found.closest("[inert]") ? found : null;
});
composer.focus();
note({ step: "home", focused: document.activeElement === composer });
"""


def load():
    return open("/proc/loadavg").read().split()[0]


def threads(pid):
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            stat = open(f"/proc/{pid}/task/{tid}/stat").read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        try:
            ran, _, slices = open(f"/proc/{pid}/task/{tid}/schedstat").read().split()
        except (OSError, ValueError):
            continue
        out[tid] = (name, int(ran) / 1e9, int(slices))
    return out


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        for child in children(todo.pop()):
            found.append(child)
            todo.append(child)
    return found


def helpers(pid):
    out = {}
    for child in descendants(pid):
        try:
            name = open(f"/proc/{child}/comm").read().strip()
        except OSError:
            continue
        used = process_cpu(child)
        if used is not None:
            out[child] = (name, used)
    return out


def run(open_home):
    home = tempfile.mkdtemp()
    env = dict(os.environ, XDG_DATA_HOME=f"{home}/data", XDG_STATE_HOME=f"{home}/state", XDG_CACHE_HOME=f"{home}/cache",
               XDG_CONFIG_HOME=f"{home}/config", LANG="C.UTF-8")
    subprocess.run(["/usr/bin/python3", os.path.join(here, "..", "desktop", "tests", "e2e", "introduced_record.py"),
                    f"{home}/data/com.tavik.desktop"], env=env, check=True)
    script = os.path.join(home, "page.js")
    with open(script, "w", encoding="utf-8") as target:
        target.write(f"const open = {'true' if open_home else 'false'};\n{PAGE}")
    env["TAVIK_TEST_PAGE_SCRIPT"] = script
    stderr_path = os.path.join(home, "stderr")
    subprocess.run(["xdotool", "mousemove", "5", "1075"], check=False)
    proc = subprocess.Popen([program], env=env, stderr=open(stderr_path, "w"))
    timer = None
    try:
        timer = subprocess.Popen([idle_timer], stdin=subprocess.PIPE)
        deadline = time.monotonic() + 600
        while "tavik-test: done" not in open(stderr_path, errors="replace").read():
            if proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit(f"tavik ended or hung: {open(stderr_path).read()[-3000:]}")
            time.sleep(0.2)
        if open_home and '"focused":true' not in open(stderr_path, errors="replace").read():
            raise SystemExit("the composer was not focused")
        time.sleep(settle)
        before, first, helpers_before, load_before = threads(proc.pid), process_cpu(proc.pid), helpers(proc.pid), load()
        timer_before = threads(timer.pid)
        time.sleep(seconds)
        after, last, helpers_after, load_after = threads(proc.pid), process_cpu(proc.pid), helpers(proc.pid), load()
        timer_after = threads(timer.pid)
    finally:
        if timer is not None:
            timer.stdin.close()
            timer.wait()
        end_process(proc)
        shutil.rmtree(home, ignore_errors=True)
    share = 100 * (last - first) / seconds
    by_name = {}
    for tid, (name, cpu, slices) in after.items():
        earlier = before.get(tid, (name, 0, 0))
        total = by_name.setdefault(name, [0, 0])
        total[0] += cpu - earlier[1]
        total[1] += slices - earlier[2]
    split = ", ".join(f"{name} {100 * cpu / seconds:.2f} % ({slices / seconds:.0f}/s)"
                      for name, (cpu, slices) in sorted(by_name.items(), key=lambda i: -i[1][0]) if cpu > 0)
    what = "home open, composer focused" if open_home else "bar collapsed, nothing open"
    verdict = "met" if share <= 2 else "NOT met"
    print(f"tavik over {seconds:.0f} s ({what}): {share:.2f} % of a core (target: at most 2 %) {verdict}; "
          f"load {load_before} to {load_after}; by thread: {split}", flush=True)
    # The hover poll's thread next to the idle timer thread over the same interval.
    def one(found, earlier, name):
        tid = next((tid for tid, (n, _, _) in found.items() if n == name), None)
        if tid is None or tid not in earlier:
            return None
        return found[tid][1] - earlier[tid][1], found[tid][2] - earlier[tid][2]
    poll, idle = one(after, before, HOVER_THREAD), one(timer_after, timer_before, "idle-30ms")
    if poll is None or idle is None:
        print("  hover poll: its thread or the idle timer's was not found", flush=True)
    else:
        ratio = poll[0] / idle[0] if idle[0] > 0 else float("inf")
        print(f"  hover poll thread {100 * poll[0] / seconds:.3f} % ({poll[1] / seconds:.1f}/s) next to an idle 30 ms "
              f"timer thread {100 * idle[0] / seconds:.3f} % ({idle[1] / seconds:.1f}/s): ratio {ratio:.2f} "
              f"(target: at most 1.5x) {'met' if ratio <= 1.5 else 'NOT met'}", flush=True)
    # Its helper processes (the web processes among them) over the same interval, for comparison.
    others = ", ".join(f"{name} [{pid}] {100 * (cpu - helpers_before[pid][1]) / seconds:.2f} %"
                       for pid, (name, cpu) in sorted(helpers_after.items()) if pid in helpers_before)
    print(f"  its helper processes over the same {seconds:.0f} s: {others or 'none'}", flush=True)


for variant in sys.argv[4:] or ["collapsed", "home"]:
    run(variant == "home")
