#!/usr/bin/env bash
# Adding material in the real program, with the real keyring for the store key: "Add a file" (the test build
# answers the open dialog with a small PNG) and a 2 MB PNG dragged onto the workspace from a drag source of
# ours. After a new start the stored workspace holds both pictures with their origin tokens: the small one byte
# for byte, the large one as a JPEG of at most 2400 pixels on the longer side. A screenshot of the workspace
# with its list of sources goes to ARTIFACTS. Each start ends with the tray's quit item and exit code 0.
# Runs inside with-keyring and with-display.
#   intake_sources.sh TAVIK_PROGRAM PAGE_SCRIPT DRAG_SOURCE_PROGRAM ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
drag_source=$3
artifacts=$4
watcher=$5

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
export TAVIK_TEST_REPORT_EVENTS=1 TAVIK_TEST_REPORT_LOADS=1

geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }

mkdir "$work/pictures"
picked=$work/pictures/Tafelbild.png
dropped=$work/pictures/Mikroskop.png
convert -size 320x200 gradient:'#3060c0'-'#f0f0f0' -depth 8 "$picked"
# About 2 MB: a gradient with a little noise, 3000 x 1800 pixels.
convert -seed 7 -size 3000x1800 gradient:'#204080'-'#f0c060' -attenuate 0.16 +noise Uniform -depth 8 "$dropped"
size=$(stat -c %s "$dropped")
[ "$size" -gt 1500000 ] && [ "$size" -lt 3000000 ] || fail "the dropped picture has $size bytes, not about 2 MB"

# start NAME RUN_JSON: the program with the page script of this start.
start() {
  local script
  script=$(e2e_page_script "$page_script" "const run = $2;")
  : >"$work/stderr"
  TAVIK_TEST_PAGE_SCRIPT=$script "$program" 2>"$work/stderr" &
  pid=$!
  e2e_pids+=("$pid")
}
stop() {
  e2e_quit "$pid"
  cp "$work/stderr" "$work/$1.stderr"
}

e2e_start_tray_host "$watcher"
# --- First start: pick one picture, drop the other.
export TAVIK_TEST_DIALOG_ANSWER=$picked
start add "{\"mode\": \"add\", \"picked\": \"Tafelbild.png\"}"
workspace=
within 60 bash -c 'xdotool search --onlyvisible --name "^Tavik — (Arbeitsbereich|Workspace)$" >/dev/null 2>&1' ||
  fail "the workspace window was not shown"
workspace=$(xdotool search --onlyvisible --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1)
# Once the picked picture is listed, the page opens the workspace on it (tavik:open-source): its frame is
# mounted and hears tavik:file-drop.
within 90 e2e_has "$work/stderr" 'tavik-test: event workspace tavik:open-source' || fail "the picked picture was not listed"
xdotool windowsize "$workspace" 1080 760
xdotool windowmove "$workspace" 600 200
"$drag_source" "$dropped" >"$work/source.out" 2>&1 &
e2e_pids+=("$!")
within 60 e2e_has "$work/source.out" "drag-source ready" || fail "the drag source did not start: $(cat "$work/source.out")"
source_window=$(xdotool search --name '^tavik-drag-source$' | head -n1)
xdotool windowactivate --sync "$workspace" >/dev/null 2>&1 || true
sleep 0.5
geometry "$source_window"
from_x=$((X + 100)) from_y=$((Y + 100))
geometry "$workspace"
to_x=$((X + WIDTH / 2)) to_y=$((Y + HEIGHT / 2))
xdotool mousemove "$from_x" "$from_y"
sleep 0.3
xdotool mousedown 1
for step in $(seq 1 20); do
  xdotool mousemove $((from_x + (to_x - from_x) * step / 20)) $((from_y + (to_y - from_y) * step / 20))
  sleep 0.05
done
sleep 0.5
xdotool mousemove $((to_x + 2)) $((to_y + 2))
sleep 0.5
xdotool mouseup 1
within 60 e2e_has "$work/stderr" "tavik-test: event workspace tavik:file-drop" || fail "no tavik:file-drop after the drag"
e2e_wait_for_pages "$pid"

# The workspace with both sources listed, once the page has painted.
xdotool windowactivate --sync "$workspace" >/dev/null 2>&1 || true
sleep 0.5
import -window "$workspace" "$artifacts/intake-sources-workspace.png"
[ "$(identify -format '%k' "$artifacts/intake-sources-workspace.png")" -gt 1 ] || fail "the screenshot is blank"
stop add

# --- Second start: what is stored.
unset TAVIK_TEST_DIALOG_ANSWER
start check '{"mode": "check"}'
e2e_wait_for_pages "$pid"
stop check

python3 - "$work/add.stderr" "$work/check.stderr" "$picked" "$dropped" "$work" <<'PY' || fail "unexpected results"
import base64, json, subprocess, sys
add_err, check_err, picked, dropped, work = sys.argv[1:6]
def results(path):
    found = {}
    for line in open(path, encoding="utf-8"):
        if line.startswith("tavik-test: result "):
            label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
            found[label] = json.loads(payload)
    return found
add = results(add_err)["workspace"]
check = results(check_err)["workspace"]
record = json.loads(check["stored"])
by_name = {source["context"]["name"]: source for source in record["sources"]}
def snapshot(name):
    value = by_name[name]["snapshot"]
    return base64.b64decode(value["data"], validate=True) if value.get("encoding") == "base64" else b""
shrunk = snapshot("Mikroskop.png") if "Mikroskop.png" in by_name else b""
size = (0, 0)
if shrunk[:3] == b"\xff\xd8\xff":
    with open(work + "/shrunk.jpg", "wb") as f:
        f.write(shrunk)
    w, h = subprocess.run(["identify", "-format", "%w %h", work + "/shrunk.jpg"], capture_output=True, text=True, check=True).stdout.split()
    size = (int(w), int(h))
tokens = [isinstance(s.get("originToken"), str) and 0 < len(s["originToken"]) <= 8192 for s in record["sources"]]
checks = [
    (add["buttonText"] in ("Datei hinzufügen", "Add a file"), "the button is named Add a file"),
    (add["steps"] == ["picked", "dropped"] and sorted(add["listed"]) == ["Mikroskop.png", "Tafelbild.png"], "both listed after adding"),
    (add["progressGone"], "no reading line once done"),
    (sorted(by_name) == ["Mikroskop.png", "Tafelbild.png"] and len(record["sources"]) == 2, "two sources stored"),
    (all(tokens), "both with origin tokens"),
    (all(s["context"]["kind"] == "snapshot" for s in record["sources"]), "both are picture sources"),
    ("Tafelbild.png" in by_name and snapshot("Tafelbild.png") == open(picked, "rb").read(), "the picked PNG byte for byte"),
    (shrunk[:3] == b"\xff\xd8\xff" and max(size) == 2400 and min(size) == 1440, "the dropped PNG as a JPEG of 2400 x 1440"),
    (0 < len(shrunk) < len(open(dropped, "rb").read()), "the JPEG is smaller than the PNG"),
    (sorted(check["listed"]) == ["Mikroskop.png", "Tafelbild.png"], "both listed after the new start"),
]
failed = [what for ok, what in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    summary = {name: {k: v for k, v in s.items() if k != "snapshot"} for name, s in by_name.items()}
    print(json.dumps({"add": add, "stored": summary, "jpeg": size}, indent=1, ensure_ascii=False), file=sys.stderr)
    sys.exit(1)
PY
echo "adding sources: all checks passed"
