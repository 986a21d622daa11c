#!/usr/bin/python3
# The first seconds after a fresh start, in the real program, timed by pixels on screen (mascot_bench.sh
# --first-seconds runs it inside with-keyring and with-display). Two prepared folders, one with the mascot drawn and
# one with the energy saver on (the peer), both past the introduction; each round starts the program afresh on a
# copy of one of them (and an empty cache, so the drawing compiles its programs anew), alternating the two:
#  - start: the program starting to the pill painted; hovering over it at once; the island fully expanded (its
#    header's name and tools and its request field all shown); clicking its "Open Tavik" tool; the workspace painted (its top
#    bar and word mark): "start to workspace ready" is the whole user's path, "hover" its expansion alone;
#  - "Open" clicked to the workspace painted, next to the peer (first_seconds_peer.py, a minimal GTK window with one
#    web view and one focused text area) started to its page painted;
#  - the burst: the first click into the composer, 0.3 s, then 20 letters at 120 ms, as a student types: the click
#    to the first change of the composer's pixels (the caret and focus ring; the caret does not blink in these
#    runs), and the letters that arrived in the composer (the page tells them): none may be lost;
#  - the idle home (the composer focused, the pointer away) over 30 s: each web process and `tavik` itself, next to
#    the peer's web process;
#  - the open island (the pointer on it) over 30 s: each web process, the drawn mascot next to the energy saver.
# Four busy loops per processor it may use run beside it all the time (a busy laptop). The page only tells where
# things are (first_seconds_page.js). Medians of each variant are printed next to each other with the ratio, its
# target and the machine's load.
#   first_seconds.py PROGRAM ROUNDS
import difflib, json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

from PIL import ImageChops, ImageGrab

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "desktop", "tests", "e2e"))
from painted import check as painted  # noqa: E402
from proc_stat import children, cpu  # noqa: E402

# Set by main() from the command line (the helpers here serve open_and_shortcut.py too).
program, rounds = None, 0
LETTERS = "mwmwmwmwmwmwmwmwmwmw"
LIMIT = float(os.environ.get("TAVIK_BENCH_LIMIT", "120"))


def load():
    return float(open("/proc/loadavg").read().split()[0])


CPU_SECONDS = float(os.environ.get("TAVIK_BENCH_CPU_SECONDS", "30"))


def web_processes(parent):
    return children(parent, "WebKitWebProces")


def cpu_share(pids, seconds=CPU_SECONDS):
    # Each process's share of a core over `seconds`.
    first = {pid: cpu(pid) for pid in pids}
    time.sleep(seconds)
    return {pid: ((cpu(pid) or 0) - (first[pid] or 0)) / seconds for pid in pids}


def busy_loops():
    # Four busy loops per processor this run may use, beside the program all the time.
    count = 4 * len(os.sched_getaffinity(0))
    return [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(count)]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def geometry(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def grab(x, y, width, height):
    return ImageGrab.grab(bbox=(x, y, x + width, y + height)).convert("RGB")


def changed(a, b, at_least=4):
    difference = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 40 else 0)
    return sum(1 for v in difference.getdata() if v) >= at_least


def poll(test, what, limit=LIMIT, every=0.004):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(every)
    raise TimeoutError(what)


