// Following the other window's change of the sign-in: when it stores or removes the session, this window's
// sign-in client takes the stored session over or signs out locally.

import { pickText, type LocalizedText } from "../shell/language";

export const SESSION_UPDATED_EVENT = "tavik:session-updated";

// The parts of the sign-in client that following needs (the Supabase auth client has them).
export interface SignInClient {
  currentAccessToken(): Promise<string | null>;
  setSession(tokens: { access_token: string; refresh_token: string }): Promise<void>;
  // Ends the session in this window only; nothing is sent.
  signOutLocally(): Promise<void>;
  stopAutoRefresh(): void;
}

export interface SessionFollowOptions {
  windowLabel: "bar" | "workspace";
  client: SignInClient;
  supabaseUrl(): string;
  invokeCommand<T = unknown>(command: string, args?: object): Promise<T>;
  listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  reportError(error: unknown): void;
}

export const INVALID_STORED_SESSION: LocalizedText = {
  de: "Die gespeicherte Anmeldung ist ungültig.",
  en: "The stored sign-in session is invalid.",
};

function storedTokens(text: string): { access_token: string; refresh_token: string } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    value = null;
  }
  const { access_token, refresh_token } = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  if (typeof access_token !== "string" || typeof refresh_token !== "string") {
    throw new Error(pickText(INVALID_STORED_SESSION));
  }
  return { access_token, refresh_token };
}

// Listens while the client exists; the returned function ends the listening and the client's token refresh.
export function followSessionUpdates(options: SessionFollowOptions): () => void {
  let alive = true;
  let remove: (() => void) | undefined;
  let chain: Promise<void> = Promise.resolve();

  const follow = async () => {
    const reply = await options.invokeCommand<unknown>("get_session", { supabaseUrl: options.supabaseUrl() });
    if (!alive) return;
    const stored = typeof reply === "string" ? storedTokens(reply) : null;
    const current = await options.client.currentAccessToken();
    if (!alive || (stored !== null && stored.access_token === current)) return;
    if (stored !== null) await options.client.setSession(stored);
    else if (current !== null) await options.client.signOutLocally();
  };

  const followInTurn = () => {
    chain = chain.then(follow).catch((error: unknown) => {
      if (alive) options.reportError(error);
    });
  };

  options
    .listenEvent(SESSION_UPDATED_EVENT, (payload) => {
      const label = typeof payload === "object" && payload !== null ? (payload as { windowLabel?: unknown }).windowLabel : undefined;
      if (!alive || label === options.windowLabel) return;
      followInTurn();
    })
    .then(
      (unlisten) => {
        if (!alive) {
          unlisten();
          return;
        }
        remove = unlisten;
        // A change the other window stored after this client read the store but before the listening began
        // sent its event to no one: compare once now.
        followInTurn();
      },
      (error: unknown) => {
        if (alive) options.reportError(error);
      },
    );

  return () => {
    alive = false;
    remove?.();
    remove = undefined;
    options.client.stopAutoRefresh();
  };
}
