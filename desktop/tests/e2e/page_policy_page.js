// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`; `probeOrigin` (put in front by the harness) is a loopback server that
// records every request it gets. The workspace page tries what its content-security policy forbids: an inline
// script, a fetch to another origin and a frame of another origin. It notes each securitypolicyviolation event
// it sees and what came of each attempt in window.__tavikTest; the harness checks them and the probe's record.
if (label !== "workspace") return true;
const out = { label, violations: [] };
window.__tavikTest = out;
document.addEventListener("securitypolicyviolation", (event) => {
  out.violations.push({
    directive: event.effectiveDirective,
    violated: event.violatedDirective,
    blocked: event.blockedURI,
    disposition: event.disposition,
  });
});

// An inline script: it would set a flag in the page.
const inline = document.createElement("script");
inline.textContent = "window.__tavikInlineRan = true;";
document.head.append(inline);

// A fetch to another origin: it would reach the probe.
try {
  const answer = await fetch(`${probeOrigin}/fetched`, { mode: "no-cors" });
  out.fetch = `answered ${answer.type} ${answer.status}`;
} catch (error) {
  out.fetch = `refused: ${error.name}`;
}

// A frame of another origin: it would load the probe's page.
const frame = document.createElement("iframe");
frame.src = `${probeOrigin}/framed`;
document.body.append(frame);

const seen = (directive) => out.violations.some((v) => v.directive.startsWith(directive));
await until("a violation of each directive", () => seen("script-src") && seen("connect-src") && seen("frame-src"), 120000)
  .catch(() => {});
// Time for anything that got through to arrive at the probe or to run.
await sleep(2000);
out.inlineRan = window.__tavikInlineRan === true;
frame.remove();
return true;
