// The connection panel's decisions, apart from its view: which cards show, what the submit button says, and
// what connecting a provider does.

import { errorCode, errorText } from "../shell/error_text";
import { pickText, type LocalizedText } from "../shell/language";
import { CARD_ORDER, findProviderInfo, isKeyed, pickModel, sortModels, type AiProviderId, type AiProviderInfo } from "./catalogue";
import type { AiSelection, AiSettings, AiStatusView } from "./status";
import { AI_CONNECTION_TEXTS } from "./texts";

export function isConfigured(status: AiStatusView, id: AiProviderId): boolean {
  return status.providers.some((provider) => provider.id === id && provider.configured);
}

// The cards in display order; the legacy row only while it is connected or the active provider.
export function visibleCards(status: AiStatusView, selection: AiSelection | undefined): AiProviderInfo[] {
  return CARD_ORDER.map((id) => findProviderInfo(id)!).filter(
    (row) => !row.legacy || isConfigured(status, row.id) || selection?.provider === row.id,
  );
}

export function cardState(row: AiProviderInfo, status: AiStatusView, selection: AiSelection | undefined): LocalizedText | undefined {
  if (selection?.provider === row.id) return AI_CONNECTION_TEXTS.active;
  if (!row.local && isConfigured(status, row.id)) return AI_CONNECTION_TEXTS.connected;
  return undefined;
}

export interface SubmitButton {
  label: LocalizedText;
  enabled: boolean;
}

export function submitButton(row: AiProviderInfo, configured: boolean, keyTyped: boolean, busy: boolean): SubmitButton {
  const enabled = !busy && (row.local || (isKeyed(row) ? keyTyped || configured : configured));
  if (busy) return { label: AI_CONNECTION_TEXTS.checking, enabled };
  if (row.local) return { label: AI_CONNECTION_TEXTS.checkConnection, enabled };
  if (isKeyed(row) && (keyTyped || !configured)) return { label: AI_CONNECTION_TEXTS.connect, enabled };
  return { label: AI_CONNECTION_TEXTS.use, enabled };
}

// The model choice: the current model first, then the sorted models of the loaded list, each once.
export function modelChoices(row: AiProviderInfo, current: string, loaded: readonly string[] | undefined): string[] {
  return [...new Set([current, ...sortModels(row, loaded ?? [])])];
}

export interface ConnectActions {
  // `set_ai_key` with the key, or null to remove it.
  connect(provider: AiProviderId, key: string | null): Promise<unknown>;
  test(provider: AiProviderId): Promise<string[]>;
  choose(provider: AiProviderId, model: string): void;
}

export type SubmitOutcome = { ok: true; model: string; models: string[] } | { ok: false; message: string };

// Connecting a provider: a typed key is stored first, then the connection is tested; the model is kept when
// this provider is already the chosen one and the list holds it (or is empty), else picked from the list.
// A newly typed key that the provider rejects is removed again.
export async function submitConnection(
  row: AiProviderInfo,
  typedKey: string,
  settings: AiSettings,
  actions: ConnectActions,
): Promise<SubmitOutcome> {
  const key = isKeyed(row) ? typedKey.trim() : "";
  let stored = false;
  try {
    if (key !== "") {
      await actions.connect(row.id, key);
      stored = true;
    }
    const models = await actions.test(row.id);
    const keep =
      settings.aiProvider === row.id && !!settings.aiModel && (models.length === 0 || models.includes(settings.aiModel));
    const model = keep ? settings.aiModel! : pickModel(row, models);
    actions.choose(row.id, model);
    return { ok: true, model, models };
  } catch (error) {
    if (stored && errorCode(error) === "AI_KEY_REJECTED") {
      await actions.connect(row.id, null).catch(() => undefined);
    }
    return { ok: false, message: errorText(error, pickText(row.label)) };
  }
}
