// The account records of the cloud endpoint and the client of its account and document routes.
import { z } from "zod";

import { TavikDocumentSchema, UuidSchema, type TavikDocument } from "../documents";
import type { LocalizedText } from "../shell/language";
import { CloudError, isObject } from "./errors";
import { cloudFetch, type CloudAddresses, type CloudChannel } from "./transport";

export const CloudUsageSchema = z.object({
  plan: z.enum(["free", "pro"]),
  period: z.string(),
  usage: z.object({ used_tokens: z.number().min(0), reserved_tokens: z.number().min(0) }),
  limits: z.object({ monthly_tokens: z.number().positive(), parallel_tasks: z.number().int().positive() }),
});
export type CloudUsage = z.infer<typeof CloudUsageSchema>;

export const RetentionSchema = z.strictObject({
  contentRetentionDays: z.union([z.literal(0), z.literal(7), z.literal(30), z.literal(90)]),
});

export const DeletionSchema = z.object({ deleted: z.literal("cloud_content") });

export const CloudDocumentSummarySchema = z.object({
  id: UuidSchema,
  title: z.string().max(240),
  kind: z.string(),
  updated_at: z.string(),
});
export type CloudDocumentSummary = z.infer<typeof CloudDocumentSummarySchema>;
const DocumentListSchema = z.object({ documents: z.array(CloudDocumentSummarySchema).max(100) });

export const CloudDocumentVersionSchema = z.object({
  document_id: UuidSchema,
  version: z.number().int().positive(),
  content: TavikDocumentSchema,
});

export interface CloudBinding {
  origin: string;
  owner: string;
  documentId: string;
  version: number;
}

const BindingSchema = z.object({ origin: z.string(), owner: z.string(), documentId: z.string(), version: z.number().int().nonnegative() });

// The binding as the workspace record holds it, when it is one.
export function readBinding(value: unknown): CloudBinding | undefined {
  const parsed = BindingSchema.safeParse(value);
  return parsed.success ? parsed.data : undefined;
}

function originOf(address: string): string {
  try {
    return new URL(address).origin;
  } catch {
    return "";
  }
}

// A binding counts only for the endpoint it was made at and the user who made it.
export function bindingValid(binding: CloudBinding | undefined, apiUrl: string, userId: string | undefined): binding is CloudBinding {
  return binding !== undefined && userId !== undefined && originOf(apiUrl) !== "" && binding.origin === originOf(apiUrl) && binding.owner === userId;
}

// The bindings that remain after the user's cloud content at the current endpoint was deleted.
export function bindingsAfterDeletion(bindings: Record<string, unknown> | undefined, apiUrl: string, userId: string): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  for (const [localId, value] of Object.entries(bindings ?? {})) {
    const binding = readBinding(value);
    if (!(binding && binding.owner === userId && binding.origin === originOf(apiUrl))) kept[localId] = value;
  }
  return kept;
}

// A request with the session's token; the answer is read as JSON and a failure status gives the endpoint's
// message or `failed`.
export async function accountRequest(
  settings: CloudAddresses,
  token: string,
  path: string,
  failed: (status: number) => LocalizedText,
  init: { method?: string; body?: unknown; contentType?: boolean } = {},
  channel?: CloudChannel,
): Promise<unknown> {
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (init.contentType !== false) headers["Content-Type"] = "application/json";
  const options: Parameters<typeof cloudFetch>[2] = { method: init.method ?? "GET", headers };
  if (init.body !== undefined) options.body = JSON.stringify(init.body);
  const response = await cloudFetch(settings, path, options, "api", channel);
  const value: unknown = await response.json();
  if (response.status < 200 || response.status > 299) {
    const message = isObject(value) && isObject(value.error) ? value.error.message : undefined;
    if (typeof message === "string" && message !== "") throw new Error(message);
    throw new CloudError(failed(response.status));
  }
  return value;
}

export const ACCOUNT_FAILED = (status: number): LocalizedText => ({
  de: `Konto-Anfrage fehlgeschlagen (${status}).`,
  en: `Account request failed (${status}).`,
});
const ACCESS_FAILED = (status: number): LocalizedText => ({ de: `Cloud-Zugriff fehlgeschlagen (${status}).`, en: `Cloud access failed (${status}).` });
const INCONSISTENT_VERSION = { de: "Die Cloud-Dokumentversion ist inkonsistent.", en: "The cloud document version is inconsistent." };
const INCONSISTENT_SAVE = { de: "Die Cloud-Speicherbestätigung ist inkonsistent.", en: "The cloud save confirmation is inconsistent." };

export interface CloudDocumentClient {
  list(): Promise<CloudDocumentSummary[]>;
  load(id: string): Promise<{ document: TavikDocument; binding: CloudBinding }>;
  save(document: TavikDocument, binding: CloudBinding | undefined): Promise<CloudBinding>;
}

export function cloudDocumentClient(settings: CloudAddresses, token: string, userId: string, channel?: CloudChannel): CloudDocumentClient {
  const origin = originOf(settings.apiUrl);
  const request = (path: string, init?: { method?: string; body?: unknown }) => accountRequest(settings, token, path, ACCESS_FAILED, init, channel);
  return {
    async list() {
      return DocumentListSchema.parse(await request("/v1/documents")).documents;
    },
    async load(id) {
      if (!UuidSchema.safeParse(id).success) throw new CloudError(INCONSISTENT_VERSION);
      const version = CloudDocumentVersionSchema.parse(await request(`/v1/documents/${id}`));
      if (version.document_id !== id || version.content.id !== id) throw new CloudError(INCONSISTENT_VERSION);
      return { document: version.content, binding: { origin, owner: userId, documentId: id, version: version.version } };
    },
    async save(document, binding) {
      const valid = bindingValid(binding, settings.apiUrl, userId);
      const id = valid ? binding.documentId : crypto.randomUUID();
      const expectedVersion = valid ? binding.version : 0;
      const content = TavikDocumentSchema.parse({ ...document, id });
      const answer = CloudDocumentVersionSchema.parse(
        await request(`/v1/documents/${id}`, { method: "PUT", body: { title: content.title, kind: "document", content, expectedVersion } }),
      );
      if (answer.document_id !== id || answer.content.id !== id || answer.version !== expectedVersion + 1) throw new CloudError(INCONSISTENT_SAVE);
      return { origin, owner: userId, documentId: id, version: answer.version };
    },
  };
}

export function usageLine(usage: CloudUsage, language: "de" | "en"): string {
  const format = (value: number) => value.toLocaleString(language === "de" ? "de-DE" : "en-US");
  const parallel = usage.limits.parallel_tasks;
  const head = `${usage.plan === "pro" ? "Pro" : "Free"} · ${language === "de" ? "Dein Monatskontingent" : "Your monthly quota"}`;
  const line =
    language === "de"
      ? `${format(usage.usage.used_tokens)} von ${format(usage.limits.monthly_tokens)} Tokens verbraucht · ${format(usage.usage.reserved_tokens)} für laufende Aufgaben reserviert. Maximal ${format(parallel)} parallele Aufgaben.`
      : `${format(usage.usage.used_tokens)} of ${format(usage.limits.monthly_tokens)} tokens used · ${format(usage.usage.reserved_tokens)} reserved for running tasks. Up to ${format(parallel)} ${parallel === 1 ? "task" : "tasks"} at a time.`;
  return `${head}\n${line}`;
}

