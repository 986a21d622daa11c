import { afterEach, describe, expect, it, vi } from "vitest";

import { encodeBase64 } from "./base64";
import { createCommandClient, HTTPS_ONLY_MESSAGE, type PreviewFacilities } from "./command_client";
import type { NativeBridge } from "./native_bridge";

type Handler = (payload: unknown) => void;

// A scriptable native side: replies per command, listeners that tests can fire, and a gate that holds back
// listener registrations until a test releases them.
function fakeBridge(replies: Record<string, () => Promise<unknown>> = {}) {
  const calls: Array<[string, object]> = [];
  const listeners = new Map<string, Set<Handler>>();
  let releaseRegistrations: (() => void) | undefined;
  let held: Promise<void> = Promise.resolve();
  const bridge: NativeBridge = {
    label: "workspace",
    invoke(command, args) {
      calls.push([command, args]);
      const reply = replies[command];
      return reply ? reply() : Promise.reject(`Command ${command} not allowed by ACL`);
    },
    async listen(event, handler) {
      await held;
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => void set.delete(handler);
    },
    window: {
      close: async () => {},
      minimize: async () => {},
      toggleMaximize: async () => {},
      isVisible: async () => true,
      isMaximized: async () => false,
      startDragging: async () => {},
    },
  };
  return {
    bridge,
    calls,
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload)),
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    holdRegistrations() {
      held = new Promise((resolve) => (releaseRegistrations = resolve));
    },
    release: () => releaseRegistrations?.(),
  };
}

function fakePreview() {
  const saved: Array<[string, string | null]> = [];
  const preview: PreviewFacilities = {
    store: {
      load: vi.fn(async () => "stored"),
      save: vi.fn(async (text: string, expected: string | null) => void saved.push([text, expected])),
    },
    download: vi.fn(),
    openTab: vi.fn(),
  };
  return { preview, saved };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.restoreAllMocks());

describe("desktop client", () => {
  it("passes commands through and rejects with the native error record unchanged", async () => {
    const record = { code: "WORKSPACE_CONFLICT", message: "Der Entwurf wurde in einem anderen Tavik-Fenster geändert." };
    const native = fakeBridge({
      ai_status: async () => ({ providers: [] }),
      save_workspace: () => Promise.reject(record),
    });
    const client = createCommandClient(native.bridge, fakePreview().preview);
    expect(client.isDesktop).toBe(true);
    await expect(client.invokeCommand("ai_status")).resolves.toEqual({ providers: [] });
    const failure = await client.saveWorkspaceText("{}", null).catch((e: unknown) => e);
    expect(failure).toBe(record);
    await expect(client.invokeCommand("activate_bar", {})).rejects.toBe("Command activate_bar not allowed by ACL");
    expect(native.calls).toEqual([
      ["ai_status", {}],
      ["save_workspace", { data: "{}", expectedHash: null }],
      ["activate_bar", {}],
    ]);
  });

  it("maps the storage and link functions onto their commands", async () => {
    const native = fakeBridge({
      load_workspace: async () => null,
      save_workspace: async () => "a".repeat(64),
      save_export: async () => "/home/me/Bericht.pdf",
      open_external: async () => null,
    });
    const { preview } = fakePreview();
    const client = createCommandClient(native.bridge, preview);
    expect(await client.loadWorkspaceText()).toBeNull();
    expect(await client.saveWorkspaceText("{}", "b".repeat(64))).toBe("a".repeat(64));
    expect(await client.saveExportFile("Bericht.pdf", new Uint8Array([1, 2, 255]), "application/pdf", "tok")).toBe(
      "/home/me/Bericht.pdf",
    );
    await client.saveExportFile("x.csv", new Uint8Array(), "text/csv");
    await client.openExternalLink("https://example.org/a");
    await expect(client.openExternalLink("http://example.org/")).rejects.toThrow(HTTPS_ONLY_MESSAGE);
    expect(native.calls).toEqual([
      ["load_workspace", {}],
      ["save_workspace", { data: "{}", expectedHash: "b".repeat(64) }],
      ["save_export", { name: "Bericht.pdf", bytes: "AQL/", expectedOrigin: "tok" }],
      ["save_export", { name: "x.csv", bytes: "", expectedOrigin: null }],
      ["open_external", { url: "https://example.org/a" }],
    ]);
    expect(preview.store.load).not.toHaveBeenCalled();
    expect(preview.openTab).not.toHaveBeenCalled();
  });

  it("hands event payloads to listeners until they are removed", async () => {
    const native = fakeBridge();
    const client = createCommandClient(native.bridge, fakePreview().preview);
    const seen: unknown[] = [];
    const stop = await client.listenEvent("tavik:workspace-updated", (p) => seen.push(p));
    native.emit("tavik:workspace-updated", { windowLabel: "bar" });
    stop();
    native.emit("tavik:workspace-updated", { windowLabel: "bar" });
    expect(seen).toEqual([{ windowLabel: "bar" }]);
  });

  it("drops payloads after unmount and removes a registration that completes late", async () => {
    const native = fakeBridge();
    const client = createCommandClient(native.bridge, fakePreview().preview);
    const seen: unknown[] = [];

    const stop = client.listenWhileMounted("tavik:ai-status", (p) => seen.push(p));
    await flush();
    native.emit("tavik:ai-status", 1);
    stop();
    native.emit("tavik:ai-status", 2);
    expect(seen).toEqual([1]);
    expect(native.listenerCount("tavik:ai-status")).toBe(0);

    native.holdRegistrations();
    const stopEarly = client.listenWhileMounted("tavik:ai-status", (p) => seen.push(p));
    stopEarly();
    native.release();
    await flush();
    expect(native.listenerCount("tavik:ai-status")).toBe(0);
  });
});

