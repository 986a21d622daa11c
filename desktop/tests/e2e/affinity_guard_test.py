#!/usr/bin/env python3
"""The harness's affinity guard, through with-display as the real-program tests get it: a command started on one
processor stays there when it widens its own or a thread's processor set to the whole machine, and a set of only
other processors is refused. Without the guard (and without the display, whose server would then wander too) the
same command does leave its processor, so the check can fail.
  affinity_guard_test.py GUARD_LIBRARY WITH_DISPLAY"""
import json
import os
import subprocess
import sys

CHILD = r"""
import ctypes, json, os
out = {}
everything = set(range(os.cpu_count()))
here = os.sched_getaffinity(0)
os.sched_setaffinity(0, everything)
out["process widened"] = sorted(os.sched_getaffinity(0))
os.sched_setaffinity(0, here)
try:
    os.sched_setaffinity(0, everything - here)
    out["process elsewhere"] = "accepted"
except OSError as error:
    out["process elsewhere"] = error.errno
os.sched_setaffinity(0, here)

libc = ctypes.CDLL(None)
libc.pthread_self.restype = ctypes.c_ulong
libc.pthread_setaffinity_np.argtypes = [ctypes.c_ulong, ctypes.c_size_t, ctypes.c_char_p]
def thread_set(cpus):
    mask = bytearray(128)
    for cpu in cpus:
        mask[cpu // 8] |= 1 << (cpu % 8)
    return libc.pthread_setaffinity_np(libc.pthread_self(), len(mask), bytes(mask))
out["thread widened status"] = thread_set(everything)
out["thread widened"] = sorted(os.sched_getaffinity(0))
os.sched_setaffinity(0, here)
out["thread elsewhere status"] = thread_set(everything - here)
print("RESULT " + json.dumps(out))
"""


def run(cpu: int, guard: str | None, harness: str) -> dict:
    env = {k: v for k, v in os.environ.items() if k not in ("TAVIK_AFFINITY_GUARD", "DISPLAY", "WAYLAND_DISPLAY")}
    command = [sys.executable, "-c", CHILD]
    if guard is not None:
        env["TAVIK_AFFINITY_GUARD"] = guard
        command = [harness, "--timeout", "300"] + command
    done = subprocess.run(["taskset", "-c", str(cpu)] + command,
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    lines = [line for line in done.stdout.splitlines() if line.startswith("RESULT ")]
    if done.returncode != 0 or not lines:
        sys.exit(f"FAIL: the command did not report (exit {done.returncode}):\n{done.stdout}")
    return json.loads(lines[-1][len("RESULT "):])


def main() -> int:
    guard, harness = sys.argv[1], sys.argv[2]
    # The processors this test could widen to (a container may offer fewer than the machine has).
    mine = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, range(os.cpu_count() or 1))
        reach = os.sched_getaffinity(0)
    finally:
        os.sched_setaffinity(0, mine)
    if len(reach) < 2:
        print("affinity guard: one processor only, nothing to keep a process from (skipped)")
        return 0
    cpu = min(mine)
    failures = []
    guarded = run(cpu, guard, harness)
    expected = {"process widened": [cpu], "process elsewhere": 22, "thread widened status": 0,
                "thread widened": [cpu], "thread elsewhere status": 22}
    for key, want in expected.items():
        if guarded.get(key) != want:
            failures.append(f"with the guard, {key}: {guarded.get(key)!r}, expected {want!r}")
    bare = run(cpu, None, harness)
    if bare.get("process widened") == [cpu] or bare.get("thread widened") == [cpu]:
        failures.append(f"without the guard the command stayed on processor {cpu}: {bare!r} (the check cannot fail)")
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print(f"affinity guard: kept on processor {cpu}, other processors refused; without it the command left")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
