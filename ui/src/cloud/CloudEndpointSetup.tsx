// The view in which the user connects a cloud endpoint: checked automatically from its address, or entered
// by hand.
import { useEffect, useRef, useState } from "react";

import { pickText } from "../shell/language";
import { useLanguage } from "../shell/use_language";
import { isPublicSupabaseKey, publicProjectOrigin } from "./config";
import { CloudError, failureText } from "./errors";
import { CLOUD_TEXTS as T } from "./texts";
import { checkCloudEndpoint, type EndpointCheck } from "./transport";
import type { CloudSettings } from "./use_cloud";

export interface CloudEndpointSetupProps {
  settings: CloudSettings;
  onSave(values: CloudSettings): Promise<void>;
}

const EXAMPLE_ADDRESS = "https://api.example.com";

// The manual values as they are stored, or the reason they cannot be.
export function manualConnection(apiUrl: string, supabaseUrl: string, key: string): CloudSettings {
  const origin = (text: string) => (text.trim() === "" ? "" : publicProjectOrigin(text));
  const values = { apiUrl: origin(apiUrl), supabaseUrl: origin(supabaseUrl), supabaseAnonKey: key.trim() };
  if (values.supabaseAnonKey !== "" && !isPublicSupabaseKey(values.supabaseAnonKey)) throw new CloudError(T.onlyPublicKey);
  if ((values.supabaseUrl === "") !== (values.supabaseAnonKey === "")) throw new CloudError(T.together);
  return values;
}

export function CloudEndpointSetup({ settings, onSave }: CloudEndpointSetupProps) {
  useLanguage();
  const [apiUrl, setApiUrl] = useState(settings.apiUrl);
  const [supabaseUrl, setSupabaseUrl] = useState(settings.supabaseUrl);
  const [key, setKey] = useState(settings.supabaseAnonKey);
  const [busy, setBusy] = useState(false);
  const [checking, setChecking] = useState(false);
  const [preview, setPreview] = useState<EndpointCheck | null>(null);
  const [error, setError] = useState("");
  const [note, setNote] = useState("");
  const running = useRef<AbortController | null>(null);

  useEffect(() => {
    setApiUrl(settings.apiUrl);
    setSupabaseUrl(settings.supabaseUrl);
    setKey(settings.supabaseAnonKey);
  }, [settings.apiUrl, settings.supabaseUrl, settings.supabaseAnonKey]);

  const stopCheck = () => {
    running.current?.abort();
    running.current = null;
  };
  useEffect(() => stopCheck, []);

  const edit = (set: (value: string) => void) => (value: string) => {
    stopCheck();
    set(value);
    setPreview(null);
    setError("");
    setNote("");
  };

  const check = async () => {
    stopCheck();
    const controller = new AbortController();
    running.current = controller;
    setChecking(true);
    setError("");
    setPreview(null);
    try {
      const result = await checkCloudEndpoint(apiUrl, controller.signal);
      if (running.current === controller) setPreview(result);
    } catch (failure) {
      if (running.current === controller) setError(failureText(failure, T.checkFailed));
    } finally {
      if (running.current === controller) {
        running.current = null;
        setChecking(false);
      }
    }
  };

  const save = async (values: () => CloudSettings) => {
    setError("");
    let chosen: CloudSettings;
    try {
      chosen = values();
    } catch (failure) {
      setError(failureText(failure, T.saveFailed));
      return;
    }
    setBusy(true);
    try {
      await onSave(chosen);
      setApiUrl(chosen.apiUrl);
      setSupabaseUrl(chosen.supabaseUrl);
      setKey(chosen.supabaseAnonKey);
      setPreview(null);
      setNote(pickText(T.saved));
    } catch (failure) {
      setError(failureText(failure, T.saveFailed));
    } finally {
      setBusy(false);
    }
  };

  const config = preview?.config;
  return (
    <div className="tavik-cloud-setup" data-testid="cloud-setup">
      <p className="tavik-settings-note">{pickText(T.setupIntro)}</p>
      <label className="tavik-settings-field">
        <span>{pickText(T.apiAddress)}</span>
        <input type="url" value={apiUrl} placeholder={EXAMPLE_ADDRESS} onChange={(event) => edit(setApiUrl)(event.target.value)} />
      </label>
      <button type="button" disabled={busy || checking || apiUrl.trim() === ""} onClick={() => void check()}>
        {pickText(checking ? T.checking : T.checkEndpoint)}
      </button>
      {preview && config && (
        <div className="tavik-cloud-preview" data-testid="cloud-preview">
          <strong>{pickText(T.found)}</strong>
          <p>API: {preview.apiUrl}</p>
          <p>{config.login ? `${pickText(T.signInLabel)}${config.login.supabaseUrl}` : pickText(T.noSignIn)}</p>
          <p>
            {pickText(config.ai ? T.aiAvailable : T.aiMissing)}
            {config.research ? pickText(T.research) : ""}
          </p>
          <p className="tavik-settings-note">{pickText(T.bothAddresses)}</p>
          <button
            type="button"
            disabled={busy}
            onClick={() =>
              void save(() => ({
                apiUrl: preview.apiUrl,
                supabaseUrl: config.login?.supabaseUrl ?? "",
                supabaseAnonKey: config.login?.supabaseAnonKey ?? "",
              }))
            }
          >
            {pickText(T.useConnection)}
          </button>
        </div>
      )}
      <details className="tavik-cloud-advanced">
        <summary>{pickText(T.advanced)}</summary>
        <label className="tavik-settings-field">
          <span>{pickText(T.projectAddress)}</span>
          <input type="url" value={supabaseUrl} onChange={(event) => edit(setSupabaseUrl)(event.target.value)} />
        </label>
        <label className="tavik-settings-field">
          <span>{pickText(T.publicKey)}</span>
          <input
            type="password"
            autoComplete="off"
            value={key}
            placeholder={pickText(T.publicKeyPlaceholder)}
            onChange={(event) => edit(setKey)(event.target.value)}
          />
        </label>
        <p className="tavik-settings-note">{pickText(T.manualNote)}</p>
        <button type="button" disabled={busy} onClick={() => void save(() => manualConnection(apiUrl, supabaseUrl, key))}>
          {pickText(T.useManual)}
        </button>
      </details>
      {(settings.apiUrl !== "" || settings.supabaseUrl !== "") && (
        <button type="button" className="tavik-danger" disabled={busy} onClick={() => void save(() => ({ apiUrl: "", supabaseUrl: "", supabaseAnonKey: "" }))}>
          {pickText(T.removeConnection)}
        </button>
      )}
      {error !== "" && (
        <p className="tavik-settings-error" role="alert">
          {error}
        </p>
      )}
      {note !== "" && <p className="tavik-settings-note" role="status">{note}</p>}
    </div>
  );
}
