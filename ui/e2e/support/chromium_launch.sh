#!/bin/sh
# Starts Chromium (TAVIK_CHROMIUM_BINARY) for the browser tests, beside the real-program tests:
#  - without the right to raise its threads' priority: run as root (as in CI), Chromium puts its drawing threads at
#    a higher priority than everything else, and its software drawing then took a processor from the real-program
#    tests, which run at normal priority beside it;
#  - on the processors listed in TAVIK_CHROMIUM_CPUS (taskset's list form) when that is set.
set -- "$TAVIK_CHROMIUM_BINARY" "$@"
if [ -n "${TAVIK_CHROMIUM_CPUS:-}" ]; then set -- taskset -c "$TAVIK_CHROMIUM_CPUS" "$@"; fi
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  set -- setpriv --inh-caps -sys_nice --bounding-set -sys_nice -- "$@"
fi
exec "$@"
