# Shared by the end-to-end scripts of the real program; source it after `set -euo pipefail`.
# It makes $work, a private folder with the program's XDG folders in it (and HOME with E2E_PRIVATE_HOME=1),
# removes it at exit after ending every process named in e2e_pids, and offers:
#   fail TEXT               report, show the program's standard error ($work/stderr) and exit 1; when the program
#                           started last ($pid, still in e2e_pids) no longer runs, say how it ended (ended.sh); with
#                           e2e_keep_stderr set to a path, the standard error is kept there too;
#   e2e_wait_for_pages PID  wait until the page scripts of the test-build seam are done (or PID ends);
#   e2e_running PID         true while PID runs: it exists and is neither a zombie nor dead (its state in
#                           /proc/PID/stat; `kill -0` holds for a zombie too), or it is in the middle of an exec
#                           (e2e_process_runs of ended.sh). Whether the program still answers is e2e_answers of
#                           tray.sh;
#   within SECONDS CMD...   polls CMD every 100 ms; true once it succeeds, false when it never did within SECONDS,
#                           after which it says on standard error what it waited for and how long. SECONDS is what
#                           the wait lasts for a program that is stuck, so it is chosen for a machine whose two
#                           processors are busy with other work (as a CI run beside other work is), many times
#                           slower than a quiet one: at least 60 s for anything the program does, 300 s for a
#                           start with its pages;
#   within_exactly SECONDS CMD...
#                           the same without a word when it gives up: for a look whose failure the caller handles
#                           (a retry, a fallback);
#   e2e_page_script FILE [LINE...]
#                           writes the script for TAVIK_TEST_PAGE_SCRIPT into $work: the LINEs (such as
#                           `const phase = "restart";`), the shared helpers of page_lib.js, then FILE; prints
#                           its path;
#   e2e_ai_page_script FILE [LINE...]
#                           the same for a page script that connects an AI service with a typed key: a fresh
#                           `const key = "sk-...";` before the LINEs, and ai_page_lib.js after them;
#   e2e_recorder TYPE       makes a recorder of its arguments (one per line, in $work/opened) the desktop's
#                           default handler of TYPE (a MIME type, or x-scheme-handler/SCHEME), in $work's
#                           XDG folders;
#   e2e_warnings FILE       print GTK, GDK, GLib and WebKit CRITICAL and WARNING lines (and Xlib's lost
#                           connection) found in FILE; false when there are none. Checked on $work/stderr
#                           at the end of every passing run.
#   e2e_test_ca DIR HOST...  makes a test CA (DIR/ca.pem) and a server certificate for the HOSTs signed by it
#                           (DIR/server.pem, DIR/server.key);
#   e2e_has FILE TEXT       true when FILE (which may not exist yet) holds TEXT; reads it without starting a
#                           process, for polls with `within`;
#   e2e_note_mark           remembers how far the program's standard error ($work/stderr) goes now;
#   e2e_noted LABEL TEXT... true when one note of the page LABEL (tellHarness of page_lib.js) written after the
#                           last e2e_note_mark holds every TEXT (such as '"expanded":"true"'); use it with
#                           `within` to wait on what a page shows instead of on pixels;
#   e2e_model_server SCRIPT  starts model_server.py with the JSON script SCRIPT (the server reads it at every
#                           request) behind a test CA made for this run, and exports TAVIK_TEST_CONNECT_TO and
#                           TAVIK_TEST_CA_FILE so that a test build of the program reaches it for every AI
#                           service: the hosted ones over TLS, the local model servers' ports over plain HTTP.
#                           Each request is logged to $work/model-requests.jsonl (see model_server.py).

