// The sign-in module, loaded only when sign-in settings exist: the Supabase auth client with e-mail codes,
// whose session is kept by the desktop program's encrypted store and never in the browser's storage.
import { createClient, isAuthError, isAuthSessionMissingError, type Session, type SupabaseClient } from "@supabase/supabase-js";

import { invokeCommand, isDesktop } from "../shell/command_client";
import { pickText } from "../shell/language";
import { decodeJsonPart, isPublicSupabaseKey } from "./config";
import { CloudError } from "./errors";
import { CLOUD_TEXTS as T } from "./texts";
import { cloudFetch } from "./transport";

export type { Session };

export class SessionRestoreError extends Error {
  readonly retryable: boolean;

  constructor(message: string, retryable: boolean) {
    super(message);
    this.name = "SessionRestoreError";
    this.retryable = retryable;
  }
}

// Auth error codes after which a stored session is given up.
export const SESSION_INVALIDATING_CODES: readonly string[] = Object.freeze([
  "bad_jwt",
  "invalid_jwt",
  "refresh_token_not_found",
  "refresh_token_already_used",
  "session_not_found",
  "session_expired",
  "user_not_found",
  "user_banned",
]);

export interface StoredCredentials {
  access_token: string;
  refresh_token: string;
}

const API_VERSION_HEADER = "x-supabase-api-version";
const TOKEN_PART = /^[A-Za-z0-9_-]+$/;

// The two tokens of a stored session text; throws when they are missing or the access token is no token.
export function readStoredCredentials(text: string): StoredCredentials {
  const value: unknown = JSON.parse(text);
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error("The stored session is no object.");
  const { access_token, refresh_token } = value as Record<string, unknown>;
  if (typeof access_token !== "string" || typeof refresh_token !== "string" || access_token.trim() === "" || refresh_token.trim() === "") {
    throw new Error("The stored session has no tokens.");
  }
  const parts = access_token.split(".");
  if (parts.length !== 3 || !parts.every((part) => TOKEN_PART.test(part)) || !decodeJsonPart(parts[0]!) || !decodeJsonPart(parts[1]!)) {
    throw new Error("The stored access token is malformed.");
  }
  return { access_token, refresh_token };
}

export interface AuthSettings {
  apiUrl: string;
  supabaseUrl: string;
  supabaseAnonKey: string;
}

// What the module needs of the page; the desktop program's commands or the preview's fetch.
export interface AuthChannel {
  isDesktop: boolean;
  invokeCommand<T = unknown>(command: string, args?: object): Promise<T>;
  // The settings as `configure` takes them.
  configure(settings: AuthSettings): Promise<void>;
  fetch?: typeof fetch;
}

export type AuthEvent = string;

// The sign-in client of one window.
export interface CloudAuth {
  getSession(): Promise<Session | null>;
  currentAccessToken(): Promise<string | null>;
  setSession(tokens: StoredCredentials): Promise<void>;
  signOutLocally(): Promise<void>;
  onChange(listener: (event: AuthEvent, session: Session | null) => void): () => void;
  sendCode(email: string): Promise<void>;
  verifyCode(email: string, code: string): Promise<void>;
  signOut(): Promise<void>;
  stopAutoRefresh(): void;
  dispose(): void;
}

// Stores a session change in the desktop program: a session, or its removal at sign-out.
export async function persistAuthState(
  supabaseUrl: string,
  event: AuthEvent,
  session: Session | null,
  channel: Pick<AuthChannel, "isDesktop" | "invokeCommand"> = { isDesktop, invokeCommand },
): Promise<void> {
  if (!channel.isDesktop) return;
  if (session === null && event !== "SIGNED_OUT") return;
  await channel.invokeCommand("set_session", { session: session === null ? null : JSON.stringify(session), supabaseUrl });
}

function requestParts(input: RequestInfo | URL, init: RequestInit | undefined): { url: URL; init: RequestInit } {
  if (input instanceof Request) {
    return {
      url: new URL(input.url),
      init: { method: input.method, headers: input.headers, body: input.body, ...init },
    };
  }
  return { url: new URL(String(input)), init: init ?? {} };
}

