#!/usr/bin/env bash
# The command channel in the real program: both pages run command_channel_page.js (a test-build seam), the
# native side sends one event to the workspace only, and the harness checks what each page got back; the
# tray's quit item then ends the program with exit code 0. Runs inside with-keyring (for the session bus of the
# tray, and the store key of the stored record) and with-display.
#   command_channel.sh TAVIK_PROGRAM PAGE_SCRIPT WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
watcher=$3

E2E_PRIVATE_HOME=1 source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
export TAVIK_TEST_PAGE_SCRIPT=$page_script
export TAVIK_TEST_EMIT='workspace tavik:test-ping {"n":1}'

e2e_start_tray_host "$watcher"
# A user who has seen the introduction: the workspace stays hidden, as its page's is_visible must say.
e2e_introduced
"$program" 2>"$work/stderr" &
pid=$!
e2e_pids+=("$pid")
e2e_wait_for_pages "$pid"

python3 - "$work/stderr" <<'PY' || fail "unexpected answers"
import json, sys
results = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("tavik-test: result "):
        _, _, rest = line.partition("tavik-test: result ")
        label, _, payload = rest.strip().partition(" ")
        results[label] = json.loads(payload)
bar, ws = results["bar"], results["workspace"]

def ai_status(call):
    # No key is stored: only the hosted service and the local runners count as configured.
    if not call["ok"]:
        return False
    status = call["value"]
    providers = [(p["id"], p["configured"], p["local"]) for p in status["providers"]]
    return (status["configured"] is False and status["provider"] == "GLM Coding Plan" and status["model"] == "glm-5.3"
            and providers == [("tavik", True, False), ("gemini", False, False), ("openai", False, False),
                              ("anthropic", False, False), ("openrouter", False, False), ("mistral", False, False),
                              ("groq", False, False), ("zai", False, False), ("ollama", True, True),
                              ("lmstudio", True, True)])

checks = [
    (bar["label"] == "bar" and ws["label"] == "workspace", "labels"),
    (bar["calls"]["appInfo"] == {"ok": False, "error": "Command app_info not allowed by ACL"}, "bar app_info refused"),
    (bar["calls"]["updaterStatus"] == {"ok": False, "error": "Command updater_status not allowed by ACL"}, "bar updater_status refused"),
    (ws["calls"]["captureDropped"] == {"ok": False, "error": "Command capture_dropped_window not allowed by ACL"}, "workspace capture_dropped_window refused"),
    (ws["calls"]["updaterStatus"] == {"ok": True, "value": {"state": "ready", "currentVersion": "1.1.1"}}, "inline updater_status answered"),
    (ws["calls"]["wrongType"] == {"ok": False, "error": "invalid args `data` for command `save_workspace`: invalid type: integer `5`, expected a string"}, "wrong argument type"),
    (ws["calls"]["unknown"] == {"ok": False, "error": "Command no_such_command not allowed by ACL"}, "unknown name"),
    (ws["calls"]["setTitle"] == {"ok": False, "error": "Command plugin:window|set_title not allowed by ACL"}, "window command outside the table"),
    (bar["calls"]["isVisible"] == {"ok": True, "value": True} and ws["calls"]["isVisible"] == {"ok": True, "value": False}, "is_visible of the calling window"),
    (ws["calls"]["large"]["ok"] is False and ws["calls"]["large"]["error"]["code"] == "WORKSPACE_INVALID", "large argument reached the body"),
    (ws["byteForByte"]["bytes"] > 3 << 20 and ws["byteForByte"]["same"] and ws["byteForByte"]["revision"], "large argument stored byte for byte"),
    (ws["refusedAfterLongText"]["repeated"] == {"status": 400, "error": "invalid args for command `save_workspace`: duplicate field `data`"}
     and ws["refusedAfterLongText"]["literal"] == {"status": 400, "error": "invalid args for command `save_workspace`: parse error at line 1, "
         f"column {ws['refusedAfterLongText']['length'] + 4}: syntax error while parsing value - invalid literal; last read: '\"expectedHash\":tru}}'"},
     "a large body refused after its long text, with the words of the whole text"),
    (ws["events"] == [{"n": 1}] and bar["events"] == [], "event only to the addressed window"),
    (ws["earlyEvents"] == [{"n": 2}, {"n": 3}] and bar["earlyEvents"] == [{"n": 2}, {"n": 3}],
     "an event during the listener's registration reaches it, none after its removal"),
    (ai_status(ws["calls"]["aiStatus"]), "a direct command of the AI area answers with the status of an empty keyring"),
]
failed = [name for ok, name in checks if not ok]
if failed:
    print("failed checks:", failed, file=sys.stderr)
    print(json.dumps(results, indent=1), file=sys.stderr)
    sys.exit(1)
PY
e2e_quit "$pid"
echo "command channel: all checks passed; quit ends with 0"
