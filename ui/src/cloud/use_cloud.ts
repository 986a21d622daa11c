// The cloud state of one window: the endpoint's capabilities, the sign-in client with its session (restored
// from the desktop program's store, with retries), following the other window's sign-in, and the sign-in
// actions.
import { useCallback, useEffect, useRef, useState } from "react";

import { isDesktop, invokeCommand, listenEvent } from "../shell/command_client";
import { pickText } from "../shell/language";
import type { WindowLabel } from "../shell/native_bridge";
import { followSessionUpdates } from "../workspace/session_follow";
import type { CloudAuth, Session } from "./auth";
import type { CloudCapabilities } from "./config";
import { CLOUD_TEXTS as T } from "./texts";
import { fetchCloudConfig } from "./transport";

export const AUTH_RESTORE_ATTEMPTS = 3;
const RESTORE_RETRY_STEP_MS = 5_000;

export interface CloudSettings {
  apiUrl: string;
  supabaseUrl: string;
  supabaseAnonKey: string;
}

export interface RestoreIssue {
  message: string;
  retryable: boolean;
}

export interface CloudState {
  capabilities: CloudCapabilities | null;
  client: CloudAuth | null;
  session: Session | null;
  issue: RestoreIssue | null;
  online: boolean;
  email: string;
  code: string;
  codeSent: boolean;
  busy: boolean;
  setEmail(value: string): void;
  setCode(value: string): void;
  sendCode(): Promise<void>;
  signIn(): Promise<void>;
  signOut(): Promise<void>;
  retry(): void;
}

export interface CloudHost {
  windowLabel: WindowLabel;
  settings: CloudSettings;
  // The settings were read from the store (before that, nothing is sent).
  ready: boolean;
  online: boolean;
  // `configure` with the current settings, awaited (desktop program only).
  configure(): Promise<void>;
  reportError(error: unknown): void;
  reportSuccess(text: string): void;
}

// The sign-in library is loaded on its own, only when sign-in settings exist.
const loadAuthModule = () => import("./auth");

export function useCloud(host: CloudHost): CloudState {
  const { apiUrl, supabaseUrl, supabaseAnonKey } = host.settings;
  const latest = useRef(host);
  latest.current = host;
  const [capabilities, setCapabilities] = useState<CloudCapabilities | null>(null);
  const [client, setClient] = useState<CloudAuth | null>(null);
  const [session, setSession] = useState<Session | null>(null);
  const [issue, setIssue] = useState<RestoreIssue | null>(null);
  const [retries, setRetries] = useState(0);
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [codeSent, setCodeSent] = useState(false);
  const [busy, setBusy] = useState(false);

  // The endpoint's capabilities, read whenever its address changes; a late answer for an older address is dropped.
  useEffect(() => {
    setCapabilities(null);
    if (apiUrl === "" || !host.ready) return;
    let alive = true;
    void (async () => {
      try {
        if (isDesktop) await latest.current.configure();
        const read = await fetchCloudConfig({ apiUrl, supabaseUrl: latest.current.settings.supabaseUrl });
        if (alive) setCapabilities(read);
      } catch (error) {
        if (alive) latest.current.reportError(error);
      }
    })();
    return () => {
      alive = false;
    };
  }, [apiUrl, host.ready]);

  // The session effect: a fresh client for each change of the sign-in settings, the network or a retry.
  useEffect(() => {
    setClient(null);
    setSession(null);
    setIssue(null);
    if (supabaseUrl === "" || supabaseAnonKey === "" || !host.ready) return;
    let cancelled = false;
    let current: CloudAuth | null = null;
    let unsubscribe: (() => void) | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let attempts = 0;
    const settings = { apiUrl: latest.current.settings.apiUrl, supabaseUrl, supabaseAnonKey };

    const attempt = async () => {
      attempts += 1;
      let made: CloudAuth | null = null;
      try {
        const module = await loadAuthModule();
        if (cancelled) return;
        made = await module.createAuth(settings, {
          isDesktop,
          invokeCommand,
          configure: () => latest.current.configure(),
        });
        if (cancelled) {
          made?.dispose();
          return;
        }
        if (!made) return;
        const found = await made.getSession();
        if (cancelled) {
          made.dispose();
          return;
        }
        current = made;
        setClient(made);
        setSession(found);
        setIssue(null);
        unsubscribe = made.onChange((event, changed) => {
          if (cancelled) return;
          setSession(changed);
          module.persistAuthState(supabaseUrl, event, changed).catch((error: unknown) => {
            if (!cancelled) latest.current.reportError(error);
          });
        });
      } catch (error) {
        made?.dispose();
        if (cancelled) return;
        const retryable = error instanceof Error && error.name === "SessionRestoreError" && (error as { retryable?: boolean }).retryable === true;
        setIssue({ message: error instanceof Error ? error.message : String(error), retryable });
        latest.current.reportError(error);
        if (retryable && navigator.onLine && attempts < AUTH_RESTORE_ATTEMPTS) {
          timer = setTimeout(() => void attempt(), attempts * RESTORE_RETRY_STEP_MS);
        }
      }
    };
    void attempt();
    return () => {
      cancelled = true;
      if (timer !== undefined) clearTimeout(timer);
      unsubscribe?.();
      current?.dispose();
    };
  }, [supabaseUrl, supabaseAnonKey, host.online, retries, host.ready]);

  // Following the other window's sign-in (desktop program, while a client exists).
  useEffect(() => {
    if (!isDesktop || !client) return;
    return followSessionUpdates({
      windowLabel: latest.current.windowLabel,
      client,
      supabaseUrl: () => latest.current.settings.supabaseUrl,
      invokeCommand,
      listenEvent,
      reportError: (error) => latest.current.reportError(error),
    });
  }, [client]);

  const act = useCallback(
    async (work: (auth: CloudAuth) => Promise<void>, success: string) => {
      if (!client) return;
      setBusy(true);
      try {
        await work(client);
        latest.current.reportSuccess(success);
      } catch (error) {
        latest.current.reportError(error);
      } finally {
        setBusy(false);
      }
    },
    [client],
  );

  return {
    capabilities,
    client,
    session,
    issue,
    online: host.online,
    email,
    code,
    codeSent,
    busy,
    setEmail,
    setCode,
    sendCode: () =>
      act(async (auth) => {
        await auth.sendCode(email.trim());
        setCodeSent(true);
      }, pickText(T.codeSent)),
    signIn: () =>
      act(async (auth) => {
        await auth.verifyCode(email.trim(), code.trim());
        setCodeSent(false);
        setCode("");
      }, pickText(T.signedIn)),
    signOut: () =>
      act(async (auth) => {
        await auth.signOut();
        setSession(null);
      }, pickText(T.signedOut)),
    retry: () => setRetries((count) => count + 1),
  };
}
