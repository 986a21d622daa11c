#!/usr/bin/env bash
# Without a display tavik takes the start-failure path: exit code 1, the "Tavik: " text on standard error and
# one "startup" line in the log of its private fallback folder, which rotates once it is full.
#   no_display.sh TAVIK_PROGRAM
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 "$home/run"
logs=$home/run/com.tavik.desktop/logs
fail() { echo "FAIL: $*" >&2; exit 1; }

start() {
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_STATE_HOME="$home/state" \
    LANG=C.UTF-8 LANGUAGE= "$program" 2>"$home/stderr"
  rc=$?
  set -e
}

line='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{1,9})?Z startup tavik=1\.1\.1 os=linux arch=[a-z0-9_]+ error="[^"]*"$'

start
[ "$rc" -eq 1 ] || fail "exit code $rc"
head -c 7 "$home/stderr" | grep -q '^Tavik: ' || fail "stderr: $(cat "$home/stderr")"
grep -q "^Tavik: Tavik could not start\.$" "$home/stderr" || fail "stderr: $(cat "$home/stderr")"
grep -qF "$logs/tavik.log" "$home/stderr" || fail "the log path is not named: $(cat "$home/stderr")"
[ "$(wc -l <"$logs/tavik.log")" -eq 1 ] || fail "log: $(cat "$logs/tavik.log")"
grep -Eq "$line" "$logs/tavik.log" || fail "log line: $(cat "$logs/tavik.log")"
[ "$(stat -c %a "$logs")" = 700 ] || fail "log folder mode $(stat -c %a "$logs")"

# A full log (256 KiB) moves to tavik.log.1 before the next line.
head -c 262144 /dev/zero | tr '\0' 'x' >"$logs/tavik.log"
start
[ "$rc" -eq 1 ] || fail "exit code $rc after rotation"
[ "$(stat -c %s "$logs/tavik.log.1")" -eq 262144 ] || fail "tavik.log.1 is not the old log"
[ "$(wc -l <"$logs/tavik.log")" -eq 1 ] && grep -Eq "$line" "$logs/tavik.log" || fail "new log: $(cat "$logs/tavik.log")"
echo "exit 1, stderr prefix, log line, rotation: ok"
