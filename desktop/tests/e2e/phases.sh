# Helpers of the real-program tests that start the program once per phase with a page script of the test-build
# seam. Sourced after lib.sh and tray.sh by scripts that set program, page_script and artifacts:
#   start_phase PHASE   start the program with `const phase = "PHASE";` and page_lib.js before the page script,
#                       wait until the pages are done and keep the standard error as $work/stderr-PHASE; sets $pid;
#   stop_program        end the program started last with the tray's quit item (exit code 0 required); what it
#                       wrote may hold no warning;
#   result_of PHASE     the JSON that the workspace page of that phase left;
#   check EXPR JSON TEXT  fail with TEXT unless the Python expression EXPR holds for r = the JSON;
#   shoot FILE          a screenshot of the workspace window as $artifacts/FILE, taken again while blank.

start_phase() {
  local phase=$1
  local script
  script=$(e2e_page_script "$page_script" "const phase = \"$phase\";")
  : >"$work/stderr"
  TAVIK_TEST_PAGE_SCRIPT=$script "$program" 2>"$work/stderr" &
  pid=$!
  e2e_pids+=("$pid")
  e2e_wait_for_pages "$pid"
  cp "$work/stderr" "$work/stderr-$phase"
}
stop_program() {
  e2e_quit "$pid"
  if e2e_warnings "$work/stderr" >&2; then fail "the program wrote the warnings above on its standard error"; fi
}
result_of() {
  python3 - "$work/stderr-$1" <<'PY'
import sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result workspace "):
        print(line[len("tavik-test: result workspace "):].strip())
PY
}
check() {
  python3 -c "import json, sys; r = json.loads(sys.stdin.read()); sys.exit(0 if ($1) else 1)" <<<"$2" \
    || fail "$3: $(head -c 2000 <<<"$2")"
}
shoot() {
  local window colours=0
  window=$(xdotool search --name '^Tavik — (Arbeitsbereich|Workspace)$' | head -n1 || true)
  [ -n "$window" ] || fail "no workspace window"
  for _ in $(seq 1 50); do
    import -window "$window" "$artifacts/$1"
    colours=$(identify -format '%k' "$artifacts/$1")
    [ "$colours" -gt 1 ] && return 0
    sleep 0.2
  done
  fail "the screenshot $1 is blank"
}
