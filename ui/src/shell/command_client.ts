// The one client for the desktop program's commands and events, and the browser preview's stand-ins for the
// storage and link functions. Commands get no time-out, no retry and no translation of errors: a failed
// command rejects with exactly the value the channel delivered (the {code, message} record for our commands);
// it becomes a text only where it is shown (`errorText`).

import { encodeBase64 } from "./base64";
import { pickText } from "./language";
import { findNativeBridge, type NativeBridge, type NativeWindowControls } from "./native_bridge";
import { createPreviewWorkspaceStore, type PreviewWorkspaceStore } from "./preview_store";

export const HTTPS_ONLY_MESSAGE = "Nur sichere HTTPS-Links sind erlaubt.";

// How long a preview download's object address stays valid.
const DOWNLOAD_ADDRESS_LIFETIME_MS = 30_000;

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

// What the browser preview uses in place of the native side.
export interface PreviewFacilities {
  store: PreviewWorkspaceStore;
  download(name: string, bytes: Uint8Array, mimeType: string): void;
  openTab(address: string): void;
}

export interface CommandClient {
  readonly isDesktop: boolean;
  invokeCommand<T = unknown>(command: string, args?: object): Promise<T>;
  listenEvent(event: string, handler: EventHandler): Promise<Unlisten>;
  listenWhileMounted(event: string, handler: EventHandler, onFailure?: (error: unknown) => void): Unlisten;
  loadWorkspaceText(): Promise<string | null>;
  saveWorkspaceText(text: string, expectedHash: string | null): Promise<string | null>;
  saveExportFile(name: string, bytes: Uint8Array, mimeType: string, expectedOrigin?: string | null): Promise<string | null>;
  openExternalLink(address: string): Promise<void>;
  readonly nativeWindow: NativeWindowControls | undefined;
}

function browserDownload(name: string, bytes: Uint8Array, mimeType: string): void {
  const address = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType }));
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), DOWNLOAD_ADDRESS_LIFETIME_MS);
}

function browserOpenTab(address: string): void {
  window.open(address, "_blank", "noopener,noreferrer");
}

export function defaultPreviewFacilities(): PreviewFacilities {
  return { store: createPreviewWorkspaceStore(), download: browserDownload, openTab: browserOpenTab };
}

export function createCommandClient(bridge: NativeBridge | undefined, preview: PreviewFacilities): CommandClient {
  const isDesktop = bridge !== undefined;

  function invokeCommand<T = unknown>(command: string, args: object = {}): Promise<T> {
    if (!bridge) {
      // Callers check `isDesktop` first; this only guards against a caller that forgot.
      return Promise.reject(
        new Error(pickText({ de: "Das geht nur in der Desktop-App.", en: "This only works in the desktop app." })),
      );
    }
    return bridge.invoke(command, args) as Promise<T>;
  }

  function listenEvent(event: string, handler: EventHandler): Promise<Unlisten> {
    if (!bridge) return Promise.resolve(() => {});
    return bridge.listen(event, handler);
  }

  // For a component's effect: payloads that arrive after the returned function ran are dropped, and a
  // registration that completes only afterwards is removed at once. A failed registration is reported to the
  // optional `onFailure`.
  function listenWhileMounted(event: string, handler: EventHandler, onFailure?: (error: unknown) => void): Unlisten {
    let alive = true;
    let remove: Unlisten | undefined;
    listenEvent(event, (payload) => {
      if (alive) handler(payload);
    }).then(
      (unlisten) => {
        if (alive) remove = unlisten;
        else unlisten();
      },
      (error: unknown) => {
        if (alive) onFailure?.(error);
      },
    );
    return () => {
      alive = false;
      remove?.();
      remove = undefined;
    };
  }

  async function loadWorkspaceText(): Promise<string | null> {
    if (!bridge) return preview.store.load();
    const reply = await invokeCommand<unknown>("load_workspace");
    return typeof reply === "string" ? reply : null;
  }

  // Resolves with the revision of the stored text (desktop) or null (preview, which keeps no revisions).
  async function saveWorkspaceText(text: string, expectedHash: string | null): Promise<string | null> {
    if (!bridge) {
      await preview.store.save(text, expectedHash);
      return null;
    }
    const reply = await invokeCommand<unknown>("save_workspace", { data: text, expectedHash });
    return typeof reply === "string" ? reply : null;
  }

  // Resolves with the saved path, or null when the user cancelled; the preview downloads and gives the name.
  async function saveExportFile(
    name: string,
    bytes: Uint8Array,
    mimeType: string,
    expectedOrigin: string | null = null,
  ): Promise<string | null> {
    if (!bridge) {
      preview.download(name, bytes, mimeType);
      return name;
    }
    const reply = await invokeCommand<unknown>("save_export", { name, bytes: encodeBase64(bytes), expectedOrigin });
    return typeof reply === "string" ? reply : null;
  }

  async function openExternalLink(address: string): Promise<void> {
    if (!address.startsWith("https://")) throw new Error(HTTPS_ONLY_MESSAGE);
    if (!bridge) {
      preview.openTab(address);
      return;
    }
    await invokeCommand("open_external", { url: address });
  }

  return {
    isDesktop,
    invokeCommand,
    listenEvent,
    listenWhileMounted,
    loadWorkspaceText,
    saveWorkspaceText,
    saveExportFile,
    openExternalLink,
    nativeWindow: bridge?.window,
  };
}

// The page's client, decided once when this module loads.
const client = createCommandClient(findNativeBridge(), defaultPreviewFacilities());

export const isDesktop = client.isDesktop;
export const invokeCommand = client.invokeCommand;
export const listenEvent = client.listenEvent;
export const listenWhileMounted = client.listenWhileMounted;
export const loadWorkspaceText = client.loadWorkspaceText;
export const saveWorkspaceText = client.saveWorkspaceText;
export const saveExportFile = client.saveExportFile;
export const openExternalLink = client.openExternalLink;
// The window functions of the page's own window; absent in the preview.
export const nativeWindow = client.nativeWindow;
// The name under which other parts of the interface know the link opener.
export const openWebAddress = openExternalLink;
