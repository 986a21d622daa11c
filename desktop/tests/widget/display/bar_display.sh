#!/usr/bin/env bash
# The bar on a virtual display (run through scripts/harness/with-display): at 1x and with GDK_SCALE=2 it
# stands centred at the top of the screen; with the collapsed regions a click beside the strip reaches the
# window below while a click on the strip does not; expanding widens the shape; the pointer moved onto the
# strip is reported as hovering; the bar program ends with exit code 0 when told to quit.
#   bar_display.sh BAR_PROGRAM CLICK_RECORDER
set -euo pipefail
program=$1
recorder=$2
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
wait_for() {  # FILE PATTERN [TENTHS]
  for _ in $(seq 1 "${3:-100}"); do grep -q -- "$2" "$1" && return 0; sleep 0.1; done
  return 1
}
count() { grep -c -- "$2" "$1" || true; }

read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')

"$recorder" >"$work/clicks.out" &
pids+=($!)
wait_for "$work/clicks.out" ready || fail "the click recorder did not start"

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
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }

for scale in 1 2; do
  : >"$work/clicks.out.mark"
  run_bar "$scale"
  id=$(xdotool search --sync --name '^Tavik — Avatar$' | head -n1)
  w=$((320 * scale)); h=$((220 * scale)); x=$(((screen_w - w) / 2))
  ok=
  for _ in $(seq 1 50); do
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
  before=$(count "$work/clicks.out" '^press')
  click "$beside_x" "$beside_y"
  [ "$(count "$work/clicks.out" "^press $beside_x $beside_y")" -ge 1 ] || fail "scale $scale: a click beside the strip did not reach the window below"
  click "$strip_x" "$strip_y"
  [ "$(count "$work/clicks.out" "^press $strip_x $strip_y")" -eq 0 ] || fail "scale $scale: a click on the strip went through the bar"

  # Hover: the first test reported false; the pointer on the strip is reported within about two polls.
  xdotool mousemove "$beside_x" "$beside_y"; sleep 0.6
  grep -q 'event tavik:widget-hover false to bar' "$work/bar.out" || fail "scale $scale: no hover report"
  # How soon it is reported is printed, not checked: speed is measured in the benchmarks.
  hovers=$(count "$work/bar.out" 'widget-hover true')
  start=$(date +%s%N)
  xdotool mousemove "$strip_x" "$strip_y"
  for _ in $(seq 1 1000); do
    [ "$(count "$work/bar.out" 'widget-hover true')" -gt "$hovers" ] && break
    sleep 0.005
  done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  [ "$(count "$work/bar.out" 'widget-hover true')" -gt "$hovers" ] || fail "scale $scale: hovering the strip was not reported"

  # Expanded: {2, 0, 316, 216} now takes the click beside the strip.
  send "expand true"
  wait_for "$work/bar.out" '^reply ok null' || fail "scale $scale: set_bar_expanded failed"
  grep -q 'event tavik:bar-expanded true to bar' "$work/bar.out" || fail "scale $scale: no tavik:bar-expanded"
  before=$(count "$work/clicks.out" "^press $beside_x $beside_y")
  click "$beside_x" "$beside_y"
  [ "$(count "$work/clicks.out" "^press $beside_x $beside_y")" -eq "$before" ] || fail "scale $scale: the expanded bar let a click through"
  # Below the expanded region (4 pixels at the bottom) clicks still pass.
  edge_y=$((218 * scale))
  click "$beside_x" "$edge_y"
  [ "$(count "$work/clicks.out" "^press $beside_x $edge_y")" -ge 1 ] || fail "scale $scale: the bottom edge did not let a click through"

  # The page's own rectangles; a refused list leaves the shape as it is.
  send 'regions [[0,0,10,10],[300,200,20,20]]'
  wait_for "$work/bar.out" '"applied":true' || fail "scale $scale: set_widget_hit_regions failed"
  send 'regions [[-1,0,10,10]]'
  wait_for "$work/bar.out" 'WIDGET_REGION_INVALID' || fail "scale $scale: a bad region was not refused"
  click "$beside_x" "$beside_y"
  [ "$(count "$work/clicks.out" "^press $beside_x $beside_y")" -gt "$before" ] || fail "scale $scale: the new regions did not apply"

  echo "scale $scale: bar ${w}x$h at $x,0; click-through beside the strip; hover after $elapsed ms; expansion and regions applied"
  send quit
  exec 7>&-
  rc=0
  wait "$bar_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "scale $scale: the bar program ended with $rc after quit"
  rm -f "$work/in.$scale"
  : >"$work/bar.out"
done
