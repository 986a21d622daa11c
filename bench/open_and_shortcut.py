#!/usr/bin/python3
# "Open" and the global shortcut in the first seconds of a fresh start, by pixels on screen, in any build of the
# program (the shipped one too: nothing here needs the test builds' page scripts). mascot_bench.sh
# --open-and-shortcut runs it inside with-keyring and with-display. Each round makes two starts, each on a fresh
# profile (a stored record of a user past the introduction, the energy saver on in every second round, empty
# caches), with four busy loops per processor it may use beside them all the time:
#  - Open: as soon as the pill is painted the pointer moves onto it; once the island stands whole, one click on its
#    first tool ("Open Tavik", found by its pixels); REVEAL (tavik_e2e_window_reveal) reads the screen where the
#    workspace window stands from the moment it is viewable: every picture that is neither the desktop nor the
#    home drawn whole is an empty frame (a top bar over an empty or half-drawn body). Click to viewable and to
#    the home drawn whole;
#  - the shortcut: as soon as the pill is painted (the pointer away), ctrl+shift+d, 0.3 s, then 20 letters at
#    120 ms; the shortcut to the island open on screen, and what the bar's field holds afterwards (selected and
#    copied to the clipboard): letters missing or out of order count as lost.
# Prints a line per start, then a summary with the verdicts (empty frames: none; letters lost: none) and the load
# (/proc/loadavg before and after each start). With TAVIK_BENCH_ARTIFACTS the screen is kept there as pictures
# whenever a start shows an empty frame, loses a letter or gives up waiting. The display repeats no held key in
# these runs (see no_key_repeat).
#   open_and_shortcut.py PROGRAM ROUNDS REVEAL
import ctypes, difflib, json, os, re, shutil, statistics, subprocess, sys, tempfile, threading, time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from first_seconds import LIMIT, busy_loops, end_process, expanded_whole, geometry, grab, painted, poll, window, xdotool  # noqa: E402
from introduced_record import RECORD, store  # noqa: E402

LETTERS = "abcdefghijklmnopqrst"
REVEAL = None  # the screen reader, from the command line
ARTIFACTS = os.environ.get("TAVIK_BENCH_ARTIFACTS")
CLIPBOARD = ("import gi; gi.require_version('Gdk', '3.0'); gi.require_version('Gtk', '3.0'); from gi.repository import Gdk, Gtk; "
             "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")


def loadavg():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def shot(name):
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, name)], capture_output=True)


class Start:
    # The program on a fresh profile, the energy saver on or off; ends it on leaving.
    def __init__(self, program, saver, tag):
        self.tag = tag
        self.home = tempfile.mkdtemp()
        store(os.path.join(self.home, "data", "com.tavik.desktop"),
              dict(RECORD, settings=dict(RECORD["settings"], energySaver=saver)))
        env = dict(os.environ, XDG_DATA_HOME=f"{self.home}/data", XDG_STATE_HOME=f"{self.home}/state",
                   XDG_CACHE_HOME=f"{self.home}/cache", XDG_CONFIG_HOME=f"{self.home}/config", LANG="C.UTF-8")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def __enter__(self):
        return self

    def __exit__(self, failed, *_):
        if failed:
            shot(f"{self.tag}-gave-up.png")  # what the screen showed when a wait gave up
        end_process(self.proc)
        xdotool("mousemove", "5", "700")
        shutil.rmtree(self.home, ignore_errors=True)

    def alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"tavik ended early with {self.proc.returncode}")
        return True

    def pill(self):
        # The bar's place once its pill is painted.
        bar = poll(lambda: self.alive() and window("^Tavik — Avatar$"), "the bar", every=0.02)
        place = poll(lambda: geometry(bar), "the bar's place")
        # Beside the busy loops a start took 45 s to 2.5 min to its pill.
        poll(lambda: self.alive() and painted("bar", grab(*place)) is None, "the pill painted", limit=max(LIMIT, 300))
        self.pill_ms = (time.monotonic() - self.started) * 1000
        return place


def island_open(picture):
    # The island opened: its header's name at the left and its tools at the right in light pixels (what the field
    # shows may change while letters arrive).
    middle = picture.width // 2
    light = lambda left, top, right, bottom: sum(
        1 for y in range(top, bottom) for x in range(left, right) if min(picture.getpixel((x, y))) > 150)
    return light(middle - 140, 8, middle - 100, 22) >= 60 and light(middle + 65, 5, middle + 150, 25) >= 50


