// The browser connection (the desktop program's end of the browser extension's bridge) as `native_capabilities`
// reports it: open, or closed with the program's reason (the message of the failure that kept it closed at start).

import { useEffect, useState } from "react";

import { invokeCommand, isDesktop } from "./command_client";
import { pickText } from "./language";
import { BROWSER_CONNECTION_TEXTS } from "./texts";

export { BROWSER_CONNECTION_TEXTS };

export type BrowserConnection = { open: true } | { open: false; reason: string };

// None for a reply that is not the capabilities record. A closed connection without a reason of its own is told
// as closed.
export function browserConnectionOf(value: unknown): BrowserConnection | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as { browser?: unknown; browserError?: unknown };
  if (typeof record.browser !== "boolean") return null;
  if (record.browser) return { open: true };
  const reason = typeof record.browserError === "string" && record.browserError.trim() !== "" ? record.browserError : pickText(BROWSER_CONNECTION_TEXTS.closed);
  return { open: false, reason };
}

// The connection as the desktop program reported it when the page asked (once, as the caller mounts); none in the
// browser preview, before the answer and when the command fails. The bridge opens or stays closed once per start.
export function useBrowserConnection(): BrowserConnection | null {
  const [connection, setConnection] = useState<BrowserConnection | null>(null);
  useEffect(() => {
    if (!isDesktop) return;
    let alive = true;
    invokeCommand("native_capabilities", {}).then(
      (value) => alive && setConnection(browserConnectionOf(value)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return connection;
}
