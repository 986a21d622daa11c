// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`: the workspace drives the shell commands, the bar only listens. What each page finds is
// left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, calls: {}, events: [] };
window.__tavikTest = out;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const call = async (name, command, args) => {
  try {
    out.calls[name] = { ok: true, value: await ipc.invoke(command, args) };
  } catch (error) {
    out.calls[name] = { ok: false, error };
  }
  return out.calls[name];
};
await ipc.listen("tavik:session-updated", (payload) => out.events.push(payload));

if (ipc.label === "bar") {
  // Waits for the announcement of the dropped session (or gives up).
  for (let i = 0; i < 200 && out.events.length < 2; i++) await sleep(100);
  return true;
}

const projectA = "https://project-a.supabase.co";
const projectB = "https://project-b.supabase.co";
await sleep(500);
await call("openWorkspace", "open_workspace", {});
// After the frame's own first configure: German, and a session of project A.
await sleep(1500);
await call("configureA", "configure", { settings: { locale: "de", supabaseUrl: projectA } });
await call("setSession", "set_session", { session: "{\"access_token\":\"t\"}", supabaseUrl: projectA });
await call("sessionA", "get_session", { supabaseUrl: projectA });
await call("appInfoBefore", "app_info", {});
// The harness reads the German title and tray meanwhile.
await sleep(2500);
// English, and another project: the stored session is dropped and both pages are told.
await call("configureEn", "configure", { settings: { locale: "en", supabaseUrl: projectB } });
await call("sessionB", "get_session", { supabaseUrl: projectB });
await call("appInfoAfter", "app_info", {});

await call("autostartOn", "set_autostart", { enabled: true });
await call("capabilitiesOn", "native_capabilities", {});
// The harness reads the entry meanwhile.
await sleep(2000);
await call("autostartOff", "set_autostart", { enabled: false });
await call("capabilitiesOff", "native_capabilities", {});

await call("openTab", "open_external", { url: "https://example.com/\tx" });
await call("openHttp", "open_external", { url: "http://example.com/" });
await call("open", "open_external", { url: "HTTPS://example.com/a b?q=1&r=$(id)#frag".replace(" ", "%20") });
await sleep(300);
return true;