describe("browser preview", () => {
  it("sends no command and registers no listener", async () => {
    const { preview, saved } = fakePreview();
    const client = createCommandClient(undefined, preview);
    expect(client.isDesktop).toBe(false);
    expect(client.nativeWindow).toBeUndefined();
    await expect(client.invokeCommand("ai_status")).rejects.toThrow();
    const stop = await client.listenEvent("tavik:ai-status", () => {});
    expect(stop()).toBeUndefined();
    expect(await client.loadWorkspaceText()).toBe("stored");
    expect(await client.saveWorkspaceText("{}", null)).toBeNull();
    expect(saved).toEqual([["{}", null]]);
  });

  it("downloads exports and opens only https links in a new tab", async () => {
    const { preview } = fakePreview();
    const client = createCommandClient(undefined, preview);
    const bytes = new Uint8Array([1, 2, 3]);
    expect(await client.saveExportFile("Notizen.md", bytes, "text/markdown")).toBe("Notizen.md");
    expect(preview.download).toHaveBeenCalledWith("Notizen.md", bytes, "text/markdown");
    await client.openExternalLink("https://tavik.example/hilfe");
    for (const bad of ["http://tavik.example/", "javascript:alert(1)", " https://x.example", "HTTPS://x.example"]) {
      await expect(client.openExternalLink(bad)).rejects.toThrow(HTTPS_ONLY_MESSAGE);
    }
    expect(preview.openTab).toHaveBeenCalledTimes(1);
    expect(preview.openTab).toHaveBeenCalledWith("https://tavik.example/hilfe");
  });
});

describe("encodeBase64 of command arguments", () => {
  it("writes padded standard Base64, also for large buffers", () => {
    expect([encodeBase64(new Uint8Array([0xfb, 0xff])), encodeBase64(new Uint8Array([102, 111, 111, 98]))]).toEqual([
      "+/8=",
      "Zm9vYg==",
    ]);
    // Compared as text with Node's own encoder: an element-wise comparison of 200 000 bytes alone took
    // seconds on a loaded machine.
    const big = new Uint8Array(200_000).map((_, i) => i % 251);
    expect(encodeBase64(big)).toBe(Buffer.from(big).toString("base64"));
  });
});
