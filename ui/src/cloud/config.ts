// The public configuration of a cloud endpoint and the address and key rules it relies on.
import { z } from "zod";

import { CloudError, isObject } from "./errors";

export const CLOUD_BOOTSTRAP_BYTES = 32_768;
const MAX_ADDRESS = 2_048;
const MAX_KEY = 8_192;
const PUBLISHABLE_KEY_PREFIX = "sb_publishable_";

export const PROJECT_ADDRESS_RULE = {
  de: "Verwende eine öffentliche HTTPS-Projektadresse ohne Pfad, Zugangsdaten, Query oder abweichenden Port.",
  en: "Use a public HTTPS project URL without a path, credentials, query or different port.",
};

const INCONSISTENT = "Die Cloud-Fähigkeiten und Anmeldung sind inkonsistent.";

// The origin (scheme, "://", host) of a public HTTPS project address; throws the address rule otherwise.
export function publicProjectOrigin(text: string): string {
  const fail = (): never => {
    throw new CloudError(PROJECT_ADDRESS_RULE);
  };
  if (text.length > MAX_ADDRESS) fail();
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return fail();
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "") fail();
  // An empty "?" or "#" still counts as a query or fragment.
  if (url.search !== "" || url.hash !== "" || /[?#]/.test(text.trim())) fail();
  if (url.pathname !== "/" && url.pathname !== "") fail();
  if (url.port !== "" && url.port !== "443") fail();
  const host = url.hostname.replace(/\.+$/, "");
  if (
    !host.includes(".") ||
    host.includes(":") ||
    /^\d+\.\d+\.\d+\.\d+$/.test(host) ||
    ["localhost", "local", "internal"].includes(host) ||
    /\.(localhost|local|internal)$/.test(host)
  ) {
    fail();
  }
  return `https://${host}`;
}

const KEY_PART = /^[A-Za-z0-9_-]+={0,2}$/;

function decodeBase64Url(part: string): string | undefined {
  const bare = part.replace(/=+$/, "");
  if (!/^[A-Za-z0-9_-]*$/.test(bare) || bare.length % 4 === 1) return undefined;
  const padded = bare.replace(/-/g, "+").replace(/_/g, "/").padEnd(Math.ceil(bare.length / 4) * 4, "=");
  try {
    const binary = atob(padded);
    return new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
  } catch {
    return undefined;
  }
}

// The JSON object that a base64url part holds, or undefined.
export function decodeJsonPart(part: string): Record<string, unknown> | undefined {
  const text = decodeBase64Url(part);
  if (text === undefined) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

// Whether a key is one that may be shipped to users: a publishable key, or a token whose role is "anon".
export function isPublicSupabaseKey(text: string): boolean {
  if (text === "" || text.length > MAX_KEY) return false;
  if (text.startsWith(PUBLISHABLE_KEY_PREFIX)) return /^[A-Za-z0-9_-]+$/.test(text.slice(PUBLISHABLE_KEY_PREFIX.length));
  const parts = text.split(".");
  if (parts.length !== 3 || !parts.every((part) => KEY_PART.test(part))) return false;
  return decodeJsonPart(parts[1]!)?.role === "anon";
}

const boundedInt = (max: number) => z.number().int().min(1).max(max);

export const CloudLoginSchema = z.strictObject({
  supabaseUrl: z
    .string()
    .max(MAX_ADDRESS)
    .transform((value, context) => {
      try {
        return publicProjectOrigin(value);
      } catch (error) {
        context.addIssue({ code: "custom", message: (error as Error).message });
        return z.NEVER;
      }
    }),
  supabaseAnonKey: z.string().max(MAX_KEY).refine(isPublicSupabaseKey, { message: "Not a public key" }),
});

export const CloudConfigSchema = z
  .strictObject({
    version: z.literal(1),
    auth: z.boolean(),
    ai: z.boolean(),
    research: z.boolean(),
    limits: z.strictObject({
      fileBytes: boundedInt(67_108_864),
      requestBytes: boundedInt(2_097_152),
      contexts: boundedInt(12),
      contextCharacters: boundedInt(200_000),
      outputTokens: boundedInt(8_192),
      timeoutMs: boundedInt(180_000),
    }),
    login: CloudLoginSchema.nullable(),
  })
  .superRefine((config, context) => {
    if ((config.auth && config.login === null) || (config.ai && !config.auth) || (config.research && !config.ai)) {
      context.addIssue({ code: "custom", message: INCONSISTENT });
    }
  });
export type CloudConfig = z.infer<typeof CloudConfigSchema>;

export interface CloudCapabilities {
  auth: boolean;
  ai: boolean;
  research: boolean;
}

// The capability flags of a configuration answer: its `capabilities` object, or the answer itself.
export function capabilitiesOf(body: unknown): CloudCapabilities | undefined {
  const holder = isObject(body) && "capabilities" in body ? body.capabilities : body;
  if (!isObject(holder)) return undefined;
  return { auth: holder.auth === true, ai: holder.ai === true, research: holder.research === true };
}
