// The browser preview keeps the workspace text in the browser's own database instead of the encrypted store of
// the desktop program. Saving follows the same rule as the desktop program's store: the caller names the
// revision (lower-case hex SHA-256) of the text it last saw, and a save based on anything else is refused, so
// two preview tabs cannot overwrite each other's work unnoticed.

import { pickText, type LocalizedText } from "./language";

export const PREVIEW_DATABASE = "tavik-local-preview";
const DATABASE_VERSION = 1;
const STORE = "workspace";
const KEY = "current";

// The failures of the browser's database as the page shows them.
export const PREVIEW_STORE_TEXTS = {
  unavailable: { de: "IndexedDB ist in diesem Browser nicht verfügbar.", en: "IndexedDB is not available in this browser." },
  requestFailed: { de: "Die Anfrage an IndexedDB ist fehlgeschlagen.", en: "IndexedDB request failed." },
  writeAborted: { de: "Das Speichern in IndexedDB wurde abgebrochen.", en: "IndexedDB write aborted." },
} as const satisfies Record<string, LocalizedText>;

export const PREVIEW_CONFLICT_MESSAGE = "WORKSPACE_CONFLICT: Ein anderes Fenster hat einen anderen Arbeitsbereich gespeichert.";

export type HashText = (text: string) => Promise<string>;

export async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(pickText(PREVIEW_STORE_TEXTS.requestFailed)));
  });
}

function storedText(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

export interface PreviewWorkspaceStore {
  load(): Promise<string | null>;
  save(text: string, expectedHash: string | null): Promise<void>;
}

export function createPreviewWorkspaceStore(
  factory: () => IDBFactory | undefined = () => globalThis.indexedDB,
  hash: HashText = sha256Hex,
): PreviewWorkspaceStore {
  async function open(): Promise<IDBDatabase> {
    const idb = factory();
    if (!idb) throw new Error(pickText(PREVIEW_STORE_TEXTS.unavailable));
    const request = idb.open(PREVIEW_DATABASE, DATABASE_VERSION);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    return requestResult(request);
  }

  async function withDatabase<T>(work: (db: IDBDatabase) => Promise<T>): Promise<T> {
    const db = await open();
    try {
      return await work(db);
    } finally {
      db.close();
    }
  }

  async function read(db: IDBDatabase): Promise<string | null> {
    const tx = db.transaction(STORE, "readonly");
    return storedText(await requestResult(tx.objectStore(STORE).get(KEY)));
  }

  async function writeIfUnchanged(db: IDBDatabase, seen: string | null, text: string): Promise<void> {
    await new Promise<void>((resolve, reject) => {
      const tx = db.transaction(STORE, "readwrite");
      const store = tx.objectStore(STORE);
      let conflict = false;
      const get = store.get(KEY);
      get.onsuccess = () => {
        const now = storedText(get.result);
        if (now === text) return;
        if (now !== seen) {
          conflict = true;
          tx.abort();
          return;
        }
        store.put(text, KEY);
      };
      tx.oncomplete = () => resolve();
      tx.onabort = () => reject(conflict ? new Error(PREVIEW_CONFLICT_MESSAGE) : (tx.error ?? new Error(pickText(PREVIEW_STORE_TEXTS.writeAborted))));
      tx.onerror = () => {
        // Reported again through onabort, which every failed transaction reaches.
      };
    });
  }

  return {
    load: () => withDatabase(read),
    save: (text, expectedHash) =>
      withDatabase(async (db) => {
        const seen = await read(db);
        if (seen === text) return;
        const seenHash = seen === null ? null : await hash(seen);
        if (seenHash !== expectedHash) throw new Error(PREVIEW_CONFLICT_MESSAGE);
        await writeIfUnchanged(db, seen, text);
      }),
  };
}