class Run:
    def __init__(self, home, phase, saver):
        self.home = home
        script = os.path.join(home, "page.js")
        with open(script, "w", encoding="utf-8") as target:
            target.write(f'const phase = "{phase}";\nconst saver = {"true" if saver else "false"};\n')
            target.write(open(os.path.join(here, "first_seconds_page.js"), encoding="utf-8").read())
        cache = os.path.join(home, "cache")
        shutil.rmtree(cache, ignore_errors=True)
        # The caret does not blink, so that a change of the composer's pixels is the page's answer.
        os.makedirs(os.path.join(home, "config", "gtk-3.0"), exist_ok=True)
        with open(os.path.join(home, "config", "gtk-3.0", "settings.ini"), "w") as settings:
            settings.write("[Settings]\ngtk-cursor-blink = false\n")
        env = dict(os.environ, XDG_DATA_HOME=f"{home}/data", XDG_STATE_HOME=f"{home}/state", XDG_CACHE_HOME=cache,
                   XDG_CONFIG_HOME=f"{home}/config", TAVIK_TEST_PAGE_SCRIPT=script, LANG="C.UTF-8")
        self.stderr_path = os.path.join(home, "stderr")
        self.notes, self.position = [], 0
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program], env=env, stderr=open(self.stderr_path, "w"))

    def note(self, step):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as source:
            source.seek(self.position)
            text = source.read()
        cut = text.rfind("\n") + 1
        self.position += len(text[:cut].encode("utf-8", errors="replace"))
        for line in text[:cut].splitlines():
            if line.startswith("tavik-test: note "):
                self.notes.append(json.loads(line.split(" ", 3)[3]))
            if "tavik-test: script error" in line:
                raise SystemExit(f"page script failed: {line}")
        if self.proc.poll() is not None:
            raise SystemExit(f"tavik ended early: {open(self.stderr_path).read()[-3000:]}")
        return next((found for found in self.notes if found.get("step") == step), None)

    def end(self):
        end_process(self.proc)


