#!/usr/bin/env bash
# The drawn mascot in the real program (WebKitGTK; on a virtual display WebGL comes from Mesa's software
# renderer). The program is told to take this machine's graphics as a GPU (TAVIK_TEST_GRAPHICS=hardware, test
# builds only): on the virtual display it would find only the software renderer, tell the pages so, and no mascot
# would draw. The bar opens the workspace, whose home mascot makes its scene and draws into it with the web view's
# WebGL; its drawing is then shown, or given up for the still picture where its frames are far over the frame
# budget (as software drawing's are); where the web view gives no WebGL the still picture stands from the start.
# mascot_page.js (a test-build seam) reports what each page found; a screenshot of the workspace goes to
# ARTIFACTS, and the mascot's blue must show in it either way. The tray's quit item ends the program with exit
# code 0. Runs inside with-keyring and with-display.
#   mascot.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
script=$(e2e_page_script "$page_script")
export TAVIK_TEST_GRAPHICS=hardware
e2e_start "$program" "$watcher" "$script"
e2e_wait_for_pages "$pid"
workspace=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
[ -n "$workspace" ] || fail "no workspace window"
import -window "$workspace" "$artifacts/mascot-workspace.png"
grep '^tavik-test: result' "$work/stderr" >&2

/usr/bin/python3 - "$work/stderr" "$artifacts/mascot-workspace.png" <<'PY' || fail "unexpected mascot results"
import json, sys
from PIL import Image
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
        results[label] = json.loads(payload)
ws = results["workspace"]
picture = Image.open(sys.argv[2]).convert("RGB")
# The mascot's saturated blue fur (drawn, or in the still picture) in the screenshot of the light workspace.
blue = sum(1 for r, g, b in picture.getdata() if b > 150 and b - r > 90)
drawn = ws["webgl2"] is not None
checks = [
    (ws["graphics"] == "hardware", f"the program tells the page that a GPU draws WebGL ({ws['graphics']})"),
    (not drawn or ws["homeScenes"] > 0, f"the home mascot made its scene ({ws['homeScenes']} canvases)"),
    (ws["home"] in (("3d", "static") if drawn else ("static",)), "home mascot mode matches WebGL availability"),
    (ws["homeCanvas"] == (ws["home"] == "3d") and ws["homeStill"] == (ws["home"] == "static"), "canvas shown when drawn, still picture when not"),
    (blue > 1500, f"mascot visible in the screenshot ({blue} blue pixels)"),
]
print(f"WebGL 2: {ws['webgl2']}; told: {ws['graphics']}; loading page mascot: {ws.get('loading')}; home: {ws['home']} "
      f"after {ws['homeScenes']} scenes; blue pixels: {blue}", file=sys.stderr)
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, json.dumps(results), file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "mascot: all checks passed; quit ends with 0"
