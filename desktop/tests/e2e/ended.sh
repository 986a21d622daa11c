# How a program under test ended, for the failure report of a test that saw it end when it should still run.
# Source it after `set -euo pipefail`:
#   e2e_describe_end PID NAME   prints how PID (a child of this shell that no longer runs) ended: its exit code or
#                               the signal that ended it, whether the display and the session bus still answer
#                               (a program whose display or bus went away ends by itself), and what the kernel
#                               logged about it (a crash, or the out-of-memory killer). Call it from the shell that
#                               started PID: a subshell cannot ask for its child's status.
# Whether PID still runs: its process is there and not a zombie. A process whose first thread has ended while others
# still run runs too: a program that calls exec from another thread than its first is seen so until the exec is
# done (the kernel ends the first thread, then gives its number to the thread that called exec), and an updated
# program restarting itself from a worker thread looked ended for that moment. Seen ended, it is looked at again
# over two seconds: the exec's hand-over of the number can also hide the process for a moment, while a program that
# ended stays a zombie until this shell collects it.
#   e2e_process_runs PID
e2e_process_runs() {
  local look
  for look in 1 2 3 4 5; do
    e2e_process_seen "$1" && return 0
    [ "$look" -eq 5 ] || sleep 0.5
  done
  return 1
}
e2e_process_seen() {
  local stat state task
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  # "PID (NAME) STATE ...", where NAME may hold blanks and parentheses.
  state=${stat##*) }
  state=${state%% *}
  [[ $state != [ZXx] ]] && return 0
  for task in "/proc/$1/task/"*; do
    if [ -e "$task" ] && [ "${task##*/}" != "$1" ]; then return 0; fi
  done
  return 1
}

e2e_describe_end() {
  local pid=$1 name=$2 status=0 how display bus kernel
  # Seen ended a moment ago, it may run again (see e2e_process_runs): waiting for it would hold the report.
  if e2e_process_runs "$pid"; then
    echo "--- $name (pid $pid) runs again: it looked ended a moment ago"
    return 0
  fi
  wait "$pid" 2>/dev/null || status=$?
  if [ "$status" -eq 127 ] && ! [ -e "/proc/$pid" ]; then
    how="its exit status is no longer known (already collected)"
  elif [ "$status" -gt 128 ]; then
    how="ended by signal SIG$(kill -l $((status - 128)) 2>/dev/null || echo "?") (status $status)"
  else
    how="ended with exit code $status"
  fi
  if timeout 20 xdotool getdisplaygeometry >/dev/null 2>&1; then display="answers"; else display="does not answer"; fi
  if timeout 20 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
       --method org.freedesktop.DBus.GetId >/dev/null 2>&1; then
    bus="answers"
  else
    bus="does not answer"
  fi
  echo "--- $name (pid $pid) $how; the display ${DISPLAY:-(none)} $display; the session bus $bus"
  kernel=$(dmesg 2>/dev/null | grep -E "[[ (]$pid[]) ]|Killed process $pid " | tail -n 5 || true)
  if [ -n "$kernel" ]; then echo "--- the kernel's log about it:"; echo "$kernel"; fi
}
