# The capture tests' window of another program (tavik_pattern_window, painted with a known pattern). Sourced
# after lib.sh by scripts that set `pattern` to that program:
#   start_pattern WIDTH HEIGHT TITLE  starts one and waits until the window manager shows it; sets $started to
#                                     the window's id (hex) and $started_pid to its process.
start_pattern() {
  local out=$work/pattern-$RANDOM id=
  "$pattern" "$1" "$2" "$3" >"$out" &
  started_pid=$!
  e2e_pids+=("$started_pid")
  within 60 grep -q '^ready' "$out" || fail "the test window '$3' did not start"
  id=$(awk '/^ready/ {print $2}' "$out")
  within 60 bash -c "xprop -id $id WM_STATE 2>/dev/null | grep -q 'window state: Normal'" ||
    fail "the window manager does not show '$3'"
  started=$(printf '0x%x' "$id")
}