def end_process(proc):
    """Asks a started program to end, and kills it when it has not within 15 s."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def window(pattern):
    found = xdotool("search", "--onlyvisible", "--name", pattern).split()
    return found[0] if found else None


def prepare(saver):
    home = tempfile.mkdtemp()
    run = Run(home, "prepare", saver)
    try:
        poll(lambda: run.note("prepared"), "prepared", limit=600, every=0.1)
    finally:
        run.end()
    return home


def expanded_whole(picture):
    # The expanded island whole, as its last parts come in: the name "Tavik" at the header's left and the tools at
    # its right in light pixels, and the request field's grey across its full width near the bottom (a half-open
    # island cuts the header and has no field yet).
    middle = picture.width // 2
    light = lambda left, top, right, bottom: sum(
        1 for y in range(top, bottom) for x in range(left, right) if min(picture.getpixel((x, y))) > 150)
    field = lambda p: 15 <= max(p) <= 70 and max(p) - min(p) <= 6
    return (light(middle - 140, 8, middle - 100, 22) >= 60 and light(middle + 65, 5, middle + 150, 25) >= 50
            and field(picture.getpixel((middle - 140, 187))) and field(picture.getpixel((middle + 130, 187))))


def one_round(prepared, saver):
    home = tempfile.mkdtemp()
    for name in ("data", "state", "config"):
        if os.path.isdir(os.path.join(prepared, name)):
            shutil.copytree(os.path.join(prepared, name), os.path.join(home, name), ignore=shutil.ignore_patterns("*.sock"))
    out = {"load": [load()]}
    run = Run(home, "round", saver)
    try:
        bar = poll(lambda: window("^Tavik — Avatar$"), "the bar", every=0.02)
        bx, by, bw, bh = poll(lambda: geometry(bar), "the bar's place")
        poll(lambda: painted("bar", grab(bx, by, bw, bh)) is None, "the pill painted")
        hovered = time.monotonic()
        xdotool("mousemove", str(bx + bw // 2), str(by + 14))
        try:
            poll(lambda: expanded_whole(grab(bx, by, bw, bh)), "the island fully expanded")
        except TimeoutError:
            # What the bar showed instead, for a look afterwards.
            if os.environ.get("TAVIK_BENCH_ARTIFACTS"):
                grab(bx, by, bw, bh).save(os.path.join(os.environ["TAVIK_BENCH_ARTIFACTS"], f"bar-{'saver' if saver else 'drawn'}.png"))
            raise
        out["hoverMs"] = (time.monotonic() - hovered) * 1000
        tool = poll(lambda: run.note("open"), "the open tool")
        # The open island, the pointer on it: each web process over 30 s.
        shares = cpu_share(web_processes(run.proc.pid))
        out["islandCpu"] = max(shares.values()) if shares else None
        xdotool("mousemove", str(bx + tool["x"] + tool["width"] // 2), str(by + tool["y"] + tool["height"] // 2), "click", "1")
        opened = time.monotonic()
        workspace = poll(lambda: window("^Tavik — (Arbeitsbereich|Workspace)$"), "the workspace", every=0.02)
        wx, wy, ww, wh = poll(lambda: geometry(workspace), "the workspace's place")
        poll(lambda: painted("workspace", grab(wx, wy, ww, wh)) is None, "the workspace painted")
        out["openMs"] = (time.monotonic() - opened) * 1000
        out["startMs"] = (time.monotonic() - run.started) * 1000
        field = poll(lambda: run.note("home"), "the composer")
        region = (wx + field["x"], wy + field["y"], field["width"], min(field["height"], 60))
        xdotool("mousemove", str(region[0] + 40), str(region[1] + region[3] // 2))
        time.sleep(0.05)
        before = grab(*region)
        clicked = time.monotonic()
        xdotool("click", "1")
        # The burst: 0.3 s after the click, 20 letters at 120 ms, typed whatever the screen shows meanwhile.
        typing = None
        while True:
            if typing is None and time.monotonic() - clicked >= 0.3:
                typing = subprocess.Popen(["xdotool", "type", "--delay", "120", LETTERS])
            if changed(before, grab(*region)):
                out["caretMs"] = (time.monotonic() - clicked) * 1000
                break
            if time.monotonic() - clicked > LIMIT:
                raise TimeoutError("the caret")
            time.sleep(0.004)
        if typing is None:
            time.sleep(max(0.0, 0.3 - (time.monotonic() - clicked)))
            typing = subprocess.Popen(["xdotool", "type", "--delay", "120", LETTERS])
        typing.wait()
        typed = poll(lambda: run.note("typed"), "the typed letters")["value"]
        # Letters typed that are not in the composer, in order (a letter out of order counts as lost).
        kept = sum(block.size for block in difflib.SequenceMatcher(None, LETTERS, typed, autojunk=False).get_matching_blocks())
        out["lost"] = len(LETTERS) - kept
        out["typed"] = typed
        # The idle home: the composer focused, the pointer away, nothing changing; each web process and tavik.
        xdotool("mousemove", str(wx + ww - 30), str(wy + wh - 30))
        time.sleep(5)
        pids = web_processes(run.proc.pid)
        shares = cpu_share(pids + [run.proc.pid])
        own = shares.pop(run.proc.pid)
        out["idleWebCpu"] = max(shares.values()) if shares else None
        out["idleTavikCpu"] = own
        out["load"].append(load())
    finally:
        run.end()
        xdotool("mousemove", "5", "700")
        shutil.rmtree(home, ignore_errors=True)
    return out


def peer_round():
    # The peer started to its page painted (the text area's blue frame on screen), then its web process idle.
    home = tempfile.mkdtemp()
    env = dict(os.environ, XDG_CACHE_HOME=f"{home}/cache", XDG_DATA_HOME=f"{home}/data")
    started = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "first_seconds_peer.py")], env=env, stderr=subprocess.DEVNULL)
    out = {"load": [load()]}
    try:
        found = poll(lambda: window("^Tavik peer$"), "the peer's window", every=0.02)
        x, y, w, h = poll(lambda: geometry(found), "the peer's place")
        blue = lambda: sum(1 for p in grab(x, y, w, min(h, 260)).getdata() if p[2] > 200 and p[0] < 60) >= 200
        poll(blue, "the peer's page painted")
        out["openMs"] = (time.monotonic() - started) * 1000
        xdotool("mousemove", str(x + w - 30), str(y + h - 30))
        time.sleep(5)
        shares = cpu_share(web_processes(proc.pid))
        out["idleWebCpu"] = max(shares.values()) if shares else None
        out["load"].append(load())
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return out


def main():
    global program, rounds
    program, rounds = os.path.realpath(sys.argv[1]), int(sys.argv[2])
    loops = busy_loops()
    try:
        run_rounds()
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


def run_rounds():
    prepared = {variant: prepare(variant == "saver") for variant in ("drawn", "saver")}
    results = {"drawn": [], "saver": [], "peer": []}
    try:
        for index in range(rounds):
            try:
                results["peer"].append(peer_round())
            except TimeoutError as gave_up:
                results["peer"].append({"failed": str(gave_up)})
            print(f"round {index + 1} peer: {json.dumps(results['peer'][-1])}", file=sys.stderr, flush=True)
            for variant in (("drawn", "saver") if index % 2 == 0 else ("saver", "drawn")):
                try:
                    results[variant].append(one_round(prepared[variant], variant == "saver"))
                except TimeoutError as gave_up:
                    results[variant].append({"failed": str(gave_up)})
                print(f"round {index + 1} {variant}: {json.dumps(results[variant][-1])}", file=sys.stderr, flush=True)
    finally:
        for folder in prepared.values():
            shutil.rmtree(folder, ignore_errors=True)
    report(results)


def report(results):
    def figures(variant, key):
        values = []
        for found in results[variant]:
            value = found.get(key)
            values.extend(v for v in (value if isinstance(value, list) else [value]) if v is not None)
        return values

    def line(title, key, target, against="saver", unit="ms", scale=1, limit=None):
        peer = "the energy saver's" if against == "saver" else "the peer's"
        for variant in (("drawn", "saver") if against == "peer" else ("drawn",)):
            a, b = figures(variant, key), figures(against, key)
            if not a or not b:
                print(f"{title} ({variant}): no figures ({len(a)}, {len(b)})")
                continue
            da, db = statistics.median(a), statistics.median(b)
            ratio = da / db if db > 0 else float("inf")
            met = ratio <= target and (limit is None or da <= limit)
            bound = f"at most {target}x" + (f" and {limit * scale:g} {unit}" if limit is not None else "")
            print(f"{title} ({'mascot drawn' if variant == 'drawn' else 'energy saver'}): median {da * scale:.1f} {unit} "
                  f"(longest {max(a) * scale:.1f}) next to {peer} {db * scale:.1f} {unit}: ratio {ratio:.2f} "
                  f"(target: {bound}) {'MET' if met else 'NOT MET'}")

    loads = [l for variant in results.values() for found in variant for l in found.get("load", [])]
    print(f"first seconds, {len(results['drawn'])} fresh starts each, alternating, {4 * len(os.sched_getaffinity(0))} busy loops beside "
          f"them on {len(os.sched_getaffinity(0))} processors; load {min(loads):.1f} to {max(loads):.1f}" if loads else "no rounds")
    line("click into the composer to the caret", "caretMs", 1.5)
    line("\"Open\" to the workspace painted", "openMs", 1.5, against="peer")
    line("open island, busiest web process over 30 s", "islandCpu", 1.5, unit="% of a core", scale=100, limit=0.10)
    line("idle home, busiest web process over 30 s", "idleWebCpu", 2.0, against="peer", unit="% of a core", scale=100)
    for variant, name in (("drawn", "mascot drawn"), ("saver", "energy saver")):
        own = figures(variant, "idleTavikCpu")
        if own:
            value = statistics.median(own)
            print(f"idle home, tavik itself ({name}): median {value * 100:.1f} % of a core (longest {max(own) * 100:.1f}) "
                  f"(target: at most 2 %) {'MET' if value <= 0.02 else 'NOT MET'}")
    line("first hover to the bar fully expanded", "hoverMs", 1.5)
    line("start to the workspace ready by the user's path", "startMs", 1.2)
    for variant, name in (("drawn", "mascot drawn"), ("saver", "energy saver")):
        lost = [found.get("lost") for found in results[variant]]
        failed = sum(1 for found in results[variant] if "failed" in found)
        with_loss = sum(1 for value in lost if value)
        verdict = "MET" if with_loss == 0 and failed == 0 else "NOT MET"
        print(f"letters lost ({name}): {with_loss} of {len(lost)} starts lost letters {[v for v in lost if v]}, "
              f"{failed} rounds did not finish (target: none) {verdict}")


if __name__ == "__main__":
    main()
