#!/bin/sh
# Starts Chromium (TAVIK_CHROMIUM_BINARY) on the processors listed in TAVIK_CHROMIUM_CPUS, in taskset's list form.
exec taskset -c "$TAVIK_CHROMIUM_CPUS" "$TAVIK_CHROMIUM_BINARY" "$@"
