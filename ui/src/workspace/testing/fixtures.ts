// Small records for the workspace tests, and a stand-in for the native store that two windows share.
import { createHash } from "node:crypto";

import type { TavikDocument } from "../../documents";
import type { WorkspaceMessage, WorkspaceSource } from "../record";

let counter = 0;
export function uuid(): string {
  counter += 1;
  return `00000000-0000-4000-8000-${counter.toString(16).padStart(12, "0")}`;
}

export function source(changes: Partial<WorkspaceSource> = {}, text = "Notizen"): WorkspaceSource {
  return {
    context: {
      id: uuid(),
      kind: "text",
      name: "notes.txt",
      capturedAt: "2026-03-01T10:00:00.000Z",
      hash: `h-${text.length}-${counter}`,
      scope: "whole file",
      text,
      selected: true,
      operations: ["preview", "ask"],
    },
    storedAt: "2026-03-01T10:00:00.000Z",
    warnings: [],
    ...changes,
  };
}

export function documentAt(updatedAt: string, id: string = uuid()): TavikDocument {
  return { id, title: "Ergebnis", blocks: [{ type: "paragraph", text: "Text" }], sourceRefs: [], createdAt: updatedAt, updatedAt };
}

export function message(createdAt: string, conversationId: string, role: "user" | "assistant" = "user"): WorkspaceMessage {
  return { id: uuid(), createdAt, conversationId, role, text: "Frage", citations: [] };
}

export function sha256(text: string): string {
  return createHash("sha256").update(text, "utf8").digest("hex");
}

export const syncHash = (text: string) => Promise.resolve(sha256(text));

type Listener = (payload: unknown) => void;

// The desktop program's store as the two windows see it: `save_workspace`'s rules on revisions and the
// `tavik:workspace-updated` event to every window after a write.
// The native store's answer while another program holds the lock beside its files.
export const STORE_BUSY = {
  code: "STORE_BUSY",
  message: "Ein anderes Programm verwendet gerade die Dateien von Tavik. Die Änderung ist noch nicht gespeichert.",
};

export function fakeNativeStore(initial: string | null = null) {
  let stored = initial;
  const listeners = new Set<{ event: string; handler: Listener }>();
  const saves: Array<{ window: string; text: string; expectedHash: string | null }> = [];
  let failNext: unknown;
  let holdSaves: Promise<void> | undefined;
  let busy = false;
  // The windows whose last save was turned away as STORE_BUSY: the program's quit waits for them until one of
  // their saves ends otherwise.
  const waiting = new Set<string>();

  function announce(label: "bar" | "workspace") {
    for (const listener of [...listeners]) {
      if (listener.event === "tavik:workspace-updated") setTimeout(() => listener.handler({ windowLabel: label }), 0);
    }
  }

  function windowSide(label: "bar" | "workspace") {
    return {
      windowLabel: label,
      loadText: async () => stored,
      saveText: async (text: string, expectedHash: string | null) => {
        saves.push({ window: label, text, expectedHash });
        if (holdSaves) await holdSaves;
        if (busy) {
          waiting.add(label);
          throw { ...STORE_BUSY };
        }
        waiting.delete(label);
        if (failNext !== undefined) {
          const error = failNext;
          failNext = undefined;
          throw error;
        }
        if (stored === text) return sha256(text);
        const ok = stored === null ? expectedHash === null : expectedHash === sha256(stored);
        if (!ok) {
          throw {
            code: "WORKSPACE_CONFLICT",
            message: "Der Entwurf wurde in einem anderen Tavik-Fenster geändert. Lade den aktuellen Stand, bevor du erneut speicherst.",
          };
        }
        stored = text;
        announce(label);
        return sha256(text);
      },
      listenEvent: async (event: string, handler: Listener) => {
        const entry = { event, handler };
        listeners.add(entry);
        return () => void listeners.delete(entry);
      },
    };
  }

  return {
    windowSide,
    saves,
    // The windows the program's quit still waits for, by label.
    get waiting(): string[] {
      return [...waiting].sort();
    },
    get stored() {
      return stored;
    },
    set stored(text: string | null) {
      stored = text;
    },
    // Sends the update event once more without a write, as a late or repeated event arrives.
    announce,
    failNextSave(error: unknown) {
      failNext = error;
    },
    // While set, every save is turned away as the native store does while another program holds its lock.
    set busy(value: boolean) {
      busy = value;
    },
    // Holds every save until the returned function is called.
    hold(): () => void {
      let release!: () => void;
      holdSaves = new Promise((resolve) => (release = resolve));
      return () => {
        holdSaves = undefined;
        release();
      };
    },
  };
}
