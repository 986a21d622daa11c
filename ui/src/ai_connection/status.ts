// The AI status as the web user interface reads it, the calls around provider keys and the connection test,
// and the choice of provider and model for a request.

import { errorCode, errorText } from "../shell/error_text";
import { pickText } from "../shell/language";
import { findProviderInfo, type AiEffort, type AiProviderId } from "./catalogue";
import { AI_CONNECTION_TEXTS } from "./texts";

export interface AiProviderStatus {
  id: AiProviderId;
  label: string;
  configured: boolean;
  local: boolean;
}

export interface AiStatusView {
  providers: AiProviderStatus[];
}

export const NO_AI_STATUS: AiStatusView = Object.freeze({ providers: [] }) as AiStatusView;

// The part of the command client these calls need (the page's client, or a test's stand-in).
export interface AiCommandClient {
  readonly isDesktop: boolean;
  invokeCommand<T = unknown>(command: string, args?: object): Promise<T>;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Reads an `ai_status` reply or a `tavik:ai-status` payload. Entries of unknown providers, or without a
// boolean `configured`, are left out; a reply of the older form (no provider list) speaks only of GLM.
export function parseAiStatus(reply: unknown): AiStatusView {
  if (!isObject(reply)) return { providers: [] };
  if (!Array.isArray(reply.providers)) {
    return { providers: [{ id: "zai", label: "GLM", configured: reply.configured === true, local: false }] };
  }
  const providers: AiProviderStatus[] = [];
  for (const entry of reply.providers as unknown[]) {
    if (!isObject(entry) || typeof entry.configured !== "boolean") continue;
    const row = findProviderInfo(entry.id);
    if (!row) continue;
    providers.push({
      id: row.id,
      label: typeof entry.label === "string" ? entry.label : pickText(row.label),
      configured: entry.configured,
      local: entry.local === true,
    });
  }
  return { providers };
}

export async function readAiStatus(client: AiCommandClient): Promise<AiStatusView> {
  if (!client.isDesktop) return { providers: [] };
  try {
    return parseAiStatus(await client.invokeCommand("ai_status"));
  } catch {
    return { providers: [] };
  }
}

// Stores (or, with null, removes) the provider's key; the key goes to the native side and nowhere else.
export async function setAiKey(client: AiCommandClient, provider: AiProviderId, key: string | null): Promise<AiStatusView> {
  if (!client.isDesktop) throw new Error(pickText(AI_CONNECTION_TEXTS.desktopOnly));
  return parseAiStatus(await client.invokeCommand("set_ai_key", { provider, key }));
}

// A failure of the AI whose message is the text the user reads and which keeps the native code.
export class AiFailure extends Error {
  readonly code: string | undefined;
  constructor(message: string, code?: string) {
    super(message);
    this.name = "AiFailure";
    this.code = code;
  }
}

// Checks the provider end to end and gives the model names it offers.
export async function testAiProvider(client: AiCommandClient, provider: AiProviderId): Promise<string[]> {
  if (!client.isDesktop) throw new Error(pickText(AI_CONNECTION_TEXTS.desktopOnly));
  let reply: unknown;
  try {
    reply = await client.invokeCommand("test_ai_provider", { provider });
  } catch (error) {
    const row = findProviderInfo(provider);
    throw new AiFailure(errorText(error, row ? pickText(row.label) : undefined), errorCode(error));
  }
  const models = isObject(reply) && Array.isArray(reply.models) ? (reply.models as unknown[]) : [];
  return models.filter((model): model is string => typeof model === "string");
}

// What a request runs with: provider, model, thinking depth and how the provider is shown.
export interface AiSelection {
  provider: AiProviderId;
  model: string;
  effort: AiEffort;
  label: string;
  local: boolean;
}

export interface AiSettings {
  aiProvider?: string;
  aiModel?: string;
  aiEffort?: AiEffort;
}

// The chosen provider when it is usable; else the hosted service; else, only when nothing was chosen, GLM.
export function selectAiProvider(settings: AiSettings, status: AiStatusView): AiSelection | undefined {
  const chosen = settings.aiProvider ? settings.aiProvider : undefined;
  const entry = (id: string) => status.providers.find((provider) => provider.id === id);
  let picked = chosen !== undefined ? entry(chosen) : undefined;
  if (!picked?.configured) {
    const hosted = entry("tavik");
    const legacy = entry("zai");
    if (hosted?.configured) picked = hosted;
    else if (chosen === undefined && legacy?.configured) picked = legacy;
    else return undefined;
  }
  const row = findProviderInfo(picked.id);
  if (!row) return undefined;
  const model = chosen === row.id && settings.aiModel ? settings.aiModel : row.fallbackModel;
  return { provider: row.id, model, effort: settings.aiEffort ?? "high", label: pickText(row.label), local: row.local };
}
