// The cloud account section of the settings: the sign-in by e-mail code, the account's data, and the
// connection set-up with the cloud documents and the cloud retention rule.
import * as Switch from "@radix-ui/react-switch";

import type { TavikDocument } from "../documents";
import { pickText } from "../shell/language";
import { useLanguage } from "../shell/use_language";
import type { CloudBinding } from "./account";
import { CloudAccountData } from "./CloudAccountData";
import { CloudDocumentsView } from "./CloudDocumentsView";
import { CloudEndpointSetup } from "./CloudEndpointSetup";
import { CloudRetention } from "./CloudRetention";
import { CLOUD_TEXTS as T } from "./texts";
import type { CloudSettings, CloudState } from "./use_cloud";
import "./cloud.css";

export interface CloudAccountViewProps {
  settings: CloudSettings & { cloudSync: boolean };
  cloud: CloudState;
  onSaveConnection(values: CloudSettings): Promise<void>;
  onCloudSync(enabled: boolean): void;
  document: TavikDocument | undefined;
  binding: CloudBinding | undefined;
  onSaved(localId: string, binding: CloudBinding): void;
  onLoad(document: TavikDocument, binding: CloudBinding): void;
  onDeleted(userId: string): void;
  confirm(question: string): boolean;
}

// Whether the section starts open: once a connection or a session exists. It is always there, closed
// before, since it holds the only way to set up a first connection.
export function cloudSectionOpen(settings: CloudSettings, signedIn: boolean): boolean {
  return settings.apiUrl !== "" || (settings.supabaseUrl !== "" && settings.supabaseAnonKey !== "") || signedIn;
}

export function CloudAccountView(props: CloudAccountViewProps) {
  useLanguage();
  const { settings, cloud } = props;
  const session = cloud.session;
  const token = session?.access_token;
  const userId = session?.user.id;
  return (
    <details className="tavik-settings-section tavik-cloud-section" data-testid="cloud-account" open={cloudSectionOpen(settings, session !== null)}>
      <summary>
        <h2>{pickText(T.cloudAccount)}</h2>
      </summary>
      <AccountState {...props} />
      <details className="tavik-cloud-connection">
        <summary>{pickText(T.setUp)}</summary>
        <CloudEndpointSetup settings={settings} onSave={props.onSaveConnection} />
        <div className="tavik-settings-row">
          <div className="tavik-settings-row-text">
            <span className="tavik-settings-row-title">{pickText(T.cloudSync)}</span>
          </div>
          <Switch.Root className="tavik-switch" aria-label={pickText(T.cloudSync)} checked={settings.cloudSync} onCheckedChange={props.onCloudSync}>
            <Switch.Thumb className="tavik-switch-thumb" />
          </Switch.Root>
        </div>
        {session && token && userId && settings.apiUrl !== "" && settings.cloudSync && (
          cloud.capabilities?.auth ? (
            <CloudDocumentsView
              settings={settings}
              token={token}
              userId={userId}
              document={props.document}
              binding={props.binding}
              onSaved={props.onSaved}
              onLoad={props.onLoad}
            />
          ) : cloud.capabilities === null ? (
            <p className="tavik-settings-note">{pickText(T.openingDocuments)}</p>
          ) : null
        )}
        {session && <CloudRetention settings={settings} token={token} userId={userId} confirm={props.confirm} />}
      </details>
    </details>
  );
}

function AccountState({ settings, cloud, onDeleted, confirm }: CloudAccountViewProps) {
  const session = cloud.session;
  if (session) {
    return (
      <div className="tavik-cloud-signed-in" data-testid="cloud-signed-in">
        <p>
          {pickText(T.signedInAs)} <strong>{session.user.email}</strong>
        </p>
        <button type="button" disabled={cloud.busy} onClick={() => void cloud.signOut()}>
          {pickText(T.signOut)}
        </button>
        <CloudAccountData settings={settings} token={session.access_token} onDeleted={() => onDeleted(session.user.id)} confirm={confirm} />
      </div>
    );
  }
  if (cloud.client) {
    const blank = cloud.email.trim() === "" || (cloud.codeSent && cloud.code.trim() === "");
    return (
      <form
        className="tavik-cloud-sign-in"
        data-testid="cloud-sign-in"
        onSubmit={(event) => {
          event.preventDefault();
          void (cloud.codeSent ? cloud.signIn() : cloud.sendCode());
        }}
      >
        <label className="tavik-settings-field">
          <span>{pickText(T.email)}</span>
          <input type="email" autoComplete="email" value={cloud.email} onChange={(event) => cloud.setEmail(event.target.value)} />
        </label>
        {cloud.codeSent && (
          <label className="tavik-settings-field">
            <span>{pickText(T.code)}</span>
            <input
              type="text"
              inputMode="numeric"
              autoComplete="one-time-code"
              value={cloud.code}
              onChange={(event) => cloud.setCode(event.target.value)}
            />
          </label>
        )}
        <button type="submit" disabled={cloud.busy || blank}>
          {pickText(cloud.busy ? T.oneMoment : cloud.codeSent ? T.signIn : T.sendCode)}
        </button>
      </form>
    );
  }
  if (settings.supabaseUrl !== "" && settings.supabaseAnonKey !== "") {
    if (!cloud.issue) return <p className="tavik-settings-note">{pickText(T.checkingSignIn)}</p>;
    return (
      <div className="tavik-cloud-issue" data-testid="cloud-issue">
        <p>{pickText(T.signInUnchecked)}</p>
        <p className="tavik-settings-note">{cloud.issue.message}</p>
        <button type="button" disabled={!cloud.online} onClick={cloud.retry}>
          {pickText(cloud.issue.retryable ? T.checkAgain : T.signInAgain)}
        </button>
      </div>
    );
  }
  return <p className="tavik-settings-note">{pickText(T.optional)}</p>;
}