def first_tool(picture):
    # The centre of the leftmost tool in the island's header (its icons in light pixels right of the middle).
    middle = picture.width // 2
    columns = [x for x in range(middle + 40, min(picture.width, middle + 170))
               if any(min(picture.getpixel((x, y))) > 150 for y in range(5, 25))]
    if not columns:
        return None
    left = right = columns[0]
    while right + 1 in columns or right + 2 in columns:
        right += 1 if right + 1 in columns else 2
    return (left + right) // 2, 15


def open_start(program, saver, tag):
    out = {}
    with Start(program, saver, tag) as run:
        bx, by, bw, bh = run.pill()
        out["pillMs"] = run.pill_ms
        xdotool("mousemove", str(bx + bw // 2), str(by + 14))
        hovered = time.monotonic()
        picture = poll(lambda: (lambda p: expanded_whole(p) and p)(grab(bx, by, bw, bh)), "the island whole")
        out["hoverMs"] = (time.monotonic() - hovered) * 1000
        tx, ty = first_tool(picture)
        workspace = poll(lambda: run.alive() and xdotool("search", "--name", "^Tavik — (Arbeitsbereich|Workspace)$").split(),
                         "the workspace window", every=0.05)[0]
        reveal = subprocess.Popen([REVEAL, workspace, str(LIMIT)], stdout=subprocess.PIPE, text=True)
        lines = []

        def read():
            for line in reveal.stdout:
                lines.append(line.strip())
                if line.startswith("seen blank") and sum(1 for l in lines if l.startswith("seen blank")) <= 3:
                    shot(f"{tag}-empty-{len(lines)}.png")

        reader = threading.Thread(target=read)
        reader.start()
        time.sleep(0.5)  # the reader has taken the desktop's colour and waits for the window
        xdotool("mousemove", str(bx + tx), str(by + ty), "click", "1")
        clicked = time.monotonic()
        try:
            reveal.wait(LIMIT + 30)
        except subprocess.TimeoutExpired:
            reveal.kill()
        reader.join()
        # Each line of the reader carries the monotonic clock ("... (at 1234.567)"), as time.monotonic() reads it.
        stamp = lambda prefix: next((float(re.search(r"at (\d+\.\d+)", l).group(1)) for l in lines
                                     if l.startswith(prefix) and re.search(r"at \d", l)), None)
        viewable, home = stamp("viewable"), stamp("painted")
        blank_at = stamp("seen blank")
        out["viewableMs"] = (viewable - clicked) * 1000 if viewable else None
        out["homeMs"] = (home - clicked) * 1000 if home else None
        last = lines[-1] if lines else ""
        # "blank pictures: K of M (window), K of M (screen)": a blank picture in either reading is an empty frame.
        counts = re.findall(r"(\d+) of \d+", last.split("blank pictures: ", 1)[1]) if "blank pictures: " in last else []
        out["empty"] = sum(int(k) for k in counts) if counts else None
        out["emptyMs"] = (home - blank_at) * 1000 if home and blank_at else 0 if home else None
        if out["empty"]:
            shot(f"{tag}-home.png")
        if home is None:
            out["failed"] = last
    return out


def clipboard():
    found = subprocess.run(["/usr/bin/python3", "-c", CLIPBOARD], capture_output=True, text=True, timeout=60)
    if found.returncode != 0:
        raise RuntimeError(f"the clipboard could not be read: {found.stderr[-500:]}")
    return found.stdout


def shortcut_start(program, saver, tag):
    out = {}
    with Start(program, saver, tag) as run:
        xdotool("mousemove", "5", "700")
        bx, by, bw, bh = run.pill()
        out["pillMs"] = run.pill_ms
        xdotool("key", "ctrl+shift+d")
        pressed = time.monotonic()
        time.sleep(0.3)
        typing = subprocess.Popen(["xdotool", "type", "--delay", "120", LETTERS])
        poll(lambda: run.alive() and island_open(grab(bx, by, bw, bh)), "the island open")
        out["islandMs"] = (time.monotonic() - pressed) * 1000
        typing.wait()
        # What the field holds once it has taken what came: selected, copied, and the selection given up again.
        held = ""
        deadline = time.monotonic() + 20
        while True:
            time.sleep(2)
            xdotool("key", "ctrl+a", "ctrl+c", "End")
            held = clipboard()
            if held == LETTERS or time.monotonic() > deadline:
                break
        kept = sum(b.size for b in difflib.SequenceMatcher(None, LETTERS, held, autojunk=False).get_matching_blocks())
        out["held"] = held
        out["lost"] = len(LETTERS) - kept
        if out["lost"] or held != LETTERS:
            shot(f"{tag}-field.png")
    return out


def run_rounds(program, rounds):
    results = {"open": [], "shortcut": []}
    for index in range(rounds):
        saver = index % 2 == 1
        for kind, measure in (("open", open_start), ("shortcut", shortcut_start)):
            before = loadavg()
            try:
                found = measure(program, saver, f"round{index + 1}-{kind}")
            except (TimeoutError, RuntimeError) as gave_up:
                found = {"failed": str(gave_up)}
            found.update(saver=saver, load=[before, loadavg()])
            results[kind].append(found)
            print(f"round {index + 1} {kind} ({'energy saver' if saver else 'mascot drawn'}): {json.dumps(found)}", flush=True)
    return results


def report(results):
    def spread(values, unit="ms"):
        values = [v for v in values if v is not None]
        if not values:
            return "no figures"
        return f"median {statistics.median(values):.0f} {unit}, {min(values):.0f}–{max(values):.0f} {unit}"

    loads = [float(l.split()[0]) for kind in results.values() for found in kind for l in found["load"]]
    print(f"open and shortcut, {len(results['open'])} fresh starts each, the energy saver in every second round, "
          f"{4 * len(os.sched_getaffinity(0))} busy loops beside them on {len(os.sched_getaffinity(0))} processors; "
          f"1-minute load {min(loads):.1f} to {max(loads):.1f}")
    opened = results["open"]
    empty = [found for found in opened if found.get("empty")]
    failed = [found for found in opened if "failed" in found]
    print(f"\"Open\" clicked to the workspace viewable: {spread([f.get('viewableMs') for f in opened])}; "
          f"to its home drawn whole: {spread([f.get('homeMs') for f in opened])}")
    print(f"empty frames: {len(empty)} of {len(opened)} starts showed them "
          f"({[f['empty'] for f in empty]} pictures, standing {[round(f['emptyMs']) for f in empty]} ms), "
          f"{len(failed)} starts did not finish ({[f['failed'] for f in failed]}) (target: none) "
          f"{'MET' if not empty and not failed else 'NOT MET'}")
    keyed = results["shortcut"]
    lost = [found for found in keyed if found.get("lost")]
    failed = [found for found in keyed if "failed" in found]
    print(f"start to the pill painted: {spread([f.get('pillMs') for f in opened + keyed])}; "
          f"the pointer onto the pill to the island whole: {spread([f.get('hoverMs') for f in opened])}")
    print(f"shortcut to the island open on screen: {spread([f.get('islandMs') for f in keyed])}")
    extra = [found["held"] for found in keyed if "held" in found and not found["lost"] and found["held"] != LETTERS]
    print(f"letters lost: {len(lost)} of {len(keyed)} starts lost letters "
          f"({[f['held'] for f in lost]}), {len(extra)} more held letters besides ({extra}), {len(failed)} starts did not finish "
          f"({[f['failed'] for f in failed]}) "
          f"(target: none) {'MET' if not lost and not failed else 'NOT MET'}")


def no_key_repeat():
    # The display repeats no held key: beside the busy loops xdotool itself may wait a second between a key's press
    # and its release, which the server would turn into a row of repeated letters no student typed.
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("no display")
    x11.XAutoRepeatOff(ctypes.c_void_p(display))
    x11.XCloseDisplay(ctypes.c_void_p(display))


def main():
    global REVEAL
    program, rounds, REVEAL = os.path.realpath(sys.argv[1]), int(sys.argv[2]), os.path.realpath(sys.argv[3])
    no_key_repeat()
    loops = busy_loops()
    try:
        results = run_rounds(program, rounds)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    report(results)


if __name__ == "__main__":
    main()
