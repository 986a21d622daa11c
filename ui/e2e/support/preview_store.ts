// Writes and reads the workspace text where the browser preview keeps it: the page's own database
// ("tavik-local-preview", object store "workspace", key "current"). Tests seed a record there before loading a
// page, and read back what the page saved. Both open the database the way the page does, creating the store
// when the database is new, so either may run before the page has opened it.

import type { Page } from "playwright-core";

// Stores `text` as the preview's workspace; rejects when the database cannot be opened or the write fails.
export function writePreviewText(page: Page, text: string): Promise<void> {
  return page.evaluate(
    (value) =>
      new Promise<void>((resolve, reject) => {
        const open = indexedDB.open("tavik-local-preview", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("workspace");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction("workspace", "readwrite");
          tx.objectStore("workspace").put(value, "current");
          tx.oncomplete = () => {
            open.result.close();
            resolve();
          };
          tx.onerror = tx.onabort = () => {
            open.result.close();
            reject(tx.error);
          };
        };
      }),
    text,
  );
}

// The preview's stored workspace text, or null when nothing is stored.
export function readPreviewText(page: Page): Promise<string | null> {
  return page.evaluate(
    () =>
      new Promise<string | null>((resolve, reject) => {
        const open = indexedDB.open("tavik-local-preview", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("workspace");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const read = open.result.transaction("workspace", "readonly").objectStore("workspace").get("current");
          read.onsuccess = () => {
            open.result.close();
            resolve(typeof read.result === "string" ? read.result : null);
          };
          read.onerror = () => {
            open.result.close();
            reject(read.error);
          };
        };
      }),
  );
}
