#!/usr/bin/env bash
# The bar on a virtual display (run through scripts/harness/with-display): at 1x and with GDK_SCALE=2 it
# stands centred at the top of the screen; with the collapsed regions a click beside the strip reaches the
# window below while a click on the strip does not; expanding widens the shape; the pointer moved onto the
# strip is reported as hovering, moved on beside it (inside the bar's rectangle) as not hovering, both also while
# another program holds the pointer, and as hovering again when the expanded shape reaches it there without a
# move; the bar program ends with exit code 0 when told to quit.
# Nothing here depends on how fast the machine is: each click is sent once the X server puts the pointer over
# the window that should take it (an input shape the bar asked for may reach the server after its reply), a
# click that must pass is waited for, and a click that must not pass is followed by one that must, whose press
# then shows that the first one was never delivered to the window below. Every wait's limit only guards against
# a hang.
#   bar_display.sh BAR_PROGRAM CLICK_RECORDER POINTER_GRABBER
set -euo pipefail
program=$1
recorder=$2
grabber=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The program's web processes can outlive it by a moment and still write their shader cache in $work.
  for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap cleanup EXIT
export HOME=$work XDG_RUNTIME_DIR=$work XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
fail() {
  echo "FAIL: $*" >&2
  echo "--- bar output:" >&2; cat "$work/bar.out" >&2 || true
  echo "--- bar standard error:" >&2; cat "$work/bar.err" >&2 || true
  exit 1
}
wait_for() {  # FILE PATTERN
  for _ in $(seq 1 1200); do grep -q -- "$2" "$1" && return 0; sleep 0.1; done
  return 1
}
count() { grep -c -- "$2" "$1" || true; }
root=$(xwininfo -root | awk '/Window id:/ { print $4; exit }')
# The window's ancestor that is a child of the root window (the window manager's frame, or the window itself),
# in decimal: that is what the server reports under the pointer.
top_of() {  # WINDOW
  local w=$1 parent
  for _ in 1 2 3 4 5 6 7 8; do
    parent=$(xwininfo -tree -id "$w" | awk '/Parent window id:/ { print $4; exit }')
    [ -n "$parent" ] || return 1
    if [ "$((parent))" -eq "$((root))" ]; then echo "$((w))"; return 0; fi
    w=$parent
  done
  return 1
}
# Moves the pointer to X Y and waits until the X server has the window WINDOW (decimal id) under it there.
pointer_over() {  # X Y WINDOW
  local at
  for _ in $(seq 1 1200); do
    # A move away and back makes the server look again at what lies under the pointer.
    at=$(xdotool mousemove "$(($1 + 1))" "$2" mousemove "$1" "$2" getmouselocation --shell | sed -n 's/^WINDOW=//p')
    [ -n "$at" ] && { [ "$at" = "$3" ] || [ "$at" = "$(top_of "$3")" ]; } && return 0
    sleep 0.1
  done
  echo "under the pointer at $1,$2: window $at, not $3" >&2
  return 1
}
click() { xdotool mousemove "$1" "$2" click 1; }
# Waits until the window below has recorded N presses at X Y.
presses() {  # X Y N
  for _ in $(seq 1 1200); do
    [ "$(count "$work/clicks.out" "^press $1 $2\$")" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')

"$recorder" >"$work/clicks.out" &
pids+=($!)
wait_for "$work/clicks.out" ready || fail "the click recorder did not start"
below=$(awk '/^ready/ { print $2; exit }' "$work/clicks.out")

run_bar() {  # SCALE
  local scale=$1
  mkfifo "$work/in.$scale"
  GDK_SCALE=$scale "$program" <"$work/in.$scale" >"$work/bar.out" 2>"$work/bar.err" &
  bar_pid=$!
  pids+=($bar_pid)
  exec 7>"$work/in.$scale"
  wait_for "$work/bar.out" '^ready' || fail "the bar did not start (scale $scale)"
}
send() { echo "$1" >&7; }

for scale in 1 2; do
  : >"$work/clicks.out.mark"
  run_bar "$scale"
  id=$(xdotool search --sync --name '^Tavik — Avatar$' | head -n1)
  w=$((320 * scale)); h=$((220 * scale)); x=$(((screen_w - w) / 2))
  ok=
  for _ in $(seq 1 1200); do
    info=$(xwininfo -id "$id")
    ax=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info"); ay=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
    iw=$(awk '/Width:/ { print $2 }' <<<"$info"); ih=$(awk '/Height:/ { print $2 }' <<<"$info")
    # Placed is not enough: until the bar is mapped, a click on the strip reaches the window below.
    viewable=$(awk '/Map State:/ { print $3 }' <<<"$info")
    if [ "$ax $ay $iw $ih $viewable" = "$x 0 $w $h IsViewable" ]; then ok=1; break; fi
    sleep 0.1
  done
  [ -n "$ok" ] || fail "scale $scale: bar at $ax,$ay ${iw}x$ih ($viewable), expected $x,0 ${w}x$h and viewable"

  # Collapsed: the strip {52, 0, 216, 28} takes the pointer, the rest of the bar lets clicks through.
  strip_x=$((x + 160 * scale)); strip_y=$((10 * scale))
  beside_x=$((x + 20 * scale)); beside_y=$((100 * scale))
  pointer_over "$beside_x" "$beside_y" "$below" || fail "scale $scale: the pointer beside the strip is not over the window below"
  before=$(count "$work/clicks.out" "^press $beside_x $beside_y\$")
  click "$beside_x" "$beside_y"
  presses "$beside_x" "$beside_y" $((before + 1)) || fail "scale $scale: a click beside the strip did not reach the window below"
  pointer_over "$strip_x" "$strip_y" "$id" || fail "scale $scale: the pointer on the strip is not over the bar"
  click "$strip_x" "$strip_y"
  # Presses reach the window below in order: once the next click beside the strip is there, the one on the
  # strip would be too.
  pointer_over "$beside_x" "$beside_y" "$below" || fail "scale $scale: the pointer beside the strip is not over the window below"
  click "$beside_x" "$beside_y"
  presses "$beside_x" "$beside_y" $((before + 2)) || fail "scale $scale: a click beside the strip did not reach the window below"
  [ "$(count "$work/clicks.out" "^press $strip_x $strip_y\$")" -eq 0 ] || fail "scale $scale: a click on the strip went through the bar"

  # Hover: the first test reported false; the pointer on the strip is reported within about two polls.
  wait_for "$work/bar.out" 'event tavik:widget-hover false to bar' || fail "scale $scale: no hover report"
  # How soon it is reported is printed, not checked: speed is measured in the benchmarks.
  hovers=$(count "$work/bar.out" 'widget-hover true')
  start=$(date +%s%N)
  xdotool mousemove "$strip_x" "$strip_y"
  for _ in $(seq 1 24000); do
    [ "$(count "$work/bar.out" 'widget-hover true')" -gt "$hovers" ] && break
    sleep 0.005
  done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  [ "$(count "$work/bar.out" 'widget-hover true')" -gt "$hovers" ] || fail "scale $scale: hovering the strip was not reported"
  # Off the strip but inside the bar's rectangle, over its see-through part: not over (the window below takes
  # the pointer there). While the pointer stayed on the strip, only true was sent.
  leaves=$(count "$work/bar.out" 'widget-hover false')
  xdotool mousemove "$beside_x" "$beside_y"
  for _ in $(seq 1 1200); do
    [ "$(count "$work/bar.out" 'widget-hover false')" -gt "$leaves" ] && break
    sleep 0.1
  done
  [ "$(count "$work/bar.out" 'widget-hover false')" -gt "$leaves" ] || fail "scale $scale: leaving the strip for the see-through part was not reported"

  # Another program holds the pointer (a grab on a connection of its own): the server then reports the crossings
  # to that program alone, and the pointer moved onto the strip and off it again is seen by the poll's full tests.
  mkfifo "$work/grab.$scale"
  "$grabber" <"$work/grab.$scale" >"$work/grab.out" 2>&1 &
  grab_pid=$!
  pids+=($grab_pid)
  exec 8>"$work/grab.$scale"
  wait_for "$work/grab.out" '^grabbed' || fail "scale $scale: the other program was not given the pointer: $(cat "$work/grab.out")"
  hovers=$(count "$work/bar.out" 'widget-hover true')
  xdotool mousemove "$strip_x" "$strip_y"
  for _ in $(seq 1 1200); do
    [ "$(count "$work/bar.out" 'widget-hover true')" -gt "$hovers" ] && break
    sleep 0.1
  done
  [ "$(count "$work/bar.out" 'widget-hover true')" -gt "$hovers" ] || fail "scale $scale: while another program held the pointer, hovering the strip was not reported"
  leaves=$(count "$work/bar.out" 'widget-hover false')
  xdotool mousemove "$beside_x" "$beside_y"
  for _ in $(seq 1 1200); do
    [ "$(count "$work/bar.out" 'widget-hover false')" -gt "$leaves" ] && break
    sleep 0.1
  done
  [ "$(count "$work/bar.out" 'widget-hover false')" -gt "$leaves" ] || fail "scale $scale: while another program held the pointer, leaving the strip was not reported"
  kill -0 "$grab_pid" 2>/dev/null || fail "scale $scale: the other program let go of the pointer before the end"
  exec 8>&-
  wait "$grab_pid" || fail "scale $scale: the other program did not let go of the pointer"
  rm -f "$work/grab.$scale"

  # Expanded: {2, 0, 316, 216} now takes the click beside the strip. The shape grows under the resting pointer:
  # with no move at all, the pointer is reported as hovering.
  hovers=$(count "$work/bar.out" 'widget-hover true')
  send "expand true"
  wait_for "$work/bar.out" '^reply ok null' || fail "scale $scale: set_bar_expanded failed"
  grep -q 'event tavik:bar-expanded true to bar' "$work/bar.out" || fail "scale $scale: no tavik:bar-expanded"
  for _ in $(seq 1 1200); do
    [ "$(count "$work/bar.out" 'widget-hover true')" -gt "$hovers" ] && break
    sleep 0.1
  done
  [ "$(count "$work/bar.out" 'widget-hover true')" -gt "$hovers" ] || fail "scale $scale: the shape grown under the resting pointer was not reported as hovering"
  before=$(count "$work/clicks.out" "^press $beside_x $beside_y\$")
  pointer_over "$beside_x" "$beside_y" "$id" || fail "scale $scale: the expanded bar does not lie under the pointer beside the strip"
  click "$beside_x" "$beside_y"
  # Below the expanded region (4 pixels at the bottom) clicks still pass; that press also shows that the
  # click before it did not.
  edge_y=$((218 * scale))
  pointer_over "$beside_x" "$edge_y" "$below" || fail "scale $scale: the pointer at the bottom edge is not over the window below"
  click "$beside_x" "$edge_y"
  presses "$beside_x" "$edge_y" 1 || fail "scale $scale: the bottom edge did not let a click through"
  [ "$(count "$work/clicks.out" "^press $beside_x $beside_y\$")" -eq "$before" ] || fail "scale $scale: the expanded bar let a click through"

  # The page's own rectangles; a refused list leaves the shape as it is.
  send 'regions [[0,0,10,10],[300,200,20,20]]'
  wait_for "$work/bar.out" '"applied":true' || fail "scale $scale: set_widget_hit_regions failed"
  send 'regions [[-1,0,10,10]]'
  wait_for "$work/bar.out" 'WIDGET_REGION_INVALID' || fail "scale $scale: a bad region was not refused"
  pointer_over "$beside_x" "$beside_y" "$below" || fail "scale $scale: the new regions did not apply"
  click "$beside_x" "$beside_y"
  presses "$beside_x" "$beside_y" $((before + 1)) || fail "scale $scale: the new regions did not let a click through"

  echo "scale $scale: bar ${w}x$h at $x,0; click-through beside the strip; hover after $elapsed ms; expansion and regions applied"
  send quit
  exec 7>&-
  rc=0
  wait "$bar_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "scale $scale: the bar program ended with $rc after quit"
  rm -f "$work/in.$scale"
  : >"$work/bar.out"
done
