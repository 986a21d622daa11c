// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`: the workspace drives the shell commands, the bar listens. Pages and harness hand over by
// state, never by waiting a while:
//  - each page's frame sends a configure of its own once it has loaded the stored workspace (`data-save-status`),
//    which passes the stored settings (no sign-in address) on; either page's may come after the other page
//    began, and one that came after the workspace's own configure would undo it;
//  - the bar listens for tavik:session-updated, waits until its frame's configure has been answered, opens the
//    workspace and then tells the harness that it is ready: from then on it hears what follows and sends no
//    configure;
//  - the harness maximises the workspace once the bar is ready and it has read the German title and tray, and
//    restores it once it has copied the autostart entry;
//  - the workspace begins once it is maximised and its own frame's configure has been answered.
// What each page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, calls: {}, events: [] };
window.__tavikTest = out;
const call = async (name, command, args) => {
  try {
    out.calls[name] = { ok: true, value: await ipc.invoke(command, args) };
  } catch (error) {
    out.calls[name] = { ok: false, error };
  }
  return out.calls[name];
};
const loaded = () => document.documentElement.dataset.saveStatus !== undefined;

// Every configure the frame sends from here on, until this script sends its own: the commands travel by fetch.
const frameConfigures = [];
let ownCalls = false;
const pageFetch = window.fetch;
window.fetch = function (resource, options) {
  const answer = pageFetch.call(this, resource, options);
  if (!ownCalls && String(resource).endsWith("/configure")) frameConfigures.push(answer.catch(() => undefined));
  return answer;
};

await ipc.listen("tavik:session-updated", (payload) => out.events.push(payload));

if (ipc.label === "bar") {
  await until("the bar's frame", loaded);
  await Promise.all(frameConfigures);
  await ipc.invoke("open_workspace", {});
  tellHarness("bar ready");
  // The announcement of the stored session, then that of the dropped one.
  await until("two session announcements", () => out.events.length >= 2);
  return true;
}

const projectA = "https://project-a.supabase.co";
const projectB = "https://project-b.supabase.co";
await until("the workspace's frame", loaded);
await until("the workspace shown by the bar", () => ipc.window.isVisible());
await until("the harness's sign that the bar is ready and it read the German title and tray", () => ipc.window.isMaximized());
// A frame that loaded before this script began sent its configure first, which the program answers first.
await Promise.all(frameConfigures);
ownCalls = true;

await call("configureA", "configure", { settings: { locale: "de", supabaseUrl: projectA } });
await call("setSession", "set_session", { session: "{\"access_token\":\"t\"}", supabaseUrl: projectA });
await call("sessionA", "get_session", { supabaseUrl: projectA });
await call("appInfoBefore", "app_info", {});

// English, and another project: the stored session is dropped and both pages are told.
await call("configureEn", "configure", { settings: { locale: "en", supabaseUrl: projectB } });
await call("sessionB", "get_session", { supabaseUrl: projectB });
await call("appInfoAfter", "app_info", {});

await call("autostartOn", "set_autostart", { enabled: true });
await call("capabilitiesOn", "native_capabilities", {});
await until("the harness's sign that it copied the autostart entry", async () => !(await ipc.window.isMaximized()));
await call("autostartOff", "set_autostart", { enabled: false });
await call("capabilitiesOff", "native_capabilities", {});

await call("openTab", "open_external", { url: "https://example.com/\tx" });
await call("openHttp", "open_external", { url: "http://example.com/" });
await call("open", "open_external", { url: "HTTPS://example.com/a b?q=1&r=$(id)#frag".replace(" ", "%20") });
return true;
