// Page side of the command channel benchmark: runs in both pages, only the workspace measures, and the
// figures are left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
// The bar follows every save of the workspace: it loads the stored workspace again, for the large save 64 MiB, which
// keeps the bar's page and the program's main loop busy for seconds after the save has been answered. The peers
// below must not cross beside that (whichever of them it overlaps looks the slower), so the bar tells, through the
// pages' shared storage, the length of the workspace it followed once its page has been quiet for a second since.
const FOLLOWED = "tavik-channel-bench-bar-followed";
if (label !== "workspace") {
  const quiet = async () => {
    // Ten timers of 100 ms in a row, none late by more than 100 ms.
    for (let calm = 0; calm < 10; ) {
      const start = performance.now();
      await new Promise((resolve) => setTimeout(resolve, 100));
      calm = performance.now() - start < 200 ? calm + 1 : 0;
    }
  };
  await ipc.listen("tavik:workspace-updated", async () => {
    // Answered after the bar's own load of the same file: the store lock takes the program's loads in turn.
    const stored = await ipc.invoke("load_workspace", {});
    await quiet();
    localStorage.setItem(FOLLOWED, String(typeof stored === "string" ? stored.length : 0));
  });
  return true;
}
const out = {};
window.__tavikTest = out;
// The page's clock is coarse (about 1 ms), so calls are timed in groups of ten, one after the other, and each
// group gives the time per call; median and p99 are over the 1,000 groups of the 10,000 calls.
const time = async (count, once) => {
  const group = 10;
  const times = new Float64Array(count / group);
  for (let g = 0; g < times.length; g++) {
    const start = performance.now();
    for (let i = 0; i < group; i++) await once();
    times[g] = (performance.now() - start) / group;
  }
  times.sort();
  return { median: times[Math.floor(times.length / 2)], p99: times[Math.floor(times.length * 0.99)] };
};
out.roundTrip = await time(10000, () => ipc.invoke("updater_status", {}));
out.assetFetch = await time(10000, () => fetch("/favicon-does-not-exist").then((r) => r.arrayBuffer()));
// Wait so that the harness can read the resident size before the large call.
await new Promise((resolve) => setTimeout(resolve, 2500));
const data = JSON.stringify({ text: "x".repeat(64 * 1024 * 1024 - 20) });
// The page's own frame has stored its workspace by now: the save names that revision.
const stored = await ipc.invoke("load_workspace", {});
const expectedHash =
  stored === null
    ? undefined
    : Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(stored))))
        .map((b) => b.toString(16).padStart(2, "0"))
        .join("");
// The harness takes the program's resident size as the large call's baseline once it has seen this note.
window.webkit?.messageHandlers?.tavikTestNote?.postMessage(JSON.stringify({ step: "large-save" }));
await new Promise((resolve) => setTimeout(resolve, 500));
const start = performance.now();
try {
  out.save = { ok: true, value: await ipc.invoke("save_workspace", { data, expectedHash }) };
} catch (error) {
  out.save = { ok: false, error };
}
out.saveMs = performance.now() - start;
// Until the bar has followed the large save (this page is hidden: its timers may run late, so it only looks).
const followStart = performance.now();
while (Number(localStorage.getItem(FOLLOWED) ?? "0") < data.length) await new Promise((resolve) => setTimeout(resolve, 100));
out.barFollowedMs = performance.now() - followStart;
// The peer of the large call, after it so that it does not change the memory figures: the same body sent to a
// command no window may call, which is refused once the body has arrived. That is the web view's transfer of
// these bytes and our reading of its pieces, without the arguments read or anything stored.
const peerStart = performance.now();
try {
  await ipc.invoke("channel_bench_refused", { data, expectedHash });
  out.transfer = { refused: false };
} catch (error) {
  out.transfer = { refused: true, error: String(error) };
}
out.transferMs = performance.now() - peerStart;
// The other channel the web view offers for the same body: a script message with reply, answered with the
// length of the text once our side has it as UTF-8.
const peerChannel = window.webkit?.messageHandlers?.tavikChannelPeer;
if (peerChannel) {
  const messageStart = performance.now();
  const length = await peerChannel.postMessage(JSON.stringify({ data, expectedHash }));
  out.scriptMessage = { length, ms: performance.now() - messageStart };
}
return true;