source "$(dirname "${BASH_SOURCE[0]}")/ended.sh"
work=$(mktemp -d)
e2e_pids=()
e2e_cleanup() {
  local status=$? p
  for p in "${e2e_pids[@]}"; do
    if [ -n "$p" ]; then kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
  done
  # A run that passed still fails when the program (or its web processes) wrote a warning over start, use or
  # quit.
  if [ "$status" -eq 0 ] && e2e_warnings "$work/stderr" >&2; then
    echo "FAIL: the program wrote the warnings above on its standard error" >&2
    status=1
  fi
  # The program's web processes can outlive it by a moment and still write their shader cache in $work.
  for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
  exit "$status"
}
trap e2e_cleanup EXIT
# The harness's watchdog ends a test that hangs with SIGTERM: report where it hung, with the program's output.
trap 'fail "ended by the watchdog (SIGTERM); last page notes: $(grep -a "tavik-test:" "$work/stderr" 2>/dev/null | tail -n 5)"' TERM
mkdir -m 0700 "$work/run"
# The tests' Python helpers run on the system's Python, which has the Debian modules set-up installs (python3-docx,
# python3-openpyxl, python3-cryptography): a Python earlier on PATH may lack them, and a version manager's shim
# starts a dozen processes for every call.
mkdir "$work/bin"
ln -s /usr/bin/python3 "$work/bin/python3"
export PATH="$work/bin:$PATH"
if [ "${E2E_PRIVATE_HOME:-0}" = 1 ]; then export HOME=$work; fi
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export XDG_CACHE_HOME=$work/cache LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=

fail() {
  echo "FAIL: $*" >&2
  # A program the test started and still counted on, but which no longer runs: how it ended.
  if [ -n "${pid:-}" ] && [[ " ${e2e_pids[*]} " == *" $pid "* ]] && ! e2e_running "$pid"; then
    e2e_describe_end "$pid" tavik >&2
  fi
  echo "--- tavik's standard error:" >&2
  cat "$work/stderr" >&2 || true
  if [ -n "${e2e_keep_stderr:-}" ]; then cp "$work/stderr" "$e2e_keep_stderr" 2>/dev/null || true; fi
  exit 1
}

# The polls read files with bash's own builtins (mapfile reads a file in blocks; `read -d` would read it a byte at a
# time): on this kind of machine a grep started ten times a second in every wait took a tenth of a test's
# processor time.
e2e_lines=()
e2e_read() {
  e2e_lines=()
  mapfile e2e_lines 2>/dev/null <"$1" || true
}
# A file the program writes again at each start is emptied before the start (`: >FILE`), not by the start's own
# redirection, which runs only once the background process does: a poll right after the start would read the last
# start's output.
e2e_has() {
  e2e_read "$1"
  local IFS=
  [[ "${e2e_lines[*]}" == *"$2"* ]]
}

e2e_running() { e2e_process_runs "$1"; }

e2e_pages_finished() {
  e2e_has "$work/stderr" "tavik-test: done" && return 0
  e2e_running "$1" || fail "tavik ended early"
  return 1
}
e2e_wait_for_pages() {
  local pid=$1
  within "$e2e_hang_guard" e2e_pages_finished "$pid" || fail "the pages did not finish their script"
  ! grep -q "tavik-test: script error" "$work/stderr" || fail "a page script failed"
}

