#!/usr/bin/env bash
# with-keyring passes the command's exit status on and leaves nothing of its throw-away home behind,
# and no process of its own running, whether the command succeeds, fails or the keyring was written to.
set -uo pipefail
harness="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/with-keyring"
failures=0

check() {  # name expected-status command...
  local name="$1" expected="$2"
  shift 2
  local tmp
  tmp=$(mktemp -d)
  TMPDIR="$tmp" "$harness" "$@" >"$tmp.out" 2>&1
  local status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: exit status $status, expected $expected"; cat "$tmp.out"; failures=$((failures + 1))
  fi
  local left
  left=$(find "$tmp" -mindepth 1 -maxdepth 1 -name 'tavik-keyring.*')
  if [ -n "$left" ]; then
    echo "FAIL $name: left behind: $left"; failures=$((failures + 1))
  fi
  # Nothing it started (the keyring daemon above all) may keep running in the removed home.
  local running
  running=$(grep -lsz "^HOME=$tmp/" /proc/[0-9]*/environ 2>/dev/null || true)
  if [ -n "$running" ]; then
    echo "FAIL $name: still running with that home: $running"; failures=$((failures + 1))
  fi
  rm -rf "$tmp" "$tmp.out"
}

check "command succeeds" 0 bash -c 'test -d "$HOME"'
check "command fails" 3 bash -c 'exit 3'
check "keyring written" 0 bash -c 'printf secret | secret-tool store --label=t service tavik-harness-test account a &&
  test "$(secret-tool lookup service tavik-harness-test account a)" = secret'

[ "$failures" -eq 0 ] && echo "with-keyring: all checks passed"
exit $((failures > 0))
