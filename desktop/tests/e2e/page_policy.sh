#!/usr/bin/env bash
# The pages' content-security policy enforced in the real program: the workspace page (page_policy_page.js, a
# test-build seam) tries an inline script, a fetch to another origin and a frame of another origin, the other
# origin being a loopback probe that records every request. Each attempt must be blocked and reported to the
# page as a securitypolicyviolation event of its directive, and nothing of it may take effect: the inline
# script did not run and the probe got no request. The tray's quit item then ends the program with exit code
# 0. Runs inside with-keyring (for the tray's session bus) and with-display.
#   page_policy.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
watcher=$3

E2E_PRIVATE_HOME=1 source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"

# The probe: answers every GET with a small page and records its path.
/usr/bin/python3 - "$work/probe-port" "$work/probe-requests" 2>"$work/probe.stderr" <<'PY' &
import http.server, os, sys

port_file, record = sys.argv[1], sys.argv[2]

class Probe(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(record, "a", encoding="utf-8") as out:
            out.write(self.path + "\n")
        body = b"<!doctype html><title>probe</title><p>probe"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Probe)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
PY
e2e_pids+=("$!")
within 60 test -s "$work/probe-port" || fail "the probe did not start: $(cat "$work/probe.stderr")"
probe="http://127.0.0.1:$(cat "$work/probe-port")"
# The probe answers when asked directly, so a missing request below is the policy's doing.
curl -sf --noproxy '*' "$probe/direct" >/dev/null || fail "the probe does not answer"
[ "$(cat "$work/probe-requests")" = /direct ] || fail "the probe did not record a direct request"
: >"$work/probe-requests"

script=$(e2e_page_script "$page_script" "const probeOrigin = \"$probe\";")
e2e_start "$program" "$watcher" "$script"
e2e_wait_for_pages "$pid"

/usr/bin/python3 - "$work/stderr" "$work/probe-requests" "$probe" <<'PY' || fail "the page policy was not enforced"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        label, _, payload = line[len("tavik-test: result "):].strip().partition(" ")
        results[label] = json.loads(payload)
ws = results["workspace"]
requests = open(sys.argv[2], encoding="utf-8").read().split()
probe = sys.argv[3]
violations = ws["violations"]
print("violations:", json.dumps(violations), file=sys.stderr)
print("fetch:", ws["fetch"], "; inline script ran:", ws["inlineRan"], "; probe requests:", requests, file=sys.stderr)

def reported(directive, blocked):
    return any(v["directive"].startswith(directive) and v["disposition"] == "enforce" and blocked(v["blocked"])
               for v in violations)

checks = [
    (reported("script-src", lambda b: b == "inline"), "the inline script reported as a script-src violation"),
    (not ws["inlineRan"], "the inline script did not run"),
    (reported("connect-src", lambda b: b.startswith(probe)), "the fetch reported as a connect-src violation"),
    (ws["fetch"].startswith("refused"), "the fetch was refused in the page"),
    (reported("frame-src", lambda b: b.startswith(probe)), "the frame reported as a frame-src violation"),
    (requests == [], "the probe got no request from the page"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "page policy: the inline script, the foreign fetch and the foreign frame were blocked and reported; quit ends with 0"