e2e_page_script() {
  local source=$1 target
  shift
  target=$(mktemp --suffix=.js "$work/page-script-XXXXXX")
  { [ $# -eq 0 ] || printf '%s\n' "$@"; cat "$(dirname "${BASH_SOURCE[0]}")/page_lib.js" "$source"; } >"$target"
  echo "$target"
}

e2e_ai_page_script() {
  local source=$1 key
  shift
  key="sk-TavikE2e$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  e2e_page_script "$source" "const key = \"$key\";" "$@" "$(cat "$(dirname "${BASH_SOURCE[0]}")/ai_page_lib.js")"
}

e2e_recorder() {
  mkdir -p "$work/data/applications" "$work/config"
  cat >"$work/recorder" <<REC
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a" >>"$work/opened"; done
REC
  chmod +x "$work/recorder"
  cat >"$work/data/applications/tavik-test-recorder.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$work/recorder %u
MimeType=$1;
NoDisplay=true
DESK
  printf '[Default Applications]\n%s=tavik-test-recorder.desktop\n' "$1" >"$work/config/mimeapps.list"
}

e2e_warnings() {
  [ -f "$1" ] || return 1
  grep -E '^\([^)]*\): (Gtk|Gdk|GLib|GLib-[A-Za-z]+|WebKit[A-Za-z]*)-(CRITICAL|WARNING) \*\*|X connection to .* broken' "$1"
}

e2e_notes_from=0
# Counted as whole lines (a line still being written counts once it ends).
e2e_note_mark() {
  e2e_read "$work/stderr"
  e2e_notes_from=${#e2e_lines[@]}
  [[ $e2e_notes_from -eq 0 || ${e2e_lines[-1]} == *$'\n' ]] || e2e_notes_from=$((e2e_notes_from - 1))
}
e2e_noted() {
  local label=$1 line text lines=()
  shift
  mapfile -t -s "$e2e_notes_from" lines 2>/dev/null <"$work/stderr" || true
  for line in "${lines[@]}"; do
    [[ $line == "tavik-test: note $label "* ]] || continue
    for text in "$@"; do [[ $line == *"$text"* ]] || continue 2; done
    return 0
  done
  return 1
}

# The limit of a wait for a start, or for a step with no shorter limit of its own.
e2e_hang_guard=300
within() {
  local seconds=$1
  shift
  within_exactly "$seconds" "$@" && return 0
  echo "gave up after $seconds s waiting for: $*" >&2
  return 1
}
# The polls start no process of their own (the clock is bash's, the pause a read with a time limit from a pipe that
# never gets a line): on two busy processors, an awk and a sleep twenty times a second in every wait took as much
# processor time as the program under test.
exec {e2e_pause_fd}<> <(:)
e2e_pause() { read -r -t "$1" -u "$e2e_pause_fd" _ || true; }
within_exactly() {
  local seconds=$1
  shift
  local now=${EPOCHREALTIME//[!0-9]/}
  local until=$((now + seconds * 1000000))
  while true; do
    "$@" && return 0
    now=${EPOCHREALTIME//[!0-9]/}
    [ "$now" -lt "$until" ] || return 1
    e2e_pause 0.1
  done
}

# The service hosts of the AI rows; the test CA's server certificate names them all.
e2e_service_hosts=(generativelanguage.googleapis.com api.openai.com api.anthropic.com openrouter.ai api.mistral.ai
                   api.groq.com api.z.ai ai.tavik.app)

e2e_test_ca() {
  local tls=$1 host names=""
  shift
  mkdir -p "$tls"
  for host in "$@"; do names+="${names:+,}DNS:$host"; done
  printf 'subjectAltName=%s\n' "$names" >"$tls/ext.cnf"
  (
    cd "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
      -days 2 -subj '/CN=Tavik End-to-End Test CA' -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign,cRLSign
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
      -subj "/CN=$1"
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
      -extfile ext.cnf
  ) 2>/dev/null || fail "the test certificates could not be made"
}

e2e_model_server() {
  local script=$1 tls=$work/tls host
  e2e_test_ca "$tls" "${e2e_service_hosts[@]}"
  python3 "$(dirname "${BASH_SOURCE[0]}")/model_server.py" "$script" "$work/model-requests.jsonl" \
    "$tls/server.pem" "$tls/server.key" "$work/model-ports" 2>"$work/model-server.stderr" &
  e2e_pids+=("$!")
  within 60 test -s "$work/model-ports" || fail "the model server did not start: $(cat "$work/model-server.stderr")"
  local tls_port plain_port
  read -r tls_port plain_port <"$work/model-ports"
  TAVIK_TEST_CONNECT_TO="127.0.0.1:11434:$plain_port 127.0.0.1:1234:$plain_port"
  for host in "${e2e_service_hosts[@]}"; do TAVIK_TEST_CONNECT_TO+=" $host:443:$tls_port"; done
  export TAVIK_TEST_CONNECT_TO TAVIK_TEST_CA_FILE=$tls/ca.pem
}

# e2e_introduced: stores the record of a user who has already seen the introduction, for a test whose first
# start is about something else: a first start without a stored record shows the workspace with the
# introduction, a start after it keeps the workspace hidden until it is asked for. Call it before the first
# start, on the session bus of the run (scripts/harness/with-keyring).
e2e_introduced() {
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/introduced_record.py" "$XDG_DATA_HOME/com.tavik.desktop" ||
    fail "the introduced user's record could not be stored"
}