// `local` marks a local sign-out while it runs.
function wrap(client: SupabaseClient, local: { signingOut: boolean }): CloudAuth {
  const auth = client.auth;
  const check = <R extends { error: unknown }>(result: R): R => {
    if (result.error) throw result.error;
    return result;
  };
  return {
    async getSession() {
      return check(await auth.getSession()).data.session;
    },
    async currentAccessToken() {
      return (await auth.getSession()).data.session?.access_token ?? null;
    },
    async setSession(tokens) {
      check(await auth.setSession(tokens));
    },
    async signOutLocally() {
      local.signingOut = true;
      try {
        check(await auth.signOut({ scope: "local" }));
      } finally {
        local.signingOut = false;
      }
    },
    onChange(listener) {
      const { data } = auth.onAuthStateChange((event, session) => listener(event, session));
      return () => data.subscription.unsubscribe();
    },
    async sendCode(email) {
      check(await auth.signInWithOtp({ email, options: { shouldCreateUser: true } }));
    },
    async verifyCode(email, code) {
      check(await auth.verifyOtp({ email, token: code, type: "email" }));
    },
    async signOut() {
      check(await auth.signOut());
    },
    stopAutoRefresh() {
      void auth.stopAutoRefresh();
    },
    dispose() {
      void auth.stopAutoRefresh();
      void client.removeAllChannels();
    },
  };
}

function restoreFailure(error: unknown): SessionRestoreError {
  const status = isAuthError(error) ? (error as { status?: unknown }).status : undefined;
  const code = isAuthError(error) ? (error as { code?: unknown }).code : undefined;
  const rejected =
    typeof status === "number" &&
    status >= 400 &&
    status <= 499 &&
    status !== 429 &&
    (isAuthSessionMissingError(error) || (typeof code === "string" && SESSION_INVALIDATING_CODES.includes(code)));
  return rejected ? new SessionRestoreError(pickText(T.invalidSession), false) : new SessionRestoreError(pickText(T.uncheckedSession), true);
}

// The sign-in client for the settings with the stored session restored, or null without sign-in settings.
export async function createAuth(settings: AuthSettings, channel: AuthChannel): Promise<CloudAuth | null> {
  const { supabaseUrl, supabaseAnonKey } = settings;
  if (!supabaseUrl.startsWith("https://") || supabaseAnonKey === "") return null;
  if (!isPublicSupabaseKey(supabaseAnonKey)) throw new CloudError(T.serviceKey);
  if (channel.isDesktop) await channel.configure(settings);
  // In the desktop program every request of the library goes through the native relay.
  const relay = { isDesktop: channel.isDesktop, invokeCommand: channel.invokeCommand, fetch: channel.fetch ?? ((input, init) => globalThis.fetch(input, init)) };
  const local = { signingOut: false };
  const desktopFetch: typeof fetch = async (input, init) => {
    const parts = requestParts(input, init);
    // The library's local sign-out still asks the project to end the session there; following the other
    // window's sign-out must send nothing, so that request is answered here.
    if (local.signingOut && parts.url.pathname === "/auth/v1/logout") return new Response(null, { status: 204 });
    const options: Parameters<typeof cloudFetch>[2] = {};
    if (parts.init.method !== undefined) options.method = parts.init.method;
    if (parts.init.headers !== undefined) options.headers = parts.init.headers;
    if (parts.init.body !== undefined) options.body = parts.init.body;
    const response = await cloudFetch(settings, parts.url.pathname + parts.url.search, options, "supabase", relay);
    // The project answers in the interface version the request named, but the relay hands back no version
    // header; without it the library would not find the error codes of the answers.
    const asked = new Headers(parts.init.headers).get(API_VERSION_HEADER);
    if (asked === null || response.headers.has(API_VERSION_HEADER)) return response;
    const headers = new Headers(response.headers);
    headers.set(API_VERSION_HEADER, asked);
    return new Response(response.body, { status: response.status, headers });
  };
  const client = createClient(supabaseUrl, supabaseAnonKey, {
    auth: { persistSession: false, autoRefreshToken: true, detectSessionInUrl: false },
    ...(channel.isDesktop ? { global: { fetch: desktopFetch } } : channel.fetch ? { global: { fetch: channel.fetch } } : {}),
  });
  const auth = wrap(client, local);
  try {
    await client.auth.initialize();
    if (!channel.isDesktop) return auth;
    const stored = await channel.invokeCommand<unknown>("get_session", { supabaseUrl });
    if (typeof stored !== "string") return auth;
    let credentials: StoredCredentials;
    try {
      credentials = readStoredCredentials(stored);
    } catch {
      await channel.invokeCommand("set_session", { session: null, supabaseUrl });
      throw new SessionRestoreError(pickText(T.unreadableSession), false);
    }
    try {
      const { data, error } = await client.auth.setSession(credentials);
      if (error) throw error;
      if (!data.session) throw new Error("Auth returned no verified session");
      if (data.session.access_token !== credentials.access_token || data.session.refresh_token !== credentials.refresh_token) {
        await persistAuthState(supabaseUrl, "SIGNED_IN", data.session, channel);
      }
    } catch (error) {
      const failure = restoreFailure(error);
      if (!failure.retryable) await channel.invokeCommand("set_session", { session: null, supabaseUrl });
      throw failure;
    }
    return auth;
  } catch (error) {
    auth.dispose();
    throw error;
  }
}
