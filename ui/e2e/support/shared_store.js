// For the end-to-end tests only, injected after fake_native.js: lets the fake native sides of several pages
// play the desktop program's two windows over one stored workspace. The text lives in the pages' shared web
// storage; `save_workspace` follows the store's rules on revisions, and after a write every page hears
// `tavik:workspace-updated` with the writing window's label, as the desktop program sends it to all windows.
(() => {
  const KEY = "tavik-fake-native-workspace";
  const channel = new BroadcastChannel("tavik-fake-native");
  const label = window.__TAVIK_IPC__.label;

  const sha256 = async (text) => {
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
    return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
  };
  const later = (work) => new Promise((resolve) => setTimeout(resolve, 0)).then(work);

  // A test may hold back the events of this page's writes, to let the other page change its record first.
  let heldEvents = null;
  const announce = (send) => (heldEvents ? heldEvents.push(send) : send());
  window.__TAVIK_FAKE_STORE__ = {
    holdEvents() {
      heldEvents ??= [];
    },
    releaseEvents() {
      const sends = heldEvents ?? [];
      heldEvents = null;
      sends.forEach((send) => send());
    },
  };

  // Web storage reaches the other pages later than a broadcast may: the event waits until this page sees
  // the written text (or a newer one replaced it meanwhile, which brings its own event).
  channel.onmessage = async ({ data }) => {
    for (let waited = 0; waited < 2000 && localStorage.getItem(KEY) !== data.text; waited += 10) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    window.__TAVIK_FAKE__.emit(data.event, data.payload);
  };

  window.__TAVIK_FAKE_HANDLERS__ = {
    ...window.__TAVIK_FAKE_HANDLERS__,
    load_workspace: () => later(() => localStorage.getItem(KEY)),
    save_workspace: ({ data, expectedHash }) =>
      later(async () => {
        const stored = localStorage.getItem(KEY);
        if (stored === data) return sha256(data);
        const based = stored === null ? expectedHash === null || expectedHash === undefined : expectedHash === (await sha256(stored));
        if (!based) {
          throw {
            code: "WORKSPACE_CONFLICT",
            message: "Der Entwurf wurde in einem anderen Tavik-Fenster geändert. Lade den aktuellen Stand, bevor du erneut speicherst.",
          };
        }
        localStorage.setItem(KEY, data);
        const payload = { windowLabel: label };
        announce(() => {
          channel.postMessage({ event: "tavik:workspace-updated", payload, text: data });
          setTimeout(() => window.__TAVIK_FAKE__.emit("tavik:workspace-updated", payload), 0);
        });
        return sha256(data);
      }),
  };
})();
