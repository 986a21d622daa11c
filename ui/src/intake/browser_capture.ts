// Pages captured in the web browser: the check of a dropped capture, and the values of the source made from a
// capture that the desktop program received through its browser bridge.

import { z } from "zod";

import { formatTime, pickText } from "../shell/language";
import { INTAKE_TEXTS } from "./texts";

export const MAX_CAPTURE_TITLE = 240;

export const BrowserCaptureSchema = z.strictObject({
  version: z.literal(1),
  title: z.string().min(1).max(MAX_CAPTURE_TITLE),
  url: z
    .url()
    .max(2_048)
    .refine((url) => url.startsWith("http://") || url.startsWith("https://")),
  text: z.string().min(1).max(100_000),
  capturedAt: z.iso.datetime(),
  scope: z.enum(["selection", "accessible-page"]),
});
export type BrowserCapture = z.infer<typeof BrowserCaptureSchema>;

export function scopeLabel(scope: unknown): string {
  return pickText(scope === "selection" ? INTAKE_TEXTS.selectionScope : INTAKE_TEXTS.pageScope);
}

// A name of at most `limit` UTF-16 units that does not end in half of a surrogate pair.
export function cutName(name: string, limit: number = MAX_CAPTURE_TITLE): string {
  if (name.length <= limit) return name;
  const cut = name.slice(0, limit);
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|([+-])(\d{2}):(\d{2}))$/;

// The same instant as an ISO text in UTC ending in "Z". The desktop program accepts every RFC 3339 form
// (offsets, lower-case letters, a leap second), which the stored record does not: the offset is applied, a
// leap second counts as second 59, and a text that cannot be read gives `received`.
export function captureTimeUtc(text: unknown, received: Date): string {
  const match = typeof text === "string" ? RFC3339.exec(text) : null;
  if (!match) return received.toISOString();
  const [year, month, day, hour, minute, rawSecond] = match.slice(1, 7).map(Number) as [number, number, number, number, number, number];
  const millis = match[7] ? Math.floor(Number(`0${match[7]}`) * 1000) : 0;
  const second = rawSecond === 60 ? 59 : rawSecond;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return received.toISOString();
  const local = Date.UTC(year, month - 1, day, hour, minute, second, millis);
  const check = new Date(Date.UTC(year, month - 1, day));
  if (check.getUTCMonth() !== month - 1 || check.getUTCDate() !== day) return received.toISOString();
  let offset = 0;
  if (match[9]) {
    const hours = Number(match[10]);
    const minutes = Number(match[11]);
    if (hours > 23 || minutes > 59) return received.toISOString();
    offset = (match[9] === "-" ? -1 : 1) * (hours * 60 + minutes) * 60_000;
  }
  const instant = new Date(local - offset);
  return Number.isNaN(instant.getTime()) || instant.getUTCFullYear() > 9999 || instant.getUTCFullYear() < 0
    ? received.toISOString()
    : instant.toISOString();
}

export interface BridgeSourceValues {
  text: string;
  name: string;
  url: string | undefined;
  scope: string;
  capturedAt: string;
}

// What `tavik:browser-context` adds: the payload as the desktop program checked it, with the time in UTC and
// the title cut so that the stored record stays readable.
export function bridgeSourceValues(payload: unknown, received: Date): BridgeSourceValues {
  const capture = (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;
  const capturedAt = captureTimeUtc(capture.capturedAt, received);
  return {
    text: typeof capture.text === "string" ? capture.text : "",
    name: cutName(typeof capture.title === "string" ? capture.title : ""),
    url: typeof capture.url === "string" ? capture.url : undefined,
    scope: `${scopeLabel(capture.scope)} · ${formatTime(capturedAt)}`,
    capturedAt,
  };
}
